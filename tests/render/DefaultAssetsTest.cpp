#include "core/EngineConfig.h"
#include "loaders/ResourceLoaders.h"
#include "render/gl/GLShader.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/ShaderValues.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"
#include "resources/ShaderSet.h"
#include "tests/render/GLFixture.h"
#include "tests/support/DefaultMaterials.h"
#include "tests/support/LogCapture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qalder;
using namespace qalder::test;

namespace {

/// The shipped configuration, read by the engine's own reader.
class ShippedConfig
{
public:
    ShippedConfig() { config.load(String((defaultAssetFolder() + "/config.ini").c_str())); }

    /// The key's material id as the engine would request it from the game folder, made absolute.
    String materialId(const DefaultMaterialKey& entry) const
    {
        return String(String(defaultAssetFolder().c_str()), "/", config.*entry.field);
    }

    EngineConfig config;
};

/// Every default material loaded by a pool with the engine's loaders, in key order.
std::vector<SharedPtr<Material>> loadDefaultMaterials(const ShippedConfig& shipped)
{
    SharedPtr<ResourcePool> pool(new ResourcePool);
    registerResourceLoaders(*pool);
    std::vector<SharedPtr<Material>> materials;
    for (const DefaultMaterialKey& entry : defaultMaterialKeys)
        materials.push_back(pool->getMaterial(shipped.materialId(entry)));
    return materials;
}

TEST(DefaultAssets, ConfigNamesAnExistingMaterialForEveryKey)
{
    ShippedConfig shipped;
    for (const DefaultMaterialKey& entry : defaultMaterialKeys) {
        SCOPED_TRACE(entry.key);
        const String& name = shipped.config.*entry.field;
        ASSERT_FALSE(name.isEmpty());
        // Relative to the game folder, which is the working directory of a game.
        EXPECT_NE(name.c_str()[0], '/');
        EXPECT_TRUE(std::filesystem::is_regular_file(shipped.materialId(entry).c_str()));
    }
}

TEST(DefaultAssets, EveryMaterialLoadsThroughTheMaterialLoader)
{
    ShippedConfig shipped;
    LogCapture log;
    const std::vector<SharedPtr<Material>> materials = loadDefaultMaterials(shipped);
    for (size_t i = 0; i < materials.size(); ++i) {
        SCOPED_TRACE(defaultMaterialKeys[i].key);
        ASSERT_TRUE(materials[i]);
        ASSERT_TRUE(materials[i]->shaderSet);
        bool vertex = false;
        bool fragment = false;
        for (const SharedPtr<Shader>& shader : materials[i]->shaderSet->shaders) {
            vertex = vertex || shader->stage == 1;
            fragment = fragment || shader->stage == 3;
        }
        EXPECT_TRUE(vertex);
        EXPECT_TRUE(fragment);
        EXPECT_TRUE(materials[i]->textures.isEmpty());
    }
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
}

TEST(DefaultAssets, SurfacesThatReceiveAMaterialItselfDrawInTheGeometryPass)
{
    // A surface without material is given the opaque fallback itself, and is collected by its
    // mode and type from then on; the fallbacks that only lend their shader set keep the
    // mode and type their file says, which no pass reads.
    ShippedConfig shipped;
    SharedPtr<ResourcePool> pool(new ResourcePool);
    registerResourceLoaders(*pool);
    SharedPtr<Material> opaque = pool->getMaterial(
        String(String(defaultAssetFolder().c_str()), "/", shipped.config.DeferredOpaqueMat));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->get_mode(), DM_NORMAL);
    EXPECT_EQ(opaque->get_type(), MT_OPAQUE);
}

TEST(DefaultAssets, TheSupportHelperNamesTheShippedMaterials)
{
    ShippedConfig shipped;
    EngineConfig config;
    useDefaultMaterials(config);
    const std::string section = defaultMaterialsSection();
    for (const DefaultMaterialKey& entry : defaultMaterialKeys) {
        SCOPED_TRACE(entry.key);
        EXPECT_EQ(std::string((config.*entry.field).c_str()), shipped.materialId(entry).c_str());
        EXPECT_NE(section.find(std::string(entry.key) + "=" + shipped.materialId(entry).c_str() + "\n"),
                  std::string::npos);
    }
}

