#include "app/ThreadDispatcher.h"
#include "app/Viewport.h"
#include "app/Window.h"
#include "app/WindowManager.h"
#include "core/Color.h"
#include "core/EngineConfig.h"
#include "core/Error.h"
#include "core/ThreadPool.h"
#include "loaders/ResourceLoaders.h"
#include "math/Projection.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "render/DeferredLightingDevice.h"
#include "render/frame/DrawingState.h"
#include "render/frame/RenderRecords.h"
#include "render/frontend/Collector.h"
#include "render/frontend/DefaultMaterials.h"
#include "render/frontend/FrameExtraction.h"
#include "render/gl/GL4Context.h"
#include "render/gl/GL4Window.h"
#include "render/gl/GLCache.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "scene/Camera.h"
#include "scene/DefaultGeometry.h"
#include "scene/DirectionalLight.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/PointLight.h"
#include "scene/PrimitiveModels.h"
#include "scene/Scene.h"
#include "scene/ShadowMap.h"
#include "tests/support/DefaultMaterials.h"
#include "tests/support/DeferredLightingDeviceAccess.h"
#include "tests/support/SdlVideo.h"

#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

using namespace qalder;

// The scene: unit cubes two units apart on a grid side wide (x), side high (z) and
// count / side² deep (y, the viewing axis), side 10 unless said otherwise, seen whole by a camera
// in front of it; one directional light with a cascaded shadow map and 8 point lights around
// the first 10 x 10 x 10 block. Frames are 1280 x 720, drawn under Xvfb by Mesa's software
// rasteriser.
//
// gameSideFrame: what the game thread spends per frame on the renderer (collection from the
// octree, frame extraction of the window and the shadow cascades, the records), then the reset.
// floorFrame: the least a deferred frame of the 1,000 cubes needs, in raw OpenGL 4.2 core: a
// depth-only shadow pass per cube into each map, a G-buffer pass with one draw per cube, a
// full-screen directional light and a full-screen pass per point light. With cascades 1 it has
// one map of the engine's size; with 3 every cube goes into each of three, where the engine
// draws only the casters inside each cascade. The engine lights points through their volumes.
// engineFrame: the same 1,000 cubes (or 32,000 on a grid 40 wide) through the
// DeferredLightingDevice, collection and the render job one after the other; its floorRatio is
// its time over the one-cascade floor's. Beside the whole frame, renderJob and renderJobCpu are
// the render job's own wall and thread CPU milliseconds over a few more frames, drawn on the
// benchmark's thread, and renderJobFaults its page faults per frame (memory the driver takes
// anew); casters0 to casters2 count what each cascade of the sun draws. With batching 0 every
// surface draws on its own, for comparison.

namespace {

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;
constexpr qTextureRes shadowSize = TX_1024;
constexpr int pointLightCount = 8;
constexpr float spacing = 2.0f;

/// SDL video on X11, started once for the process; false without a display.
bool videoStarted()
{
    static const bool started = test::initX11Video();
    return started;
}

/// A 1280 x 720 window with an OpenGL 4.2 core context of the benchmark's own: the floor draws
/// in it, and the game-side frames make their GPU objects with it. Made on first use, kept.
struct BenchContext
{
    BenchContext()
    {
        if (!videoStarted()) {
            failure = std::string("no display: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("RendererBench floor", 0, 0, frameWidth, frameHeight, SDL_WINDOW_OPENGL);
        if (window == nullptr) {
            failure = std::string("no GL window: ") + SDL_GetError();
            return;
        }
        context = SDL_GL_CreateContext(window);
        if (context == nullptr) {
            failure = std::string("no OpenGL 4.2 core context: ") + SDL_GetError();
            return;
        }
        glewExperimental = GL_TRUE;
        const GLenum loaded = glewInit();
        // Loading asks for the extension string the legacy way, which a core context refuses.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (loaded != GLEW_OK || !GLEW_VERSION_4_2) {
            failure = "GLEW could not load OpenGL 4.2";
            return;
        }
        SDL_GL_SetSwapInterval(0);
        valid = true;
    }

    void makeCurrent() const { SDL_GL_MakeCurrent(window, context); }

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool valid = false;
    std::string failure;
};

BenchContext& benchContext()
{
    // Never destroyed: the engine's windows share the process's SDL and driver with it.
    static BenchContext* made = new BenchContext;
    return *made;
}

/// The grid scene of count cubes (a multiple of 100), its camera and lights.
struct GridScene
{
    explicit GridScene(int count, int side = 10)
    {
        const int depth = count / (side * side);
        for (int j = 0; j < depth; ++j) {
            for (int k = 0; k < side; ++k) {
                for (int i = 0; i < side; ++i) {
                    SharedPtr<Object> cube(new Object());
                    cube->set_model(cubeModel.get());
                    cube->setPosition(cubePosition(i, j, k, side));
                    scene->add(cube.get());
                    cubes.push_back(cube);
                }
            }
        }

        // Farther back and higher for wider grids, aimed at the middle of the block.
        const float scale = float(side) / 10.0f;
        const float middle = float(depth - 1) * spacing / 2.0f;
        camera = SharedPtr<Camera>(new Camera(60.0f, float(frameWidth) / float(frameHeight), 1.0f, 250.0f * scale));
        camera->setPosition(0.0f, middle - 33.0f * scale, 12.0f * scale);
        SharedPtr<Object> target(new Object());
        target->setPosition(0.0f, middle, 0.0f);
        camera->lookAt(target.get());
        scene->add(camera.get());

        sun->setRotation(Quaternion(Vector3(0.3f, 0.5f, -1.0f), Vector3(0.0f, 1.0f, 0.0f)));
        sun->setShadowMap(shadowSize, shadowSize);
        scene->add(sun.get());

        // At the corners of the first block, a little outside it.
        for (int n = 0; n < pointLightCount; ++n) {
            SharedPtr<PointLight> lamp(new PointLight(15.0f));
            lamp->setPosition((n & 1) ? 11.0f : -11.0f, (n & 2) ? 20.0f : -2.0f, (n & 4) ? 11.0f : -11.0f);
            lamp->set_color(Color(0.2f + 0.1f * float(n & 3), 0.5f, 0.9f - 0.1f * float(n & 3), 1.0f));
            scene->add(lamp.get());
            lamps.push_back(lamp);
        }
    }
    ~GridScene() { scene->clear(); }

