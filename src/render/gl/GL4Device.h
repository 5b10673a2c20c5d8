#pragma once

#include "app/ThreadDispatcher.h"
#include "core/Assert.h"
#include "core/SharedPtr.h"
#include "math/Matrix4x4.h"
#include "math/Projection.h"
#include "math/Transform.h"
#include "render/gl/GL4Context.h"
#include "render/gl/GLCache.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/ShaderValues.h"

#include <cstdint>
#include <functional>

namespace qalder {

class Mesh;

class Color;
class GL4Window;
struct CascadeShadowRecord;
struct RenderCamera;
struct RenderLight;
struct RenderSurface;
struct RenderTextureInfo;
struct RenderTextureList;
struct SpotShadowRecord;
class Renderer;
class Window;

/// The OpenGL 4.2 device of the deferred renderer, embedded in it: the context all its windows
/// share, the uniform buffer, and the dispatcher of the thread that draws (GPU objects released
/// elsewhere die on it). Every GL operation runs on the thread that holds the context: between
/// beginFrame and present, or while a window opens. The sanitizer builds assert that each
/// drawing operation comes from the owner thread: the one that began the frame, or before any
/// frame the one that made the device.
class GL4Device
{
public:
    /// Room for 100 matrices: the camera's view and projection, or a surface's skinning.
    static constexpr uint32_t UniformBufferSize = 6400;
    /// The binding point of the shaders' matrix block.
    static constexpr uint32_t UniformBinding = 3;
    /// The binding point of the view block: the current camera's view-projection, for programs
    /// that read their model matrices per instance.
    static constexpr uint32_t ViewBinding = 4;

    /// The context is made by the first window that opens.
    GL4Device();
    /// Deletes the uniform buffer (with the context, when this drops its last reference); the
    /// queued tasks are dropped without running.
    ~GL4Device();

    GL4Device(const GL4Device&) = delete;
    GL4Device& operator=(const GL4Device&) = delete;

    /// Attaches a new GL4Window to the renderer's Window.
    void createWindowHandle(Window* window, Renderer* renderer);
    /// The context's creation hook: the uniform, view, instance and palette buffers, then
    /// onContextCreated.
    void createUniformBuffer();

    /// Starts the window's frame on the calling thread: locks the window, makes the context
    /// current for it, runs the tasks queued on the window (a framebuffer rebuild) and makes
    /// this thread the owner of both dispatchers. False, with nothing held, when the window is
    /// not open or the context cannot be made current (logged). The caller keeps the window
    /// alive until present.
    bool beginFrame(GL4Window& window);
    /// Ends the frame: shows the final target's (0, 0, width, height) in the window, reports GL
    /// errors, releases the context and the window.
    void present(GL4Window& window, uint32_t width, uint32_t height);
    /// Runs the releases queued on the device, within a frame. Once per frame, after the last
    /// window has drawn: every window of a frame draws from the same records, which point at
    /// GPU objects that a release would free.
    void runReleases();

    void bindGBuffer(GL4Window& window);
    /// The final target for drawing, with the G-buffer's depth and stencil.
    void bindLightTarget(GL4Window& window);
    /// The G-buffer's colour textures to units 0, 1 and 2.
    void bindGBufferTextures(GL4Window& window);
    void bindIdTarget(GL4Window& window, bool forReading);
    void bindDefaultFramebuffer();
    /// Clears the object-id target bound for drawing to id 0 and the far depth, inside the
    /// scissor rectangle. An integer target cannot be cleared through clearColor.
    void clearObjectIds();
    /// The object id at (x, y) of the object-id target, which is bound for reading; the second
    /// channel's bits are stored through second as a float.
    uint32_t readObjectId(int x, int y, float* second);
    /// Writes count (at most 100) matrices over the start of the uniform buffer, for a game's
    /// own program; the next drawMesh alone skins an instanced program with them, so they
    /// must live until then.
    void uploadSkinMatrices(const Matrix4x4* matrices, uint32_t count);
    /// Viewport and scissor, in window pixels from the bottom left.
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void setScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    /// Clears the colour of the bound draw framebuffer inside the scissor rectangle.
    void clearColor(const Color& color);

