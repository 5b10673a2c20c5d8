// The frame's records: the game job builds them from the live scene; the render job reads them and
// only finishes the GPU links its functions are marked for.

#include "render/frame/RenderRecords.h"

#include "app/Viewport.h"
#include "app/Window.h"
#include "core/Error.h"
#include "render/frontend/Collector.h"
#include "render/frontend/FrameCleanup.h"
#include "render/frontend/FrameObjects.h"
#include "render/frontend/FrameViews.h"
#include "render/gl/GLCache.h"
#include "render/gl/GLMesh.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/GLShadowMap.h"
#include "render/gl/GLTexture.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ShaderSet.h"
#include "resources/Surface.h"
#include "resources/Texture.h"
#include "scene/BoundingVolume.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/ObjectAttachments.h"
#include "scene/ShadowMap.h"
#include "scene/SpotLight.h"

#include <cstring>

namespace qalder {

namespace {

/// The GL object behind a link, read without a lock; the cache element keeps it alive for the
/// frame.
template <class T> T* gpuObjectOf(const GPULink& link)
{
    // The result may be null when the link has no object yet: finish treats a null captured mesh
    // as not ready.
    return static_cast<T*>(link.get());
}

} // namespace

// A null from the allocator is reported as out of memory; the pointer is returned as the allocator
// gave it.
void* allocateFrameMemory(ScratchAllocator* allocator, size_t size)
{
    void* memory = allocator->allocate(size);
    if (memory == nullptr)
        reportError(1, "ScratchHeap: Out of Memory!");
    return memory;
}

// A null material leaves the list empty with its default fields. Otherwise there is one entry per
// material slot, in slot order, an empty slot keeping a default entry, so entry i matches texture
// i of a MaterialCapture of the same material.
RenderTextureList::RenderTextureList(const Material* material, ScratchAllocator* allocator)
    : ScratchArray<RenderTextureInfo>(allocator)
{
    if (material == nullptr)
        return;
    setCapacity(material->textures.count());
    for (const TextureInfo& slot : material->textures) {
        RenderTextureInfo info;
        info.transform = slot.transform;
        if (Texture* texture = slot.texture.get()) {
            info.glTexture = gpuObjectOf<GLTexture>(texture->gpuObject);
            info.type = texture->type;
        }
        add(info);
    }
    if (ShaderSet* set = material->shaderSet.get())
        glShaderSet = gpuObjectOf<GLShaderSet>(set->gpuObject);
    color = material->color;
    dualSided = material->dualSided ? 1 : 0;
}

// The entries and the material fields are copied into a list living in the given allocator's
// frame.
RenderTextureList::RenderTextureList(const RenderTextureList& source, ScratchAllocator* allocator)
    : ScratchArray<RenderTextureInfo>(allocator),
      glShaderSet(source.glShaderSet),
      color(source.color),
      dualSided(source.dualSided)
{
    append(source);
}

// Without a source the record keeps its defaults, objectId 0 among them, and the frame's object
// table is not fetched.
RenderObject::RenderObject(Object* source, ScratchAllocator* allocator)
{
    // The table only when there is an object to name: light views have none.
    if (source != nullptr)
        capture(*source, FrameObjects::of(allocator), allocator);
}

RenderObject::RenderObject(Object* source, FrameObjects& objects, ScratchAllocator* allocator)
{
    if (source != nullptr)
        capture(*source, objects, allocator);
}

// The transform and skinning matrices are copied into the frame now, so the render job reads this
// frame's pose rather than the live skeleton; objectId is the source's entry in the frame's object
// table.
void RenderObject::capture(Object& source, FrameObjects& objects, ScratchAllocator* allocator)
{
    transform = source.get_xForm();
    objectId = objects.add(&source);
    ObjectSkeleton* skeleton = source.get_skeleton();
    if (skeleton == nullptr)
        return;
    uint32_t count = skeleton->getSkinMatrixCount();
    const Matrix4x4* matrices = skeleton->getSkinMatrices();
    if (count == 0 || matrices == nullptr)
        return;
    // The device uploads the palette into a block of MaxSkinMatrices: more would overrun it.
    if (count > MaxSkinMatrices)
        count = MaxSkinMatrices;
    // Example: a skeleton with more matrices than MaxSkinMatrices keeps only its first
    // MaxSkinMatrices, and skinMatrixCount says so.
    skinMatrices = static_cast<Matrix4x4*>(allocateFrameMemory(allocator, sizeof(Matrix4x4) * count));
    std::memcpy(static_cast<void*>(skinMatrices), matrices, sizeof(Matrix4x4) * count);
    skinMatrixCount = count;
}

// A surface without a mesh gets a meshIndexCount of 0.
SurfaceDrawRange::SurfaceDrawRange(const Surface& surface)
    : primitiveMode(surface.primitiveMode),
      firstIndex(surface.firstIndex),
      indexCount(surface.indexCount),
      firstVertex(surface.firstVertex),
      lastVertex(surface.lastVertex),
      useSpriteHack(surface.useSpriteHack ? 1 : 0),
      meshIndexCount(surface.mesh ? static_cast<int32_t>(surface.mesh->indices.count()) : 0)
{
}

// Shared references are kept to the shader set and to every slot's texture, empty slots included,
// so textures[i] lines up with entry i of the list for linkGPUObjects; a null source leaves both
// empty and material null.
MaterialCapture::MaterialCapture(const Material* source, ScratchAllocator* allocator) : textures(allocator)
{
    if (source == nullptr)
        return;
    material = makeFrameRecord<RenderTextureList>(allocator, source, allocator);
    shaderSet = source->shaderSet;
    textures.setCapacity(source->textures.count());
    for (const TextureInfo& slot : source->textures)
        textures.add(slot.texture);
}

// The cache is asked for the GPU object of the shader set and of each present texture, with the
// dispatcher; hasGPUObjects tells when they exist.
void MaterialCapture::makeGPUObjects(GLCache& cache, ThreadDispatcher* dispatcher) const
{
    if (shaderSet)
        cache.shaderSet(*shaderSet, dispatcher);
    for (const SharedPtr<Texture>& texture : textures) {
        if (texture)
            cache.texture(*texture, dispatcher);
    }
}

// False without a shader set, when its object is not usable, or when any present texture's object
// is not alive; empty texture slots do not count.
bool MaterialCapture::hasGPUObjects() const
{
    if (!shaderSet || !shaderSet->gpuObject.isUsable())
        return false;
    for (const SharedPtr<Texture>& texture : textures) {
        if (texture && !texture->gpuObject.isAlive())
            return false;
    }
    return true;
}

// The GPU objects of the held shader set and textures are written into the list; entries whose
// slot had no texture keep what they had.
void MaterialCapture::linkGPUObjects() const
{
    if (material == nullptr)
        return;
    material->glShaderSet = shaderSet ? gpuObjectOf<GLShaderSet>(shaderSet->gpuObject) : nullptr;
    for (uint32_t i = 0; i < material->count(); ++i) {
        if (const SharedPtr<Texture>& texture = textures[i])
            (*material)[i].glTexture = gpuObjectOf<GLTexture>(texture->gpuObject);
    }
}

// The material capture is built before range and mesh, from the surface's material, which may be
// null.
SurfaceCapture::SurfaceCapture(const Surface& surface, ScratchAllocator* allocator)
    : MaterialCapture(surface.material.get(), allocator), range(surface), mesh(surface.mesh)
{
}

RenderSurface::RenderSurface(Surface* surface, ScratchAllocator* allocator)
{
    prepare(surface, allocator);
}

void RenderSurface::prepare(Surface* surface, ScratchAllocator* allocator)
{
    // A mesh without material has no program to draw with: it waits, like a material without
    // one, for collection to give it its fallback, rather than being recorded as drawing nothing.
    if (surface != nullptr && surface->isReady() && (surface->material || !surface->mesh)) {
        // Held here: the pending reference may be the surface's last.
        SharedPtr<Surface> held = std::move(pendingSurface);
        // The surface is drawable now: the pending state is dropped and the draw fields come from
        // the live surface, the material list from its material, empty when it has none.
        pendingAllocator = nullptr;
        capture = nullptr;
        static_cast<SurfaceDrawRange&>(*this) = SurfaceDrawRange(*surface);
        Mesh* mesh = surface->mesh.get();
        glMesh = mesh ? gpuObjectOf<GLMesh>(mesh->gpuObject) : nullptr;
        material = makeFrameRecord<RenderTextureList>(allocator, surface->material.get(), allocator);
        return;
    }
    // Read before pendingAllocator is overwritten: a record already pending has its reference
    // release registered, so a second pending prepare adds no other.
    bool registered = pendingAllocator != nullptr;
    // The pending surface is held through its reference block until the frame's release; a null
    // surface leaves the record pending without a capture, which finish reports as not drawable.
    pendingSurface = surface ? SharedPtr<Surface>::fromBlock(ReferenceBlock::of(surface)) : SharedPtr<Surface>();
    pendingAllocator = allocator;
    capture = nullptr;
    if (surface != nullptr) {
        // Released by the frame on its own: records are copied, and an earlier capture may
        // still hold what a copy draws.
        capture = makeFrameRecord<SurfaceCapture>(allocator, *surface, allocator);
        addFrameRelease(
            allocator, [](void* captured) { static_cast<SurfaceCapture*>(captured)->~SurfaceCapture(); }, capture);
    }
    if (!registered && surface != nullptr)
        addFrameRelease(
            allocator, [](void* record) { static_cast<RenderSurface*>(record)->pendingSurface.reset(); }, this);
}

// Only a pending record with a live surface is redone; held keeps the surface referenced while
// prepare moves or replaces pendingSurface.
void RenderSurface::recapture()
{
    if (!isPending() || !pendingSurface)
        return;
    SharedPtr<Surface> held = pendingSurface;
    prepare(held.get(), pendingAllocator);
}

// True at once for a record that is not pending. Otherwise false while anything is missing: no
// capture, a captured mesh without its GPU mesh or without a material list, or a list whose GPU
// objects do not all exist yet. A capture with neither mesh nor list finishes with null mesh and
// material.
bool RenderSurface::finish()
{
    if (!isPending())
        return true;
    const SurfaceCapture* captured = capture;
    if (captured == nullptr)
        return false;
    // As Surface::isReady and prepare judge the live surface.
    GLMesh* capturedMesh = captured->mesh ? gpuObjectOf<GLMesh>(captured->mesh->gpuObject) : nullptr;
    if (captured->mesh && (capturedMesh == nullptr || captured->material == nullptr))
        return false;
    RenderTextureList* list = captured->material;
    if (list != nullptr) {
        if (!captured->hasGPUObjects())
            return false;
        captured->linkGPUObjects();
    }
    static_cast<SurfaceDrawRange&>(*this) = captured->range;
    glMesh = capturedMesh;
    material = list;
    // The capture and the pending reference stay until the frame goes: their resources keep the
    // GPU objects drawn from alive, and the game thread releases them.
    pendingAllocator = nullptr;
    return true;
}

RenderLight::RenderLight(Light* light, ScratchAllocator* allocator) : RenderObject(light, allocator)
{
    // The light's volume is the first surface of its model; a model without surfaces is reported
    // as an index error.
    Model* model = light->get_model();
    if (model == nullptr || model->surfaces.isEmpty())
        reportError(1, "Array index out of range!");
    type = light->get_type();
    color = light->get_color();
    castsShadow = light->castsShadow() ? 1 : 0;
    // A spot light gets a shadow record only when it has a shadow map; a directional light with a
    // cascaded map is marked as casting a shadow whatever castsShadow returned.
    if (type == LT_SPOT) {
        auto* spot = static_cast<SpotLight*>(light);
        angle = spot->get_angle();
        innerAngle = spot->get_innerAngle();
        if (SpotShadowMap* map = spot->getShadowMap())
            spotRecord = makeSpotShadowRecord(*map, allocator);
    } else if (type == LT_DIRECTIONAL) {
        if (auto* directional = dynamic_cast<DirectionalLight*>(light)) {
            if (CascadedShadowMap* map = directional->getShadowMap()) {
                castsShadow = 1;
                cascadeRecord = makeCascadeShadowRecord(*map, allocator);
            }
        }
    }
    // Last: once a pending volume has registered its release, nothing may throw and unwind it.
    volume.prepare(model->surfaces[0].get(), allocator);
}

RenderViewport::RenderViewport(const Viewport& viewport, ScratchAllocator* allocator)
    : x(viewport.x),
      y(viewport.y),
      width(viewport.width),
      height(viewport.height),
      cameras(allocator),
      clearColor(viewport.getClearColor()),
      clearEnabled(viewport.isClearEnabled() ? 1 : 0)
{
    // Only present, enabled cameras get records, in the order of the viewport's camera map, each
    // with its own collector.
    const Viewport::CameraMap& layers = viewport.getCameras();
    for (uint32_t i = 0; i < layers.count(); ++i) {
        Camera* camera = layers.valueAt(i).get();
        if (camera != nullptr && camera->isEnabled())
            cameras.add(makeFrameRecord<RenderCamera>(allocator, camera, allocator));
    }
}

// A viewport of a size only, with no cameras of its own.
RenderViewport::RenderViewport(uint32_t w, uint32_t h, ScratchAllocator* allocator)
    : width(w), height(h), cameras(allocator)
{
}

RenderCamera::RenderCamera(Camera* source, ScratchAllocator* allocator) : RenderObject(source, allocator)
{
    // Every camera record, with or without a source, gets a collector in the frame registered as a
    // view, and buckets points at what it gathers; a null source, as for light views, leaves the
    // projection at its default.
    auto* made = makeFrameRecord<Collector>(allocator, allocator);
    viewId = addFrameView(allocator, made);
    buckets = &made->collected;
    if (source != nullptr)
        projection = source->getProjection();
}

Camera* RenderCamera::sourceCamera(ScratchAllocator* allocator) const
{
    // Only cameras make views with an object: light views have none.
    return static_cast<Camera*>(objectOf(*this, allocator));
}

// The collector made for this record, found again by viewId.
Collector& RenderCamera::collector(ScratchAllocator* allocator) const
{
    return frameView(allocator, viewId);
}

RenderWindow::RenderWindow(Window& window, ScratchAllocator* allocator)
    : width(window.get_width()),
      height(window.get_height()),
      handle(window.getHandle()),
      viewports(allocator),
      pickingBatches(allocator),
      pickedObjects(allocator)
{
    Window::PickingMap& requests = window.getPickingRequests();
    for (const SharedPtr<Viewport>& viewport : window.getViewports()) {
        // A null viewport is reported before any record is made for it.
        if (!viewport)
            reportError(1, "Cannot dereference smartpointer: Contained pointer is NULL");
        auto* record = makeFrameRecord<RenderViewport>(allocator, *viewport, allocator);
        viewports.add(record);
        // A viewport with picking requests in the window gets a copy of them in the frame, keyed
        // by its record; one without requests gets no picking entry.
        uint32_t index = requests.find(viewport);
        if (index == requests.count())
            continue;
        ScratchArray<PickingRequest> copy(allocator);
        for (const PickingRequest& request : requests.valueAt(index))
            copy.add(request);
        pickingBatches.insert(record, copy);
    }
    // Once built: a null viewport above unwinds the members itself.
    addFrameRelease(
        allocator, [](void* record) { static_cast<RenderWindow*>(record)->~RenderWindow(); }, this);
}

// A negative cascade count gives no cascades; each cascade is a light-view camera built in place
// in frame memory, each with its own collector.
CascadeShadowRecord* makeCascadeShadowRecord(CascadedShadowMap& map, ScratchAllocator* allocator)
{
    auto* record = makeFrameRecord<CascadeShadowRecord>(allocator, allocator);
    record->cascadeCount = map.cascadeCount > 0 ? static_cast<uint32_t>(map.cascadeCount) : 0;
    record->viewport.width = static_cast<uint32_t>(map.width);
    record->viewport.height = static_cast<uint32_t>(map.height);
    if (record->cascadeCount != 0) {
        record->cascades = static_cast<RenderCamera*>(
            allocateFrameMemory(allocator, sizeof(RenderCamera) * record->cascadeCount));
        for (uint32_t i = 0; i < record->cascadeCount; ++i)
            ::new (record->cascades + i) RenderCamera(nullptr, allocator);
    }
    linkCascadeShadowRecord(*record, map, allocator);
    return record;
}

SpotShadowRecord* makeSpotShadowRecord(SpotShadowMap& map, ScratchAllocator* allocator)
{
    // The map must have a camera: its transform and projection become the record's own camera, the
    // only camera of the record's viewport.
    const Camera* shadowCamera = map.getCamera();
    auto* record = makeFrameRecord<SpotShadowRecord>(allocator, shadowCamera->get_xForm(),
                                                     shadowCamera->getProjection(), allocator);
    record->width = map.width;
    record->height = map.height;
    record->viewport.width = static_cast<uint32_t>(map.width);
    record->viewport.height = static_cast<uint32_t>(map.height);
    record->viewport.cameras.add(&record->camera);
    linkSpotShadowRecord(*record, map, allocator);
    return record;
}

namespace {

/// Points glShadowMap at the map's GPU object, or keeps the map pending until the frame ends.
template <class Record, class GL, class Map>
void linkShadowRecord(Record& record, Map& map, ScratchAllocator* allocator)
{
    // A live GPU object is linked at once and any pending hold dropped; otherwise the map is kept
    // alive through its reference block and its link remembered, so that finishShadowRecord on the
    // render job can make and link the object.
    SharedPtr<GPUObject> object = map.gpuLink.lock();
    if (object) {
        record.glShadowMap = static_cast<GL*>(object.get());
        record.pendingShadowMap.reset();
        record.pendingLink = nullptr;
        return;
    }
    record.glShadowMap = nullptr;
    // Read before the hold is replaced: the release is registered only the first time the record
    // goes pending.
    bool registered = static_cast<bool>(record.pendingShadowMap);
    record.pendingShadowMap = SharedPtr<qRefBase>::fromBlock(ReferenceBlock::of(&map));
    record.pendingLink = &map.gpuLink;
    if (!registered)
        addFrameRelease(
            allocator, [](void* pending) { static_cast<Record*>(pending)->pendingShadowMap.reset(); }, &record);
}

} // namespace

void linkCascadeShadowRecord(CascadeShadowRecord& record, CascadedShadowMap& map, ScratchAllocator* allocator)
{
    linkShadowRecord<CascadeShadowRecord, GLCascadedShadowMap>(record, map, allocator);
}

void linkSpotShadowRecord(SpotShadowRecord& record, SpotShadowMap& map, ScratchAllocator* allocator)
{
    linkShadowRecord<SpotShadowRecord, GLShadowMap>(record, map, allocator);
}

// Example: a directional light casting a shadow gives EnvironmentShadowMat when first and
// DefaultDirectionalShadowMat otherwise; a spot light is chosen by whether it has a shadow record,
// not by castsShadow; every other type gets the point light material.
DefaultMaterialSlot lightMaterialSlot(const RenderLight& light, bool first)
{
    using Slot = DefaultMaterialSlot;
    switch (light.type) {
    case LT_DIRECTIONAL:
        if (first)
            return light.castsShadow ? Slot::EnvironmentShadowMat : Slot::EnvironmentLightMat;
        return light.castsShadow ? Slot::DefaultDirectionalShadowMat : Slot::DefaultDirectionalLightMat;
    case LT_SPOT: return light.spotRecord ? Slot::DefaultSpotLightShadowMat : Slot::DefaultSpotLightMat;
    default: return Slot::DefaultPointLightMat;
    }
}

// A shared reference that keeps the record's object alive beyond the frame table; empty for a
// record of no object.
SharedPtr<Object> RenderObject::holdObject(ScratchAllocator* allocator) const
{
    Object* object = objectOf(*this, allocator);
    return object ? SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)) : SharedPtr<Object>();
}

Object* objectOf(const RenderObject& record, ScratchAllocator* allocator)
{
    // Records of no object need no table: the views of lights are made before any exists.
    return record.objectId != 0 ? FrameObjects::of(allocator).at(record.objectId) : nullptr;
}

} // namespace qalder
