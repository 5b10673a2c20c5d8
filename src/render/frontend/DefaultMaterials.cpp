// Game side of the renderer: loaded and chosen on the game job, which reads the configuration and
// the surfaces collected and captures the slots into each frame.

#include "render/frontend/DefaultMaterials.h"

#include "core/EngineConfig.h"
#include "core/Error.h"
#include "render/frame/DrawingState.h"
#include "render/frontend/FrameCleanup.h"
#include "render/gl/GLCache.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"
#include "resources/ShaderSet.h"
#include "resources/Surface.h"

#include <array>

namespace qalder {

namespace {

using Slot = DefaultMaterials::Slot;

/// The configuration key of the slot: the keys are listed in slot order.
const DefaultMaterialKey& keyEntry(Slot slot)
{
    return defaultMaterialKeys[static_cast<uint32_t>(slot)];
}

/// Whether every slot has a load rank of its own.
constexpr bool loadRanksAreAnOrder()
{
    bool taken[DefaultMaterials::SlotCount] = {};
    for (const DefaultMaterialKey& entry : defaultMaterialKeys) {
        if (entry.loadRank >= DefaultMaterials::SlotCount || taken[entry.loadRank])
            return false;
        taken[entry.loadRank] = true;
    }
    return true;
}
static_assert(loadRanksAreAnOrder());

// The order the slots are loaded in, by their load ranks; a material file is read anew for every
// key naming it.
constexpr std::array<Slot, DefaultMaterials::SlotCount> loadOrder = [] {
    std::array<Slot, DefaultMaterials::SlotCount> order{};
    for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i)
        order[defaultMaterialKeys[i].loadRank] = static_cast<Slot>(i);
    return order;
}();

void selectPending(const DefaultMaterials& defaults, ScratchArray<RenderPair>& pairs)
{
    for (RenderPair& pair : pairs) {
        if (Surface* surface = pair.value->pendingSurface.get()) {
            defaults.selectMaterial(*surface, nullptr);
            pair.value->recapture();
        }
    }
}

} // namespace

DefaultMaterials::~DefaultMaterials()
{
    clear();
}

const char* DefaultMaterials::keyOf(Slot slot)
{
    return keyEntry(slot).key;
}

void DefaultMaterials::clear()
{
    for (uint32_t i = SlotCount; i-- > 0;)
        slots_[i].reset();
}

void DefaultMaterials::load(const EngineConfig& config)
{
    // Lives for this call only: the slots keep what it loads.
    SharedPtr<ResourcePool> pool(new ResourcePool());
    for (Slot slot : loadOrder) {
        const String& name = config.*keyEntry(slot).field;
        if (name.isEmpty())
            continue;
        set(slot, pool->getMaterial(name));
    }
}

void DefaultMaterials::makeGPUObjects(Cache& cache, ThreadDispatcher* dispatcher) const
{
    for (const SharedPtr<Material>& material : slots_) {
        if (material)
            cache.material(*material, dispatcher);
    }
}

void DefaultMaterials::capture(DrawingState& state) const
{
    ScratchAllocator* allocator = &state.allocator;
    for (uint32_t i = 0; i < SlotCount; ++i) {
        if (const Material* material = slots_[i].get()) {
            auto* captured = makeFrameRecord<MaterialCapture>(allocator, material, allocator);
            addFrameRelease(
                allocator, [](void* record) { static_cast<MaterialCapture*>(record)->~MaterialCapture(); }, captured);
            state.defaultMaterials[i] = captured;
        }
    }
}

DefaultMaterials::Slot DefaultMaterials::fallbackSlot(const Material* existing)
{
    if (existing == nullptr)
        return Slot::DeferredOpaqueMat;
    bool textured = !existing->textures.isEmpty();
    switch (existing->mode) {
    case DM_NORMAL:
        if (!textured && existing->type != qMT_SKIN)
            return Slot::DeferredOpaqueMat;
        switch (existing->type) {
        case MT_OPAQUE: return Slot::DeferredTextureMat;
        case MT_TRANSPARENT: return Slot::DeferredTransparentMat;
        case qMT_SKIN: return textured ? Slot::DeferredSkinTextureMat : Slot::DeferredSkinMat;
        default: return Slot::DeferredOpaqueMat;
        }
    case DM_ADDITIVE:
    case DM_EMISSIVE:
        if (!textured)
            return Slot::UnlitMat;
        switch (existing->type) {
        case MT_OPAQUE: return Slot::UnlitTextureMat;
        case MT_TRANSPARENT: return Slot::UnlitTransparentMat;
        case MT_TRANSLUCENT: return Slot::UnlitTranslucentMat;
        default: return Slot::UnlitMat;
        }
    default: return Slot::DeferredOpaqueMat;
    }
}

DefaultMaterials::Slot DefaultMaterials::lightSlot(const RenderLight& light, bool first)
{
    return lightMaterialSlot(light, first);
}

bool DefaultMaterials::selectMaterial(Surface& surface, Material* forced) const
{
    Material* existing = surface.material.get();
    if (existing != nullptr && existing->shaderSet)
        return true;
    Material* chosen = forced;
    if (chosen == nullptr) {
        Slot slot = fallbackSlot(existing);
        chosen = get(slot).get();
        if (chosen == nullptr) {
            if (const char* warning = keyEntry(slot).missingWarning)
                reportError(0, warning);
        }
    }
    if (chosen == nullptr || !chosen->shaderSet)
        reportError(1, "No material found for surface. check your config.ini");
    if (existing == nullptr) {
        // A copy of its own: a script that changes this surface's material must not change
        // every other surface drawn with the default.
        surface.material = SharedPtr<Material>(new Material(*chosen));
    } else
        existing->setShaderSet(chosen->shaderSet.get());
    return true;
}

void DefaultMaterials::selectCollected(Collector::Collected& collected) const
{
    for (ScratchArray<RenderPair>& pairs : collected.surfaces)
        selectPending(*this, pairs);
    for (RenderLight* light : collected.lights) {
        // Only point and spot lights have volumes: a sun's pass draws no surface of its model.
        Surface* volume = light->volume.pendingSurface.get();
        if (volume == nullptr)
            continue;
        // What the lighting pass would force on the volume: chosen here, before the frame is drawn.
        selectMaterial(*volume, get(lightSlot(*light, false)).get());
        light->volume.recapture();
    }
}

} // namespace qalder
