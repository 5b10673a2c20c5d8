#include "loaders/fbx/FBXLoader.h"
#include "loaders/fbx/FBXModel.h"

#include "animation/ModelAnimation.h"
#include "loaders/ResourceLoaders.h"
#include "math/AABox.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ModelBlueprint.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "resources/Texture.h"
#include "scene/Locator.h"
#include "tests/loaders/fbx/scene/SceneFixtures.h"
#include "tests/support/AssimpModels.h"
#include "tests/support/ColladaScenes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogMatch.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyImages.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::ASSIMP_MODELS;
using qalder::test::expectVectorNear;
using qalder::test::holdsInOrder;
using qalder::test::LogCapture;
using qalder::test::TempDir;
using qalder::test::warningLine;

namespace {

// Y-up, by hand: a cube of quads lifted 3 along Y, hard edges (normals by corner), UVs and
// colours by control point (the file's top four blue, the rest orange), one textured material;
// locators Zed and Alpha in that order, and two nodes whose names are no locator's.
const char* const CUBE_FBX = R"(; FBX 7.4.0 project file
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
	Geometry: 100, "Geometry::Cube", "Mesh" {
		Vertices: *24 {
			a: -1,-1,-1, 1,-1,-1, 1,1,-1, -1,1,-1, -1,-1,1, 1,-1,1, 1,1,1, -1,1,1
		}
		PolygonVertexIndex: *24 {
			a: 0,3,2,-2, 4,5,6,-8, 0,1,5,-5, 3,7,6,-3, 0,4,7,-4, 1,2,6,-6
		}
		LayerElementNormal: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *72 {
				a: 0,0,-1,0,0,-1,0,0,-1,0,0,-1, 0,0,1,0,0,1,0,0,1,0,0,1, 0,-1,0,0,-1,0,0,-1,0,0,-1,0, 0,1,0,0,1,0,0,1,0,0,1,0, -1,0,0,-1,0,0,-1,0,0,-1,0,0, 1,0,0,1,0,0,1,0,0,1,0,0
			}
		}
		LayerElementColor: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByVertice"
			ReferenceInformationType: "Direct"
			Colors: *32 {
				a: 1,0.5,0.25,1, 1,0.5,0.25,1, 0,0,1,1, 0,0,1,1, 1,0.5,0.25,1, 1,0.5,0.25,1, 0,0,1,1, 0,0,1,1
			}
		}
		LayerElementUV: 0 {
			Version: 101
			Name: "map1"
			MappingInformationType: "ByVertice"
			ReferenceInformationType: "Direct"
			UV: *16 {
				a: 0,0, 1,0, 1,0, 0,0, 0,1, 1,1, 1,1, 0,1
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
				Type: "LayerElementColor"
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
	Model: 200, "Model::Crate", "Mesh" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,3,0
		}
	}
	Material: 400, "Material::Wood", "" {
		Version: 102
		ShadingModel: "phong"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",0.8,0.2,0.1
			P: "DiffuseFactor", "Number", "", "A",0.5
		}
	}
	Texture: 500, "Texture::Wood", "" {
		Type: "TextureVideoClip"
		Version: 202
		TextureName: "Texture::Wood"
		FileName: "TEXTURE"
		RelativeFilename: "TEXTURE"
	}
	Model: 300, "Model::QLOC_Zed", "Null" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,5
		}
	}
	Model: 310, "Model::QLOC_Alpha", "Null" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,0,0
		}
	}
	Model: 320, "Model::qloc_Lower", "Null" {
		Version: 232
	}
	Model: 330, "Model::QLOC", "Null" {
		Version: 232
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
	C: "OO",400,200
	C: "OP",500,400, "DiffuseColor"
	C: "OO",300,0
	C: "OO",310,0
	C: "OO",320,0
	C: "OO",330,200
}
)";

// Z-up, by hand: a strip of two quads skinned to the joints Upper (at the origin) and Lower (2
// along X); the middle points weigh 0.3 on each, unnormalised. Two stacks of one second turn
// Lower about Z: Wave to +90 degrees, Lift to -90.
const char* const ARM_FBX = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
	Creator: "hand"
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",2
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",1
		P: "FrontAxisSign", "int", "Integer", "",-1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
		P: "UnitScaleFactor", "double", "Number", "",1
		P: "TimeMode", "enum", "", "",6
	}
}
Objects:  {
	Geometry: 100, "Geometry::Arm", "Mesh" {
		Vertices: *18 {
			a: 0,0,0, 0,1,0, 2,0,0, 2,1,0, 4,0,0, 4,1,0
		}
		PolygonVertexIndex: *6 {
			a: 0,2,-4, 0,3,-2, 2,4,-6, 2,5,-4
		}
	}
	Model: 200, "Model::Arm", "Mesh" {
		Version: 232
	}
	Model: 300, "Model::Upper", "LimbNode" {
		Version: 232
	}
	NodeAttribute: 301, "NodeAttribute::Upper", "LimbNode" {
		TypeFlags: "Skeleton"
	}
	Model: 310, "Model::Lower", "LimbNode" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",2,0,0
		}
	}
	NodeAttribute: 311, "NodeAttribute::Lower", "LimbNode" {
		TypeFlags: "Skeleton"
	}
	Deformer: 400, "Deformer::Skin", "Skin" {
		Version: 101
		Link_DeformAcuracy: 50
	}
	Deformer: 410, "SubDeformer::Upper", "Cluster" {
		Version: 100
		Indexes: *4 {
			a: 0,1,2,3
		}
		Weights: *4 {
			a: 1,1,0.3,0.3
		}
		Transform: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		}
		TransformLink: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		}
	}
	Deformer: 420, "SubDeformer::Lower", "Cluster" {
		Version: 100
		Indexes: *4 {
			a: 2,3,4,5
		}
		Weights: *4 {
			a: 0.3,0.3,1,1
		}
		Transform: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		}
		TransformLink: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,2,0,0,1
		}
	}
	AnimationStack: 500, "AnimStack::Wave", "" {
		Properties70:  {
			P: "LocalStop", "KTime", "Time", "",46186158000
			P: "ReferenceStop", "KTime", "Time", "",46186158000
		}
	}
	AnimationLayer: 510, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 520, "AnimCurveNode::R", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",0
			P: "d|Y", "Number", "", "A",0
			P: "d|Z", "Number", "", "A",0
		}
	}
	AnimationCurve: 530, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4008
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 0,90
		}
		KeyAttrFlags: *1 {
			a: 24836
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,0,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
	AnimationStack: 600, "AnimStack::Lift", "" {
		Properties70:  {
			P: "LocalStop", "KTime", "Time", "",46186158000
			P: "ReferenceStop", "KTime", "Time", "",46186158000
		}
	}
	AnimationLayer: 610, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 620, "AnimCurveNode::R", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",0
			P: "d|Y", "Number", "", "A",0
			P: "d|Z", "Number", "", "A",0
		}
	}
	AnimationCurve: 630, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4008
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 0,-90
		}
		KeyAttrFlags: *1 {
			a: 24836
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,0,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
	C: "OO",300,0
	C: "OO",301,300
	C: "OO",310,300
	C: "OO",311,310
	C: "OO",400,100
	C: "OO",410,400
	C: "OO",420,400
	C: "OO",300,410
	C: "OO",310,420
	C: "OO",510,500
	C: "OO",520,510
	C: "OP",520,310, "Lcl Rotation"
	C: "OP",530,520, "d|Z"
	C: "OO",610,600
	C: "OO",620,610
	C: "OP",620,310, "Lcl Rotation"
	C: "OP",630,620, "d|Z"
}
)";

