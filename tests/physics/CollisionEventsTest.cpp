/*
 * Tests the collision events a Proxy raises and the contact pairs World keeps for them: collided
 * on first contact, colliding while contact lasts and collisionEnded when it stops. EventLog
 * subscribes test delegates to a proxy's three events and records names, entities and
 * CollisionInfo in order. CollisionTest overlaps a box with a floor without contact response, so a
 * contact starts and stops just when the test moves the box. Other cases destroy, remove or restep
 * proxies from inside handlers, or check bitmasks, type changes, observer order and platform
 * linking.
 */
#include "physics/CollisionInfo.h"
#include "physics/PlatformProxy.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "scene/Link.h"
#include "scene/Object.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/CallbackDelegate.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qalder;

namespace {

/// What one proxy's three events received, in order.
struct EventLog
{
    // These vectors run in parallel, except infos: an info is stored only when three arguments
    // arrive, so ended events add none.
    std::vector<std::string> names;
    std::vector<Entity*> selves;
    std::vector<Entity*> others;
    std::vector<SharedPtr<CollisionInfo>> infos;

    /// Subscribes to all three events of the proxy; then runs on each call.
    void watch(Proxy& proxy, std::function<void(const std::string&)> then = nullptr)
    {
        auto record = [this, then](const std::string& name) {
            // The delegate captures this, so the log must outlive every event that can still fire
            // on the watched proxy.
            return test::CallbackDelegate::make(name, [this, then, name](Argument* args, uint32_t count) {
                names.push_back(name);
                // args[0] is the proxy's own entity and args[1] the other side's.
                selves.push_back(dynamic_cast<Entity*>(args[0].reference.get()));
                others.push_back(dynamic_cast<Entity*>(args[1].reference.get()));
                if (count == 3)
                    infos.push_back(SharedPtr<CollisionInfo>::fromBlock(
                        ReferenceBlock::of(dynamic_cast<CollisionInfo*>(args[2].reference.get()))));
                if (then)
                    then(name);
                return true;
            });
        };
        proxy.collided += record("collided");
        proxy.colliding += record("colliding");
        proxy.collisionEnded += record("ended");
    }

    std::string joined() const
    {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : " ") + name;
        return text;
    }
};

/// A floor and a box that overlaps it without being pushed away (no contact response), so
/// that the contact lasts exactly as long as the test keeps the box there.
struct CollisionTest : PhysicsFixture
{
    // Y is up in these tests: a floor 1 thick centred at y = -0.5 has its top at y = 0.
    SharedPtr<Object> floor = makeBox(PT_STATIC, Vector3(0.0f, -0.5f, 0.0f), Vector3(10.0f, 1.0f, 10.0f));
    // The box starts 10 units up, clear of the floor.
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3(0.0f, 10.0f, 0.0f));

    // With no contact response the floor never pushes the box away, so overlap lasts until lift
    // moves it.
    void SetUp() override { proxyOf(box)->disableCollisionResponse(); }
    void touch() { box->setPosition(0.0f, 0.4f, 0.0f); }
    void lift() { box->setPosition(0.0f, 10.0f, 0.0f); }
};

using PlatformTest = PhysicsFixture;

} // namespace

