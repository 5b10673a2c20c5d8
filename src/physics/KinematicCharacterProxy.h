#pragma once

#include "physics/CharacterProxy.h"

class btConvexShape;
class btPairCachingGhostObject;

namespace qalder {

class qKinematicController;

/// A character over Bullet's kinematic character controller: a ghost object swept by the
/// controller, which steps up ledges, slides along walls, falls and jumps. Owns ghost,
/// controller and the stand-in sphere; one convex shape at a time. The controller is rebuilt
/// around every new shape, and the old shape stays alive until the new ghost has taken over.
class KinematicCharacterProxy : public CharacterProxy
{
public:
    /// Reads and sets the controller's damping, clamped to 0...1.
    class Damping : public qalder::Damping
    {
    public:
        void setLinScale(float damping) override;
        float getLinScale() const override;
        void setAngScale(float damping) override;
        float getAngScale() const override;
        void setScale(float linear, float angular) override;

        void setController(qKinematicController* controller) { controller_ = controller; }

    private:
        qKinematicController* controller_ = nullptr;
    };

    /// Up (0, 0, 1), the world's gravity at this moment, a sphere of radius 1; not in the world.
    explicit KinematicCharacterProxy(World* world);
    ~KinematicCharacterProxy() override;

    void onEntityChanged(const void* source, Observable::UpdateType type) override;
    Vector3 getLinVel() const override;
    void setLinVel(const Vector3& velocity) override;
    Vector3 getAngVel() const override;
    void setAngVel(const Vector3& velocity) override;
    void enableCollisionResponse() override;
    void disableCollisionResponse() override;
    bool collisionResponseEnabled() const override;
    void set_gravity(const Vector3& gravity) override;
    Vector3 get_gravity() const override;
    qalder::Damping& get_damping() override { return kinematicDamping_; }
    /// Jumps with the impulse as velocity; the position is ignored.
    void applyImpulse(const Vector3& impulse, const Vector3& relativePosition = Vector3()) override;

    // One convex shape, centred: an adder warns about a compound or an offset and replaces
    // the geometry; planes and triangle meshes are refused with a warning.
    void addSphere(float radius, float density = 1.0f, const Transform& placement = Transform()) override;
    void addBox(float x, float y, float z, float density = 1.0f, const Transform& placement = Transform()) override;
    void addCylinder(float radius, float length, float density = 1.0f,
                     const Transform& placement = Transform()) override;
    void addCapsule(float radius, float length, float density = 1.0f,
                    const Transform& placement = Transform()) override;
    void addCone(float radius, float length, float density = 1.0f, const Transform& placement = Transform()) override;
    void addPlane(const Vector3& normal, float distance) override;
    ConvexHullGeom* addConvexHull(const Model* model, const Transform& placement = Transform()) override;
    ConvexHullGeom* addConvexHull(const Mesh* mesh, const Transform& placement = Transform()) override;
    ConvexHullGeom* addConvexHull(const Surface* surface, const Transform& placement = Transform()) override;
    ConvexHullGeom* addConvexHull(const Transform& placement = Transform()) override;
    void addTriangleMesh(const Model* model, const Transform& placement = Transform()) override;
    void addTriangleMesh(const Mesh* mesh, const Transform& placement = Transform()) override;
    void addTriangleMesh(const Surface* surface, const Transform& placement = Transform()) override;

    /// Deletes ghost, controller and the stand-in sphere; joints let go of the entity.
    void clearBody() override;
    bool addToWorld() override;
    bool removeFromWorld() override;
    /// Fatal for a shape that is not convex; rebuilds the controller around it.
    void setCollisionShape(btCollisionShape* shape) override;
    btCollisionObject* getCollisionObject() const override;

    void set_up(const Vector3& up) override;
    Vector3 get_up() const override;
    void set_stepheight(float height) override;
    float get_stepheight() const override;
    void set_jumpspeed(float speed) override;
    float get_jumpspeed() const override;
    void set_terminalspeed(float speed) override;
    float get_terminalspeed() const override;
    void set_maxslope(float slope) override;
    float get_maxslope() const override;
    void set_maxpenetration(float depth) override;
    float get_maxpenetration() const override;
    bool onGround() const override;
    /// Fatal for a vector with a component that is not finite.
    void jump(const Vector3& velocity = Vector3()) override;
    /// Fatal for a vector with a component that is not finite.
    void move(const Vector3& velocity) override;

    btPairCachingGhostObject* getGhost() const { return ghost_; }
    qKinematicController* getController() const { return controller_; }
    btConvexShape* getShape() const { return shape_; }

private:
    void rebuildController();
    /// Runs add with the old geometry held until the new shape is in place.
    template <class Add> auto replaceGeometry(const Transform& placement, Add add);

    Damping kinematicDamping_;
    btPairCachingGhostObject* ghost_ = nullptr;
    qKinematicController* controller_ = nullptr;
    btConvexShape* shape_ = nullptr;
    btConvexShape* defaultSphere_ = nullptr;
};

} // namespace qalder