/// The cube with its texture file named at path.
std::string cube(const std::string& texture)
{
    std::string text = CUBE_FBX;
    for (size_t at = text.find("TEXTURE"); at != std::string::npos; at = text.find("TEXTURE"))
        text.replace(at, 7, texture);
    return text;
}

class FBXLoaderTest : public testing::Test, protected test::ModelFiles
{
protected:
    // As the entry point installs it: pooled models copy their locators through it.
    FBXLoaderTest() { setLocatorCopyFunction(&Locator::copy); }
    ~FBXLoaderTest() override { setLocatorCopyFunction(nullptr); }
};

bool near(float a, float b)
{
    return std::fabs(a - b) < 1e-4f;
}

/// Every vertex weight set sums to 1 and names joints of the model.
void expectSkinned(const Model& model, const Mesh& mesh)
{
    ASSERT_EQ(mesh.boneWeights.count(), mesh.positions.count());
    ASSERT_EQ(mesh.boneIndices.count(), mesh.positions.count() * 4);
    for (uint32_t v = 0; v < mesh.boneWeights.count(); ++v) {
        const Vector4& w = mesh.boneWeights[v];
        EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-5f) << "vertex " << v;
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_LT(mesh.boneIndices[v * 4 + k], model.bindPoses.count());
    }
}

TEST_F(FBXLoaderTest, TexturedCubeSplitsHardEdgesAndLandsZUp)
{
    const std::string texture = dir.write("wood.tga", test::tinyTga()).string();
    LogCapture log;
    SharedPtr<Model> model = load("cube.fbx", cube(texture));
    ASSERT_TRUE(model);
    EXPECT_TRUE(holdsInOrder(log.text(),
                             {warningLine("Mesh is not triangulated in model: " + lastId + " triangulating now..")}));

    ASSERT_EQ(model->surfaces.count(), 1u);
    const Surface& surface = *model->surfaces[0];
    EXPECT_EQ(surface.name, "Crate");
    const Mesh& mesh = *surface.mesh;
    // Three faces meet at each corner, each with its own normal: 8 control points, 24 vertices.
    ASSERT_EQ(mesh.positions.count(), 24u);
    ASSERT_EQ(mesh.indices.count(), 36u);
    EXPECT_EQ(surface.indexCount, 36u);
    ASSERT_EQ(mesh.normals.count(), 24u);
    ASSERT_EQ(mesh.uvs.count(), 24u);
    ASSERT_EQ(mesh.colours.count(), 24u);
    EXPECT_TRUE(mesh.boneWeights.isEmpty());
    for (uint32_t v = 0; v < 24; ++v) {
        SCOPED_TRACE(v);
        const Vector3& p = mesh.positions[v];
        const Vector3& n = mesh.normals[v];
        // Lifted 3 along the file's up axis, which becomes +Z; the file's front (+Z) becomes -Y.
        EXPECT_TRUE(near(std::fabs(p.x), 1) && near(std::fabs(p.y), 1) && (near(p.z, 2) || near(p.z, 4)));
        // The normal is the outward axis of its face: it points at the vertex's side.
        EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(n.x * p.x + n.y * p.y + n.z * (p.z - 3), 1.0f, 1e-5f);
        const Vector2& uv = mesh.uvs[v];
        // Mapped by control point from the file's x and z, which became x and -y.
        EXPECT_TRUE(near(uv.x, (p.x + 1) / 2) && near(uv.y, (1 - p.y) / 2));
        const Color& c = mesh.colours[v];
        if (p.z > 3)
            EXPECT_TRUE(near(c.r, 0) && near(c.g, 0) && near(c.b, 1) && near(c.a, 1));
        else
            EXPECT_TRUE(near(c.r, 1) && near(c.g, 0.5f) && near(c.b, 0.25f) && near(c.a, 1));
    }
    // The textured material keeps the default colour; it is registered under the model's name.
    const Material& material = *surface.material;
    EXPECT_EQ(material.name, String(lastId.c_str()) + ":mat_Wood");
    EXPECT_EQ(material.type, MT_OPAQUE);
    ASSERT_EQ(material.textures.count(), 1u);
    EXPECT_TRUE(material.textures[0].texture);
    EXPECT_EQ(material.color.r, WHITE.r);
    EXPECT_TRUE(pool.hasResource(material.name));
    EXPECT_TRUE(pool.hasResource(mesh.name));
}

