// The frame's records, shared by both halves of the renderer: the game job builds them from the
// live scene; the render job reads them and only finishes the GPU links its functions below are
// marked for.

#pragma once

#include "app/PickingRequest.h"
#include "core/Color.h"
#include "core/DefaultMaterialSlots.h"
#include "core/Map.h"
#include "core/ScratchArray.h"
#include "core/SharedPtr.h"
#include "math/Matrix4x4.h"
#include "math/Projection.h"
#include "math/Transform.h"
#include "resources/GPUObject.h"
#include "resources/LightType.h"
#include "resources/PrimitiveMode.h"

#include <array>
#include <cstdint>

namespace qalder {

class CascadedShadowMap;
class Camera;
class Collector;
class FrameObjects;
class GLCache;
class GLCascadedShadowMap;
class GLMesh;
class GLShaderSet;
class GLShadowMap;
class GLTexture;
class Light;
class Material;
class Mesh;
class Object;
class Scene;
class ShaderSet;
class SpotShadowMap;
class Surface;
class Texture;
class ThreadDispatcher;
class Viewport;
class Window;
class WindowHandle;
struct CascadeShadowRecord;
struct SpotShadowRecord;

// The per-frame snapshot the render job draws from. Every record lives in the scratch frame of
// one DrawingState and is never freed on its own; the few strong references they hold are
// released through the frame's cleanup list (FrameCleanup.h) before the frame goes back.

/// One texture slot of a material as the device binds it.
struct RenderTextureInfo
{
    Transform transform;
    /// Not owned: the cache element holds the texture.
    GLTexture* glTexture = nullptr;
    /// Only type 0 is bound with the material.
    int32_t type = 0;
};
Q_BITWISE_MOVABLE(RenderTextureInfo);

/// The frame form of a material: its texture slots in slot order, its program and colour.
struct RenderTextureList : ScratchArray<RenderTextureInfo>
{
    /// An empty list: default colour, no program, single-sided.
    explicit RenderTextureList(ScratchAllocator* allocator) : ScratchArray<RenderTextureInfo>(allocator) {}
    /// The material's slots with their GPU textures (null for none), program, colour and
    /// sidedness; a null material gives the empty list.
    RenderTextureList(const Material* material, ScratchAllocator* allocator);
    /// A copy of the list on the allocator.
    RenderTextureList(const RenderTextureList& source, ScratchAllocator* allocator);

    GLShaderSet* glShaderSet = nullptr;
    Color color;
    uint8_t dualSided = 0;
};

/// An object as drawn this frame; also the first part of lights and cameras.
struct RenderObject
{
    /// The skinning palette is uploaded into the shaders' matrix block, which holds this many.
    static constexpr uint32_t MaxSkinMatrices = 100;

    /// Identity transform, no skin, no object.
    RenderObject() = default;
    /// Copies the object's transform and, when it has a skeleton (built on first use), its skin
    /// matrices, at most MaxSkinMatrices of them, and names the object in the table of the
    /// allocator's frame. A null object gives the empty record.
    RenderObject(Object* object, ScratchAllocator* allocator);
    /// The same with the frame's table at hand, as a collecting worker has it.
    RenderObject(Object* object, FrameObjects& objects, ScratchAllocator* allocator);

    /// Game side: a new strong reference to the object, null for none. allocator is the
    /// record's frame, which holds the objects picking answers with until it is dropped.
    SharedPtr<Object> holdObject(ScratchAllocator* allocator) const;

    Transform transform;
    /// In the frame's scratch memory, 16-byte aligned; null without a skeleton.
    Matrix4x4* skinMatrices = nullptr;
    uint32_t skinMatrixCount = 0;
    /// The object's id in its frame's FrameObjects, 0 for none; the render job never reads the
    /// object, and the game side reads it through objectOf.
    uint32_t objectId = 0;

private:
    void capture(Object& source, FrameObjects& objects, ScratchAllocator* allocator);
};

/// Game side: the object the record was made from, null for none; allocator is the record's
/// frame.
Object* objectOf(const RenderObject& record, ScratchAllocator* allocator);

/// The part of a surface the device draws: its primitive, index range and mesh size.
struct SurfaceDrawRange
{
    /// All zero: nothing to draw.
    SurfaceDrawRange() = default;
    explicit SurfaceDrawRange(const Surface& surface);

