/*
 * Drawing for GL4Device: camera set-up writes the view and projection into uniformBuffer_ and a
 * fresh view-projection into viewBuffer_, and per-draw values (camera position, light terms,
 * shadow matrices, colour, model matrices) are gathered in currentValues_ and handed to the shader
 * set when setMaterial runs. drawMesh draws one surface directly, or, when its shader set is
 * instanced, as a one-instance call to drawInstances. Skinning matrices left in singleSkin_ are
 * taken and cleared by the next drawMesh. Directional lights are drawn as a full-screen triangle;
 * other lights as a volume in two stencil passes. Several methods change depth, stencil and cull
 * state and leave it for the restore calls in GL4DeviceStates.cpp.
 */
#include "core/Assert.h"
#include "core/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "render/frame/RenderRecords.h"
#include "render/gl/GL4Device.h"
#include "render/gl/GLErrors.h"
#include "render/gl/GLMesh.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/GLShadowMap.h"
#include "render/gl/GLTexture.h"
#include "resources/Mesh.h"
#include "resources/Surface.h"

#include <GL/glew.h>

#include <cmath>
#include <utility>

namespace qalder {

namespace {

Vector4 toVector4(const Color& c)
{
    return Vector4(c.r, c.g, c.b, c.a);
}

/// Maps clip-space xyz in [-1, 1] to texture space [0, 1] for shadow lookups.
const Matrix4x4& shadowBias()
{
    // Built on the first call only; a function-local static, so its initialisation runs once even
    // across threads. With scale and offset 0.5, clip x = -1 becomes 0.5 * -1 + 0.5 = 0 and x = 1
    // becomes 1.
    static const Matrix4x4 bias = Transform(Quaternion(), Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 0.5f, 0.5f))
                                      .getMatrix();
    return bias;
}

/// Draws once; a dual-sided list draws again with the other faces culled, keeping the mode.
template <class Draw> void drawSides(const RenderTextureList& list, const Draw& draw)
{
    draw();
    if (!list.dualSided)
        return;
    GLint mode = GL_BACK;
    Q_GL(glGetIntegerv(GL_CULL_FACE_MODE, &mode));
    Q_GL(glCullFace(mode == GL_BACK ? GL_FRONT : GL_BACK));
    draw();
    Q_GL(glCullFace(GLenum(mode)));
}

/// The world-to-shadow-texture matrix of a light camera.
Matrix4x4 worldToShadow(const RenderCamera& camera)
{
    // Scale is dropped so the light camera's view is a rigid inverse; the bias is applied last,
    // after view and projection.
    Transform placed = camera.transform;
    placed.setScale(1.0f);
    return shadowBias() * camera.projection.viewProjection(placed.inverse());
}

} // namespace

void GL4Device::setCamera(const RenderCamera& camera)
{
    useCamera(camera, camera.projection);
}

void GL4Device::setViewCamera(const RenderCamera& camera)
{
    // Perspective projections pass through unchanged; for orthogonal ones a copy is altered, so
    // camera.projection itself is never modified.
    if (camera.projection.perspective != ORTHOGONAL) {
        useCamera(camera, camera.projection);
        return;
    }
    // Only these two elements reach the depth row of the product.
    Projection turned = camera.projection;
    turned.m[6] = -turned.m[6];
    turned.m[14] = -turned.m[14];
    useCamera(camera, turned);
}