TEST_F(FBXLoaderTest, MaterialWithoutItsTextureTakesColourTimesFactor)
{
    SharedPtr<Model> model = load("cube.fbx", cube((dir / "missing.tga").string()));
    ASSERT_TRUE(model);
    const Material& material = *model->surfaces[0]->material;
    EXPECT_TRUE(material.textures.isEmpty());
    EXPECT_NEAR(material.color.r, 0.4f, 1e-5f);
    EXPECT_NEAR(material.color.g, 0.1f, 1e-5f);
    EXPECT_NEAR(material.color.b, 0.05f, 1e-5f);
    EXPECT_EQ(material.color.a, 1.0f);
}

// The spider's materials name the drawing machine's files, which are nowhere here: each is
// looked for once per load, whatever the number of materials naming it, and the materials that
// name them take their colours.
TEST_F(FBXLoaderTest, AMissingTextureIsLookedForOncePerModel)
{
    LogCapture log;
    SharedPtr<Model> model = pool.getModel(String((ASSIMP_MODELS + "FBX/spider.fbx").c_str()));
    ASSERT_TRUE(model);
    const std::string text = log.text();
    const std::string missing = "ResourcePool: couldn't open file:D:/projects/assimp_int/test/models/OBJ/drkwood2.jpg";
    size_t lines = 0;
    for (size_t at = text.find(missing); at != std::string::npos; at = text.find(missing, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
    size_t untextured = 0;
    for (uint32_t i = 0; i < model->surfaces.count(); ++i)
        untextured += model->surfaces[i]->material->textures.isEmpty();
    EXPECT_GT(untextured, 1u);
}

TEST_F(FBXLoaderTest, LocatorsComeFromQlocNodesSortedByName)
{
    SharedPtr<Model> model = load("cube.fbx", cube("none.tga"));
    ASSERT_TRUE(model);
    // "qloc_Lower" and the four-character "QLOC" are no locators.
    ASSERT_EQ(model->locators.count(), 2u);
    EXPECT_EQ(model->getLocator(0u)->get_name(), "Alpha");
    EXPECT_EQ(model->getLocator(1u)->get_name(), "Zed");
    Locator* zed = model->getLocator(String("Zed"));
    ASSERT_NE(zed, nullptr);
    // 5 along the file's front axis, which the conversion turns to -Y.
    expectVectorNear(zed->get_position(), Vector3(0, -5, 0), 1e-5f);
    expectVectorNear(model->getLocator(String("Alpha"))->get_position(), Vector3(1, 0, 0), 1e-5f);

    // A mesh node named as a locator gives the locator alone, at the node's place.
    std::string text = cube("none.tga");
    text.replace(text.find("Model::Crate"), 12, "Model::QLOC_Crate");
    SharedPtr<Model> marked = load("marked.fbx", text);
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->surfaces.isEmpty());
    ASSERT_EQ(marked->locators.count(), 3u);
    Locator* crate = marked->getLocator(String("Crate"));
    ASSERT_NE(crate, nullptr);
    expectVectorNear(crate->get_position(), Vector3(0, 0, 3), 1e-5f);
}

TEST_F(FBXLoaderTest, GeometricTransformPlacesTheNodesOwnMeshButNotItsChildren)
{
    SharedPtr<Model> model = load("geometric.fbx", fbx::GEOMETRIC_FBX);
    ASSERT_TRUE(model);
    const struct
    {
        const char* surface;
        Vector3 corners[3];
        Vector3 normal;
    } cases[] = {
        // Scaled, turned, lifted by its geometric transform, then moved by the node.
        {"Parent", {{10, 0, 5}, {10, 2, 5}, {8, 0, 5}}, {0, 1, 0}},
        // Under the node alone: no trace of the parent's geometric transform.
        {"Kid", {{10, 3, 0}, {11, 3, 0}, {10, 4, 0}}, {1, 0, 0}},
    };
    ASSERT_EQ(model->surfaces.count(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surface);
        const Surface* surface = nullptr;
        for (const auto& s : model->surfaces)
            if (s->name == c.surface)
                surface = s.get();
        ASSERT_NE(surface, nullptr);
        const Mesh& mesh = *surface->mesh;
        ASSERT_EQ(mesh.indices.count(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            expectVectorNear(mesh.positions[mesh.indices[i]], c.corners[i], 1e-4f);
            expectVectorNear(mesh.normals[mesh.indices[i]], c.normal, 1e-4f);
        }
    }
    Locator* spot = model->getLocator(String("Spot"));
    ASSERT_NE(spot, nullptr);
    expectVectorNear(spot->get_position(), Vector3(10, 0, 1), 1e-4f);
}

TEST_F(FBXLoaderTest, TaggedMeshNodesBecomeCollisionShapesInsteadOfSurfaces)
{
    const struct
    {
        const char* node;
        uint32_t type;
    } cases[] = {{"QBX_Crate", ST_BOX}, {"QSP_Crate", ST_SPHERE}, {"QCX_Crate", ST_CONVEX}, {"QXX_Crate", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        std::string text = cube("none.tga");
        text.replace(text.find("Model::Crate"), 12, std::string("Model::") + c.node);
        SharedPtr<Model> model = load(std::string(c.node) + ".fbx", text);
        ASSERT_TRUE(model);
        if (c.type == 0) {
            EXPECT_TRUE(model->shapes.isEmpty());
            EXPECT_EQ(model->surfaces.count(), 1u);
            continue;
        }
        EXPECT_TRUE(model->surfaces.isEmpty());
        ASSERT_EQ(model->shapes.count(), 1u);
        EXPECT_EQ(model->shapes[0]->getType(), c.type);
        // The cube's own bounds, placed where the node stands: lifted 3 along the file's up axis.
        AABox bounds;
        model->shapes[0]->getBounds(bounds);
        expectVectorNear(bounds.min, Vector3(-1, -1, 2), 1e-4f);
        expectVectorNear(bounds.max, Vector3(1, 1, 4), 1e-4f);
    }
}

TEST_F(FBXLoaderTest, SkinnedArmHasBindPosesWeightsAndBothStacks)
{
    SharedPtr<Model> model = load("arm.fbx", ARM_FBX);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->bindPoses.count(), 2u);
    EXPECT_EQ(model->bindPoses[0].name, "Upper");
    EXPECT_EQ(model->bindPoses[0].parent, -1);
    EXPECT_EQ(model->bindPoses[1].name, "Lower");
    EXPECT_EQ(model->bindPoses[1].parent, 0);
    expectVectorNear(model->bindPoses[0].pose.get_position(), Vector3(0, 0, 0), 1e-5f);
    expectVectorNear(model->bindPoses[1].pose.get_position(), Vector3(2, 0, 0), 1e-5f);

    ASSERT_EQ(model->surfaces.count(), 1u);
    EXPECT_EQ(model->surfaces[0]->material->type, qMT_SKIN);
    const Mesh& mesh = *model->surfaces[0]->mesh;
    expectSkinned(*model, mesh);
    for (uint32_t v = 0; v < mesh.positions.count(); ++v) {
        SCOPED_TRACE(v);
        const float x = mesh.positions[v].x;
        const Vector4& w = mesh.boneWeights[v];
        const uint32_t* j = &mesh.boneIndices[v * 4];
        // 0.3 and 0.3 are normalised to halves; the padding weighs nothing.
        const float upper = (j[0] == 0 ? w.x : 0) + (j[1] == 0 ? w.y : 0);
        EXPECT_NEAR(upper, x < 1 ? 1.0f : x < 3 ? 0.5f : 0.0f, 1e-5f);
        EXPECT_EQ(w.z + w.w, 0.0f);
        // The file has no normals: each face gets its own, here all facing +Z.
        expectVectorNear(mesh.normals[v], Vector3(0, 0, 1), 1e-5f);
    }

    // The frames of each stack come from that stack: Wave turns Lower to +90, Lift to -90.
    const struct
    {
        const char* stack;
        float degrees;
    } stacks[] = {{"Wave", 90}, {"Lift", -90}};
    for (const auto& c : stacks) {
        SCOPED_TRACE(c.stack);
        const uint32_t found = model->animations.find(String(c.stack));
        ASSERT_NE(found, model->animations.count());
        const auto* animation = dynamic_cast<const ModelAnimation*>(model->animations.valueAt(found).get());
        ASSERT_NE(animation, nullptr);
        EXPECT_TRUE(pool.hasResource(String(lastId.c_str()) + ":" + c.stack));
        ASSERT_GT(animation->timestep, 0.0f);
        const uint32_t perSecond = uint32_t(std::lround(1.0f / animation->timestep));
        EXPECT_NEAR(animation->totaltime, 1.0f, 1e-5f);
        // A take of one second holds its first and its last frame.
        ASSERT_EQ(animation->get_totalframes(), perSecond + 1);
        for (uint32_t f : {0u, perSecond / 2, perSecond}) {
            SCOPED_TRACE(f);
            const ModelKeyFrame& frame = animation->keyFrame(f);
            ASSERT_EQ(frame.joints.count(), 2u);
            expectVectorNear(frame.joints[0].get_position(), Vector3(0, 0, 0), 1e-4f);
            expectVectorNear(frame.joints[1].get_position(), Vector3(2, 0, 0), 1e-4f);
            const float angle = c.degrees * float(f) / float(perSecond) * float(M_PI) / 180.0f;
            const Vector3 along = frame.joints[1].get_quaternion().rotVector3(Vector3(1, 0, 0));
            expectVectorNear(along, Vector3(std::cos(angle), std::sin(angle), 0), 1e-3f);
        }
    }
}

TEST_F(FBXLoaderTest, VertexKeepsItsFourLargestWeightsNormalised)
{
    SharedPtr<Model> model = load("skinned.dae", fbx::SKINNED_DAE);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->bindPoses.count(), 10u);
    for (uint32_t k = 0; k < 10; ++k)
        ASSERT_EQ(model->bindPoses[k].name, String("J", String(k))) << k;
    ASSERT_EQ(model->surfaces.count(), 1u);
    const Mesh& mesh = *model->surfaces[0]->mesh;
    expectSkinned(*model, mesh);
    const struct
    {
        Vector3 position;
        Vector4 weights;
        uint32_t joints[4];
    } cases[] = {
        // Ten weights: J3, J4, J6 and J7 weigh most, 0.34 together, and keep their joints' order.
        {{0, 0, 0}, {0.07f / 0.34f, 0.09f / 0.34f, 0.1f / 0.34f, 0.08f / 0.34f}, {3, 4, 6, 7}},
        // One joint twice: both weights stay, the smaller first.
        {{1, 0, 0}, {0.4f, 0.6f, 0, 0}, {3, 3, 0, 0}},
        {{1, 1, 0}, {1, 0, 0, 0}, {9, 0, 0, 0}},
        {{0, 1, 0}, {0.4f, 0.6f, 0, 0}, {0, 9, 0, 0}},
    };
    ASSERT_EQ(mesh.positions.count(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << " " << c.position.y);
        uint32_t v = 0;
        while (v < mesh.positions.count() && !(mesh.positions[v] == c.position))
            ++v;
        ASSERT_LT(v, mesh.positions.count());
        const Vector4& w = mesh.boneWeights[v];
        EXPECT_NEAR(w.x, c.weights.x, 1e-6f);
        EXPECT_NEAR(w.y, c.weights.y, 1e-6f);
        EXPECT_NEAR(w.z, c.weights.z, 1e-6f);
        EXPECT_NEAR(w.w, c.weights.w, 1e-6f);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(mesh.boneIndices[v * 4 + k], c.joints[k]) << k;
    }
}

TEST_F(FBXLoaderTest, ReloadSharesTheAnimationsThePoolStillHolds)
{
    const String id(dir.write("arm.fbx", ARM_FBX).string().c_str());
    FBXLoader loader(&pool);
    std::istringstream unused;
    SharedPtr<Resource> first = loader.Load(unused, id);
    ASSERT_TRUE(first);
    SharedPtr<Animation> wave = pool.getAnimation(id + ":Wave");
    ASSERT_TRUE(wave);
    // A second read of the file, as after the model expired while its animation lived on.
    FBXModel reader(&pool);
    fbx::Scene scene;
    fbx::Importer importer;
    ASSERT_TRUE(importer.initialize(id.c_str()) && importer.import(scene));
    SharedPtr<Model> renamed(new Model(id));
    ASSERT_TRUE(reader.read(scene.getRootNode(), renamed, importer.getShare()));
    const uint32_t found = renamed->animations.find(String("Wave"));
    ASSERT_NE(found, renamed->animations.count());
    EXPECT_EQ(renamed->animations.valueAt(found).get(), wave.get());
    // The meshes the first model draws stay registered; the second draws meshes of its own.
    auto* model = dynamic_cast<Model*>(first.get());
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(renamed->surfaces.isEmpty());
    for (uint32_t i = 0; i < renamed->surfaces.count(); ++i) {
        const Mesh* own = renamed->surfaces[i]->mesh.get();
        EXPECT_NE(own, model->surfaces[i]->mesh.get());
        EXPECT_EQ(pool.getMesh(own->name).get(), model->surfaces[i]->mesh.get());
    }
}

// One triangle across the file's up axis, lifted 3 along it, with a normal along it and a red
// phong material.
std::string collada(const std::string& upAxis)
{
    const bool zUp = upAxis == "Z_UP";
    const std::string corners = zUp ? "0 0 0 1 0 0 0 1 0" : "0 0 0 1 0 0 0 0 -1";
    const std::string up = zUp ? "0 0 1" : "0 1 0";
    const std::string lift = zUp ? "0 0 3" : "0 3 0";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1" name="meter"/><up_axis>)" +
           upAxis + R"(</up_axis></asset>
  <library_effects><effect id="red-fx"><profile_COMMON><technique sid="common"><phong>
    <diffuse><color>0.5 0.25 0 1</color></diffuse>
  </phong></technique></profile_COMMON></effect></library_effects>
  <library_materials><material id="red" name="red"><instance_effect url="#red-fx"/></material></library_materials>
  <library_geometries>
    <geometry id="tri" name="tri"><mesh>
      <source id="tri-pos"><float_array id="tri-pos-array" count="9">)" +
           corners + R"(</float_array>
        <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <source id="tri-nrm"><float_array id="tri-nrm-array" count="3">)" +
           up + R"(</float_array>
        <technique_common><accessor source="#tri-nrm-array" count="1" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
      <triangles count="1" material="mat"><input semantic="VERTEX" source="#tri-vtx" offset="0"/>
        <input semantic="NORMAL" source="#tri-nrm" offset="1"/><p>0 0 1 0 2 0</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="Up" name="Up"><translate>)" +
           lift + R"(</translate><instance_geometry url="#tri"><bind_material><technique_common>
        <instance_material symbol="mat" target="#red"/></technique_common></bind_material></instance_geometry></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

