#pragma once

#include "animation/Blender.h"
#include "core/Array.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "math/Matrix4x4.h"
#include "math/Transform.h"
#include "scene/Entity.h"
#include "scene/ObjectAttachments.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qalder {

class Skeleton;
struct qBindPose;

/// A named entity of a skeleton or ragdoll; scripts see every kind as "Bone".
class Bone : public Entity
{
public:
    explicit Bone(const String& boneName) : Entity(ET_BONE), name(boneName) {}

    String name;
};

/// A joint of a Skeleton, posed in world space. Explicit moves go through setWorld, which
/// carries the bone's subtree along and remembers the change as an offset on top of what the
/// animation applies. Owned by its skeleton; a bone a script still holds after the skeleton is
/// gone keeps its pose but no longer has a parent, children or owner. Once the owner is gone,
/// the moves relative to it (setRotation, setPosition, setScale) are fatal.
class SkelBone : public Bone
{
public:
    SkelBone(Skeleton* owningSkeleton, const qBindPose& record, const Transform& inverseBindPose, int joint);

    void set_xForm(const Transform& t) override;
    /// As set_xForm; without recordOffset the move is rigid (a ragdoll carrying the skeleton)
    /// and is not kept as an offset on top of the animation.
    void set_xForm(const Transform& t, bool recordOffset);
    /// A rotation relative to the bind pose, in world axes.
    void setRotation(const Quaternion& q) override;
    void setRotation(float x, float y, float z, float angle) override;
    void setRotation(const Vector3& axis, float angle) override;
    void rotate(const Quaternion& q) override;
    void rotate(float x, float y, float z, float angle) override;
    void rotate(const Vector3& axis, float angle) override;
    void relRotate(const Quaternion& q) override;
    void relRotate(float x, float y, float z, float angle) override;
    void relRotate(const Vector3& axis, float angle) override;
    /// Places the bone at v relative to its bind pose, with the owner's position taken out.
    void setPosition(float x, float y, float z) override;
    void setPosition(const Vector3& v) override;
    void translate(float x, float y, float z) override;
    void translate(const Vector3& v) override;
    void relTranslate(float x, float y, float z) override;
    void relTranslate(const Vector3& v) override;
    void setScale(float s) override;
    void setScale(float x, float y, float z) override;
    void setScale(const Vector3& v) override;
    void scale(float s) override;
    void scale(float x, float y, float z) override;
    void scale(const Vector3& v) override;
    void set_quaternion(const Quaternion& q) override;
    /// The skeleton's owner, so a pick on a bone's body reports the object.
    Entity* getPhysicsEntity() override;

    /// Leaves the former parent's children and joins the new parent's; null changes nothing.
    void setParent(SkelBone* newParent);
    /// Moves the subtree by the change from the current world pose to t, then applies the
    /// parts of t that mask names (1 rotation, 2 position, 4 scale) and notifies with mask.
    /// recordOffset keeps the change as an offset on top of what the animation applies.
    void setWorld(const Transform& t, uint8_t mask, bool recordOffset = true);
    Entity* getOwner() const;
    /// The owner's transform, or the identity without an owner. Fatal once the owner is gone.
    Transform ownerTransform() const;
    /// Fatal "Cannot move the bone ...: its object is gone" once the skeleton or the owner it
    /// was built for is.
    void requireOwner() const;

    SkelBone* getParent() const { return parent_; }
    /// Its bind-pose record, palette entry and joint in every frame of a model animation.
    int getJointIndex() const { return jointIndex_; }
    /// The weight of what animations add to it: 1.
    float getWeight() const { return weight_; }
    /// Null once the skeleton is gone. Not counted.
    Skeleton* getSkeleton() const { return skeleton_; }
    const Array<SkelBone*>& getChildren() const { return children_; }
    /// The pose relative to the parent when the skeleton was built.
    const Transform& getLocal() const { return local_; }
    /// Held by the skeleton with its other bones' blenders; the bone's own once the skeleton
    /// is gone.
    Blender& getBlender() { return *blender_; }
    const Blender& getBlender() const { return *blender_; }
    const Transform& getInverseBind() const { return inverseBind_; }

private:
    friend class Skeleton;
    /// Offsets and moves the subtree below this bone, children first in depth.
    void carryChildren(const Transform* offsetPose, const Transform& delta);
    /// Takes its blender over from the skeleton that is going away.
    void keepBlender();

