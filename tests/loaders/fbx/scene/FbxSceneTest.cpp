#include "loaders/fbx/scene/FbxScene.h"

#include "tests/loaders/fbx/scene/SceneFixtures.h"
#include "tests/support/AssimpModels.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace qalder::fbx {
namespace {

using qalder::test::ASSIMP_MODELS;

// Y-up, authored by hand: a textured quad lifted 2 along Y with a rotation pivot, and a locator
// placed 5 along the front axis.
const char* const QUAD_FBX = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
	Creator: "hand"
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",1
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",2
		P: "FrontAxisSign", "int", "Integer", "",1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
		P: "UnitScaleFactor", "double", "Number", "",1
	}
}
Objects:  {
	Geometry: 100, "Geometry::Quad", "Mesh" {
		Vertices: *12 {
			a: -1,0,-1,1,0,-1,1,0,1,-1,0,1
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
		LayerElementNormal: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *12 {
				a: 0,1,0,0,1,0,0,1,0,0,1,0
			}
		}
		LayerElementUV: 0 {
			Version: 101
			Name: "map1"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *8 {
				a: 0,0,1,0,1,1,0,1
			}
			UVIndex: *4 {
				a: 0,1,2,3
			}
		}
		LayerElementMaterial: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "AllSame"
			ReferenceInformationType: "IndexToDirect"
			Materials: *1 {
				a: 0
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementMaterial"
				TypedIndex: 0
			}
		}
	}
	Model: 200, "Model::Floor", "Mesh" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,2,0
			P: "RotationPivot", "Vector3D", "Vector", "",0,1,0
			P: "Lcl Rotation", "Lcl Rotation", "", "A",0,90,0
		}
	}
	Model: 300, "Model::QLOC_Muzzle", "Null" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,5
		}
	}
	NodeAttribute: 301, "NodeAttribute::", "Null" {
		TypeFlags: "Null"
	}
	Material: 400, "Material::Red", "" {
		Version: 102
		ShadingModel: "phong"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",0.8,0.2,0.1
			P: "DiffuseFactor", "Number", "", "A",0.5
		}
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
	C: "OO",400,200
	C: "OO",300,0
	C: "OO",301,300
}
)";

// One triangle in a node lifted 3 along the file's up axis.
std::string collada(const std::string& upAxis)
{
    const std::string lift = upAxis == "Z_UP" ? "0 0 3" : "0 3 0";
    std::string text = TRIANGLE_DAE;
    text.replace(text.find("Z_UP"), 4, upAxis);
    text.replace(text.find("0 0 3"), 5, lift);
    return text;
}

// One four-cornered 3DFACE, as a drawing program writes it.
const char* const FACE_DXF =
    "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n1.0\n21\n0.0\n31\n"
    "0.0\n12\n1.0\n22\n1.0\n32\n0.0\n13\n0.0\n23\n1.0\n33\n0.0\n0\nENDSEC\n0\nEOF\n";

bool load(const std::string& path, Scene& scene, std::string* status = nullptr)
{
    Importer importer;
    const bool ok = importer.initialize(path) && importer.import(scene);
    if (status)
        *status = importer.getStatus();
    return ok;
}

Node* findNode(Node* node, const std::string& name)
{
    if (node->getName() == name)
        return node;
    for (int i = 0; i < node->getChildCount(); ++i)
        if (Node* found = findNode(node->getChild(i), name))
            return found;
    return nullptr;
}

void collectNames(const Node* node, std::vector<std::string>& names)
{
    names.push_back(node->getName());
    for (int i = 0; i < node->getChildCount(); ++i)
        collectNames(node->getChild(i), names);
}

std::array<double, 3> origin(const Matrix& m)
{
    return {m(0, 3), m(1, 3), m(2, 3)};
}