    PrimitiveMode primitiveMode{};
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t lastVertex = 0;
    uint8_t useSpriteHack = 0;
    int32_t meshIndexCount = 0;
};

/// A material as collection found it: its texture list, with the GPU objects that existed then,
/// and the program and textures the render job makes the missing ones from, held until the
/// frame's releases run. Lives in the frame.
struct MaterialCapture
{
    /// The material's list, program and textures; a null material captures nothing.
    MaterialCapture(const Material* material, ScratchAllocator* allocator);

    /// Render job: makes the GPU objects of the program and textures that have none.
    void makeGPUObjects(GLCache& cache, ThreadDispatcher* dispatcher) const;
    /// Render job: whether the program is usable and every texture has its GPU object.
    bool hasGPUObjects() const;
    /// Render job: the list's program and textures as their GPU objects are now (null where
    /// none lives).
    void linkGPUObjects() const;

    /// Null for no material.
    RenderTextureList* material = nullptr;
    SharedPtr<ShaderSet> shaderSet;
    /// The material's textures in slot order, null for empty slots.
    ScratchArray<SharedPtr<Texture>> textures;
};

/// What a pending surface draws with, as collection found it: the render job finishes the
/// surface from this alone, since the game may change the surface and its material while the
/// frame is drawn. Lives in the frame and holds the resources whose GPU objects the render job
/// makes until the frame's releases run.
struct SurfaceCapture : MaterialCapture
{
    /// The surface's draw range, mesh and material (its list without GPU objects yet).
    SurfaceCapture(const Surface& surface, ScratchAllocator* allocator);

    SurfaceDrawRange range;
    SharedPtr<Mesh> mesh;
};

/// One surface as drawn this frame: ready (its GPU objects existed at collection) or pending
/// (the render job finishes it). A pending surface's draw fields stay zero, and glMesh and
/// material null, until it is finished: nothing draws it before.
struct RenderSurface : SurfaceDrawRange
{
    RenderSurface() = default;
    /// Empty pending fields, then prepare.
    RenderSurface(Surface* surface, ScratchAllocator* allocator);

    /// Game thread. Ready surfaces get their draw range, GPU mesh and texture list and drop the
    /// pending reference and capture. Others (and null) become pending on the allocator and
    /// keep their fields, with a new capture; a surface with a mesh but no material counts as
    /// not ready, whatever its mesh.
    void prepare(Surface* surface, ScratchAllocator* allocator);
    /// Game thread, while collecting: prepares a pending surface again once collection has
    /// chosen its material.
    void recapture();
    /// Render job, once the GPU objects of the capture were made: a pending surface whose
    /// captured resources all have them gets its draw fields from the capture. False while it
    /// stays pending.
    bool finish();
    bool isPending() const { return pendingAllocator != nullptr; }

    /// Set by a pending preparation, for collection to choose the surface's material; kept
    /// until the frame's release. The render job reads capture instead.
    SharedPtr<Surface> pendingSurface;
    ScratchAllocator* pendingAllocator = nullptr;
    /// Set by a pending preparation; its frame releases it, finished or not, since it holds
    /// what was drawn.
    SurfaceCapture* capture = nullptr;
    /// Not owned; null for a surface without a mesh, which has nothing to draw.
    GLMesh* glMesh = nullptr;
    RenderTextureList* material = nullptr;
};

/// A light as drawn this frame, with its volume and, when it casts shadows, its shadow view.
struct RenderLight : RenderObject
{
    /// Fatal "Array index out of range!" when the light's model has no surface. Spot lights
    /// with a shadow map and directional lights with a cascaded one get their shadow records.
    RenderLight(Light* light, ScratchAllocator* allocator);