void GL4Device::useCamera(const RenderCamera& camera, const Projection& cameraProjection)
{
    Q_ASSERT(isOwnerThread());
    // Each camera change clears depth, so nothing drawn for the previous camera occludes this one.
    Q_GL(glClear(GL_DEPTH_BUFFER_BIT));
    Transform placed = camera.transform;
    placed.setScale(1.0f);
    const Matrix4x4& m = placed.getMatrix();
    // With scale 1, elements 12 to 14 of the matrix are the camera's world position.
    currentValues_.set(DS_CAMERA_POS, UniVar(DS_CAMERA_POS, Vector3(m[12], m[13], m[14])));
    // Kept for instanceData, which turns sprite model-views back into world matrices.
    cameraPlaced_ = placed;
    view = placed.inverse();
    projection = cameraProjection;
    Q_GL(glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_));
    // Layout of uniformBuffer_: view in bytes 0 to 63, projection in 64 to 127 (16 floats of 4
    // bytes each).
    Q_GL(glBufferSubData(GL_UNIFORM_BUFFER, 0, 64, view.getMatrix().data()));
    Q_GL(glBufferSubData(GL_UNIFORM_BUFFER, 64, 64, projection.m.data()));
    // New storage rather than a write into the old, which draws still queued may read.
    const Matrix4x4 viewProjection = projection.viewProjection(view);
    Q_GL(glBindBuffer(GL_UNIFORM_BUFFER, viewBuffer_));
    Q_GL(glBufferData(GL_UNIFORM_BUFFER, sizeof(Matrix4x4), viewProjection.data(), GL_STREAM_DRAW));
    Q_GL(glBindBufferBase(GL_UNIFORM_BUFFER, ViewBinding, viewBuffer_));
}

void GL4Device::setLightUniforms(const RenderLight& light)
{
    Q_ASSERT(isOwnerThread());
    switch (light.type) {
    case LT_DIRECTIONAL: {
        // The light's rotation applied to straight down; an unrotated directional light points
        // along -Y.
        Vector3 direction = light.transform.get_quaternion().rotVector3(Vector3(0.0f, -1.0f, 0.0f));
        currentValues_.set(DS_LIGHT_DIR, UniVar(DS_LIGHT_DIR, direction));
        break;
    }
    // Point and spot lights take their range from the transform's y scale.
    case LT_POINT: currentValues_.set(DS_LIGHT_RANGE, UniVar(DS_LIGHT_RANGE, light.transform.get_scale().y)); break;
    case LT_SPOT: {
        // std::cos takes radians, so the angles are full cone angles in radians, halved here. For
        // angle = pi/2 and innerAngle = pi/3: outer = 0.7071, inner = 0.8660, coefficient = 1 /
        // 0.1589 = 6.29.
        float outer = std::cos(light.angle * 0.5f);
        float inner = std::cos(light.innerAngle * 0.5f);
        currentValues_.set(DS_LIGHT_FALLOFF, UniVar(DS_LIGHT_FALLOFF, outer));
        currentValues_.set(DS_LIGHT_COEFFICIENT, UniVar(DS_LIGHT_COEFFICIENT, 1.0f / (inner - outer)));
        currentValues_.set(DS_LIGHT_RANGE, UniVar(DS_LIGHT_RANGE, light.transform.get_scale().y));
        break;
    }
    // Other light types set no light-specific values; whatever an earlier light left stays in
    // currentValues_.
    default: break;
    }
    // The uniforms above are set for every light; shadow textures and matrices only for casters.
    if (!light.castsShadow)
        return;
    if (light.type == LT_SPOT && light.spotRecord != nullptr) {
        const SpotShadowRecord& record = *light.spotRecord;
        // Spot shadow maps go to texture unit 3.
        if (record.glShadowMap != nullptr)
            record.glShadowMap->bindTexture(3);
        currentValues_.set(DS_WORLD_TO_SHADOW0, UniVar(DS_WORLD_TO_SHADOW0, worldToShadow(record.camera)));
    } else if (light.type == LT_DIRECTIONAL && light.cascadeRecord != nullptr) {
        const CascadeShadowRecord& record = *light.cascadeRecord;
        if (record.glShadowMap != nullptr) {
            // Cascade textures are bound starting at unit 3, the same unit a spot map takes.
            unsigned unit = 3;
            record.glShadowMap->bindTextures(unit);
        }
        // At most three matrices are written, to DS_WORLD_TO_SHADOW0 and the two sources after it;
        // with cascadeCount 4, cascade 3 gets none.
        for (uint32_t i = 0; i < record.cascadeCount && i < 3; ++i) {
            auto source = qDataSource(DS_WORLD_TO_SHADOW0 + int32_t(i));
            currentValues_.set(source, UniVar(source, worldToShadow(record.cascades[i])));
        }
    }
}