    GridScene(const GridScene&) = delete;
    GridScene& operator=(const GridScene&) = delete;

    static Vector3 cubePosition(int i, int j, int k, int side)
    {
        const float centre = float(side - 1) / 2.0f;
        return Vector3((float(i) - centre) * spacing, float(j) * spacing, (float(k) - centre) * spacing);
    }

    /// A clearing viewport over the whole window, drawn by the camera.
    void attach(Window& window) const
    {
        SharedPtr<Viewport> viewport(new Viewport(0, 0, frameWidth, frameHeight));
        viewport->enableClear(Color(0.1f, 0.1f, 0.2f, 1.0f));
        viewport->addCamera(0, camera);
        window.addViewport(viewport);
    }

    SharedPtr<OctreePartition> octree{new OctreePartition()};
    SharedPtr<Scene> scene{new Scene(octree.get())};
    // One model for every cube, as a model resource loaded once is shared.
    SharedPtr<Model> cubeModel = createCubeModel();
    std::vector<SharedPtr<Object>> cubes;
    SharedPtr<Camera> camera;
    SharedPtr<DirectionalLight> sun{new DirectionalLight()};
    std::vector<SharedPtr<PointLight>> lamps;
};

// ---------------------------------------------------------------------------------------------
// Game side

/// A pool of one worker; the all-workers runs use the global pool, whose worker indexes the
/// collector's per-worker buckets follow.
ThreadPool& oneWorker()
{
    static ThreadPool pool(1);
    return pool;
}

/// Every surface record of the view's buckets.
template <class F> void forEachSurface(RenderCamera& view, F&& f)
{
    Collector::Collected& c = *view.buckets;
    for (ScratchArray<RenderPair>* bucket :
         {&c[SurfaceBucket::Opaque], &c[SurfaceBucket::Transparent], &c[SurfaceBucket::Emissive],
          &c[SurfaceBucket::EmissiveTranslucent], &c[SurfaceBucket::Additive]})
        for (RenderPair& pair : *bucket)
            f(*pair.value);
    for (RenderLight* light : c.lights)
        f(light->volume);
}

/// Every surface record of the frame: the windows' views and the shadow views.
template <class F> void forEachSurface(DrawingState& state, F&& f)
{
    for (RenderWindow* window : state.windows)
        for (RenderViewport* viewport : window->viewports)
            for (RenderCamera* view : viewport->cameras)
                forEachSurface(*view, f);
    for (RenderLight* light : state.shadowLights) {
        if (CascadeShadowRecord* record = light->cascadeRecord)
            for (uint32_t i = 0; i < record->cascadeCount; ++i)
                forEachSurface(record->cascades[i], f);
    }
}

/// The bytes of the frame's per-object records: the pairs of every bucket and each distinct
/// object and surface record with its texture list and skin palette. Views, windows and lights
/// are left out: their number does not grow with the objects.
size_t recordBytes(DrawingState& state)
{
    std::unordered_set<const void*> seen;
    size_t bytes = 0;
    auto countView = [&](RenderCamera& view) {
        Collector::Collected& c = *view.buckets;
        for (ScratchArray<RenderPair>* bucket :
             {&c[SurfaceBucket::Opaque], &c[SurfaceBucket::Transparent], &c[SurfaceBucket::Emissive],
              &c[SurfaceBucket::EmissiveTranslucent], &c[SurfaceBucket::Additive]}) {
            bytes += bucket->count() * sizeof(RenderPair);
            for (RenderPair& pair : *bucket) {
                if (seen.insert(pair.key).second)
                    bytes += sizeof(RenderObject) + pair.key->skinMatrixCount * sizeof(Matrix4x4);
                if (seen.insert(pair.value).second) {
                    bytes += sizeof(RenderSurface);
                    if (RenderTextureList* list = pair.value->material; list && seen.insert(list).second)
                        bytes += sizeof(RenderTextureList) + list->count() * sizeof(RenderTextureInfo);
                }
            }
        }
    };
    for (RenderWindow* window : state.windows)
        for (RenderViewport* viewport : window->viewports)
            for (RenderCamera* view : viewport->cameras)
                countView(*view);
    for (RenderLight* light : state.shadowLights) {
        if (CascadeShadowRecord* record = light->cascadeRecord)
            for (uint32_t i = 0; i < record->cascadeCount; ++i)
                countView(record->cascades[i]);
    }
    return bytes;
}

/// The grid, a window without platform window showing it, the default materials and a GL cache
/// that made the GPU objects of what the frame draws, so that collection finds every surface
/// ready, as it does in a running game from its second frame on.
struct GameSide
{
    explicit GameSide(int count) : grid(count)
    {
        grid.attach(*window);
        EngineConfig config;
        test::useDefaultMaterials(config);
        defaults.load(config);
        defaults.makeGPUObjects(*cache, &dispatcher);

        // The first frame gives the cubes their fallback shader set; the render job would then
        // make the surfaces' GPU objects.
        collectWindow(frame, window.get());
        forEachSurface(state, [this](RenderSurface& surface) {
            if (Surface* pending = surface.pendingSurface.get())
                cache->renderObject(*pending, &dispatcher);
        });
        state.reset();
    }
    ~GameSide()
    {
        state.reset();
        grid.octree->setThreadPool(nullptr);
        dispatcher.getQueue().runAll();
        cache->clear();
    }

