// Frame records of surfaces whose GPU objects exist: snapshotted whole at collection.
#include "core/ScratchHeap.h"
#include "render/frame/RenderRecords.h"
#include "render/frontend/FrameCleanup.h"
#include "render/gl/GLMesh.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/GLTexture.h"
#include "resources/Image.h"
#include "resources/ShaderSet.h"
#include "resources/Texture.h"
#include "tests/render/FrameTestUtil.h"
#include "tests/render/GLFixture.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <memory>

using namespace qalder;
using namespace qalder::test;

namespace {

// Tests for frame records of surfaces, built against a GL fixture. A record made while its mesh,
// shader set, textures or material lack GPU objects stays pending. Once the cache has uploaded
// them, prepare fills the record whole from the surface. A pending record also holds a capture
// taken at collection, and finish completes it from that capture alone, even after the game has
// changed or dropped the surface's mesh, material and textures. The fixture owns a heap and a
// frame allocator, and its teardown runs the frame's releases before the GL teardown.
const char* const whiteShader = R"(#version 420 core
out vec4 colour;
void main()
{
    colour = vec4(1.0);
}
)";

SharedPtr<Texture> makeTexture(int type)
{
    SharedPtr<Image> image = Image::create();
    // A 2 by 2, 32 bits per pixel bitmap is enough to give the texture something to upload.
    image->bitmap = FreeImage_Allocate(2, 2, 32);
    return SharedPtr<Texture>(new Texture("t", image, type, 2, 2, 2));
}

class RenderRecordsDisplay : public GLFixture
{
protected:
    void TearDown() override
    {
        // Releases run first, so the records' captured resources are let go before the GL fixture
        // tears down.
        runFrameReleases(&allocator);
        GLFixture::TearDown();
    }

    std::unique_ptr<ScratchHeap> heap = std::make_unique<ScratchHeap>();
    std::unique_ptr<ScratchAllocator> frame = std::make_unique<ScratchAllocator>(heap.get());
    // heap is declared before frame, so the allocator is destroyed before the heap it draws on.
    ScratchAllocator& allocator = *frame;
};

} // namespace