TEST_F(FBXLoaderTest, ColladaLandsZUpUnderAnyExtension)
{
    const struct
    {
        const char* name;
        const char* up;
    } cases[] = {{"y.dae", "Y_UP"}, {"z.dae", "Z_UP"}, {"y.fbx", "Y_UP"}, {"z.dxf", "Z_UP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Model> model = load(c.name, collada(c.up));
        ASSERT_TRUE(model);
        ASSERT_EQ(model->surfaces.count(), 1u);
        const Mesh& mesh = *model->surfaces[0]->mesh;
        ASSERT_EQ(mesh.positions.count(), 3u);
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_NEAR(mesh.positions[v].z, 3.0f, 1e-5f);
            expectVectorNear(mesh.normals[v], Vector3(0, 0, 1), 1e-5f);
        }
        const Material& material = *model->surfaces[0]->material;
        EXPECT_EQ(material.type, MT_OPAQUE);
        EXPECT_NEAR(material.color.r, 0.5f, 1e-5f);
        EXPECT_NEAR(material.color.g, 0.25f, 1e-5f);
    }
}

/// A Collada scene of 300 nodes, each with a geometry of its own: one triangle in red and one in
/// green. Node i is named "n<k>" for k = i * 37 % 300, so that the names do not come in the order
/// of the nodes.
std::string manyMeshes()
{
    const int count = 300;
    std::string geometries, nodes;
    for (int i = 0; i < count; ++i) {
        const std::string g = "g" + std::to_string(i);
        geometries += "<geometry id=\"" + g + "\"><mesh><source id=\"" + g + "-p\"><float_array id=\"" + g +
                      "-a\" count=\"12\">0 0 0 1 0 0 0 1 0 0 0 1</float_array><technique_common><accessor source=\"#" +
                      g +
                      "-a\" count=\"4\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
                      "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
                      "<vertices id=\"" +
                      g + "-v\"><input semantic=\"POSITION\" source=\"#" + g + "-p\"/></vertices>";
        for (const char* material : {"a", "b"})
            geometries += std::string("<triangles count=\"1\" material=\"") + material +
                          "\"><input semantic=\"VERTEX\" source=\"#" + g + "-v\" offset=\"0\"/><p>" +
                          (*material == 'a' ? "0 1 2" : "0 1 3") + "</p></triangles>";
        geometries += "</mesh></geometry>\n";
        nodes += "<node id=\"n" + std::to_string(i * 37 % count) + "\"><translate>" + std::to_string(i * 2) +
                 " 0 0</translate><instance_geometry url=\"#" + g +
                 "\"><bind_material><technique_common><instance_material symbol=\"a\" target=\"#red\"/>"
                 "<instance_material symbol=\"b\" target=\"#green\"/></technique_common></bind_material>"
                 "</instance_geometry></node>\n";
    }
    return qalder::test::redGreenCollada(geometries, nodes);
}