    GameSide(const GameSide&) = delete;
    GameSide& operator=(const GameSide&) = delete;

    GridScene grid;
    SharedPtr<Window> window{new Window(frameWidth, frameHeight, false)};
    DefaultMaterials defaults;
    ThreadDispatcher dispatcher;
    std::unique_ptr<GLCache> cache = std::make_unique<GLCache>();
    DrawingState state;
    FrameTarget frame{&state.allocator, &state.windows, &state.shadowLights, &defaults};
};

void gameSideFrame(benchmark::State& state)
{
    BenchContext& gl = benchContext();
    if (!gl.valid) {
        state.SkipWithError(gl.failure.c_str());
        return;
    }
    gl.makeCurrent();
    auto side = std::make_unique<GameSide>(int(state.range(0)));
    ThreadPool& workers = state.range(1) == 1 ? oneWorker() : globalThreadPool;
    side->grid.octree->setThreadPool(&workers);

    for (auto _ : state) {
        collectWindow(side->frame, side->window.get());
        side->state.reset();
    }
    // One more frame, untimed, to count what a frame holds: every surface should be ready.
    collectWindow(side->frame, side->window.get());
    uint32_t drawn = 0;
    uint32_t pending = 0;
    forEachSurface(side->state, [&](RenderSurface& surface) {
        ++drawn;
        pending += surface.isPending() ? 1 : 0;
    });
    state.counters["workers"] = workers.getThreadCount();
    state.counters["surfaces"] = drawn;
    state.counters["pending"] = pending;
    state.counters["recordBytesPerObject"] = double(recordBytes(side->state)) / double(state.range(0));
    side.reset();
}

// ---------------------------------------------------------------------------------------------
// The floor

const char* const gBufferVertex = R"(#version 420 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 modelViewProj;
uniform mat4 model;
out vec3 worldPosition;
out vec3 worldNormal;
void main()
{
    worldPosition = (model * vec4(position, 1.0)).xyz;
    worldNormal = mat3(model) * normal;
    gl_Position = modelViewProj * vec4(position, 1.0);
}
)";

const char* const gBufferFragment = R"(#version 420 core
in vec3 worldPosition;
in vec3 worldNormal;
uniform vec3 cameraPosition;
uniform vec4 albedo;
layout(location = 0) out vec4 gPosition;
layout(location = 1) out vec4 gNormal;
layout(location = 2) out vec4 gAlbedo;
void main()
{
    gPosition = vec4(worldPosition - cameraPosition, 1.0);
    gNormal = vec4(normalize(worldNormal), 0.0);
    gAlbedo = albedo;
}
)";

