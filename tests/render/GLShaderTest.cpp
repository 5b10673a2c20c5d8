/*
 * Exercises GL shader programs that the fixture's cache makes. It checks which uniforms bind to
 * data sources and that ShaderValues uploads only values that changed. It also checks how compile,
 * link and missing-file failures are reported on standard error and what they leave behind. Each
 * display test builds a Material from a ShaderSet, asks the cache for it with the fixture's
 * dispatcher, and reaches the linked GLShaderSet through the set's gpuObject link. Tests without a
 * fixture cover UniVar assignment and equality and the uniform-name table. The last test checks
 * which programs also get a shadow-caster program and a colourless one.
 */
#include "render/gl/GLShader.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/ShaderValues.h"
#include "tests/render/GLFixture.h"
#include "tests/support/LogCapture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

using namespace qalder;
using namespace qalder::test;

namespace {

// Declares three uniforms whose names are in the data-source table and two whose names are not.
// All five feed the output, so the GLSL linker keeps them as active uniforms and the binding count
// truly tests the name match.
const char* const uniformShader = R"(#version 420 core
uniform vec4 qColor;
uniform mat4 qModelXform;
uniform vec3 qCameraPos;
uniform float qcolor;
uniform vec4 tint[2];
out vec4 colour;
void main()
{
    colour = qColor + qModelXform[0] + vec4(qCameraPos, qcolor) + tint[0] + tint[1];
}
)";

// Fails to compile, which the compile-error test relies on.
const char* const brokenShader = R"(#version 420 core
void main()
{
    this is not GLSL;
}
)";

class GLShaderDisplay : public GLFixture
{
protected:
    // The cast assumes that cache.material has already run for this material and made a
    // GLShaderSet behind its shader set's gpuObject.
    GLShaderSet& program(const SharedPtr<Material>& drawn)
    {
        return *static_cast<GLShaderSet*>(drawn->shaderSet->gpuObject.lock().get());
    }
};

TEST_F(GLShaderDisplay, UniformsOfTheTableAreBoundByExactName)
{
    SharedPtr<Material> drawn = material(shaderSet(screenVertexShader, uniformShader));
    cache.material(*drawn, &dispatcher);
    GLShaderSet& set = program(drawn);
    ASSERT_NE(set.program, 0u);
    // Not "qcolor", nor the array's elements.
    ASSERT_EQ(set.bindings.count(), 3u);
    for (const UniVar& binding : set.bindings) {
        // Every binding is expected to have type 0 right after linking, before any value has been
        // set for it.
        EXPECT_EQ(binding.type, 0);
        EXPECT_TRUE(binding.source == DS_COLOR || binding.source == DS_MODEL_XFORM || binding.source == DS_CAMERA_POS);
    }
}

