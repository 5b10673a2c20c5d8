/*
 * Keeps a 32 by 32 grid over the light's X-Z extent, each cell holding the largest Y of the
 * receiver boxes that touch it. reset sets the extent and fills the cells; add, merge and
 * deepestUnder then read or raise them. add and deepestUnder both go through cellsOf, so a query
 * sees every receiver that shares a cell with it.
 */
#include "math/ReceiverDepths.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace qalder {

namespace {

uint32_t cellAt(float offset, float cellsPerUnit)
{
    const float cell = offset * cellsPerUnit;
    // Negative, zero and NaN offsets all fall to cell 0.
    if (!(cell > 0.0f))
        return 0;
    // Clamps to the last cell. On a grid from 0 to 64 (0.5 cells per unit), offset 10 gives cell
    // 5, and offset 64 gives 32, which is clamped to 31.
    return cell >= float(ReceiverDepths::Cells - 1) ? ReceiverDepths::Cells - 1 : uint32_t(cell);
}

} // namespace

void ReceiverDepths::reset(float minX, float minZ, float maxX, float maxZ)
{
    minX_ = minX;
    minZ_ = minZ;
    maxX_ = maxX;
    maxZ_ = maxZ;
    // An empty or inverted extent gives 0 cells per unit, which maps every offset to cell 0.
    cellsPerX_ = maxX > minX ? float(Cells) / (maxX - minX) : 0.0f;
    cellsPerZ_ = maxZ > minZ ? float(Cells) / (maxZ - minZ) : 0.0f;
    endless_ = false;
    std::fill(std::begin(depth_), std::end(depth_), -std::numeric_limits<float>::infinity());
}

bool ReceiverDepths::cellsOf(const Vector3& min, const Vector3& max, uint32_t (&first)[2], uint32_t (&last)[2]) const
{
    // Only boxes wholly off the grid are rejected. A box partly on it is clamped to the edge
    // cells.
    if (max.x < minX_ || min.x > maxX_ || max.z < minZ_ || min.z > maxZ_)
        return false;
    first[0] = cellAt(min.x - minX_, cellsPerX_);
    last[0] = cellAt(max.x - minX_, cellsPerX_);
    first[1] = cellAt(min.z - minZ_, cellsPerZ_);
    last[1] = cellAt(max.z - minZ_, cellsPerZ_);
    return true;
}

void ReceiverDepths::add(const Vector3& min, const Vector3& max)
{
    // Any NaN component, or infinities of both signs, makes the sum NaN.
    if (std::isnan(min.x + min.y + min.z + max.x + max.y + max.z)) {
        endless_ = true;
        return;
    }
    uint32_t first[2];
    uint32_t last[2];
    if (!cellsOf(min, max, first, last))
        return;
    for (uint32_t z = first[1]; z <= last[1]; ++z) {
        float* row = depth_ + z * Cells;
        for (uint32_t x = first[0]; x <= last[0]; ++x)
            row[x] = std::max(row[x], max.y);
    }
}

void ReceiverDepths::merge(const ReceiverDepths& other)
{
    // Endlessness carries over from either side. The cell-by-cell maximum is only meaningful when
    // both grids share the extent.
    endless_ = endless_ || other.endless_;
    for (uint32_t i = 0; i < Cells * Cells; ++i)
        depth_[i] = std::max(depth_[i], other.depth_[i]);
}

float ReceiverDepths::deepestUnder(const Vector3& min, const Vector3& max) const
{
    // Infinite depth means the shadow column must not be cut short.
    if (endless_)
        return std::numeric_limits<float>::infinity();
    uint32_t first[2];
    uint32_t last[2];
    // Minus infinity matches the value reset fills the cells with, so "no receiver" reads the same
    // either way.
    float deepest = -std::numeric_limits<float>::infinity();
    if (!cellsOf(min, max, first, last))
        return deepest;
    for (uint32_t z = first[1]; z <= last[1]; ++z) {
        const float* row = depth_ + z * Cells;
        for (uint32_t x = first[0]; x <= last[0]; ++x)
            deepest = std::max(deepest, row[x]);
    }
    return deepest;
}

} // namespace qalder
