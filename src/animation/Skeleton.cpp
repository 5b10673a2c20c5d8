/*
 * Skeleton builds SkelBones from bind-pose records listed parents first, giving each bone a joint
 * index, an inverse bind transform and a Blender. A bone's Blender sits in the skeleton's
 * blenders_ vector, or is the bone's own when the bone has none there. Every pose change on a bone
 * goes through setWorld. setWorld can record an offset over the animation, moves every descendant
 * by the same delta, writes the masked components and notifies. The skeleton observes each
 * registered bone and recomputes that joint's palette matrix as owner inverse × world × inverse
 * bind. The owner is watched for destruction, and bones may outlive the skeleton: the destructor
 * detaches them and gives each its own copy of its blender.
 */
#include "animation/Skeleton.h"

#include "core/Assert.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "resources/Model.h"
#include "scene/Object.h"

#include <cstring>

namespace qalder {

// blender_ points into blenders_. Both constructors size that vector before creating any bone, and
// it must not be resized afterwards, or the pointers would dangle.
SkelBone::SkelBone(Skeleton* owningSkeleton, const qBindPose& record, const Transform& inverseBindPose, int joint)
    : Bone(record.name), jointIndex_(joint), skeleton_(owningSkeleton), inverseBind_(inverseBindPose)
{
    // The skeleton keeps a blender for each of its joints; a bone without one keeps its own.
    if (owningSkeleton != nullptr && joint >= 0 && static_cast<size_t>(joint) < owningSkeleton->blenders_.size()) {
        blender_ = &owningSkeleton->blenders_[static_cast<size_t>(joint)];
    } else {
        ownBlender_ = std::make_unique<Blender>();
        blender_ = ownBlender_.get();
    }
}

// This does nothing when the bone already has its own blender. Otherwise it copies the shared
// blender so the bone keeps its state after the skeleton's vector is gone.
void SkelBone::keepBlender()
{
    if (ownBlender_ != nullptr)
        return;
    ownBlender_ = std::make_unique<Blender>(*blender_);
    blender_ = ownBlender_.get();
}

Entity* SkelBone::getOwner() const
{
    return skeleton_ != nullptr ? skeleton_->getOwner() : nullptr;
}

void SkelBone::requireOwner() const
{
    // Reports error 1 when the bone has been detached from its skeleton or the owner has been
    // destroyed.
    if (skeleton_ == nullptr || skeleton_->isOwnerGone())
        reportError(1, String("Cannot move the bone \"", name, "\": its object is gone"));
}

Transform SkelBone::ownerTransform() const
{
    requireOwner();
    Entity* owner = getOwner();
    // With a null owner and no error, the owner is taken as identity.
    return owner != nullptr ? owner->get_xForm() : Transform();
}

void SkelBone::set_xForm(const Transform& t)
{
    setWorld(t, LT_ALL);
}

void SkelBone::set_xForm(const Transform& t, bool recordOffset)
{
    setWorld(t, LT_ALL, recordOffset);
}

// q is a world rotation measured from the owner and the bind pose. With an identity owner and q
// identity, the model rotation equals the bind rotation. Only the rotation is written.
void SkelBone::setRotation(const Quaternion& q)
{
    Transform owner = ownerTransform();
    Transform model = owner.inverse() * get_xForm();
    Quaternion bind = inverseBind_.inverse().get_quaternion();
    model.set_quaternion(owner.get_quaternion().inverse() * q * bind);
    setWorld(owner * model, LT_ROTATION);
}

void SkelBone::setRotation(float x, float y, float z, float angle)
{
    setRotation(Quaternion(Vector3(x, y, z), angle));
}

void SkelBone::setRotation(const Vector3& axis, float angle)
{
    setRotation(Quaternion(axis, angle));
}

void SkelBone::rotate(const Quaternion& q)
{
    Transform turned = get_xForm();
    turned.rotate(q);
    setWorld(turned, LT_ROTATION);
}

void SkelBone::rotate(float x, float y, float z, float angle)
{
    rotate(Quaternion(Vector3(x, y, z), angle));
}

void SkelBone::rotate(const Vector3& axis, float angle)
{
    rotate(Quaternion(axis, angle));
}

void SkelBone::relRotate(const Quaternion& q)
{
    Transform turned = get_xForm();
    turned.relRotate(q);
    setWorld(turned, LT_ROTATION);
}

void SkelBone::relRotate(float x, float y, float z, float angle)
{
    relRotate(Quaternion(Vector3(x, y, z), angle));
}

void SkelBone::relRotate(const Vector3& axis, float angle)
{
    relRotate(Quaternion(axis, angle));
}

void SkelBone::setPosition(float x, float y, float z)
{
    setPosition(Vector3(x, y, z));
}

void SkelBone::setPosition(const Vector3& v)
{
    // v is taken from the owner's position and added to the bind position, the same way
    // setRotation is relative to the bind rotation: setPosition(0, 0, 0) on an owner at the
    // origin puts the bone back where the bind pose has it.
    Transform owner = ownerTransform();
    Transform model = owner.inverse() * get_xForm();
    // For example, an owner at (5,0,0) with no turn or scale, a bind position of (0,1,0) and v =
    // (5,0,0) give a model position of (0,1,0) and a world position of (5,1,0).
    model.setPosition(v - owner.get_position() + inverseBind_.inverse().get_position());
    setWorld(owner * model, LT_TRANSLATION);
}

void SkelBone::translate(float x, float y, float z)
{
    translate(Vector3(x, y, z));
}

void SkelBone::translate(const Vector3& v)
{
    Transform moved = get_xForm();
    moved.translate(v);
    setWorld(moved, LT_TRANSLATION);
}

void SkelBone::relTranslate(float x, float y, float z)
{
    relTranslate(Vector3(x, y, z));
}

void SkelBone::relTranslate(const Vector3& v)
{
    Transform moved = get_xForm();
    moved.relTranslate(v);
    setWorld(moved, LT_TRANSLATION);
}

void SkelBone::setScale(float s)
{
    setScale(Vector3(s, s, s));
}

void SkelBone::setScale(float x, float y, float z)
{
    setScale(Vector3(x, y, z));
}

void SkelBone::setScale(const Vector3& v)
{
    Transform owner = ownerTransform();
    Transform model = owner.inverse() * get_xForm();
    // Dividing by the inverse-bind scale multiplies by the bind scale. For example, v = 2, owner
    // scale 1 and inverse-bind scale 2 give a model scale of 1.
    model.setScale(v / owner.get_scale() / inverseBind_.get_scale());
    setWorld(owner * model, LT_SCALE);
}

void SkelBone::scale(float s)
{
    scale(Vector3(s, s, s));
}

void SkelBone::scale(float x, float y, float z)
{
    scale(Vector3(x, y, z));
}

void SkelBone::scale(const Vector3& v)
{
    Transform scaled = get_xForm();
    scaled.scale(v);
    setWorld(scaled, LT_SCALE);
}

void SkelBone::set_quaternion(const Quaternion& q)
{
    setRotation(q);
}

Entity* SkelBone::getPhysicsEntity()
{
    Entity* owner = getOwner();
    return owner != nullptr ? owner : this;
}

// A null parent is ignored, so this cannot detach a bone. Otherwise the bone leaves its old
// parent's child list before joining the new one.
void SkelBone::setParent(SkelBone* newParent)
{
    if (newParent == nullptr)
        return;
    if (parent_ != nullptr) {
        uint32_t index = parent_->children_.find(this);
        if (index != parent_->children_.count())
            parent_->children_.removeAt(index);
    }
    parent_ = newParent;
    newParent->children_.add(this);
}

void SkelBone::setWorld(const Transform& t, uint8_t mask, bool recordOffset)
{
    // The difference between the pose set now and the last animated one stays on top of
    // later animated poses.
    if (recordOffset)
        blender_->setOffset(t * blender_->getApplied().toTransform().inverse());
    // The delta must be taken before the pose below is overwritten, because it needs the old
    // transform.
    Transform delta = t * get_xForm().inverse();
    const Transform offset = blender_->getOffset();
    carryChildren(recordOffset ? &offset : nullptr, delta);

    Transform& pose = transform();
    if (mask & LT_ROTATION)
        pose.setRotation(t.get_quaternion());
    if (mask & LT_TRANSLATION)
        pose.setPosition(t.get_position());
    if (mask & LT_SCALE)
        pose.setScale(t.get_scale());
    notify(mask);
}

// Each descendant's blender offset becomes the recorded offset when there is one, otherwise
// identity. Each descendant is then moved by delta and notified, which refreshes its palette
// entry.
void SkelBone::carryChildren(const Transform* offsetPose, const Transform& delta)
{
    for (uint32_t i = 0; i < children_.count(); ++i) {
        SkelBone* child = children_[i];
        child->blender_->setOffset(offsetPose != nullptr ? *offsetPose : Transform());
        child->carryChildren(offsetPose, delta);
        child->transform() = delta * child->get_xForm();
        child->notify(LT_ALL);
    }
}

// A record's pose is in model space. World pose = owner pose × bind, and local_ = parent world⁻¹ ×
// world. root_ is the first record with no parent. Palette entries are default matrices until
// their bone first notifies.
Skeleton::Skeleton(const Array<qBindPose>& records, Entity* ownerEntity) : owner_(ownerEntity)
{
    uint32_t n = records.count();
    blenders_.resize(n);
    bones_.setCapacity(n);
    palette_.setCapacity(n);
    inverseBinds_.setCapacity(n);
    built_.setCapacity(n);
    Transform ownerPose = ownerEntity != nullptr ? ownerEntity->get_xForm() : Transform();
    for (uint32_t i = 0; i < n; ++i) {
        const qBindPose& record = records[i];
        const Transform& bind = record.pose;
        // A parent must come before its child.
        if (record.parent >= 0 && static_cast<uint32_t>(record.parent) >= i)
            reportError(1, "Array index out of range!");
        SkelBone* bone = new SkelBone(this, record, bind.inverse(), static_cast<int>(i));
        built_.add(SharedPtr<SkelBone>(bone));
        palette_.add(Matrix4x4());
        inverseBinds_.add(bone->inverseBind_.getMatrix());
        if (record.parent >= 0)
            bone->setParent(built_[static_cast<uint32_t>(record.parent)].get());
        else if (root_ == nullptr)
            root_ = bone;
        bone->transform() = ownerPose * bind;
        if (bone->parent_ != nullptr)
            bone->local_ = bone->parent_->get_xForm().inverse() * bone->get_xForm();
        addBone(bone, bind);
    }
    Q_ASSERT(palette_.count() == n);
    // Only once built: a constructor that throws runs no destructor to leave the owner again.
    watchOwner();
}

Skeleton::Skeleton(const Skeleton& other, Entity* ownerEntity) : owner_(ownerEntity)
{
    uint32_t n = other.built_.count();
    // The blenders with their poses and offsets; each bone takes its blender's target below.
    blenders_ = other.blenders_;
    bones_.setCapacity(other.bones_.count());
    built_.setCapacity(n);
    palette_ = other.palette_;
    inverseBinds_ = other.inverseBinds_;
    for (uint32_t i = 0; i < n; ++i) {
        const SkelBone& source = *other.built_[i];
        qBindPose record;
        record.name = source.name;
        SkelBone* bone = new SkelBone(this, record, source.inverseBind_, source.jointIndex_);
        built_.add(SharedPtr<SkelBone>(bone));
        // Parents come before their children, so the parent's copy exists already.
        if (source.parent_ != nullptr)
            bone->setParent(built_[static_cast<uint32_t>(source.parent_->jointIndex_)].get());
        if (other.root_ == &source)
            root_ = bone;
        bone->transform() = source.get_xForm();
        bone->local_ = source.local_;
        bone->weight_ = source.weight_;
        bone->blender_->target = bone;
        // Only the bones that the source registered under their name are registered again. A later
        // bone with a duplicate name stays built but unregistered.
        if (other.boneMap_.contains(source.name) && other.boneMap_.valueAt(other.boneMap_.find(source.name)) == &source)
            addBone(bone, Transform());
    }
    watchOwner();
}

// The bones are shared, and a script may still hold one. Each bone is detached from observers,
// skeleton, parent and children so it points at nothing freed.
Skeleton::~Skeleton()
{
    if (owner_ != nullptr)
        owner_->removeObserver(this, NT_DESTRUCTION);
    for (uint32_t i = 0; i < built_.count(); ++i) {
        SkelBone* bone = built_[i].get();
        bone->removeObserver(this, NT_UPDATE);
        bone->skeleton_ = nullptr;
        bone->parent_ = nullptr;
        bone->children_.clear();
        bone->blender_->target = nullptr;
        // A bone a script still holds keeps its blender past the skeleton's.
        bone->keepBlender();
    }
}

void Skeleton::watchOwner()
{
    // A script may hold the skeleton or its bones past the object: the pointer must not.
    if (owner_ != nullptr)
        owner_->addObserver(this, NT_DESTRUCTION, nullptr, &Skeleton::onOwnerDestroyed);
}

void Skeleton::onOwnerDestroyed(const void* /*source*/)
{
    owner_ = nullptr;
    ownerGone_ = true;
}

// A blender is attached to the bone only when it has no target yet. bones_, boneJoints_ and
// boneWeights_ stay index-aligned. A duplicate name ends the call before registration or
// observing.
void Skeleton::addBone(SkelBone* bone, const Transform& modelPose)
{
    if (bone->blender_->target == nullptr)
        bone->blender_->attach(bone, modelPose);
    if (boneMap_.contains(bone->name))
        return;
    bones_.add(bone);
    boneJoints_.add(static_cast<uint32_t>(bone->jointIndex_));
    boneWeights_.add(bone->weight_);
    boneMap_.insert(bone->name, SharedPtr<SkelBone>(bone));
    bone->addObserver(this, NT_UPDATE, &Skeleton::updatePalette);
}

ObjectSkeleton* Skeleton::copyFor(Object* newOwner) const
{
    return new Skeleton(*this, newOwner);
}

SkelBone* Skeleton::getBone(const String& boneName) const
{
    uint32_t index = boneMap_.find(boneName);
    return index != boneMap_.count() ? boneMap_.valueAt(index).get() : nullptr;
}

// An unknown name leaves the root unchanged.
void Skeleton::setRootBone(const String& boneName)
{
    SkelBone* bone = getBone(boneName);
    if (bone == nullptr)
        return;
    root_ = bone;
    // Setting its own pose again refreshes its offset, its children and the palette.
    Transform pose = bone->get_xForm();
    bone->set_xForm(pose);
}

void Skeleton::set_xForm(const Transform& t)
{
    if (root_ != nullptr)
        root_->set_xForm(t);
}

const Transform& Skeleton::get_xForm() const
{
    return root_ != nullptr ? root_->get_xForm() : identityTransform;
}

namespace {

using Column = float __attribute__((vector_size(16)));

/// out = a x b for column-major affine matrices (bottom row 0 0 0 1), four elements at a time.
[[gnu::always_inline]] inline void multiply(const float* a, const float* b, float* out)
{
    // Column j of out is a times column j of b. Only b's translation column adds a's fourth
    // column, which keeps its w at 1 for affine inputs.
    const Column a0 = loadUnaligned<Column>(a);
    const Column a1 = loadUnaligned<Column>(a + 4);
    const Column a2 = loadUnaligned<Column>(a + 8);
    const Column r0 = a0 * b[0] + a1 * b[1] + a2 * b[2];
    const Column r1 = a0 * b[4] + a1 * b[5] + a2 * b[6];
    const Column r2 = a0 * b[8] + a1 * b[9] + a2 * b[10];
    const Column r3 = a0 * b[12] + a1 * b[13] + a2 * b[14] + loadUnaligned<Column>(a + 12);
    std::memcpy(out, &r0, sizeof r0);
    std::memcpy(out + 4, &r1, sizeof r1);
    std::memcpy(out + 8, &r2, sizeof r2);
    std::memcpy(out + 12, &r3, sizeof r3);
}

/// Transform::getMatrix's matrix, built here without touching the transform's cache.
void poseMatrix(const Transform& t, float* m)
{
    // Normalizing keeps a drifted quaternion from scaling the matrix. Each rotation column is then
    // scaled by its own axis, giving translate × rotate × scale.
    const Quaternion q = t.get_quaternion().normalized();
    const Vector3& s = t.get_scale();
    const Vector3& p = t.get_position();
    float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = (1.0f - 2.0f * (y * y + z * z)) * s.x;
    m[1] = 2.0f * (x * y + w * z) * s.x;
    m[2] = 2.0f * (x * z - w * y) * s.x;
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - w * z) * s.y;
    m[5] = (1.0f - 2.0f * (x * x + z * z)) * s.y;
    m[6] = 2.0f * (y * z + w * x) * s.y;
    m[7] = 0.0f;
    m[8] = 2.0f * (x * z + w * y) * s.z;
    m[9] = 2.0f * (y * z - w * x) * s.z;
    m[10] = (1.0f - 2.0f * (x * x + y * y)) * s.z;
    m[11] = 0.0f;
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
    m[15] = 1.0f;
}

} // namespace

