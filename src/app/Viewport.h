#pragma once

#include "core/Color.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace qalder {

class Camera;

/// A rectangle of a Window in which the renderer draws the cameras of its layers, in layer
/// order, optionally clearing it first. Held by scripts and by the windows it is added to;
/// game job only.
class Viewport : public qRefBase
{
public:
    using CameraMap = Map<uint32_t, SharedPtr<Camera>>;

    Viewport() = default;
    /// In window pixels, handed unchanged to the device's viewport and scissor.
    Viewport(uint32_t left, uint32_t bottom, uint32_t w, uint32_t h) : x(left), y(bottom), width(w), height(h) {}
    ~Viewport() override;

    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;

    /// Puts the camera into the layer, replacing the layer's camera; an empty handle changes
    /// nothing. A new layer is appended and sorted in by the next insert.
    void addCamera(uint32_t layer, const SharedPtr<Camera>& camera);
    /// The layer's camera, null when it is empty or gone; an unknown layer is added empty.
    Camera* getCamera(uint32_t layer);
    /// Removes every layer whose live camera is this one (empty: the empty and expired layers).
    void removeCamera(const Camera* camera);
    /// In storage order, which the renderer draws in.
    const CameraMap& getCameras() const { return cameras_; }

    void enableClear() { clear_ = true; }
    void enableClear(const Color& color)
    {
        clear_ = true;
        clearColor_ = color;
    }
    void disableClear() { clear_ = false; }
    bool isClearEnabled() const { return clear_; }
    const Color& getClearColor() const { return clearColor_; }

    // Read and written by scripts directly.
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

private:
    CameraMap cameras_;
    bool clear_ = false;
    Color clearColor_;
};

} // namespace qalder