const char* const depthVertex = R"(#version 420 core
layout(location = 0) in vec3 position;
uniform mat4 modelViewProj;
void main()
{
    gl_Position = modelViewProj * vec4(position, 1.0);
}
)";

// The same depth for instances that carry their model matrix's top rows, as the engine's
// instanced caster programs take it.
const char* const instancedDepthVertex = R"(#version 420 core
layout(location = 0) in vec3 position;
layout(location = 6) in mat3x4 model;
uniform mat4 viewProj;
void main()
{
    gl_Position = viewProj * vec4(vec4(position, 1.0) * model, 1.0);
}
)";

const char* const depthFragment = R"(#version 420 core
void main()
{
}
)";

const char* const screenVertex = R"(#version 420 core
void main()
{
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 1.0, 1.0);
}
)";

const char* const gBufferRead = R"(#version 420 core
layout(binding = 0) uniform sampler2D gPositionMap;
layout(binding = 1) uniform sampler2D gNormalMap;
layout(binding = 2) uniform sampler2D gAlbedoMap;
uniform vec3 cameraPosition;
layout(location = 0) out vec4 colour;
void readGBuffer(out vec3 position, out vec3 normal, out vec3 albedo, out float covered)
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 p = texelFetch(gPositionMap, pixel, 0);
    position = p.xyz + cameraPosition;
    covered = p.w;
    normal = texelFetch(gNormalMap, pixel, 0).xyz;
    albedo = texelFetch(gAlbedoMap, pixel, 0).rgb;
}
)";

const char* const directionalFragment = R"(
layout(binding = 3) uniform sampler2DShadow shadowMap;
uniform mat4 worldToShadow;
uniform vec3 toLight;
uniform vec4 lightColour;
void main()
{
    vec3 position, normal, albedo;
    float covered;
    readGBuffer(position, normal, albedo, covered);
    if (covered == 0.0)
        discard;
    vec4 projected = worldToShadow * vec4(position + normal * 0.05, 1.0);
    vec3 texel = projected.xyz / projected.w;
    float lit = all(greaterThanEqual(texel, vec3(0.0))) && all(lessThanEqual(texel, vec3(1.0)))
                    ? texture(shadowMap, texel) : 1.0;
    float diffuse = max(dot(normal, toLight), 0.0);
    colour = vec4(albedo * (0.1 + lightColour.rgb * diffuse * lit), 1.0);
}
)";

const char* const pointFragment = R"(
uniform vec3 lightPosition;
uniform float lightRange;
uniform vec4 lightColour;
void main()
{
    vec3 position, normal, albedo;
    float covered;
    readGBuffer(position, normal, albedo, covered);
    if (covered == 0.0)
        discard;
    vec3 toLight = lightPosition - position;
    float distance = length(toLight);
    float left = clamp(1.0 - distance / lightRange, 0.0, 1.0);
    float diffuse = max(dot(normal, toLight / max(distance, 1e-6)), 0.0);
    colour = vec4(albedo * lightColour.rgb * diffuse * left * left, 1.0);
}
)";

GLuint compile(GLenum stage, std::initializer_list<const char*> sources, std::string& failure)
{
    std::vector<const char*> texts(sources);
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, GLsizei(texts.size()), texts.data(), nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        failure += log;
    }
    return shader;
}

GLuint link(GLuint vertex, GLuint fragment, std::string& failure)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        failure += log;
    }
    return program;
}

GLuint texture2D(GLenum internalFormat, GLenum format, GLenum type, int width, int height)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

