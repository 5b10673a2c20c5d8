#include "loaders/fbx/FBXNormalSlots.h"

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
    if (const uint32_t at = findTaker(index, normal); at != noSlot) {
        const uint32_t s = index.slots[at];
        accumulate(slots_[s].sum, normal);
        refresh(index, at / run);
        return s;
    }
    const auto added = static_cast<uint32_t>(slots_.size());
    slots_[index.slots.back()].next = added;
    slots_.emplace_back().sum = normal;
    index.slots.push_back(added);
    if (index.slots.size() > size_t(index.leaves) * run)
        rebuild(index);
    else
        refresh(index, static_cast<uint32_t>((index.slots.size() - 1) / run));
    return added;
}

uint32_t FBXNormalSlots::findTaker(const SlotIndex& index, const Vector3& normal) const
{
    // No sum agrees with a normal that is not finite: its products are infinite or not numbers.
    if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z))
        return noSlot;
    // Depth first, the left child before the right: the first run that holds a taker is found
    // first, and so is the first taker in it.
    uint32_t stack[64];
    uint32_t depth = 0;
    stack[depth++] = 1;
    while (depth > 0) {
        const uint32_t node = stack[--depth];
        if (!mayTake(index.nodes[node], normal))
            continue;
        if (node < index.leaves) {
            stack[depth++] = 2 * node + 1;
            stack[depth++] = 2 * node;
            continue;
        }
        const size_t begin = size_t(node - index.leaves) * run;
        const size_t end = std::min(begin + run, index.slots.size());
        for (size_t i = begin; i < end; ++i)
            if (takes(slots_[index.slots[i]].sum, normal))
                return static_cast<uint32_t>(i);
    }
    return noSlot;
}

void FBXNormalSlots::rebuild(SlotIndex& index) const
{
    // Twice the leaves the slots fill: a slot added later mostly refreshes one path.
    const size_t needed = (index.slots.size() + run - 1) / run * 2;
    uint32_t leaves = 1;
    while (leaves < needed)
        leaves *= 2;
    index.leaves = leaves;
    index.nodes.assign(size_t(leaves) * 2, Bounds());
    for (uint32_t leaf = 0; size_t(leaf) * run < index.slots.size(); ++leaf) {
        Bounds& bounds = index.nodes[leaves + leaf];
        const size_t begin = size_t(leaf) * run;
        for (size_t i = begin; i < std::min(begin + run, index.slots.size()); ++i)
            include(bounds, slots_[index.slots[i]].sum);
    }
    for (uint32_t node = leaves - 1; node > 0; --node)
        index.nodes[node] = joined(index.nodes[2 * node], index.nodes[2 * node + 1]);
}

void FBXNormalSlots::refresh(SlotIndex& index, uint32_t leaf) const
{
    uint32_t node = index.leaves + leaf;
    Bounds bounds;
    const size_t begin = size_t(leaf) * run;
    for (size_t i = begin; i < std::min(begin + run, index.slots.size()); ++i)
        include(bounds, slots_[index.slots[i]].sum);
    index.nodes[node] = bounds;
    // Up to the first node the change leaves as it was: those above it stay too.
    for (node /= 2; node > 0; node /= 2) {
        const Bounds both = joined(index.nodes[2 * node], index.nodes[2 * node + 1]);
        if (std::equal(both.low, both.low + 3, index.nodes[node].low) &&
            std::equal(both.high, both.high + 3, index.nodes[node].high))
            break;
        index.nodes[node] = both;
    }
}

void FBXNormalSlots::include(Bounds& bounds, const Vector3& sum)
{
    if (!std::isfinite(sum.x) || !std::isfinite(sum.y) || !std::isfinite(sum.z))
        return;
    const float v[3] = {sum.x, sum.y, sum.z};
    for (int i = 0; i < 3; ++i) {
        bounds.low[i] = std::min(bounds.low[i], v[i]);
        bounds.high[i] = std::max(bounds.high[i], v[i]);
    }
}

FBXNormalSlots::Bounds FBXNormalSlots::joined(const Bounds& a, const Bounds& b)
{
    Bounds both;
    for (int i = 0; i < 3; ++i) {
        both.low[i] = std::min(a.low[i], b.low[i]);
        both.high[i] = std::max(a.high[i], b.high[i]);
    }
    return both;
}

bool FBXNormalSlots::mayTake(const Bounds& bounds, const Vector3& normal)
{
    if (bounds.low[0] > bounds.high[0])
        return false;
    // The range of sum . normal over the box, in doubles, where the products of floats are
    // exact. The float dot product takes differs from the exact one by at most three roundings
    // of the largest sum of magnitudes: the margin is well past that, so a box is never passed
    // over for a sum that agrees, and at worst a run is looked at in vain.
    const double n[3] = {normal.x, normal.y, normal.z};
    double lowest = 0, highest = 0, magnitude = 0;
    for (int i = 0; i < 3; ++i) {
        const double a = bounds.low[i] * n[i], b = bounds.high[i] * n[i];
        lowest += std::min(a, b);
        highest += std::max(a, b);
        magnitude += std::max(std::fabs(a), std::fabs(b));
    }
    const double margin = normalTolerance + 1e-6 * (magnitude + 1.0);
    return highest > 1.0 - margin && lowest < 1.0 + margin;
}

} // namespace qalder
