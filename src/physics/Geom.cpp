/*
 * Builds the Bullet collision shape for each kind of geom, with the placement's scale folded into
 * the shape's dimensions, and installs it on a proxy's rigid body, either directly or as a child
 * of a compound shape. Each constructor first creates shape_ and then calls attach, which discards
 * the body's empty placeholder shape, records the placement, installs the shape through
 * applyToBody and adds the geom's mass to the proxy. detach undoes the installation and deletes a
 * compound once it is left with no children; the destructor calls it before deleting the shape.
 * setTransform moves the shape's child entry inside the compound.
 */
#include "physics/Geom.h"

#include "core/Error.h"
#include "physics/BulletUtils.h"
#include "physics/Proxy.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace qalder {

namespace {

// Used only in the mass formulas below, where mass is density times volume.
constexpr float pi = 3.14159265f;

/// The placement the body sees: the scale is already in the shape's dimensions.
Transform unscaled(const Transform& t)
{
    // Scale is forced to 1 because the constructors have already multiplied it into the shape's
    // sizes; passing it on would scale the body a second time.
    Transform result = t;
    result.setScale(1.0f);
    return result;
}

/// The scale through the placement's rotation, as capsules, cones and cylinders take it.
Vector3 rotatedScale(const Transform& placement)
{
    // The result is made non-negative because rotation can flip signs: scale (2,1,1) turned 90°
    // about Z comes out as (-1,2,1) or (1,-2,1), and both give (1,2,1).
    Vector3 v = placement.get_quaternion().rotVector3(placement.get_scale());
    return Vector3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}

btCompoundShape* asCompound(btCollisionShape* shape)
{
    return shape && shape->isCompound() ? static_cast<btCompoundShape*>(shape) : nullptr;
}

} // namespace

Geom::~Geom()
{
    // The geom detaches first so the body never keeps a pointer to the shape deleted on the next
    // line.
    detach();
    delete shape_;
}

void Geom::detach()
{
    if (proxy_ == nullptr)
        return;
    btRigidBody* body = proxy_->getBody();
    if (body != nullptr) {
        btCollisionShape* bodyShape = body->getCollisionShape();
        // In this branch the body carries a compound that is not this geom's own shape, so shape_
        // is one of its children.
        if (btCompoundShape* compound = asCompound(bodyShape); compound && bodyShape != shape_) {
            compound->removeChildShape(shape_);
            if (compound->getNumChildShapes() == 0) {
                // The body's shape is cleared before the compound is deleted, so the body never
                // points at freed memory.
                proxy_->setCollisionShape(nullptr);
                delete compound;
            }
        } else if (bodyShape == shape_) {
            proxy_->setCollisionShape(nullptr);
        }
    }
    // With no proxy left, later calls to detach, applyToBody and setTransform all return at once.
    proxy_ = nullptr;
}

void Geom::attach(Proxy* proxy, const Transform& placement, float mass)
{
    if (btRigidBody* body = proxy->getBody()) {
        // The stand-in that a dynamic or kinematic body carries until it has geometry.
        btCollisionShape* bodyShape = body->getCollisionShape();
        // The placeholder is taken off the body before it is deleted, so applyToBody below sees no
        // existing shape.
        if (bodyShape && bodyShape->getShapeType() == EMPTY_SHAPE_PROXYTYPE) {
            proxy->setCollisionShape(nullptr);
            delete bodyShape;
        }
    }
    proxy_ = proxy;
    base_ = placement;
    current_ = placement;
    applyToBody();
    // The geom's mass is added to the mass the proxy already has. Example: a 2×1×1 box of density
    // 1 adds 2 to a proxy of mass 3, giving 5. The inertia for that total comes from this geom's
    // shape alone.
    if (mass >= 0.0f) {
        const float total = mass + proxy->get_mass();
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        shape_->calculateLocalInertia(total, inertia);
        proxy->setMassProps(total, fromBt(inertia));
    }
}