void GL4Device::setObjectUniforms(uint32_t id)
{
    Q_ASSERT(isOwnerThread());
    currentValues_.set(DS_OBJECT_ID, UniVar(DS_OBJECT_ID, unsigned(id)));
}

void GL4Device::setMaterial(const RenderTextureList* list)
{
    Q_ASSERT(isOwnerThread());
    // A null list changes nothing, not even the bound program.
    if (list == nullptr)
        return;
    GLShaderSet* set = list->glShaderSet;
    if (set == nullptr || !set->isUsable()) {
        // No program to upload to: drawing with none leaves the target untouched.
        Q_GL(glUseProgram(0));
        return;
    }
    set->use();
    // Set before applyUniforms so this list's colour is what the program receives.
    currentValues_.set(DS_COLOR, UniVar(DS_COLOR, toVector4(list->color)));
    applyUniforms(*set);
    for (const RenderTextureInfo& info : *list)
        bindTexture(info);
}

void GL4Device::bindTexture(const RenderTextureInfo& info)
{
    Q_ASSERT(isOwnerThread());
    // Only infos of type 0 are bound, and all to unit 0; with two such textures in a list, the
    // second stays bound.
    if (info.type != 0 || info.glTexture == nullptr)
        return;
    Q_GL(glActiveTexture(GL_TEXTURE0));
    Q_GL(glBindTexture(info.glTexture->target, info.glTexture->name));
}

bool GL4Device::canDraw(const RenderTextureList* list)
{
    return list != nullptr && list->glShaderSet != nullptr && list->glShaderSet->isUsable();
}

void GL4Device::drawMesh(const RenderSurface* surface, const Transform* transform, const RenderTextureList* list)
{
    Q_ASSERT(isOwnerThread());
    // Skinning matrices uploaded for this draw serve it alone.
    const Matrix4x4* skin = std::exchange(singleSkin_, nullptr);
    const uint32_t skinCount = std::exchange(singleSkinCount_, 0u);
    if (surface == nullptr || surface->glMesh == nullptr)
        return;
    // An explicit list overrides the surface's own material.
    const RenderTextureList* used = list != nullptr ? list : surface->material;
    // A material without a program draws nothing; the pass goes on with the next surface.
    if (!canDraw(used))
        return;
    // Without a transform the matrices and singleInstance_ from the previous draw are reused.
    if (transform != nullptr) {
        Transform modelView = view * *transform;
        if (surface->useSpriteHack)
            modelView.setRotation(Quaternion());
        currentValues_.set(DS_MODEL_VIEW_PROJ, UniVar(DS_MODEL_VIEW_PROJ, projection.viewProjection(modelView)));
        currentValues_.set(DS_MODEL_XFORM, UniVar(DS_MODEL_XFORM, transform->getMatrix()));
        singleInstance_ = instanceData(*surface, *transform);
    }
    if (used->glShaderSet->instanced) {
        singleInstance_.palette = InstanceData::NoPalette;
        // Palette 0 is the start of the palette buffer just uploaded; without skinning the
        // instance is marked NoPalette.
        if (skin != nullptr && skinCount != 0) {
            uploadPalettes(skin, skinCount);
            singleInstance_.palette = 0;
        }
        uploadInstances(&singleInstance_, 1);
        drawInstances(surface, used, 0, 1);
        return;
    }
    // The non-instanced path binds the mesh and program itself and calls glDrawRangeElements
    // through drawSides.
    surface->glMesh->bind();
    setMaterial(used);
    Q_GL(glBindBufferRange(GL_UNIFORM_BUFFER, UniformBinding, uniformBuffer_, 0, UniformBufferSize));
    auto draw = [surface] {
        // Indices are 32-bit, so the byte offset is firstIndex * 4; firstIndex 300 gives offset
        // 1200.
        Q_GL(glDrawRangeElements(GLenum(surface->primitiveMode), surface->firstVertex, surface->lastVertex,
                                 GLsizei(surface->indexCount), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(uintptr_t(surface->firstIndex) * 4)));
    };
    drawSides(*used, draw);
}

