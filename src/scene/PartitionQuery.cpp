/*
 * Decides which objects fed to a collection end up in results. accept counts an object and sends
 * it to acceptUnshaped, which runs the pre-filter and then finish, or to acceptShaped, which
 * rejects by the prepared bounds test before acceptTouching runs the pre-filter and tests the
 * shapes only where the bounds leave the answer open. finish applies the post-filter or, once
 * setViews has set view masks, per-view tests whose bits go to viewFilter; classifyViews narrows
 * those masks for a box. acceptShaped and acceptTouching rely on prepareShape having built
 * boundsTest for the current shape.
 */
#include "scene/PartitionQuery.h"

#include "core/Error.h"
#include "math/AABox.h"
#include "math/ColumnCover.h"
#include "math/Shape.h"
#include "scene/BoundingVolume.h"

namespace qalder {

void PartitionQuery::prepareShape(bool again)
{
    // A null shape is prepared every time, which leaves boundsTest reset and inactive.
    if (!again && preparedShape == shape && shape != nullptr)
        return;
    boundsTest = BoundsTest();
    if (shape)
        shape->getBoundsTest(boundsTest);
    preparedShape = shape;
}

bool PartitionQuery::accept(Object* object)
{
    ++objectsTested;
    const SharedPtr<Object> held = SharedPtr<Object>::fromBlock(ReferenceBlock::of(object));
    if (shape == nullptr)
        return acceptUnshaped(held);
    // Without again, the test is rebuilt only when shape differs from preparedShape.
    prepareShape();
    return acceptShaped(held);
}

bool PartitionQuery::acceptShaped(const SharedPtr<Object>& object)
{
    const WorldBounds& bounds = object.get()->getWorldBounds();
    if (boundsTest.isActive() && !(bounds.flags & WorldBounds::Everywhere) &&
        boundsTest.outside(bounds.min, bounds.max))
        return false;
    return acceptTouching(object, bounds);
}

bool PartitionQuery::acceptTouching(const SharedPtr<Object>& object, const WorldBounds& bounds)
{
    if (preFilter && !preFilter(object.get()))
        return false;
    // The shapes themselves only where the bounds leave the answer open.
    const BoundsTest& test = boundsTest;
    // The bounds settle a meet when they cover everywhere, when the test decides every case, when
    // exact bounds meet a test that decides exact ones, or when simple bounds lie wholly inside.
    const bool decided = (bounds.flags & WorldBounds::Everywhere) ||
                         (test.isActive() &&
                          (test.decidesAll() || ((bounds.flags & WorldBounds::Exact) && test.decidesExact()) ||
                           ((bounds.flags & WorldBounds::Simple) && test.inside(bounds.min, bounds.max))));
    if (!decided) {
        BoundingVolume* volume = object.get()->getVolume();
        // No volume, no volume shape or no query shape lets the object through.
        if (volume && volume->getShape() && shape && !shape->intersects(*volume->getShape()))
            return false;
    }
    return finish(object, bounds);
}

bool PartitionQuery::acceptUnshaped(const SharedPtr<Object>& object)
{
    if (preFilter && !preFilter(object.get()))
        return false;
    return finish(object, object.get()->getWorldBounds());
}

namespace {

/// Whether the object, of these world bounds, meets the view's shape: the bounds test first,
/// the shapes themselves only where it leaves the answer open.
bool viewMeets(const PartitionQuery::View& view, const Object* object, const WorldBounds& bounds)
{
    const BoundsTest& test = view.test;
    if (test.isActive()) {
        if (test.outside(bounds.min, bounds.max))
            return false;
        if (test.decidesAll() || ((bounds.flags & WorldBounds::Exact) && test.decidesExact()) ||
            ((bounds.flags & WorldBounds::Simple) && test.inside(bounds.min, bounds.max)))
            return true;
    }
    BoundingVolume* volume = object->getVolume();
    return volume == nullptr || volume->getShape() == nullptr || view.shape->intersects(*volume->getShape());
}

} // namespace

bool PartitionQuery::finish(const SharedPtr<Object>& object, const WorldBounds& bounds)
{
    if (viewCount != 0) {
        // Views already known to hold everything start as met; bounds marked Everywhere meet every
        // open view without a test.
        uint32_t seen = viewsInside;
        if (bounds.flags & WorldBounds::Everywhere) {
            seen |= viewsOpen;
        } else {
            // bits &= bits - 1 drops the lowest set bit, whose index ctz gives, so viewsOpen
            // 0b1010 visits view 1 and then view 3.
            for (uint32_t bits = viewsOpen; bits != 0; bits &= bits - 1) {
                const uint32_t v = static_cast<uint32_t>(__builtin_ctz(bits));
                const View& view = views[v];
                // A view's cover leaves out an object it covers, even when the view's shape meets
                // that object.
                if (viewMeets(view, object.get(), bounds) &&
                    (view.cover == nullptr || !view.cover->covers(bounds.min, bounds.max)))
                    seen |= 1u << v;
            }
        }
        // seen is non-zero whenever viewFilter is called.
        if (seen == 0 || (viewFilter && !viewFilter(object.get(), seen)))
            return false;
    } else if (postFilterFunction && !postFilterFunction(object.get())) {
        return false;
    }
    results.add(object.get());
    return true;
}

void PartitionQuery::setViews(const View* list, uint32_t count)
{
    // Each view needs its own bit in one 32-bit word.
    if (count > MaxViews)
        reportError(1, "Too many views for one walk");
    views = list;
    viewCount = count;
    viewsInside = 0;
    viewsOpen = 0;
    // Shapes null, A and null give viewsInside 0b101 and viewsOpen 0b010.
    for (uint32_t v = 0; v < count; ++v) {
        if (list[v].shape == nullptr)
            viewsInside |= 1u << v;
        else
            viewsOpen |= 1u << v;
    }
}

void PartitionQuery::classifyViews(const Vector3& min, const Vector3& max, uint32_t& inside, uint32_t& open) const
{
    for (uint32_t bits = open; bits != 0; bits &= bits - 1) {
        const uint32_t v = static_cast<uint32_t>(__builtin_ctz(bits));
        const View& view = views[v];
        BoundsTest::Result seen;
        if (view.test.isActive()) {
            seen = view.test.classify(min, max);
        } else {
            // Without an active bounds test, the shape itself is tested against the box.
            const AABox box(min, max);
            seen = !view.shape->intersects(box) ? BoundsTest::Outside
                   : view.shape->contains(box)  ? BoundsTest::Inside
                                                : BoundsTest::Partial;
        }
        // With a cover, a covered box drops the view as outside; an uncovered one keeps the view
        // open even when the box is inside, because each object must still be checked against the
        // cover.
        if (seen != BoundsTest::Outside && view.cover != nullptr) {
            if (view.cover->covers(min, max))
                seen = BoundsTest::Outside;
            else
                continue;
        }
        if (seen == BoundsTest::Partial)
            continue;
        // Outside or inside closes the view; only inside also adds it to the inside mask.
        open &= ~(1u << v);
        if (seen == BoundsTest::Inside)
            inside |= 1u << v;
    }
}

} // namespace qalder
