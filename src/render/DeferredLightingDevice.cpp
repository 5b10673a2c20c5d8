// The renderer that joins both sides: runs on the game thread, which owns both drawing states
// between render jobs.

#include "render/DeferredLightingDevice.h"

#include "app/Viewport.h"
#include "app/Window.h"
#include "core/EngineConfig.h"
#include "core/Memory.h"
#include "core/ThreadPool.h"
#include "render/frontend/Collector.h"
#include "resources/Material.h"
#include "resources/Surface.h"
#include "scene/Object.h"
#include "scene/ShadowMap.h"

#include <functional>

namespace qalder {

namespace {

void renderJobEntry(void* userData, uint64_t argument, void**, TaskGroup*)
{
    static_cast<DeferredLightingDevice*>(userData)->renderJob(*reinterpret_cast<const DrawingState*>(argument));
}

} // namespace

DeferredLightingDevice::DeferredLightingDevice() : renderJob_(device_), renderGroup_(&globalThreadPool)
{
    // Run by the thread that made the context, with it current.
    device_.onContextCreated = [this] {
        // Scripts size shadow maps against it: a target the driver cannot make is fatal later.
        setLargestShadowMapSide(device_.getContext()->largestTextureSide());
        defaults_.makeGPUObjects(device_.getCache(), &device_.getDispatcher());
    };
    defaults_.load(engineConfig);
}

DeferredLightingDevice::~DeferredLightingDevice()
{
    globalThreadPool.wait(&renderGroup_);
    device_.onContextCreated = nullptr;
    // The remaining members go in reverse order: states_, render job, default materials last to
    // first, windows_, device_.
}

void DeferredLightingDevice::render()
{
    DrawingState& state = states_[current_];
    collect(state);
    globalThreadPool.wait(&renderGroup_);
    Job* job = Job::create(&renderJobEntry, this, reinterpret_cast<uint64_t>(&state));
    globalThreadPool.submit(&renderGroup_, job);
    current_ = 1 - current_;
    DrawingState& previous = states_[current_];
    for (RenderWindow* window : previous.windows)
        deliverPicking(*window, &previous.allocator);
    previous.reset();
}

void DeferredLightingDevice::renderJob(const DrawingState& state)
{
    renderJob_.draw(state);
}

void DeferredLightingDevice::flushCache()
{
    device_.getCache().clear();
}

void DeferredLightingDevice::waitRender()
{
    globalThreadPool.wait(&renderGroup_);
}

void DeferredLightingDevice::releaseFrames()
{
    globalThreadPool.wait(&renderGroup_);
    // Nothing else lets go of the frame drawn last and the picks it still has to answer: its
    // windows' handles hold this renderer.
    for (DrawingState& state : states_)
        state.reset();
}

Window* DeferredLightingDevice::createWindow(uint32_t width, uint32_t height, bool fullscreen)
{
    auto* window = new Window(width, height, fullscreen);
    device_.createWindowHandle(window, this);
    windows_.add(WeakPtr<Window>(window));
    return window;
}

void DeferredLightingDevice::collect(DrawingState& state)
{
    defaults_.capture(state);
    uint32_t i = 0;
    while (i < windows_.count()) {
        SharedPtr<Window> window = windows_[i].lock();
        if (!window) {
            windows_.removeAt(i);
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
    return FrameTarget{&state.allocator, &state.windows, &state.shadowLights, &defaults_};
}

void DeferredLightingDevice::deliverPicking(RenderWindow& window, ScratchAllocator* allocator)
{
    for (uint32_t b = 0; b < window.pickingBatches.count(); ++b) {
        for (PickingRequest& request : window.pickingBatches.valueAt(b)) {
            if (!request.callback)
                throw std::bad_function_call();
            // The frame still holds what its picks drew (see collectPickingRays).
            if (request.resultEntry != 0 && request.resultEntry <= window.pickedObjects.count())
                request.resultObject = window.pickedObjects[request.resultEntry - 1]->holdObject(allocator);
            (*request.callback)(request.resultObject, request.resultPosition, request.resultNormal);
        }
    }
    window.pickingBatches.clear();
}

} // namespace qalder