// A model of many meshes is sorted once, when its last mesh is in: its surfaces come out by name,
// and a node's two (of one name) in the order its mesh made them (a sort after every mesh left
// such pairs in whatever order its partitions gave once a model passed 16 surfaces).
TEST_F(FBXLoaderTest, ManyMeshesComeOutSortedByNameAndThenAsTheyWereMade)
{
    const int count = 300;
    const SharedPtr<Model> model = load("many.dae", manyMeshes());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->surfaces.count(), uint32_t(2 * count));
    EXPECT_TRUE(model->surfaces.isSorted());
    std::vector<std::pair<String, int>> nodes; // name, node
    for (int i = 0; i < count; ++i)
        nodes.emplace_back(String(("n" + std::to_string(i * 37 % count)).c_str()), i);
    std::sort(nodes.begin(), nodes.end());
    for (uint32_t s = 0; s < model->surfaces.count(); ++s) {
        const Surface& surface = *model->surfaces[s];
        const auto& [name, node] = nodes[s / 2];
        SCOPED_TRACE(testing::Message() << "surface " << s << ", node " << node);
        EXPECT_EQ(surface.name, name);
        EXPECT_EQ(std::string(surface.material->name.c_str()), lastId + (s % 2 == 0 ? ":mat_red" : ":mat_green"));
        ASSERT_EQ(surface.indexCount, 3u);
        // The node's own triangle: its mesh lies at the node's place.
        EXPECT_NEAR(surface.mesh->positions[surface.mesh->indices[surface.firstIndex]].x, float(node * 2), 1e-4f);
    }
}

