/*
 * Checks GLCache against a live GL context from GLFixture: building GPU objects for textures,
 * meshes, materials, render objects and shadow maps, and when they are destroyed. Each test caches
 * resources with the fixture's dispatcher, drops them, then counts the cache's list or asks GL
 * whether a name still exists, both before and after runReleases. runReleases is where
 * destructions posted to the dispatcher run. Other tests cover rebuilding a changed mesh,
 * recompiling shader stages after the program goes, a construction that throws, and how GL errors
 * are logged.
 */
#include "render/gl/GLCache.h"
#include "render/gl/GLErrors.h"
#include "render/gl/GLMesh.h"
#include "render/gl/GLShader.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/GLShadowMap.h"
#include "render/gl/GLTexture.h"
#include "resources/Image.h"
#include "resources/Mesh.h"
#include "resources/Surface.h"
#include "resources/Texture.h"
#include "scene/ShadowMap.h"
#include "tests/render/GLFixture.h"
#include "tests/support/LogCapture.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <thread>

using namespace qalder;
using namespace qalder::test;

namespace {

const char* const flatShader = R"(#version 420 core
out vec4 colour;
void main()
{
    colour = vec4(1.0);
}
)";

// A 2 x 2, 32-bit FreeImage bitmap wrapped in a Texture, small enough to upload in any test.
SharedPtr<Texture> makeTexture()
{
    SharedPtr<Image> image = Image::create();
    image->bitmap = FreeImage_Allocate(2, 2, 32);
    return SharedPtr<Texture>(new Texture("t", image, 0, 2, 2, 2));
}

SharedPtr<Mesh> makeTriangle()
{
    SharedPtr<Mesh> mesh(new Mesh);
    mesh->positions.add(Vector3(0, 0, 0));
    mesh->positions.add(Vector3(1, 0, 0));
    mesh->positions.add(Vector3(0, 1, 0));
    for (uint32_t index : {0u, 1u, 2u})
        mesh->indices.add(index);
    return mesh;
}

// Locks the texture's weak link to its GLTexture. The texture must already have been cached, or
// the lock yields null and this dereferences it.
unsigned textureName(const Texture& texture)
{
    return static_cast<GLTexture*>(texture.gpuObject.lock().get())->name;
}

class GLCacheDisplay : public GLFixture
{};

TEST_F(GLCacheDisplay, ReleasedObjectsLiveUntilTheContextThreadRunsTheirDestruction)
{
    SharedPtr<Texture> texture = makeTexture();
    SharedPtr<Material> textured = material(shaderSet(screenVertexShader, flatShader));
    textured->textures.add({Transform(), texture});
    cache.material(*textured, &dispatcher);
    const unsigned name = textureName(*texture);
    ASSERT_TRUE(glIsTexture(name));
    const unsigned before = cachedCount();

    // Dropped on another thread: only the destruction is posted to the context's thread.
    textured->textures.clear();
    // The material no longer holds the texture, so the moved pointer is the last reference.
    // Resetting it on the new thread drops the texture there, off the context's thread.
    std::thread([dropped = std::move(texture)]() mutable { dropped.reset(); }).join();
    // The count and the GL name are unchanged because the destruction is only queued on the
    // dispatcher.
    EXPECT_EQ(cachedCount(), before);
    EXPECT_TRUE(glIsTexture(name));

    // Running the queue destroys the GLTexture on this thread, which has the context, so exactly
    // one element leaves the list and the name is deleted.
    runReleases();
    EXPECT_EQ(cachedCount(), before - 1);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLCacheDisplay, ElementsWithoutADispatcherGoAtOnce)
{
    SharedPtr<Texture> texture = makeTexture();
    SharedPtr<Material> textured = material(shaderSet(screenVertexShader, flatShader));
    textured->textures.add({Transform(), texture});
    // With a null dispatcher there is no queue to post to. Dropping the last reference destroys
    // the GL texture at once, with no runReleases.
    cache.material(*textured, nullptr);
    const unsigned name = textureName(*texture);
    const unsigned before = cachedCount();
    textured->textures.clear();
    texture.reset();
    EXPECT_EQ(cachedCount(), before - 1);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GLCacheDisplay, ClearingFreesElementsWhoseDestructionIsStillQueued)
{
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->setMesh(makeTriangle());
    // Both meshes get a GLMesh. Replacing the first mesh drops it, but its destruction is only
    // queued, so its element is still counted in the 2.
    cache.renderObject(*surface, &dispatcher);
    SharedPtr<Mesh> kept = makeTriangle();
    surface->setMesh(kept);
    cache.renderObject(*surface, &dispatcher);
    ASSERT_EQ(cachedCount(), 2u);

    kept.reset();
    // The second mesh now has no owner either, so both elements are listed with their destructions
    // still queued when clear frees them.
    surface->setMesh(SharedPtr<Mesh>());
    cache.clear();
    EXPECT_EQ(cache.first(), nullptr);
    // The queued destruction finds its element gone (ASan would report a second free).
    runReleases();
    EXPECT_EQ(cache.first(), nullptr);
}

