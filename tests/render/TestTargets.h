/*
 * Backs a test window with two targets of the window's size instead of a G-buffer: the G-buffer
 * and light binds both select the final colour framebuffer, the G-buffer texture bind does
 * nothing, and the id framebuffer is bound for drawing or reading as asked. Construction and
 * destruction issue GL calls, so they need a current context; the static counters let a test check
 * that every target made is freed and none without a context. readFinal and textureSize leave
 * their framebuffer or texture bound.
 */
#pragma once

#include "render/gl/GLWindowTargets.h"

#include <GL/glew.h>
#include <SDL_video.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace qalder {

/// Window targets for the tests: a final colour target (RGBA8) that every colour pass draws
/// into and present shows, and an object-id target (RG32UI with depth). Counts the live ones
/// and those freed without a current context, which would leak on the GPU.
class TestTargets : public GLWindowTargets
{
public:
    TestTargets(unsigned w, unsigned h) : width(w), height(h)
    {
        finalTexture = texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        finalFramebuffer = framebuffer(finalTexture);
        idTexture = texture(GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT);
        idFramebuffer = framebuffer(idTexture);
        // framebuffer() left the id framebuffer bound for drawing, so the depth renderbuffer
        // attaches to it.
        glGenRenderbuffers(1, &idDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, idDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, GLsizei(w), GLsizei(h));
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, idDepth);
        // Checks only the id framebuffer, the one bound at this point.
        complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Leaves the default framebuffer bound for both drawing and reading.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ++live;
        ++made;
    }
    ~TestTargets() override
    {
        // Counted before the deletes, which are issued either way.
        if (SDL_GL_GetCurrentContext() == nullptr)
            ++freedWithoutContext;
        glDeleteFramebuffers(1, &finalFramebuffer);
        glDeleteFramebuffers(1, &idFramebuffer);
        glDeleteTextures(1, &finalTexture);
        glDeleteTextures(1, &idTexture);
        glDeleteRenderbuffers(1, &idDepth);
        --live;
    }

    static SharedPtr<GLWindowTargets> make(unsigned w, unsigned h)
    {
        return SharedPtr<GLWindowTargets>(new TestTargets(w, h));
    }

    // Geometry and lighting both draw straight into the final target, the one readFinal returns.
    void bindGBuffer() override { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, finalFramebuffer); }
    void bindLightTarget() override { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, finalFramebuffer); }
    void bindGBufferTextures() override {}
    void bindIdTarget(bool forReading) override
    {
        glBindFramebuffer(forReading ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER, idFramebuffer);
    }
    void bindFinalForReading() override
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, finalFramebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }

    /// The final target's pixels, RGBA bytes from the bottom row up.
    std::vector<uint8_t> readFinal()
    {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        bindFinalForReading();
        // Rows are packed without padding, width × 4 bytes each, matching the vector's size.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    /// The texture's real size as GL reports it.
    void textureSize(int& w, int& h) const
    {
        glBindTexture(GL_TEXTURE_2D, finalTexture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    }

    unsigned width;
    unsigned height;
    bool complete = false;
    GLuint finalTexture = 0, finalFramebuffer = 0, idTexture = 0, idFramebuffer = 0, idDepth = 0;

    static inline std::atomic<int> live{0};
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> freedWithoutContext{0};

private:
    GLuint texture(GLenum internalFormat, GLenum format, GLenum type)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(width), GLsizei(height), 0, format, type,
                     nullptr);
        // Only level 0 is allocated; the default minification filter samples mipmaps, which would
        // leave the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return name;
    }
    static GLuint framebuffer(GLuint colour)
    {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        return name;
    }
};

} // namespace qalder