/// The default materials' programs built in the test context by the GL cache, as the renderer
/// builds them when a context is made.
class DefaultAssetsDisplay : public GLFixture
{
protected:
    static GLShaderSet* program(const Material& material)
    {
        return static_cast<GLShaderSet*>(material.shaderSet->gpuObject.lock().get());
    }
};

TEST_F(DefaultAssetsDisplay, EveryShaderCompilesAndEveryProgramLinks)
{
    ShippedConfig shipped;
    const std::vector<SharedPtr<Material>> materials = loadDefaultMaterials(shipped);
    for (size_t i = 0; i < materials.size(); ++i) {
        SCOPED_TRACE(defaultMaterialKeys[i].key);
        ASSERT_TRUE(materials[i]);
        testing::internal::CaptureStderr();
        cache.material(*materials[i], &dispatcher);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, "");
        for (const SharedPtr<Shader>& shader : materials[i]->shaderSet->shaders) {
            SCOPED_TRACE(shader->getName().c_str());
            auto* stage = static_cast<GLShader*>(shader->gpuObject.lock().get());
            ASSERT_NE(stage, nullptr);
            EXPECT_NE(stage->name, 0u);
        }
        ASSERT_NE(program(*materials[i]), nullptr);
        EXPECT_NE(program(*materials[i])->program, 0u);
        EXPECT_TRUE(materials[i]->isReady());
    }
}

TEST_F(DefaultAssetsDisplay, ProgramsUseOnlyWhatTheEngineSupplies)
{
    ShippedConfig shipped;
    const std::vector<SharedPtr<Material>> materials = loadDefaultMaterials(shipped);
    for (size_t i = 0; i < materials.size(); ++i) {
        SCOPED_TRACE(defaultMaterialKeys[i].key);
        ASSERT_TRUE(materials[i]);
        cache.material(*materials[i], &dispatcher);
        GLShaderSet* set = program(*materials[i]);
        ASSERT_TRUE(set && set->program != 0);
        const GLuint name = set->program;

        // Plain uniforms must be data sources (a misspelt name would never receive a value);
        // samplers sit on the units the device binds: material texture and G-buffer 0 to 2,
        // shadow maps 3 to 5.
        GLint count = 0;
        glGetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
        for (GLint u = 0; u < count; ++u) {
            char uniform[256] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(name, GLuint(u), sizeof uniform, nullptr, &size, &type, uniform);
            SCOPED_TRACE(uniform);
            GLint block = -1;
            const GLuint index = GLuint(u);
            glGetActiveUniformsiv(name, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
            if (block >= 0)
                continue;
            if (type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_SHADOW) {
                GLint unit = -1;
                glGetUniformiv(name, glGetUniformLocation(name, uniform), &unit);
                if (type == GL_SAMPLER_2D)
                    EXPECT_TRUE(unit >= 0 && unit <= 2) << unit;
                else
                    EXPECT_TRUE(unit >= 3 && unit <= 5) << unit;
                continue;
            }
            EXPECT_NE(dataSourceOf(String(uniform)), DS_NONE);
        }

        // The matrix block fits the device's buffer at its binding point.
        GLint blocks = 0;
        glGetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        for (GLint b = 0; b < blocks; ++b) {
            GLint binding = -1;
            GLint bytes = 0;
            glGetActiveUniformBlockiv(name, GLuint(b), GL_UNIFORM_BLOCK_BINDING, &binding);
            glGetActiveUniformBlockiv(name, GLuint(b), GL_UNIFORM_BLOCK_DATA_SIZE, &bytes);
            EXPECT_EQ(binding, 3);
            EXPECT_LE(bytes, 6400);
        }

        // Vertex inputs come from the mesh streams 0 to 5.
        GLint attributes = 0;
        glGetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &attributes);
        for (GLint a = 0; a < attributes; ++a) {
            char attribute[256] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveAttrib(name, GLuint(a), sizeof attribute, nullptr, &size, &type, attribute);
            const GLint location = glGetAttribLocation(name, attribute);
            EXPECT_TRUE(location >= 0 && location <= 5) << attribute << " at " << location;
        }
    }
}

} // namespace