TEST_F(GLCacheDisplay, LiveLinksAreNotMadeAgain)
{
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->setMesh(makeTriangle());
    surface->material = material(shaderSet(screenVertexShader, flatShader));
    surface->material->textures.add({Transform(), makeTexture()});
    SharedPtr<ShadowMap> shadow(new ShadowMap(64, 64));
    SharedPtr<CascadedShadowMap> cascades(new CascadedShadowMap(64, 64, 3));
    // The second pass finds every link alive and must add nothing. That is why the count stays at
    // 7 rather than doubling to 14.
    for (int frame = 0; frame < 2; ++frame) {
        cache.renderObject(*surface, &dispatcher);
        cache.shadowMap(shadow->gpuLink, shadow->width, shadow->height, &dispatcher);
        cache.cascadedShadowMap(cascades->gpuLink, cascades->width, cascades->height, cascades->cascadeCount,
                                &dispatcher);
    }
    // Two shader stages, the program, a texture, the mesh and the two shadow maps.
    EXPECT_EQ(cachedCount(), 7u);
    EXPECT_TRUE(surface->isReady());
    EXPECT_TRUE(shadow->gpuLink.isAlive());
    EXPECT_TRUE(cascades->gpuLink.isAlive());
}

TEST_F(GLCacheDisplay, AChangedMeshIsMadeAgainAndItsStaleCopyGoesWithTheReleases)
{
    SharedPtr<Mesh> mesh = makeTriangle();
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->setMesh(mesh);
    cache.mesh(*mesh, &dispatcher);
    ASSERT_TRUE(surface->isReady());
    const unsigned stale = static_cast<GLMesh*>(mesh->gpuObject.lock().get())->positionBuffer;

    mesh->positions[1] = Vector3(2, 0, 0);
    // Marking the mesh changed makes the surface report not ready, so the next cache call must
    // build a new GLMesh rather than reuse the live one.
    mesh->markChanged();
    EXPECT_FALSE(surface->isReady());
    cache.mesh(*mesh, &dispatcher);
    EXPECT_TRUE(surface->isReady());
    const unsigned fresh = static_cast<GLMesh*>(mesh->gpuObject.lock().get())->positionBuffer;
    Vector3 uploaded[3];
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, fresh));
    Q_GL(glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(uploaded), uploaded));
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    // The new buffer holds the edited vertex: position 1 now has x = 2, where the original
    // triangle had x = 1.
    EXPECT_EQ(uploaded[1].x, 2.0f);
    // The frame being drawn may still use the stale copy: it lives until the releases run.
    EXPECT_TRUE(glIsBuffer(stale));
    runReleases();
    EXPECT_FALSE(glIsBuffer(stale));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLCacheDisplay, EmptyTextureSlotsAreSkippedAndTheMaterialBecomesReady)
{
    SharedPtr<Material> textured = material(shaderSet(screenVertexShader, flatShader));
    SharedPtr<Texture> first = makeTexture();
    SharedPtr<Texture> last = makeTexture();
    textured->textures.add({Transform(), first});
    // An empty texture pointer between two real ones; the cache must pass over it and still build
    // the texture after it.
    textured->textures.add({Transform(), SharedPtr<Texture>()});
    textured->textures.add({Transform(), last});
    cache.material(*textured, &dispatcher);
    EXPECT_TRUE(first->isReady());
    EXPECT_TRUE(last->isReady());
    EXPECT_TRUE(textured->isReady());
}

