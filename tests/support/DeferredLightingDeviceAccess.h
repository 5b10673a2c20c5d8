#pragma once

#include "render/DeferredLightingDevice.h"

namespace qalder::test {

/// What tests reach inside a DeferredLightingDevice: its windows, drawing states, render group,
/// device and the single steps of either side.
struct DeferredLightingDeviceAccess
{
    static Array<WeakPtr<Window>>& windows(DeferredLightingDevice& renderer) { return renderer.windows_; }
    static DrawingState& state(DeferredLightingDevice& renderer, uint32_t index) { return renderer.states_[index]; }
    /// The state the next render collects into.
    static uint32_t current(const DeferredLightingDevice& renderer) { return renderer.current_; }
    static TaskGroup& renderGroup(DeferredLightingDevice& renderer) { return renderer.renderGroup_; }
    static GL4Device& device(DeferredLightingDevice& renderer) { return renderer.device_; }

    static void collectPickingRays(DeferredLightingDevice& renderer, DrawingState& state,
                                   RenderWindow::PickingBatches& batches)
    {
        renderer.collectPickingRays(state, batches);
    }
    static void spotShadowPass(DeferredLightingDevice& renderer, SpotShadowRecord& record)
    {
        renderer.renderJob_.spotShadowPass(record);
    }
};

} // namespace qalder::test