TEST_F(GLShaderDisplay, OnlyChangedValuesAreUploaded)
{
    SharedPtr<Material> drawn = material(shaderSet(screenVertexShader, uniformShader));
    cache.material(*drawn, &dispatcher);
    GLShaderSet& set = program(drawn);
    // The program must be in use for the direct glUniform calls below to reach it.
    set.use();
    const GLint colour = glGetUniformLocation(set.program, "qColor");
    const GLint transform = glGetUniformLocation(set.program, "qModelXform");
    const GLint camera = glGetUniformLocation(set.program, "qCameraPos");
    ShaderValues values;
    const Vector4 red(1, 0, 0, 1);
    Matrix4x4 moved;
    // Makes the matrix differ from a default Matrix4x4 in element 12, which the direct upload
    // below writes as 0.
    moved[12] = 5.0f;
    values.set(DS_COLOR, UniVar(DS_COLOR, red));
    values.set(DS_MODEL_XFORM, UniVar(DS_MODEL_XFORM, moved));
    // Uploads the values set so far to the bound locations. qCameraPos has no value, so it keeps
    // its initial zero.
    values.apply(set);
    float read[16] = {};
    glGetUniformfv(set.program, colour, read);
    EXPECT_EQ(read[0], 1.0f);

    // Changed behind the cache's back: an unchanged colour or matrix is not sent again.
    glUniform4f(colour, 0, 1, 0, 1);
    glUniformMatrix4fv(transform, 1, GL_FALSE, Matrix4x4().data());
    values.set(DS_COLOR, UniVar(DS_COLOR, red));
    values.set(DS_MODEL_XFORM, UniVar(DS_MODEL_XFORM, moved));
    values.apply(set);
    glGetUniformfv(set.program, colour, read);
    // The green written directly survives. This shows that the red, unchanged since the last
    // apply, was not uploaded again.
    EXPECT_EQ(read[1], 1.0f);
    glGetUniformfv(set.program, transform, read);
    // The default matrix written directly also survives, with 0 in element 12 instead of the
    // cached 5.
    EXPECT_EQ(read[12], 0.0f);

    // A matrix that differs in one element is sent.
    moved[13] = 2.0f;
    values.set(DS_MODEL_XFORM, UniVar(DS_MODEL_XFORM, moved));
    values.apply(set);
    glGetUniformfv(set.program, transform, read);
    // The whole matrix is uploaded again, so element 13 reads 2.
    EXPECT_EQ(read[13], 2.0f);

    // A new colour is sent; the camera position was never set and is left alone.
    values.set(DS_COLOR, UniVar(DS_COLOR, Vector4(0, 0, 1, 1)));
    values.apply(set);
    glGetUniformfv(set.program, colour, read);
    EXPECT_EQ(read[2], 1.0f);
    glGetUniformfv(set.program, camera, read);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLShaderDisplay, AStageThatFailsToCompileIsReportedWithItsFile)
{
    SharedPtr<ShaderSet> set = shaderSet(brokenShader, uniformShader);
    SharedPtr<Material> drawn = material(set);
    // The cache reports shader failures on standard error, so that stream is captured around the
    // request.
    testing::internal::CaptureStderr();
    cache.material(*drawn, &dispatcher);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The broken stage is the set's first shader, and its file name must appear in the message.
    const std::string file = set->shaders[0]->getName().c_str();
    EXPECT_NE(errors.find("Error in shader file: " + file + "\n"), std::string::npos) << errors;
    // The stage that failed to compile keeps the GL name 0.
    EXPECT_EQ(static_cast<GLShader*>(set->shaders[0]->gpuObject.lock().get())->name, 0u);
    // Linking the fragment stage alone is the driver's choice; either way the set is not
    // made again.
    EXPECT_TRUE(set->gpuObject.isAlive());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLShaderDisplay, AProgramThatFailsToLinkLeavesItsMaterialOnTheFallback)
{
    const char* const needsInput = R"(#version 420 core
in vec4 missing;
out vec4 colour;
void main()
{
    colour = missing;
}
)";
    // This set supplies only the fragment stage made from needsInput. Its vertex stage is not used
    // below.
    SharedPtr<ShaderSet> set = shaderSet(screenVertexShader, needsInput);
    // The fragment stage's input, written as another type by the vertex stage, cannot link.
    const auto clash = folder.write("clash.vert", R"(#version 420 core
out ivec4 missing;
void main()
{
    missing = ivec4(1);
    gl_Position = vec4(0.0);
}
)");
    SharedPtr<ShaderSet> broken(new ShaderSet);
    // The clashing vertex stage is read from the file written to the fixture's folder and paired
    // with set's fragment shader.
    broken->addShader(new Shader(String(clash.c_str()), 1));
    broken->addShader(set->shaders[1].get());
    SharedPtr<Material> drawn = material(broken);
    testing::internal::CaptureStderr();
    cache.material(*drawn, &dispatcher);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The link error names both stage files in set order, separated by a comma.
    EXPECT_NE(errors.find("Error in shader program: " + std::string(clash.c_str()) + ", " +
                          broken->shaders[1]->getName().c_str() + "\n"),
              std::string::npos)
        << errors;
    // A failed link leaves the program name at 0.
    EXPECT_EQ(program(drawn).program, 0u);
    // Linked, so not made again each frame, but not usable: the renderer draws the material
    // with its fallback.
    EXPECT_TRUE(broken->gpuObject.isAlive());
    EXPECT_FALSE(drawn->isReady());
    // The cached count is compared before and after a second request for the same material, which
    // must add nothing.
    const unsigned listed = cachedCount();
    cache.material(*drawn, &dispatcher);
    EXPECT_EQ(cachedCount(), listed);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLShaderDisplay, AMissingFileIsReportedAndLeftOut)
{
    SharedPtr<ShaderSet> set = shaderSet(screenVertexShader, uniformShader);
    // A path in the fixture's folder where no file is written.
    const std::string missing = (folder / "missing.frag").string();
    set->addShader(new Shader(String(missing.c_str()), 3));
    SharedPtr<Material> drawn = material(set);
    testing::internal::CaptureStderr();
    cache.material(*drawn, &dispatcher);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The message carries the path and then the system's error text on the next line.
    EXPECT_NE(errors.find("GLShader: couldn't open file: " + missing + "\nNo such file or directory\n"),
              std::string::npos)
        << errors;
    // The missing stage is left out, the other two still link, and the material is ready to draw.
    EXPECT_NE(program(drawn).program, 0u);
    EXPECT_TRUE(drawn->isReady());
}

