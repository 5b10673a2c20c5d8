#include "render/DeferredLightingDevice.h"

#include "app/Viewport.h"
#include "app/Window.h"
#include "core/EngineConfig.h"
#include "core/Memory.h"
#include "core/ThreadPool.h"
#include "render/Collector.h"
#include "resources/Material.h"
#include "resources/Surface.h"
#include "scene/DefaultGeometry.h"

#include <functional>

namespace qalder {

namespace {

void renderJobEntry(void* userData, uint64_t argument, void**, TaskGroup*)
{
    static_cast<DeferredLightingDevice*>(userData)->renderJob(*reinterpret_cast<DrawingState*>(argument));
}

} // namespace

DeferredLightingDevice::DeferredLightingDevice()
    : fullScreenSurface(screenTriangleSurface), renderGroup(&globalThreadPool)
{
    // Run by the thread that made the context, with it current.
    device.onContextCreated = [this] { defaults.makeGPUObjects(device.getCache(), &device.getDispatcher()); };
    defaults.load(engineConfig);
}

DeferredLightingDevice::~DeferredLightingDevice()
{
    globalThreadPool.wait(&renderGroup);
    device.onContextCreated = nullptr;
    // The remaining members go in reverse order: states, surface, default materials last to
    // first, windows, device.
}

void DeferredLightingDevice::render()
{
    DrawingState& state = states[current];
    collect(state);
    globalThreadPool.wait(&renderGroup);
    Job* job = Job::create(&renderJobEntry, this, reinterpret_cast<uint64_t>(&state));
    globalThreadPool.submit(&renderGroup, job);
    current = 1 - current;
    DrawingState& previous = states[current];
    for (RenderWindow* window : previous.windows)
        deliverPicking(*window);
    previous.reset();
}

void DeferredLightingDevice::flushCache()
{
    device.getCache().clear();
}

void DeferredLightingDevice::waitRender()
{
    globalThreadPool.wait(&renderGroup);
}

Window* DeferredLightingDevice::createWindow(uint32_t width, uint32_t height, bool fullscreen)
{
    auto* window = new Window(width, height, fullscreen);
    device.createWindowHandle(window, this);
    windows.add(WeakPtr<Window>(window));
    return window;
}

void DeferredLightingDevice::collect(DrawingState& state)
{
    uint32_t i = 0;
    while (i < windows.count()) {
        SharedPtr<Window> window = windows[i].lock();
        if (!window) {
            windows.removeAt(i);
            continue;
        }
        if (window->isOpen())
            collectWindow(state, *window);
        ++i;
    }
}

void DeferredLightingDevice::collectWindow(DrawingState& state, Window& window)
{
    if (RenderWindow* record = qalder::collectWindow(frameTarget(state), &window))
        collectPickingRays(state, record->pickingBatches);
}

FrameTarget DeferredLightingDevice::frameTarget(DrawingState& state) const
{
    return FrameTarget{&state.allocator, &state.windows, &state.shadowLights, &defaults};
}

void DeferredLightingDevice::deliverPicking(RenderWindow& window)
{
    for (uint32_t b = 0; b < window.pickingBatches.count(); ++b) {
        for (const PickingRequest& request : window.pickingBatches.valueAt(b)) {
            if (!request.callback)
                throw std::bad_function_call();
            (*request.callback)(request.resultObject, request.resultPosition, request.resultNormal);
        }
    }
    window.pickingBatches.clear();
}

} // namespace qalder