TEST_F(GLCacheDisplay, AMissingProgramRecompilesEveryStageOfKnownKind)
{
    SharedPtr<ShaderSet> set = shaderSet(screenVertexShader, flatShader);
    const auto path = folder.write("odd.glsl", flatShader);
    // Two more stages with kinds 0 and 4, which the fixture's sets never use (they use 1 and 3).
    // The following count shows that nothing is built for either kind.
    set->addShader(new Shader(String(path.c_str()), 0));
    set->addShader(new Shader(String(path.c_str()), 4));
    SharedPtr<Material> drawn = material(set);
    cache.material(*drawn, &dispatcher);
    // The vertex and fragment stages and the program; nothing for stages 0 and 4.
    EXPECT_EQ(cachedCount(), 3u);
    // The third shader, the kind 0 one, has no GPU object.
    EXPECT_FALSE(set->shaders[2]->gpuObject.isAlive());

    // The program is dropped (as a flush would): both stages are compiled again, and the old
    // ones stay listed until the cache is cleared.
    set->gpuObject.release();
    cache.material(*drawn, &dispatcher);
    // 3 + 3: the two stages are compiled again and a new program is linked, while the old three
    // stay listed.
    EXPECT_EQ(cachedCount(), 6u);
    EXPECT_TRUE(drawn->isReady());
}

TEST_F(GLCacheDisplay, AFailedConstructionAddsNothing)
{
    SharedPtr<Mesh> mesh = makeTriangle();
    // A mesh with positions but no indices, so building its GLMesh fails.
    mesh->indices.clear();
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->mesh = mesh;
    // Set directly rather than through setMesh.
    EXPECT_THROW(cache.renderObject(*surface, &dispatcher), QalderException);
    EXPECT_EQ(cache.first(), nullptr);
    // The throw leaves the list empty and the mesh's weak link unset, so a later call starts from
    // nothing.
    EXPECT_FALSE(mesh->gpuObject.isAlive());
}

TEST_F(GLCacheDisplay, GLErrorsAreLoggedOncePerCode)
{
    LogCapture log;
    GLuint names[1];
    // Mesa keeps one error flag: raise and drain them one by one.
    glGenTextures(-1, names);
    checkGLErrors();
    // An enum GL rejects, which the expected log shows as an invalid enum error.
    glEnable(0xFFFF);
    checkGLErrors();
    EXPECT_EQ(log.text(), "ERROR - OpenGL: Invalid value found\n\nERROR - OpenGL: Invalid enum found\n\n");
    // The logging also cleared GL's error flag.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

#if QALDER_GL_CHECKS
TEST_F(GLCacheDisplay, DebugBuildsNameTheCallThatRaisedTheError)
{
    LogCapture log;
    // With checks compiled in, Q_GL checks after the call. The log line then carries the call's
    // text and its source file, and the test does not fix the line number that follows.
    Q_GL(glEnable(0xFFFF));
    EXPECT_NE(log.text().find("ERROR - OpenGL: Invalid enum found in glEnable(0xFFFF) at GLCacheTest.cpp:"),
              std::string::npos)
        << log.text();
}
#endif

} // namespace