TEST_F(FBXLoaderTest, DxfFacesGetFaceNormalsAndManyPolygonsKeepTheirMaterial)
{
    // 70,000 triangles: past what 16-bit polygon indices in a material group can name.
    const uint32_t count = 70000;
    std::ostringstream dxf;
    dxf << "0\nSECTION\n2\nENTITIES\n";
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t x = k % 300, y = k / 300;
        const uint32_t corners[4][2] = {{x, y}, {x + 1, y}, {x, y + 1}, {x, y + 1}};
        dxf << "0\n3DFACE\n8\n0\n";
        for (uint32_t i = 0; i < 4; ++i)
            dxf << "1" << i << "\n" << corners[i][0] << "\n2" << i << "\n" << corners[i][1] << "\n3" << i << "\n0\n";
    }
    dxf << "0\nENDSEC\n0\nEOF\n";
    SharedPtr<Model> model = load("grid.dxf", dxf.str());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->surfaces.count(), 1u);
    const Surface& surface = *model->surfaces[0];
    EXPECT_TRUE(surface.material->name.length() > 0);
    const Mesh& mesh = *surface.mesh;
    ASSERT_EQ(surface.indexCount, count * 3);
    ASSERT_EQ(mesh.normals.count(), mesh.positions.count());
    for (const Vector3& n : mesh.normals)
        ASSERT_NEAR(n.z, 1.0f, 1e-5f);
    // Each triangle keeps its own corners: the last one is still at the grid's far end.
    std::set<std::pair<int, int>> last;
    for (uint32_t i = surface.firstIndex + surface.indexCount - 3; i < surface.firstIndex + surface.indexCount; ++i)
        last.insert(
            {int(std::lround(mesh.positions[mesh.indices[i]].x)), int(std::lround(mesh.positions[mesh.indices[i]].y))});
    const int x = int((count - 1) % 300), y = int((count - 1) / 300);
    EXPECT_EQ(last, (std::set<std::pair<int, int>>{{x, y}, {x + 1, y}, {x, y + 1}}));
}

