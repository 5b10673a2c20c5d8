#pragma once

// Display tests that draw whole frames: a real deferred renderer with the shipped default
// materials and one open window holding one viewport cleared to black.

#include "app/Viewport.h"
#include "app/Window.h"
#include "core/SharedPtr.h"
#include "render/DeferredLightingDevice.h"
#include "tests/support/DefaultMaterials.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace qalder::test {

/// Derived fixtures call openRendererWindow in SetUp and, after clearing their scenes (the
/// render job waited for first), closeRendererWindow in TearDown. Nothing logged in between may
/// be an error.
class RendererWindowTest : public ::testing::Test
{
public:
    void openRendererWindow(uint32_t width, uint32_t height);
    void waitRender();
    void closeRendererWindow();

    SharedPtr<DeferredLightingDevice> renderer;
    SharedPtr<Window> window;
    SharedPtr<Viewport> viewport;

private:
    std::unique_ptr<LogCapture> log_;
    std::optional<ShippedDefaultMaterials> defaultMaterials_;
};

} // namespace qalder::test