    /// Clears the depth, then sets the camera's position, view and projection; the matrices go
    /// to the start of the uniform buffer, their product to the view block.
    void setCamera(const RenderCamera& camera);
    /// setCamera for a camera whose image is seen. An orthographic projection's depth runs from
    /// +1 near to -1 far, which the shadow passes rely on; the view passes test depth the
    /// perspective way, so here it is turned round to keep the nearer surface in front.
    void setViewCamera(const RenderCamera& camera);
    /// The light's direction, range or cone, and the matrices and depth textures of its shadow.
    void setLightUniforms(const RenderLight& light);
    /// The picking id the next draws write.
    void setObjectUniforms(uint32_t id);
    /// The list's program, colour and textures of type 0 (all on unit 0, the last wins). A null
    /// list changes nothing; a list without a usable program unbinds the program.
    void setMaterial(const RenderTextureList* list);
    void bindTexture(const RenderTextureInfo& info);
    /// Draws the surface's range with the list given, else with its own; a dual-sided list
    /// draws again with the other faces culled. Without a transform the model matrices keep
    /// their last values. Nothing is drawn for a null surface, one without a mesh, or a list
    /// without a usable program. An instanced program draws one instance of its own, which
    /// replaces the uploaded ones.
    void drawMesh(const RenderSurface* surface, const Transform* transform, const RenderTextureList* list);
    /// Replaces the instances that drawInstances reads.
    void uploadInstances(const InstanceData* instances, uint32_t count);
    /// Replaces the skinning matrices that instances name by their palette start.
    void uploadPalettes(const Matrix4x4* matrices, uint32_t count);
    /// Draws the surface's range once for each of the uploaded instances first to
    /// first + count - 1, in one draw (two for a dual-sided list), with the list given, else
    /// its own. Nothing is drawn for a null surface, one without a mesh, or a list without a
    /// usable instanced program.
    void drawInstances(const RenderSurface* surface, const RenderTextureList* list, uint32_t first, uint32_t count);
    /// The matrices an instance of the surface draws with under the current camera: the
    /// transform's, turned to face the camera for a sprite.
    InstanceData instanceData(const RenderSurface& surface, const Transform& transform) const;
    /// A full-screen pass, after which depth writes are off and the depth test is GL_GREATER.
    /// Without a light the values already set are used (the base light).
    void drawDirectionalLight(const RenderTextureList* list, const RenderLight* light);
    /// Lights each pixel whose scene point lies inside a point or spot light's volume once,
    /// through the stencil, which needs the stencil test on and cleared to 0 before the first
    /// volume; leaves the stencil 0 where it lit, culling off and the depth test GL_ALWAYS.
    /// Drawn with the list given (the light's own choice of program), else the volume's.
    void drawLightVolume(const RenderLight& light, const RenderTextureList* list = nullptr);

    void setAdditiveBlend();
    void setStencilLightBlend();
    void setPremultipliedBlend();
    void restoreAfterAdditive();
    void restoreAfterLights();
    void restoreAfterTransparent();
    /// Shadow maps draw with a reversed depth test: cleared to 0, greater passes, front faces
    /// culled; until the pass ends, instanced draws use their programs' casterProgram where
    /// they have one.
    void beginCascadeShadowPass(const CascadeShadowRecord& record, unsigned cascade);
    void beginSpotShadowPass(const SpotShadowRecord& record);
    void endCascadeShadowPass(const CascadeShadowRecord& record);
    void endSpotShadowPass(const SpotShadowRecord& record);

    const SharedPtr<GL4Context>& getContext() const { return context_; }
    /// Owned by the thread drawing; drained by runReleases.
    ThreadDispatcher& getDispatcher() { return dispatcher_; }
    uint32_t getUniformBuffer() const { return uniformBuffer_; }

    /// GPU objects of the resources drawn; their releases run on this device's dispatcher.
    GLCache& getCache() { return cache_; }
    /// What the shaders' data sources hold now; applyUniforms uploads what a program lacks.
    ShaderValues& getShaderValues() { return currentValues_; }
    void applyUniforms(GLShaderSet& set)
    {
        Q_ASSERT(isOwnerThread());
        currentValues_.apply(set);
    }

    /// Set by the renderer: makes its default materials' GPU objects once the context exists.
    std::function<void()> onContextCreated;
    /// Whether the render job draws the surfaces that share program, mesh and material as one
    /// instanced draw; tests switch it off to draw every surface on its own.
    bool batching = true;
    /// The current camera's, set by setCamera.
    Projection projection;
    Transform view;

private:
    void useCamera(const RenderCamera& camera, const Projection& cameraProjection);
    static bool canDraw(const RenderTextureList* list);
    /// Whether the calling thread owns the dispatcher, which beginFrame hands to its thread.
    bool isOwnerThread() const;

    ThreadDispatcher dispatcher_;
    SharedPtr<GL4Context> context_;
    // After the dispatcher: its elements post their releases to it.
    GLCache cache_;
    ShaderValues currentValues_;
    uint32_t uniformBuffer_ = 0;
    uint32_t viewBuffer_ = 0;
    uint32_t instanceBuffer_ = 0;
    uint32_t paletteBuffer_ = 0;
    uint32_t paletteTexture_ = 0;
    /// Between the start and the end of a shadow pass.
    bool drawingCasters_ = false;
    /// The current camera's transform without scale: view's inverse.
    Transform cameraPlaced_;
    /// What drawDirectionalLight draws: a triangle covering the screen, its GPU object made
    /// through the cache like any mesh's.
    SharedPtr<Mesh> screenTriangle_;
    /// The instance drawMesh last drew an instanced program with.
    InstanceData singleInstance_;
    /// The skinning matrices of the next drawMesh, from uploadSkinMatrices.
    const Matrix4x4* singleSkin_ = nullptr;
    uint32_t singleSkinCount_ = 0;
};

} // namespace qalder
