/*
 * Checks, against the live GL context that GLFixture provides, the framebuffers the renderer draws
 * into. It covers whether the G-buffer, final, id and shadow targets are complete at each size,
 * whether draw buffers follow the attachment points, which depth textures compare, and whether an
 * incomplete target is fatal. It also checks that the id target reads back unsigned values, that
 * cascades bind to consecutive texture units, and that a destroyed G-buffer deletes its GL names.
 * The two helpers query a framebuffer's status or a texture's level-0 width, and several tests
 * rebind framebuffer 0 so later checks start from the default framebuffer.
 */
#include "render/gl/GLRenderTarget.h"
#include "render/gl/GLShadowMap.h"
#include "scene/ShadowMap.h"
#include "tests/render/GLFixture.h"
#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

using namespace qalder;
using namespace qalder::test;

namespace {

// Binds the framebuffer to both the draw and read targets, asks for its status and then rebinds
// framebuffer 0, so the caller's checks that follow see the default framebuffer.
GLenum statusOf(unsigned framebuffer)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return status;
}

// Reads the width of level 0. The texture is left bound to GL_TEXTURE_2D on the active unit, and
// the result stays 0 if the query writes nothing.
GLint textureWidth(unsigned texture)
{
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

class GLRenderTargetDisplay : public GLFixture
{};

TEST_F(GLRenderTargetDisplay, WindowAndShadowTargetsAreCompleteAtEverySize)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
    };
    // Made one after the other, as a window's resizes remake them; a side of 0 becomes 1.
    const Case cases[] = {{"one pixel", 1, 1},    {"small", 64, 48},   {"window", 640, 480},
                          {"resized", 1024, 200}, {"minimised", 0, 0}, {"odd", 333, 17}};
    // The cases run in order in one context, so each size's targets are made while the previous
    // size's objects are being released.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<GLGBuffer> gBuffer(new GLGBuffer(c.width, c.height));
        SharedPtr<GLRenderTarget> finalTarget = makeFinalTarget(c.width, c.height);
        SharedPtr<GLRenderTarget> idTarget = makeIdTarget(c.width, c.height);
        EXPECT_EQ(statusOf(gBuffer->framebuffer), GLenum(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(statusOf(finalTarget->framebuffer), GLenum(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(statusOf(idTarget->framebuffer), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // A width below 1 is expected to be raised to 1. The minimised case therefore checks for a
        // one-pixel texture.
        EXPECT_EQ(textureWidth(gBuffer->colour2->name), c.width < 1 ? 1 : c.width);

        // The final target draws with the G-buffer's depth and stencil.
        finalTarget->bindDraw();
        // The attachment happens while the final target is bound for drawing. The completeness
        // check on GL_DRAW_FRAMEBUFFER then covers the final target together with the G-buffer's
        // borrowed depth-stencil.
        gBuffer->attachDepthStencil();
        EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        // Shadow maps are made only when the width is at least 1. The 0 by 0 case ends after the
        // screen-sized targets.
        if (c.width < 1)
            continue;
        SharedPtr<ShadowMap> spot(new ShadowMap(c.width, c.height));
        SharedPtr<CascadedShadowMap> cascaded(new CascadedShadowMap(c.width, c.height, 3));
        // The cache makes each GPU shadow map through the fixture's dispatcher and stores it
        // behind the map's gpuLink. The casts below read it back as the GL type.
        cache.shadowMap(spot->gpuLink, spot->width, spot->height, &dispatcher);
        cache.cascadedShadowMap(cascaded->gpuLink, cascaded->width, cascaded->height, cascaded->cascadeCount,
                                &dispatcher);
        auto* spotTarget = static_cast<GLShadowMap*>(spot->gpuLink.lock().get());
        EXPECT_EQ(statusOf(spotTarget->target.framebuffer), GLenum(GL_FRAMEBUFFER_COMPLETE));
        auto* cascades = static_cast<GLCascadedShadowMap*>(cascaded->gpuLink.lock().get());
        // Each of the three cascades is bound as the draw framebuffer in turn and must be complete
        // on its own.
        for (unsigned i = 0; i < 3; ++i) {
            cascades->bindCascade(i);
            EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // This is checked once after every case, so a GL error raised at any size fails the test.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLRenderTargetDisplay, DrawBuffersFollowTheAttachments)
{
    LogCapture log;
    SharedPtr<GLGBuffer> gBuffer(new GLGBuffer(4, 4));
    // Three colour attachments give three draw buffers, and the third one names attachment 2.
    EXPECT_EQ(gBuffer->drawBuffers.count(), 3u);
    EXPECT_EQ(gBuffer->drawBuffers[2], unsigned(GL_COLOR_ATTACHMENT2));

    SharedPtr<ShadowMap> spot(new ShadowMap(8, 8));
    // The shadow target has no colour attachment, so its single draw buffer is GL_NONE.
    GLShadowMap shadow(spot->width, spot->height);
    ASSERT_EQ(shadow.target.drawBuffers.count(), 1u);
    EXPECT_EQ(shadow.target.drawBuffers[0], unsigned(GL_NONE));

    GLRenderTarget wrong;
    // GL_BACK is refused as a texture attachment point. The target records GL_NONE as its draw
    // buffer and logs exactly the one warning line compared below.
    wrong.attachTexture(new GLRenderTexture(4, 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE), GL_BACK);
    EXPECT_EQ(wrong.drawBuffers[0], unsigned(GL_NONE));
    EXPECT_EQ(log.text(), warningLine("GL_FRONT, GL_BACK, GL_LEFT, GL_RIGHT and GL_FRONT_AND_BACK are not allowed. "
                                      "Invalid Texture attachment specified. See glDrawBuffers documentation"));
}

TEST_F(GLRenderTargetDisplay, OnlyUnsizedDepthTexturesCompare)
{
    // The parameter query reads whichever texture is bound, so this check relies on the
    // constructor leaving the new texture bound to GL_TEXTURE_2D.
    GLRenderTexture unsized(4, 4, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT);
    GLint mode = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &mode);
    EXPECT_EQ(mode, GL_COMPARE_REF_TO_TEXTURE);
    // A sized depth format such as GL_DEPTH_COMPONENT32F is expected to get no comparison mode.
    GLRenderTexture sized(4, 4, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &mode);
    EXPECT_EQ(mode, GL_NONE);
}

TEST_F(GLRenderTargetDisplay, IncompleteTargetsAreFatal)
{
    GLRenderTarget target;
    target.attachTexture(new GLRenderTexture(4, 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE), GL_COLOR_ATTACHMENT0);
    // A 0 by 0 attachment beside a 4 by 4 one makes the framebuffer incomplete. build reports this
    // through the fatal handler, and fatalText returns its message.
    target.attachTexture(new GLRenderTexture(0, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE), GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(test::fatalText([&] { target.build(); }), "Incomplete attachment");
    GLint bound = -1;
    // After the fatal report, no framebuffer may be left bound for drawing.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // Clears any error flag the failed build left behind, so it cannot fail a later GL error
    // check.
    glGetError();
}

TEST_F(GLRenderTargetDisplay, TheIdTargetReadsBackFromItsColourAttachment)
{
    SharedPtr<GLRenderTarget> idTarget = makeIdTarget(4, 4);
    idTarget->bindDraw();
    // Only the first two components are compared, because the read below uses GL_RG_INTEGER at
    // pixel (1, 1).
    const GLuint id[4] = {5, 0x3E800000, 0, 0};
    glClearBufferuiv(GL_COLOR, 0, id);
    idTarget->bindRead();
    GLuint read[2] = {0, 0};
    glReadPixels(1, 1, 1, 1, GL_RG_INTEGER, GL_UNSIGNED_INT, read);
    EXPECT_EQ(read[0], 5u);
    EXPECT_EQ(read[1], 0x3E800000u);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLRenderTargetDisplay, CascadesBindToConsecutiveUnits)
{
    SharedPtr<CascadedShadowMap> map(new CascadedShadowMap(16, 16, 3));
    GLCascadedShadowMap cascades(map->width, map->height, map->cascadeCount);
    // Binding starts at unit 3 and the counter is advanced once per cascade, so three cascades
    // leave it at 6.
    unsigned unit = 3;
    cascades.bindTextures(unit);
    EXPECT_EQ(unit, 6u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(cascades.cascades[i]->unit, 3 + i);
        // Unit 3 + i must have cascade i's texture bound as its 2D texture.
        glActiveTexture(GL_TEXTURE3 + i);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), cascades.cascades[i]->name);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLRenderTargetDisplay, DestroyingAGBufferDeletesEachNameOnce)
{
    auto* gBuffer = new GLGBuffer(8, 8);
    SharedPtr<GLGBuffer> held(gBuffer);
    // The names are copied before the reset, because the object that holds them is freed with it.
    const unsigned framebuffer = gBuffer->framebuffer;
    const unsigned textures[] = {gBuffer->colour0->name, gBuffer->colour1->name, gBuffer->colour2->name};
    const unsigned renderBuffer = gBuffer->depthStencil->name;
    // Dropping the only shared pointer destroys the G-buffer. Every framebuffer, texture and
    // renderbuffer name must then be unknown to GL, and the deletions must raise no GL error.
    held.reset();
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    for (unsigned texture : textures)
        EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsRenderbuffer(renderBuffer));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