TEST_F(CollisionTest, ContactFiresCollidedOnceCollidingPerStepAndEndedOnce)
{
    EventLog boxLog;
    EventLog floorLog;
    boxLog.watch(*proxyOf(box));
    floorLog.watch(*proxyOf(floor));
    // The first step runs with the box still away, so contact begins in a later step.
    steps(1);
    touch();
    steps(3);
    lift();
    steps(2);
    // Three steps in contact give one collided and two colliding: the step that fires collided
    // fires no colliding. Lifting then gives one ended.
    EXPECT_EQ(boxLog.joined(), "collided colliding colliding ended");
    EXPECT_EQ(floorLog.joined(), "collided colliding colliding ended");
    EXPECT_FALSE(proxyOf(box)->isColliding());
    ASSERT_EQ(boxLog.selves.size(), 4u);
    EXPECT_EQ(boxLog.selves[0], box.get());
    EXPECT_EQ(boxLog.others[0], floor.get());
    EXPECT_EQ(floorLog.selves[0], floor.get());
    EXPECT_EQ(floorLog.others[0], box.get());
    // Each side sees the normal from itself towards the other, and gets its own record.
    ASSERT_EQ(boxLog.infos.size(), 3u);
    expectNearVector(boxLog.infos[0]->normal, Vector3(0.0f, -1.0f, 0.0f), 1e-3f);
    expectNearVector(floorLog.infos[0]->normal, Vector3(0.0f, 1.0f, 0.0f), 1e-3f);
    // Each step hands over a new record rather than reusing one.
    EXPECT_NE(boxLog.infos[1].get(), boxLog.infos[2].get());
    EXPECT_NEAR(boxLog.infos[0]->pos.y, 0.0f, 0.11f);
}

TEST_F(CollisionTest, OnlyTheSideWithDelegatesHearsAndProxiesWithoutAnyAreSkipped)
{
    EventLog floorLog;
    floorLog.watch(*proxyOf(floor));
    touch();
    steps(2);
    // Only the floor hears, and the box, which has no delegates, is not marked as colliding.
    EXPECT_EQ(floorLog.joined(), "collided colliding");
    EXPECT_FALSE(proxyOf(box)->isColliding());
    EXPECT_TRUE(proxyOf(floor)->isColliding());

    SharedPtr<Object> other = makeBox(PT_DYNAMIC, Vector3(5.0f, 0.4f, 0.0f));
    steps(2);
    // A second box touching the floor adds a second pair, which is kept because the floor has
    // delegates.
    EXPECT_EQ(world->getPairCount(), 2u);
}

TEST_F(CollisionTest, RealLandingStartsWithCollided)
{
    proxyOf(box)->enableCollisionResponse();
    world->set_gravity(Vector3(0.0f, -9.81f, 0.0f));
    box->setPosition(0.0f, 1.0f, 0.0f);
    EventLog boxLog;
    boxLog.watch(*proxyOf(box));
    steps(120);
    ASSERT_FALSE(boxLog.names.empty());
    EXPECT_EQ(boxLog.names[0], "collided");
    expectNearVector(boxLog.infos[0]->normal, Vector3(0.0f, -1.0f, 0.0f), 1e-2f);
}

