#include "render/DeferredLightingDevice.h"
#include "render/frame/RenderRecords.h"
#include "render/frontend/FrameCleanup.h"
#include "render/gl/GLShadowMap.h"
#include "scene/DefaultGeometry.h"
#include "scene/ShadowMap.h"
#include "scene/SpotLight.h"
#include "tests/render/GLFixture.h"
#include "tests/support/DeferredLightingDeviceAccess.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

using namespace qalder;
using namespace qalder::test;

namespace {

class GLShadowPassDisplay : public GLFixture
{
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        if (IsSkipped())
            return;
        createDefaultGeometry();
        // The test's context was not made by the device: its uniform buffer is made here.
        DeferredLightingDeviceAccess::device(*renderer).createUniformBuffer();
    }
    void TearDown() override
    {
        if (gl.isValid()) {
            runFrameReleases(&state->allocator);
            map = nullptr;
            light = nullptr;
            state.reset();
            renderer = nullptr;
            releaseDefaultGeometry();
        }
        GLFixture::TearDown();
    }
    static GLint integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    SharedPtr<DeferredLightingDevice> renderer{new DeferredLightingDevice};
    std::unique_ptr<DrawingState> state = std::make_unique<DrawingState>();
    SharedPtr<SpotLight> light;
    SharedPtr<SpotShadowMap> map;
};

// A state test only: no caster is drawn, and it would pass with a spot pass that drew none.
// DeferredRenderingDisplay.ShadowCasterDarkensTheWallBehindItAndNotBeside proves the pass in
// pixels.
TEST_F(GLShadowPassDisplay, SpotPassStateTestMakesTheMapOnceAndRestoresTheGLState)
{
    light = SharedPtr<SpotLight>(new SpotLight(1.0f, 10.0f));
    map = SharedPtr<SpotShadowMap>(new SpotShadowMap(light.get(), 64, 32));
    SpotShadowRecord* record = makeSpotShadowRecord(*map, &state->allocator);
    ASSERT_EQ(record->glShadowMap, nullptr);

    DeferredLightingDeviceAccess::spotShadowPass(*renderer, *record);
    ASSERT_NE(record->glShadowMap, nullptr);
    EXPECT_FALSE(record->pendingShadowMap);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);

    // A later frame's record links the same GPU map at once.
    SpotShadowRecord* next = makeSpotShadowRecord(*map, &state->allocator);
    EXPECT_EQ(next->glShadowMap, record->glShadowMap);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
