#pragma once

#include "core/Array.h"
#include "core/BitwiseMovable.h"
#include "core/SharedPtr.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "scene/Object.h"
#include "scene/Samplers.h"

#include <cstdint>
#include <deque>
#include <random>

namespace qalder {

/// Where an emitter spawns: at its origin, along its local X, or in its local X-Z plane.
enum qEmitterType : int32_t
{
    EMT_UNKNOWN = 0,
    EMT_POINT = 1,
    EMT_LINE = 2,
    EMT_PLANE = 3,
};

/// Which parameters a sampled quantity is drawn from; any other value samples 0.
enum qEmitterDistribution : int32_t
{
    EMD_UNKNOWN = 0,
    EMD_NORMAL = 1,
    EMD_UNIFORM = 2,
};

/// One particle: an object the emitter launches, and its energy in emissions (-1: unlimited).
struct Particle
{
    bool recycle = false;
    int32_t energy = -1;
    int32_t initialEnergy = -1;
    SharedPtr<Object> object;
    /// Receives the spawn position of a particle without object; not owned.
    Vector3* pointReference = nullptr;
    /// The launch velocity of a particle without object.
    Vector3 velocity;
};
Q_BITWISE_MOVABLE(Particle);

/// A scene object (OT_EMITTER) that launches clones of objects handed over in advance into its
/// scene, with spawn points, directions and speeds drawn from its own generator (seeded 5489,
/// so a fixed sequence of calls gives a fixed sequence of particles). It has no update of its
/// own: everything happens in emit. Game job only.
class Emitter : public Object
{
public:
    Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;
    /// Releases the particles, then the pool.
    ~Emitter() override;

    /// A fresh default emitter of type OT_DEFAULT: no settings, pool or particles are copied.
    Object* clone() const override;

    void set_type(qEmitterType type) { type_ = type; }
    qEmitterType get_type() const { return type_; }

    /// Speed min when max is 0; otherwise drawn by d from (min, max): bounds for EMD_UNIFORM,
    /// mean and sigma for EMD_NORMAL.
    void setVelocity(float min, float max = 0.0f, qEmitterDistribution d = EMD_UNIFORM);
    /// Turns the spread on: x components for the polar angle from +Y, y for the azimuth, in
    /// radians; bounds or mean and sigma as for setVelocity. da EMD_UNKNOWN follows dp.
    void setSpread(const Vector2& a, const Vector2& b, qEmitterDistribution dp = EMD_UNIFORM,
                   qEmitterDistribution da = EMD_UNKNOWN);
    /// sdy EMD_UNKNOWN follows sdx.
    void setSpawnDistribution(qEmitterDistribution sdx, qEmitterDistribution sdy = EMD_UNKNOWN);
    /// The most particles an emitter holds, pooled and launched together: each is a whole
    /// object (a million plain ones take about 400 MB and seconds to clone).
    static constexpr uint32_t maxParticles = 1000000;

    /// Appends count clones of the object to the back of the pool; null adds nothing. Fatal,
    /// before any clone is made, when the emitter would then hold more than maxParticles.
    void addObjects(Object* object, uint32_t count, int32_t energy = -1);
    /// Launches up to count particles from the front of the pool into the emitter's scene,
    /// ageing every emitted particle once per launch, and no more than the pool held when the
    /// call began (recycled particles return to it); nothing outside a scene.
    void emit(uint32_t count = 1, bool recycle = false);
    /// Shuffles the pool with the emitter's generator.
    void randomize();

    const std::deque<Particle>& getPool() const { return pool_; }
    const Array<Particle>& getParticles() const { return particles_; }

private:
    float sample(int32_t distribution, NormalParameters& normal, const UniformParameters& uniform);
    void launch(Particle& particle, Scene* scene);
    void age();

    float velocityMin_ = 0.0f;
    float velocityMax_ = 0.0f;
    int32_t velocityDistribution_ = EMD_UNKNOWN;
    NormalParameters velocityNormal_;
    UniformParameters velocityUniform_;
    Vector2 spreadMin_;
    Vector2 spreadMax_;
    bool spreadEnabled_ = false;
    int32_t thetaDistribution_ = EMD_UNKNOWN;
    int32_t phiDistribution_ = EMD_UNKNOWN;
    NormalParameters thetaNormal_;
    NormalParameters phiNormal_;
    UniformParameters thetaUniform_;
    UniformParameters phiUniform_;
    int32_t spawnDistributionX_ = EMD_UNIFORM;
    int32_t spawnDistributionY_ = EMD_UNIFORM;
    NormalParameters spawnNormalX_{0.0f, 0.1f};
    NormalParameters spawnNormalY_{0.0f, 0.1f};
    UniformParameters spawnUniformX_{-0.5f, 0.5f};
    UniformParameters spawnUniformY_{-0.5f, 0.5f};
    std::mt19937 generator_{5489u};
    qEmitterType type_ = EMT_UNKNOWN;
    std::deque<Particle> pool_;
    Array<Particle> particles_;
};

} // namespace qalder
