#include "physics/World.h"

#include "core/Event.h"
#include "physics/Geom.h"
#include "physics/Proxy.h"
#include "scene/Object.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/CallbackDelegate.h"
#include "tests/support/LogCapture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <functional>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace qalder;

namespace {

using WorldTest = PhysicsFixture;

/// Counts the pose notifications of one entity: the world's write-backs and outside moves.
struct WriteCounter : qObserver
{
    explicit WriteCounter(Entity& watched) : entity(watched)
    {
        entity.addObserver(this, NT_UPDATE, &WriteCounter::onUpdate);
    }
    ~WriteCounter() { entity.removeObserver(this, NT_UPDATE); }
    void onUpdate(const void*, Observable::UpdateType) { ++writes; }

    Entity& entity;
    int writes = 0;
};

} // namespace

TEST(WorldStepping, RunsFixedStepsAndReturnsTheInterpolationFactor)
{
    struct Case
    {
        const char* name;
        float seconds;
        int steps;
        float alpha;
    };
    const Case cases[] = {
        {"two steps and 0.4 left", 0.04f, 2, 0.39999983f},
        // 0.05 - 2 * step is just below a step in 32-bit floats.
        {"two steps, not three", 0.05f, 2, 0.99999976f},
        {"no step", 0.01f, 0, 0.59999996f},
        {"a second", 1.0f, 60, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<World> world(new World(nullptr));
        SharedPtr<Event> stepped(new Event());
        std::vector<float> fired;
        *stepped += test::CallbackDelegate::make("stepped", [&](Argument* args, uint32_t count) {
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(args[0].type, AT_FLOAT);
            fired.push_back(args[0].floatVal);
            return true;
        });
        const float alpha = world->update(c.seconds, *stepped);
        EXPECT_EQ(static_cast<int>(fired.size()), c.steps);
        for (float step : fired)
            EXPECT_EQ(step, 1.0f / 60.0f);
        if (c.alpha >= 0.0f) {
            EXPECT_EQ(alpha, c.alpha);
        }
    }
}

// A long frame, a huge speed or an infinite time must not stall the game: past two seconds of
// steps the rest is dropped with a warning (once per world), the fraction of a step kept.
TEST(WorldStepping, OneUpdateRunsAtMostItsCapOfStepsAndDropsTheRest)
{
    struct Case
    {
        const char* name;
        float seconds;
    };
    const Case cases[] = {
        {"an hour", 3600.0f},
        // Here a step no longer changes the accumulator at all.
        {"a year at speed 1e6", 3e13f},
        {"infinity", std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        SharedPtr<World> world(new World(nullptr));
        SharedPtr<Event> stepped(new Event());
        int fired = 0;
        *stepped += test::CallbackDelegate::make("stepped", [&](Argument*, uint32_t) {
            ++fired;
            return true;
        });
        world->update(c.seconds, *stepped);
        EXPECT_EQ(fired, World::maxStepsPerUpdate);
        EXPECT_LT(world->getAccumulator(), world->getStep());
        world->update(c.seconds, *stepped);
        EXPECT_EQ(fired, 2 * World::maxStepsPerUpdate);
        world->update(0.0f, *stepped);
        EXPECT_EQ(fired, 2 * World::maxStepsPerUpdate);
        const std::string& text = log.text();
        const std::string warning = "World: one update runs at most 120 steps: dropped ";
        const size_t first = text.find(warning);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
    }
}

TEST_F(WorldTest, ObserversHearEveryStepBeforeItRuns)
{
    struct Recorder : qObserver
    {
        std::vector<float> heights;
        SharedPtr<Object> watched;
        void onStep(const void*, Observable::UpdateType type)
        {
            EXPECT_EQ(type, 255);
            heights.push_back(watched->get_position().y);
        }
    } recorder;
    world->set_gravity(Vector3(0.0f, -10.0f, 0.0f));
    recorder.watched = makeBox(PT_DYNAMIC, Vector3(0.0f, 100.0f, 0.0f));
    world->addObserver(&recorder, NT_UPDATE, &Recorder::onStep);
    world->update(0.04f, *stepped);
    ASSERT_EQ(recorder.heights.size(), 2u);
    EXPECT_EQ(recorder.heights[0], 100.0f);
    EXPECT_LT(recorder.heights[1], 100.0f);
    world->removeObserver(&recorder, NT_UPDATE);
}

TEST_F(WorldTest, NewWorldHasNoGravity)
{
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3(0.0f, 10.0f, 0.0f));
    steps(30);
    EXPECT_EQ(box->get_position().y, 10.0f);
    expectNearVector(world->get_gravity(), Vector3());
}

TEST_F(WorldTest, FreeFallFollowsTheSemiImplicitSteps)
{
    world->set_gravity(Vector3(0.0f, -10.0f, 0.0f));
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3(0.0f, 100.0f, 0.0f));
    const float dt = world->getStep();
    for (int n = 1; n <= 60; ++n) {
        world->update(dt, *stepped);
        const float expected = 100.0f - 10.0f * dt * dt * static_cast<float>(n * (n + 1) / 2);
        ASSERT_NEAR(proxyOf(box)->getBodyPosition().y, expected, 2e-4f) << "after step " << n;
    }
    EXPECT_NEAR(proxyOf(box)->getBodyPosition().y, 94.916672f, 1e-4f);
    // With nothing left in the accumulator the entity shows the pose before the last step.
    EXPECT_EQ(box->get_position().y, proxyOf(box)->getPreviousPosition().y);
}

