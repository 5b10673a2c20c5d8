// Game side of the renderer: loaded and chosen on the game job, which reads the configuration and
// the surfaces collected and captures the slots into each frame.

#pragma once

#include "core/DefaultMaterialSlots.h"
#include "core/SharedPtr.h"
#include "render/frontend/Collector.h"
#include "resources/Material.h"

#include <cstdint>

namespace qalder {

class Cache;
class DrawingState;
class EngineConfig;
class Surface;
class ThreadDispatcher;
struct RenderLight;

/// The deferred renderer's default materials, one slot per key of section GL4Deferred of
/// "config.ini": the lighting and picking programs, and the fallbacks given to surfaces whose
/// material has no shader set. Fallbacks are chosen on the game thread while a frame is
/// collected, and the slots are captured into the frame there: the render job reads no slot.
class DefaultMaterials
{
public:
    /// In the order of Q_DEFAULT_MATERIAL_SLOTS.
    using Slot = DefaultMaterialSlot;
    static constexpr uint32_t SlotCount = DefaultMaterialSlotCount;

    DefaultMaterials() = default;
    /// Releases the slots from the last to the first.
    ~DefaultMaterials();
    DefaultMaterials(const DefaultMaterials&) = delete;
    DefaultMaterials& operator=(const DefaultMaterials&) = delete;

    /// The slot's key in section GL4Deferred.
    static const char* keyOf(Slot slot);

    /// Loads every slot whose name in the configuration is not empty through a pool of its own;
    /// an empty name leaves the slot empty, a name that cannot be loaded gives what the pool
    /// gives. The thread that makes the renderer.
    void load(const EngineConfig& config);
    const SharedPtr<Material>& get(Slot slot) const { return slots_[static_cast<uint32_t>(slot)]; }
    void set(Slot slot, const SharedPtr<Material>& material) { slots_[static_cast<uint32_t>(slot)] = material; }
    /// Drops every slot, the last first.
    void clear();

    /// Makes the GPU objects of every loaded slot in a new context, on the thread that made it.
    /// Every slot, the shadowed environment and directional ones too: a light drawn with a
    /// material that has no program would otherwise reach the device.
    void makeGPUObjects(Cache& cache, ThreadDispatcher* dispatcher) const;

    /// Captures every loaded slot into the state, which the render job draws lights and picks
    /// from; the captures go with the state's frame. Game thread, while the state is collected.
    void capture(DrawingState& state) const;

    /// The slot of the fallback for a surface whose material is existing (null for none).
    static Slot fallbackSlot(const Material* existing);
    /// The slot the lighting pass draws the light with; first: the light is the view's first
    /// directional light, drawn together with the environment term.
    static Slot lightSlot(const RenderLight& light, bool first);

    /// Gives the surface a usable shader set when its material has none: forced when not null,
    /// else the fallback of its material. A surface without material takes a copy of the
    /// default material of its own; a material without shader set takes the default's shader
    /// set for good. Warns for the named fallbacks that are not configured, then fatal "No material
    /// found for surface. check your config.ini" when the choice has no shader set. True.
    bool selectMaterial(Surface& surface, Material* forced) const;
    /// selectMaterial for every pending surface of the buckets, and each point and spot light's
    /// volume with its light's material. Game thread, after the partition has finished.
    void selectCollected(Collector::Collected& collected) const;

private:
    SharedPtr<Material> slots_[SlotCount];
};

} // namespace qalder
