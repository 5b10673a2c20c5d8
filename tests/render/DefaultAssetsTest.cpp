#include "core/EngineConfig.h"
#include "loaders/ResourceLoaders.h"
#include "render/gl/GL4Device.h"
#include "render/gl/GLMesh.h"
#include "render/gl/GLRenderTarget.h"
#include "render/gl/GLShader.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/ShaderValues.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/ResourcePool.h"
#include "resources/ShaderSet.h"
#include "scene/PrimitiveMeshes.h"
#include "tests/render/GLFixture.h"
#include "tests/support/DefaultMaterials.h"
#include "tests/support/LogCapture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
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

    /// The material of the key among the default materials (in key order), with its program
    /// built.
    Material& built(const std::vector<SharedPtr<Material>>& materials, const char* key)
    {
        for (size_t i = 0; i < materials.size(); ++i)
            if (std::strcmp(defaultMaterialKeys[i].key, key) == 0 && materials[i]) {
                cache.material(*materials[i], &dispatcher);
                return *materials[i];
            }
        throw std::runtime_error(key);
    }

    /// Draws the mesh with the material's program after uploading the values it lacks.
    static void draw(Material& material, ShaderValues& values, GLMesh& mesh, uint32_t indexCount)
    {
        GLShaderSet& set = *program(material);
        set.use();
        values.apply(set);
        mesh.bind();
        glDrawElements(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT, nullptr);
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
            if (type == GL_SAMPLER_BUFFER) {
                GLint unit = -1;
                glGetUniformiv(name, glGetUniformLocation(name, uniform), &unit);
                EXPECT_EQ(unit, GLint(GLShaderSet::PaletteUnit));
                continue;
            }
            EXPECT_NE(dataSourceOf(String(uniform)), DS_NONE);
        }

        // The matrix block fits the device's buffer at its binding point, the view block holds
        // the one matrix the device writes at its own.
        GLint blocks = 0;
        glGetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        for (GLint b = 0; b < blocks; ++b) {
            GLint binding = -1;
            GLint bytes = 0;
            glGetActiveUniformBlockiv(name, GLuint(b), GL_UNIFORM_BLOCK_BINDING, &binding);
            glGetActiveUniformBlockiv(name, GLuint(b), GL_UNIFORM_BLOCK_DATA_SIZE, &bytes);
            EXPECT_TRUE((binding == 3 && bytes <= 6400) || (binding == 4 && bytes == 64)) << binding << ", " << bytes;
        }

        // Vertex inputs come from the mesh streams 0 to 5 and the instance's matrix and palette.
        GLint attributes = 0;
        glGetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &attributes);
        for (GLint a = 0; a < attributes; ++a) {
            char attribute[256] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveAttrib(name, GLuint(a), sizeof attribute, nullptr, &size, &type, attribute);
            const GLint location = glGetAttribLocation(name, attribute);
            if (std::strcmp(attribute, "qInstanceXform") == 0)
                EXPECT_EQ(location, GLint(GLShaderSet::InstanceLocation));
            else if (std::strcmp(attribute, "qInstancePalette") == 0)
                EXPECT_EQ(location, GLint(GLShaderSet::InstancePaletteLocation));
            else
                EXPECT_TRUE(location >= 0 && location <= 5) << attribute << " at " << location;
        }
    }
}

/// The RGB bytes of one pixel of the bound draw framebuffer.
std::vector<int> pixelAt(int x, int y)
{
    uint8_t rgba[4] = {};
    GLint target = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(target));
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

void expectNear(const std::vector<int>& pixel, const std::vector<int>& expected)
{
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel[c], expected[c], 1) << "channel " << c;
}

