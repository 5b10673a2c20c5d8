#pragma once

#include "core/SharedPtr.h"
#include "math/BoundsTest.h"
#include "scene/Entity.h"

#include <cstdint>

namespace qalder {

class BoundingVolume;
class Locator;
class Model;
class ObjectAnimator;
class ObjectRagdoll;
class ObjectSkeleton;
class Partition;
class Scene;
class String;

/// A drawable, placeable scene object: an Entity with a Model whose locators become its linked
/// children, an owned BoundingVolume, the partition node that holds it, a script user reference
/// and an object type. Every transform change updates the volume, then tells the partition,
/// then the observers. Game job only.
class Object : public Entity
{
public:
    /// The partitions keep one bucket per type; the renderer selects by type.
    enum Type : int32_t
    {
        OT_CAMERA = 0,
        OT_DEFAULT = 1,
        OT_EMITTER = 2,
        OT_LIGHT = 3,
        OT_GUI = 4,
    };

    explicit Object(Type type = OT_DEFAULT);
    /// A deep copy of type OT_DEFAULT: a new Model copied from the source's, a copy of its
    /// volume; no user reference, partition or linked locators.
    Object(const Object& other, bool copyProxy);
    Object& operator=(const Object&) = delete;
    ~Object() override;

    /// Volume, then partition cell, then observers.
    void notify(UpdateType type) override;
    /// As notify, but the observers always receive LT_ALL.
    void notifyExcept(qObserver* observer, UpdateType type) override;
    /// A new object made by the copy constructor with its proxy; the caller owns it.
    virtual Object* clone() const;
    /// Called when the object's partition is set to null.
    virtual void onRemoved() {}

    Model* get_model() const;
    /// Holds the model, hands its collision shapes to the proxy (if any), links its locators
    /// as LM_CHILD children and rebuilds the volume. Locators of an earlier model stay linked.
    void set_model(Model* model);
    /// A sphere around the model's live meshes, or no volume at all; the partition then
    /// relocates the object.
    void updateBoundingVolume();
    BoundingVolume* getVolume() const { return volume_; }
    /// The volume's world bounds, kept from the last move, turn, scale or volume change;
    /// Everywhere without a volume.
    const WorldBounds& getWorldBounds() const { return bounds_; }
    Type get_objectType() const { return objectType_; }

    /// Only the partitions call it; null runs onRemoved.
    void setPartition(Partition* partition);
    Partition* getPartition() const { return partition_; }
    void partitionChanged();
    /// The scene whose partition holds the object, or null.
    Scene* get_scene() const;
    /// Leaves the current scene (kept alive meanwhile) and joins the given one, if any.
    void setScene(Scene* scene);

    uint32_t getLocatorCount() const;
    Locator* getLocator(const String& name) const;
    /// Null for n >= count; without locators also logs an error line.
    Locator* getLocator(uint32_t n) const;

    /// The script's user object, wrapped by the script layer.
    void set_userRef(const SharedPtr<qRefBase>& reference) { userRef_ = reference; }
    const SharedPtr<qRefBase>& get_userRef() const { return userRef_; }

    /// The skeleton, built from the model's bind poses on first use; null without bind poses
    /// or without an installed skeleton maker.
    ObjectSkeleton* get_skeleton();
    /// Fatal "Already have an animator!" for a second animator or a null one. The scene steps
    /// the animator of an object it adds: set on an object already in a scene, it warns.
    void set_animator(ObjectAnimator* animator);
    ObjectAnimator* get_animator() const;
    /// Fatal "Already have a ragdoll!" for a second ragdoll or a null one.
    void set_ragdoll(ObjectRagdoll* ragdoll);
    ObjectRagdoll* get_ragdoll() const;

protected:
    /// Takes ownership of the volume, deleting the current one.
    void setVolume(BoundingVolume* volume);
    /// After the volume's shape changed in place: its bounds are taken again.
    void volumeChanged();
    /// For copies that keep their kind (a GUI element stays OT_GUI).
    void setObjectType(Type type) { objectType_ = type; }

private:
    friend class Partition;
    /// The partition dies: forgets it without telling anybody.
    void forgetPartition() { partition_ = nullptr; }
    /// The bounds of the volume as placed now, handed to the node that holds the object.
    void refreshBounds();

    SharedPtr<qRefBase> userRef_;
    SharedPtr<ObjectSkeleton> skeleton_;
    SharedPtr<ObjectRagdoll> ragdoll_;
    SharedPtr<ObjectAnimator> animator_;
    SharedPtr<Model> model_;
    BoundingVolume* volume_ = nullptr;
    Partition* partition_ = nullptr;
    WorldBounds bounds_;
    /// Where the node keeps the object in its type's list; the partitions keep it.
    uint32_t partitionSlot_ = 0;
    Type objectType_;
};

} // namespace qalder