TEST(FbxScene, HandWrittenAsciiFileGivesTreeMeshAndMaterial)
{
    test::TempDir dir;
    Scene scene;
    ASSERT_TRUE(load(dir.write("quad.fbx", QUAD_FBX).string(), scene));
    Node* root = scene.getRootNode();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildCount(), 2);

    // The pivot is folded into the node: no helper nodes between the root and the quad.
    Node* floor = root->getChild(0);
    EXPECT_EQ(floor->getName(), "Floor");
    EXPECT_EQ(floor->getAttributeType(), AttributeType::Mesh);
    EXPECT_EQ(floor->getChildCount(), 0);
    EXPECT_EQ(root->getChild(1)->getName(), "QLOC_Muzzle");
    EXPECT_EQ(root->getChild(1)->getAttributeType(), AttributeType::Null);

    const Mesh* mesh = floor->getMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->controlPoints.size(), 4u);
    ASSERT_EQ(mesh->getPolygonCount(), 1);
    EXPECT_EQ(mesh->getPolygonSize(0), 4);
    EXPECT_FALSE(mesh->isTriangleMesh());
    EXPECT_EQ(mesh->getPolygonVertex(0, 4), -1);
    EXPECT_EQ(mesh->getPolygonVertex(1, 0), -1);
    ASSERT_TRUE(mesh->hasNormals && mesh->hasUVs);
    ASSERT_EQ(mesh->normals.direct.size(), 4u);
    ASSERT_EQ(mesh->uvs.direct.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        const auto& n = mesh->normals.direct[static_cast<size_t>(c)];
        EXPECT_NEAR(n[1], 1.0, 1e-6); // normals stay in the node's own space
        // The corner's UV belongs to its control point: (x, z) of the quad mapped to 0..1.
        const auto& p = mesh->controlPoints[static_cast<size_t>(mesh->getPolygonVertex(0, c))];
        const auto& uv = mesh->uvs.direct[static_cast<size_t>(c)];
        EXPECT_NEAR(uv[0], (p[0] + 1) / 2, 1e-6);
        EXPECT_NEAR(uv[1], (p[2] + 1) / 2, 1e-6);
    }

    ASSERT_EQ(floor->getMaterialCount(), 1);
    const Material* red = floor->getMaterial(0);
    EXPECT_EQ(red->name, "Red");
    ASSERT_TRUE(red->hasDiffuseColor && red->hasDiffuseFactor);
    EXPECT_NEAR(red->diffuseColor[0] * red->diffuseFactor, 0.4, 1e-6);
    EXPECT_NEAR(red->diffuseColor[1] * red->diffuseFactor, 0.1, 1e-6);
    EXPECT_TRUE(red->diffuseTextures.empty());
    EXPECT_EQ(floor->getMaterial(1), nullptr);
}

TEST(FbxScene, FilesLandInZUpRightHandedAxes)
{
    test::TempDir dir;
    Scene quad;
    ASSERT_TRUE(load(dir.write("quad.fbx", QUAD_FBX).string(), quad));
    // Y-up file: up becomes +Z, the front axis (+Z) becomes -Y.
    const auto lifted = origin(quad.getRootNode()->getChild(0)->evaluateGlobalTransform());
    EXPECT_NEAR(lifted[0], 0, 1e-6);
    EXPECT_NEAR(lifted[1], 0, 1e-6);
    EXPECT_NEAR(lifted[2], 2, 1e-6);
    const auto front = origin(quad.getRootNode()->getChild(1)->evaluateGlobalTransform());
    EXPECT_NEAR(front[1], -5, 1e-6);
    EXPECT_NEAR(front[2], 0, 1e-6);

    for (const std::string up : {"Z_UP", "Y_UP"}) {
        SCOPED_TRACE(up);
        Scene scene;
        ASSERT_TRUE(load(dir.write("tri.dae", collada(up)).string(), scene));
        Node* node = findNode(scene.getRootNode(), "Up");
        ASSERT_NE(node, nullptr);
        const auto p = origin(node->evaluateGlobalTransform());
        EXPECT_NEAR(p[0], 0, 1e-6);
        EXPECT_NEAR(p[1], 0, 1e-6);
        EXPECT_NEAR(p[2], 3, 1e-6);
    }
}

