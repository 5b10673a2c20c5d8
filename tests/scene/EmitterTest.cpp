/*
 * Checks the particle emitter inside a scene. The fixture places an emitter at (10, 0, 0), turned
 * a quarter about Z, and fills its pool with clones of one source object; each test then launches
 * from that pool and reads back the particles. The tests cover launch position and velocity, the
 * spawn bounds of each emitter type, repeatable draws, energy that ages particles out, recycling
 * that returns them to the pool's front, the per-call launch limit, an emitter with no scene, the
 * refused oversize add, and the samplers on their own.
 */
#include "scene/Emitter.h"
#include "scene/EntityProxy.h"
#include "scene/Link.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/Samplers.h"
#include "scene/Scene.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using namespace qalder;

namespace {

// Each test gets a fresh scene and source object. Emitters made through place share both, so a
// proxy set on the source reaches every later clone.
struct EmitterTest : ::testing::Test
{
    /// An emitter in the scene at (10, 0, 0), turned a quarter about Z, with n particles.
    SharedPtr<Emitter> place(uint32_t n, int32_t energy = -1)
    {
        // The emitter is added to the scene before addObjects, and the pool then holds n clones of
        // the source. The energy default of -1 gives particles that stay launched, as the lasting
        // emitter in the recycling test shows.
        SharedPtr<Emitter> emitter(new Emitter());
        emitter->setPosition(10, 0, 0);
        // 1.5707964f is pi/2 in float, so the emitter's local +Y points along world -X. The
        // velocity checks rely on this.
        emitter->setRotation(Vector3(0, 0, 1), 1.5707964f);
        scene->add(emitter.get());
        emitter->addObjects(source.get(), n, energy);
        return emitter;
    }

    /// The positions and velocities of the emitted particles, in launch order.
    static std::vector<Vector3> launched(const Emitter& emitter)
    {
        // Entries alternate position and velocity, two per particle. So 30 particles give 60
        // entries, and entries 0 and 2 are the positions of the first two particles.
        std::vector<Vector3> out;
        for (const Particle& particle : emitter.getParticles()) {
            out.push_back(particle.object->get_position());
            out.push_back(particle.object->get_linVel());
        }
        return out;
    }

    // The octree partition lets emitted particles be filed in the scene like any other object.
    SharedPtr<Scene> scene{new Scene(new OctreePartition())};
    SharedPtr<Object> source{new Object()};
};

/// A body that records the velocity it was given and how often it was enabled.
class BodyRecord : public EntityProxy
{
public:
    EntityProxy* copy() const override { return new BodyRecord(); }
    void setEntity(Entity* /*entity*/) override {}
    void addGeom(const Array<SharedPtr<Shape>>& /*shapes*/) override {}
    Vector3 getBodyPosition() const override { return Vector3(); }
    Vector3 getPositionOffset() const override { return Vector3(); }
    Quaternion getWorldRotation() const override { return Quaternion(); }
    Vector3 getLinVel() const override { return linVel; }
    void setLinVel(const Vector3& velocity) override { linVel = velocity; }
    Vector3 getAngVel() const override { return Vector3(); }
    void setAngVel(const Vector3& /*velocity*/) override {}
    void enable() override { ++enabled; }

    Vector3 linVel;
    int enabled = 0;
};

/// Returns the scripted outputs in turn.
struct ScriptedGenerator
{
    uint32_t operator()() { return values[next++]; }
    std::vector<uint32_t> values;
    size_t next = 0;
};

} // namespace

TEST_F(EmitterTest, DefaultsLaunchAlongTheLocalYAxisFromTheOriginAtSpeedZero)
{
    // emit() with no count launches one particle, and the type defaults to EMT_POINT.
    SharedPtr<Emitter> emitter = place(2);
    EXPECT_EQ(emitter->get_objectType(), Object::OT_EMITTER);
    emitter->emit();
    EXPECT_EQ(emitter->get_type(), EMT_POINT);
    ASSERT_EQ(emitter->getParticles().count(), 1u);
    Object* particle = emitter->getParticles()[0].object.get();
    // The particle is a clone placed in the scene, never the source object itself.
    EXPECT_NE(particle, source.get());
    EXPECT_EQ(particle->get_scene(), scene.get());
    expectNear(particle->get_position(), Vector3(10, 0, 0));
    expectNear(particle->get_linVel(), Vector3(0, 0, 0));

    // A second speed argument of 0 leaves no variation, so the launch speed is exactly 5 along the
    // turned +Y axis.
    emitter->setVelocity(5.0f, 0.0f, EMD_NORMAL);
    emitter->emit();
    // The local +Y axis turned a quarter about Z points along -X.
    expectNear(emitter->getParticles()[1].object->get_linVel(), Vector3(-5, 0, 0));
}

