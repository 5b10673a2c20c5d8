#include "loaders/3ds/A3DSLoader.h"
#include "core/BinaryReader.h"
#include "loaders/ResourceLoaders.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "resources/Texture.h"
#include "tests/support/A3DSWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogMatch.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyImages.h"
#include "tests/support/VectorNear.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::holdsInOrder;
using qalder::test::LogCapture;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::tinyTga;
using qalder::test::vectorsNear;
using qalder::test::warningLine;
using qalder::test::writeGame;
using namespace qalder::test::a3ds;

namespace {

/// A hinge along the x axis: face 0 lies in the x-y plane (normal +z), face 1 in the x-z
/// plane (normal +y); they share vertices 0 and 1.
const std::vector<Vector3> hinge = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const std::vector<Face> hingeFaces = {{0, 1, 2}, {1, 0, 3}};

std::string errorLine(const std::string& text)
{
    return "ERROR - " + text;
}

/// How many of the mesh's vertices lie at p.
uint32_t verticesAt(const Mesh& mesh, const Vector3& p)
{
    uint32_t n = 0;
    for (const Vector3& v : mesh.positions)
        n += vectorsNear(v, p) ? 1 : 0;
    return n;
}

class A3DSLoaderTest : public testing::Test, protected test::ModelFiles
{};

TEST_F(A3DSLoaderTest, BuildsMeshesMaterialsAndTextures)
{
    dir.write("models/wall02.tga", tinyTga());
    // An 8.3 texture name in upper case for a file in lower case, and an upper-case extension.
    std::string bytes = file3ds(
        material("brick", byteColor(255, 128, 0) + textureMap("WALL02.TGA")) +
        material("glass", floatColor(-0.25f, 2.0f, 0.5f)) +
        namedObject("box", vertexList(hinge) + texCoords({{0, 0}, {1, 0}, {0, 1}, {1, 1}}) +
                               faceList(hingeFaces, materialGroup("glass", {1}) + materialGroup("brick", {0}))));
    SharedPtr<Model> model = load("models/HOUSE.3DS", bytes);
    ASSERT_TRUE(model);
    String id(lastId.c_str());
    EXPECT_EQ(model->name, id);
    EXPECT_TRUE(pool.hasResource(id + ":mat_brick"));
    EXPECT_TRUE(pool.hasResource(id + ":mat_glass"));
    EXPECT_TRUE(pool.hasResource(id + ":mesh-box"));

    // One surface per material group, sorted by name: both are named after the object.
    ASSERT_EQ(model->surfaces.count(), 2u);
    const Surface& first = *model->surfaces[0];
    const Surface& second = *model->surfaces[1];
    EXPECT_EQ(first.name, String("box"));
    EXPECT_EQ(first.mesh.get(), second.mesh.get());
    const Mesh& mesh = *first.mesh;
    EXPECT_EQ(mesh.name, id + ":mesh-box");
    // The faces share no smoothing group: vertices 0 and 1 get a second normal each.
    EXPECT_EQ(mesh.positions.count(), 6u);
    EXPECT_EQ(mesh.uvs.count(), 6u);
    EXPECT_EQ(mesh.normals.count(), 6u);
    EXPECT_EQ(mesh.indices.count(), 6u);

    // The groups in the map's order: "glass" (face 1) first, then "brick" (face 0).
    const Surface* brick = first.material->name == id + ":mat_brick" ? &first : &second;
    const Surface* glass = brick == &first ? &second : &first;
    EXPECT_EQ(glass->firstIndex, 0u);
    EXPECT_EQ(glass->indexCount, 3u);
    EXPECT_EQ(glass->firstVertex, 3u); // face 1 uses the split copies 4 and 5 and vertex 3
    EXPECT_EQ(glass->lastVertex, 5u);
    EXPECT_EQ(brick->firstIndex, 3u);
    EXPECT_EQ(brick->indexCount, 3u);
    EXPECT_EQ(brick->firstVertex, 0u);
    EXPECT_EQ(brick->lastVertex, 2u);

    const Material& brickMaterial = *brick->material;
    EXPECT_EQ(brickMaterial.type, MT_OPAQUE);
    EXPECT_FLOAT_EQ(brickMaterial.color.r, 1.0f);
    EXPECT_FLOAT_EQ(brickMaterial.color.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(brickMaterial.color.b, 0.0f);
    ASSERT_EQ(brickMaterial.textures.count(), 1u);
    ASSERT_TRUE(brickMaterial.textures[0].texture);
    EXPECT_EQ(brickMaterial.textures[0].texture->getWidth(), 2u);
    // Floats are taken as their absolute value, at most 1.
    const Material& glassMaterial = *glass->material;
    EXPECT_FLOAT_EQ(glassMaterial.color.r, 0.25f);
    EXPECT_FLOAT_EQ(glassMaterial.color.g, 1.0f);
    EXPECT_FLOAT_EQ(glassMaterial.color.b, 0.5f);
    EXPECT_FLOAT_EQ(glassMaterial.color.a, 1.0f);
    EXPECT_EQ(glassMaterial.textures.count(), 0u);
}

TEST_F(A3DSLoaderTest, SmoothingGroupNormals)
{
    const Vector3 diagonal(0, std::sqrt(0.5f), std::sqrt(0.5f));
    struct Case
    {
        const char* what;
        std::string smoothingChunk;
        uint32_t vertexCount;
        Vector3 normalAt0;
    };
    const Case cases[] = {
        {"one group: the hinge edge is smooth", smoothing({1, 1}), 4, diagonal},
        {"groups sharing a bit", smoothing({3, 6}), 4, diagonal},
        {"different groups: faceted", smoothing({1, 2}), 6, {0, 0, 1}},
        {"no smoothing groups: faceted", "", 6, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedPtr<Model> model = load("hinge" + std::to_string(&c - cases) + ".3ds",
                                      file3ds(namedObject("hinge",
                                                          vertexList(hinge) + faceList(hingeFaces, c.smoothingChunk))));
        ASSERT_TRUE(model);
        ASSERT_EQ(model->surfaces.count(), 1u);
        const Surface& surface = *model->surfaces[0];
        const Mesh& mesh = *surface.mesh;
        EXPECT_EQ(mesh.positions.count(), c.vertexCount);
        ASSERT_EQ(mesh.normals.count(), c.vertexCount);
        EXPECT_TRUE(vectorsNear(mesh.normals[0], c.normalAt0)) << mesh.normals[0].toString().c_str();
        EXPECT_TRUE(vectorsNear(mesh.normals[2], {0, 0, 1}));
        EXPECT_TRUE(vectorsNear(mesh.normals[3], {0, 1, 0}));
        if (c.vertexCount == 6) {
            // The copies of vertices 0 and 1 carry face 1's normal, and face 1 uses them.
            EXPECT_TRUE(vectorsNear(mesh.positions[4], hinge[0]));
            EXPECT_TRUE(vectorsNear(mesh.normals[4], {0, 1, 0}));
            EXPECT_TRUE(vectorsNear(mesh.positions[5], hinge[1]));
            EXPECT_EQ(mesh.indices[3], 5u);
            EXPECT_EQ(mesh.indices[4], 4u);
        }
        // Without material groups: one surface over every face with an unnamed material.
        EXPECT_EQ(surface.indexCount, 6u);
        EXPECT_EQ(surface.lastVertex, c.vertexCount - 1);
        ASSERT_TRUE(surface.material);
        EXPECT_TRUE(surface.material->name.isEmpty());
        EXPECT_EQ(surface.material->type, MT_OPAQUE);
    }
}

TEST_F(A3DSLoaderTest, VertexSplitting)
{
    // A cube of 8 shared corners whose sides carry six different groups: three normals a corner.
    std::vector<Vector3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(Vector3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    const std::vector<Face> cubeFaces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                         {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    std::vector<uint32_t> sides;
    for (uint32_t f = 0; f < 12; ++f)
        sides.push_back(1u << (f / 2));
    SharedPtr<Model> cube = load("cube.3ds", file3ds(namedObject("cube", vertexList(corners) +
                                                                             faceList(cubeFaces, smoothing(sides)))));
    ASSERT_TRUE(cube);
    const Mesh& cubeMesh = *cube->surfaces[0]->mesh;
    EXPECT_EQ(cubeMesh.positions.count(), 24u);
    for (const Vector3& n : cubeMesh.normals)
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-5f) << n.toString().c_str();

    // A fan of five faces around vertex 0: masks 1, 2, 12, 6, 9 in this order give the centre
    // two normals (1, 9, 12 and 2, 6); in the order 1, 12, 2, 6, 9 they all join. A sixth
    // vertex, used by no face, keeps the normal (0, 0, 0).
    std::vector<Vector3> fan = {{0, 0, 0},         {1, 0, 0.1f},     {0.3f, 1, 0}, {-0.8f, 0.6f, 0.2f},
                                {-0.8f, -0.6f, 0}, {0.3f, -1, 0.3f}, {5, 5, 5}};
    const std::vector<Face> fanFaces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}};
    struct Case
    {
        std::vector<uint32_t> masks;
        uint32_t centres;
    };
    const Case cases[] = {{{1, 2, 12, 6, 9}, 2}, {{1, 12, 2, 6, 9}, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centres);
        SharedPtr<Model> model = load("fan" + std::to_string(n++) + ".3ds",
                                      file3ds(namedObject("fan",
                                                          vertexList(fan) + faceList(fanFaces, smoothing(c.masks)))));
        ASSERT_TRUE(model);
        const Mesh& mesh = *model->surfaces[0]->mesh;
        EXPECT_EQ(verticesAt(mesh, fan[0]), c.centres);
        EXPECT_TRUE(vectorsNear(mesh.normals[6], {0, 0, 0}));
    }

    // Without groups, faces of equal normals share a vertex only two at a time.
    std::vector<Vector3> flat = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}};
    SharedPtr<Model> model = load("flat.3ds",
                                  file3ds(namedObject("flat",
                                                      vertexList(flat) + faceList({{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}))));
    ASSERT_TRUE(model);
    EXPECT_EQ(verticesAt(*model->surfaces[0]->mesh, flat[0]), 2u);
    EXPECT_EQ(verticesAt(*model->surfaces[0]->mesh, flat[2]), 1u);
}

TEST_F(A3DSLoaderTest, MeshWarnings)
{
    // A degenerate face warns once and is still drawn; a group without a material warns and
    // its faces are not drawn; coordinates that do not match the vertices are left out.
    std::vector<Vector3> vertices = hinge;
    vertices.push_back(hinge[0]);
    LogCapture log;
    SharedPtr<Model> model = load("warn.3ds",
                                  file3ds(material("known") +
                                          namedObject("w", vertexList(vertices) + texCoords({{0, 0}, {1, 1}}) +
                                                               faceList({{0, 1, 2}, {0, 4, 1}, {1, 0, 3}, {4, 0, 2}},
                                                                        materialGroup("known", {0, 1, 3}) +
                                                                            materialGroup("ghost", {2})))));
    ASSERT_TRUE(model);
    String id(lastId.c_str());
    const std::string& text = log.text();
    EXPECT_NE(text.find(warningLine("A3DSMeshCR::read() :" + lastId + " has some 0 area surfaces.")),
              std::string::npos);
    EXPECT_NE(text.find(warningLine("Found a material group without a material?! Lol wut?!")), std::string::npos);
    EXPECT_EQ(text.find("0 area", text.find("0 area") + 1), std::string::npos);
    EXPECT_NE(text.find("texture coordinates"), std::string::npos);
    ASSERT_EQ(model->surfaces.count(), 1u);
    const Surface& surface = *model->surfaces[0];
    EXPECT_EQ(surface.indexCount, 9u);
    EXPECT_EQ(surface.mesh->uvs.count(), 0u);
    // The degenerate face keeps the file's vertex indices.
    EXPECT_EQ(surface.mesh->indices[3], 0u);
    EXPECT_EQ(surface.mesh->indices[4], 4u);
    EXPECT_EQ(surface.mesh->indices[5], 1u);
}

TEST_F(A3DSLoaderTest, BadMeshIsLeftOut)
{
    // Each bad mesh sits between two good ones; the reader's reason says what was wrong.
    std::string goodMesh = vertexList(hinge) + faceList(hingeFaces);
    struct Case
    {
        const char* what;
        std::string mesh;
        std::string error;
    };
    const Case cases[] = {
        {"face past the vertices", vertexList(hinge) + faceList({{0, 1, 4}}),
         "Error reading faces: face 0 names vertex 4 of 4"},
        {"group face past the faces", vertexList(hinge) + faceList(hingeFaces, materialGroup("m", {0, 2})),
         "Error while reading material group: face 2 beyond the 2 faces"},
        {"more faces than the chunk holds", vertexList(hinge) + chunk(0x4120, u16(60000) + std::string(16, '\0')),
         "Error reading faces: 60000 faces do not fit their chunk"},
        {"more vertices than the chunk holds", chunk(0x4110, u16(65535) + std::string(12, '\0')) + faceList(hingeFaces),
         "Error reading vertices: 65535 vertices do not fit their chunk"},
        {"more coordinates than the chunk holds", goodMesh + chunk(0x4140, u16(9)),
         "Error reading texture coords: 9 coordinates do not fit their chunk"},
        {"more group faces than the chunk holds",
         vertexList(hinge) + faceList(hingeFaces, chunk(0x4130, cstr("m") + u16(900))),
         "Error while reading material group: 900 face indices do not fit their chunk"},
        {"smoothing groups short of the faces", vertexList(hinge) + faceList(hingeFaces, chunk(0x4150, u32(1))),
         "Error reading smoothing groups: 2 faces do not fit the chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The mesh reader on its own, right after the mesh's header.
            std::istringstream stream(chunk(0x4100, c.mesh));
            BinaryReader reader(stream, 0);
            SharedPtr<Model> target(new Model("m.3ds"));
            A3DSMaterialMap materials;
            A3DSMeshCR meshReader(nullptr);
            meshReader.attach(&reader, target);
            ASSERT_TRUE(meshReader.readChunkHeader());
            EXPECT_FALSE(meshReader.read(&reader, target, materials, meshReader.getChunkLength(), "bad"));
            EXPECT_EQ(std::string(meshReader.getError().c_str()), c.error);
        }
        LogCapture log;
        SharedPtr<Model> model = load(std::string("bad") + std::to_string(&c - cases) + ".3ds",
                                      file3ds(namedObject("a", goodMesh) + namedObject("bad", c.mesh) +
                                              namedObject("z", goodMesh)));
        ASSERT_TRUE(model);
        // The reason reaches the log.
        EXPECT_NE(log.text().find(
                      warningLine("A3DSLoader: Left out a triangle mesh of bad in " + lastId + ": " + c.error)),
                  std::string::npos)
            << log.text();
        ASSERT_EQ(model->surfaces.count(), 2u);
        EXPECT_EQ(model->surfaces[0]->name, String("a"));
        EXPECT_EQ(model->surfaces[1]->name, String("z"));
    }

    // A mesh without faces makes no surface; a file cut short inside a mesh keeps what came before.
    SharedPtr<Model> empty = load("empty.3ds", file3ds(namedObject("none", vertexList(hinge))));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->surfaces.count(), 0u);
    std::string whole = file3ds(namedObject("a", goodMesh) + namedObject("cut", goodMesh));
    SharedPtr<Model> cut = load("cut.3ds", whole.substr(0, whole.size() - 30));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->surfaces.count(), 1u);
    EXPECT_EQ(cut->surfaces[0]->name, String("a"));
}

