/*
 * Decides whether the shadow column a box throws along a light lies wholly inside one covering box
 * or out of sight. The setters store the light's axes, the region, the growth and the visibility
 * test; covers and receiversCover both run coveredColumn. That method turns the world bounds into
 * the light's frame with toLight, grows the column and clips it to the region, and shortens it by
 * the receiver grid from receiveOn when one is set. It then asks restHidden, cover by cover,
 * whether whatever lies outside that cover is out of sight, which hidden decides against the
 * visible test.
 */
#include "math/ColumnCover.h"

#include "math/ReceiverDepths.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace qalder {

namespace {

// Any k other than 0 or 1 selects z.
float& axis(Vector3& v, int k)
{
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}

float axis(const Vector3& v, int k)
{
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}

} // namespace

void ColumnCover::setAxes(const Vector3& x, const Vector3& y, const Vector3& z)
{
    axes_[0] = x;
    axes_[1] = y;
    axes_[2] = z;
}

void ColumnCover::setRegion(const Vector3& min, const Vector3& max)
{
    regionMin_ = min;
    regionMax_ = max;
}

void ColumnCover::setGrowth(float across, float up)
{
    across_ = across;
    up_ = up;
}

void ColumnCover::setVisible(const BoundsTest& world, float slack)
{
    // hidden() tests light-frame bounds, so the visible test is built from the world test together
    // with the light's axes.
    visible_ = world.turned(axes_[0], axes_[1], axes_[2]);
    slack_ = slack;
}

bool ColumnCover::hidden(const Vector3& min, const Vector3& max) const
{
    const Vector3 grow(slack_, slack_, slack_);
    return visible_.outside(min - grow, max + grow);
}

void ColumnCover::prepareReceivers(ReceiverDepths& receivers) const
{
    receivers.reset(regionMin_.x, regionMin_.z, regionMax_.x, regionMax_.z);
}

void ColumnCover::addReceiver(ReceiverDepths& receivers, const Vector3& lightMin, const Vector3& lightMax) const
{
    // The same growth on all three axes: the column's sideways growth plus the visibility slack.
    const Vector3 grow(across_ + slack_, across_ + slack_, across_ + slack_);
    receivers.add(lightMin - grow, lightMax + grow);
}

void ColumnCover::addCover(const Vector3& min, const Vector3& max)
{
    // A full list drops the new cover without a warning.
    if (coverCount_ == MaxCovers)
        return;
    coverMin_[coverCount_] = min;
    coverMax_[coverCount_++] = max;
}

bool ColumnCover::sameFrame(const ColumnCover& other) const
{
    for (int k = 0; k < 3; ++k) {
        // Exact float comparison, so axes that differ only by rounding count as different frames.
        if (axes_[k].x != other.axes_[k].x || axes_[k].y != other.axes_[k].y || axes_[k].z != other.axes_[k].z)
            return false;
    }
    return true;
}

void ColumnCover::toLight(const Vector3& min, const Vector3& max, Vector3& lightMin, Vector3& lightMax) const
{
    const Vector3 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f);
    const Vector3 half((max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f);
    for (int k = 0; k < 3; ++k) {
        const Vector3& a = axes_[k];
        const float c = a.dot(centre);
        // Half the projected extent of the box along axis a. For example, a = (0.6, 0.8, 0) and
        // half = (1, 2, 3) give e = 0.6 + 1.6 = 2.2.
        const float e = std::fabs(a.x) * half.x + std::fabs(a.y) * half.y + std::fabs(a.z) * half.z;
        axis(lightMin, k) = c - e;
        axis(lightMax, k) = c + e;
    }
}

bool ColumnCover::covers(const Vector3& min, const Vector3& max) const
{
    return coveredColumn(min, max, false);
}

bool ColumnCover::receiversCover(const Vector3& min, const Vector3& max) const
{
    return coveredColumn(min, max, true);
}

bool ColumnCover::coveredColumn(const Vector3& min, const Vector3& max, bool onlyShortened) const
{
    Vector3 low;
    Vector3 high;
    toLight(min, max, low, high);
    // Bounds that are not numbers are never covered.
    if (std::isnan(low.x + low.y + low.z + high.x + high.y + high.z))
        return false;
    // The column grows sideways by across and towards the light by up. Its high Y is the region's
    // far end, so every column runs through to that end.
    low = Vector3(std::max(low.x - across_, regionMin_.x), std::max(low.y - up_, regionMin_.y),
                  std::max(low.z - across_, regionMin_.z));
    high = Vector3(std::min(high.x + across_, regionMax_.x), regionMax_.y, std::min(high.z + across_, regionMax_.z));
    if (receivers_ != nullptr) {
        const float deepest = receivers_->deepestUnder(low, high);
        // Without the receivers shortening the column, the answer is the same as the earlier
        // covers() call, which already said no. The negated test also treats a NaN depth as not
        // shortened.
        if (onlyShortened && !(deepest < high.y))
            return false;
        high.y = std::min(high.y, deepest);
    } else if (onlyShortened) {
        return false;
    }
    // After clipping, an empty column has nothing left that could show, so it counts as covered.
    if (low.x > high.x || low.y > high.y || low.z > high.z)
        return true;
    // A column out of sight leaves every cover's rest out of sight too.
    if (coverCount_ == 0)
        return hidden(low, high);
    // One cover that accounts for the whole visible column is enough.
    for (uint32_t i = 0; i < coverCount_; ++i) {
        if (restHidden(low, high, i))
            return true;
    }
    return false;
}

bool ColumnCover::restHidden(Vector3 min, Vector3 max, uint32_t cover) const
{
    // Cut the slabs outside the cover off one side at a time; each must be out of sight. Along
    // the light first: a column mostly leaves a cover through its far end.
    const Vector3& coverMin = coverMin_[cover];
    const Vector3& coverMax = coverMax_[cover];
    for (int k : {1, 0, 2}) {
        if (axis(min, k) < axis(coverMin, k)) {
            Vector3 slabMax = max;
            // The slab is the part of the column below the cover along k, capped at max when the
            // whole column lies below. With min.y 0, max.y 10 and coverMin.y 3, the slab 0..3 is
            // tested and min.y then becomes 3.
            axis(slabMax, k) = std::min(axis(max, k), axis(coverMin, k));
            if (!hidden(min, slabMax))
                return false;
            axis(min, k) = axis(coverMin, k);
        }
        if (axis(max, k) > axis(coverMax, k)) {
            Vector3 slabMin = min;
            axis(slabMin, k) = std::max(axis(min, k), axis(coverMax, k));
            if (!hidden(slabMin, max))
                return false;
            axis(max, k) = axis(coverMax, k);
        }
        // The column lay wholly outside the cover along this axis, and every part of it was just
        // shown to be hidden.
        if (axis(min, k) > axis(max, k))
            return true;
    }
    // What remains lies inside the cover.
    return true;
}

} // namespace qalder
