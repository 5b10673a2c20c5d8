#pragma once

#include "core/Log.h"
#include "loaders/fbx/scene/HugePages.h"
#include "math/MathDefs.h"
#include "math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qalder {

/// The normal slots of the vertices of one scene mesh being read. Scene files have no smoothing
/// groups: a corner joins the first slot of its vertex whose (unnormalised) sum it agrees with, or
/// opens a slot of its own, and every slot after a vertex's first becomes a vertex of its own when
/// the mesh is built. A slot also sums the tangents of its corners, in the order they come, and
/// each corner remembers its slot: no list of corners per slot is kept.
///
/// A vertex's few slots are walked in order. A point many faces share (the centre of a disc, the
/// first corner of a big polygon read as a fan) can gather thousands, as two equal normals fill a
/// slot: past a few dozen its slots get an index, a tree over runs of them in order that bounds
/// their sums, and a corner skips every run whose sums cannot agree with its normal. Sums that
/// lie near each other in slot order (flat or smoothly curved faces) make that a walk down one
/// branch, and a corner with the last one's normal bit for bit (a flat fan's) looks on from the
/// slot that one found. Slots whose sums are scattered at random still cost a look per run, as
/// only a file made to stall the load has them: a mesh's looks into indexes have a budget, past
/// which a corner joins its vertex's last slot unlooked and the mesh is to be refused.
class FBXNormalSlots
{
public:
    static constexpr uint32_t noSlot = UINT32_MAX;

    /// vertexRoom: the vertices the mesh may grow to before addVertex has to grow the list.
    FBXNormalSlots(uint32_t vertexCount, size_t cornerCount, uint32_t vertexRoom = 0)
        : cornerSlots_(cornerCount, noSlot), lookBudget_(looksAnyMesh + looksPerCorner * uint64_t(cornerCount))
    {
        // Each corner may open a slot of its own: room for all of them up front.
        slots_.reserve(vertexCount + cornerCount);
        slots_.resize(vertexCount);
        vertices_.reserve(std::max(vertexCount, vertexRoom));
        for (uint32_t v = 0; v < vertexCount; ++v)
            vertices_.push_back({v, unusedVertex});
    }

    /// A vertex appended to the mesh while it is read, with an empty first slot.
    void addVertex()
    {
        vertices_.push_back({static_cast<uint32_t>(slots_.size()), unusedVertex});
        slots_.emplace_back();
    }

    /// Hands the corner to the first slot of the vertex that takes its normal, or to a new slot;
    /// returns the slot. In line: it runs once per corner.
    [[gnu::always_inline]] uint32_t add(uint32_t vertex, uint32_t corner, const Vector3& normal)
    {
        Vertex& owner = vertices_[vertex];
        uint32_t s = owner.first;
        // An empty first slot takes any normal; every slot opened later has one already.
        if (owner.state == unusedVertex) {
            owner.state = unusedVertex - 1;
            accumulate(slots_[s].sum, normal);
        } else if (owner.state <= lastIndex) {
            s = addIndexed(owner.state, normal);
        } else {
            while (true) {
                Slot& slot = slots_[s];
                if (takes(slot.sum, normal)) {
                    accumulate(slot.sum, normal);
                    break;
                }
                if (slot.next == noSlot) {
                    if (slots_.size() >= slotLimit_) {
                        full_ = true;
                        accumulate(slot.sum, normal);
                        break;
                    }
                    const auto added = static_cast<uint32_t>(slots_.size());
                    slot.next = added;
                    slots_.emplace_back().sum = normal;
                    s = added;
                    if (--owner.state == lastIndex)
                        owner.state = indexSlots(owner.first);
                    break;
                }
                s = slot.next;
            }
        }
        cornerSlots_[corner] = s;
        return s;
    }

    void addTangents(uint32_t slot, const Vector3& tangent, const Vector3& binormal)
    {
        accumulate(slots_[slot].tangent, tangent);
        accumulate(slots_[slot].binormal, binormal);
    }

    /// Normalises the sums of the vertex's slots; a sum of zero length stays (0, 0, 0), and a
    /// vertex without corners keeps its sums as they are.
    void normalize(uint32_t vertex)
    {
        if (vertices_[vertex].state == unusedVertex)
            return;
        // Vector3::normalize's own steps, in line and on one squared length: a call per slot
        // cost as much as the steps.
        for (uint32_t s = vertices_[vertex].first; s != noSlot; s = slots_[s].next) {
            Vector3& sum = slots_[s].sum;
            const float length2 = sum.length2();
            if (!(length2 > 0.0f) || withinEpsilon(length2, 1.0f))
                continue;
            if (withinEpsilon(length2, 0.0f)) {
                Logger::warning("Vector3:normalize: Vector has length 0!");
                sum.x = 1.0f;
                continue;
            }
            const float length = std::sqrt(length2);
            sum.x /= length;
            sum.y /= length;
            sum.z /= length;
        }
    }

    /// The first slot of a vertex.
    uint32_t first(uint32_t vertex) const { return vertices_[vertex].first; }
    /// The slot after s of the same vertex, noSlot after its last.
    uint32_t next(uint32_t s) const { return slots_[s].next; }
    /// The slot's normal: a sum while corners come, a unit vector once normalised.
    const Vector3& normal(uint32_t s) const { return slots_[s].sum; }
    const Vector3& tangent(uint32_t s) const { return slots_[s].tangent; }
    const Vector3& binormal(uint32_t s) const { return slots_[s].binormal; }
    size_t slotCount() const { return slots_.size(); }
    /// The slot a corner went to, noSlot for a corner never added.
    uint32_t slotOf(size_t corner) const { return cornerSlots_[corner]; }
    /// Whether the searches through indexes outran the budget: the corners since then joined
    /// their vertex's last slot, not the one that takes their normal.
    bool overBudget() const { return looks_ > lookBudget_; }
    /// Opens no slot past this many, each a vertex of the mesh: a corner that needs one joins its
    /// vertex's last slot instead, and the slots are full.
    void limitSlots(size_t slots) { slotLimit_ = slots; }
    bool full() const { return full_; }