// At scale 4, a half-extent of 0.5 allows up to 2 units from the centre: line spawns vary in x
// only, plane spawns in x and z, and point spawns not at all. Local y is always 0.
TEST_F(EmitterTest, SpawnPointsAndDirectionsStayWithinTheirBounds)
{
    struct Case
    {
        const char* name;
        qEmitterType type;
        float halfX;
        float halfZ;
    };
    const Case cases[] = {{"point", EMT_POINT, 0.0f, 0.0f},
                          {"line", EMT_LINE, 0.5f, 0.0f},
                          {"plane", EMT_PLANE, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Emitter> emitter(new Emitter());
        emitter->setPosition(0, 0, 3);
        emitter->setScale(4.0f);
        scene->add(emitter.get());
        emitter->set_type(c.type);
        // Speeds must fall in [2, 3], and the spread's 0.5 limits the angle from +Y. The emitter
        // is unrotated, so v.y / speed is the cosine of that angle.
        emitter->setVelocity(2.0f, 3.0f);
        emitter->setSpread(Vector2(0, 0), Vector2(0.5f, 6.2831855f));
        emitter->addObjects(source.get(), 200);
        emitter->emit(200);
        ASSERT_EQ(emitter->getParticles().count(), 200u);
        float widestX = 0.0f;
        for (const Particle& particle : emitter->getParticles()) {
            Vector3 at = particle.object->get_position() - Vector3(0, 0, 3);
            EXPECT_LE(std::fabs(at.x), 4.0f * c.halfX + 1e-5f);
            EXPECT_LE(std::fabs(at.z), 4.0f * c.halfZ + 1e-5f);
            EXPECT_NEAR(at.y, 0.0f, 1e-5f);
            widestX = std::fmax(widestX, std::fabs(at.x));
            Vector3 v = particle.object->get_linVel();
            float speed = v.length();
            EXPECT_GE(speed, 2.0f - 1e-5f);
            EXPECT_LE(speed, 3.0f + 1e-5f);
            EXPECT_LE(std::acos(v.y / speed), 0.5f + 1e-4f);
        }
        // Spawns must also reach 90% of the half-extent, so a shape that put every spawn at the
        // centre would fail. For the point case the bound is 0 and holds trivially.
        EXPECT_GE(widestX, 4.0f * c.halfX * 0.9f);
    }
}

// Both runs make the same calls, randomize() included, and must give bit-equal positions and
// velocities for all 30 particles.
TEST_F(EmitterTest, TheSameCallsGiveTheSameParticles)
{
    auto run = [&] {
        SharedPtr<Emitter> emitter = place(30);
        emitter->set_type(EMT_PLANE);
        emitter->setSpawnDistribution(EMD_NORMAL, EMD_UNIFORM);
        emitter->setVelocity(4.0f, 1.0f, EMD_NORMAL);
        emitter->setSpread(Vector2(0.2f, 0.0f), Vector2(0.1f, 1.0f), EMD_NORMAL);
        emitter->randomize();
        emitter->emit(30);
        return launched(*emitter);
    };
    std::vector<Vector3> first = run();
    std::vector<Vector3> second = run();
    ASSERT_EQ(first.size(), 60u);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], second[i]) << i;
    // Particles 0 and 1 must differ, so the equality above does not come from every particle being
    // the same.
    EXPECT_NE(first[0], first[2]);
}