TEST_F(WorldTest, BoxDroppedOnTheFloorRestsAndSleeps)
{
    world->set_gravity(Vector3(0.0f, -9.81f, 0.0f));
    SharedPtr<Object> floor = makeBox(PT_STATIC, Vector3(0.0f, -0.5f, 0.0f), Vector3(500.0f, 1.0f, 500.0f));
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3(0.0f, 3.0f, 0.0f));
    steps(300);
    EXPECT_NEAR(box->get_position().y, 0.5f, 0.02f);
    EXPECT_FALSE(proxyOf(box)->enabled());
}

TEST_F(WorldTest, InterpolationBlendsTheLastTwoPoses)
{
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3());
    proxyOf(box)->setLinVel(Vector3(6.0f, 0.0f, 0.0f));
    const float alpha = world->update(0.025f, *stepped);
    // One step of 0.1 m; the entity sits alpha of the way from the start to there.
    EXPECT_NEAR(box->get_position().x, 0.1f * alpha, 1e-5f);
    const float later = world->update(0.005f, *stepped);
    EXPECT_NEAR(box->get_position().x, 0.1f * later, 1e-5f);
}

// Bullet reports every awake body each step, resting ones too: only a pose that changed is
// written back to the entity (once more after it stops, so that the blend ends on the last
// pose). Bodies woken, moved from outside, kinematic or creeping by a few bits are followed.
TEST_F(WorldTest, OnlyBodiesThatMovedAreWrittenBack)
{
    struct Case
    {
        const char* name;
        qProxyType type;
        /// The autodisable flag: off keeps a resting body awake.
        bool sleeps;
        std::function<void(Object&, Proxy&)> move;
        /// Where the body (and with it the entity) is after the 30 steps.
        float x;
        bool written;
    };
    const Case cases[] = {
        {"awake and at rest", PT_DYNAMIC, false, [](Object&, Proxy&) {}, 1.0f, false},
        {"asleep and woken by an impulse", PT_DYNAMIC, true,
         [](Object&, Proxy& p) { p.applyImpulse(Vector3(2.0f, 0.0f, 0.0f)); }, 2.0f, true},
        {"teleported", PT_DYNAMIC, true, [](Object& o, Proxy&) { o.setPosition(Vector3(5.0f, 0.0f, 0.0f)); }, 5.0f,
         false},
        {"kinematic", PT_KINEMATIC, false, [](Object&, Proxy& p) { p.setLinVel(Vector3(2.0f, 0.0f, 0.0f)); }, 2.0f,
         true},
        // Less than an epsilon of the vector comparisons per step, but a few bits of x.
        {"creeping", PT_DYNAMIC, false, [](Object&, Proxy& p) { p.setLinVel(Vector3(6e-5f, 0.0f, 0.0f)); },
         1.0f + 3e-5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Object> box = makeBox(c.type, Vector3(1.0f, 0.0f, 0.0f));
        Proxy* proxy = proxyOf(box);
        if (c.sleeps)
            proxy->get_autodisable().enable();
        else
            proxy->get_autodisable().disable();
        steps(c.sleeps ? 200 : 5);
        EXPECT_EQ(proxy->enabled(), !c.sleeps);
        WriteCounter counter(*box);
        c.move(*box, *proxy);
        const int outside = counter.writes;
        steps(30);
        EXPECT_EQ(counter.writes > outside, c.written) << counter.writes;
        EXPECT_NEAR(proxy->getBodyPosition().x, c.x, 1e-3f);
        // A whole step blends nothing: the entity shows the pose before the last step.
        EXPECT_EQ(box->get_position().x, proxy->getPreviousPosition().x);
        world->removeProxy(proxy);
    }
}

// A small pile (a stack of three boxes, one more beside it) comes to rest and sleeps: its
// entities are written no more. Whatever a script does to one box, or to what it rests on,
// wakes the pile, and the box on top moves again.
TEST_F(WorldTest, APileAtRestSleepsUntilSomethingMovesIt)
{
    struct Case
    {
        const char* name;
        std::function<void(Object& floor, Object& bottom)> change;
    };
    const Case cases[] = {
        {"the bottom box pushed",
         [](Object&, Object& bottom) {
             dynamic_cast<Proxy*>(bottom.get_proxy())->applyImpulse(Vector3(6.0f, 0.0f, 0.0f));
         }},
        {"the bottom box moved away", [](Object&, Object& bottom) { bottom.setPosition(Vector3(20.0f, 0.5f, 0.0f)); }},
        {"the floor lowered", [](Object& floor, Object&) { floor.setPosition(Vector3(0.0f, -3.0f, 0.0f)); }},
        {"the bottom box set moving",
         [](Object&, Object& bottom) { dynamic_cast<Proxy*>(bottom.get_proxy())->setLinVel(Vector3(4, 0, 0)); }},
    };
    world->set_gravity(Vector3(0.0f, -9.81f, 0.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Object> floor = makeBox(PT_STATIC, Vector3(0.0f, -0.5f, 0.0f), Vector3(50.0f, 1.0f, 50.0f));
        std::vector<SharedPtr<Object>> pile;
        for (int i = 0; i < 3; ++i)
            pile.push_back(makeBox(PT_DYNAMIC, Vector3(0.0f, 0.6f + 1.1f * static_cast<float>(i), 0.0f)));
        pile.push_back(makeBox(PT_DYNAMIC, Vector3(1.2f, 0.6f, 0.0f)));
        steps(600);
        std::vector<std::unique_ptr<WriteCounter>> counters;
        for (const SharedPtr<Object>& box : pile) {
            ASSERT_FALSE(proxyOf(box)->enabled());
            counters.push_back(std::make_unique<WriteCounter>(*box));
        }
        steps(60);
        for (const auto& counter : counters)
            EXPECT_EQ(counter->writes, 0);

        Object& top = *pile[2];
        const Vector3 rest = top.get_position();
        EXPECT_NEAR(rest.y, 2.5f, 0.05f);
        c.change(*floor, *pile[0]);
        steps(60);
        EXPECT_GT(counters[2]->writes, 0);
        EXPECT_GT((top.get_position() - rest).length(), 0.05f);
        for (const SharedPtr<Object>& box : pile)
            world->removeProxy(box->get_proxy());
        world->removeProxy(floor->get_proxy());
    }
}

// A stepped handler may drop a moving object, or its proxy, between the step and the blend
// that follows it in the same update: nothing gone is written back, and a replaced proxy no
// longer moves the entity it left.
TEST_F(WorldTest, MovingBodiesDroppedByAStepHandlerAreNotWrittenBack)
{
    struct Case
    {
        const char* name;
        std::function<void(SharedPtr<Object>& box, SharedPtr<Proxy>& kept)> drop;
    };
    const Case cases[] = {
        {"object and proxy gone", [](SharedPtr<Object>& box, SharedPtr<Proxy>&) { box.reset(); }},
        {"object gone, proxy kept",
         [](SharedPtr<Object>& box, SharedPtr<Proxy>& kept) {
             kept = SharedPtr<Proxy>::fromBlock(ReferenceBlock::of(proxyOf(box)));
             box.reset();
         }},
        {"proxy gone", [](SharedPtr<Object>& box, SharedPtr<Proxy>&) { box->set_proxy(nullptr); }},
        {"proxy replaced, the old one kept",
         [](SharedPtr<Object>& box, SharedPtr<Proxy>& kept) {
             kept = SharedPtr<Proxy>::fromBlock(ReferenceBlock::of(proxyOf(box)));
             box->set_proxy(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = SharedPtr<World>(new World(nullptr));
        SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3());
        proxyOf(box)->setLinVel(Vector3(6.0f, 0.0f, 0.0f));
        SharedPtr<Proxy> kept;
        SharedPtr<Event> handler(new Event());
        int fired = 0;
        *handler += test::CallbackDelegate::make("drop", [&](Argument*, uint32_t) {
            if (++fired == 2)
                c.drop(box, kept);
            return true;
        });
        // Two steps and a blend: the second step's handler drops the box.
        world->update(world->getStep() * 2.5f, *handler);
        EXPECT_EQ(fired, 2);
        steps(2);
        if (box) {
            // Without its proxy the entity stays where the second step left it.
            EXPECT_NEAR(box->get_position().x, 0.2f, 1e-4f);
        }
        if (kept)
            world->removeProxy(kept.get());
    }
}

// The write after a body stops leaves the entity on the body's last pose, at any blend.
TEST_F(WorldTest, AStoppedBodyEndsOnItsLastPose)
{
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3());
    proxyOf(box)->get_autodisable().disable();
    proxyOf(box)->setLinVel(Vector3(6.0f, 0.0f, 0.0f));
    steps(10);
    proxyOf(box)->setLinVel(Vector3());
    steps(3);
    WriteCounter counter(*box);
    world->update(world->getStep() * 0.5f, *stepped);
    world->update(world->getStep() * 0.75f, *stepped);
    EXPECT_EQ(box->get_position().x, proxyOf(box)->getBodyPosition().x);
    EXPECT_NEAR(box->get_position().x, 1.0f, 1e-4f);
    EXPECT_EQ(counter.writes, 0);
}

TEST_F(WorldTest, StoredForcesAreAppliedOncePerStepHoweverOftenListed)
{
    SharedPtr<Object> once = makeBox(PT_DYNAMIC, Vector3(0.0f, 0.0f, 0.0f));
    SharedPtr<Object> twice = makeBox(PT_DYNAMIC, Vector3(0.0f, 0.0f, 10.0f));
    proxyOf(once)->set_force(Vector3(1.0f, 0.0f, 0.0f));
    // Listed again for the torque: the duplicate must not double the force.
    proxyOf(twice)->set_force(Vector3(1.0f, 0.0f, 0.0f));
    proxyOf(twice)->set_torque(Vector3(0.0f, 0.0f, 1e-3f));
    steps(60);
    // Mass 1 (the box's density times volume): v = F / m * t.
    EXPECT_NEAR(proxyOf(once)->getLinVel().x, 1.0f, 1e-4f);
    EXPECT_NEAR(proxyOf(twice)->getLinVel().x, 1.0f, 1e-4f);

    proxyOf(once)->set_force(Vector3());
    steps(10);
    EXPECT_NEAR(proxyOf(once)->getLinVel().x, 1.0f, 1e-4f);

    // A force off the centre also turns the body.
    SharedPtr<Object> pushed = makeBox(PT_DYNAMIC, Vector3(0.0f, 0.0f, 20.0f));
    proxyOf(pushed)->setRelForce(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.5f, 0.0f, 0.0f));
    Vector3 at;
    expectNearVector(proxyOf(pushed)->getRelForce(at), Vector3(0.0f, 1.0f, 0.0f));
    expectNearVector(at, Vector3(0.5f, 0.0f, 0.0f));
    steps(30);
    EXPECT_NEAR(proxyOf(pushed)->getLinVel().y, 0.5f, 1e-4f);
    EXPECT_GT(proxyOf(pushed)->getAngVel().z, 0.1f);
}

TEST_F(WorldTest, KinematicProxyMovesByItsStoredVelocity)
{
    SharedPtr<Object> platform = makeBox(PT_KINEMATIC, Vector3());
    proxyOf(platform)->setLinVel(Vector3(1.0f, 0.0f, 0.0f));
    for (int n = 1; n <= 3; ++n) {
        steps(1);
        EXPECT_NEAR(proxyOf(platform)->getBodyPosition().x, static_cast<float>(n) / 60.0f, 1e-5f);
    }
    // Half a step later the entity is half way into the last step.
    world->update(0.5f / 60.0f, *stepped);
    EXPECT_NEAR(platform->get_position().x, 2.5f / 60.0f, 1e-5f);
}

TEST_F(WorldTest, GravityFlagKeepsTheBodysOtherFlags)
{
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3());
    btRigidBody* body = proxyOf(box)->getBody();
    body->setFlags(body->getFlags() | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
    proxyOf(box)->set_gravity(Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_NE(body->getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY, 0);
    EXPECT_FALSE(proxyOf(box)->worldGravityEnabled());
    world->set_gravity(Vector3(0.0f, -10.0f, 0.0f));
    steps(60);
    EXPECT_GT(box->get_position().y, 0.0f);

    proxyOf(box)->enableWorldGravity();
    EXPECT_TRUE(proxyOf(box)->worldGravityEnabled());
    EXPECT_NE(body->getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY, 0);
    expectNearVector(proxyOf(box)->get_gravity(), Vector3(0.0f, -10.0f, 0.0f));
}

TEST_F(WorldTest, WorldHoldsItselfWhileAHandlerDropsIt)
{
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3());
    World* raw = world.get();
    SharedPtr<Event> listener(new Event());
    int fired = 0;
    *listener += test::CallbackDelegate::make("drop", [&](Argument*, uint32_t) {
        ++fired;
        world.reset();
        return true;
    });
    raw->update(0.04f, *listener);
    EXPECT_EQ(fired, 2);
    // The world went with the update; its proxy survives without a body.
    EXPECT_EQ(proxyOf(box)->getBody(), nullptr);
    EXPECT_EQ(proxyOf(box)->getWorld(), nullptr);
}

TEST_F(WorldTest, DestructorStripsEveryBodyAndLeavesProxiesUsable)
{
    SharedPtr<Object> in = makeBox(PT_DYNAMIC, Vector3());
    SharedPtr<Proxy> out(world->createProxy(PT_DYNAMIC));
    out->addSphere(1.0f);
    world.reset();
    EXPECT_EQ(proxyOf(in)->getBody(), nullptr);
    // Never added: it keeps its body, and using it reaches no dead world.
    ASSERT_NE(out->getBody(), nullptr);
    out->set_type(PT_KINEMATIC);
    out->set_force(Vector3(1.0f, 0.0f, 0.0f));
    in->setPosition(1.0f, 2.0f, 3.0f);
    out.reset();
}

TEST_F(WorldTest, PicksTheNearestHitThatTheBitmasksAllow)
{
    SharedPtr<Object> near = makeBox(PT_STATIC, Vector3(0.0f, 5.0f, 0.0f));
    SharedPtr<Object> far = makeBox(PT_STATIC, Vector3(0.0f, 10.0f, 0.0f));
    proxyOf(near)->set_collidesWithBitmask(0x2);
    proxyOf(far)->set_collidesWithBitmask(0x3);
    proxyOf(far)->set_collisionGroupBitmask(0x4);

    struct Case
    {
        const char* name;
        uint32_t first;
        uint32_t second;
        Object* expected;
        float hitY;
    };
    const Case cases[] = {
        {"nearest", 0x2, 0xFFFFFFFF, near.get(), 4.5f},
        {"near filtered by collides-with", 0x1, 0xFFFFFFFF, far.get(), 9.5f},
        {"far filtered by group", 0x1, 0x3, nullptr, 0.0f},
        {"nothing matches", 0x8, 0xFFFFFFFF, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        Object* got = reinterpret_cast<Object*>(1);
        Vector3 position(9.0f, 9.0f, 9.0f);
        Vector3 normal(9.0f, 9.0f, 9.0f);
        const bool hit = world->pickClosestObject(
            Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 20.0f, 0.0f),
            [&](const SharedPtr<Object>& object, const Vector3& p, const Vector3& n) {
                ++calls;
                got = object.get();
                position = p;
                normal = n;
            },
            c.first, c.second);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(hit, c.expected != nullptr);
        EXPECT_EQ(got, c.expected);
        if (c.expected) {
            expectNearVector(position, Vector3(0.0f, c.hitY, 0.0f), 1e-3f);
            expectNearVector(normal, Vector3(0.0f, -1.0f, 0.0f), 1e-3f);
        } else {
            expectNearVector(position, Vector3());
            expectNearVector(normal, Vector3());
        }
    }
}

TEST_F(WorldTest, PickOnAProxyWithoutEntityAnswersNoHit)
{
    SharedPtr<Proxy> lone(world->createProxy(PT_STATIC));
    lone->addBox(1.0f, 1.0f, 1.0f);
    world->addProxy(lone.get());
    Object* got = reinterpret_cast<Object*>(1);
    EXPECT_FALSE(world->pickClosestObject(
        Vector3(0.0f, -5.0f, 0.0f), Vector3(0.0f, 5.0f, 0.0f),
        [&](const SharedPtr<Object>& object, const Vector3&, const Vector3&) { got = object.get(); }, 0xFFFFFFFF,
        0xFFFFFFFF));
    EXPECT_EQ(got, nullptr);
}

TEST_F(WorldTest, ProxyCountFollowsAddAndRemove)
{
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3());
    EXPECT_EQ(world->getProxyCount(), 1);
    world->addProxy(box->get_proxy());
    EXPECT_EQ(world->getProxyCount(), 1);
    world->removeProxy(box->get_proxy());
    world->removeProxy(box->get_proxy());
    world->removeProxy(nullptr);
    world->addProxy(nullptr);
    EXPECT_EQ(world->getProxyCount(), 0);
    EXPECT_EQ(world->getDynamicsWorld()->getNumCollisionObjects(), 0);
}

// Bullet refreshes the bounds of awake bodies only: a resting body moved or grown from outside
// a step must still be found where it now reaches.
TEST_F(WorldTest, RestingBodiesAreFoundWhereTheyWereMovedOrGrown)
{
    struct Case
    {
        const char* name;
        /// A static hull of four points, or else a dynamic box that falls asleep.
        bool hull;
        std::function<void(Object&, Proxy&)> change;
    };
    const Case cases[] = {
        {"a static hull grown by a point", true,
         [](Object&, Proxy& p) {
             auto* hull = static_cast<ConvexHullGeom*>(p.getGeoms()[0].get());
             hull->addVertex(Vector3(10.0f, 0.0f, 0.0f));
         }},
        {"a sleeping box teleported", false, [](Object& o, Proxy&) { o.setPosition(Vector3(10.0f, 0.0f, 0.0f)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool hull = c.hull;
        SharedPtr<Object> object(new Object());
        Proxy* proxy = world->createProxy(hull ? PT_STATIC : PT_DYNAMIC);
        object->set_proxy(proxy);
        if (hull) {
            ConvexHullGeom* geom = proxy->addConvexHull();
            for (const Vector3& p : {Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, -0.5f, -0.5f),
                                     Vector3(0.0f, 0.5f, -0.5f), Vector3(0.0f, 0.0f, 0.5f)})
                geom->addVertex(p);
        } else {
            proxy->addBox(1.0f, 1.0f, 1.0f);
            proxy->get_autodisable().enable();
        }
        world->addProxy(proxy);
        steps(200);
        ASSERT_FALSE(proxy->enabled());
        c.change(*object, *proxy);
        steps(2);
        Object* got = nullptr;
        world->pickClosestObject(
            Vector3(9.9f, 0.0f, 5.0f), Vector3(9.9f, 0.0f, -5.0f),
            [&](const SharedPtr<Object>& o, const Vector3&, const Vector3&) { got = o.get(); }, 0xFFFFFFFF, 0xFFFFFFFF);
        EXPECT_EQ(got, object.get());
        world->removeProxy(proxy);
    }
}
