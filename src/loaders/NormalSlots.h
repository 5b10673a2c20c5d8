#pragma once

#include "math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace qalder {

/// One normal of a vertex: the faces at the vertex that share a smoothing group with it.
struct VNormal
{
    static constexpr uint32_t noSlot = UINT32_MAX;

    uint32_t mask = 0;
    Vector3 sum;
    /// The face corners (face * 3 + corner) whose vertex index this slot owns, as a list through
    /// the chains' corner links (VNormalChains::corners): one array for all slots, as a list of
    /// its own per slot cost an allocation per vertex.
    uint32_t firstCorner = noSlot;
    uint32_t lastCorner = noSlot;
    uint32_t next = noSlot;
    bool used = false;
};

/// The corners of one slot, in the order they were handed to it.
class VNormalCorners
{
public:
    struct Link
    {
        uint32_t corner;
        uint32_t next;
    };

    class iterator
    {
    public:
        iterator(const std::vector<Link>* links, uint32_t at) : links_(links), at_(at) {}
        uint32_t operator*() const { return (*links_)[at_].corner; }
        iterator& operator++()
        {
            at_ = (*links_)[at_].next;
            return *this;
        }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }

    private:
        const std::vector<Link>* links_;
        uint32_t at_;
    };

    VNormalCorners(const std::vector<Link>& links, uint32_t first) : links_(&links), first_(first) {}
    iterator begin() const { return iterator(links_, first_); }
    iterator end() const { return iterator(links_, VNormal::noSlot); }

private:
    const std::vector<Link>* links_;
    uint32_t first_;
};

/// The normal slots of the vertices of one mesh being read: every vertex has a first slot, and
/// the faces whose normals it cannot share pass on to further slots chained behind it, each of
/// which becomes a vertex of its own when the mesh is built.
class VNormalChains
{
public:
    static constexpr uint32_t noSlot = VNormal::noSlot;

    /// cornerCount, when known, is the number of corners that will be added.
    explicit VNormalChains(uint32_t vertexCount, size_t cornerCount = 0)
    {
        // Each corner may open a slot of its own: room for all of them up front, as growing the
        // slots copied them all again (pages never used cost nothing).
        slots_.reserve(vertexCount + cornerCount);
        slots_.resize(vertexCount);
        first_.reserve(vertexCount);
        for (uint32_t v = 0; v < vertexCount; ++v)
            first_.push_back(v);
        links_.reserve(cornerCount);
    }

    /// A vertex appended to the mesh while it is read, with an empty first slot.
    void addVertex()
    {
        first_.push_back(static_cast<uint32_t>(slots_.size()));
        slots_.emplace_back();
    }

    /// Hands the corner to the first slot of the vertex that takes it, or to a new slot.
    void add(uint32_t vertex, uint32_t corner, const Vector3& normal, uint32_t group)
    {
        uint32_t s = first_[vertex];
        while (true) {
            VNormal& slot = slots_[s];
            if (takes(slot, normal, group)) {
                slot.sum += normal;
                append(slot, corner);
                slot.mask |= group;
                slot.used = true;
                return;
            }
            if (slot.next == noSlot) {
                VNormal added;
                added.mask = group;
                added.sum = normal;
                append(added, corner);
                added.used = true;
                slots_[s].next = static_cast<uint32_t>(slots_.size());
                slots_.push_back(added);
                return;
            }
            s = slot.next;
        }
    }

    /// Joins the slots of the vertex that share a group bit, then normalises every slot; with
    /// keepZero a sum of zero length stays (0, 0, 0) instead of being normalised with a warning.
    void merge(uint32_t vertex, bool keepZero = false)
    {
        const uint32_t head = first_[vertex];
        if (!slots_[head].used)
            return;
        for (uint32_t s = head; s != noSlot; s = slots_[s].next) {
            uint32_t previous = s;
            for (uint32_t t = slots_[s].next; t != noSlot; t = slots_[previous].next) {
                if ((slots_[t].mask & slots_[s].mask) == 0) {
                    previous = t;
                    continue;
                }
                VNormal& absorbed = slots_[t];
                slots_[s].sum += absorbed.sum;
                join(slots_[s], absorbed);
                slots_[s].mask |= absorbed.mask;
                slots_[previous].next = absorbed.next;
            }
            if (!keepZero || slots_[s].sum.dot(slots_[s].sum) > 0.0f)
                slots_[s].sum.normalize();
        }
    }

    /// The first slot of a vertex.
    const VNormal& first(uint32_t vertex) const { return slots_[first_[vertex]]; }
    /// Any slot, by the index a slot's next names.
    const VNormal& operator[](uint32_t s) const { return slots_[s]; }
    /// The corners of a slot.
    VNormalCorners corners(const VNormal& slot) const { return VNormalCorners(links_, slot.firstCorner); }

private:
    void append(VNormal& slot, uint32_t corner)
    {
        const auto at = static_cast<uint32_t>(links_.size());
        links_.push_back({corner, noSlot});
        if (slot.lastCorner == noSlot)
            slot.firstCorner = at;
        else
            links_[slot.lastCorner].next = at;
        slot.lastCorner = at;
    }

    // The absorbed slot's corners follow the slot's own.
    void join(VNormal& slot, const VNormal& absorbed)
    {
        if (absorbed.firstCorner == noSlot)
            return;
        if (slot.lastCorner == noSlot)
            slot.firstCorner = absorbed.firstCorner;
        else
            links_[slot.lastCorner].next = absorbed.firstCorner;
        slot.lastCorner = absorbed.lastCorner;
    }

    static bool takes(const VNormal& slot, const Vector3& normal, uint32_t group)
    {
        // Below this the sum's dot product with a new normal counts as 1.
        constexpr float normalTolerance = 1.1920929e-7f;
        if (group != 0)
            return !slot.used || (slot.mask & group) != 0;
        if (slot.mask != 0)
            return false;
        // The sum is not normalised: after two faces only a normal n with 2n . n near 1 joins.
        return !slot.used || std::fabs(slot.sum.dot(normal) - 1.0f) < normalTolerance;
    }

    std::vector<VNormal> slots_;
    /// The first slot of each vertex.
    std::vector<uint32_t> first_;
    std::vector<VNormalCorners::Link> links_;
};

} // namespace qalder