TEST(FbxScene, ControlPointsAreRebuiltFromCorners)
{
    // assimp hands out one vertex per corner; a cube's 36 corners share 8 positions.
    Scene scene;
    ASSERT_TRUE(load(ASSIMP_MODELS + "FBX/box.fbx", scene));
    Node* box = scene.getRootNode()->getChild(0);
    ASSERT_NE(box, nullptr);
    const Mesh* mesh = box->getMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->controlPoints.size(), 8u);
    ASSERT_EQ(mesh->getPolygonCount(), 12);
    EXPECT_TRUE(mesh->isTriangleMesh());
    EXPECT_EQ(mesh->normals.direct.size(), 36u);
    std::map<int, int> uses;
    for (int p = 0; p < mesh->getPolygonCount(); ++p)
        for (int c = 0; c < 3; ++c)
            ++uses[mesh->getPolygonVertex(p, c)];
    EXPECT_EQ(uses.size(), 8u);
    EXPECT_EQ(uses.begin()->first, 0);
    EXPECT_EQ(uses.rbegin()->first, 7);
}

TEST(FbxScene, SkinnedModelHasSkeletonClustersAndAnimation)
{
    Scene scene;
    ASSERT_TRUE(load(ASSIMP_MODELS + "FBX/animation_with_skeleton.fbx", scene));
    Node* root = scene.getRootNode();
    Node* cube = findNode(root, "Cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getAttributeType(), AttributeType::Mesh);
    // Bones are skeleton nodes; the armature object above them and lights are not.
    for (const char* name : {"Bone", "Bone.006", "Bone.013"})
        EXPECT_EQ(findNode(root, name)->getAttributeType(), AttributeType::Skeleton) << name;
    for (const char* name : {"Armature", "Light"})
        EXPECT_EQ(findNode(root, name)->getAttributeType(), AttributeType::Null) << name;

    const Mesh* mesh = cube->getMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->skin, nullptr);
    ASSERT_FALSE(mesh->skin->clusters.empty());
    std::vector<double> sums(mesh->controlPoints.size(), 0.0);
    for (const Cluster& cluster : mesh->skin->clusters) {
        ASSERT_NE(cluster.link, nullptr);
        EXPECT_EQ(cluster.link->getAttributeType(), AttributeType::Skeleton);
        ASSERT_EQ(cluster.indices.size(), cluster.weights.size());
        for (size_t i = 0; i < cluster.indices.size(); ++i) {
            ASSERT_GE(cluster.indices[i], 0);
            ASSERT_LT(static_cast<size_t>(cluster.indices[i]), sums.size());
            sums[static_cast<size_t>(cluster.indices[i])] += cluster.weights[i];
        }
        // The link matrix relates the bone to the mesh through assimp's offset: both are globals.
        EXPECT_FALSE(cluster.transformLink.isIdentity());
    }
    // The file's weights are not normalised (that is the mesh reader's business), but every
    // control point is weighted, once per bone: merging corners must not count a weight twice.
    for (double sum : sums) {
        EXPECT_GT(sum, 0.0);
        EXPECT_LT(sum, 2.0);
    }
    EXPECT_LT(mesh->controlPoints.size(), 4224u / 2); // assimp's per-corner vertex count

    ASSERT_EQ(scene.getAnimationStackCount(), 1);
    const AnimationStack* stack = scene.getAnimationStack(0);
    EXPECT_EQ(scene.getAnimationStack(1), nullptr);
    EXPECT_GT(stack->frameRate, 0);
    EXPECT_GT(stack->getFrameCount(), 1);
    // Some bone moves between the first and the last frame; past the end the last key holds.
    bool moved = false;
    for (const Cluster& cluster : mesh->skin->clusters) {
        const Matrix first = cluster.link->evaluateGlobalTransform(0);
        const Matrix last = cluster.link->evaluateGlobalTransform(stack->durationSeconds);
        const Matrix after = cluster.link->evaluateGlobalTransform(stack->durationSeconds + 10);
        for (size_t i = 0; i < 16; ++i) {
            moved = moved || std::abs(first.m[i] - last.m[i]) > 1e-4;
            EXPECT_NEAR(last.m[i], after.m[i], 1e-9);
        }
    }
    EXPECT_TRUE(moved);
}

