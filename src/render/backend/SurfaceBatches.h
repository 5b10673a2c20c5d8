// Render-job side of the renderer: the surfaces of a pass put in drawing order, those that
// share program, mesh and material next to each other, so that each run draws at once.

#pragma once

#include "core/ScratchArray.h"
#include "render/frame/RenderRecords.h"
#include "render/gl/GLShaderSet.h"

#include <compare>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qalder {

/// What a surface draws with, as far as the surfaces of one instanced draw must share it: the
/// program, the mesh and its range, the texture the material binds, its colour (by its bits)
/// and sidedness. All zero for a surface with nothing to draw.
struct DrawKey
{
    /// The surface's key; all zero without a mesh or a usable program.
    static DrawKey of(const RenderSurface& surface);

    bool operator==(const DrawKey&) const = default;
    /// Program first, then mesh, then material.
    std::strong_ordering operator<=>(const DrawKey&) const = default;

    uintptr_t program = 0;
    uintptr_t mesh = 0;
    uintptr_t texture = 0;
    PrimitiveMode primitiveMode = PM_POINTS;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t color[4] = {};
    uint32_t dualSided = 0;
};

struct DrawKeyHash
{
    size_t operator()(const DrawKey& key) const;
};

/// The drawing order of one pass's bucket and the instance of each of its surfaces in that
/// order. Kept by the renderer from pass to pass, so that its memory is reused.
class SurfaceBatches
{
public:
    /// Keys every pair's surface (which must be prepared) and orders the bucket: grouped by
    /// key, the groups sorted by it and each keeping the bucket's order, or, with keepOrder,
    /// the bucket's own order.
    void arrange(const ScratchArray<RenderPair>& bucket, bool keepOrder);

    uint32_t count() const { return uint32_t(order_.size()); }
    /// The bucket index of the k-th surface drawn.
    uint32_t at(uint32_t k) const { return order_[k]; }
    const DrawKey& keyAt(uint32_t k) const { return keys_[order_[k]]; }
    /// Room for an instance per surface, in drawing order.
    std::vector<InstanceData>& instances() { return instances_; }
    /// The skinning matrices of the skinned instances, one after the other.
    std::vector<Matrix4x4>& palettes() { return palettes_; }

private:
    struct Group
    {
        DrawKey key;
        uint32_t count = 0;
        uint32_t start = 0;
    };

    /// Indexed by the bucket's order.
    std::vector<DrawKey> keys_;
    std::vector<uint32_t> groupOf_;
    std::vector<uint32_t> order_;
    std::vector<InstanceData> instances_;
    std::vector<Matrix4x4> palettes_;
    std::vector<Group> groups_;
    std::vector<uint32_t> sortedGroups_;
    std::unordered_map<DrawKey, uint32_t, DrawKeyHash> groupIndex_;
};

} // namespace qalder
