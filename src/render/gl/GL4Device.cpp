#include "render/gl/GL4Device.h"

#include "app/Window.h"
#include "core/Assert.h"
#include "core/Color.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/Thread.h"
#include "math/Matrix4x4.h"
#include "render/gl/GL4Window.h"
#include "render/gl/GLErrors.h"
#include "resources/Mesh.h"

#include <GL/glew.h>
#include <SDL_video.h>

#include <cstring>

namespace qalder {

namespace {

/// A triangle over the whole of clip space at the far plane, wound both ways so that face
/// culling never drops it, with the normals and texture coordinates of a screen quad.
SharedPtr<Mesh> makeScreenTriangle()
{
    SharedPtr<Mesh> mesh(new Mesh());
    mesh->positions.add({-1.0f, -1.0f, 1.0f});
    mesh->positions.add({3.0f, -1.0f, 1.0f});
    mesh->positions.add({-1.0f, 3.0f, 1.0f});
    for (int i = 0; i < 3; ++i)
        mesh->normals.add({0.0f, 0.0f, -1.0f});
    mesh->uvs.add({0.0f, 1.0f});
    mesh->uvs.add({0.0f, -1.0f});
    mesh->uvs.add({2.0f, 1.0f});
    for (uint32_t index : {0u, 1u, 2u, 2u, 1u, 0u})
        mesh->indices.add(index);
    return mesh;
}

} // namespace

GL4Device::GL4Device() : context_(new GL4Context()), screenTriangle_(makeScreenTriangle())
{
    initUniformNames();
    currentValues_.set(DS_BASE_LIGHT_LEVEL, UniVar(DS_BASE_LIGHT_LEVEL, 0.08f));
    context_->onCreated = [this] { createUniformBuffer(); };
}

GL4Device::~GL4Device()
{
    // The GPU objects go before the context; without it current their names go with it.
    cache_.clear();
    // Without the context current here this does nothing, and the buffer goes with the context.
    if (uniformBuffer_ != 0 && context_->isHeldHere()) {
        const unsigned buffers[] = {uniformBuffer_, viewBuffer_, instanceBuffer_, paletteBuffer_};
        glDeleteBuffers(4, buffers);
        glDeleteTextures(1, &paletteTexture_);
    }
    // The context may outlive the device in its windows: it must not call back into it.
    context_->onCreated = nullptr;
}

bool GL4Device::isOwnerThread() const
{
    return dispatcher_.getOwner() == currentThreadId();
}

void GL4Device::createWindowHandle(Window* window, Renderer* renderer)
{
    window->setHandle(SharedPtr<WindowHandle>(new GL4Window(window, context_, renderer)));
}

void GL4Device::createUniformBuffer()
{
    Q_GL(glGenBuffers(1, &uniformBuffer_));
    Q_GL(glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_));
    Q_GL(glBufferData(GL_UNIFORM_BUFFER, UniformBufferSize, nullptr, GL_DYNAMIC_DRAW));
    Q_GL(glGenBuffers(1, &viewBuffer_));
    Q_GL(glBindBuffer(GL_UNIFORM_BUFFER, viewBuffer_));
    Q_GL(glBufferData(GL_UNIFORM_BUFFER, sizeof(Matrix4x4), Matrix4x4().data(), GL_STREAM_DRAW));
    Q_GL(glBindBufferBase(GL_UNIFORM_BUFFER, ViewBinding, viewBuffer_));
    // Never empty: a vertex array reads instance 0 from it even for programs without instances.
    Q_GL(glGenBuffers(1, &instanceBuffer_));
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_));
    Q_GL(glBufferData(GL_ARRAY_BUFFER, sizeof(Matrix4x4), Matrix4x4().data(), GL_STREAM_DRAW));
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    // Bound once: nothing else uses the unit, and the texture follows its buffer's new storage.
    Q_GL(glGenBuffers(1, &paletteBuffer_));
    Q_GL(glBindBuffer(GL_TEXTURE_BUFFER, paletteBuffer_));
    Q_GL(glBufferData(GL_TEXTURE_BUFFER, sizeof(Matrix4x4), Matrix4x4().data(), GL_STREAM_DRAW));
    Q_GL(glBindBuffer(GL_TEXTURE_BUFFER, 0));
    Q_GL(glGenTextures(1, &paletteTexture_));
    Q_GL(glActiveTexture(GL_TEXTURE0 + GLShaderSet::PaletteUnit));
    Q_GL(glBindTexture(GL_TEXTURE_BUFFER, paletteTexture_));
    Q_GL(glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, paletteBuffer_));
    Q_GL(glActiveTexture(GL_TEXTURE0));
    Q_GL(glEnable(GL_PROGRAM_POINT_SIZE));
    onContextCreated();
}

