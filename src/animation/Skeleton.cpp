#include "animation/Skeleton.h"

#include "core/Error.h"
#include "resources/Model.h"
#include "scene/Object.h"

namespace qalder {

SkelBone::SkelBone(Skeleton* owningSkeleton, const qBindPose& record, const Transform& inverseBindPose, int joint)
    : Bone(record.name), jointIndex(joint), skeleton(owningSkeleton), inverseBind(inverseBindPose)
{
}

Entity* SkelBone::getOwner() const
{
    return skeleton != nullptr ? skeleton->owner : nullptr;
}

void SkelBone::requireOwner() const
{
    if (skeleton == nullptr || skeleton->isOwnerGone())
        reportError(1, String("Cannot move the bone \"", name, "\": its object is gone"));
}

Transform SkelBone::ownerTransform() const
{
    requireOwner();
    Entity* owner = getOwner();
    return owner != nullptr ? owner->get_xForm() : Transform();
}

void SkelBone::set_xForm(const Transform& t)
{
    setWorld(t, LT_ALL);
}

void SkelBone::setRotation(const Quaternion& q)
{
    Transform owner = ownerTransform();
    Transform model = owner.inverse() * get_xForm();
    Quaternion bind = inverseBind.inverse().get_quaternion();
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
    model.setPosition(v - owner.get_position() + inverseBind.inverse().get_position());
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
    model.setScale(v / owner.get_scale() / inverseBind.get_scale());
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

void SkelBone::setParent(SkelBone* newParent)
{
    if (newParent == nullptr)
        return;
    if (parent != nullptr) {
        uint32_t index = parent->children.find(this);
        if (index != parent->children.count())
            parent->children.removeAt(index);
    }
    parent = newParent;
    newParent->children.add(this);
}

void SkelBone::setWorld(const Transform& t, uint8_t mask)
{
    // The difference between the pose set now and the last animated one stays on top of
    // later animated poses.
    if (recordOffset)
        blender.offset = t * blender.applied.inverse();
    Transform delta = t * get_xForm().inverse();
    carryChildren(recordOffset ? &blender.offset : nullptr, delta);

    Transform& pose = transform();
    if (mask & LT_ROTATION)
        pose.setRotation(t.get_quaternion());
    if (mask & LT_TRANSLATION)
        pose.setPosition(t.get_position());
    if (mask & LT_SCALE)
        pose.setScale(t.get_scale());
    notify(mask);
}

void SkelBone::carryChildren(const Transform* offsetPose, const Transform& delta)
{
    for (uint32_t i = 0; i < children.count(); ++i) {
        SkelBone* child = children[i];
        child->blender.offset = offsetPose != nullptr ? *offsetPose : Transform();
        child->carryChildren(offsetPose, delta);
        child->transform() = delta * child->get_xForm();
        child->notify(LT_ALL);
    }
}

Skeleton::Skeleton(const Array<qBindPose>& records, Entity* ownerEntity) : owner(ownerEntity)
{
    uint32_t n = records.count();
    bones.setCapacity(n);
    palette.setCapacity(n);
    built_.setCapacity(n);
    Transform ownerPose = ownerEntity != nullptr ? ownerEntity->get_xForm() : Transform();
    for (uint32_t i = 0; i < n; ++i) {
        const qBindPose& record = records[i];
        const Transform& bind = record.pose;
        SkelBone* bone = new SkelBone(this, record, bind.inverse(), static_cast<int>(i));
        built_.add(SharedPtr<SkelBone>(bone));
        palette.add(Matrix4x4());
        // A parent must come before its child: a later one is out of range here.
        if (record.parent >= 0) {
            uint32_t parentIndex = static_cast<uint32_t>(record.parent);
            bone->setParent(built_[parentIndex < i ? parentIndex : n].get());
        } else if (root == nullptr) {
            root = bone;
        }
        bone->transform() = ownerPose * bind;
        if (bone->parent != nullptr)
            bone->local = bone->parent->get_xForm().inverse() * bone->get_xForm();
        addBone(bone, bind);
    }
    // Only once built: a constructor that throws runs no destructor to leave the owner again.
    watchOwner();
}

Skeleton::Skeleton(const Skeleton& other, Entity* ownerEntity) : owner(ownerEntity)
{
    uint32_t n = other.built_.count();
    bones.setCapacity(other.bones.count());
    built_.setCapacity(n);
    palette = other.palette;
    for (uint32_t i = 0; i < n; ++i) {
        const SkelBone& source = *other.built_[i];
        qBindPose record;
        record.name = source.name;
        SkelBone* bone = new SkelBone(this, record, source.inverseBind, source.jointIndex);
        built_.add(SharedPtr<SkelBone>(bone));
        // Parents come before their children, so the parent's copy exists already.
        if (source.parent != nullptr)
            bone->setParent(built_[static_cast<uint32_t>(source.parent->jointIndex)].get());
        if (other.root == &source)
            root = bone;
        bone->transform() = source.get_xForm();
        bone->local = source.local;
        bone->weight = source.weight;
        bone->recordOffset = source.recordOffset;
        bone->blender = source.blender;
        bone->blender.target = bone;
        if (other.boneMap_.contains(source.name) && other.boneMap_.valueAt(other.boneMap_.find(source.name)) == &source)
            addBone(bone, Transform());
    }
    watchOwner();
}

Skeleton::~Skeleton()
{
    if (owner != nullptr)
        owner->removeObserver(this, NT_DESTRUCTION);
    for (uint32_t i = 0; i < built_.count(); ++i) {
        SkelBone* bone = built_[i].get();
        bone->removeObserver(this, NT_UPDATE);
        bone->skeleton = nullptr;
        bone->parent = nullptr;
        bone->children.clear();
        bone->blender.target = nullptr;
    }
}

void Skeleton::watchOwner()
{
    // A script may hold the skeleton or its bones past the object: the pointer must not.
    if (owner != nullptr)
        owner->addObserver(this, NT_DESTRUCTION, nullptr, &Skeleton::onOwnerDestroyed);
}

void Skeleton::onOwnerDestroyed(const void* /*source*/)
{
    owner = nullptr;
    ownerGone_ = true;
}

void Skeleton::addBone(SkelBone* bone, const Transform& modelPose)
{
    if (bone->blender.target == nullptr)
        bone->blender.attach(bone, modelPose);
    if (boneMap_.contains(bone->name))
        return;
    bones.add(bone);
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

void Skeleton::setRootBone(const String& boneName)
{
    SkelBone* bone = getBone(boneName);
    if (bone == nullptr)
        return;
    root = bone;
    // Setting its own pose again refreshes its offset, its children and the palette.
    Transform pose = bone->get_xForm();
    bone->set_xForm(pose);
}

void Skeleton::set_xForm(const Transform& t)
{
    if (root != nullptr)
        root->set_xForm(t);
}

const Transform& Skeleton::get_xForm() const
{
    return root != nullptr ? root->get_xForm() : identityTransform;
}

void Skeleton::updatePalette(const void* source, Observable::UpdateType type)
{
    if (type == 0)
        return;
    const SkelBone* bone = static_cast<const SkelBone*>(static_cast<const Observable*>(source));
    // Every bone of a frame asks for the same owner inverse: keep it while the owner stays.
    const Transform& ownerPose = owner != nullptr ? owner->get_xForm() : identityTransform;
    if (!samePose(ownerPose, ownerPose_)) {
        ownerPose_ = ownerPose;
        ownerInverse_ = ownerPose.inverse();
    }
    palette[static_cast<uint32_t>(bone->jointIndex)] = (ownerInverse_ * bone->get_xForm() * bone->inverseBind)
                                                           .getMatrix();
}

ObjectSkeleton* makeSkeleton(const Array<qBindPose>& bindPoses, Object* owner)
{
    return new Skeleton(bindPoses, owner);
}

} // namespace qalder
