/*
 * Exercises the MD5 model loader from end to end. Each test writes a small set of text files into
 * a temporary folder: an index, a mesh, an animation, a material library and a material. It then
 * loads them either through the fixture's resource pool or directly with an MD5Loader, and checks
 * the Model's bind poses, skinned mesh, surfaces, materials and animations. The failure tests
 * compare the whole error text, which gains one "Failed to read file" prefix for each nested
 * reader it passes through. The demo tests read the walker model from the source tree, and one
 * test reads a cube mesh from assimp's test models.
 */
#include "loaders/md5/MD5Loader.h"
#include "animation/Animator.h"
#include "animation/ModelAnimation.h"
#include "animation/Skeleton.h"
#include "core/BinaryReader.h"
#include "loaders/ResourceLoaders.h"
#include "math/Quaternion.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::readFile;
using qalder::test::TempDir;
using qalder::test::vectorsNear;
using qalder::test::warningLine;

namespace {

// A two-bone arm. The shoulder sits at the origin unrotated (w = -1); the elbow sits at
// (2, 0, 0) turned 90 degrees about z, so its local x runs along the model's y:
// elbow-local (x, y, z) lies at (2 - y, x, z).
const char* const armIndex = "// a two-bone arm\n"
                             "mesh arm.md5mesh\n"
                             "mtllib arm.mtl\n"
                             "anim arm.md5anim\n";

// Maps the shader name "skin", which the mesh block names, to skin.qmat in the same folder.
const char* const armMaterials = "mtl skin\n"
                                 "qmat skin.qmat\n";

// A minimal material whose type line is what the first test reads back as qMT_SKIN.
const char* const skinMaterial = "QMA\nType = SKIN\n";

// Each vert line gives its uv, then its first weight and its weight count. For example, vertex 2
// takes weights 2 and 3. Weight 2 puts (2, -0.5, 0) on the shoulder and weight 3 puts (0, -0.5, 0)
// on the elbow, which is (2.5, 0, 0) in model space. Half of each gives (2.25, -0.25, 0).
const char* const armMesh = R"(MD5Version 10
commandline ""

numJoints 2
numMeshes 1

joints {
	"shoulder"	-1 ( 0 0 0 ) ( 0 0 0 )		// 
	"elbow"	0 ( 2 0 0 ) ( 0 0 -0.7071067812 )		// shoulder
}

mesh {
	shader "skin"

	numverts 6
	vert 0 ( 0 0 ) 0 1
	vert 1 ( 0 1 ) 1 1
	vert 2 ( 0.5 0.5 ) 2 2
	vert 3 ( 0.5 0 ) 4 1
	vert 4 ( 1 0 ) 5 1
	vert 5 ( 1 1 ) 6 1

	numtris 4
	tri 0 0 1 2
	tri 1 1 2 3
	tri 2 3 4 2
	tri 3 3 5 4

	numweights 7
	weight 0 0 1 ( 0 -0.5 0 )
	weight 1 0 1 ( 0 0.5 0 )
	weight 2 0 0.5 ( 2 -0.5 0 )
	weight 3 1 0.5 ( 0 -0.5 0 )
	weight 4 1 1 ( 0 1 0 )
	weight 5 1 1 ( 2 -0.5 0 )
	weight 6 1 1 ( 2 0.5 0 )
}
)";

// Three frames: bind pose; shoulder raised by 1 with the elbow straight; shoulder turned 90
// degrees about z with the elbow straight.
const char* const armAnim = R"(MD5Version 10
commandline ""

numFrames 3
numJoints 2
frameRate 4
numAnimatedComponents 3

hierarchy {
	"shoulder"	-1 36 0	//
	"elbow"	0 32 2	// shoulder ( qz )
}

bounds {
	( -1 -1 -1 ) ( 3 3 1 )
	( -1 -1 0 ) ( 4 1 2 )
	( -3 -1 -1 ) ( 1 4 1 )
}

baseframe {
	( 0 0 0 ) ( 0 0 0 )
	( 2 0 0 ) ( 0 0 -0.7071067812 )
}

frame 0 {
	0 0 -0.7071067812
}

frame 1 {
	1 0 0
}

frame 2 {
	0 -0.7071067812 0
}
)";

::testing::AssertionResult samePose(const Transform& t, const Vector3& position, const Vector3& xAxis,
                                    const Vector3& yAxis)
{
    // A rotation and its negation turn alike: compare what the rotation does to two axes.
    Vector3 x = t.get_quaternion().rotVector3(Vector3(1, 0, 0));
    // Checking two axes fixes the whole rotation, since the third axis follows from them.
    Vector3 y = t.get_quaternion().rotVector3(Vector3(0, 1, 0));
    // Scale must stay unit, because nothing in an MD5 file sets it.
    if (vectorsNear(t.get_position(), position) && vectorsNear(x, xAxis) && vectorsNear(y, yAxis) &&
        vectorsNear(t.get_scale(), Vector3(1, 1, 1)))
        return ::testing::AssertionSuccess();
    // The failure message carries the transform's own text so the actual pose shows in the test
    // output.
    return ::testing::AssertionFailure() << t.toString().c_str();
}

// Replaces only the first occurrence of from, so case tables must pick a pattern whose first match
// is the intended one.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // An absent pattern fails the running test and leaves the text unchanged, so a stale case
    // cannot pass by testing the unmodified files.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Inserts a carriage return before every line feed, so "a\nb" becomes "a\r\nb". Text without line
