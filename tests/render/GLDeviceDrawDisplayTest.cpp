/*
 * Drives GL4Device draw and state calls against an offscreen 16 x 16 target and reads the results
 * back from GL. SetUp builds the device, a framebuffer with colour, depth and stencil, an
 * orthographic camera, and a quad mesh drawn with a red flat material. Each test then draws or
 * sets state and checks the centre pixel, the stencil, GL's own state or the shader values the
 * device records. Records owns the frame allocator and the records allocated from it. TearDown
 * frees GL objects, frame records and default geometry before it destroys the device.
 */
#include "render/frame/RenderRecords.h"
#include "render/frontend/FrameCleanup.h"
#include "render/gl/GL4Device.h"
#include "render/gl/GLMesh.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/GLTexture.h"
#include "resources/Mesh.h"
#include "scene/DefaultGeometry.h"
#include "scene/DirectionalLight.h"
#include "scene/SpotLight.h"
#include "tests/render/GLFixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace qalder;
using namespace qalder::test;

namespace {

// Transforms each position by the model-view-projection value the device supplies.
const char* const flatVertex = R"(#version 420 core
layout(location = 0) in vec3 position;
uniform mat4 qModelViewProj;
void main()
{
    gl_Position = qModelViewProj * vec4(position, 1.0);
}
)";

// Writes the uniform colour, so a drawn pixel shows the material's colour.
const char* const flatFragment = R"(#version 420 core
uniform vec4 qColor;
out vec4 colour;
void main()
{
    colour = qColor;
}
)";

// Target width and height in pixels. The quad spans -0.5..0.5 of the 2 x 2 window, which is pixels
// 4 to 12, so the centre pixel at 8, 8 lies inside it.
constexpr int Side = 16;

// Named to run after the GL4Window tests: they quit SDL, which would take the shared test
// context with it.
/// A device on the test context with its uniform buffer, an RGBA target with depth and
/// stencil, a camera looking along +Y (the engine's viewing axis) at a 2 x 2 orthographic
/// window, and a unit quad in the XZ plane facing it.
class GLDeviceDrawDisplay : public GLFixture
{
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        // Without a display the test is skipped; device stays null, and TearDown's check on it
        // skips the GL cleanup.
        if (IsSkipped())
            return;
        createDefaultGeometry();
        device = std::make_unique<GL4Device>();
        device->onContextCreated = [] {};
        // Made before any draw so the device has somewhere to put its shader values.
        device->createUniformBuffer();

        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, Side, Side);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, Side, Side);
        // The depth-stencil attachment gives the light volume test a stencil buffer to read back.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, Side, Side);
        // The depth buffer is never cleared, so depth testing is off to keep draws from being
        // rejected by its contents.
        glDisable(GL_DEPTH_TEST);
        // Back faces are culled, which is how the turned quad in the later tests disappears.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);

        camera.projection.setOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
        // Five units behind the origin on -Y, so the quad at y = 0 lies between the near plane at
        // 0.1 and the far plane at 10.
        camera.transform.setPosition(0.0f, -5.0f, 0.0f);
        device->setCamera(camera);

        quadMesh = SharedPtr<Mesh>(new Mesh);
        for (Vector3 corner :
             {Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 0, -0.5f), Vector3(0.5f, 0, 0.5f), Vector3(-0.5f, 0, 0.5f)})
            quadMesh->positions.add(corner);
        // Two triangles, 0-1-2 and 0-2-3, cover the four corners.
        for (uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
            quadMesh->indices.add(index);
        // Uploaded directly rather than through the cache, so the fixture owns it and TearDown
        // resets it.
        glMesh = std::make_unique<GLMesh>(*quadMesh);
        surface.primitiveMode = PM_TRIANGLES;
        surface.indexCount = 6;
        surface.lastVertex = 3;
        surface.glMesh = glMesh.get();
        surface.meshIndexCount = 6;

        flat = material(shaderSet(flatVertex, flatFragment));
        cache.material(*flat, &dispatcher);
        // The render list is pointed at the GLShaderSet the cache just built. Drawing with a list
        // that lacks one draws nothing, as the first test shows.
        list.glShaderSet = static_cast<GLShaderSet*>(flat->shaderSet->gpuObject.lock().get());
        // Red is drawn, so centreRed reads 255 where the quad covers the centre and 0 where it
        // does not.
        list.color = Color(1.0f, 0.0f, 0.0f, 1.0f);
        surface.material = &list;
    }
    void TearDown() override
    {
        if (device) {
            // Unbinds before deleting so the default framebuffer is current for what follows.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(2, renderbuffers);
            glMesh.reset();
            // Runs the frame allocator's releases before the records go, then frees the default
            // geometry that SetUp created, and only then the device.
            runFrameReleases(&records->frame);
            records.reset();
            releaseDefaultGeometry();
            glUseProgram(0);
            device.reset();
        }
        GLFixture::TearDown();
    }

    /// The red byte at the centre of the target.
    int centreRed()
    {
        uint8_t pixel[4] = {};
        // Reads the pixel at 8, 8 from the bound target, which SetUp left as the fixture's
        // framebuffer.
        glReadPixels(Side / 2, Side / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return pixel[0];
    }
    static GLint integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    float floatValue(qDataSource source)
    {
        const UniVar* value = device->getShaderValues().get(source);
        // NaN when the device recorded no value for the source, so any EXPECT_NEAR or
        // EXPECT_FLOAT_EQ on it fails.
        return value != nullptr ? value->f : NAN;
    }

    std::unique_ptr<GL4Device> device;
    unsigned framebuffer = 0;
    unsigned renderbuffers[2] = {};
    // On the heap: engine objects may throw from their destructors, gtest's fixtures may not.
    struct Records
    {
        // Declared first, so it is destroyed last, after the camera and list that were given it.
        ScratchAllocator frame;
        RenderCamera camera{nullptr, &frame};
        RenderTextureList list{&frame};
        SharedPtr<Mesh> quadMesh;
        RenderSurface surface;
        SharedPtr<Material> flat;
    };
    std::unique_ptr<Records> records = std::make_unique<Records>();
    // References bind to the heap records, so tests use the names directly.
    ScratchAllocator& frame = records->frame;
    RenderCamera& camera = records->camera;
    RenderTextureList& list = records->list;
    SharedPtr<Mesh>& quadMesh = records->quadMesh;
    RenderSurface& surface = records->surface;
    SharedPtr<Material>& flat = records->flat;
    std::unique_ptr<GLMesh> glMesh;
};

