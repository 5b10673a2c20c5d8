/*
 * Particles live in two stages: addObjects fills a deque pool with clones of one object, and emit
 * moves particles from the pool's front into the scene and into the launched array. For each
 * particle, launch draws speed, direction and spawn offset from the emitter's own generator
 * through sample, then places the particle's object or writes its point reference. After each
 * launch, age counts down every launched particle with finite energy and removes it at zero.
 * Recycled particles go back to the pool with full energy. The set methods only store parameters
 * that launch reads later.
 */
#include "scene/Emitter.h"

#include "core/Error.h"
#include "core/Log.h"
#include "scene/EntityProxy.h"
#include "scene/Partition.h"
#include "scene/Scene.h"

#include <cmath>

namespace qalder {

Emitter::Emitter() : Object(OT_EMITTER) {}

Emitter::~Emitter()
{
    particles_.clear();
    pool_.clear();
}

Object* Emitter::clone() const
{
    auto* copy = new Emitter();
    copy->setObjectType(OT_DEFAULT);
    return copy;
}

void Emitter::setVelocity(float min, float max, qEmitterDistribution d)
{
    velocityMin_ = min;
    velocityMax_ = max;
    velocityDistribution_ = d;
    // With max 0 the speed is the fixed min, so no distribution parameters are kept; for example,
    // setVelocity(3) launches at speed 3 every time.
    if (max == 0.0f)
        return;
    if (d == EMD_UNIFORM)
        velocityUniform_ = {min, max};
    else
        velocityNormal_ = {min, max, false, 0.0f};
}

void Emitter::setSpread(const Vector2& a, const Vector2& b, qEmitterDistribution dp, qEmitterDistribution da)
{
    spreadEnabled_ = true;
    spreadMin_ = a;
    spreadMax_ = b;
    thetaDistribution_ = dp;
    phiDistribution_ = da == EMD_UNKNOWN ? dp : da;
    // Each axis is set up on its own: a uniform draw takes the pair (a, b) as bounds, and a normal
    // draw takes a as mean and b as sigma.
    if (thetaDistribution_ == EMD_UNIFORM) {
        thetaUniform_ = {a.x, b.x};
    } else {
        thetaNormal_.mean = a.x;
        thetaNormal_.sigma = b.x;
    }
    if (phiDistribution_ == EMD_UNIFORM) {
        phiUniform_ = {a.y, b.y};
    } else {
        phiNormal_.mean = a.y;
        phiNormal_.sigma = b.y;
    }
}

void Emitter::setSpawnDistribution(qEmitterDistribution sdx, qEmitterDistribution sdy)
{
    spawnDistributionX_ = sdx;
    spawnDistributionY_ = sdy == EMD_UNKNOWN ? sdx : sdy;
}

void Emitter::addObjects(Object* object, uint32_t count, int32_t energy)
{
    if (object == nullptr)
        return;
    // Pooled and launched particles are added in 64 bits so that held + count cannot wrap; for
    // example, 999,990 held plus 20 requested exceeds 1,000,000, and no clone is made.
    const uint64_t held = uint64_t(pool_.size()) + particles_.count();
    if (held + count > maxParticles) {
        reportError(1,
                    String(String("Cannot add ", String(count), " particles to an emitter that holds "),
                           String(static_cast<unsigned long long>(held)), ": it holds at most ", String(maxParticles)));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Particle particle;
        particle.energy = energy;
        particle.initialEnergy = energy;
        // Each particle owns its own clone; the object passed in is never stored.
        particle.object = SharedPtr<Object>(object->clone());
        pool_.push_back(particle);
    }
}

void Emitter::emit(uint32_t count, bool recycle)
{
    Scene* scene = get_scene();
    if (scene == nullptr)
        return;
    // Recycled particles come back to the pool as they age out, so a large count would launch
    // them again and again: a call launches at most what the pool held when it began.
    const size_t pooled = pool_.size();
    for (uint32_t emitted = 0; emitted < count && emitted < pooled && !pool_.empty(); ++emitted) {
        Particle& front = pool_.front();
        front.recycle = recycle;
        launch(front, scene);
        // The launched array keeps a copy with zero velocity; front is a reference into the deque,
        // so it is copied before pop_front.
        Particle record = front;
        record.velocity = Vector3();
        particles_.add(record);
        pool_.pop_front();
        // The particle just launched ages with the others: energy 1 retires it at once.
        age();
    }
}

void Emitter::randomize()
{
    shuffleSequence(generator_, pool_);
}

// Any distribution other than normal or uniform yields 0. The normal parameters are passed by
// non-const reference, so a draw can change their stored state.
float Emitter::sample(int32_t distribution, NormalParameters& normal, const UniformParameters& uniform)
{
    switch (distribution) {
    case EMD_NORMAL: return sampleNormal(generator_, normal);
    case EMD_UNIFORM: return sampleUniform(generator_, uniform);
    default: return 0.0f;
    }
}

void Emitter::launch(Particle& particle, Scene* scene)
{
    const float speed = velocityMax_ == 0.0f ? velocityMin_
                                             : sample(velocityDistribution_, velocityNormal_, velocityUniform_);
    // theta from the emitter's +Y axis, phi around it.
    Vector3 direction(0.0f, 1.0f, 0.0f);
    if (spreadEnabled_) {
        const float theta = sample(thetaDistribution_, thetaNormal_, thetaUniform_);
        const float phi = sample(phiDistribution_, phiNormal_, phiUniform_);
        // With theta 0 the direction stays (0, 1, 0); with theta pi/2 and phi 0 it becomes (-1, 0,
        // 0).
        direction = Vector3(-std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta));
    }
    const Vector3 velocity = get_quaternion().rotVector3(direction) * speed;

