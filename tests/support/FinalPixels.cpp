#include "tests/support/FinalPixels.h"

#include "app/Window.h"
#include "render/gl/GL4Context.h"
#include "render/gl/GL4Window.h"
#include "render/gl/GLWindowTargets.h"

#include <GL/glew.h>

#include <mutex>

namespace qalder::test {

std::vector<uint8_t> readFinalPixels(Window& window)
{
    auto& handle = static_cast<GL4Window&>(*window.getHandle());
    std::lock_guard<std::mutex> lock(handle.getMutex());
    GL4Context::Scope scope(*handle.getContext(), handle.getSdlWindow());
    if (!scope.isCurrent() || handle.getTargets() == nullptr)
        return {};
    const uint32_t width = window.get_width();
    const uint32_t height = window.get_height();
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    handle.getTargets()->bindFinalForReading();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

} // namespace qalder::test
