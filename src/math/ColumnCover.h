#pragma once

#include "math/BoundsTest.h"
#include "math/Vector3.h"

#include <cstdint>

namespace qalder {

class ReceiverDepths;

/// Whether the shadow a box throws along a light can show anywhere but inside a few covering
/// boxes. Works in the light's frame, in which the light travels along +Y. A box's column is its
/// extent across the light, grown by `across`, from its point nearest the light, moved towards
/// the light by `up`, on to the region's far end. The column is covered when its part inside
/// the region and the visible volume lies wholly inside one covering box, or there is no such
/// part.
class ColumnCover
{
public:
    static constexpr uint32_t MaxCovers = 4;

    /// The light frame's axes in the world: the columns of the light's rotation.
    void setAxes(const Vector3& x, const Vector3& y, const Vector3& z);
    /// Where a shadow counts, in the light's frame; its far end (its largest Y) ends every
    /// column.
    void setRegion(const Vector3& min, const Vector3& max);
    void setGrowth(float across, float up);
    /// Where points can be seen, as a test in the world (the viewer's view volume), and how far
    /// outside it a point may still be taken for seen; an inactive test leaves every point
    /// visible.
    void setVisible(const BoundsTest& world, float slack);
    /// Spreads a receiver grid over the region, empty.
    void prepareReceivers(ReceiverDepths& receivers) const;
    /// Adds a receiver's bounds in the light's frame (see toLight) to a grid this prepared,
    /// grown by where a lookup off its surface and a position read back may land.
    void addReceiver(ReceiverDepths& receivers, const Vector3& lightMin, const Vector3& lightMax) const;
    /// Shadows count only where they can fall on a receiver: with a grid this prepared, a
    /// column ends below the deepest receiver beneath it. Null: no receivers are known, and
    /// columns run on to the region's end. Kept, not copied.
    void receiveOn(const ReceiverDepths* receivers) { receivers_ = receivers; }
    /// A box in the light's frame. Past MaxCovers boxes are ignored: fewer covers drop less.
    void addCover(const Vector3& min, const Vector3& max);

    /// Whether the column of these world bounds is covered.
    bool covers(const Vector3& min, const Vector3& max) const;
    /// covers() for bounds whose column covers() left before the receivers were known: only a
    /// column the receivers end early can be covered now, so any other is answered at once.
    bool receiversCover(const Vector3& min, const Vector3& max) const;
    /// Whether the other cover works in the same light's frame.
    bool sameFrame(const ColumnCover& other) const;
    /// The bounds of a world box in the light's frame.
    void toLight(const Vector3& min, const Vector3& max, Vector3& lightMin, Vector3& lightMax) const;

private:
    bool coveredColumn(const Vector3& min, const Vector3& max, bool onlyShortened) const;
    /// Whether what [min, max] holds outside the cover is all out of sight.
    bool restHidden(Vector3 min, Vector3 max, uint32_t cover) const;
    /// Whether nothing of [min, max] grown by the slack can be seen.
    bool hidden(const Vector3& min, const Vector3& max) const;

    Vector3 axes_[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
    Vector3 regionMin_;
    Vector3 regionMax_;
    float across_ = 0.0f;
    float up_ = 0.0f;
    BoundsTest visible_;
    float slack_ = 0.0f;
    Vector3 coverMin_[MaxCovers];
    Vector3 coverMax_[MaxCovers];
    uint32_t coverCount_ = 0;
    const ReceiverDepths* receivers_ = nullptr;
};

} // namespace qalder