    /// The first surface of the light's model; later ones are ignored.
    RenderSurface volume;
    qLightType type = LT_POINT;
    Color color;
    uint8_t castsShadow = 0;
    /// Directional lights only.
    CascadeShadowRecord* cascadeRecord = nullptr;
    /// Spot lights only.
    float angle = 0.0f;
    float innerAngle = 0.0f;
    SpotShadowRecord* spotRecord = nullptr;
};

/// The default material the lighting pass draws the light with; first: the light is the view's
/// first directional light, drawn together with the environment term.
DefaultMaterialSlot lightMaterialSlot(const RenderLight& light, bool first);

/// A pair of a bucket: the object and one of its surfaces.
using RenderPair = qPair<RenderObject*, RenderSurface*>;

/// The buckets collection sorts a view's surfaces into, by draw mode and material type.
enum class SurfaceBucket : uint32_t
{
    /// Emissive-mode surfaces of translucent materials.
    EmissiveTranslucent,
    /// Other emissive-mode surfaces.
    Emissive,
    /// Normal-mode surfaces of opaque, skin and unknown types, and those without a material.
    Opaque,
    Transparent,
    Additive,
};
constexpr uint32_t SurfaceBucketCount = 5;

/// The buckets the lighting pass lights, drawn into the G-buffer first; also a light's shadow
/// casters, since shadow views are collected with these alone.
inline constexpr SurfaceBucket litBuckets[] = {SurfaceBucket::Opaque, SurfaceBucket::Transparent};
/// The buckets the id pass draws: the surfaces picking can hit.
inline constexpr SurfaceBucket pickingBuckets[] = {SurfaceBucket::Opaque, SurfaceBucket::Transparent,
                                                   SurfaceBucket::Emissive};

/// What one view draws, as collection sorted it: buckets of pairs by draw mode and material
/// type, and the lights. On one allocator.
struct RenderBuckets
{
    explicit RenderBuckets(ScratchAllocator* allocator);

    /// Appends each of other's arrays to the same array here.
    void merge(const RenderBuckets& other);

    ScratchArray<RenderPair>& operator[](SurfaceBucket bucket) { return surfaces[static_cast<uint32_t>(bucket)]; }
    const ScratchArray<RenderPair>& operator[](SurfaceBucket bucket) const
    {
        return surfaces[static_cast<uint32_t>(bucket)];
    }

    /// The surfaces' pairs, by SurfaceBucket.
    std::array<ScratchArray<RenderPair>, SurfaceBucketCount> surfaces;
    /// Directional lights first, then point and spot lights.
    ScratchArray<RenderLight*> lights;
    ScratchArray<RenderLight*> directionalLights;

    /// Surface records this worker made in this collection, by surface: objects that share
    /// a model share them, so the GPU links behind a surface, which every worker reads, are
    /// locked once per worker rather than once per object, and a pending surface is held
    /// once per worker rather than once per object. The render job finishes a shared
    /// pending record once; its other pairs then find it ready.
    static constexpr uint32_t ReadyCacheSize = 16;
    const Surface* readySurfaces[ReadyCacheSize] = {};
    RenderSurface* readyRecords[ReadyCacheSize] = {};
};

/// A rectangle of a window with the cameras it draws, in layer order.
struct RenderViewport
{
    /// The viewport's rectangle, clear colour and switch, and a camera for each live, enabled
    /// camera of its layers.
    RenderViewport(const Viewport& viewport, ScratchAllocator* allocator);
    /// A rectangle without cameras (shadow maps).
    RenderViewport(uint32_t width, uint32_t height, ScratchAllocator* allocator);

    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    ScratchArray<struct RenderCamera*> cameras;
    Color clearColor;
    uint8_t clearEnabled = 0;
};

/// One view: a camera (or a light's shadow camera) with what it sees.
struct RenderCamera : RenderObject
{
    /// The camera's transform and projection and a fresh collector on the allocator, added to
    /// the frame's views. A null camera gives an identity view.
    RenderCamera(Camera* camera, ScratchAllocator* allocator);

    /// Game side: the collector of the view, from the views of the allocator's frame.
    Collector& collector(ScratchAllocator* allocator) const;
    /// Game side: the camera the view was made from; null for the views of lights. allocator
    /// is the frame's.
    Camera* sourceCamera(ScratchAllocator* allocator) const;