// Colours come as floats (0x0010, 0x0013) or as bytes (0x0011, 0x0012), as tools write them.
// Every chunk a reader handles ends where its length says, whatever its reader took of it: a
// payload shorter or longer than expected never derails the chunks after it.
TEST_F(A3DSLoaderTest, ChunksAreReadByTheirRealLayoutAndEndAtTheirLength)
{
    const std::string floats = f32(0.25f) + f32(0.5f) + f32(1.0f);
    const std::string bytes = std::string("\x40\x80\xff", 3);
    const std::string faces = faceList(hingeFaces, materialGroup("m", {0, 1}));
    struct Case
    {
        const char* what;
        std::string colour; // the children of the material's 0xA020 chunk
        std::string vertices;
        float red;
    };
    const Case cases[] = {
        {"float colour", chunk(0x0010, floats), vertexList(hinge), 0.25f},
        {"byte colour", chunk(0x0011, bytes), vertexList(hinge), 0x40 / 255.0f},
        {"gamma byte colour", chunk(0x0012, bytes), vertexList(hinge), 0x40 / 255.0f},
        {"gamma float colour", chunk(0x0013, floats), vertexList(hinge), 0.25f},
        {"byte colour, then its gamma-corrected bytes",
         chunk(0x0011, bytes) + chunk(0x0012, std::string("\x80\0\0", 3)), vertexList(hinge), 0x80 / 255.0f},
        {"byte colour with bytes to spare", chunk(0x0011, bytes + "spare"), vertexList(hinge), 0x40 / 255.0f},
        {"float colour of three bytes", chunk(0x0010, bytes) + chunk(0x0011, bytes), vertexList(hinge), 0x40 / 255.0f},
        {"vertex list with bytes to spare", chunk(0x0011, bytes), chunk(0x4110, vertexList(hinge).substr(6) + "spare"),
         0x40 / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        SharedPtr<Model> model = load(std::string("colour") + std::to_string(&c - cases) + ".3ds",
                                      file3ds(material("m", chunk(0xA020, c.colour)) +
                                              namedObject("a", c.vertices + faces)));
        ASSERT_TRUE(model) << log.text();
        ASSERT_EQ(model->surfaces.count(), 1u) << log.text();
        EXPECT_EQ(model->surfaces[0]->indexCount, 6u);
        ASSERT_TRUE(model->surfaces[0]->material);
        EXPECT_FLOAT_EQ(model->surfaces[0]->material->color.r, c.red);
    }
}

// Files of assimp's test models, written by 3D tools: each loads with the surfaces and
// triangles assimp reads from it (one surface per mesh and material).
TEST_F(A3DSLoaderTest, FilesOfOtherToolsLoadWhole)
{
    const std::string folder = "/usr/share/assimp/models/3DS/";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        if (extension == ".3ds" || extension == ".3DS")
            files.push_back(entry.path().filename().string());
    }
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(folder + file, 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        uint32_t assimpTriangles = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            assimpTriangles += scene->mMeshes[m]->mNumFaces;

        LogCapture log;
        SharedPtr<Model> model = pool.getModel(String((folder + file).c_str()));
        ASSERT_TRUE(model) << log.text();
        uint32_t triangles = 0;
        for (const SharedPtr<Surface>& surface : model->surfaces)
            triangles += surface->indexCount / 3;
        EXPECT_EQ(model->surfaces.count(), scene->mNumMeshes) << log.text();
        EXPECT_EQ(triangles, assimpTriangles) << log.text();
    }
}

