#include "core/Error.h"
#include "core/Memory.h"
#include "resources/Blob.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ShaderSet.h"
#include "resources/Sound.h"
#include "resources/Surface.h"
#include "resources/SurfaceAssembly.h"
#include "resources/Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>

using namespace qalder;

namespace {

/// Counts the cache releases the dying resource asks for.
class FakeGPUObject : public GPUObject
{
public:
    // Increments releases on each call; this count is the only thing the tests read from the fake.
    void releaseCacheElement() override { ++releases; }
    int releases = 0;
};

TEST(Mesh, Kinds)
{
    // A default Mesh and a default ShaderSet are expected to report kind 0, while the Mesh built
    // with a name reports 3.
    EXPECT_EQ(Mesh().kind, 0);
    EXPECT_EQ(Mesh("m").kind, 3);
    EXPECT_EQ(ShaderSet().kind, 0);
}

TEST(Surface, SetMeshCoversTheWholeMeshAndCopiesOwnTheirMaterial)
{
    Surface surface(PM_TRIANGLES);
    SharedPtr<Mesh> empty(new Mesh());
    surface.setMesh(empty);
    // An empty mesh is expected to give its vertex count minus one in unsigned 32-bit arithmetic,
    // so 0 - 1 wraps to 0xFFFFFFFF. A null mesh instead leaves lastVertex at 0.
    EXPECT_EQ(surface.lastVertex, 0xFFFFFFFFu);
    surface.setMesh(SharedPtr<Mesh>());
    EXPECT_EQ(surface.lastVertex, 0u);

    SharedPtr<Mesh> mesh(new Mesh("m"));
    for (int i = 0; i < 3; ++i) {
        mesh->positions.add(Vector3(float(i), 0, 0));
        mesh->indices.add(uint32_t(i));
    }
    // Three positions and indices 0, 1 and 2 give indexCount 3 and lastVertex 2, the highest
    // vertex the surface reaches.
    surface.setMesh(mesh);
    EXPECT_EQ(surface.indexCount, 3u);
    EXPECT_EQ(surface.lastVertex, 2u);
    surface.name = "s";
    surface.useSpriteHack = true;
    surface.material = SharedPtr<Material>(new Material(MT_OPAQUE));

    // The copy keeps the name and shares the mesh, but it gets its own Material object.
    // useSpriteHack is not carried over, so the copy starts with the flag off although the source
    // had it on.
    Surface copy(surface);
    EXPECT_EQ(copy.name, String("s"));
    EXPECT_EQ(copy.mesh.get(), mesh.get());
    EXPECT_NE(copy.material.get(), surface.material.get());
    EXPECT_FALSE(copy.useSpriteHack);
}

TEST(Material, ModeAndTypeDropTheShaderSetAndCopiesShareParts)
{
    SharedPtr<ShaderSet> set(new ShaderSet());
    Material material(MT_OPAQUE);
    EXPECT_EQ(material.kind, 2);
    material.setShaderSet(set.get());
    material.textures.add(TextureInfo{identityTransform, SharedPtr<Texture>()});

    // Copying shares the shader set but not the textures array, so adding a slot to the copy
    // leaves the original's count at 1.
    Material copy(material);
    EXPECT_EQ(copy.shaderSet.get(), set.get());
    copy.textures.add(TextureInfo{});
    EXPECT_EQ(material.textures.count(), 1u);

    // set_mode and set_type are each expected to clear shaderSet, checked once on the original and
    // once on the copy.
    material.set_mode(DM_ADDITIVE);
    EXPECT_FALSE(material.shaderSet);
    copy.set_type(qMT_SKIN);
    EXPECT_FALSE(copy.shaderSet);
}

TEST(Resource, ReadinessFollowsTheGPULinkAndDeathReleasesTheCacheElement)
{
    SharedPtr<FakeGPUObject> gpu(new FakeGPUObject());
    SharedPtr<ShaderSet> set(new ShaderSet());
    SharedPtr<Texture> texture(new Texture("t", SharedPtr<Image>(), 0, 2, 2, 2));
    SharedPtr<Material> material(new Material(MT_OPAQUE));
    material->setShaderSet(set.get());
    material->textures.add(TextureInfo{identityTransform, SharedPtr<Texture>()});
    // Readiness needs the shader set's GPU link. With none yet, the material is not ready even
    // though its only texture slot is empty.
    EXPECT_FALSE(material->isReady());
    set->gpuObject.set(gpu);
    EXPECT_TRUE(material->isReady()); // a slot without a texture is skipped
    material->textures.add(TextureInfo{identityTransform, texture});
    // A slot whose texture has no GPU object makes the material unready again until that texture
    // is linked.
    EXPECT_FALSE(material->isReady());
    texture->gpuObject.set(gpu);
    EXPECT_TRUE(material->isReady());

    // Dropping the test's own references leaves the material as the last holder of the texture and
    // the set.
    texture.reset();
    set.reset();
    EXPECT_EQ(gpu->releases, 0); // both still live in the material
    material.reset();
    // Releasing the material ends the texture and the shader set. Both were linked to the same
    // fake, so the count reaches 2, one per resource.
    EXPECT_EQ(gpu->releases, 2);
}

// A copy's surfaces are in the original's order, sorted or not, so that getSurface(i) of an
// object's model is the loaded model's surface i.
TEST(Model, CopyCopiesSurfacesInTheirOrderAndLeavesShapesAndLocators)
{
    Model model("m");
    for (const char* name : {"c", "a", "b"}) {
        SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
        surface->name = name;
        surface->material = SharedPtr<Material>(new Material(MT_OPAQUE));
        model.surfaces.add(surface);
    }
    // One bind pose and a hidden flag are set so the copy can be checked to carry both over.
    model.bindPoses.add(qBindPose{"root", identityTransform, -1});
    model.visible = false;

    Model copy(model);
    ASSERT_EQ(copy.surfaces.count(), 3u);
    EXPECT_EQ(copy.surfaces[0]->name, String("c"));
    EXPECT_EQ(copy.surfaces[1]->name, String("a"));
    EXPECT_EQ(copy.surfaces[2]->name, String("b"));
    // Still unsorted: a look-up by name scans it rather than searching in halves.
    EXPECT_FALSE(copy.surfaces.isSorted());
    EXPECT_EQ(copy.bindPoses.count(), 1u);
    EXPECT_FALSE(copy.visible);
    EXPECT_EQ(copy.name, String("m"));
    // Blackening the copy's first material leaves the original's red channel at 1.0, so each
    // copied surface has a material of its own.
    copy.surfaces[0]->material->color = Color(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(model.surfaces[0]->material->color.r, 1.0f);
}

// Nodes of two materials each give two surfaces of one name, kept in their order by the loader's
// sort: a copy keeps every pair in that order (sorted again, pairs of one name changed places).
TEST(Model, CopyKeepsSurfacesOfOneNameInTheirOrder)
{
    Model model("m");
    SharedPtr<Mesh> mesh(new Mesh("mesh"));
    for (uint32_t node = 0; node < 300; ++node)
        for (uint32_t part = 0; part < 2; ++part) {
            SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
            // node * 7 % 300 visits each of 0..299 once because 7 and 300 share no factor. Every
            // name therefore belongs to two consecutive surfaces, while the names arrive out of
            // order: node 1 gives node7, with firstIndex 6 and 9.
            surface->name = String(("node" + std::to_string(node * 7 % 300)).c_str());
            surface->mesh = mesh;
            surface->firstIndex = (node * 2 + part) * 3;
            surface->material = SharedPtr<Material>(new Material(MT_OPAQUE));
            model.surfaces.add(surface);
        }
    // After sorting, the two surfaces of a name stay in insertion order, and firstIndex lets the
    // loop below tell them apart.
    sortSurfaces(model);

    Model copy(model);
    // Comparing name and firstIndex at every position catches any pair whose two parts changed
    // places in the copy.
    EXPECT_TRUE(copy.surfaces.isSorted());
    ASSERT_EQ(copy.surfaces.count(), model.surfaces.count());
    for (uint32_t i = 0; i < model.surfaces.count(); ++i) {
        ASSERT_STREQ(copy.getSurface(i)->name.c_str(), model.getSurface(i)->name.c_str()) << i;
        ASSERT_EQ(copy.getSurface(i)->firstIndex, model.getSurface(i)->firstIndex) << i;
    }
}

TEST(ShaderSet, AddShaderRefusesNull)
{
    ShaderSet set;
    // A null shader is refused with false, but the same shader passed twice is accepted both
    // times, leaving two entries.
    EXPECT_FALSE(set.addShader(nullptr));
    SharedPtr<Shader> shader(new Shader("a.vert", 1));
    EXPECT_TRUE(set.addShader(shader.get()));
    EXPECT_TRUE(set.addShader(shader.get()));
    EXPECT_EQ(set.shaders.count(), 2u);
    EXPECT_EQ(shader->kind, 6);
}

/// Serves its bytes but claims a different size when asked for the end, or cannot seek.
class LyingBuffer : public std::streambuf
{
public:
    // The get area covers all the bytes, so reads see the real content whatever size the seeks
    // report.
    LyingBuffer(std::string bytes, std::streamoff claimedEnd) : bytes_(std::move(bytes)), claimedEnd_(claimedEnd)
    {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode) override
    {
        // A negative claimed end makes every seek fail, including the tell that asks for the
        // current position.
        if (claimedEnd_ < 0)
            return pos_type(off_type(-1));
        if (direction == std::ios::end) {
            // Seeking to the end reports the claimed size rather than the true one. The get area
            // is not moved, so later reads start where they were.
            position_ = claimedEnd_ + offset;
        } else if (direction == std::ios::cur) {
            // A relative seek only updates the tracked position; an offset of 0 is how a tell
            // reads it back.
            position_ += offset;
        } else {
            position_ = offset;
            // Only an absolute seek repositions reading, so returning to the start after measuring
            // the size reads from that offset.
            setg(bytes_.data(), bytes_.data() + offset, bytes_.data() + bytes_.size());
        }
        return pos_type(position_);
    }
    pos_type seekpos(pos_type position, std::ios::openmode mode) override
    {
        // Absolute positions go through the same path as a seek from the beginning.
        return seekoff(off_type(position), std::ios::beg, mode);
    }

private:
    std::string bytes_;
    std::streamoff claimedEnd_;
    std::streamoff position_ = 0;
};

TEST(Blob, KeepsExactlyTheBytesThatCame)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::streamoff claimedEnd;
        uint32_t size;
    };
    // All seven bytes of the first case, including CR LF, a 0xFF byte and an embedded NUL, must be
    // kept untranslated. Empty input and a failed size query both give size 0 and null data. A
    // claimed size of 1000 over three real bytes gives size 3.
    const Case cases[] = {
        {"whole file", std::string("a\r\nb\xff\0c", 7), 7, 7},
        {"empty", "", 0, 0},
        {"size query fails", "abc", -1, 0},
        {"stream ends early", "abc", 1000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyingBuffer buffer(c.bytes, c.claimedEnd);
        std::istream stream(&buffer);
        Blob blob("b", stream, RK_BLOB);
        EXPECT_EQ(blob.kind, 9);
        ASSERT_EQ(blob.size, c.size);
        if (c.size)
            EXPECT_EQ(std::memcmp(blob.data, c.bytes.data(), c.size), 0);
        else
            EXPECT_EQ(blob.data, nullptr);
    }
}

TEST(Sound, IsABlobOfKind12WithAnEmptyBufferSlot)
{
    void* samples = memAlloc(4);
    // The Sound is expected to keep the very pointer it was handed as its data, and to start with
    // no buffer.
    Sound sound("s.wav", 2, 44100, 16, samples, 4);
    EXPECT_EQ(sound.kind, 12);
    EXPECT_EQ(sound.data, samples);
    EXPECT_FALSE(sound.buffer);
}

} // namespace