TEST_F(RenderRecordsDisplay, ReadySurfaceIsSnapshottedWhole)
{
    SharedPtr<Material> mat = material(shaderSet(screenVertexShader, whiteShader));
    mat->color = Color(0.25f, 0.5f, 0.75f, 1.0f);
    mat->dualSided = true;
    mat->textures.add(TextureInfo{Transform(), makeTexture(0)});
    // An empty slot, kept so the test can show it still gets an entry in the record.
    mat->textures.add(TextureInfo{Transform(), SharedPtr<Texture>()});
    mat->textures[0].transform.setPosition(0.5f, 0.0f, 0.0f);
    SharedPtr<Mesh> mesh = makeTriangleMesh();
    SharedPtr<Surface> surface = makeSurface(mesh, mat);
    surface->firstIndex = 0;
    surface->indexCount = 3;
    surface->useSpriteHack = true;

    RenderSurface& record = *makeFrameRecord<RenderSurface>(&allocator, surface.get(), &allocator);
    EXPECT_TRUE(record.isPending()) << "nothing on the GPU yet";
    // The cache uploads the surface's mesh, shader set and textures. prepare then reads the
    // surface again and fills the record.
    cache.renderObject(*surface, &dispatcher);
    record.prepare(surface.get(), &allocator);

    EXPECT_FALSE(record.isPending());
    EXPECT_EQ(record.pendingSurface.get(), nullptr);
    EXPECT_EQ(record.primitiveMode, 4);
    EXPECT_EQ(record.indexCount, 3u);
    // The last vertex is 2, the highest of the three indices read from firstIndex 0.
    EXPECT_EQ(record.lastVertex, 2u);
    EXPECT_EQ(record.useSpriteHack, 1);
    EXPECT_EQ(record.glMesh, mesh->gpuObject.lock().get());
    EXPECT_EQ(record.meshIndexCount, 3);
    ASSERT_NE(record.material, nullptr);
    const RenderTextureList& list = *record.material;
    EXPECT_EQ(list.glShaderSet, mat->shaderSet->gpuObject.lock().get());
    expectColor(list.color, Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(list.dualSided, 1);
    // Slot order is kept: entry 0 carries the uploaded texture with its transform, and entry 1 is
    // the empty slot with a null handle.
    ASSERT_EQ(list.count(), 2u) << "one entry per slot, empty ones too";
    EXPECT_EQ(list[0].glTexture, mat->textures[0].texture->gpuObject.lock().get());
    EXPECT_EQ(list[0].type, 0);
    EXPECT_EQ(list[0].transform.get_position(), Vector3(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(list[1].glTexture, nullptr);
}

TEST_F(RenderRecordsDisplay, TextureNotYetOnTheGPUKeepsTheSurfacePending)
{
    SharedPtr<Material> mat = material(shaderSet(screenVertexShader, whiteShader));
    SharedPtr<Surface> surface = makeSurface(makeTriangleMesh(), mat);
    cache.renderObject(*surface, &dispatcher);
    // The texture is added after the upload, so it has no GPU object. That alone keeps the record
    // pending, with mesh and material left unset.
    mat->textures.add(TextureInfo{Transform(), makeTexture(0)});

    RenderSurface& record = *makeFrameRecord<RenderSurface>(&allocator, surface.get(), &allocator);
    EXPECT_TRUE(record.isPending());
    EXPECT_EQ(record.glMesh, nullptr);
    EXPECT_EQ(record.material, nullptr);
}

TEST_F(RenderRecordsDisplay, MeshOnTheGPUWithoutMaterialWaitsForItsFallback)
{
    // The mesh got its GPU object through another surface sharing it.
    SharedPtr<Mesh> mesh = makeTriangleMesh();
    SharedPtr<Surface> drawn = makeSurface(mesh, material(shaderSet(screenVertexShader, whiteShader)));
    cache.renderObject(*drawn, &dispatcher);
    // Same mesh, already uploaded, but with no material, so there is no shader set to draw with.
    SharedPtr<Surface> bare = makeSurface(mesh, SharedPtr<Material>());

    RenderSurface& record = *makeFrameRecord<RenderSurface>(&allocator, bare.get(), &allocator);
    EXPECT_TRUE(record.isPending()) << "recorded ready, it would draw with no program at all";
    EXPECT_EQ(record.glMesh, nullptr);

    // Once the surface has a material whose objects are uploaded, prepare can complete the record.
    bare->material = drawn->material;
    record.prepare(bare.get(), &allocator);
    EXPECT_FALSE(record.isPending());
    EXPECT_EQ(record.glMesh, mesh->gpuObject.lock().get());
}

TEST_F(RenderRecordsDisplay, PendingSurfaceIsFinishedFromWhatCollectionCaptured)
{
    SharedPtr<ShaderSet> set = shaderSet(screenVertexShader, whiteShader);
    SharedPtr<Material> mat = material(set);
    mat->color = Color(1.0f, 0.0f, 0.0f, 1.0f);
    mat->textures.add(TextureInfo{Transform(), makeTexture(0)});
    WeakPtr<Texture> texture(mat->textures[0].texture);
    SharedPtr<Mesh> mesh = makeTriangleMesh();
    SharedPtr<Surface> surface = makeSurface(mesh, mat);
    surface->indexCount = 3;
    RenderSurface& record = *makeFrameRecord<RenderSurface>(&allocator, surface.get(), &allocator);
    ASSERT_TRUE(record.isPending());
    ASSERT_NE(record.capture, nullptr);
    // finish fails while none of the captured objects has a GPU object.
    EXPECT_FALSE(record.finish()) << "nothing on the GPU yet";

    // The game goes on with its next frame while the render job finishes this one.
    mat->color = Color(0.0f, 1.0f, 0.0f, 1.0f);
    mat->set_mode(DM_EMISSIVE);
    mat->textures.clear();
    surface->material = nullptr;
    surface->setMesh(SharedPtr<Mesh>());
    surface->indexCount = 0;
    mesh = nullptr;

    const SurfaceCapture& captured = *record.capture;
    ASSERT_TRUE(captured.mesh && captured.shaderSet);
    // Uploads the captured shader set, textures and mesh, the exact objects finish looks for.
    cache.shaderSet(*captured.shaderSet, &dispatcher);
    for (const SharedPtr<Texture>& slot : captured.textures)
        cache.texture(*slot, &dispatcher);
    cache.mesh(*captured.mesh, &dispatcher);
    ASSERT_TRUE(record.finish());
    EXPECT_FALSE(record.isPending());
    EXPECT_EQ(record.indexCount, 3u);
    EXPECT_EQ(record.glMesh, captured.mesh->gpuObject.lock().get());
    ASSERT_NE(record.material, nullptr);
    EXPECT_EQ(record.material->glShaderSet, set->gpuObject.lock().get());
    // Red, the colour at collection time, not the green set afterwards.
    expectColor(record.material->color, Color(1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(record.material->count(), 1u);
    EXPECT_EQ((*record.material)[0].glTexture, texture.lock()->gpuObject.lock().get());

    runFrameReleases(&allocator);
    // The material's slot was cleared, so once releases drop the capture the texture expires, as
    // this checks.
    EXPECT_TRUE(texture.expired()) << "the frame lets go of what it captured";
}