TEST_F(A3DSLoaderTest, NamedObjectWhoseEndWrapsRoundEndsTheLoad)
{
    // A named object claiming 0xFFFFFFFA bytes, whose mesh fails: going on after it once wrapped
    // round to the skipped chunk before it, and the walk read the two for ever.
    std::string badMesh = chunk(0x4110, u16(65535) + std::string(12, '\0'));
    std::string bytes = file3ds(chunk(0x0001, "") + u16(0x4000) + u32(0xFFFFFFFA) + cstr("a") + chunk(0x4100, badMesh));
    LogCapture log;
    SharedPtr<Model> model = load("wrap.3ds", bytes);
    EXPECT_TRUE(!model || model->surfaces.count() == 0u);
}

TEST_F(A3DSLoaderTest, MalformedFilesFail)
{
    std::string goodMesh = vertexList(hinge) + faceList(hingeFaces);
    std::string object = namedObject("a", goodMesh);
    struct Case
    {
        const char* what;
        std::string bytes;
        /// The error line after the id, or the whole line when the id comes first.
        std::string error;
        bool idFirst;
    };
    const std::string prefix = "Failed parsing main chunk: Failed to read file: ";
    const std::string nameError = prefix + "Error while parsing material: A3DSMaterialCR: Error reading material name!";
    const Case cases[] = {
        {"empty file", "", "Read beyond End of File", false},
        {"not a 3DS file", chunk(0x4D4C, ""), "Invalid 3DS file!", true},
        {"main chunk of length 0", u16(0x4D4D) + u32(0) + chunk(0x3D3D, object), "Invalid 3DS file!", true},
        {"wild material-name length",
         chunk(0x4D4D, chunk(0x3D3D, chunk(0xAFFF, u16(0xA000) + u32(0xFFFFFFF0) + "abc"))),
         nameError + "Name chunk length 4294967280 does not fit the file", false},
        {"material name with no room for its NUL", file3ds(chunk(0xAFFF, chunk(0xA000, ""))),
         nameError + "Name chunk length 6 does not fit the file", false},
        {"texture name with no room for its NUL", file3ds(chunk(0xAFFF, chunk(0xA200, chunk(0xA300, "")))),
         nameError + "Name chunk length 6 does not fit the file", false},
        {"colour cut short", chunk(0x4D4D, chunk(0x3D3D, material("m", u16(0xA020) + u32(24) + chunk(0x0010, "ab")))),
         prefix + "Error while parsing material: A3DSMaterialCR: Error reading color:Read beyond End of File", false},
        {"object name cut short", chunk(0x4D4D, chunk(0x3D3D, u16(0x4000) + u32(100) + "abc")),
         prefix + "Error while reading named Object: Read beyond End of File", false},
        {"file version cut short", u16(0x4D4D) + u32(100) + chunk(0x0002, "ab"),
         "Failed parsing main chunk: Failed to read file version:Read beyond End of File", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        SharedPtr<Model> model = load(std::string("bad") + std::to_string(&c - cases) + ".3ds", c.bytes);
        EXPECT_FALSE(model);
        std::string line;
        if (c.idFirst)
            line = lastId + c.error;
        else if (c.bytes.empty())
            line = "A3DSLoader: Failed reading chunks from 3DS file:" + lastId + ": " + c.error;
        else
            line = c.error;
        EXPECT_TRUE(log.hasLine(errorLine(line))) << log.text();
    }
}

TEST_F(A3DSLoaderTest, ReadsFilesAnotherToolWrote)
{
    // A cube of 8 corners with its top in a textured material and the rest in another;
    // assimp's exporter writes one object per material with a material group each, three
    // vertices of its own per face, and no smoothing groups.
    dir.write("tool/cube.mtl", "newmtl brick\nKd 1 0.5 0\nmap_Kd WALL02.TGA\n"
                               "newmtl stone\nKd 0 0 1\n");
    std::string obj = "mtllib cube.mtl\no cube\n";
    for (int i = 0; i < 8; ++i) {
        obj += "v " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string((i >> 2) & 1) +
               "\n";
        obj += "vt " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + "\n";
    }
    // The top (z = 1) first, then the five other sides.
    obj += "usemtl brick\nf 5/5 6/6 8/8\nf 5/5 8/8 7/7\n"
           "usemtl stone\nf 1/1 3/3 2/2\nf 2/2 3/3 4/4\nf 1/1 2/2 6/6\nf 1/1 6/6 5/5\nf 3/3 7/7 8/8\n"
           "f 3/3 8/8 4/4\nf 1/1 5/5 7/7\nf 1/1 7/7 3/3\nf 2/2 4/4 8/8\nf 2/2 8/8 6/6\n";
    std::string objPath = dir.write("tool/cube.obj", obj).string();
    dir.write("tool/wall02.tga", tinyTga());
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(objPath, aiProcess_JoinIdenticalVertices);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::string path = (dir / "tool/cube.3ds").string();
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(scene, "3ds", path), aiReturn_SUCCESS) << exporter.GetErrorString();

    SharedPtr<Model> model = pool.getModel(String(path.c_str()));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->surfaces.count(), 2u);
    uint32_t triangles = 0;
    for (const SharedPtr<Surface>& surface : model->surfaces) {
        ASSERT_TRUE(surface->material);
        const Material& m = *surface->material;
        EXPECT_EQ(m.name.findFirst(String(path.c_str()) + ":mat_"), 0u) << m.name.c_str();
        const Mesh& mesh = *surface->mesh;
        EXPECT_EQ(mesh.name.findFirst(String(path.c_str()) + ":mesh-"), 0u) << mesh.name.c_str();
        triangles += surface->indexCount / 3;
        // Faceted: each corner carries the normal of its face, which lies along an axis.
        for (uint32_t k = surface->firstIndex; k < surface->firstIndex + surface->indexCount; k += 3) {
            const uint32_t* corner = &mesh.indices[k];
            Vector3 face;
            ASSERT_TRUE(
                mesh.positions[corner[0]].triangleNormal(mesh.positions[corner[1]], mesh.positions[corner[2]], face));
            EXPECT_NEAR(std::fabs(face.x) + std::fabs(face.y) + std::fabs(face.z), 1.0f, 1e-5f);
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(vectorsNear(mesh.normals[corner[c]], face)) << mesh.normals[corner[c]].toString().c_str();
        }
        if (m.textures.count() == 1) {
            EXPECT_EQ(mesh.positions.count(), 6u);
            EXPECT_EQ(surface->indexCount, 6u);
            EXPECT_FLOAT_EQ(m.color.r, 1.0f);
            EXPECT_FLOAT_EQ(m.color.g, 0.5f);
            EXPECT_FLOAT_EQ(m.color.b, 0.0f);
            ASSERT_TRUE(m.textures[0].texture);
            EXPECT_EQ(m.textures[0].texture->getWidth(), 2u);
            EXPECT_EQ(mesh.uvs.count(), 6u);
        } else {
            EXPECT_EQ(m.textures.count(), 0u);
            EXPECT_EQ(mesh.positions.count(), 30u);
            EXPECT_EQ(surface->indexCount, 30u);
            EXPECT_FLOAT_EQ(m.color.r, 0.0f);
            EXPECT_FLOAT_EQ(m.color.b, 1.0f);
        }
    }
    EXPECT_EQ(triangles, 12u);
}

