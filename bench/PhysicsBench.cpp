#include "core/Delegate.h"
#include "core/SharedPtr.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "scene/Object.h"
#include "scene/ObjectFactory.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/Scene.h"
#include "scene/SceneWorld.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

using namespace qalder;

// 1,000 unit boxes (half-extent 0.5, mass 1) on a 10 x 10 x 10 grid with 1.5 m spacing, centred
// on x and z with the lowest layer at y = 5, falling onto a static floor for 300 steps of
// 1/60 s: once through a Scene and its World, once as a plain Bullet program with the same
// shapes, masses and solver settings. Time per iteration is the 300 steps alone.

namespace {

constexpr int stepCount = 300;
constexpr float spacing = 1.5f;

Vector3 gridPosition(int i)
{
    const int x = i % 10;
    const int z = (i / 10) % 10;
    const int y = i / 100;
    return Vector3((static_cast<float>(x) - 4.5f) * spacing, 5.0f + static_cast<float>(y) * spacing,
                   (static_cast<float>(z) - 4.5f) * spacing);
}

/// Counts calls; the cheapest delegate a collided event can have.
class CountingDelegate : public Delegate
{
public:
    bool call(Argument*, uint32_t) override
    {
        ++calls;
        return true;
    }
    bool equals(const Delegate& other) const override { return &other == this; }

    uint64_t calls = 0;
};

SceneWorld* makeWorld(Scene* scene)
{
    return new World(scene);
}

/// A scene with a world, and the objects it made, each with a box proxy.
struct BoxScene
{
    BoxScene()
    {
        setSceneWorldMaker(&makeWorld);
        world = static_cast<World*>(scene->get_world());
    }

    Proxy* add(qProxyType type, const Vector3& position, const Vector3& size)
    {
        SharedPtr<Object> object(new Object());
        object->setPosition(position);
        Proxy* proxy = world->createProxy(type);
        object->set_proxy(proxy);
        proxy->addBox(size.x, size.y, size.z);
        scene->add(object.get());
        objects.push_back(object);
        return proxy;
    }

    SharedPtr<Partition> partition{new Partition()};
    SharedPtr<Scene> scene{new Scene(partition.get())};
    World* world = nullptr;
    std::vector<SharedPtr<Object>> objects;
};

struct EngineScene : BoxScene
{
    explicit EngineScene(bool withDelegates)
    {
        world->set_gravity(Vector3(0.0f, -9.81f, 0.0f));
        add(PT_STATIC, Vector3(0.0f, -0.5f, 0.0f), Vector3(500.0f, 1.0f, 500.0f));
        for (int i = 0; i < 1000; ++i) {
            Proxy* proxy = add(PT_DYNAMIC, gridPosition(i), Vector3(1.0f, 1.0f, 1.0f));
            if (withDelegates)
                proxy->collided += delegate;
        }
    }

    void run()
    {
        for (int i = 0; i < stepCount; ++i)
            world->update(world->getStep(), scene->stepped);
    }

    SharedPtr<CountingDelegate> delegate{new CountingDelegate()};
};

struct PlainBullet
{
    PlainBullet()
    {
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        add(0.0f, btVector3(0.0f, -0.5f, 0.0f), &floorShape);
        for (int i = 0; i < 1000; ++i) {
            const Vector3 p = gridPosition(i);
            add(1.0f, btVector3(p.x, p.y, p.z), &boxShape);
        }
    }
    ~PlainBullet()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }

    void add(float mass, const btVector3& position, btCollisionShape* shape)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // The engine's sleeping thresholds.
        bodies.back()->setSleepingThresholds(0.1f, 1.0f);
        world.addRigidBody(bodies.back().get());
    }

    void run()
    {
        for (int i = 0; i < stepCount; ++i)
            world.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape floorShape{btVector3(250.0f, 0.5f, 250.0f)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

template <class Setup> void runSteps(benchmark::State& state, Setup setup)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = setup();
        state.ResumeTiming();
        scene->run();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["per_step_ms"] = benchmark::Counter(static_cast<double>(state.iterations()) * stepCount * 1e-3,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

static void plainBullet(benchmark::State& state)
{
    runSteps(state, [] { return std::make_unique<PlainBullet>(); });
}
BENCHMARK(plainBullet)->Unit(benchmark::kMillisecond)->Iterations(3);

static void engineWithoutDelegates(benchmark::State& state)
{
    runSteps(state, [] { return std::make_unique<EngineScene>(false); });
}
BENCHMARK(engineWithoutDelegates)->Unit(benchmark::kMillisecond)->Iterations(3);

static void engineWithCollidedDelegates(benchmark::State& state)
{
    runSteps(state, [] { return std::make_unique<EngineScene>(true); });
}
BENCHMARK(engineWithCollidedDelegates)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame of a scene of 1,000 unit boxes, 1.5 m apart on a 32 x 32 grid: resting on the floor
// and asleep, resting but kept awake (auto-disable off), or falling freely from 1 km up (they
// stay in the air for the whole run). The argument is the frame's length in microseconds: a
// frame of one fixed step, or a short frame of a free-running game that only blends the last
// two poses. Settled frames should cost a small fraction of falling ones.

namespace {

enum class Motion
{
    Sleeping,
    RestingAwake,
    Falling,
};

struct FrameScene : BoxScene
{
    explicit FrameScene(Motion motion)
    {
        world->set_gravity(Vector3(0.0f, 0.0f, -9.81f));
        add(PT_STATIC, Vector3(0.0f, 0.0f, -0.5f), Vector3(100.0f, 100.0f, 1.0f));
        const float height = motion == Motion::Falling ? 1000.0f : 0.5f;
        for (int i = 0; i < 1000; ++i) {
            const float x = (static_cast<float>(i % 32) - 15.5f) * spacing;
            const float y = (static_cast<float>(i / 32) - 15.5f) * spacing;
            proxies.push_back(add(PT_DYNAMIC, Vector3(x, y, height), Vector3(1.0f, 1.0f, 1.0f)));
            if (motion == Motion::RestingAwake)
                proxies.back()->get_autodisable().disable();
        }
        // Settled: until every box sleeps, or for five seconds when they cannot.
        for (int i = 0; motion != Motion::Falling && i < 300 && awake() != 0; ++i)
            scene->step(1000.0f / 60.0f);
    }

    int awake() const
    {
        int count = 0;
        for (const Proxy* proxy : proxies)
            count += proxy->enabled() ? 1 : 0;
        return count;
    }

    std::vector<Proxy*> proxies;
};

void runFrames(benchmark::State& state, Motion motion)
{
    FrameScene frame(motion);
    const float ms = static_cast<float>(state.range(0)) * 1e-3f;
    for (auto _ : state)
        frame.scene->step(ms);
    state.counters["awake"] = static_cast<double>(frame.awake());
}

} // namespace

static void frameOfSleepingBodies(benchmark::State& state)
{
    runFrames(state, Motion::Sleeping);
}
BENCHMARK(frameOfSleepingBodies)->Arg(16667)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(600);

static void frameOfRestingAwakeBodies(benchmark::State& state)
{
    runFrames(state, Motion::RestingAwake);
}
BENCHMARK(frameOfRestingAwakeBodies)->Arg(16667)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(600);

static void frameOfFallingBodies(benchmark::State& state)
{
    runFrames(state, Motion::Falling);
}
BENCHMARK(frameOfFallingBodies)->Arg(16667)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(600);

// A game's pile: 1,000 cubes made as a script makes them (a cube model, so that each has a
// bounding volume filed in an octree, and a box proxy) in layers of 20 x 20, 1.5 m apart and
// 1.5 m above each other from y = 1, dropped onto a static floor (gravity along -y) where they
// land in stacks. The frame is one Scene::step of 1/60 s: the step, the collisions, the moved
// entities written back, the engine's interpolation and the octree. pileFrame measures it once
// the pile has settled (until every box sleeps, or after 30 s of simulation when some cannot),
// fallingFrame while the same cubes, made 1 km higher, fall freely. The settled pile should cost
// a small fraction of the falling scene. (A pile with staggered layers never comes to rest:
// plain Bullet keeps most of it awake as well, boxes rocking on the edges below them.)

namespace {

constexpr int pileSide = 20;

struct PileScene
{
    explicit PileScene(bool settled)
    {
        setSceneWorldMaker(&makeWorld);
        world = static_cast<World*>(scene->get_world());
        world->set_gravity(Vector3(0.0f, -9.81f, 0.0f));
        add(PT_STATIC, Vector3(0.0f, -0.5f, 0.0f), Vector3(500.0f, 1.0f, 500.0f));
        const float lift = settled ? 0.0f : 1000.0f;
        for (int i = 0; i < 1000; ++i) {
            const int layer = i / (pileSide * pileSide);
            const float x = (static_cast<float>(i % pileSide) - 9.5f) * spacing;
            const float z = (static_cast<float>((i / pileSide) % pileSide) - 9.5f) * spacing;
            const float y = 1.0f + static_cast<float>(layer) * spacing + lift;
            proxies.push_back(add(PT_DYNAMIC, Vector3(x, y, z), Vector3(1.0f, 1.0f, 1.0f)));
        }
        for (int i = 0; settled && i < 1800 && awake() != 0; ++i)
            scene->step(1000.0f / 60.0f);
    }

    Proxy* add(qProxyType type, const Vector3& position, const Vector3& size)
    {
        // The floor has no model: a 500 m cube would fill the octree's root.
        SharedPtr<Object> object = type == PT_STATIC ? SharedPtr<Object>(new Object()) : ObjectFactory::createCube();
        object->setPosition(position);
        Proxy* proxy = world->createProxy(type);
        object->set_proxy(proxy);
        proxy->addBox(size.x, size.y, size.z);
        scene->add(object.get());
        objects.push_back(object);
        return proxy;
    }

    /// Bodies Bullet still simulates: those about to sleep too.
    int awake() const
    {
        int count = 0;
        for (const Proxy* proxy : proxies)
            count += proxy->getBody()->isActive() ? 1 : 0;
        return count;
    }

    SharedPtr<OctreePartition> partition{new OctreePartition()};
    SharedPtr<Scene> scene{new Scene(partition.get())};
    World* world = nullptr;
    std::vector<SharedPtr<Object>> objects;
    std::vector<Proxy*> proxies;
};

void runPileFrames(benchmark::State& state, bool settled)
{
    PileScene pile(settled);
    for (auto _ : state)
        pile.scene->step(1000.0f / 60.0f);
    state.counters["awake"] = static_cast<double>(pile.awake());
}

} // namespace

static void pileFrame(benchmark::State& state)
{
    runPileFrames(state, true);
}
BENCHMARK(pileFrame)->Unit(benchmark::kMicrosecond)->Iterations(300);

static void fallingFrame(benchmark::State& state)
{
    runPileFrames(state, false);
}
BENCHMARK(fallingFrame)->Unit(benchmark::kMicrosecond)->Iterations(300);