void Geom::applyToBody()
{
    if (proxy_ == nullptr)
        return;
    const Transform t = unscaled(current_);
    btRigidBody* body = proxy_->getBody();
    // A proxy without a body has no compound, so the bare shape is installed.
    if (body == nullptr) {
        shape_->setUserPointer(this);
        proxy_->setCollisionShape(shape_);
        return;
    }
    btCollisionShape* bodyShape = body->getCollisionShape();
    // The shape is already installed; adding it again would make it a child of itself.
    if (bodyShape == shape_)
        return;
    // An existing compound takes the new child; a single shape, or an off-centre first geom,
    // moves into a new one.
    btCompoundShape* compound = asCompound(bodyShape);
    // A first geom placed near the identity goes on the body directly. A second geom wraps the
    // first, at the identity, in a new compound and is added next to it. A first geom placed
    // off-centre also gets a compound, which carries its offset.
    if (compound == nullptr && (bodyShape != nullptr || !isNearIdentity(t))) {
        compound = new btCompoundShape(true, 0);
        if (bodyShape != nullptr)
            compound->addChildShape(btTransform::getIdentity(), bodyShape);
    }
    btCollisionShape* use = shape_;
    if (compound != nullptr) {
        compound->addChildShape(toBt(t), shape_);
        use = compound;
    }
    // When a compound is used, its user pointer names the geom that most recently installed it.
    use->setUserPointer(this);
    proxy_->setCollisionShape(use);
}

void Geom::setTransform(const Transform& transform)
{
    if (proxy_ == nullptr)
        return;
    btRigidBody* body = proxy_->getBody();
    // Without a body, looked is shape_ itself and is excluded by the test below, so only current_
    // changes.
    btCollisionShape* looked = body ? body->getCollisionShape() : shape_;
    if (btCompoundShape* compound = asCompound(looked); compound && looked != shape_) {
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            if (compound->getChildShape(i) == shape_) {
                // The final true makes the compound recompute its bounds after the child has
                // moved.
                compound->updateChildTransform(i, toBt(unscaled(transform)), true);
                break;
            }
        }
    }
    // The current placement is recorded even when no child entry was found; base_ stays as it was
    // built.
    current_ = transform;
}

bool Geom::acceptsNonUniformScale(const btCollisionShape* shape)
{
    return shape != nullptr && shape->isCompound();
}

bool Geom::isCollidable(const btCollisionShape* shape)
{
    // A hull without points has no support point: Bullet's GJK reads past its empty point
    // array on the first contact.
    auto emptyHull = [](const btCollisionShape* s) {
        return s->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE &&
               static_cast<const btConvexHullShape*>(s)->getNumPoints() == 0;
    };
    if (shape == nullptr || emptyHull(shape))
        return false;
    // Only direct children of a compound are checked, one level deep.
    if (shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            if (emptyHull(compound->getChildShape(i)))
                return false;
        }
    }
    return true;
}

BoxGeom::BoxGeom(float width, float height, float depth, float density, const Transform& placement, Proxy* proxy)
    : Geom(density)
{
    const Vector3& s = placement.get_scale();
    // Example: a 2×1×1 box at scale (1,2,1) becomes 2×2×1, with half extents (1,1,0.5) and mass
    // density×4.
    const Vector3 size(width * s.x, height * s.y, depth * s.z);
    shape_ = new btBoxShape(toBt(size * 0.5f));
    attach(proxy, placement, density * size.x * size.y * size.z);
}

Geom* BoxGeom::clone(Proxy* proxy) const
{
    const Vector3 size = getSize();
    // getSize already includes the scale, so the clone gets the placement without scale to avoid
    // applying it twice.
    return new BoxGeom(size.x, size.y, size.z, density_, unscaled(current_), proxy);
}