TEST(A3DSLoaderGame, ScriptLoadsAModelThroughObjectFactory)
{
    TempDir folder;
    folder.write("Models/roof.tga", tinyTga());
    folder.write("Models/HUT.3DS",
                 file3ds(material("walls", byteColor(255, 0, 0)) + material("roof", textureMap("ROOF.TGA")) +
                         namedObject("hut", vertexList(hinge) + faceList(hingeFaces, materialGroup("walls", {0}) +
                                                                                         materialGroup("roof", {1})))));
    writeGame(folder.path(), R"(
void main(Control@ c)
{
    ObjectFactory factory(ResourcePool());
    Object@ hut = factory.load("Models/HUT.3DS");
    Scene scene(Partition());
    scene.add(hut);
    Model@ model = hut.model;
    for (uint i = 0; i < model.getSurfaceCount(); ++i) {
        Surface@ s = model.getSurface(i);
        echo("surface " + s.name + " red " + String(s.getMaterial().color.r));
    }
    echo("surfaces: " + String(model.getSurfaceCount()));
    c.quit();
}
)");
    QalderProcess process(folder.path());
    EXPECT_EQ(process.waitForExit(std::chrono::seconds(60)), 0) << process.log();
    EXPECT_TRUE(holdsInOrder(process.log(), {"surface hut red ", "surface hut red ", "surfaces: 2"})) << process.log();
    EXPECT_NE(process.log().find("surface hut red 1"), std::string::npos) << process.log();
    EXPECT_EQ(process.log().find("ERROR"), std::string::npos) << process.log();
}

