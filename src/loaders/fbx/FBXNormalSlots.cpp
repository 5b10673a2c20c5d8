#include "loaders/fbx/FBXNormalSlots.h"

#include <bit>

namespace qalder {

uint32_t FBXNormalSlots::indexSlots(uint32_t first)
{
    SlotIndex& index = indexes_.emplace_back();
    for (uint32_t s = first; s != noSlot; s = slots_[s].next)
        index.slots.push_back(s);
    rebuild(index);
    return static_cast<uint32_t>(indexes_.size() - 1);
}

uint32_t FBXNormalSlots::addIndexed(uint32_t entry, const Vector3& normal)
{
    SlotIndex& index = indexes_[entry];
    if (overBudget()) {
        const uint32_t s = index.slots.back();
        accumulate(slots_[s].sum, normal);
        return s;
    }
    // A corner with the last corner's normal (a flat fan's) looks on from the slot that one
    // found: none before it took that normal, and none before it has changed since.
    const bool again = index.lastFound != noSlot && std::memcmp(&normal, &index.lastNormal, sizeof normal) == 0;
    const uint32_t at = findTaker(index, normal, again ? index.lastFound : 0);
    index.lastNormal = normal;
    if (at != noSlot) {
        const uint32_t s = index.slots[at];
        accumulate(slots_[s].sum, normal);
        touch(index, at / run);
        index.lastFound = at;
        return s;
    }
    if (slots_.size() >= slotLimit_) {
        full_ = true;
        const uint32_t last = index.slots.back();
        accumulate(slots_[last].sum, normal);
        touch(index, static_cast<uint32_t>(index.slots.size() - 1) / run);
        return last;
    }
    const auto added = static_cast<uint32_t>(slots_.size());
    slots_[index.slots.back()].next = added;
    slots_.emplace_back().sum = normal;
    index.slots.push_back(added);
    index.lastFound = static_cast<uint32_t>(index.slots.size() - 1);
    if (index.slots.size() > size_t(index.leaves) * run)
        rebuild(index);
    else
        touch(index, index.lastFound / run);
    return added;
}

uint32_t FBXNormalSlots::findTaker(SlotIndex& index, const Vector3& normal, uint32_t from)
{
    // No sum agrees with a normal that is not finite: its products are infinite or not numbers.
    if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z))
        return noSlot;
    // The rest of the run from lies in is looked at slot by slot, unbounded: a fan's next slot is
    // mostly there.
    const uint32_t fromLeaf = from / run;
    const size_t runEnd = size_t(fromLeaf) * run + run;
    looks_ += std::min(runEnd, index.slots.size()) - from;
    for (size_t i = from; i < std::min(runEnd, index.slots.size()); ++i)
        if (takes(slots_[index.slots[i]].sum, normal))
            return static_cast<uint32_t>(i);
    if (runEnd >= index.slots.size())
        return noSlot;
    const int depth = std::bit_width(index.leaves) - 1;
    // Then depth first, the left child before the right: the first run that holds a taker is
    // found first, and so is the first taker in it. Nodes up to from's run are passed over.
    uint32_t stack[64];
    uint32_t top = 0;
    stack[top++] = 1;
    while (top > 0) {
        const uint32_t node = stack[--top];
        ++looks_;
        const int level = std::bit_width(node) - 1;
        if (((node + 1) << (depth - level)) - index.leaves <= fromLeaf + 1)
            continue;
        if (index.stale[node])
            bound(index, node);
        if (!mayTake(index.nodes[node], normal))
            continue;
        if (node < index.leaves) {
            stack[top++] = 2 * node + 1;
            stack[top++] = 2 * node;
            continue;
        }
        const size_t begin = size_t(node - index.leaves) * run;
        const size_t end = std::min(size_t(node - index.leaves) * run + run, index.slots.size());
        looks_ += end - begin;
        for (size_t i = begin; i < end; ++i)
            if (takes(slots_[index.slots[i]].sum, normal))
                return static_cast<uint32_t>(i);
    }
    return noSlot;
}