void Skeleton::updatePalette(const void* source, Observable::UpdateType type)
{
    // An update with no components changes nothing, so the palette is left alone.
    if (type == 0)
        return;
    refreshOwnerInverse();
    refreshPalette(*static_cast<const SkelBone*>(static_cast<const Observable*>(source)));
}

void Skeleton::refreshOwnerInverse()
{
    // Every bone of a frame asks for the same owner inverse: keep it while the owner stays.
    const Transform& ownerPose = owner_ != nullptr ? owner_->get_xForm() : identityTransform;
    // Three inverses and a matrix build are saved for every bone after the first one in a frame.
    if (!samePose(ownerPose, ownerPose_)) {
        ownerPose_ = ownerPose;
        ownerInverse_ = ownerPose.inverse();
        ownerInverseMatrix_ = ownerInverse_.getMatrix();
    }
}

// For a bone still at its constructed pose, owner × bind, the product owner⁻¹ × owner × bind ×
// bind⁻¹ is identity. Skinning then leaves the vertices where they are.
void Skeleton::refreshPalette(const SkelBone& bone)
{
    uint32_t j = static_cast<uint32_t>(bone.jointIndex_);
    Q_ASSERT(j < palette_.count());
    // As matrix products: the owner inverse and the inverse binds have their matrices kept.
    alignas(16) float world[16];
    alignas(16) float model[16];
    poseMatrix(bone.get_xForm(), world);
    multiply(ownerInverseMatrix_.m, world, model);
    multiply(model, inverseBinds_[j].m, palette_[j].m);
}

ObjectSkeleton* makeSkeleton(const Array<qBindPose>& bindPoses, Object* owner)
{
    return new Skeleton(bindPoses, owner);
}

} // namespace qalder