    Projection projection;
    /// The view's id among its frame's views (FrameViews.h); the render job reads only buckets.
    uint32_t viewId = 0;
    RenderBuckets* buckets = nullptr;
    /// Set by picking: the buckets of the objects under this camera's picking rays.
    RenderBuckets* pickingBuckets = nullptr;
    /// Position in the state's picking cameras; 0 for none.
    uint32_t pickingIndex = 0;
};

/// One open window of the frame: its viewports and pending picks.
struct RenderWindow
{
    using PickingBatches = ScratchMap<RenderViewport*, ScratchArray<PickingRequest>>;

    /// Size, a strong reference to the platform window, a viewport record per viewport
    /// (fatal "Cannot dereference smartpointer: Contained pointer is NULL" for a null one) and
    /// a copy of the picks queued for each of them. Registers its release with the frame.
    RenderWindow(Window& window, ScratchAllocator* allocator);

    uint32_t width = 0;
    uint32_t height = 0;
    SharedPtr<WindowHandle> handle;
    ScratchArray<RenderViewport*> viewports;
    PickingBatches pickingBatches;
    /// Filled by the render job's id pass: the records of the objects it drew; a record's
    /// position is its picking index. The game side answers the picks with their objects.
    ScratchArray<const RenderObject*> pickedObjects;
};

/// The cascades of one directional light for one viewing camera.
struct CascadeShadowRecord
{
    GLCascadedShadowMap* glShadowMap = nullptr;
    uint32_t cascadeCount = 0;
    /// cascadeCount consecutive light cameras.
    RenderCamera* cascades = nullptr;
    RenderViewport viewport;
    /// Until the render job links the map's GPU object: the map, held, and its link, which the
    /// render job makes the object behind from the record's captured sizes.
    SharedPtr<qRefBase> pendingShadowMap;
    GPULink* pendingLink = nullptr;

    explicit CascadeShadowRecord(ScratchAllocator* allocator) : viewport(0, 0, allocator) {}
};

/// The shadow view of one spot light, through its shadow map's camera as captured.
struct SpotShadowRecord
{
    int32_t width = 0;
    int32_t height = 0;
    RenderCamera camera;
    /// (0, 0, width, height), holding camera.
    RenderViewport viewport;
    GLShadowMap* glShadowMap = nullptr;
    /// As CascadeShadowRecord's.
    SharedPtr<qRefBase> pendingShadowMap;
    GPULink* pendingLink = nullptr;

    /// A view from the shadow camera's transform and projection; the game side collects it
    /// from the light, which the record does not keep.
    SpotShadowRecord(const Transform& transform, const Projection& projection, ScratchAllocator* allocator)
        : camera(nullptr, allocator), viewport(0, 0, allocator)
    {
        camera.transform = transform;
        camera.projection = projection;
    }
};

/// Makes a record in the allocator's frame; fatal "Out of scratch memory!" when it runs out.
template <class T, class... Args> T* makeFrameRecord(ScratchAllocator* allocator, Args&&... args);

/// A cascade record of empty light cameras for the map, linked when its GPU object exists.
CascadeShadowRecord* makeCascadeShadowRecord(CascadedShadowMap& map, ScratchAllocator* allocator);
/// A spot shadow record of the map's camera, linked when its GPU object exists.
SpotShadowRecord* makeSpotShadowRecord(SpotShadowMap& map, ScratchAllocator* allocator);
/// Points the record at the map's GPU object when it lives and drops the pending reference;
/// otherwise keeps the map pending (released with the frame at the latest).
void linkCascadeShadowRecord(CascadeShadowRecord& record, CascadedShadowMap& map, ScratchAllocator* allocator);
void linkSpotShadowRecord(SpotShadowRecord& record, SpotShadowMap& map, ScratchAllocator* allocator);

/// Scratch memory of the frame; fatal "Out of scratch memory!" when it runs out.
void* allocateFrameMemory(ScratchAllocator* allocator, size_t size);

template <class T, class... Args> T* makeFrameRecord(ScratchAllocator* allocator, Args&&... args)
{
    static_assert(alignof(T) <= 16, "scratch memory is 16-byte aligned");
    return ::new (allocateFrameMemory(allocator, sizeof(T))) T(std::forward<Args>(args)...);
}

} // namespace qalder
