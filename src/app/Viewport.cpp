#include "app/Viewport.h"

#include "scene/Camera.h"

namespace qalder {

Viewport::~Viewport() = default;

void Viewport::addCamera(uint32_t layer, const SharedPtr<Camera>& camera)
{
    if (!camera)
        return;
    cameras_.insert(layer, camera);
}

Camera* Viewport::getCamera(uint32_t layer)
{
    // The lookup sorts first, as an insert does, so that a fresh layer lands in order.
    if (!cameras_.isSorted())
        cameras_.sort();
    return cameras_.getOrInsert(layer).get();
}

void Viewport::removeCamera(const Camera* camera)
{
    // Shift the kept layers down instead of removing one by one: an unsorted map's removal
    // moves its last entry into the gap, and the remaining layers must keep their order.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < cameras_.count(); ++i) {
        if (cameras_[i].value.get() == camera)
            continue;
        if (kept != i)
            cameras_[kept] = cameras_[i];
        ++kept;
    }
    while (cameras_.count() > kept)
        cameras_.removeAt(cameras_.count() - 1);
}

} // namespace qalder
