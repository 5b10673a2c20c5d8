/*
 * Checks Entity's transform setters and what they tell observers. Rotation changes report mask 1,
 * translation 2, scale 4, and a whole transform 255, each in a single notification. Further tests
 * cover lookAt's two notifications, a copy that keeps only type and transform, and a link that
 * get_link rebuilds after set_link(nullptr).
 */
#include "scene/Entity.h"
#include "scene/Link.h"
#include "tests/scene/SceneTestUtil.h"

#include <functional>
#include <gtest/gtest.h>

using namespace qalder;

namespace {

SharedPtr<Entity> makeEntity(qEntityType type = ET_UNKNOWN)
{
    return SharedPtr<Entity>(new Entity(type));
}

} // namespace

TEST(Entity, EachTransformOperationNotifiesOnceWithItsMask)
{
    struct Case
    {
        const char* name;
        std::function<void(Entity&)> change;
        int mask;
    };
    const Vector3 v(1.0f, 2.0f, 3.0f);
    // Every overload of a setter, relative or absolute, must report the same single mask as its
    // family.
    const Case cases[] = {
        {"set_xForm", [](Entity& e) { e.set_xForm(Transform()); }, 255},
        {"setRotation quaternion", [](Entity& e) { e.setRotation(Quaternion(0, 0, 1, 1)); }, 1},
        {"setRotation xyz", [](Entity& e) { e.setRotation(0, 0, 1, 0.5f); }, 1},
        {"setRotation axis", [&](Entity& e) { e.setRotation(v, 0.5f); }, 1},
        {"rotate quaternion", [](Entity& e) { e.rotate(Quaternion(0, 0, 1, 1)); }, 1},
        {"rotate xyz", [](Entity& e) { e.rotate(0, 0, 1, 0.5f); }, 1},
        {"rotate axis", [&](Entity& e) { e.rotate(v, 0.5f); }, 1},
        {"relRotate quaternion", [](Entity& e) { e.relRotate(Quaternion(0, 0, 1, 1)); }, 1},
        {"relRotate xyz", [](Entity& e) { e.relRotate(0, 0, 1, 0.5f); }, 1},
        {"relRotate axis", [&](Entity& e) { e.relRotate(v, 0.5f); }, 1},
        {"set_quaternion", [](Entity& e) { e.set_quaternion(Quaternion(0, 0, 1, 1)); }, 1},
        {"setPosition xyz", [](Entity& e) { e.setPosition(1, 2, 3); }, 2},
        {"setPosition vector", [&](Entity& e) { e.setPosition(v); }, 2},
        {"set_position", [&](Entity& e) { e.set_position(v); }, 2},
        {"translate xyz", [](Entity& e) { e.translate(1, 2, 3); }, 2},
        {"translate vector", [&](Entity& e) { e.translate(v); }, 2},
        {"relTranslate xyz", [](Entity& e) { e.relTranslate(1, 2, 3); }, 2},
        {"relTranslate vector", [&](Entity& e) { e.relTranslate(v); }, 2},
        {"setScale uniform", [](Entity& e) { e.setScale(2.0f); }, 4},
        {"setScale xyz", [](Entity& e) { e.setScale(1, 2, 3); }, 4},
        {"setScale vector", [&](Entity& e) { e.setScale(v); }, 4},
        {"set_scale", [&](Entity& e) { e.set_scale(v); }, 4},
        {"scale uniform", [](Entity& e) { e.scale(2.0f); }, 4},
        {"scale xyz", [](Entity& e) { e.scale(1, 2, 3); }, 4},
        {"scale vector", [&](Entity& e) { e.scale(v); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Entity> entity = makeEntity();
        MaskRecorder recorder(entity.get());
        c.change(*entity);
        // Exactly one notification per call: a second or merged notification would fail the
        // comparison.
        EXPECT_EQ(recorder.masks, std::vector<int>{c.mask});
    }
}

TEST(Entity, SetPositionFormsReachTheSameState)
{
    SharedPtr<Entity> a = makeEntity();
    SharedPtr<Entity> b = makeEntity();
    a->setPosition(Vector3(4, 5, 6));
    b->set_position(Vector3(4, 5, 6));
    EXPECT_TRUE(a->get_xForm() == b->get_xForm());
    // A tolerance of 0 demands the exact position back.
    expectNear(a->get_position(), Vector3(4, 5, 6), 0.0f);
}

// The eye at (1, 1, 0) looks at (1, 1, 5), so its direction turns to +Z. lookAt notifies a
// rotation (1) and then the whole transform (255).
TEST(Entity, LookAtTurnsTheViewingAxisAndNotifiesTwice)
{
    SharedPtr<Entity> eye = makeEntity();
    SharedPtr<Entity> target = makeEntity();
    eye->setPosition(1, 1, 0);
    target->setPosition(1, 1, 5);
    MaskRecorder recorder(eye.get());
    eye->lookAt(target.get(), Vector3(0, 1, 0));
    EXPECT_EQ(recorder.masks, (std::vector<int>{1, 255}));
    expectNear(eye->get_direction(), Vector3(0, 0, 1));

    // The same position gives a zero direction; the observers still hear both notifications.
    recorder.masks.clear();
    target->setPosition(1, 1, 0);
    // Eye and target now share a position, so the direction is zero, yet both notifications still
    // arrive.
    eye->lookAt(target.get());
    EXPECT_EQ(recorder.masks, (std::vector<int>{1, 255}));

    recorder.masks.clear();
    // A null target changes nothing and sends no notification.
    eye->lookAt(nullptr);
    EXPECT_TRUE(recorder.masks.empty());
}

TEST(Entity, CopyTakesTypeAndTransformButNoChildrenObserversOrVelocities)
{
    SharedPtr<Entity> source = makeEntity(ET_BONE);
    source->setPosition(1, 2, 3);
    source->setScale(2.0f);
    source->set_linVel(Vector3(1, 1, 1));
    source->set_angVel(Vector3(2, 2, 2));
    SharedPtr<Entity> child = makeEntity();
    source->get_link()->add(child.get());
    MaskRecorder recorder(source.get());

    // The copy keeps ET_BONE and the transform. Its velocities are zero, it has no observers and
    // no link, and the source keeps its one child.
    SharedPtr<Entity> copy(new Entity(*source, true));
    EXPECT_EQ(copy->get_entityType(), ET_BONE);
    EXPECT_TRUE(copy->get_xForm() == source->get_xForm());
    expectNear(copy->get_linVel(), Vector3(), 0.0f);
    expectNear(copy->get_angVel(), Vector3(), 0.0f);
    EXPECT_EQ(copy->updateObserverCount(), 0u);
    EXPECT_EQ(copy->findLink(), nullptr);
    EXPECT_EQ(copy->get_link()->count(), 0u);
    EXPECT_EQ(source->get_link()->count(), 1u);
}

TEST(Entity, GetLinkAfterSetLinkNullMakesAFreshLink)
{
    SharedPtr<Entity> owner = makeEntity();
    SharedPtr<Entity> child = makeEntity();
    Link* first = owner->get_link();
    first->add(child.get());
    // Dropping the link leaves findLink null, while get_link builds a fresh, empty link owned by
    // the same entity.
    owner->set_link(nullptr);
    EXPECT_EQ(owner->findLink(), nullptr);
    Link* second = owner->get_link();
    EXPECT_EQ(second->count(), 0u);
    EXPECT_EQ(second->getOwner(), owner.get());
}
