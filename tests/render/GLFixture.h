#pragma once

#include "app/ThreadDispatcher.h"
#include "core/SharedPtr.h"
#include "render/gl/GLCache.h"
#include "resources/Material.h"
#include "resources/Shader.h"
#include "resources/ShaderSet.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qalder::test {

/// A GL context current on the test thread, a cache whose releases are posted to this thread's
/// dispatcher, and a folder for shader files. Skips without a display.
class GLFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// A shader set of a vertex and a fragment stage whose sources are written to files.
    SharedPtr<ShaderSet> shaderSet(const std::string& vertexSource, const std::string& fragmentSource);
    /// A material of type MT_OPAQUE drawing with the set.
    SharedPtr<Material> material(const SharedPtr<ShaderSet>& set);
    /// Runs the releases posted to the dispatcher, as the device does at the end of a frame.
    void runReleases() { dispatcher.getQueue().runAll(); }
    /// The elements in the cache's list.
    unsigned cachedCount() const;

    /// Draws one screen-covering triangle with the program, and the texture on unit 0, into a
    /// new RGBA target of that size and returns its pixels, bottom row first, four bytes each.
    std::vector<uint8_t> drawScreen(unsigned program, int width, int height, unsigned texture = 0);
    /// The RGBA bytes of the draw framebuffer's target read back, bottom row first.
    static std::vector<uint8_t> readPixels(int width, int height);

    GLTestContext gl;
    TempDir folder{"qalder-gl"};
    ThreadDispatcher dispatcher;
    // On the heap: engine objects may throw from their destructors, gtest's fixtures may not.
    std::unique_ptr<GLCache> ownedCache = std::make_unique<GLCache>();
    GLCache& cache = *ownedCache;
    unsigned shaderFiles = 0;
};

/// A screen-covering triangle made from gl_VertexID: no vertex buffer needed.
extern const char* const screenVertexShader;

} // namespace qalder::test
