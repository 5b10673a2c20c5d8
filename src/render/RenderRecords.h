/*
 * Per-frame records that the drawing passes read. Objects carry a transform and optional skin
 * matrices. Cameras add a projection and a collector. Lights add a volume surface and one optional
 * shadow record. Surfaces point at GPU meshes and a texture list. All link through raw pointers
 * into frame storage.
 */
#pragma once

#include "core/Color.h"
#include "core/ScratchArray.h"
#include "core/SharedPtr.h"
#include "math/Matrix4x4.h"
#include "math/Transform.h"
#include "resources/Surface.h"
#include "scene/Projection.h"

#include <cstdint>

namespace qalder {

class Collector;
class GLCascadedShadowMap;
class GLMesh;
class GLShaderSet;
class GLShadowMap;
class GLTexture;
class Object;

struct RenderTextureInfo
{
    Transform transform;
    GLTexture* glTexture = nullptr;
    int32_t type = 0;
};

struct RenderTextureList : ScratchArray<RenderTextureInfo>
{
    explicit RenderTextureList(ScratchAllocator* allocator) : ScratchArray<RenderTextureInfo>(allocator) {}
    GLShaderSet* glShaderSet = nullptr;
    Color color;
    uint8_t dualSided = 0;
};

struct RenderObject
{
    Transform transform;
    // Holds skinMatrixCount matrices; a count of zero means no skinning upload.
    Matrix4x4* skinMatrices = nullptr;
    uint32_t skinMatrixCount = 0;
    Object* object = nullptr;
};

struct RenderSurface
{
    SharedPtr<Surface> pendingSurface;
    ScratchAllocator* pendingAllocator = nullptr;
    int32_t primitiveMode = 4;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t lastVertex = 0;
    uint8_t useSpriteHack = 0;
    GLMesh* glMesh = nullptr;
    int32_t meshIndexCount = 0;
    RenderTextureList* material = nullptr;
};

struct RenderCamera : RenderObject
{
    Projection projection;
    Collector* collector = nullptr;
};

struct CascadeShadowRecord
{
    GLCascadedShadowMap* glShadowMap = nullptr;
    uint32_t cascadeCount = 0;
    // An array of cascadeCount cameras, one per cascade, each drawn into the same map.
    RenderCamera* cascades = nullptr;
};

struct SpotShadowRecord
{
    RenderCamera camera;
    GLShadowMap* glShadowMap = nullptr;
};

struct RenderLight : RenderObject
{
    RenderSurface volume;
    int32_t type = 0;
    Color color;
    uint8_t castsShadow = 0;
    // Only one of cascadeRecord and spotRecord is read, chosen by the light's type.
    CascadeShadowRecord* cascadeRecord = nullptr;
    float angle = 0.0f;
    float innerAngle = 0.0f;
    SpotShadowRecord* spotRecord = nullptr;
};

} // namespace qalder