Vector3 BoxGeom::getSize() const
{
    const auto* box = static_cast<const btBoxShape*>(shape_);
    const btScalar margin = box->getMargin();
    // Bullet stores the box's half extents with the margin subtracted, so the margin is added
    // back. With half extent 1 and any margin m, the stored value is 1−m and the result is
    // (1−m+m)×2 = 2.
    return fromBt((box->getImplicitShapeDimensions() + btVector3(margin, margin, margin)) * 2.0f);
}

AxialGeom::AxialGeom(float radius, float height, float density, const Transform& placement) : Geom(density)
{
    const Vector3 v = rotatedScale(placement);
    radius_ = radius * v.x;
    height_ = height * v.y;
}

template <class G> Geom* AxialGeom::cloneAs(Proxy* proxy) const
{
    return new G(radius_, height_, density_, unscaled(current_), proxy);
}

CapsuleGeom::CapsuleGeom(float radius, float height, float density, const Transform& placement, Proxy* proxy)
    : AxialGeom(radius, height, density, placement)
{
    // The two sphere centres sit at ±height/2 on Z. The mass is a sphere of radius_ plus a
    // cylinder of length height_: for r=1 and h=2 it is density·π·(4/3+2).
    const btVector3 centres[2] = {btVector3(0.0f, 0.0f, -height_ * 0.5f), btVector3(0.0f, 0.0f, height_ * 0.5f)};
    const btScalar radii[2] = {radius_, radius_};
    shape_ = new btMultiSphereShape(centres, radii, 2);
    attach(proxy, placement, density * pi * radius_ * radius_ * (4.0f / 3.0f * radius_ + height_));
}

Geom* CapsuleGeom::clone(Proxy* proxy) const
{
    return cloneAs<CapsuleGeom>(proxy);
}

ConeGeom::ConeGeom(float radius, float height, float density, const Transform& placement, Proxy* proxy)
    : AxialGeom(radius, height, density, placement)
{
    shape_ = new btConeShapeZ(radius_, height_);
    attach(proxy, placement, density * radius_ * radius_ * 1.0471976f * height_);
}

Geom* ConeGeom::clone(Proxy* proxy) const
{
    return cloneAs<ConeGeom>(proxy);
}

CylinderGeom::CylinderGeom(float radius, float height, float density, const Transform& placement, Proxy* proxy)
    : AxialGeom(radius, height, density, placement)
{
    // The cylinder shape takes half extents, so the full height is halved along Z.
    shape_ = new btCylinderShapeZ(btVector3(radius_, radius_, height_ * 0.5f));
    attach(proxy, placement, density * pi * radius_ * radius_ * height_);
}

Geom* CylinderGeom::clone(Proxy* proxy) const
{
    return cloneAs<CylinderGeom>(proxy);
}

SphereGeom::SphereGeom(float radius, float density, const Transform& placement, Proxy* proxy) : Geom(density)
{
    // Example: scale (1,2,3) has mean 2, so the radius doubles.
    radius_ = radius * placement.get_scale().avg();
    const btVector3 centre(0.0f, 0.0f, 0.0f);
    const btScalar radii[1] = {radius_};
    shape_ = new btMultiSphereShape(&centre, radii, 1);
    attach(proxy, placement, density * 1.3333334f * pi * radius_ * radius_ * radius_);
}

Geom* SphereGeom::clone(Proxy* proxy) const
{
    return new SphereGeom(radius_, density_, unscaled(current_), proxy);
}

PlaneGeom::PlaneGeom(const Vector3& normal, float constant, Proxy* proxy) : Geom(1.0f)
{
    shape_ = new btStaticPlaneShape(toBt(normal), constant);
    // The plane is placed at the identity and adds zero mass.
    attach(proxy, Transform(), 0.0f);
}

Geom* PlaneGeom::clone(Proxy* proxy) const
{
    const auto* plane = static_cast<const btStaticPlaneShape*>(shape_);
    return new PlaneGeom(fromBt(plane->getPlaneNormal()), plane->getPlaneConstant(), proxy);
}

} // namespace qalder
