// Game side of the renderer: runs on the game job while a frame is collected and reads the live
// objects it draws lines for.

#include "render/frontend/DebugInfo.h"

#include "animation/Skeleton.h"
#include "math/Box.h"
#include "math/Pyramid.h"
#include "math/Sphere.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Surface.h"
#include "scene/BoundingVolume.h"
#include "scene/DebugLines.h"
#include "scene/EntityProxy.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"
#include "scene/PrimitiveMeshes.h"

namespace qalder {

namespace {

/// The level-3 sphere's triangles as lines, scaled by radius around centre.
void addSphere(Mesh& mesh, const Vector3& centre, float radius)
{
    addTriangleEdges(mesh, *createSphereMesh(3), [&](const Vector3& p) { return p * radius + centre; });
}

/// The object's own proxy placed by the object, then the proxy of every bone of its ragdoll
/// placed by its bone, in bone order: each draws its own geometry.
void addObjectProxyLines(Mesh& lines, Object& object)
{
    if (const EntityProxy* proxy = object.get_proxy())
        proxy->addDebugLines(lines, object.get_xForm());
    ObjectRagdoll* ragdoll = object.get_ragdoll();
    if (ragdoll == nullptr)
        return;
    Array<Entity*> bones;
    ragdoll->getBones(bones);
    for (Entity* bone : bones) {
        if (bone == nullptr)
            continue;
        if (const EntityProxy* proxy = bone->get_proxy())
            proxy->addDebugLines(lines, bone->get_xForm());
    }
}

/// A line from every bone's parent to the bone, in bone order, and both ends as joints. The
/// positions are the bones' own world poses: the skin matrices are relative to the owner and
/// the bind pose, so they hold no bone position.
void addSkeletonLines(Mesh& lines, Mesh& joints, const Skeleton& skeleton, const Vector3& offset)
{
    for (const SkelBone* bone : skeleton.getBones()) {
        if (bone == nullptr || bone->getParent() == nullptr)
            continue;
        const Vector3 from = bone->getParent()->get_xForm().get_position() + offset;
        const Vector3 to = bone->get_xForm().get_position() + offset;
        addLine(lines, from, to);
        for (const Vector3& joint : {from, to}) {
            joints.indices.add(joints.positions.count());
            joints.positions.add(joint);
        }
    }
}

} // namespace

bool DebugInfo::isEnabled(Part part) const
{
    switch (part) {
    case DP_BOUNDING_SPHERES: return boundingvolumes != 0;
    case DP_PROXIES: return proxies != 0;
    case DP_SKELETON_BONES:
    case DP_SKELETON_JOINTS: return skeletons != 0;
    case DP_COLLECTED_VOLUMES: return collectVolumes != 0;
    default: return false;
    }
}

void DebugInfo::makePart(Part part)
{
    Color colour = BLUE;
    PrimitiveMode mode = PM_LINES;
    switch (part) {
    case DP_PROXIES: colour = RED; break;
    case DP_SKELETON_BONES: colour = GREEN; break;
    case DP_SKELETON_JOINTS:
        colour = MAGENTA;
        mode = PM_POINTS;
        break;
    case DP_COLLECTED_VOLUMES: colour = PURPLE; break;
    default: break;
    }
    // No shader set: collection gives it the unlit fallback, and it keeps its colour.
    SharedPtr<Material> material(new Material(MT_OPAQUE));
    material->mode = DM_EMISSIVE;
    material->color = colour;
    meshes_[part] = SharedPtr<Mesh>(new Mesh());
    surfaces_[part] = SharedPtr<Surface>(new Surface(mode));
    surfaces_[part]->material = material;
}

void DebugInfo::createResources()
{
    for (uint32_t i = 0; i < DP_COUNT; ++i) {
        surfaces_[i].reset();
        meshes_[i].reset();
    }
    const Part order[] = {DP_BOUNDING_SPHERES, DP_PROXIES, DP_COLLECTED_VOLUMES, DP_SKELETON_BONES, DP_SKELETON_JOINTS};
    for (Part part : order) {
        if (isEnabled(part))
            makePart(part);
    }
}

void DebugInfo::update(Object* object)
{
    if (object == nullptr)
        return;
    if (Mesh* proxyLines = meshes_[DP_PROXIES].get(); proxies && proxyLines != nullptr)
        addObjectProxyLines(*proxyLines, *object);
    Mesh* boneLines = meshes_[DP_SKELETON_BONES].get();
    Mesh* joints = meshes_[DP_SKELETON_JOINTS].get();
    if (skeletons && boneLines != nullptr && joints != nullptr) {
        // Only the animation system's skeletons know their bones.
        if (const auto* skeleton = dynamic_cast<const Skeleton*>(object->get_skeleton()))
            addSkeletonLines(*boneLines, *joints, *skeleton, skeletonOffset);
    }
    Mesh* spheres = meshes_[DP_BOUNDING_SPHERES].get();
    if (!boundingvolumes || spheres == nullptr)
        return;
    BoundingVolume* volume = object->getVolume();
    const Shape* shape = volume ? volume->getShape() : nullptr;
    if (shape == nullptr)
        return;
    if (shape->getType() == ST_SPHERE) {
        const auto& sphere = static_cast<const Sphere&>(*shape);
        addSphere(*spheres, sphere.centre, sphere.radius);
        return;
    }
    // Other volumes: the sphere around their bounds.
    AABox bounds;
    shape->getBounds(bounds);
    addSphere(*spheres, (bounds.min + bounds.max) * 0.5f, (bounds.max - bounds.min).length() * 0.5f);
}

void DebugInfo::drawCollectedVolume(const Shape& shape)
{
    Mesh* volumes = meshes_[DP_COLLECTED_VOLUMES].get();
    if (!collectVolumes || volumes == nullptr)
        return;
    switch (shape.getType()) {
    case ST_BOX: {
        Vector3 corners[8];
        static_cast<const Box&>(shape).getCorners(corners);
        addBoxEdges(*volumes, corners);
        addSphere(*volumes, (corners[0] + corners[7]) * 0.5f, 1.0f);
        break;
    }
    case ST_PYRAMID:
    case ST_FRUSTUM: {
        const Array<Vector3>& points = static_cast<const Pyramid&>(shape).getWorldVertices();
        if (points.count() < 5)
            return;
        for (uint32_t i = 1; i <= 4; ++i)
            addLine(*volumes, points[0], points[i]);
        for (uint32_t i = 1; i <= 4; ++i)
            addLine(*volumes, points[i], points[i % 4 + 1]);
        break;
    }
    default: break;
    }
}

void DebugInfo::refresh(ScratchArray<RenderPair>& bucket, ScratchAllocator* allocator)
{
    const Part order[] = {DP_BOUNDING_SPHERES, DP_PROXIES, DP_COLLECTED_VOLUMES, DP_SKELETON_BONES, DP_SKELETON_JOINTS};
    RenderObject* origin = nullptr;
    for (Part part : order) {
        Mesh* mesh = meshes_[part].get();
        if (!isEnabled(part) || mesh == nullptr || mesh->positions.isEmpty())
            continue;
        // The geometry is in world coordinates already. The frame's own identity record: this
        // object may be gone before the frame is drawn.
        if (origin == nullptr)
            origin = makeFrameRecord<RenderObject>(allocator);
        surfaces_[part]->setMesh(meshes_[part]);
        bucket.add(RenderPair{origin, makeFrameRecord<RenderSurface>(allocator, surfaces_[part].get(), allocator)});
    }
}

void DebugInfo::setDefaultMat(Material* material)
{
    defaultMaterial = material ? SharedPtr<Material>::fromBlock(ReferenceBlock::of(material)) : SharedPtr<Material>();
}

} // namespace qalder