void GL4Device::uploadInstances(const InstanceData* instances, uint32_t count)
{
    Q_ASSERT(isOwnerThread());
    // A zero count leaves the buffer holding the previous upload.
    if (count == 0)
        return;
    static_assert(sizeof(InstanceData) == sizeof(float) * 16, "instances are tightly packed words");
    // New storage each time: draws still queued go on reading the old.
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_));
    Q_GL(
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * GLsizeiptr(sizeof(InstanceData)), instances, GL_STREAM_DRAW));
    // Unbound so later array-buffer work does not write into it; bindWithInstances attaches it to
    // the mesh by name.
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
}

void GL4Device::uploadPalettes(const Matrix4x4* matrices, uint32_t count)
{
    Q_ASSERT(isOwnerThread());
    if (count == 0)
        return;
    // New storage each time, as for the instances; the buffer texture follows the buffer.
    Q_GL(glBindBuffer(GL_TEXTURE_BUFFER, paletteBuffer_));
    // Each matrix is 64 bytes, so 20 bones upload 1280 bytes.
    Q_GL(glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(count) * GLsizeiptr(sizeof(Matrix4x4)), matrices, GL_STREAM_DRAW));
    Q_GL(glBindBuffer(GL_TEXTURE_BUFFER, 0));
}

void GL4Device::drawInstances(const RenderSurface* surface, const RenderTextureList* list, uint32_t first,
                              uint32_t count)
{
    Q_ASSERT(isOwnerThread());
    if (surface == nullptr || surface->glMesh == nullptr || count == 0)
        return;
    const RenderTextureList* used = list != nullptr ? list : surface->material;
    // Shader sets that are not instanced are skipped here, even if drawable.
    if (!canDraw(used) || !used->glShaderSet->instanced)
        return;
    // The caster program is chosen only inside shadow passes (drawingCasters_) and when the set
    // has one; otherwise the full material is used.
    surface->glMesh->bindWithInstances(instanceBuffer_);
    // A shadow map takes depth alone: neither colour nor textures matter.
    if (drawingCasters_ && used->glShaderSet->casterProgram != 0)
        used->glShaderSet->useCaster();
    else
        setMaterial(used);
    Q_GL(glBindBufferRange(GL_UNIFORM_BUFFER, UniformBinding, uniformBuffer_, 0, UniformBufferSize));
    auto draw = [surface, first, count] {
        // first is passed as the base instance, so per-instance attributes start at that entry of
        // the instance buffer.
        Q_GL(glDrawElementsInstancedBaseInstance(GLenum(surface->primitiveMode), GLsizei(surface->indexCount),
                                                 GL_UNSIGNED_INT,
                                                 reinterpret_cast<const void*>(uintptr_t(surface->firstIndex) * 4),
                                                 GLsizei(count), first));
    };
    drawSides(*used, draw);
}

InstanceData GL4Device::instanceData(const RenderSurface& surface, const Transform& transform) const
{
    Matrix4x4 model;
    if (!surface.useSpriteHack) {
        model = transform.getMatrix();
    } else {
        // Facing the camera: the model-view drawMesh draws a sprite with, placed back in the world.
        Transform modelView = view * transform;
        modelView.setRotation(Quaternion());
        model = (cameraPlaced_ * modelView).getMatrix();
    }
    InstanceData instance;
    // The column-major model is stored as three rows of four: row 0 column 3 (translation x,
    // model[12]) lands in instance.model[3]; the bottom row is dropped.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
            instance.model[4 * row + column] = model[4 * column + row];
    }
    return instance;
}