/// The floor's GL objects: the cube mesh the engine draws, a G-buffer of the engine's formats,
/// a final target, one depth map per cascade and the programs.
struct FloorFrame
{
    explicit FloorFrame(int cascadeCount)
    {
        // The engine's cube, uploaded as positions and normals side by side.
        SharedPtr<Mesh> mesh = defaultCubeMesh;
        std::vector<float> vertices;
        for (uint32_t i = 0; i < mesh->positions.count(); ++i) {
            const Vector3& p = mesh->positions[i];
            Vector3 n = i < mesh->normals.count() ? mesh->normals[i] : Vector3(0.0f, 0.0f, 1.0f);
            vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
        }
        indexCount = GLsizei(mesh->indices.count());
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount * sizeof(uint32_t)), &mesh->indices[0],
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));

        // G-buffer: position and normal in half floats, albedo in bytes, depth and stencil.
        gBufferTextures[0] = texture2D(GL_RGBA16F, GL_RGB, GL_FLOAT, frameWidth, frameHeight);
        gBufferTextures[1] = texture2D(GL_RGBA16F, GL_RGBA, GL_FLOAT, frameWidth, frameHeight);
        gBufferTextures[2] = texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, frameWidth, frameHeight);
        finalTexture = texture2D(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, frameWidth, frameHeight);
        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, frameWidth, frameHeight);
        glGenFramebuffers(1, &gBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, gBuffer);
        for (GLenum i = 0; i < 3; ++i)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, gBufferTextures[i], 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        const GLenum drawBuffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
        glDrawBuffers(3, drawBuffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glGenFramebuffers(1, &finalTarget);
        glBindFramebuffer(GL_FRAMEBUFFER, finalTarget);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, finalTexture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

        // The shadow cascades share one framebuffer, as the engine's do.
        glGenFramebuffers(1, &shadowTarget);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowTarget);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        for (int i = 0; i < cascadeCount; ++i) {
            GLuint map = texture2D(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT, shadowSize, shadowSize);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            shadowMaps.push_back(map);
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMaps[0], 0);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        geometry = link(compile(GL_VERTEX_SHADER, {gBufferVertex}, failure),
                        compile(GL_FRAGMENT_SHADER, {gBufferFragment}, failure), failure);
        depth = link(compile(GL_VERTEX_SHADER, {depthVertex}, failure),
                     compile(GL_FRAGMENT_SHADER, {depthFragment}, failure), failure);
        directional = link(compile(GL_VERTEX_SHADER, {screenVertex}, failure),
                           compile(GL_FRAGMENT_SHADER, {gBufferRead, directionalFragment}, failure), failure);
        point = link(compile(GL_VERTEX_SHADER, {screenVertex}, failure),
                     compile(GL_FRAGMENT_SHADER, {gBufferRead, pointFragment}, failure), failure);
        if (!complete)
            failure += "incomplete framebuffer";
        if (glGetError() != GL_NO_ERROR)
            failure += "GL error while setting up";
    }
    ~FloorFrame()
    {
        glDeleteProgram(geometry);
        glDeleteProgram(depth);
        glDeleteProgram(directional);
        glDeleteProgram(point);
        glDeleteFramebuffers(1, &gBuffer);
        glDeleteFramebuffers(1, &finalTarget);
        glDeleteFramebuffers(1, &shadowTarget);
        glDeleteTextures(3, gBufferTextures);
        glDeleteTextures(1, &finalTexture);
        glDeleteTextures(GLsizei(shadowMaps.size()), shadowMaps.data());
        glDeleteRenderbuffers(1, &depthStencil);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vertexArray);
    }

    FloorFrame(const FloorFrame&) = delete;
    FloorFrame& operator=(const FloorFrame&) = delete;

    GLuint vertexArray = 0;
    GLuint buffers[2] = {};
    GLsizei indexCount = 0;
    GLuint gBufferTextures[3] = {};
    GLuint finalTexture = 0;
    GLuint depthStencil = 0;
    GLuint gBuffer = 0;
    GLuint finalTarget = 0;
    GLuint shadowTarget = 0;
    std::vector<GLuint> shadowMaps;
    GLuint geometry = 0;
    GLuint depth = 0;
    GLuint directional = 0;
    GLuint point = 0;
    bool complete = false;
    std::string failure;
};

void uniformMatrix(GLuint program, const char* name, const Matrix4x4& m)
{
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, m.m);
}

/// The matrices a frame of the grid needs, worked out once as the engine works them out.
struct FloorViews
{
    FloorViews(const GridScene& grid, int cascadeCount)
    {
        const Transform view = grid.camera->get_xForm().inverse();
        const Projection& projection = grid.camera->getProjection();
        for (const SharedPtr<Object>& cube : grid.cubes) {
            models.push_back(cube->get_xForm().getMatrix());
            viewProjections.push_back(projection.viewProjection(view * cube->get_xForm()));
        }
        cameraPosition = grid.camera->get_position();

        // Orthographic light views around the block, each twice as wide as the one before.
        Quaternion rotation = grid.sun->get_xForm().get_quaternion();
        Vector3 direction = rotation.rotVector3(Vector3(0.0f, 1.0f, 0.0f));
        toLight = direction * -1.0f;
        // Texture space: 0 to 1 from clip space's -1 to 1.
        const Matrix4x4 bias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f,
                             1.0f);
        float radius = 12.0f;
        for (int c = 0; c < cascadeCount; ++c) {
            Projection ortho(-radius, radius, -radius, radius, 0.0f, 200.0f);
            Transform placed(rotation, Vector3(0.0f, 9.0f, 0.0f) - direction * 100.0f, Vector3(1.0f, 1.0f, 1.0f));
            const Transform lightView = placed.inverse();
            std::vector<Matrix4x4> casters;
            for (const SharedPtr<Object>& cube : grid.cubes)
                casters.push_back(ortho.viewProjection(lightView * cube->get_xForm()));
            shadowViewProjections.push_back(casters);
            worldToShadow.push_back(bias * ortho.viewProjection(lightView));
            radius *= 2.0f;
        }
        for (const SharedPtr<PointLight>& lamp : grid.lamps) {
            lampPositions.push_back(lamp->get_position());
            lampRanges.push_back(lamp->get_range());
            lampColours.push_back(lamp->get_color());
        }
        sunColour = grid.sun->get_color();
    }

    std::vector<Matrix4x4> models;
    std::vector<Matrix4x4> viewProjections;
    std::vector<std::vector<Matrix4x4>> shadowViewProjections;
    std::vector<Matrix4x4> worldToShadow;
    Vector3 cameraPosition;
    Vector3 toLight;
    Color sunColour;
    std::vector<Vector3> lampPositions;
    std::vector<float> lampRanges;
    std::vector<Color> lampColours;
};