TEST_F(FBXLoaderTest, FilesOtherToolsWroteLoadWhole)
{
    const struct
    {
        const char* file;
        bool skinned;
    } cases[] = {
        {"FBX/box.fbx", false},     {"FBX/phong_cube.fbx", false}, {"FBX/animation_with_skeleton.fbx", true},
        {"FBX/huesitos.fbx", true}, {"Collada/duck.dae", false},   {"DXF/wuson.dxf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SharedPtr<Model> model = pool.getModel(String((ASSIMP_MODELS + c.file).c_str()));
        ASSERT_TRUE(model);
        ASSERT_GT(model->surfaces.count(), 0u);
        EXPECT_EQ(model->bindPoses.isEmpty(), !c.skinned);
        for (const SharedPtr<Surface>& surface : model->surfaces) {
            const Mesh& mesh = *surface->mesh;
            ASSERT_EQ(mesh.normals.count(), mesh.positions.count());
            for (uint32_t i = surface->firstIndex; i < surface->firstIndex + surface->indexCount; ++i)
                ASSERT_LT(mesh.indices[i], mesh.positions.count());
            if (c.skinned)
                expectSkinned(*model, mesh);
        }
        for (const auto& entry : model->animations) {
            const auto* animation = dynamic_cast<const ModelAnimation*>(entry.value.get());
            ASSERT_NE(animation, nullptr);
            for (const ModelKeyFrame& frame : animation->getFrames())
                ASSERT_EQ(frame.joints.count(), model->bindPoses.count());
        }
    }
}

// A file holding one null node and nothing else.
const char* const SPAWN_FBX = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
	Creator: "hand"
}
Objects:  {
	Model: 300, "Model::QLOC_Spawn", "Null" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
		}
	}
	NodeAttribute: 301, "NodeAttribute::QLOC_Spawn", "Null" {
		TypeFlags: "Null"
	}
}
Connections:  {
	C: "OO",300,0
	C: "OO",301,300
}
)";

// Two empty nodes of a Z-up scene.
const char* const LOCATORS_DAE = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Z_UP</up_axis></asset>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="QLOC_Gun" name="QLOC_Gun"><translate>0 0 2</translate></node>
      <node id="QLOC_Exit" name="QLOC_Exit"><translate>4 0 0</translate></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

