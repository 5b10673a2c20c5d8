// Game side of the renderer: runs on the game job while a frame is collected and reads the live
// objects it draws lines for.

#pragma once

#include "core/RefBase.h"
#include "core/ScratchArray.h"
#include "core/SharedPtr.h"
#include "math/Vector3.h"
#include "render/frame/RenderRecords.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Surface.h"

#include <cstdint>

namespace qalder {

class Object;
class Shape;

/// Wire-frame debug geometry a camera draws over its view: the bounding spheres and physics
/// proxies of the objects it sees and the volumes its shadow views collect from. Rebuilt every
/// frame during collection, in world coordinates, and drawn with the camera's emissive
/// surfaces. Held by the camera (its debugInfoRef); game thread, except update, which
/// collectors serialise.
class DebugInfo : public qRefBase
{
public:
    /// One kind of geometry: its mesh and the surface drawing it.
    enum Part : uint32_t
    {
        DP_BOUNDING_SPHERES,
        DP_PROXIES,
        DP_SKELETON_BONES,
        DP_SKELETON_JOINTS,
        DP_COLLECTED_VOLUMES,
        DP_COUNT,
    };

    /// Every switch off, no parts.
    DebugInfo() = default;
    ~DebugInfo() override = default;
    DebugInfo(const DebugInfo&) = delete;
    DebugInfo& operator=(const DebugInfo&) = delete;

    /// Fresh parts for the enabled switches (the last frame's go); the others are dropped.
    void createResources();
    /// Adds the geometry of one collected object: the geoms of its physics proxy and of its
    /// ragdoll's bones, its skeleton (a line from each bone's parent to the bone, moved by the
    /// skeleton offset) and its bounding sphere.
    void update(Object* object);
    /// Adds a shadow view's query shape: a box as its twelve edges and a unit sphere at its
    /// centre, a pyramid or frustum as its eight edges; other shapes draw nothing.
    void drawCollectedVolume(const Shape& shape);
    /// Appends a pair for every enabled part that holds geometry to the bucket, in part order
    /// (bounding spheres, proxies, collected volumes, bones, joints), on the frame's allocator.
    void refresh(ScratchArray<RenderPair>& bucket, ScratchAllocator* allocator);

    bool get_skeletons() const { return skeletons != 0; }
    void set_skeletons(bool on) { skeletons = on ? 1 : 0; }
    bool get_boundingvolumes() const { return boundingvolumes != 0; }
    void set_boundingvolumes(bool on) { boundingvolumes = on ? 1 : 0; }
    bool get_proxies() const { return proxies != 0; }
    void set_proxies(bool on) { proxies = on ? 1 : 0; }
    bool get_ragdollCenterOfMass() const { return ragdollCenterOfMass != 0; }
    void set_ragdollCenterOfMass(bool on) { ragdollCenterOfMass = on ? 1 : 0; }
    bool get_collectVolumes() const { return collectVolumes != 0; }
    void set_collectVolumes(bool on) { collectVolumes = on ? 1 : 0; }
    /// Stored only: nothing draws with it.
    void setDefaultMat(Material* material);
    void setSkeletonOffset(const Vector3& offset) { skeletonOffset = offset; }

    const SharedPtr<Mesh>& getMesh(Part part) const { return meshes_[part]; }
    const SharedPtr<Surface>& getSurface(Part part) const { return surfaces_[part]; }

    uint8_t skeletons = 0;
    uint8_t boundingvolumes = 0;
    uint8_t proxies = 0;
    /// Stored only.
    uint8_t ragdollCenterOfMass = 0;
    uint8_t collectVolumes = 0;
    SharedPtr<Material> defaultMaterial;
    Vector3 skeletonOffset{0.0f, 0.0f, 0.0f};

private:
    bool isEnabled(Part part) const;
    void makePart(Part part);

    SharedPtr<Mesh> meshes_[DP_COUNT];
    SharedPtr<Surface> surfaces_[DP_COUNT];
};

} // namespace qalder