TEST(FbxScene, SkinWeightsAreLaidOutPerControlPointInClusterOrder)
{
    using Weights = std::vector<std::pair<uint32_t, float>>;
    // The corner at the origin weighs on ten joints, more than most vertices carry, or on eight
    // (the last two of the file's list dropped).
    std::string eight = SKINNED_DAE;
    eight.replace(eight.find("<vcount>10 "), 11, "<vcount>8 ");
    eight.replace(eight.find("8 8 9 9 "), 8, "");
    const struct Case
    {
        const char* name;
        std::string file;
        Weights origin;
    } cases[] = {
        {"ten weights",
         SKINNED_DAE,
         {{0, 0.04f},
          {1, 0.02f},
          {2, 0.05f},
          {3, 0.07f},
          {4, 0.09f},
          {5, 0.03f},
          {6, 0.1f},
          {7, 0.08f},
          {8, 0.06f},
          {9, 0.01f}}},
        {"eight weights",
         eight,
         {{0, 0.04f}, {1, 0.02f}, {2, 0.05f}, {3, 0.07f}, {5, 0.03f}, {7, 0.08f}, {8, 0.06f}, {9, 0.01f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Scene scene;
        ASSERT_TRUE(load(dir.write("skinned.dae", c.file).string(), scene));
        const Node* quad = findNode(scene.getRootNode(), "Quad");
        ASSERT_NE(quad, nullptr);
        const Mesh* mesh = quad->getMesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->skin, nullptr);
        const Skin& skin = *mesh->skin;
        // Clusters come in the order of their joints' names, whatever order the file lists them in.
        ASSERT_EQ(skin.clusters.size(), 10u);
        for (size_t k = 0; k < skin.clusters.size(); ++k) {
            ASSERT_NE(skin.clusters[k].link, nullptr);
            EXPECT_EQ(skin.clusters[k].link->getName(), "J" + std::to_string(k));
        }
        // Each corner of the quad is one control point, with its weights by cluster, a cluster's
        // own in increasing order.
        const std::map<std::array<double, 3>, Weights> expected = {
            {{0, 0, 0}, c.origin},
            {{1, 0, 0}, {{3, 0.2f}, {3, 0.3f}}},
            {{1, 1, 0}, {{9, 1.0f}}},
            {{0, 1, 0}, {{0, 0.4f}, {9, 0.6f}}},
        };
        ASSERT_EQ(mesh->controlPoints.size(), expected.size());
        ASSERT_EQ(skin.pointStart.size(), mesh->controlPoints.size() + 1);
        // The clusters' lists hold the same weights, point by point.
        std::vector<Weights> fromClusters(mesh->controlPoints.size());
        for (size_t k = 0; k < skin.clusters.size(); ++k) {
            const Cluster& cluster = skin.clusters[k];
            ASSERT_EQ(cluster.indices.size(), cluster.weights.size());
            for (size_t i = 0; i < cluster.indices.size(); ++i)
                fromClusters[static_cast<size_t>(cluster.indices[i])].emplace_back(uint32_t(k),
                                                                                   float(cluster.weights[i]));
        }
        for (size_t p = 0; p < mesh->controlPoints.size(); ++p) {
            SCOPED_TRACE(p);
            Weights laidOut;
            for (uint32_t k = skin.pointStart[p]; k < skin.pointStart[p + 1]; ++k)
                laidOut.emplace_back(skin.influences[k].cluster, skin.influences[k].weight);
            const auto it = expected.find(mesh->controlPoints[p]);
            ASSERT_NE(it, expected.end());
            EXPECT_EQ(laidOut, it->second);
            EXPECT_EQ(fromClusters[p], it->second);
        }
    }
}

TEST(FbxScene, ReaderIsChosenByContentAndBadFilesFailWithAReason)
{
    test::TempDir dir;
    // A Collada file and a DXF file under names that claim other formats still load.
    Scene dae;
    ASSERT_TRUE(load(dir.write("tri.fbx", collada("Z_UP")).string(), dae));
    EXPECT_NE(findNode(dae.getRootNode(), "Up"), nullptr);

    // DXF keeps its meshes on the root, which readers never look at: a child holds them.
    Scene dxf;
    ASSERT_TRUE(load(dir.write("face.dae", FACE_DXF).string(), dxf));
    ASSERT_EQ(dxf.getRootNode()->getChildCount(), 1);
    const Node* face = dxf.getRootNode()->getChild(0);
    EXPECT_EQ(face->getAttributeType(), AttributeType::Mesh);
    ASSERT_NE(face->getMesh(), nullptr);
    EXPECT_EQ(face->getMesh()->controlPoints.size(), 4u);
    EXPECT_FALSE(face->getMesh()->hasNormals);
    EXPECT_EQ(dxf.getRootNode()->getMesh(), nullptr);

    const struct
    {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"garbage.fbx", "this is not a scene file at all\n"},
        {"empty.fbx", ""},
        {"cut.fbx", std::string(QUAD_FBX).substr(0, 900)},
        {"binary.fbx", std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27) + std::string(64, '\xff')},
    };
    for (const auto& file : bad) {
        SCOPED_TRACE(file.name);
        Scene scene;
        std::string status;
        EXPECT_FALSE(load(dir.write(file.name, file.bytes).string(), scene, &status));
        EXPECT_FALSE(status.empty());
    }
    Scene missing;
    std::string status;
    EXPECT_FALSE(load((dir / "missing.fbx").string(), missing, &status));
    EXPECT_EQ(status, "File not found");
    // A folder or a pipe under a model's name is no file to read, and opening the pipe does not
    // wait for a writer.
    std::filesystem::create_directory(dir / "folder.fbx");
    ASSERT_EQ(mkfifo((dir / "pipe.fbx").c_str(), 0600), 0);
    for (const char* name : {"folder.fbx", "pipe.fbx"}) {
        SCOPED_TRACE(name);
        Scene scene;
        EXPECT_FALSE(load((dir / name).string(), scene, &status));
        EXPECT_EQ(status, "Unable to read the file");
    }
}