TEST(UniVar, AssignmentKeepsTheTypeAndTheLocation)
{
    // Assigning a Vector4 to a binding made from an int32_t takes the vector's type 2 and its
    // value but keeps the location 7.
    UniVar binding(DS_COLOR, int32_t(7));
    binding = UniVar(DS_COLOR, Vector4(1, 2, 3, 4));
    EXPECT_EQ(binding.type, 2);
    EXPECT_EQ(binding.location, 7);
    EXPECT_EQ(binding.vec4.z, 3.0f);

    LogCapture log;
    // A float has another type than the stored vector. The assignment is refused with a warning,
    // and both the type and the z value stay as they were.
    binding = UniVar(DS_COLOR, 1.5f);
    EXPECT_TRUE(log.hasLine("WARNING - Assigning UniVars with different types! assignment is ignored")) << log.text();
    EXPECT_EQ(binding.type, 2);
    EXPECT_EQ(binding.vec4.z, 3.0f);
}

TEST(UniVar, EqualityByType)
{
    struct Case
    {
        const char* name;
        UniVar a;
        UniVar b;
        bool equal;
    };
    // The near vectors of three are expected to be equal, and the far ones, 0.001 apart in z, are
    // not.
    const Case cases[] = {
        {"near vectors of three", UniVar(DS_LIGHT_DIR, Vector3(1, 2, 3)),
         UniVar(DS_LIGHT_DIR, Vector3(1, 2, 3.00000005f)), true},
        {"far vectors of three", UniVar(DS_LIGHT_DIR, Vector3(1, 2, 3)), UniVar(DS_LIGHT_DIR, Vector3(1, 2, 3.001f)),
         false},
        {"same floats", UniVar(DS_LIGHT_RANGE, 2.0f), UniVar(DS_LIGHT_RANGE, 2.0f), true},
        {"same unsigned", UniVar(DS_OBJECT_ID, 4u), UniVar(DS_OBJECT_ID, 4u), true},
        {"other types", UniVar(DS_LIGHT_RANGE, 2.0f), UniVar(DS_OBJECT_ID, 2u), false},
        {"equal matrices", UniVar(DS_MODEL_XFORM, Matrix4x4()), UniVar(DS_MODEL_XFORM, Matrix4x4()), false},
        {"untyped", UniVar(), UniVar(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

TEST(UniformNames, NameEveryDataSourceOnce)
{
    // The names in data-source order. Source n matches the name at index n - 1.
    const char* const names[] = {"qCameraPos",        "qLightColor",     "qLightRange",     "qLightFalloff",
                                 "qLightCoefficient", "qLightDir",       "qBaseLightLevel", "qModelViewProj",
                                 "qModelXform",       "qWorldToShadow0", "qWorldToShadow1", "qWorldToShadow2",
                                 "qObjectID",         "qColor"};
    // The table must be filled before uniformNames or dataSourceOf is used.
    initUniformNames();
    EXPECT_EQ(uniformNames().count(), 14u);
    for (int source = 1; source <= 14; ++source)
        EXPECT_EQ(dataSourceOf(names[source - 1]), qDataSource(source)) << names[source - 1];
    // Lookups match the exact case and do not strip array subscripts, so both names give DS_NONE.
    EXPECT_EQ(dataSourceOf("QCOLOR"), DS_NONE);
    EXPECT_EQ(dataSourceOf("tint[0]"), DS_NONE);
}

TEST_F(GLShaderDisplay, CasterAndColourlessProgramsComeOnlyWhereTheyDrawTheSameDepths)
{
    // The head declares the instance transform at attribute location 6, a palette sampler at
    // binding 8 and the view uniform block at binding 4. The instanced stage uses all three.
    const std::string instancedHead = R"(#version 420 core
layout(location = 0) in vec3 position;
layout(location = 6) in mat3x4 qInstanceXform;
layout(binding = 8) uniform samplerBuffer qPalettes;
layout(std140, binding = 4) uniform qViewBlock
{
    mat4 qViewProj;
};
)";
    const std::string instanced = instancedHead + R"(void main()
{
    gl_Position = qViewProj * vec4(vec4(position, 1.0) * qInstanceXform, 1.0) + texelFetch(qPalettes, 0);
}
)";
    // Adds a plain uniform, push, whose name is not in the data-source table.
    const std::string pushed = instancedHead + R"(uniform float push;
void main()
{
    gl_Position = qViewProj * vec4(vec4(position, 1.0) * qInstanceXform, 1.0) + vec4(push);
}
)";
    // A light volume takes its transform as the qModelViewProj uniform instead of from the view
    // block.
    const std::string volume = R"(#version 420 core
layout(location = 0) in vec3 position;
uniform mat4 qModelViewProj;
void main()
{
    gl_Position = qModelViewProj * vec4(position, 1.0);
}
)";
    const std::string plain = R"(#version 420 core
out vec4 colour;
void main()
{
    colour = vec4(1.0);
}
)";
    const std::string cutOut = R"(#version 420 core