TEST_F(GLDeviceDrawDisplay, DrawsASurfaceWithItsMaterialColourAndSkipsOneWithoutProgram)
{
    Transform placed;
    device->drawMesh(&surface, &placed, nullptr);
    EXPECT_EQ(centreRed(), 255);

    // A material whose shader set never got a GPU program draws nothing and raises no error.
    glClear(GL_COLOR_BUFFER_BIT);
    auto bare = std::make_unique<RenderTextureList>(&frame);
    bare->color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    // bare has no shader set, so the draw must be skipped. Setting it as the material afterwards
    // must not raise a GL error either.
    device->drawMesh(&surface, &placed, bare.get());
    device->setMaterial(bare.get());
    EXPECT_EQ(centreRed(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLDeviceDrawDisplay, DualSidedDrawsBackFacesAndKeepsTheCullMode)
{
    Transform turned;
    // A half turn about the Z axis turns the quad's front face away from the camera.
    turned.setRotation(0.0f, 0.0f, 1.0f, 3.14159265f);
    struct Case
    {
        const char* name;
        uint8_t dualSided;
        int red;
    };
    // The same turned quad, first one-sided and then dual-sided. The check after each draw shows
    // the device leaves the cull mode at GL_BACK.
    for (const Case& c : {Case{"one-sided back face is culled", 0, 0}, Case{"dual-sided shows it", 1, 255}}) {
        SCOPED_TRACE(c.name);
        glClear(GL_COLOR_BUFFER_BIT);
        list.dualSided = c.dualSided;
        device->drawMesh(&surface, &turned, nullptr);
        EXPECT_EQ(centreRed(), c.red);
        EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    }
}

TEST_F(GLDeviceDrawDisplay, DrawWithoutTransformKeepsTheLastModelMatrices)
{
    Transform moved;
    moved.setPosition(0.25f, 0.0f, 0.0f);
    device->drawMesh(&surface, &moved, nullptr);
    Matrix4x4 modelViewProj = device->getShaderValues().get(DS_MODEL_VIEW_PROJ)->mat;
    // A null transform must leave the model matrices from the previous draw in place.
    device->drawMesh(&surface, nullptr, nullptr);
    const UniVar* after = device->getShaderValues().get(DS_MODEL_VIEW_PROJ);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after->mat[i], modelViewProj[i]);
    // Element 12 of the model transform holds the 0.25 x offset set above.
    EXPECT_FLOAT_EQ(device->getShaderValues().get(DS_MODEL_XFORM)->mat[12], 0.25f);
}

TEST_F(GLDeviceDrawDisplay, SpriteHackDropsTheRotation)
{
    // Turned away, the quad is culled; facing the camera it is drawn at its position.
    Transform turned;
    turned.setRotation(0.0f, 0.0f, 1.0f, 3.14159265f);
    // With the hack on, the half turn is ignored and the quad draws facing the camera, so the
    // centre is red despite back-face culling.
    surface.useSpriteHack = 1;
    device->drawMesh(&surface, &turned, nullptr);
    EXPECT_EQ(centreRed(), 255);
}

TEST_F(GLDeviceDrawDisplay, LightValuesByType)
{
    SharedPtr<SpotLight> spotLight(new SpotLight(1.0f, 7.0f, 0.5f));
    RenderLight& spot = *makeFrameRecord<RenderLight>(&frame, spotLight.get(), &frame);
    device->setLightUniforms(spot);
    // The expected falloff equals the cosine of 0.5, the spot light's third constructor argument.
    EXPECT_NEAR(floatValue(DS_LIGHT_FALLOFF), 0.87758f, 1e-5);
    EXPECT_NEAR(floatValue(DS_LIGHT_COEFFICIENT), 10.9493f, 1e-3);
    EXPECT_FLOAT_EQ(floatValue(DS_LIGHT_RANGE), 7.0f);

    SharedPtr<PointLight> pointLight(new PointLight(3.0f));
    RenderLight& point = *makeFrameRecord<RenderLight>(&frame, pointLight.get(), &frame);
    // Even with shadow casting set, a point light must record no shadow matrix.
    point.castsShadow = 1;
    device->setLightUniforms(point);
    EXPECT_FLOAT_EQ(floatValue(DS_LIGHT_RANGE), 3.0f);
    EXPECT_EQ(device->getShaderValues().get(DS_WORLD_TO_SHADOW0), nullptr) << "a point light has no shadow values";

    SharedPtr<DirectionalLight> sunLight(new DirectionalLight());
    // A half turn about X; the recorded direction then has y close to 1.
    sunLight->setRotation(1.0f, 0.0f, 0.0f, 3.14159265f);
    RenderLight& sun = *makeFrameRecord<RenderLight>(&frame, sunLight.get(), &frame);
    device->setLightUniforms(sun);
    EXPECT_NEAR(device->getShaderValues().get(DS_LIGHT_DIR)->vec3.y, 1.0f, 1e-5);
}

TEST_F(GLDeviceDrawDisplay, LightVolumeLeavesStencilClearCullingOffAndDepthAlways)
{
    // The quad stands in for the volume mesh.
    SharedPtr<PointLight> light(new PointLight(4.0f));
    RenderLight& point = *makeFrameRecord<RenderLight>(&frame, light.get(), &frame);
    // The quad's record is copied in as the light's volume and given the red list as its material.
    point.volume = surface;
    point.volume.material = &list;
    device->setStencilLightBlend();
    device->drawLightVolume(point);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    uint8_t stencil = 0xFF;
    glReadPixels(Side / 2, Side / 2, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    // The stencil at the centre reads 0 after the volume draw, although the volume covers that
    // pixel.
    EXPECT_EQ(stencil, 0);
    device->restoreAfterLights();
    // Restoring puts depth testing back to LEQUAL and turns off both stencil and blending.
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLDeviceDrawDisplay, PassStatesSetTheirRows)
{
    struct Case
    {
        const char* name;
        void (GL4Device::*operation)();
        bool blend;
        GLint blendDestination;
        GLint depthWrites;
        GLint cullFace;
    };
    // The calls run in this order on one device, so each row checks the state left by its call
    // after all earlier rows. Rows whose call disables blending still expect the previous blend
    // destination, so those calls turn blending off without resetting the blend function.
    const Case cases[] = {
        {"additive", &GL4Device::setAdditiveBlend, true, GL_ONE, GL_FALSE, GL_BACK},
        {"after additive", &GL4Device::restoreAfterAdditive, false, GL_ONE, GL_TRUE, GL_BACK},
        {"premultiplied", &GL4Device::setPremultipliedBlend, true, GL_ONE_MINUS_SRC_ALPHA, GL_TRUE, GL_BACK},
        {"after transparent", &GL4Device::restoreAfterTransparent, false, GL_ONE_MINUS_SRC_ALPHA, GL_TRUE, GL_BACK},
        {"stencil lights", &GL4Device::setStencilLightBlend, true, GL_ONE, GL_FALSE, GL_FRONT},
        {"after lights", &GL4Device::restoreAfterLights, false, GL_ONE, GL_TRUE, GL_BACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (device.get()->*c.operation)();
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.blend);
        EXPECT_EQ(integer(GL_BLEND_DST_RGB), c.blendDestination);
        EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), c.depthWrites);
        EXPECT_EQ(integer(GL_CULL_FACE_MODE), c.cullFace);
    }
}

} // namespace