TEST(FbxScene, GeometricTransformStaysApartFromWhatChildrenInherit)
{
    test::TempDir dir;
    Scene scene;
    ASSERT_TRUE(load(dir.write("geometric.fbx", GEOMETRIC_FBX).string(), scene));
    // assimp's pivot helpers are gone from the tree.
    std::vector<std::string> names;
    collectNames(scene.getRootNode(), names);
    for (const std::string& name : names)
        EXPECT_EQ(name.find("$AssimpFbx$"), std::string::npos) << name;
    Node* parent = findNode(scene.getRootNode(), "Parent");
    Node* kid = findNode(scene.getRootNode(), "Kid");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(kid, nullptr);
    ASSERT_EQ(kid->getParent(), parent);
    const auto near = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-4) << "component " << i;
    };
    // The geometric transform places a point of the node's own mesh: scaled, turned, lifted.
    near(parent->getGeometricTransform().transformPoint({1, 0, 0}), {0, 2, 5});
    EXPECT_TRUE(kid->getGeometricTransform().isIdentity());
    // The keys reach the node through its pivot parts, and its child follows without the
    // parent's geometric transform, in the default pose and halfway through the take.
    ASSERT_EQ(scene.getAnimationStackCount(), 1);
    near(origin(parent->evaluateGlobalTransform()), {10, 0, 0});
    near(origin(kid->evaluateGlobalTransform()), {10, 3, 0});
    near(origin(parent->evaluateGlobalTransform(0.5)), {15, 0, 0});
    near(origin(kid->evaluateGlobalTransform(0.5)), {15, 3, 0});
}

