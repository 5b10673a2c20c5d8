#pragma once

#include "core/Observable.h"
#include "core/SharedPtr.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"

#include <atomic>
#include <cstdint>

namespace qalder {

class EntityProxy;
class Link;

/// What kind of node an entity is; a Locator carries 4, which has no name here.
enum qEntityType : int32_t
{
    ET_UNKNOWN = 0,
    ET_BONE = 1,
    ET_OBJECT = 2,
};

/// The bits of an entity's update mask: what a transform change touched.
enum qLinkTransformMask : uint8_t
{
    LT_ROTATION = 1,
    LT_TRANSLATION = 2,
    LT_SCALE = 4,
    LT_ALL = 255,
};

/// A scene node: owns its Transform and optionally a Link to children. Every transform change
/// goes through a virtual operation that changes the Transform and then notifies the observers
/// once with the mask of what changed. Game job only.
class Entity : public Observable
{
public:
    explicit Entity(qEntityType type = ET_UNKNOWN);
    /// The copy has no observers, no children and zero stored velocities.
    Entity(const Entity& other, bool copyProxy);
    Entity& operator=(const Entity&) = delete;
    ~Entity() override;

    /// Copies the whole Transform (matrix, dirty flag, scale, rotation); notifies LT_ALL.
    virtual void set_xForm(const Transform& t);
    virtual void setRotation(const Quaternion& q);
    virtual void setRotation(float x, float y, float z, float angle);
    virtual void setRotation(const Vector3& axis, float angle);
    virtual void rotate(const Quaternion& q);
    virtual void rotate(float x, float y, float z, float angle);
    virtual void rotate(const Vector3& axis, float angle);
    virtual void relRotate(const Quaternion& q);
    virtual void relRotate(float x, float y, float z, float angle);
    virtual void relRotate(const Vector3& axis, float angle);
    virtual void setPosition(float x, float y, float z);
    virtual void setPosition(const Vector3& v);
    virtual void translate(float x, float y, float z);
    virtual void translate(const Vector3& v);
    virtual void relTranslate(float x, float y, float z);
    virtual void relTranslate(const Vector3& v);
    virtual void setScale(float s);
    virtual void setScale(float x, float y, float z);
    virtual void setScale(const Vector3& v);
    virtual void scale(float s);
    virtual void scale(float x, float y, float z);
    virtual void scale(const Vector3& v);
    /// Stores q as given, not normalised; notifies 1.
    virtual void set_quaternion(const Quaternion& q);
    /// The entity that stands for this one when its physics body is hit: itself.
    virtual Entity* getPhysicsEntity() { return this; }
    /// Turns the viewing axis (+Y) towards the target with +Z leaning to up; notifies LT_ROTATION,
    /// then LT_ALL. A null target does nothing.
    virtual void lookAt(const Entity* target, const Vector3& up = Vector3(0.0f, 0.0f, 1.0f));

    void set_position(const Vector3& v) { setPosition(v); }
    void set_scale(const Vector3& v) { setScale(v); }
    const Vector3& get_position() const { return get_xForm().get_position(); }
    const Quaternion& get_quaternion() const { return get_xForm().get_quaternion(); }
    const Vector3& get_scale() const { return get_xForm().get_scale(); }
    /// Where the entity is, after any walk of its owners' Links that an add put off.
    const Transform& get_xForm() const
    {
        if (staleMark_ != 0)
            catchUp();
        return xForm_;
    }
    /// The Transform to write without a notification (bones, links, blenders); the writer
    /// notifies when it is done.
    Transform& transform()
    {
        if (staleMark_ != 0)
            catchUp();
        return xForm_;
    }
    /// The rotation applied to (0, 1, 0): the viewing axis.
    Vector3 get_direction() const;
    qEntityType get_entityType() const { return entityType_; }

    /// The entity's Link, made and held when it has none.
    Link* get_link();
    /// Holds the given Link (or none); it stays subscribed to the entity it was made for.
    void set_link(Link* link);
    /// The live Link without making one, or null.
    Link* findLink() const;

    /// The physics body, or null.
    EntityProxy* get_proxy() const;
    /// Holds the new proxy (or none) and releases the old one, which is not told; the new one
    /// is handed this entity.
    void set_proxy(EntityProxy* proxy);

    /// The velocities the entity keeps itself; with a proxy the body's own are the live ones.
    const Vector3& get_linVel() const { return linVel_; }
    void set_linVel(const Vector3& v) { linVel_ = v; }
    const Vector3& get_angVel() const { return angVel_; }
    void set_angVel(const Vector3& v) { angVel_ = v; }

    /// Counts the deaths of entities that a Link held as children: a Link that saw no change
    /// here since it last dropped its dead records has none to drop.
    static uint64_t linkedChildDeaths() { return linkedChildDeaths_.load(std::memory_order_relaxed); }

protected:
    /// A new observer hears only of later changes: the put-off walks this entity waits for
    /// run first.
    void beforeUpdateObserverAdded() override;
    /// For kinds without a name in qEntityType (Locator: 4).
    void setEntityType(int32_t type) { entityType_ = static_cast<qEntityType>(type); }

private:
    friend class Link;

    static std::atomic<uint64_t> linkedChildDeaths_;
    /// Marks of this round are stale; the round ends when the put-off walks have run.
    static std::atomic<uint64_t> staleRound_;

    /// Runs the put-off Link walks when this entity waits for one of them.
    void catchUp() const;

    qEntityType entityType_;
    /// The Link records that hold this entity as a child.
    uint32_t linkRecords_ = 0;
    /// The round in which a put-off walk of an owner's Link left this Transform behind; 0
    /// when the entity is in place.
    uint64_t staleMark_ = 0;
    Transform xForm_;
    Vector3 linVel_;
    Vector3 angVel_;
    SharedPtr<Link> link_;
    SharedPtr<EntityProxy> proxy_;
};

} // namespace qalder