out vec4 colour;
void main()
{
    if (gl_FragCoord.x < 4.0)
        discard;
    colour = vec4(1.0);
}
)";
    const std::string deep = R"(#version 420 core
void main()
{
    gl_FragDepth = 0.5;
}
)";
    struct Case
    {
        const char* name;
        std::string vertex;
        std::string fragment;
        bool caster;
        bool colourless;
    };
    // A caster program is expected only for the instanced stage with plain fragments. A plain
    // vertex uniform, the screen vertex stage, or fragments that discard or write the depth each
    // give none. A colourless program is expected unless the fragments discard or write the depth.
    const Case cases[] = {
        {"instanced, plain fragments", instanced, plain, true, true},
        {"fragments that discard", instanced, cutOut, false, false},
        {"fragments that write the depth", instanced, deep, false, false},
        {"a vertex uniform nothing would set", pushed, plain, false, true},
        {"no inputs", screenVertexShader, plain, false, true},
        {"a light volume: its matrix as a uniform", volume, plain, false, true},
        {"a light volume with fragments that discard", volume, cutOut, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Material> drawn = material(shaderSet(c.vertex, c.fragment));
        cache.material(*drawn, &dispatcher);
        GLShaderSet& set = program(drawn);
        ASSERT_NE(set.program, 0u);
        EXPECT_EQ(set.casterProgram != 0, c.caster);
        // The colourless program takes the data sources of the stages it keeps.
        const Array<UniVar>* colourless = set.useColourless();
        EXPECT_EQ(colourless != nullptr, c.colourless);
        if (colourless != nullptr) {
            const bool takesMatrix = c.vertex == volume;
            // Among the kept stages, only the volume's qModelViewProj is a data source. The list
            // therefore has one entry for the volume and none otherwise.
            EXPECT_EQ(colourless->count(), takesMatrix ? 1u : 0u);
            if (takesMatrix) {
                EXPECT_EQ((*colourless)[0].source, DS_MODEL_VIEW_PROJ);
            }
        }
        // useColourless may have left its program in use, so the program binding is cleared before
        // the next case.
        glUseProgram(0);
        if (set.casterProgram == 0)
            continue;
        // The sampler keeps the unit of the program's layout.
        GLint unit = -1;
        // The value read back from the caster program must equal GLShaderSet::PaletteUnit.
        glGetUniformiv(set.casterProgram, glGetUniformLocation(set.casterProgram, "qPalettes"), &unit);
        EXPECT_EQ(unit, GLint(GLShaderSet::PaletteUnit));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