TEST(FbxScene, MatrixOperationsRoundTrip)
{
    const Matrix m = Matrix::fromTRS({1, 2, 3}, {0, 0, std::sqrt(0.5), std::sqrt(0.5)}, {2, 2, 2});
    EXPECT_TRUE((m * m.inverse()).isIdentity(1e-9));
    std::array<double, 3> t, s;
    std::array<double, 4> q;
    m.decompose(t, q, s);
    EXPECT_NEAR(t[0], 1, 1e-9);
    EXPECT_NEAR(t[2], 3, 1e-9);
    EXPECT_NEAR(s[1], 2, 1e-9);
    EXPECT_NEAR(std::abs(q[2]), std::sqrt(0.5), 1e-9);
    // 90 degrees about Z, scaled by 2: +X goes to +2Y.
    const auto p = m.transformPoint({1, 0, 0});
    EXPECT_NEAR(p[0], 1, 1e-9);
    EXPECT_NEAR(p[1], 4, 1e-9);
    EXPECT_NEAR(p[2], 3, 1e-9);
}

// Entries of the matrices below: signed zeros, a tiny and a huge value, plain numbers.
const double PRODUCT_ENTRIES[] = {-0.0, 0.0, 1.0, -1.0, 0.5, 3.25, -7.125, 1e-310, 1e300, -2.5e-3, 42.0, 0.1};

Matrix entriesFrom(size_t start)
{
    Matrix r;
    for (size_t i = 0; i < 16; ++i)
        r.m[i] = PRODUCT_ENTRIES[(start + i * 5) % std::size(PRODUCT_ENTRIES)];
    return r;
}

// The product as the plain triple loop writes it: each entry summed from +0 with k = 0..3.
Matrix plainProduct(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a(i, k) * b(k, j);
            r(i, j) = sum;
        }
    return r;
}

void expectSameBits(const Matrix& got, const Matrix& expected)
{
    for (size_t i = 0; i < 16; ++i) {
        if (std::isnan(expected.m[i])) {
            EXPECT_TRUE(std::isnan(got.m[i])) << "entry " << i;
            continue;
        }
        EXPECT_EQ(std::bit_cast<uint64_t>(got.m[i]), std::bit_cast<uint64_t>(expected.m[i]))
            << "entry " << i << ": " << got.m[i] << " for " << expected.m[i];
    }
}

TEST(FbxScene, ProductsKeepEveryBitOfThePlainSum)
{
    // Animation poses are compared bit for bit across loads: the product's order of sums is
    // part of what a pose is, down to the sign of a zero.
    for (size_t a = 0; a < std::size(PRODUCT_ENTRIES); ++a)
        for (size_t b = 0; b < std::size(PRODUCT_ENTRIES); ++b) {
            SCOPED_TRACE(testing::Message() << "matrices " << a << " and " << b);
            const Matrix left = entriesFrom(a), right = entriesFrom(b + 3);
            expectSameBits(left * right, plainProduct(left, right));
        }
    // Every term -0: the sum from +0 is +0, a sum from the first term would be -0.
    Matrix zeros, positive;
    zeros.m.fill(-0.0);
    positive.m.fill(2.0);
    expectSameBits(zeros * positive, plainProduct(zeros, positive));
    Matrix infinite = entriesFrom(2);
    infinite.m[6] = std::numeric_limits<double>::infinity();
    expectSameBits(infinite * entriesFrom(4), plainProduct(infinite, entriesFrom(4)));
}

TEST(FbxScene, ProductsWithTheIdentityKeepEveryBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        size_t at;
        double value;
    };
    const Case cases[] = {
        {"negative zeros", 0, -0.0}, {"an infinity", 3, inf},      {"a negative infinity", 12, -inf},
        {"a NaN", 9, std::nan("")},  {"a tiny value", 14, 1e-310}, {"a huge value", 1, -1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix a = entriesFrom(7);
        a.m[c.at] = c.value;
        expectSameBits(a.identityTimes(), plainProduct(Matrix(), a));
        expectSameBits(a.timesIdentity(), plainProduct(a, Matrix()));
    }
    Matrix signedIdentity;
    signedIdentity.m[1] = -0.0;
    EXPECT_TRUE(Matrix().isExactIdentity());
    EXPECT_FALSE(signedIdentity.isExactIdentity());
}

} // namespace
} // namespace qalder::fbx