void GL4Device::drawDirectionalLight(const RenderTextureList* list, const RenderLight* light)
{
    Q_ASSERT(isOwnerThread());
    // Depth writes off and GL_GREATER are left set, including on the early returns below;
    // restoreAfterLights puts back GL_LEQUAL and depth writes.
    Q_GL(glDepthMask(GL_FALSE));
    Q_GL(glDepthFunc(GL_GREATER));
    Mesh* mesh = screenTriangle_.get();
    cache_.mesh(*mesh, &dispatcher_);
    SharedPtr<GPUObject> gpuMesh = mesh->gpuObject.lock();
    auto* glMesh = static_cast<GLMesh*>(gpuMesh.get());
    // No GPU mesh for the screen triangle: nothing is drawn and the light's uniforms are not set.
    if (glMesh == nullptr)
        return;
    // With no light, the light values from the previous light stay in currentValues_.
    if (light != nullptr) {
        currentValues_.set(DS_LIGHT_COLOR, UniVar(DS_LIGHT_COLOR, toVector4(light->color)));
        Transform placed = light->transform;
        placed.setScale(1.0f);
        currentValues_.set(DS_MODEL_XFORM, UniVar(DS_MODEL_XFORM, placed.getMatrix()));
        setLightUniforms(*light);
    }
    if (!canDraw(list))
        return;
    glMesh->bind();
    setMaterial(list);
    // The full-screen triangle is drawn without the stencil test, which is enabled again
    // afterwards whatever its earlier state.
    Q_GL(glDisable(GL_STENCIL_TEST));
    Q_GL(glDrawElements(GL_TRIANGLES, GLsizei(mesh->indices.count()), GL_UNSIGNED_INT, nullptr));
    Q_GL(glEnable(GL_STENCIL_TEST));
}

void GL4Device::drawLightVolume(const RenderLight& light, const RenderTextureList* list)
{
    Q_ASSERT(isOwnerThread());
    // Light uniforms are set before the checks below, so they are updated even if the volume is
    // not drawn.
    setLightUniforms(light);
    Transform placed = light.transform;
    placed.setScale(1.0f);
    // The model matrix drops scale but the model-view keeps it, so the volume mesh is sized by the
    // scale that also gives the range.
    Transform modelView = view * light.transform;
    currentValues_.set(DS_LIGHT_COLOR, UniVar(DS_LIGHT_COLOR, toVector4(light.color)));
    currentValues_.set(DS_MODEL_XFORM, UniVar(DS_MODEL_XFORM, placed.getMatrix()));
    const RenderSurface& volume = light.volume;
    const RenderTextureList* used = list != nullptr ? list : volume.material;
    if (volume.glMesh == nullptr || !canDraw(used))
        return;
    volume.glMesh->bind();
    Q_GL(glDepthFunc(GL_LEQUAL));
    Q_GL(glDisable(GL_CULL_FACE));
    // First pass: the stencil test always passes; where a back face is behind scene depth the
    // stencil is incremented, where a front face is behind it, decremented (front faces that fail
    // the stencil zero it). Pixels whose surface lies inside the volume end nonzero.
    Q_GL(glStencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP));
    Q_GL(glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 0, 0));
    Q_GL(glStencilOpSeparate(GL_FRONT, GL_ZERO, GL_DECR_WRAP, GL_KEEP));
    Q_GL(glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 0, 0));
    currentValues_.set(DS_MODEL_VIEW_PROJ, UniVar(DS_MODEL_VIEW_PROJ, projection.viewProjection(modelView)));
    setMaterial(used);
    Q_GL(glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE));
    // Marking the stencil writes no colour: the light's own fragment stage would run for
    // nothing over the whole volume.
    Array<UniVar>* colourless = used->glShaderSet->useColourless();
    if (colourless != nullptr)
        currentValues_.apply(*colourless);
    Q_GL(glDrawElements(GL_TRIANGLES, GLsizei(volume.meshIndexCount), GL_UNSIGNED_INT, nullptr));
    // The full program is restored for the shading pass; its uniforms were applied by setMaterial
    // above.
    if (colourless != nullptr)
        used->glShaderSet->use();
    Q_GL(glDepthFunc(GL_ALWAYS));
    Q_GL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
    // Second pass shades only nonzero stencil pixels and zeroes them as it goes, so with culling
    // off each pixel is lit once, though both faces cover it, and the stencil is 0 again for the
    // next light.
    Q_GL(glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO));
    Q_GL(glStencilFunc(GL_NOTEQUAL, 0, 0xFF));
    Q_GL(glDrawElements(GL_TRIANGLES, GLsizei(volume.meshIndexCount), GL_UNSIGNED_INT, nullptr));
}

} // namespace qalder