/// One deferred frame: shadow depth, G-buffer, the directional light, the point lights added
/// one full-screen pass each, shown in the window; glFinish waits for the rasteriser.
void drawFloorFrame(FloorFrame& f, const FloorViews& v, SDL_Window* window)
{
    glBindVertexArray(f.vertexArray);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    // Shadow depth, reversed as the engine's: cleared to 0, nearer is greater.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.shadowTarget);
    glViewport(0, 0, shadowSize, shadowSize);
    glCullFace(GL_FRONT);
    glDepthFunc(GL_GREATER);
    glClearDepth(0.0);
    glUseProgram(f.depth);
    const GLint shadowMvp = glGetUniformLocation(f.depth, "modelViewProj");
    for (size_t c = 0; c < f.shadowMaps.size(); ++c) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, f.shadowMaps[c], 0);
        glClear(GL_DEPTH_BUFFER_BIT);
        for (const Matrix4x4& m : v.shadowViewProjections[c]) {
            glUniformMatrix4fv(shadowMvp, 1, GL_FALSE, m.m);
            glDrawElements(GL_TRIANGLES, f.indexCount, GL_UNSIGNED_INT, nullptr);
        }
    }

    // G-buffer.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.gBuffer);
    glViewport(0, 0, frameWidth, frameHeight);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glUseProgram(f.geometry);
    glUniform3f(glGetUniformLocation(f.geometry, "cameraPosition"), v.cameraPosition.x, v.cameraPosition.y,
                v.cameraPosition.z);
    glUniform4f(glGetUniformLocation(f.geometry, "albedo"), 0.8f, 0.8f, 0.8f, 1.0f);
    const GLint mvp = glGetUniformLocation(f.geometry, "modelViewProj");
    const GLint model = glGetUniformLocation(f.geometry, "model");
    for (size_t i = 0; i < v.models.size(); ++i) {
        glUniformMatrix4fv(mvp, 1, GL_FALSE, v.viewProjections[i].m);
        glUniformMatrix4fv(model, 1, GL_FALSE, v.models[i].m);
        glDrawElements(GL_TRIANGLES, f.indexCount, GL_UNSIGNED_INT, nullptr);
    }

    // Lighting into the final target, reading the G-buffer.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.finalTarget);
    glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, f.gBufferTextures[i]);
    }
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, f.shadowMaps[0]);
    glUseProgram(f.directional);
    glUniform3f(glGetUniformLocation(f.directional, "cameraPosition"), v.cameraPosition.x, v.cameraPosition.y,
                v.cameraPosition.z);
    uniformMatrix(f.directional, "worldToShadow", v.worldToShadow[0]);
    glUniform3f(glGetUniformLocation(f.directional, "toLight"), v.toLight.x, v.toLight.y, v.toLight.z);
    glUniform4f(glGetUniformLocation(f.directional, "lightColour"), v.sunColour.r, v.sunColour.g, v.sunColour.b, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glUseProgram(f.point);
    glUniform3f(glGetUniformLocation(f.point, "cameraPosition"), v.cameraPosition.x, v.cameraPosition.y,
                v.cameraPosition.z);
    const GLint position = glGetUniformLocation(f.point, "lightPosition");
    const GLint range = glGetUniformLocation(f.point, "lightRange");
    const GLint colour = glGetUniformLocation(f.point, "lightColour");
    for (size_t i = 0; i < v.lampPositions.size(); ++i) {
        glUniform3f(position, v.lampPositions[i].x, v.lampPositions[i].y, v.lampPositions[i].z);
        glUniform1f(range, v.lampRanges[i]);
        glUniform4f(colour, v.lampColours[i].r, v.lampColours[i].g, v.lampColours[i].b, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glDisable(GL_BLEND);

    // Shown as the engine shows its final target.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.finalTarget);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, frameWidth, frameHeight, 0, 0, frameWidth, frameHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(window);
    glFinish();
}

/// The one-cascade floor's last time per frame, for the engine's ratio; 0 until it ran.
double floorSeconds = 0.0;

/// The share of the pixels of the framebuffer bound for reading (1280 x 720) that are not the
/// clear colour: what the cubes cover, to tell a frame that draws from one that does not.
double coveredShare()
{
    std::vector<uint8_t> pixels(size_t(frameWidth) * frameHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frameWidth, frameHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const uint8_t clear[3] = {uint8_t(0.1f * 255.0f + 0.5f), uint8_t(0.1f * 255.0f + 0.5f),
                              uint8_t(0.2f * 255.0f + 0.5f)};
    size_t covered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] != clear[0] || pixels[i + 1] != clear[1] || pixels[i + 2] != clear[2])
            ++covered;
    }
    return double(covered) / double(frameWidth * frameHeight);
}