TEST_F(FBXLoaderTest, ScenesWithoutMeshesLoadAsModelsWithoutSurfaces)
{
    const struct
    {
        const char* name;
        std::string path;
        std::vector<std::string> locators;
    } cases[] = {
        {"null node", dir.write("spawn.fbx", SPAWN_FBX).string(), {"Spawn"}},
        {"locators", dir.write("locators.dae", LOCATORS_DAE).string(), {"Exit", "Gun"}},
        {"cameras", ASSIMP_MODELS + "Collada/cameras.dae", {}},
        {"lights", ASSIMP_MODELS + "Collada/lights.dae", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Model> model = pool.getModel(String(c.path.c_str()));
        ASSERT_TRUE(model);
        EXPECT_TRUE(model->surfaces.isEmpty());
        EXPECT_TRUE(model->bindPoses.isEmpty());
        ASSERT_EQ(model->locators.count(), c.locators.size());
        for (uint32_t i = 0; i < model->locators.count(); ++i)
            EXPECT_EQ(model->getLocator(i)->get_name(), c.locators[i].c_str());
    }
    SharedPtr<Model> spawn = pool.getModel(String((dir / "spawn.fbx").string().c_str()));
    ASSERT_TRUE(spawn);
    // The file names no axes: Y up, which becomes Z.
    expectVectorNear(spawn->getLocator(String("Spawn"))->get_position(), Vector3(1, -3, 2), 1e-5f);
}

// The arm below a grouping node, as exporters write an armature object above its bones.
std::string armUnderGroup()
{
    std::string text = ARM_FBX;
    text.replace(
        text.find("	Model: 300,"), 0,
        "	Model: 290, \"Model::Armature\", \"Null\" {\n		Version: 232\n	}\n"
        "	NodeAttribute: 291, \"NodeAttribute::Armature\", \"Null\" {\n		TypeFlags: \"Null\"\n	}\n");
    text.replace(text.find("	C: \"OO\",300,0"), 15,
                 "	C: \"OO\",290,0\n	C: \"OO\",291,290\n	C: \"OO\",300,290");
    return text;
}

TEST_F(FBXLoaderTest, OnlyBonesAreJointsNotTheNodeGroupingThem)
{
    SharedPtr<Model> grouped = load("grouped.fbx", armUnderGroup());
    ASSERT_TRUE(grouped);
    ASSERT_EQ(grouped->bindPoses.count(), 2u);
    EXPECT_EQ(grouped->bindPoses[0].name, "Upper");
    EXPECT_EQ(grouped->bindPoses[0].parent, -1);
    EXPECT_EQ(grouped->bindPoses[1].parent, 0);
    expectSkinned(*grouped, *grouped->surfaces[0]->mesh);

    // Exporters' armatures over real files: the first joint is the first bone.
    const struct
    {
        const char* file;
        uint32_t bones;
    } cases[] = {{"FBX/huesitos.fbx", 9}, {"FBX/animation_with_skeleton.fbx", 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SharedPtr<Model> model = pool.getModel(String((ASSIMP_MODELS + c.file).c_str()));
        ASSERT_TRUE(model);
        ASSERT_EQ(model->bindPoses.count(), c.bones);
        EXPECT_EQ(model->bindPoses[0].name, "Bone");
        EXPECT_EQ(model->bindPoses[0].parent, -1);
    }
}

TEST_F(FBXLoaderTest, SkeletonWithoutSkinFailsTheModel)
{
    // The arm's bones and animation without the skin that binds the mesh to them.
    std::string text = ARM_FBX;
    for (const char* connection : {"	C: \"OO\",400,100\n", "	C: \"OO\",410,400\n", "	C: \"OO\",420,400\n"})
        text.erase(text.find(connection), std::strlen(connection));
    // As exporters write nodes that carry an attribute.
    const std::string index = "\t\t\tP: \"DefaultAttributeIndex\", \"int\", \"Integer\", \"\",0\n";
    const std::string upper = "Model::Upper\", \"LimbNode\" {\n\t\tVersion: 232\n";
    text.insert(text.find(upper) + upper.size(), "\t\tProperties70:  {\n" + index + "\t\t}\n");
    const std::string lower = "\"A\",2,0,0\n";
    text.insert(text.find(lower) + lower.size(), index);
    LogCapture log;
    EXPECT_FALSE(load("unskinned.fbx", text));
    EXPECT_TRUE(holdsInOrder(log.text(), {warningLine("Failed to read model: " + lastId +
                                                      ": Failed to read file: Could not read bind poses from skin.")}));
    EXPECT_FALSE(pool.hasResource(String(lastId.c_str())));
}

TEST_F(FBXLoaderTest, MeshNamesAreTheSameOnEveryLoad)
{
    const std::string path = dir.write("cube.fbx", cube("none.tga")).string();
    String names[2];
    for (String& name : names) {
        // A pool of its own each time: nothing is shared between the loads.
        SharedPtr<ResourcePool> own(new ResourcePool());
        registerResourceLoaders(*own);
        SharedPtr<Model> model = own->getModel(String(path.c_str()));
        ASSERT_TRUE(model);
        ASSERT_EQ(model->surfaces.count(), 1u);
        name = model->surfaces[0]->mesh->name;
    }
    EXPECT_EQ(names[0], String(path.c_str()) + ":mesh-Crate-0");
    EXPECT_EQ(names[1], names[0]);
}

TEST_F(FBXLoaderTest, TexturesNotFoundUnderTheirStoredNameAreTakenFromBesideTheModel)
{
    // A path of the machine that wrote the file, in another case than the file beside the model.
    dir.write("art/wood.tga", test::tinyTga());
    const std::string path = dir.write("art/cube.fbx", cube("C:\\\\Work\\\\Textures\\\\WOOD.TGA")).string();
    // Beside another model, the file is a link, and a folder of the same name is no texture.
    std::filesystem::create_directories(dir / "linked/Wood.tga");
    std::filesystem::create_symlink("../art/wood.tga", dir / "linked/WOOD.tga");
    const std::string linked = dir.write("linked/cube.fbx", cube("C:\\\\Work\\\\Textures\\\\wood.tga")).string();
    const struct
    {
        const char* name;
        std::string model;
    } cases[] = {{"stored Windows path", path},
                 {"linked file beside a folder", linked},
                 {"corpus duck", ASSIMP_MODELS + "Collada/duck.dae"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Model> model = pool.getModel(String(c.model.c_str()));
        ASSERT_TRUE(model);
        ASSERT_FALSE(model->surfaces.isEmpty());
        const Material& material = *model->surfaces[0]->material;
        ASSERT_EQ(material.textures.count(), 1u);
        EXPECT_TRUE(material.textures[0].texture);
    }
}

TEST_F(FBXLoaderTest, EveryVertexHasATangentAndBinormalFromTheFileOrComputed)
{
    // The hand cube has none in the file: they come from its positions, normals and UVs.
    // huesitos.fbx stores its own.
    const std::string path = dir.write("cube.fbx", cube("none.tga")).string();
    const char* const cases[] = {path.c_str(), "/usr/share/assimp/models/FBX/huesitos.fbx"};
    for (const char* file : cases) {
        SCOPED_TRACE(file);
        SharedPtr<Model> model = pool.getModel(String(file));
        ASSERT_TRUE(model);
        ASSERT_FALSE(model->surfaces.isEmpty());
        const Mesh& mesh = *model->surfaces[0]->mesh;
        ASSERT_EQ(mesh.tangents.count(), mesh.positions.count());
        ASSERT_EQ(mesh.binormals.count(), mesh.positions.count());
        for (uint32_t v = 0; v < mesh.positions.count(); ++v) {
            SCOPED_TRACE(v);
            // Turned with the node as the normals are: across them, not along them.
            const Vector3& t = mesh.tangents[v];
            const Vector3& n = mesh.normals[v];
            ASSERT_GT(t.length(), 0.5f);
            ASSERT_GT(mesh.binormals[v].length(), 0.5f);
            EXPECT_LT(std::fabs(t.dot(n)) / t.length(), 0.1f);
        }
    }
    // On the cube's top, u grows along X (the file's x): so does the tangent.
    // Held: the pool keeps no model alive on its own.
    const SharedPtr<Model> cubeModel = pool.getModel(String(path.c_str()));
    ASSERT_TRUE(cubeModel);
    const Mesh& cubeMesh = *cubeModel->surfaces[0]->mesh;
    for (uint32_t v = 0; v < cubeMesh.positions.count(); ++v)
        if (cubeMesh.normals[v].z > 0.9f)
            expectVectorNear(cubeMesh.tangents[v], Vector3(1, 0, 0), 1e-4f);
}

// The pool finds a model named in another letter case than on disk; the loader reads that file.
TEST_F(FBXLoaderTest, AModelNamedInAnotherCaseLoadsTheFileThePoolFound)
{
    dir.write("Cube.fbx", cube("x.tga"));
    const SharedPtr<Model> model = pool.getModel(String((dir / "cube.fbx").string().c_str()));
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->surfaces.isEmpty());
}

TEST_F(FBXLoaderTest, UnreadableFilesFailWithAWarningAndNoModel)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage.fbx", "this is not a scene file at all\n"},
        {"empty.dae", ""},
        {"cut.fbx", cube("x.tga").substr(0, 1200)},
        {"binary.fbx", std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27) + std::string(64, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(load(c.name, c.bytes));
        EXPECT_NE(log.text().find("WARNING - Failed to initialize fbxImporter: " + lastId + ": "), std::string::npos)
            << log.text();
        EXPECT_FALSE(pool.hasResource(String(lastId.c_str())));
    }
    // The loader keeps the reason until the next failure.
    FBXLoader loader(&pool);
    std::istringstream unused;
    const std::string missing = (dir / "missing.fbx").string();
    EXPECT_FALSE(loader.Load(unused, String(missing.c_str())));
    EXPECT_EQ(std::string(loader.error.view()), "Failed to initialize fbxImporter: " + missing + ": File not found");
}

} // namespace