TEST_F(EmitterTest, ParticlesAgeOutAndRecycledOnesComeBackFirst)
{
    // Three particles with energy 2. The first emit(1, true) launches the front one; the second
    // launch ages it out. The pool then holds 3 - 2 + 1 = 2 particles, with the returned one at
    // the front and its energy back at 2.
    SharedPtr<Emitter> emitter = place(3, 2);
    Object* first = emitter->getPool().front().object.get();
    emitter->emit(1, true);
    EXPECT_EQ(first->get_scene(), scene.get());
    emitter->emit(1, true);
    // The second launch aged the first particle out: out of the scene, at the pool's front.
    EXPECT_EQ(first->get_scene(), nullptr);
    ASSERT_EQ(emitter->getPool().size(), 2u);
    EXPECT_EQ(emitter->getPool().front().object.get(), first);
    EXPECT_EQ(emitter->getPool().front().energy, 2);
    emitter->emit(1, true);
    EXPECT_EQ(first->get_scene(), scene.get());
    // The third call launches the recycled particle again, and it is appended at the end of the
    // particle list.
    EXPECT_EQ(emitter->getParticles()[emitter->getParticles().count() - 1].object.get(), first);

    // A particle with a body gets its velocity there, and its body is enabled when recycled.
    source->set_proxy(new BodyRecord());
    SharedPtr<Emitter> bodies = place(1, 1);
    bodies->setVelocity(3.0f);
    auto* body = static_cast<BodyRecord*>(bodies->getPool().front().object->get_proxy());
    ASSERT_NE(body, source->get_proxy());
    bodies->emit(1, true);
    expectNear(body->linVel, Vector3(-3, 0, 0));
    EXPECT_EQ(body->enabled, 1);
    EXPECT_EQ(bodies->getPool().front().object->get_linVel(), Vector3());
    source->set_proxy(nullptr);

    // Without recycling, a particle that runs out is gone for good.
    SharedPtr<Emitter> once = place(10, 1);
    once->emit(20);
    EXPECT_TRUE(once->getPool().empty());
    EXPECT_EQ(once->getParticles().count(), 0u);
    SharedPtr<Emitter> lasting = place(10);
    lasting->emit(20);
    EXPECT_TRUE(lasting->getPool().empty());
    EXPECT_EQ(lasting->getParticles().count(), 10u);
}

// Whatever the energy, including 0 and negative values, emit(1000, true) launches only the 4
// particles the pool held when the call began. Particles recycled during the call are not launched
// again, and pool plus launched stays at 4.
TEST_F(EmitterTest, ACallLaunchesAtMostWhatThePoolHeldWhenItBegan)
{
    // Recycled particles that age out go back to the pool's front and could be launched again
    // for as long as the count lasts; each launch moves the particle (translation mask 2).
    for (int32_t energy : {-5, 0, 1, 3, -1}) {
        SCOPED_TRACE(energy);
        SharedPtr<Emitter> emitter = place(4, energy);
        std::vector<std::unique_ptr<MaskRecorder>> recorders;
        // One recorder per particle counts every notification that particle receives during the
        // call.
        for (const Particle& particle : emitter->getPool())
            recorders.push_back(std::make_unique<MaskRecorder>(particle.object.get()));
        emitter->emit(1000, true);
        size_t launches = 0;
        for (const auto& recorder : recorders)
            launches += std::count(recorder->masks.begin(), recorder->masks.end(), LT_TRANSLATION);
        EXPECT_EQ(launches, 4u);
        EXPECT_EQ(emitter->getPool().size() + emitter->getParticles().count(), 4u);
    }
}

TEST_F(EmitterTest, AnEmitterOutsideASceneEmitsNothing)
{
    SharedPtr<Emitter> emitter(new Emitter());
    emitter->addObjects(source.get(), 3);
    // A null source adds nothing, so the pool keeps only the 3 clones of the real source.
    emitter->addObjects(nullptr, 3);
    emitter->emit(3);
    EXPECT_EQ(emitter->getPool().size(), 3u);
    EXPECT_EQ(emitter->getParticles().count(), 0u);
    // A copy is a fresh default emitter.
    SharedPtr<Object> copy(emitter->clone());
    EXPECT_EQ(copy->get_objectType(), Object::OT_DEFAULT);
    EXPECT_TRUE(static_cast<Emitter*>(copy.get())->getPool().empty());
}