TEST(A3DSLoaderRobustness, CutOrCorruptedFilesEndCleanly)
{
    // Every prefix of a file with all the chunks the loader reads, and the file with each
    // byte in turn set to 0x00, 0x7F or 0xFF (wild ids, lengths, counts and indices): each
    // load ends with a model or an empty result, never a crash, a fatal error or a huge
    // allocation.
    std::vector<Vector3> vertices = hinge;
    vertices.push_back({2, 2, 2});
    const std::string bytes = file3ds(
        material("a", byteColor(1, 2, 3) + floatColor(0.1f, 0.2f, 0.3f) + textureMap("t.tga")) +
        namedObject("o", vertexList(vertices) + texCoords({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}}) +
                             faceList({{0, 1, 2}, {1, 0, 3}, {4, 1, 2}},
                                      materialGroup("a", {0, 2}) + smoothing({1, 1, 2}))));
    A3DSLoader loader(nullptr);
    LogCapture log;
    uint32_t loaded = 0;
    auto load = [&](const std::string& file) {
        std::istringstream stream(file);
        loaded += loader.Load(stream, "r.3ds") ? 1 : 0;
    };
    for (size_t length = 0; length <= bytes.size(); ++length)
        load(bytes.substr(0, length));
    for (char value : {'\x00', '\x7F', '\xFF'}) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::string corrupted = bytes;
            corrupted[i] = value;
            load(corrupted);
        }
    }
    // The whole file loads, and so do the cuts between chunks.
    EXPECT_GT(loaded, 1u);
}

} // namespace