TEST_F(CollisionTest, HandlerDestroyingTheOtherProxyStopsItsEvents)
{
    struct Case
    {
        const char* name;
        std::function<void(Object&)> drop;
    };
    const Case cases[] = {
        {"proxy released", [](Object& other) { other.set_proxy(nullptr); }},
        {"body cleared", [](Object& other) { dynamic_cast<Proxy*>(other.get_proxy())->clearBody(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh world, so pairs from the first case cannot carry into the second.
        SharedPtr<World> own(new World(nullptr));
        world = own;
        SharedPtr<Object> ground = makeBox(PT_STATIC, Vector3(0.0f, -0.5f, 0.0f), Vector3(10.0f, 1.0f, 10.0f));
        SharedPtr<Object> mover = makeBox(PT_DYNAMIC, Vector3(0.0f, 0.4f, 0.0f));
        proxyOf(mover)->disableCollisionResponse();
        EventLog groundLog;
        EventLog moverLog;
        moverLog.watch(*proxyOf(mover));
        // Whichever side fires first drops the other.
        groundLog.watch(*proxyOf(ground), [&](const std::string&) { c.drop(*mover); });
        proxyOf(mover)->collided += test::CallbackDelegate::make("drop", [&](Argument*, uint32_t) {
            c.drop(*ground);
            return true;
        });
        steps(3);
        // Exactly one side heard the contact, once, and no pair was kept for it.
        EXPECT_EQ(groundLog.names.size() + moverLog.names.size(), 1u);
        EXPECT_EQ(world->getPairCount(), 0u);
    }
}

TEST_F(CollisionTest, HandlerTakingTheOtherOutOfTheWorldEndsTheContactNextStep)
{
    EventLog boxLog;
    EventLog floorLog;
    boxLog.watch(*proxyOf(box));
    floorLog.watch(*proxyOf(floor), [&](const std::string& name) {
        // Taking the box out of the world on collided must still give both sides an ended on a
        // later step.
        if (name == "collided")
            world->removeProxy(proxyOf(box));
    });
    touch();
    steps(3);
    EXPECT_EQ(floorLog.joined(), "collided ended");
    EXPECT_EQ(boxLog.joined(), "collided ended");
}

TEST_F(CollisionTest, ManyHandlersRemovingManyProxiesDuringOneDispatch)
{
    std::vector<SharedPtr<Object>> boxes;
    // Twenty boxes on a 5 by 4 grid from -2 to 2 in x and z, each overlapping the floor.
    for (int i = 0; i < 20; ++i) {
        boxes.push_back(
            makeBox(PT_DYNAMIC, Vector3(static_cast<float>(i % 5) - 2.0f, 0.4f, static_cast<float>(i / 5) - 2.0f)));
        proxyOf(boxes.back())->disableCollisionResponse();
    }
    int calls = 0;
    proxyOf(floor)->colliding += test::CallbackDelegate::make("cull", [&](Argument*, uint32_t) {
        ++calls;
        return true;
    });
    proxyOf(floor)->collided += test::CallbackDelegate::make("cull", [&](Argument* args, uint32_t) {
        ++calls;
        // Every contact drops the next few boxes, and world and proxies with them.
        auto* other = dynamic_cast<Object*>(args[1].reference.get());
        // Takes the first box that still has a proxy and is not the one in this contact out of the
        // world and drops its proxy.
        for (SharedPtr<Object>& b : boxes) {
            if (b && b.get() != other && b->get_proxy()) {
                world->removeProxy(b->get_proxy());
                b->set_proxy(nullptr);
                break;
            }
        }
        return true;
    });
    steps(4);
    EXPECT_GT(calls, 0);
    // Only bounds are checked, because which boxes are left depends on the order contacts are
    // dispatched in.
    EXPECT_LE(world->getPairCount(), 20u);
}

TEST_F(CollisionTest, ClearBodyForgetsItsPairsWithoutEvents)
{
    EventLog boxLog;
    EventLog floorLog;
    boxLog.watch(*proxyOf(box));
    floorLog.watch(*proxyOf(floor));
    touch();
    steps(1);
    EXPECT_EQ(world->getPairCount(), 1u);
    // clearBody drops the pair at once and fires no ended on either side.
    proxyOf(box)->clearBody();
    EXPECT_EQ(world->getPairCount(), 0u);
    steps(3);
    EXPECT_EQ(floorLog.joined(), "collided");
    EXPECT_EQ(boxLog.joined(), "collided");
    // Only the floor is left in Bullet's world.
    EXPECT_EQ(world->getDynamicsWorld()->getNumCollisionObjects(), 1);
}

TEST_F(CollisionTest, TypeChangeForgetsPairsAndStaticPairsNeverMeet)
{
    EventLog floorLog;
    floorLog.watch(*proxyOf(floor));
    touch();
    steps(1);
    // With both proxies static, the pair is forgotten at once and no further events arrive.
    proxyOf(box)->set_type(PT_STATIC);
    EXPECT_EQ(world->getPairCount(), 0u);
    steps(3);
    EXPECT_EQ(floorLog.joined(), "collided");
}

TEST_F(CollisionTest, BitmasksKeepPairsApart)
{
    EventLog floorLog;
    floorLog.watch(*proxyOf(floor));
    // A mask of 0 lets the box collide with nothing, so the floor never hears of it.
    proxyOf(box)->set_collidesWithBitmask(0);
    touch();
    steps(3);
    EXPECT_TRUE(floorLog.names.empty());
}

TEST_F(CollisionTest, CollidingObserversRunBeforeDelegates)
{
    struct Observer : qCollidingObserver
    {
        std::vector<std::string>* order;
        void seen(Entity* self, Entity*, CollisionInfo* info)
        {
            EXPECT_NE(self, nullptr);
            EXPECT_NE(info, nullptr);
            order->push_back("observer");
        }
    };
    std::vector<std::string> order;
    Observer observer;
    observer.order = &order;
    // The observer goes in through addObserver and the delegate through +=; the order check shows
    // observers run first.
    proxyOf(box)->colliding.addObserver(&observer, static_cast<CollidingEvent::Callback>(&Observer::seen));
    proxyOf(box)->colliding += test::CallbackDelegate::make("delegate", [&](Argument*, uint32_t) {
        order.push_back("delegate");
        return true;
    });
    EXPECT_TRUE(proxyOf(box)->hasCollidingDelegates());
    touch();
    steps(2);
    EXPECT_EQ(order, (std::vector<std::string>{"observer", "delegate"}));
    // The observer is a local, so it is removed before it goes out of scope.
    proxyOf(box)->colliding.removeObserver(&observer);
}

TEST_F(PlatformTest, PlatformCarriesWhatLandsOnItAndDropsItWhenLifted)
{
    world->set_gravity(Vector3(0.0f, 0.0f, -9.81f));
    SharedPtr<Object> platform(new Object());
    PlatformProxy* platformProxy = world->createPlatformProxy(PT_KINEMATIC);
    platform->set_proxy(platformProxy);
    platformProxy->addBox(4.0f, 4.0f, 1.0f);
    world->addProxy(platformProxy);
    // The platform slides along +x at 1 unit a second.
    platformProxy->setLinVel(Vector3(1.0f, 0.0f, 0.0f));
    EventLog platformLog;
    platformLog.watch(*platformProxy);

    SharedPtr<Object> rider = makeBox(PT_DYNAMIC, Vector3(0.0f, 0.0f, 1.0f));
    // This box starts below the platform with gravity off, rising into it from underneath.
    SharedPtr<Object> below = makeBox(PT_DYNAMIC, Vector3(0.0f, 0.0f, -2.0f));
    proxyOf(below)->disableWorldGravity();
    proxyOf(below)->setLinVel(Vector3(0.0f, 0.0f, 1.0f));
    // Steps one at a time until the platform's link holds something, for at most 60 steps.
    for (int i = 0; i < 60 && (platform->findLink() == nullptr || platform->findLink()->count() == 0); ++i)
        steps(1);
    ASSERT_NE(platform->findLink(), nullptr);
    ASSERT_EQ(platform->findLink()->count(), 1u);
    // Only the box that landed on top is linked, not the one touching from below.
    EXPECT_EQ(platform->findLink()->get(0), rider.get());
    ASSERT_FALSE(platformLog.names.empty());
    // By these checks the platform raises colliding and ended but never collided.
    for (const std::string& name : platformLog.names)
        EXPECT_NE(name, "collided");

    // The rider is moved 5 up with gravity off so it stays clear; within two steps it is unlinked
    // and the platform's last event is ended.
    rider->setPosition(rider->get_position() + Vector3(0.0f, 0.0f, 5.0f));
    proxyOf(rider)->disableWorldGravity();
    steps(2);
    EXPECT_EQ(platform->findLink()->count(), 0u);
    EXPECT_EQ(platformLog.names.back(), "ended");
}

TEST_F(CollisionTest, HandlerSteppingTheWorldAgainKeepsTheOuterDispatchSafe)
{
    int calls = 0;
    auto dropAndStep = [&](SharedPtr<Object>& other) {
        // The handler drops the other side and then steps the world again from inside the outer
        // dispatch; the counter makes this happen only once.
        return test::CallbackDelegate::make("drop", [&calls, &other, this](Argument*, uint32_t) {
            if (calls++ == 0) {
                other->set_proxy(nullptr);
                world->update(world->getStep(), *stepped);
            }
            return true;
        });
    };
    proxyOf(box)->collided += dropAndStep(floor);
    proxyOf(floor)->collided += dropAndStep(box);
    touch();
    steps(2);
    // Only one handler ran: the nested step dropped the other side before its collided could fire.
    EXPECT_EQ(calls, 1);
}