TEST_F(DefaultAssetsDisplay, TheGeometryPassFeedsTheLightingAndIdPrograms)
{
    ShippedConfig shipped;
    const std::vector<SharedPtr<Material>> materials = loadDefaultMaterials(shipped);
    Material& opaque = built(materials, "DeferredOpaqueMat");
    Material& base = built(materials, "BaseLightMat");
    Material& environment = built(materials, "EnvironmentLightMat");
    Material& picking = built(materials, "PickingMat");
    ShaderValues values;

    // The left half of the view: a square at height 0 facing up (+Z), seen from 5 units above.
    SharedPtr<Mesh> square(new Mesh);
    for (const Vector3& corner : {Vector3(-1, -1, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), Vector3(-1, 1, 0)}) {
        square->positions.add(corner);
        square->normals.add(Vector3(0, 0, 1));
    }
    for (uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        square->indices.add(index);
    GLMesh squareMesh(*square);
    SharedPtr<Mesh> screen = createScreenTriangleMesh();
    GLMesh screenMesh(*screen);
    values.set(DS_MODEL_VIEW_PROJ, UniVar(DS_MODEL_VIEW_PROJ, Matrix4x4()));
    values.set(DS_MODEL_XFORM, UniVar(DS_MODEL_XFORM, Matrix4x4()));
    values.set(DS_CAMERA_POS, UniVar(DS_CAMERA_POS, Vector3(0, 0, 5)));
    values.set(DS_COLOR, UniVar(DS_COLOR, Vector4(0.5f, 1.0f, 0.25f, 1.0f)));
    values.set(DS_BASE_LIGHT_LEVEL, UniVar(DS_BASE_LIGHT_LEVEL, 0.08f));

    // The geometry programs read their model matrix's rows per instance and the camera's
    // view-projection from the view block: all identity, as the matrices above.
    for (GLuint row = 0; row < 3; ++row)
        glVertexAttrib4f(GLShaderSet::InstanceLocation + row, row == 0, row == 1, row == 2, 0.0f);
    GLuint viewBlock = 0;
    glGenBuffers(1, &viewBlock);
    glBindBuffer(GL_UNIFORM_BUFFER, viewBlock);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(Matrix4x4), Matrix4x4().data(), GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, GL4Device::ViewBinding, viewBlock);

    const int side = 8;
    glViewport(0, 0, side, side);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    GLGBuffer gBuffer(side, side);
    gBuffer.bindDraw();
    gBuffer.attachDepthStencil();
    glClear(GL_DEPTH_BUFFER_BIT);
    draw(opaque, values, squareMesh, 6);

    // The full-screen light passes test against the geometry's depth, as the device draws them.
    SharedPtr<GLRenderTarget> lit = makeFinalTarget(side, side);
    lit->bindDraw();
    gBuffer.attachDepthStencil();
    gBuffer.colour0->bind(0);
    gBuffer.colour1->bind(1);
    gBuffer.colour2->bind(2);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_GREATER);
    struct Case
    {
        const char* name;
        Material& material;
        Vector3 toLight;
        std::vector<int> square;
    };
    // Albedo (0.5, 1, 0.25) times the base level 0.08, plus a light of 0.5 facing the square.
    const Case cases[] = {
        {"base light alone", base, Vector3(0, 0, 1), {10, 20, 5}},
        {"light from above", environment, Vector3(0, 0, 1), {74, 148, 37}},
        {"light from below", environment, Vector3(0, 0, -1), {10, 20, 5}},
    };
    values.set(DS_LIGHT_COLOR, UniVar(DS_LIGHT_COLOR, Vector4(0.5f, 0.5f, 0.5f, 1.0f)));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        values.set(DS_LIGHT_DIR, UniVar(DS_LIGHT_DIR, test.toLight));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        draw(test.material, values, screenMesh, screen->indices.count());
        expectNear(pixelAt(1, 4), test.square);
        // Nothing was drawn there: the light passes leave the clear colour.
        expectNear(pixelAt(6, 4), {0, 0, 0});
    }

    // The id pass: the object id, and the distance from the camera as float bits.
    SharedPtr<GLRenderTarget> ids = makeIdTarget(side, side);
    ids->bindDraw();
    const GLuint zero[4] = {};
    glClearBufferuiv(GL_COLOR, 0, zero);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glClear(GL_DEPTH_BUFFER_BIT);
    values.set(DS_OBJECT_ID, UniVar(DS_OBJECT_ID, 7u));
    draw(picking, values, squareMesh, 6);
    ids->bindRead();
    GLuint hit[2] = {};
    GLuint miss[2] = {};
    glReadPixels(1, 4, 1, 1, GL_RG_INTEGER, GL_UNSIGNED_INT, hit);
    glReadPixels(6, 4, 1, 1, GL_RG_INTEGER, GL_UNSIGNED_INT, miss);
    float distance = 0.0f;
    std::memcpy(&distance, &hit[1], sizeof distance);
    EXPECT_EQ(hit[0], 7u);
    // The centre of pixel (1, 4) is (-0.625, 0.125, 0).
    EXPECT_NEAR(distance, std::sqrt(0.625f * 0.625f + 0.125f * 0.125f + 25.0f), 1e-3f);
    EXPECT_EQ(miss[0], 0u);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glDepthFunc(GL_LESS);
    glDeleteBuffers(1, &viewBlock);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