// feeds comes back unchanged.
std::string withCRLF(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Each test gets its own temporary folder and its own pool, so resources registered by one test
// never satisfy lookups in another.
class MD5LoaderTest : public testing::Test
{
protected:
    // Registration lets pool.getModel find the MD5 loader, and lets that loader obtain materials
    // through the same pool.
    MD5LoaderTest() { registerResourceLoaders(pool); }

    /// The arm's four files and its material in the folder, each replaceable.
    void writeArm(const std::string& folder, const std::string& index = armIndex, const std::string& mesh = armMesh,
                  const std::string& anim = armAnim, const std::string& materials = armMaterials,
                  const std::string& material = skinMaterial)
    {
        // The index names the other files by bare name, and the loader finds them beside it; the
        // error texts below show the folder prefix being added.
        dir.write(folder + "/arm.md5", index);
        dir.write(folder + "/arm.md5mesh", mesh);
        dir.write(folder + "/arm.md5anim", anim);
        dir.write(folder + "/arm.mtl", materials);
        dir.write(folder + "/skin.qmat", material);
    }

    // The absolute path doubles as the resource id, and the loader derives sub-resource ids from
    // it, such as id + ":mesh-skin".
    String idOf(const std::string& file) const { return String((dir / file).string().c_str()); }

    /// Runs a loader of the pool's on the index file; error holds its reason.
    SharedPtr<Model> loadDirect(const std::string& file, String& error)
    {
        // Constructing the loader directly skips the pool's check for an already loaded model, so
        // the loader runs even for an id the pool holds.
        MD5Loader loader(&pool);
        // The stream is opened in binary mode, so carriage returns reach the reader as they are.
        std::ifstream stream(dir / file, std::ios::binary);
        SharedPtr<Resource> result = loader.Load(stream, idOf(file));
        // The error is copied out even on success; callers print it only when a load unexpectedly
        // fails.
        error = loader.error;
        // A failed load returns an empty resource, which becomes an empty model pointer that the
        // tests check with EXPECT_FALSE.
        return SharedPtr<Model>(static_cast<Model*>(result.get()));
    }

    // Declared before the pool, so the folder is constructed first and destroyed last.
    TempDir dir;
    SharedPtr<ResourcePool> heldPool{new ResourcePool()};
    // Binds to the pool heldPool owns; this works only because heldPool is declared, and therefore
    // initialised, first.
    ResourcePool& pool = *heldPool;
};

TEST_F(MD5LoaderTest, ArmBindPosesAndSkinnedMesh)
{
    // Writes every file at its default contents, so this test sees exactly the arm described at
    // the top.
    writeArm("arm");
    // Goes through the pool, so the model and its mesh and animation are registered under ids
    // derived from this path.
    SharedPtr<Model> model = pool.getModel(idOf("arm/arm.md5"));
    ASSERT_TRUE(model);
    String id = idOf("arm/arm.md5");

    ASSERT_EQ(model->bindPoses.count(), 2u);
    EXPECT_EQ(model->bindPoses[0].name, String("shoulder"));
    EXPECT_EQ(model->bindPoses[0].parent, -1);
    EXPECT_TRUE(samePose(model->bindPoses[0].pose, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    // The file stores only x, y and z of each orientation. The loader derives w, which comes out
    // negative: -1 for a zero rotation.
    EXPECT_FLOAT_EQ(model->bindPoses[0].pose.get_quaternion().w, -1.0f);
    EXPECT_EQ(model->bindPoses[1].name, String("elbow"));
    EXPECT_EQ(model->bindPoses[1].parent, 0);
    // The elbow's turn sends its local x to model y and its local y to model -x.
    EXPECT_TRUE(samePose(model->bindPoses[1].pose, {2, 0, 0}, {0, 1, 0}, {-1, 0, 0}));

    ASSERT_EQ(model->surfaces.count(), 1u);
    const Surface& surface = *model->surfaces[0];
    EXPECT_EQ(surface.name, String("skin"));
    EXPECT_EQ(surface.primitiveMode, 4);
    ASSERT_TRUE(surface.material);
    EXPECT_EQ(surface.material->type, qMT_SKIN);
    ASSERT_TRUE(surface.mesh);
    const Mesh& mesh = *surface.mesh;
    // The mesh id joins the model id with "mesh-" and the block's shader name.
    EXPECT_EQ(mesh.name, id + ":mesh-skin");
    EXPECT_TRUE(pool.hasResource(id + ":mesh-skin"));

    // Weights in the joints' spaces, summed by bias; vertex 2 is half shoulder, half elbow.
    const std::vector<Vector3> positions = {{0, -0.5f, 0}, {0, 0.5f, 0}, {2.25f, -0.25f, 0},
                                            {1, 0, 0},     {2.5f, 2, 0}, {1.5f, 2, 0}};
    ASSERT_EQ(mesh.positions.count(), 6u);
    for (uint32_t v = 0; v < 6; ++v)
        EXPECT_TRUE(vectorsNear(mesh.positions[v], positions[v])) << v << mesh.positions[v].toString().c_str();
    // Each vertex has four bone index slots and one four-component weight, so 6 vertices give 24
    // indices and 6 weights.
    ASSERT_EQ(mesh.boneIndices.count(), 24u);
    ASSERT_EQ(mesh.boneWeights.count(), 6u);
    // Vertex 2 uses slot 0 for the shoulder and slot 1 for the elbow; the unused slots hold joint
    // 0 with weight zero.
    const uint32_t vertex2Indices[4] = {0, 1, 0, 0};
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(mesh.boneIndices[8 + k], vertex2Indices[k]);
    EXPECT_FLOAT_EQ(mesh.boneWeights[2].x, 0.5f);
    EXPECT_FLOAT_EQ(mesh.boneWeights[2].y, 0.5f);
    EXPECT_FLOAT_EQ(mesh.boneWeights[2].z, 0.0f);
    // Slot 0 of vertex 5 sits at 5 * 4 = 20 and names the elbow, joint 1.
    EXPECT_EQ(mesh.boneIndices[20], 1u);
    EXPECT_FLOAT_EQ(mesh.boneWeights[5].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.boneWeights[5].w, 0.0f);

    // Stored c, b, a; every vertex keeps the negated normal of its first triangle (all lie
    // in the x-y plane and the file winds them clockwise seen from +z).
    const std::vector<uint32_t> indices = {2, 1, 0, 3, 2, 1, 2, 4, 3, 4, 5, 3};
    // The file's "tri 0 0 1 2" is stored as 2, 1, 0, so each triangle's winding is reversed.
    ASSERT_EQ(mesh.indices.count(), indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ(mesh.indices[uint32_t(i)], indices[i]) << i;
    for (const Vector3& normal : mesh.normals)
        EXPECT_TRUE(vectorsNear(normal, {0, 0, 1})) << normal.toString().c_str();
    EXPECT_FLOAT_EQ(mesh.uvs[2].x, 0.5f);
    EXPECT_FLOAT_EQ(mesh.uvs[5].y, 1.0f);
    EXPECT_EQ(surface.firstIndex, 0u);
    EXPECT_EQ(surface.indexCount, 12u);
    EXPECT_EQ(surface.firstVertex, 0u);
    EXPECT_EQ(surface.lastVertex, 5u);
}

TEST_F(MD5LoaderTest, CarriageReturnsReadLikeLineFeeds)
{
    writeArm("lf");
    // The material file keeps its default line feeds; only the four MD5 and library files get
    // carriage returns.
    writeArm("crlf", withCRLF(armIndex), withCRLF(armMesh), withCRLF(armAnim), withCRLF(armMaterials));
    SharedPtr<Model> lf = pool.getModel(idOf("lf/arm.md5"));
    SharedPtr<Model> crlf = pool.getModel(idOf("crlf/arm.md5"));
    ASSERT_TRUE(lf);
    ASSERT_TRUE(crlf);
    ASSERT_EQ(crlf->bindPoses.count(), 2u);
    EXPECT_EQ(crlf->bindPoses[1].name, String("elbow"));
    // Exact equality, not nearness: a carriage return left in a number would change the parsed
    // value.
    EXPECT_TRUE(crlf->bindPoses[1].pose == lf->bindPoses[1].pose);
    ASSERT_EQ(crlf->surfaces.count(), 1u);
    const Mesh& a = *lf->surfaces[0]->mesh;
    const Mesh& b = *crlf->surfaces[0]->mesh;
    ASSERT_EQ(a.positions.count(), b.positions.count());
    for (uint32_t v = 0; v < a.positions.count(); ++v)
        EXPECT_TRUE(vectorsNear(a.positions[v], b.positions[v]));
    // "vert 5 ( 1 1 ) 6 1": the weight count is the line's last character before "\r".
    EXPECT_EQ(b.boneIndices[20], 1u);
}

TEST_F(MD5LoaderTest, TokensOfALine)
{
    // The blank that ends a token belongs to it; a tab ends it and starts the next one; runs
    // of separators give empty tokens.
    struct Case
    {
        const char* line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"numMeshes 1", {"numMeshes", "1"}},
        {"numMeshes 1\r", {"numMeshes", "1"}},
        {"\t\"root\"\t-1 ( 0 0 0 )", {"\"root\"", "-1", "(", "0", "0", "0", ")"}},
        {"a\t\tb", {"a", "", "b"}},
        {"a\t b", {"a", "", "b"}},
        {"a   b", {"a", "", "b"}},
        {"a\rb c", {"ab", "c"}},
        {"", {""}},
    };
    // Records every token and asks to continue, so readLines walks the whole input; no loader is
    // needed because no file is opened.
    struct Recorder : MD5StreamReader
    {
        Recorder() : MD5StreamReader(nullptr) {}
        int parseToken(std::string_view token) override
        {
            tokens.emplace_back(token);
            return TR_NEXT;
        }
        std::vector<std::string> tokens;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        std::istringstream stream(c.line);
        // An in-memory stream stands in for a file, so each case feeds exactly its own line.
        BinaryReader reader(stream, 0);
        Recorder recorder;
        // Token splitting needs only the reader, so an empty model is passed.
        recorder.setInput(&reader, SharedPtr<Model>());
        // Reaching the end of input after a continuing token gives TR_NEXT in every case,
        // including the empty line.
        EXPECT_EQ(recorder.readLines(), MD5StreamReader::TR_NEXT);
        EXPECT_EQ(recorder.tokens, c.tokens);
    }
}

TEST_F(MD5LoaderTest, LinesUpTo511CharactersAreRead)
{
    const std::string comment = "// ";
    for (size_t length : {511u, 512u}) {
        SCOPED_TRACE(length);
        // The length counts the "// " marker. For 511 that is 3 + 508 x's, followed by a line feed
        // outside the count.
        std::string longLine = comment + std::string(length - comment.size(), 'x') + "\n";
        // The comment goes inside the mesh block, so only the line length can make the load fail.
        writeArm("long" + std::to_string(length), armIndex, replaced(armMesh, "mesh {\n", "mesh {\n" + longLine));
        String error;
        SharedPtr<Model> model = loadDirect("long" + std::to_string(length) + "/arm.md5", error);
        if (length == 511) {
            EXPECT_TRUE(model) << error.c_str();
        } else {
            EXPECT_FALSE(model);
            const std::string folder = "long" + std::to_string(length);
            // The error passes from the mesh reader up through the index reader, each prefixing
            // its own file.
            EXPECT_EQ(std::string(error.c_str()),
                      "Failed parsing main header: " + (dir / folder / "arm.md5").string() +
                          ": Failed to read file: " + (dir / folder / "arm.md5mesh").string() +
                          ": Failed to read file: MD5StreamReader: Error while reading line. Make sure lines do not "
                          "exceed 512 characters.");
        }
    }
}

TEST_F(MD5LoaderTest, IndexEndsWithItsLastHandledToken)
{
    // A comment on the last line without a line feed leaves no token to see the end.
    writeArm("comment", std::string(armIndex) + "// end");
    // A trailing comment followed by a line feed loads, so only the missing line feed after a
    // comment is fatal.
    writeArm("commentLF", std::string(armIndex) + "// end\n");
    // An index whose last line is a keyword with no line feed also loads, since its final token is
    // handled.
    writeArm("bare", "mesh arm.md5mesh\nmtllib arm.mtl\nanim arm.md5anim");
    String error;
    EXPECT_FALSE(loadDirect("comment/arm.md5", error));
    // The index reader reports the early end itself, so no file-read prefix sits between it and
    // the header message.
    EXPECT_EQ(std::string(error.c_str()), "Failed parsing main header: " + (dir / "comment/arm.md5").string() +
                                              ": MD5MainCR: failed to parse .md5 file: the file ends early");
    EXPECT_TRUE(loadDirect("commentLF/arm.md5", error)) << error.c_str();
    EXPECT_TRUE(loadDirect("bare/arm.md5", error)) << error.c_str();
}

TEST_F(MD5LoaderTest, IdWithoutFolderNamesBareFiles)
{
    writeArm("bare");
    // The working directory is global state, so it is saved here and restored before any assertion
    // can return early.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir / "bare");
    MD5Loader loader(&pool);
    std::ifstream stream("arm.md5", std::ios::binary);
    // The id has no folder part, so the other files are opened by bare name from the working
    // directory.
    SharedPtr<Resource> model = loader.Load(stream, "arm.md5");
    std::filesystem::current_path(before);
    ASSERT_TRUE(model) << loader.error.c_str();
    EXPECT_EQ(static_cast<Model*>(model.get())->bindPoses.count(), 2u);
}

TEST_F(MD5LoaderTest, DegenerateTrianglesManyWeightsAndBlocksWithoutMaterial)
{
    // Block "a": vertex 0 has six weights on joint 0 (biases summing to 1); triangle 1
    // repeats a corner position and is dropped, so vertex 3 stays untouched. Block "c" has no
    // material in the library.
    const std::string blocks = R"(MD5Version 10
numJoints 1
numMeshes 2
joints {
	"root"	-1 ( 1 2 3 ) ( 0 0 0 )
}
mesh {
	shader "a"
	numverts 4
	vert 0 ( 0.25 0.75 ) 0 6
	vert 1 ( 0 0 ) 6 1
	vert 2 ( 0 0 ) 7 1
	vert 3 ( 0.5 0.5 ) 7 1
	numtris 2
	tri 0 0 1 2
	tri 1 1 2 3
	numweights 8
	weight 0 0 0.5 ( 1 0 0 )
	weight 1 0 0.1 ( 1 0 0 )
	weight 2 0 0.1 ( 1 0 0 )
	weight 3 0 0.1 ( 1 0 0 )
	weight 4 0 0.1 ( 1 0 0 )
	weight 5 0 0.1 ( 11 0 0 )
	weight 6 0 1 ( 0 1 0 )
	weight 7 0 1 ( 0 0 1 )
}
mesh {
	shader "c"
	numverts 3
	vert 0 ( 0 0 ) 0 1
	vert 1 ( 0 0 ) 1 1
	vert 2 ( 0 0 ) 2 1
	numtris 1
	tri 0 0 1 2
	numweights 3
	weight 0 0 1 ( 0 0 0 )
	weight 1 0 1 ( 1 0 0 )
	weight 2 0 1 ( 0 1 0 )
}
)";
    // The index has no anim line, so the empty animation file is never read. The material library
    // maps only "a".
    writeArm("blocks", "mesh arm.md5mesh\nmtllib arm.mtl\n", blocks, "", "mtl a\nqmat skin.qmat\n");
    String error;
    SharedPtr<Model> model = loadDirect("blocks/arm.md5", error);
    ASSERT_TRUE(model) << error.c_str();
    ASSERT_EQ(model->surfaces.count(), 2u);
    const Surface& a = *model->surfaces[0];
    const Surface& c = *model->surfaces[1];
    EXPECT_EQ(a.name, String("a"));
    EXPECT_EQ(c.name, String("c"));
    // Block "c" still becomes a surface; the library's lack of an entry leaves its material empty
    // instead of failing the load.
    EXPECT_TRUE(a.material);
    EXPECT_FALSE(c.material);

    const Mesh& mesh = *a.mesh;
    // All six weights move vertex 0: 0.9 * (1, 0, 0) + 0.1 * (11, 0, 0), plus the joint.
    EXPECT_TRUE(vectorsNear(mesh.positions[0], {3, 2, 3})) << mesh.positions[0].toString().c_str();
    EXPECT_FLOAT_EQ(mesh.boneWeights[0].x, 0.5f);
    // Only four weights fit. The fourth, weight 3 with bias 0.1, lands in w, and weights 4 and 5
    // add to the position only.
    EXPECT_FLOAT_EQ(mesh.boneWeights[0].w, 0.1f);
    // Only triangle 0 remains, because vertices 2 and 3 share the position (1, 2, 4) and triangle
    // 1 uses both.
    ASSERT_EQ(mesh.indices.count(), 3u);
    EXPECT_EQ(mesh.indices[0], 2u);
    EXPECT_EQ(mesh.indices[2], 0u);
    // Vertex 3 appears only in the dropped triangle, so it gets no normal and keeps the zero
    // default.
    EXPECT_TRUE(vectorsNear(mesh.normals[3], {0, 0, 0}));
    // Its uv also stays zero despite the file's 0.5, while vertex 0's uv from a kept triangle is
    // stored.
    EXPECT_FLOAT_EQ(mesh.uvs[3].x, 0.0f);
    EXPECT_FLOAT_EQ(mesh.uvs[0].y, 0.75f);
    // The vertex range still spans the whole block, dropped triangle's vertex included.
    EXPECT_EQ(a.lastVertex, 3u);
}

TEST_F(MD5LoaderTest, MalformedFilesFailWithTheirReason)
{
    // Each reader's error follows the names of the files read to reach it.
    enum Reader
    {
        // The order matters: the prefix logic below treats every reader before InAnim as reached
        // through the mesh file.
        InIndex,
        InMesh,
        InMeshBody,
        InMaterials,
        InAnim,
        InAnimBody
    };
    enum File
    {
        // These values index the files array below in the order writeArm takes its arguments.
        Index,
        MeshFile,
        AnimFile,
        Materials,
        Material
    };
    struct Case
    {
        const char* what;
        File file;
        std::string from;
        std::string to;
        Reader reader;
        std::string error;
    };
    // Appended to the reasons of readers that run past the last line while still expecting data.
    const std::string endsEarly = ": the file ends early";
    // Each row replaces the first occurrence of from with to in one file. For example, "empty line
    // among vertices" puts a blank line before "vert 3".
    const Case cases[] = {
        {"unknown index keyword", Index, "mtllib", "material", InIndex, "Unexpected \"material\""},
        {"missing md5mesh", Index, "mesh arm.md5mesh", "mesh gone.md5mesh", InIndex,
         "MD5MainCR: couldn't open .md5mesh file:" + (dir / "missing md5mesh/gone.md5mesh").string()},
        {"missing md5anim", Index, "anim arm.md5anim", "anim gone.md5anim", InIndex,
         "MD5MainCR: couldn't open .md5anim file:" + (dir / "missing md5anim/gone.md5anim").string()},
        {"missing material library", Index, "mtllib arm.mtl", "mtllib gone.mtl", InMesh,
         "Couldn't open material file:" + (dir / "missing material library/gone.mtl").string()},
        {"material the pool cannot give", Materials, "skin.qmat", "gone.qmat", InMaterials,
         "Couldn't load material " + (dir / "material the pool cannot give/gone.qmat").string() +
             ": ResourcePool: couldn't open file:" + (dir / "material the pool cannot give/gone.qmat").string()},
        {"material naming a shader that is not there", Material, "Type = SKIN", "Vertex = gone.vert", InMaterials,
         "Couldn't load material " + (dir / "material naming a shader that is not there/skin.qmat").string() +
             ": qMATLoader::Load: Failed loading parts of " +
             (dir / "material naming a shader that is not there/skin.qmat").string() + ": the shader " +
             (dir / "material naming a shader that is not there/gone.vert").string() + " doesn't exist"},
        {"mesh version 11", MeshFile, "MD5Version 10", "MD5Version 11", InMesh, "Invalid MD5 file version"},
        {"anim version 11", AnimFile, "MD5Version 10", "MD5Version 11", InAnim, "Invalid MD5 file version"},
        {"negative joint count", MeshFile, "numJoints 2", "numJoints -2", InMesh,
         "Invalid MD5 mesh file specific parameters"},
        {"joints past the end", MeshFile, "numJoints 2", "numJoints 2000000000", InMeshBody,
         "No MD5 joint data specified" + endsEarly},
        {"parent not built yet", MeshFile, "\"shoulder\"\t-1", "\"shoulder\"\t1", InMeshBody,
         "Invalid MD5 joint parent specified: joint 0 names parent 1"},
        {"shader keyword missing", MeshFile, "shader \"skin\"", "shaders \"skin\"", InMeshBody,
         "Invalid MD5 mesh name specified"},
        {"negative vertex count", MeshFile, "numverts 6", "numverts -6", InMeshBody, "Invalid MD5 numverts specified"},
        {"vertices past the end", MeshFile, "numverts 6", "numverts 2000000000", InMeshBody,
         "Invalid MD5 vert specified"},
        {"empty line among vertices", MeshFile, "vert 3 ", "\nvert 3 ", InMeshBody, "Invalid MD5 vert specified"},
        {"empty line among triangles", MeshFile, "tri 3 ", "\ntri 3 ", InMeshBody, "Invalid MD5 tri specified"},
        {"empty line among weights", MeshFile, "weight 6 ", "\nweight 6 ", InMeshBody, "Invalid MD5 weight specified"},
        {"weights past the block's", MeshFile, "vert 5 ( 1 1 ) 6 1", "vert 5 ( 1 1 ) 6 2", InMeshBody,
         "Invalid MD5 vert weights specified: vertex 5 of mesh skin"},
        {"negative first weight", MeshFile, "vert 0 ( 0 0 ) 0 1", "vert 0 ( 0 0 ) -1 1", InMeshBody,
         "Invalid MD5 vert weights specified: vertex 0 of mesh skin"},
        {"weight on a joint that is not there", MeshFile, "weight 6 1", "weight 6 2", InMeshBody,
         "Invalid MD5 weight joint specified: 2 in mesh skin"},
        {"triangle corner past the vertices", MeshFile, "tri 3 3 5 4", "tri 3 3 6 4", InMeshBody,
         "Invalid MD5 tri vertex specified: 6 in mesh skin"},
        {"negative triangle corner", MeshFile, "tri 0 0 1 2", "tri 0 0 -2 2", InMeshBody,
         "Invalid MD5 tri vertex specified: -2 in mesh skin"},
        {"mesh blocks past the end", MeshFile, "numMeshes 1", "numMeshes 2", InMeshBody,
         "No MD5 mesh data specified" + endsEarly},
        // A list whose count is 0 waits for its count to the end of the file.
        {"a block without triangles", MeshFile,
         "numtris 4\n\ttri 0 0 1 2\n\ttri 1 1 2 3\n\ttri 2 3 4 2\n\ttri 3 3 5 4\n", "numtris 0\n", InMeshBody,
         "No MD5 mesh data specified" + endsEarly},
        {"negative frame count", AnimFile, "numFrames 3", "numFrames -3", InAnim,
         "Invalid MD5 anim file specific parameters"},
        {"frames past the end", AnimFile, "numFrames 3", "numFrames 2000000000", InAnimBody,
         "No MD5 anim file specific parameters specified" + endsEarly},
        {"hierarchy parent after the joint", AnimFile, "\"shoulder\"\t-1 36 0", "\"shoulder\"\t1 36 0", InAnimBody,
         "Invalid MD5 hierarchy specified: joint 0"},
        {"values past the frame", AnimFile, "\"elbow\"\t0 32 2", "\"elbow\"\t0 32 3", InAnimBody,
         "Invalid MD5 hierarchy specified: joint 1"},
        {"negative start index", AnimFile, "\"elbow\"\t0 32 2", "\"elbow\"\t0 32 -1", InAnimBody,
         "Invalid MD5 hierarchy specified: joint 1"},
        {"header ending with frameRate takes the hierarchy keyword", AnimFile,
         "frameRate 4\nnumAnimatedComponents 3\n\nhierarchy", "numAnimatedComponents 3\nframeRate 4\nhierarchy",
         InAnimBody, "Invalid MD5 hierarchy specified: 0 joints of 2"},
        {"no base frame", AnimFile, "baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 2 0 0 ) ( 0 0 -0.7071067812 )\n}\n", "",
         InAnimBody, "No MD5 anim file specific parameters specified" + endsEarly},
        {"frame line with more values than the frame", AnimFile, "1 0 0", "1 0 0 0", InAnimBody,
         "No MD5 anim file specific parameters specified" + endsEarly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh defaults for each case, so every edit applies to unmodified text.
        std::string files[5] = {armIndex, armMesh, armAnim, armMaterials, skinMaterial};
        files[c.file] = replaced(files[c.file], c.from, c.to);
        // The case name is also its folder, so every case writes and reads its own copy of the
        // arm.
        writeArm(c.what, files[Index], files[MeshFile], files[AnimFile], files[Materials], files[Material]);
        auto file = [&](const char* name) { return (dir / c.what / name).string(); };
        std::string expected = "Failed parsing main header: " + file("arm.md5") + ": ";
        // Mesh, mesh-body and material-library failures all occur while the mesh file is being
        // read, so its name comes first.
        if (c.reader != InIndex && c.reader < InAnim)
            expected += "Failed to read file: " + file("arm.md5mesh") + ": ";
        if (c.reader == InAnim || c.reader == InAnimBody)
            expected += "Failed to read file: " + file("arm.md5anim") + ": ";
        // Material failures also name the library file read from within the mesh reader.
        if (c.reader == InMaterials)
            expected += "Failed to read file: " + file("arm.mtl") + ": ";
        // Body readers add a prefix with no file name. For example, a bad vert reads
        // "…arm.md5mesh: Failed to read file: Invalid MD5 vert specified".
        if (c.reader == InMeshBody || c.reader == InAnimBody)
            expected += "Failed to read file: ";
        // Several reasons, such as the unknown index keyword, name the offending token. Others,
        // such as a bad joint parent, name the joint or vertex by number.
        expected += c.error;
        String error;
        LogCapture log;
        EXPECT_FALSE(loadDirect(std::string(c.what) + "/arm.md5", error));
        EXPECT_EQ(std::string(error.c_str()), expected);
        // The same text must also appear as a logged warning, so failures are visible without
        // checking the return value.
        EXPECT_NE(log.text().find(warningLine(expected)), std::string::npos) << log.text();
    }
}

// An animation for another number of joints cannot pose the skeleton: it alone is left out, with
// a warning that names it, and the model keeps its other animations.
TEST_F(MD5LoaderTest, AnimationForAnotherSkeletonIsLeftOut)
{
    // A second anim line brings an animation whose joint count differs from the mesh's two.
    writeArm("other", std::string(armIndex) + "anim three.md5anim\n");
    dir.write("other/three.md5anim", replaced(armAnim, "numJoints 2", "numJoints 3"));
    String error;
    LogCapture log;
    SharedPtr<Model> model = loadDirect("other/arm.md5", error);
    ASSERT_TRUE(model) << error.c_str();
    ASSERT_EQ(model->animations.count(), 1u);
    // Animations are keyed by their file name without extension, so the kept one is "arm".
    EXPECT_EQ(model->animations.keyAt(0), String("arm"));
    EXPECT_NE(log.text().find(warningLine("MD5MainCR: Left out the animation three (" +
                                          (dir / "other/three.md5anim").string() +
                                          "): Invalid MD5 anim joint count 3 for a model of 2 joints")),
              std::string::npos)
        << log.text();
}

TEST_F(MD5LoaderTest, AnimationFramesInModelSpace)
{
    writeArm("arm");
    String id = idOf("arm/arm.md5");
    SharedPtr<Model> model = pool.getModel(id);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->animations.count(), 1u);
    EXPECT_EQ(model->animations.keyAt(0), String("arm"));
    SharedPtr<Animation> animation = model->animations.valueAt(0);
    ASSERT_EQ(animation->kind, 10);
    // The animation's id joins the model id with its key, which makes it reachable in the pool on
    // its own.
    EXPECT_EQ(animation->name, id + ":arm");
    EXPECT_EQ(animation->animationName, String("arm"));
    EXPECT_TRUE(pool.hasResource(id + ":arm"));
    // The timestep is 1 / frameRate = 1 / 4 = 0.25. The total time is 3 frames * 0.25 = 0.75.
    EXPECT_FLOAT_EQ(animation->timestep, 0.25f);
    EXPECT_FLOAT_EQ(animation->totaltime, 0.75f);
    ASSERT_EQ(animation->get_totalframes(), 3u);

    const auto& frames = static_cast<const ModelAnimation&>(*animation).getFrames();
    for (const ModelKeyFrame& frame : frames)
        ASSERT_EQ(frame.joints.count(), 2u);
    EXPECT_TRUE(samePose(frames[0].joints[0], {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(samePose(frames[0].joints[1], {2, 0, 0}, {0, 1, 0}, {-1, 0, 0}));
    // Frame 1 gives the shoulder a z of 1 and clears the elbow's turn, so both joints sit one unit
    // higher with unrotated axes.
    EXPECT_TRUE(samePose(frames[1].joints[0], {0, 0, 1}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(samePose(frames[1].joints[1], {2, 0, 1}, {1, 0, 0}, {0, 1, 0}));
    // The parent's turn carries the child's offset round with it.
    EXPECT_TRUE(samePose(frames[2].joints[0], {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}));
    EXPECT_TRUE(samePose(frames[2].joints[1], {0, 2, 0}, {0, 1, 0}, {-1, 0, 0}));
    // Each frame keeps its bounds line as min and max; frame 1's min is (-1, -1, 0).
    EXPECT_TRUE(vectorsNear(frames[1].bounds.min, {-1, -1, 0}));
    EXPECT_TRUE(vectorsNear(frames[2].bounds.max, {1, 4, 1}));
    // The size is max minus min: (1, 4, 1) - (-3, -1, -1) = (4, 5, 2).
    EXPECT_TRUE(vectorsNear(frames[2].bounds.size, {4, 5, 2}));
}

TEST_F(MD5LoaderTest, PooledAnimationIsSharedWithoutReadingItsFile)
{
    writeArm("arm");
    // The first load registers the animation under id + ":arm" in the pool.
    SharedPtr<Model> first = pool.getModel(idOf("arm/arm.md5"));
    ASSERT_TRUE(first);
    // Only the header is left: the body must not be read again.
    dir.write("arm/arm.md5anim", "MD5Version 10\nnumFrames 3\nnumJoints 2\nframeRate 4\nnumAnimatedComponents 3\n");
    String error;
    LogCapture log;
    SharedPtr<Model> second = loadDirect("arm/arm.md5", error);
    const std::string logged = log.text();
    ASSERT_TRUE(second) << error.c_str();
    // The model itself is built anew, because loadDirect always runs the loader.
    EXPECT_NE(first.get(), second.get());
    ASSERT_EQ(second->animations.count(), 1u);
    // The animation is taken from the pool by id, so the truncated file is never parsed past its
    // header.
    EXPECT_EQ(second->animations.valueAt(0).get(), first->animations.valueAt(0).get());
    EXPECT_NE(logged.find(warningLine(
                  "Resource already registered, but still the loader was called. What the HELL are you doing!?")),
              std::string::npos)
        << logged;
}

TEST_F(MD5LoaderTest, DemoWalkerStridesInModelSpace)
{
    // The source-tree path comes from the build, so this test reads the repository's demo model
    // instead of generated files.
    const std::string folder = QALDER_SOURCE_DIR "/demo/Models/walker/";
    SharedPtr<Model> model = pool.getModel(String((folder + "walker.md5").c_str()));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->bindPoses.count(), 9u);
    EXPECT_EQ(model->bindPoses[4].name, String("shin.L"));
    EXPECT_EQ(model->bindPoses[4].parent, 3);
    EXPECT_TRUE(samePose(model->bindPoses[4].pose, {0.13f, 0, 0.5f}, {1, 0, 0}, {0, 1, 0}));

    // Eleven boxes of 24 vertices, each face lit from outside along an axis.
    ASSERT_EQ(model->surfaces.count(), 1u);
    const Mesh& mesh = *model->surfaces[0]->mesh;
    // 11 boxes * 24 vertices = 264; each box has 12 triangles, so 11 * 36 = 396 indices.
    EXPECT_EQ(mesh.positions.count(), 264u);
    EXPECT_EQ(mesh.indices.count(), 396u);
    EXPECT_TRUE(vectorsNear(mesh.positions[0], {-0.2f, -0.1f, 0.9f}));
    EXPECT_TRUE(vectorsNear(mesh.normals[0], {0, 0, -1}));
    // A sum of absolute components equal to 1 for a unit normal means it points along a single
    // axis.
    for (const Vector3& normal : mesh.normals)
        EXPECT_NEAR(std::fabs(normal.x) + std::fabs(normal.y) + std::fabs(normal.z), 1.0f, 1e-5f);

    // A quarter into the stride (frame 6 of 24): the pelvis has dipped to 0.96, the left thigh
    // swings 30 degrees about x and carries the straight shin with it.
    ASSERT_EQ(model->animations.count(), 1u);
    EXPECT_EQ(model->animations.keyAt(0), String("walk"));
    const auto& walk = static_cast<const ModelAnimation&>(*model->animations.valueAt(0));
    ASSERT_EQ(walk.get_totalframes(), 24u);
    // The walk's timestep is 1/24, so a quarter of a second covers 6 frames.
    EXPECT_FLOAT_EQ(walk.timestep, 1.0f / 24.0f);
    const float c30 = std::cos(0.5235988f);
    const ModelKeyFrame& quarter = walk.keyFrame(6);
    EXPECT_TRUE(samePose(quarter.joints[0], {0, 0, 0.96f}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(samePose(quarter.joints[3], {0.13f, 0, 0.91f}, {1, 0, 0}, {0, c30, 0.5f}));
    // The shin starts 0.45 below the hip along the swung thigh: y = 0.45 * sin 30 = 0.225, z =
    // 0.91 - 0.45 * cos 30.
    EXPECT_TRUE(samePose(quarter.joints[4], {0.13f, 0.225f, 0.91f - 0.45f * c30}, {1, 0, 0}, {0, c30, 0.5f}));
    // The right shin, joint 6, swings the opposite way, so its y offset and the z of its y axis
    // change sign.
    EXPECT_TRUE(samePose(quarter.joints[6], {-0.13f, -0.225f, 0.91f - 0.45f * c30}, {1, 0, 0}, {0, c30, -0.5f}));
}

TEST_F(MD5LoaderTest, DemoWalkerPlaysItsWalkOnItsSkeleton)
{
    // The entry point installs the skeleton maker; a failed assertion must not leave it here.
    struct MakerInstalled
    {
        // before is a member initialiser, so the previous maker is read before the constructor
        // body replaces it.
        MakerInstalled() { setSkeletonMaker(&makeSkeleton); }
        // Runs on any exit from the test, including an early return from a failed ASSERT.
        ~MakerInstalled() { setSkeletonMaker(before); }
        SkeletonMaker before = getSkeletonMaker();
    } installed;
    const std::string folder = QALDER_SOURCE_DIR "/demo/Models/walker/";
    SharedPtr<Model> model = pool.getModel(String((folder + "walker.md5").c_str()));
    ASSERT_TRUE(model);
    SharedPtr<Object> walker(new Object());
    walker->set_model(model.get());
    SharedPtr<Animator> animator(new Animator());
    walker->set_animator(animator.get());
    animator->play(model->animations.valueAt(0).get());
    // A quarter of a second: frame 6 of the walk.
    animator->update(0.25f);
    animator->interpolate(1.0f);

    // The left ankle, bound to the shin, follows the thigh's 30-degree swing: the palette
    // takes its bind position to the animated one.
    ObjectSkeleton* skeleton = walker->get_skeleton();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->getSkinMatrixCount(), 9u);
    const Matrix4x4& shin = skeleton->getSkinMatrices()[4];
    const Vector3 ankle(0.13f, 0, 0);
    // Applies the shin's skin matrix to the ankle point. Elements 0 to 11 are read as the rotation
    // columns and 12 to 14 as the translation.
    const Vector3 moved(shin[0] * ankle.x + shin[4] * ankle.y + shin[8] * ankle.z + shin[12],
                        shin[1] * ankle.x + shin[5] * ankle.y + shin[9] * ankle.z + shin[13],
                        shin[2] * ankle.x + shin[6] * ankle.y + shin[10] * ankle.z + shin[14]);
    const float c30 = std::cos(0.5235988f);
    // The ankle lies 0.45 + 0.5 = 0.95 below the hip along the shin, so it sits at y = 0.95 * sin
    // 30 = 0.475 and z = 0.91 - 0.95 * cos 30.
    EXPECT_TRUE(vectorsNear(moved, {0.13f, 0.475f, 0.91f - 0.95f * c30}, 1e-4f)) << moved.toString().c_str();
}

TEST_F(MD5LoaderTest, MeshWrittenByAnotherTool)
{
    // A cube of two joints exported from Maya, shipped with assimp's test models.
    const std::filesystem::path source = "/usr/share/assimp/models/MD5/SimpleCube.md5mesh";
    // Without the model file the test fails with a hint on how to install it, instead of being
    // skipped.
    ASSERT_TRUE(std::filesystem::exists(source)) << "tools/install-deps installs assimp-testmodels";
    dir.write("cube/cube.md5mesh", readFile(source));
    dir.write("cube/cube.md5", "mesh cube.md5mesh\nmtllib cube.mtl\n");
    // An empty library is enough, because the mesh's surface is expected to have no material.
    dir.write("cube/cube.mtl", "");
    String error;
    SharedPtr<Model> model = loadDirect("cube/cube.md5", error);
    ASSERT_TRUE(model) << error.c_str();
    ASSERT_EQ(model->bindPoses.count(), 3u);
    EXPECT_EQ(model->bindPoses[2].name, String("joint1"));
    EXPECT_EQ(model->bindPoses[2].parent, 1);
    // The pose position keeps the exported file's values to full precision.
    EXPECT_TRUE(vectorsNear(model->bindPoses[2].pose.get_position(), {0.0249728262f, 0.0000019062f, 31.9803333282f}));
    // Its shader is "": one surface of that name without a material.
    ASSERT_EQ(model->surfaces.count(), 1u);
    EXPECT_TRUE(model->surfaces[0]->name.isEmpty());
    const Mesh& mesh = *model->surfaces[0]->mesh;
    // 24 positions and 36 indices make six faces of four vertices and two triangles each.
    EXPECT_EQ(mesh.positions.count(), 24u);
    EXPECT_EQ(mesh.indices.count(), 36u);
    // Every corner lies on the cube of edge 64 round the origin.
    for (const Vector3& p : mesh.positions) {
        // Each coordinate's magnitude is near 32, so every position sits at a corner of the cube.
        EXPECT_NEAR(std::fabs(p.x), 32.0f, 0.1f) << p.toString().c_str();
        EXPECT_NEAR(std::fabs(p.y), 32.0f, 0.1f) << p.toString().c_str();
        EXPECT_NEAR(std::fabs(p.z), 32.0f, 0.1f) << p.toString().c_str();
    }
}

} // namespace