void FBXNormalSlots::rebuild(SlotIndex& index) const
{
    // Twice the leaves the slots fill: a slot added later mostly marks one path.
    const size_t needed = (index.slots.size() + run - 1) / run * 2;
    uint32_t leaves = 1;
    while (leaves < needed)
        leaves *= 2;
    index.leaves = leaves;
    index.nodes.assign(size_t(leaves) * 2, Bounds());
    index.stale.assign(size_t(leaves) * 2, 0);
    for (uint32_t leaf = 0; size_t(leaf) * run < index.slots.size(); ++leaf)
        index.nodes[leaves + leaf] = leafBounds(index, leaf);
    for (uint32_t node = leaves - 1; node > 0; --node)
        index.nodes[node] = joined(index.nodes[2 * node], index.nodes[2 * node + 1]);
}

void FBXNormalSlots::touch(SlotIndex& index, uint32_t leaf)
{
    // A stale node's parents are stale already.
    for (uint32_t node = index.leaves + leaf; node > 0 && !index.stale[node]; node /= 2)
        index.stale[node] = 1;
}

void FBXNormalSlots::bound(SlotIndex& index, uint32_t node) const
{
    if (node >= index.leaves) {
        index.nodes[node] = leafBounds(index, node - index.leaves);
    } else {
        for (uint32_t child : {2 * node, 2 * node + 1})
            if (index.stale[child])
                bound(index, child);
        index.nodes[node] = joined(index.nodes[2 * node], index.nodes[2 * node + 1]);
    }
    index.stale[node] = 0;
}

FBXNormalSlots::Bounds FBXNormalSlots::leafBounds(const SlotIndex& index, uint32_t leaf) const
{
    Bounds bounds;
    const size_t begin = size_t(leaf) * run;
    for (size_t i = begin; i < std::min(begin + run, index.slots.size()); ++i)
        include(bounds, slots_[index.slots[i]].sum);
    return bounds;
}

void FBXNormalSlots::include(Bounds& bounds, const Vector3& sum)
{
    if (!std::isfinite(sum.x) || !std::isfinite(sum.y) || !std::isfinite(sum.z))
        return;
    // Sums of one, two, and more corners of like normals.
    const float length2 = sum.length2();
    Box& box = bounds.boxes[length2 < 2.25f ? 0 : length2 < 6.25f ? 1 : 2];
    const float v[3] = {sum.x, sum.y, sum.z};
    for (int i = 0; i < 3; ++i) {
        box.low[i] = std::min(box.low[i], v[i]);
        box.high[i] = std::max(box.high[i], v[i]);
    }
}

FBXNormalSlots::Bounds FBXNormalSlots::joined(const Bounds& a, const Bounds& b)
{
    Bounds both;
    for (int band = 0; band < Bounds::bands; ++band)
        for (int i = 0; i < 3; ++i) {
            both.boxes[band].low[i] = std::min(a.boxes[band].low[i], b.boxes[band].low[i]);
            both.boxes[band].high[i] = std::max(a.boxes[band].high[i], b.boxes[band].high[i]);
        }
    return both;
}

bool FBXNormalSlots::mayTake(const Bounds& bounds, const Vector3& normal)
{
    for (const Box& box : bounds.boxes)
        if (mayTake(box, normal))
            return true;
    return false;
}

bool FBXNormalSlots::mayTake(const Box& box, const Vector3& normal)
{
    if (box.low[0] > box.high[0])
        return false;
    // The range of sum . normal over the box, in doubles, where the products of floats are
    // exact. The float dot product takes differs from the exact one by at most three roundings
    // of the largest sum of magnitudes: the margin is well past that, so a box is never passed
    // over for a sum that agrees, and at worst a run is looked at in vain.
    const double n[3] = {normal.x, normal.y, normal.z};
    double lowest = 0, highest = 0, magnitude = 0;
    for (int i = 0; i < 3; ++i) {
        const double a = box.low[i] * n[i], b = box.high[i] * n[i];
        lowest += std::min(a, b);
        highest += std::max(a, b);
        magnitude += std::max(std::fabs(a), std::fabs(b));
    }
    const double margin = normalTolerance + 1e-6 * (magnitude + 1.0);
    return highest > 1.0 - margin && lowest < 1.0 + margin;
}

} // namespace qalder