    SkelBone* parent_ = nullptr;
    int jointIndex_;
    float weight_ = 1.0f;
    Skeleton* skeleton_;
    Array<SkelBone*> children_;
    Transform local_;
    Blender* blender_;
    std::unique_ptr<Blender> ownBlender_;
    Transform inverseBind_;
};

/// The bones of an object built from its model's bind poses, owned by name, and the skinning
/// palette the renderer reads: entry j is inverse(owner) x world pose x inverse bind of joint
/// j, refreshed whenever that bone notifies a change.
class Skeleton : public ObjectSkeleton, public qObserver
{
public:
    /// Fatal "Array index out of range!" for a parent record at or after its child.
    Skeleton(const Array<qBindPose>& records, Entity* ownerEntity);
    /// Its own bones with the other's poses, blenders and palette, for another owner.
    Skeleton(const Skeleton& other, Entity* ownerEntity);
    Skeleton& operator=(const Skeleton&) = delete;
    /// Leaves the bones' notifications and cuts the bones loose, so a bone a script still
    /// holds reaches nothing that is gone.
    ~Skeleton() override;

    ObjectSkeleton* copyFor(Object* newOwner) const override;
    const Matrix4x4* getSkinMatrices() const override { return palette_.items(); }
    uint32_t getSkinMatrixCount() const override { return palette_.count(); }

    /// Null when no bone has the name. Not counted.
    SkelBone* getBone(const String& boneName) const;
    /// Fatal "Array index out of range!" past the count. Not counted.
    SkelBone* getBone(uint32_t index) const { return bones_[index]; }
    uint32_t getBoneCount() const { return bones_.count(); }
    /// Bones in record order, registered ones only (not counted).
    const Array<SkelBone*>& getBones() const { return bones_; }
    /// An unknown name changes nothing.
    void setRootBone(const String& boneName);
    void set_xForm(const Transform& t);
    /// The root's world pose; the identity without a root.
    const Transform& get_xForm() const;
    SkelBone* getRoot() const { return root_; }
    /// Null once the owner is gone.
    Entity* getOwner() const { return owner_; }
    /// Whether the owner it was built for has been destroyed (a skeleton built without an
    /// owner never loses it).
    bool isOwnerGone() const { return ownerGone_; }
    /// Takes the owner's current pose as the one the palette is computed against.
    void refreshOwnerInverse();
    /// Recomputes the bone's palette entry against the owner pose last taken.
    void refreshPalette(const SkelBone& bone);
    /// The blenders of every bone built, by joint index, side by side so that a pass over the
    /// bones walks them in order.
    Blender* getBlenders() { return blenders_.data(); }
    /// Per registered bone, in the order of getBones(): its joint index and its weight.
    const Array<uint32_t>& getBoneJoints() const { return boneJoints_; }
    const Array<float>& getBoneWeights() const { return boneWeights_; }

private:
    friend class SkelBone;
    void watchOwner();
    void onOwnerDestroyed(const void* source);
    void addBone(SkelBone* bone, const Transform& modelPose);
    void updatePalette(const void* source, Observable::UpdateType type);

    /// Every bone built, by record index, including those whose name repeats an earlier one:
    /// those stay attached to their parents but are not registered.
    Array<SharedPtr<SkelBone>> built_;
    /// Sized once when the skeleton is built: the bones point into it.
    std::vector<Blender> blenders_;
    Array<SkelBone*> bones_;
    Array<uint32_t> boneJoints_;
    Array<float> boneWeights_;
    /// One entry per joint index, whether or not its bone is registered.
    Array<Matrix4x4> palette_;
    SkelBone* root_ = nullptr;
    /// Not counted: cleared when the owner is destroyed.
    Entity* owner_;
    Map<String, SharedPtr<SkelBone>> boneMap_;
    /// The inverse bind poses' matrices by joint index: they never change, and every palette
    /// refresh reads one.
    Array<Matrix4x4> inverseBinds_;
    /// The owner pose the palette was last computed against, and its inverse with the matrix
    /// of that inverse.
    Transform ownerPose_;
    Transform ownerInverse_;
    Matrix4x4 ownerInverseMatrix_;
    bool ownerGone_ = false;
};

/// The skeleton maker installed at start-up; the caller takes the first reference.
ObjectSkeleton* makeSkeleton(const Array<qBindPose>& bindPoses, Object* owner);

} // namespace qalder