    Vector3 offset;
    // An unset type becomes point on the first launch, so the offset stays zero.
    if (type_ == EMT_UNKNOWN)
        type_ = EMT_POINT;
    if (type_ == EMT_LINE) {
        offset.x = sample(spawnDistributionX_, spawnNormalX_, spawnUniformX_);
    } else if (type_ == EMT_PLANE) {
        // Z is drawn before X, so swapping these lines changes the particle sequence for the fixed
        // seed.
        offset.z = sample(spawnDistributionY_, spawnNormalY_, spawnUniformY_);
        offset.x = sample(spawnDistributionX_, spawnNormalX_, spawnUniformX_);
    }
    // The local offset is carried into world space by the emitter's transform.
    const Vector3 position = get_xForm().transformPoint(offset);

    Object* object = particle.object.get();
    // A particle without an object only has its position written through pointReference; nothing
    // is added to the scene.
    if (object == nullptr) {
        if (particle.pointReference == nullptr) {
            Logger::warning("Particle without entity, and without point reference found! IMPOSSIBRU!");
            return;
        }
        *particle.pointReference = position;
        particle.velocity = velocity;
        return;
    }
    object->setPosition(position);
    object->rotate(get_quaternion());
    // With a physics proxy the body gets the velocity; otherwise the entity stores it in its own
    // field.
    if (EntityProxy* proxy = object->get_proxy())
        proxy->setLinVel(velocity);
    else
        object->set_linVel(velocity);
    scene->add(object);
}

void Emitter::age()
{
    particles_.setSorted(false);
    // The array is walked from its end, so a removal at i disturbs only records already visited.
    for (uint32_t i = particles_.count(); i-- > 0;) {
        Particle& particle = particles_[i];
        // Energy -1 means unlimited. Otherwise energy 3, for example, survives two ages and
        // retires on the third.
        if (particle.energy == -1)
            continue;
        if (--particle.energy > 0)
            continue;
        // A copy: leaving the scene runs the object's hooks, and the record moves afterwards.
        Particle retired = particle;
        // Only ET_OBJECT entities are taken out of the scene.
        if (Object* object = retired.object.get(); object && object->get_entityType() == ET_OBJECT)
            object->setScene(nullptr);
        if (retired.recycle) {
            retired.energy = retired.initialEnergy;
            if (EntityProxy* proxy = retired.object ? retired.object->get_proxy() : nullptr)
                proxy->enable();
            // Recycled particles go to the pool's front, so the next emit launches them first.
            pool_.push_front(retired);
        }
        particles_.removeAt(i);
    }
}

} // namespace qalder