void floorFrame(benchmark::State& state)
{
    BenchContext& gl = benchContext();
    if (!gl.valid) {
        state.SkipWithError(gl.failure.c_str());
        return;
    }
    gl.makeCurrent();
    const int cascadeCount = int(state.range(0));
    GridScene grid(1000);
    FloorViews views(grid, cascadeCount);
    auto frame = std::make_unique<FloorFrame>(cascadeCount);
    if (!frame->failure.empty()) {
        state.SkipWithError(frame->failure.c_str());
        return;
    }
    drawFloorFrame(*frame, views, gl.window);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        drawFloorFrame(*frame, views, gl.window);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (cascadeCount == 1 && state.iterations() > 0)
        floorSeconds = spent.count() / double(state.iterations());
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error while drawing");
    state.counters["cascades"] = cascadeCount;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame->finalTarget);
    state.counters["covered"] = coveredShare();
}

// instancedCasters: the least one shadow map of the 32,000 cubes needs in raw OpenGL 4.2 core:
// their model matrices' rows uploaded and one instanced depth-only draw, waited for with
// glFinish. Its renderThreadCpu is what the calling thread spends: the driver's vertex work
// happens there, so it bounds from below what any render job can spend drawing them.
void instancedCasters(benchmark::State& state)
{
    BenchContext& gl = benchContext();
    if (!gl.valid) {
        state.SkipWithError(gl.failure.c_str());
        return;
    }
    gl.makeCurrent();
    GridScene grid(32000, 40);
    FloorFrame frame(1);
    if (!frame.failure.empty()) {
        state.SkipWithError(frame.failure.c_str());
        return;
    }
    std::string failure;
    const GLuint program = link(compile(GL_VERTEX_SHADER, {instancedDepthVertex}, failure),
                                compile(GL_FRAGMENT_SHADER, {depthFragment}, failure), failure);
    std::vector<float> rows;
    for (const SharedPtr<Object>& cube : grid.cubes) {
        const Matrix4x4& m = cube->get_xForm().getMatrix();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                rows.push_back(m.m[column * 4 + row]);
    }
    GLuint instances = 0;
    glGenBuffers(1, &instances);
    glBindVertexArray(frame.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, instances);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rows.size() * sizeof(float)), nullptr, GL_STREAM_DRAW);
    for (GLuint row = 0; row < 3; ++row) {
        glVertexAttribPointer(6 + row, 4, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(uintptr_t(row * 16)));
        glEnableVertexAttribArray(6 + row);
        glVertexAttribDivisor(6 + row, 1);
    }
    // The widest cascade around the block.
    Quaternion rotation = grid.sun->get_xForm().get_quaternion();
    const Vector3 direction = rotation.rotVector3(Vector3(0.0f, 1.0f, 0.0f));
    const Projection ortho(-60.0f, 60.0f, -60.0f, 60.0f, 0.0f, 200.0f);
    const Transform placed(rotation, Vector3(0.0f, 19.0f, 0.0f) - direction * 100.0f, Vector3(1.0f, 1.0f, 1.0f));
    const Matrix4x4 viewProj = ortho.viewProjection(placed.inverse());
    auto draw = [&] {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame.shadowTarget);
        glViewport(0, 0, shadowSize, shadowSize);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glDepthFunc(GL_GREATER);
        glClearDepth(0.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        uniformMatrix(program, "viewProj", viewProj);
        glBindBuffer(GL_ARRAY_BUFFER, instances);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(rows.size() * sizeof(float)), rows.data());
        glDrawElementsInstanced(GL_TRIANGLES, frame.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(grid.cubes.size()));
        glFinish();
    };
    draw();
    double cpu = 0.0;
    for (auto _ : state) {
        timespec before{};
        timespec after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        draw();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        cpu += double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
    }
    if (glGetError() != GL_NO_ERROR || !failure.empty())
        state.SkipWithError(failure.empty() ? "GL error while drawing" : failure.c_str());
    if (state.iterations() > 0)
        state.counters["renderThreadCpu"] = cpu * 1000.0 / double(state.iterations());
    glBindVertexArray(0);
    glDeleteBuffers(1, &instances);
    glDeleteProgram(program);
}