bool GL4Device::beginFrame(GL4Window& window)
{
    window.getMutex().lock();
    if (!window.isOpen() || !context_->exists()) {
        window.getMutex().unlock();
        return false;
    }
    if (!context_->acquire(window.getSdlWindow())) {
        Logger::error(String("Failed to set current render context: ", SDL_GetError()));
        window.getMutex().unlock();
        return false;
    }
    uint64_t self = currentThreadId();
    window.getDispatcher().setOwner(self);
    try {
        window.getDispatcher().getQueue().runAll();
    } catch (...) {
        // A rebuild that fails is fatal to the frame, not to the window's lock or the context.
        context_->release();
        window.getMutex().unlock();
        throw;
    }
    dispatcher_.setOwner(self);
    return true;
}

void GL4Device::present(GL4Window& window, uint32_t width, uint32_t height)
{
    Q_ASSERT(isOwnerThread());
    // The last viewport's scissor must not cut the depth clear or the blit: the whole final
    // target is shown.
    Q_GL(glDisable(GL_SCISSOR_TEST));
    Q_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
    Q_GL(glClear(GL_DEPTH_BUFFER_BIT));
    if (GLWindowTargets* targets = window.getTargets()) {
        targets->bindFinalForReading();
        auto w = static_cast<GLint>(width);
        auto h = static_cast<GLint>(height);
        Q_GL(glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR));
    }
    Q_GL(glEnable(GL_SCISSOR_TEST));
    window.swap();
    Q_GL(glEnable(GL_CULL_FACE));
    checkGLErrors();
    context_->release();
    window.getMutex().unlock();
}

void GL4Device::runReleases()
{
    Q_ASSERT(isOwnerThread());
    dispatcher_.getQueue().runAll();
}

void GL4Device::bindGBuffer(GL4Window& window)
{
    Q_ASSERT(isOwnerThread());
    if (GLWindowTargets* targets = window.getTargets())
        targets->bindGBuffer();
}

void GL4Device::bindLightTarget(GL4Window& window)
{
    Q_ASSERT(isOwnerThread());
    if (GLWindowTargets* targets = window.getTargets())
        targets->bindLightTarget();
}

void GL4Device::bindGBufferTextures(GL4Window& window)
{
    Q_ASSERT(isOwnerThread());
    if (GLWindowTargets* targets = window.getTargets())
        targets->bindGBufferTextures();
}

void GL4Device::bindIdTarget(GL4Window& window, bool forReading)
{
    Q_ASSERT(isOwnerThread());
    if (GLWindowTargets* targets = window.getTargets())
        targets->bindIdTarget(forReading);
}

void GL4Device::bindDefaultFramebuffer()
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
}

uint32_t GL4Device::readObjectId(int x, int y, float* second)
{
    Q_ASSERT(isOwnerThread());
    GLuint words[2] = {0, 0};
    Q_GL(glReadPixels(x, y, 1, 1, GL_RG_INTEGER, GL_UNSIGNED_INT, words));
    checkGLErrors();
    if (second != nullptr)
        std::memcpy(second, &words[1], sizeof(float));
    return words[0];
}

void GL4Device::clearObjectIds()
{
    Q_ASSERT(isOwnerThread());
    const GLuint none[4] = {0, 0, 0, 0};
    const GLfloat farDepth = 1.0f;
    Q_GL(glClearBufferuiv(GL_COLOR, 0, none));
    // A depth clear obeys the depth mask, which a pass may have left off.
    Q_GL(glDepthMask(GL_TRUE));
    Q_GL(glClearBufferfv(GL_DEPTH, 0, &farDepth));
}

void GL4Device::uploadSkinMatrices(const Matrix4x4* matrices, uint32_t count)
{
    Q_ASSERT(isOwnerThread());
    static_assert(sizeof(Matrix4x4) == 64);
    Q_GL(glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_));
    Q_GL(glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(count) * 64, matrices));
    singleSkin_ = matrices;
    singleSkinCount_ = count;
}

void GL4Device::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glViewport(x, y, width, height));
    Q_GL(glScissor(x, y, width, height));
}

void GL4Device::setScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glScissor(x, y, width, height));
}

void GL4Device::clearColor(const Color& color)
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glClearColor(color.r, color.g, color.b, color.a));
    Q_GL(glClear(GL_COLOR_BUFFER_BIT));
}

} // namespace qalder