// Each particle is a whole object: a count past the bound is refused before any is cloned.
TEST_F(EmitterTest, AddingPastTheParticleBoundIsRefusedBeforeAnyClone)
{
    SharedPtr<Emitter> emitter = place(10);
    emitter->emit(4);
    // After emit(4), the pool holds 6 and 4 are launched, 10 in all.
    ASSERT_EQ(emitter->getPool().size() + emitter->getParticles().count(), 10u);
    struct Case
    {
        uint32_t count;
        const char* error;
    };
    // Each count would take the total past 1000000: maxParticles - 9 plus 10 is one over.
    // 0xFFFFFFFF plus 10 would wrap to 9 in 32 bits, yet it is still refused.
    const Case cases[] = {
        {4000000000u, "Cannot add 4000000000 particles to an emitter that holds 10: it holds at most 1000000"},
        {Emitter::maxParticles - 9,
         "Cannot add 999991 particles to an emitter that holds 10: it holds at most 1000000"},
        {0xFFFFFFFFu, "Cannot add 4294967295 particles to an emitter that holds 10: it holds at most 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(test::fatalText([&] { emitter->addObjects(source.get(), c.count); }), c.error);
        // The pool stays at 6, so a refused add clones nothing.
        EXPECT_EQ(emitter->getPool().size(), 6u);
    }
    // Five more fit: the pool grows from 6 to 11, making 15 particles in all.
    emitter->addObjects(source.get(), 5);
    EXPECT_EQ(emitter->getPool().size(), 11u);
}

TEST(EmitterSamplers, DrawFromTheirDistributions)
{
    // 5489 is the default seed of std::mt19937, so the draws repeat on every run.
    std::mt19937 generator(5489u);
    NormalParameters normal{3.0f, 2.0f};
    UniformParameters uniform{-1.0f, 5.0f};
    double uniformSum = 0.0;
    double sum = 0.0;
    double squares = 0.0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        float u = sampleUniform(generator, uniform);
        ASSERT_GE(u, -1.0f);
        ASSERT_LE(u, 5.0f);
        uniformSum += u;
        double x = sampleNormal(generator, normal);
        sum += x;
        squares += x * x;
    }
    // The uniform [-1, 5] has mean 2 and standard deviation about 1.73, giving a standard error
    // near 0.012 over 20000 draws, so 0.05 is about four standard errors.
    EXPECT_NEAR(uniformSum / n, 2.0, 0.05);
    double mean = sum / n;
    EXPECT_NEAR(mean, 3.0, 0.05);
    // The standard deviation is taken as sqrt(E[x^2] - mean^2); for the normal draws it should
    // come out near 2.
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 2.0, 0.05);

    // Every order of four items, equally often: chi-square over the 24 orders with 23 degrees
    // of freedom stays under 50 (p < 0.001) for a fair shuffle.
    std::map<std::vector<int>, int> orders;
    const int shuffles = 24000;
    for (int i = 0; i < shuffles; ++i) {
        std::vector<int> items{0, 1, 2, 3};
        shuffleSequence(generator, items);
        ++orders[items];
    }
    // All 4! = 24 orders must occur, each a permutation of 0 to 3, and the expected count per
    // order is 24000 / 24 = 1000.
    ASSERT_EQ(orders.size(), 24u);
    double chiSquare = 0.0;
    for (const auto& [order, count] : orders) {
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3}));
        const double expected = shuffles / 24.0;
        chiSquare += (count - expected) * (count - expected) / expected;
    }
    EXPECT_LT(chiSquare, 50.0);
}

// A pair at the exact centre would scale by 0/0; it is drawn again like one outside the circle.
TEST(EmitterSamplers, NormalRedrawsAPairAtTheCentre)
{
    // The first pair lands at the centre and is redrawn; the second pair is the one traced below.
    // So all four values are used by the first call.
    ScriptedGenerator generator{{0x80000000u, 0x80000000u, 0xC0000000u, 0x80000000u}};
    NormalParameters normal{0.0f, 1.0f};
    float x = sampleNormal(generator, normal);
    EXPECT_EQ(generator.next, 4u);
    // x = 0.5, y = 0: s = 0.25, f = sqrt(-2 ln 0.25 / 0.25).
    EXPECT_NEAR(x, 0.5 * std::sqrt(-2.0 * std::log(0.25) / 0.25), 1e-5);
    // The pair's second result, y times f = 0, is kept as the spare for the next call rather than
    // thrown away.
    EXPECT_TRUE(normal.hasSpare);
    EXPECT_EQ(normal.spare, 0.0f);
}