// ---------------------------------------------------------------------------------------------
// The engine frame

void engineFrame(benchmark::State& state)
{
    if (!videoStarted()) {
        state.SkipWithError((std::string("no display: ") + SDL_GetError()).c_str());
        return;
    }
    const int count = int(state.range(0));
    GridScene grid(count, count > 1000 ? 40 : 10);
    SharedPtr<DeferredLightingDevice> renderer(new DeferredLightingDevice);
    SharedPtr<Window> window(renderer->createWindow(frameWidth, frameHeight, false));
    try {
        window->open();
    } catch (const QalderException& error) {
        state.SkipWithError(error.what());
        return;
    }
    grid.attach(*window);
    test::DeferredLightingDeviceAccess::device(*renderer).batching = state.range(1) != 0;

    // The first frames compile the programs and make the GPU objects.
    for (int frame = 0; frame < 3; ++frame) {
        renderer->render();
        renderer->waitRender();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        renderer->render();
        renderer->waitRender();
        windowManager.pumpEvents(false);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (floorSeconds > 0.0 && state.iterations() > 0 && count == 1000)
        state.counters["floorRatio"] = spent.count() / double(state.iterations()) / floorSeconds;

    // The render job alone, on this thread: wall and thread CPU time of renderJob.
    {
        constexpr int frames = 5;
        double wall = 0.0;
        double cpu = 0.0;
        long faults = 0;
        // The state the next render would collect into: the other still holds the last frame.
        using Access = test::DeferredLightingDeviceAccess;
        DrawingState& drawing = Access::state(*renderer, Access::current(*renderer));
        for (int frame = 0; frame < frames; ++frame) {
            renderer->collect(drawing);
            timespec cpuStart{};
            rusage usageStart{};
            getrusage(RUSAGE_THREAD, &usageStart);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
            const auto wallStart = std::chrono::steady_clock::now();
            renderer->renderJob(drawing);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - wallStart;
            timespec cpuEnd{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
            rusage usageEnd{};
            getrusage(RUSAGE_THREAD, &usageEnd);
            faults += usageEnd.ru_minflt - usageStart.ru_minflt;
            wall += took.count();
            cpu += double(cpuEnd.tv_sec - cpuStart.tv_sec) + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) * 1e-9;
            drawing.reset();
            windowManager.pumpEvents(false);
        }
        state.counters["renderJob"] = wall * 1000.0 / frames;
        state.counters["renderJobCpu"] = cpu * 1000.0 / frames;
        state.counters["renderJobFaults"] = double(faults) / frames;

        // The casters each cascade of the sun draws.
        renderer->collect(drawing);
        for (RenderLight* light : drawing.shadowLights) {
            if (CascadeShadowRecord* record = light->cascadeRecord) {
                for (uint32_t i = 0; i < record->cascadeCount; ++i)
                    state.counters["casters" + std::to_string(i)] = double(
                        (*record->cascades[i].buckets)[SurfaceBucket::Opaque].count());
            }
        }
        drawing.reset();
        windowManager.pumpEvents(false);
    }
    {
        // The last frame's final target, read here as the render job would.
        auto& handle = static_cast<GL4Window&>(*window->getHandle());
        std::lock_guard<std::mutex> lock(handle.getMutex());
        GL4Context::Scope scope(*handle.getContext(), handle.getSdlWindow());
        if (scope.isCurrent() && handle.getTargets() != nullptr) {
            handle.getTargets()->bindFinalForReading();
            state.counters["covered"] = coveredShare();
        }
    }

    window->close();
    window = nullptr;
    renderer = nullptr;
    windowManager.pumpEvents(false);
}

BENCHMARK(gameSideFrame)
    ->ArgsProduct({{1000, 10000, 32000}, {1, 0}})
    ->ArgNames({"objects", "workers"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(floorFrame)->Arg(1)->Arg(3)->ArgName("cascades")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(instancedCasters)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(engineFrame)
    ->Args({1000, 1})
    ->Args({32000, 1})
    ->Args({32000, 0})
    ->ArgNames({"objects", "batching"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setResourceLoaderInstaller(&registerResourceLoaders);
    // The renderer loads the shipped default materials, as a game's config.ini names them.
    test::useDefaultMaterials(engineConfig);
    createDefaultGeometry();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    releaseDefaultGeometry();
    return 0;
}
