// Shared by both sides: filled and reset by the game job, read by one render job in between.

#include "render/frame/DrawingState.h"

#include "render/frontend/FrameCleanup.h"

namespace qalder {

DrawingState::DrawingState(ScratchHeap* heap)
    : allocator(heap), shadowLights(&allocator), pickingCameras(&allocator), windows(&allocator)
{
}

DrawingState::~DrawingState()
{
    reset();
}

void DrawingState::reset()
{
    shadowLights.clear();
    pickingCameras.clear();
    windows.clear();
    for (const MaterialCapture*& material : defaultMaterials)
        material = nullptr;
    runFrameReleases(&allocator);
    allocator.renew();
}

} // namespace qalder