    /// The looks at indexes' nodes and slots a mesh may take. Honest models take well under a
    /// hundred per corner, the apex of a smooth cone of a million faces a few hundred per corner
    /// there; normals scattered at random around one point take as many as there are slots.
    static constexpr uint64_t looksAnyMesh = uint64_t(1) << 24;
    static constexpr uint64_t looksPerCorner = 512;

private:
    /// The length of a vertex's slots at which they get an index: shorter walks cost less.
    static constexpr uint32_t indexedFrom = 32;
    static constexpr uint32_t unusedVertex = UINT32_MAX;
    /// The highest entry of an index a vertex's state can name.
    static constexpr uint32_t lastIndex = unusedVertex - indexedFrom;
    /// The slots one leaf of an index bounds: fewer make more nodes to look at where the sums lie
    /// scattered, more a longer look into the leaf that holds the slot.
    static constexpr uint32_t run = 32;

    struct Slot
    {
        Vector3 sum{0.0f, 0.0f, 0.0f};
        uint32_t next = noSlot;
        Vector3 tangent{0.0f, 0.0f, 0.0f};
        Vector3 binormal{0.0f, 0.0f, 0.0f};
    };

    struct Vertex
    {
        uint32_t first;
        /// unusedVertex until a corner joins the first slot, then unusedVertex less the number of
        /// slots while they are walked (counted as they open, not as they are walked), from
        /// indexedFrom on the vertex's entry in indexes_.
        uint32_t state;
    };

    /// The box around some slots' sums; empty (low above high) for none. Sums that are not
    /// finite are left out: no normal agrees with them.
    struct Box
    {
        float low[3] = {INFINITY, INFINITY, INFINITY};
        float high[3] = {-INFINITY, -INFINITY, -INFINITY};
    };

    /// Boxes around some slots' sums, one per band of their lengths: a sum of few corners far
    /// from the others' (a fan's slot that took a normal from across the fan) widens only the
    /// box of its band.
    struct Bounds
    {
        static constexpr int bands = 3;
        Box boxes[bands];
    };

    /// One vertex's slots in order, and a complete binary tree over runs of them: node 1 bounds
    /// all, node i's children are 2i and 2i + 1, and leaf l (node leaves + l) bounds
    /// slots[l * run .. l * run + run). A node whose slots changed is marked stale, and so are
    /// the nodes above it; it is bounded again when a search reaches it.
    struct SlotIndex
    {
        std::vector<uint32_t> slots;
        std::vector<Bounds> nodes;
        std::vector<uint8_t> stale;
        uint32_t leaves = 0;
        /// The normal the last corner had, and where its search found or opened a slot: no slot
        /// before that took it, and only that slot has changed since.
        Vector3 lastNormal;
        uint32_t lastFound = noSlot;
    };

    /// Indexes the slots of the chain that starts at first; returns the index's entry.
    uint32_t indexSlots(uint32_t first);
    /// add for a vertex whose slots are indexed.
    uint32_t addIndexed(uint32_t index, const Vector3& normal);
    /// Where in the index's slots, from position from on, the first that takes the normal is;
    /// noSlot for none.
    uint32_t findTaker(SlotIndex& index, const Vector3& normal, uint32_t from);
    /// Lays the tree out anew for the index's slots, with leaves to spare.
    void rebuild(SlotIndex& index) const;
    /// Marks the leaf and the nodes above it stale.
    static void touch(SlotIndex& index, uint32_t leaf);
    /// Bounds a stale node and the stale nodes below it again.
    void bound(SlotIndex& index, uint32_t node) const;
    Bounds leafBounds(const SlotIndex& index, uint32_t leaf) const;
    static void include(Bounds& bounds, const Vector3& sum);
    static Bounds joined(const Bounds& a, const Bounds& b);
    /// Whether some sum in the bounds may agree with the normal: never false for one that does.
    static bool mayTake(const Bounds& bounds, const Vector3& normal);
    static bool mayTake(const Box& box, const Vector3& normal);

    // Component by component in place: a call per corner cost as much as the rest of the add.
    static void accumulate(Vector3& sum, const Vector3& v)
    {
        sum.x += v.x;
        sum.y += v.y;
        sum.z += v.z;
    }

    /// Below this the sum's dot product with a new normal counts as 1.
    static constexpr float normalTolerance = 1.1920929e-7f;

    static bool takes(const Vector3& sum, const Vector3& normal)
    {
        // The sum is not normalised: after two faces only a normal n with 2n . n near 1 joins.
        return std::fabs(sum.dot(normal) - 1.0f) < normalTolerance;
    }

    fbx::LargeList<Slot> slots_;
    fbx::LargeList<Vertex> vertices_;
    fbx::LargeList<uint32_t> cornerSlots_;
    std::vector<SlotIndex> indexes_;
    uint64_t looks_ = 0;
    uint64_t lookBudget_;
    size_t slotLimit_ = SIZE_MAX;
    bool full_ = false;
};

} // namespace qalder
