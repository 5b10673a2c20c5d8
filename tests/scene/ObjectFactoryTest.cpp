/*
 * Tests ObjectFactory loading by file extension, model files taken from the resource pool with an
 * optional material, logged load failures, posters built from cached textures, and primitive
 * shapes. The fixture sets an installer callback before building a factory, and the factory's
 * constructor calls it with the factory and its pool. The callback stores the loader it installs
 * in a file-level pointer, which SetUp reads right after construction. TearDown clears the
 * installer so factories built later in other tests get no recording loader. LogCapture collects
 * logged lines so failures can be matched as whole text.
 */
#include "scene/ObjectFactory.h"
#include "resources/Image.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Texture.h"
#include "scene/PrimitiveModels.h"
#include "tests/scene/ModelFixtures.h"
#include "tests/support/LogCapture.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qalder;

namespace {

/// The line that says no model came of the file.
std::string noLoader(const std::string& file)
{
    // The factory's line when no model came of a file. Pool failures append ": " and the pool's
    // own reason to it.
    return "ERROR - ObjectFactory::Load: No loader found for specified model type, or file could not be opened: " +
           file;
}

/// Records what it was asked for and answers with a fixed object (empty allowed).
class RecordingLoader : public ObjectLoader
{
public:
    using ObjectLoader::ObjectLoader;
    // Keeps every path exactly as given and hands back answer unchanged, including an empty one.
    SharedPtr<Object> load(const String& path) override
    {
        paths.push_back(std::string(path.view()));
        return answer;
    }
    std::vector<std::string> paths;
    SharedPtr<Object> answer;
};

// The installer is a plain function pointer with no room for user data, so the loader it makes is
// passed out through this global. The factory owns the loader through the SharedPtr, so this
// pointer stays valid only while that factory lives.
RecordingLoader* lastInstalled = nullptr;

void installRecordingLoader(ObjectFactory& factory, ResourcePool* pool)
{
    lastInstalled = new RecordingLoader(pool);
    // Registered as "qObj". The test loads both ".QOBJ" and ".qobj" through it, so extension
    // matching ignores case.
    factory.addLoader("qObj", SharedPtr<ObjectLoader>(lastInstalled));
}

/// A factory over a fresh pool, with the recording loader installed as main would install
/// the real ones.
class ObjectFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the factory is built, because the installer is only called from the
        // factory's constructor.
        setObjectLoaderInstaller(&installRecordingLoader);
        pool = SharedPtr<ResourcePool>(new ResourcePool());
        factory = SharedPtr<ObjectFactory>(new ObjectFactory(pool.get()));
        loader = lastInstalled;
    }
    void TearDown() override { setObjectLoaderInstaller(nullptr); }

    // Wraps a 24-bit bitmap of the given size in a texture registered under name, so createPoster
    // can find it by that name in the pool.
    SharedPtr<Texture> addTexture(const char* name, int width, int height)
    {
        SharedPtr<Image> image = Image::create();
        image->bitmap = FreeImage_Allocate(width, height, 24);
        SharedPtr<Texture> texture(new Texture(name, image, 0, 2, 2, 2));
        EXPECT_TRUE(pool->registerResource(texture.get()));
        return texture;
    }

    SharedPtr<ResourcePool> pool;
    SharedPtr<ObjectFactory> factory;
    RecordingLoader* loader = nullptr;
};

} // namespace

TEST_F(ObjectFactoryTest, LoaderOfTheExtensionAnswersInAnyCaseUnchanged)
{
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->pool.get(), pool.get());
    loader->answer = SharedPtr<Object>(new Object(Object::OT_LIGHT));
    SharedPtr<Object> object = factory->Load("levels/level.QOBJ");
    EXPECT_EQ(object.get(), loader->answer.get());
    // With an empty answer the load fails quietly; the expected log text is empty, so the factory
    // adds no line of its own.
    loader->answer.reset();
    test::LogCapture log;
    EXPECT_FALSE(factory->Load("other.qobj"));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(loader->paths, (std::vector<std::string>{"levels/level.QOBJ", "other.qobj"}));
}

// The model is registered under the file name, so Load finds it in the pool. The recording loader
// stays unused because "fbx" is not its extension.
TEST_F(ObjectFactoryTest, ModelFilesComeFromThePoolAsFreshInstances)
{
    SharedPtr<Model> cached = makeModel({makeSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "body")});
    cached->name = "crate.fbx";
    ASSERT_TRUE(pool->registerResource(cached.get()));

    SharedPtr<Object> object = factory->Load("crate.fbx");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->get_objectType(), Object::OT_DEFAULT);
    ASSERT_NE(object->get_model(), nullptr);
    // The object gets its own instance of the model, not the cached one, but that instance has the
    // cached model's surface count.
    EXPECT_NE(object->get_model(), cached.get());
    EXPECT_EQ(object->get_model()->surfaces.count(), 1u);
    EXPECT_NE(object->getVolume(), nullptr);
    EXPECT_TRUE(loader->paths.empty());

    test::LogCapture log;
    EXPECT_FALSE(factory->Load("missing.fbx"));
    // The pool's reason follows: this pool has no loaders.
    EXPECT_TRUE(log.hasLine(noLoader("missing.fbx") +
                            ": ResourcePool: No Resource loader found for file extension: fbx Resource: missing.fbx"))
        << log.text();
}

// One material must end up shared by both surfaces. A material name the pool cannot resolve makes
// the whole load fail, even though the model itself is cached.
TEST_F(ObjectFactoryTest, MaterialGoesOnEverySurfaceOrTheLoadFails)
{
    SharedPtr<Model> cached = makeModel({makeSurface({{0, 0, 0}}, "a"), makeSurface({{1, 0, 0}}, "b")});
    cached->name = "pair.fbx";
    ASSERT_TRUE(pool->registerResource(cached.get()));
    SharedPtr<Material> paint(new Material(MT_OPAQUE));
    paint->name = "paint.qmat";
    paint->color = Color(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_TRUE(pool->registerResource(paint.get()));

    SharedPtr<Object> object = factory->Load("pair.fbx", "paint.qmat");
    ASSERT_TRUE(object);
    Model* model = object->get_model();
    ASSERT_EQ(model->surfaces.count(), 2u);
    EXPECT_EQ(model->getSurface(0)->material.get(), model->getSurface(1)->material.get());
    // The green channel 0.5 shows the registered material was used and not a fresh default.
    EXPECT_EQ(model->getSurface(0)->material->color.g, 0.5f);

    test::LogCapture log;
    EXPECT_FALSE(factory->Load("pair.fbx", "absent.qmat"));
    EXPECT_TRUE(log.hasLine("ERROR - ObjectFactory::Load: No loader found for specified material type, or file "
                            "could not be opened: absent.qmat: ResourcePool: No Resource loader found for file "
                            "extension: qmat Resource: absent.qmat"))
        << log.text();
}

// Each file is tried both with and without a material. Without a pool, the pool message is
// followed by the same no-loader line that a failed pool lookup gives.
TEST(ObjectFactory, LoadFailuresAreLoggedAndEmpty)
{
    struct Case
    {
        const char* name;
        const char* file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no extension",
         "crate",
         {"ERROR - ObjectFactory::Load: filename has no extension. Unable to determine filetype"}},
        {"no pool",
         "model.fbx",
         {"ERROR - ObjectFactory::Load: No pool set to load model from. Please pass a Resourceto the ObjectFactory "
          "constructor.",
          noLoader("model.fbx")}},
    };
    // Default-built, so it has no pool. The installer was cleared by the fixture's TearDown, so no
    // loader is installed either.
    ObjectFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        EXPECT_FALSE(factory.Load(c.file));
        EXPECT_FALSE(factory.Load(c.file, "paint.qmat"));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.hasLine(line)) << line;
    }
}

// For the 100 by 50 image, the test expects a largest vertex x of 50, half the image width, and
// UVs that reach 1 on both axes.
TEST_F(ObjectFactoryTest, PosterIsTheImageSizeAndShowsTheWholeCachedImage)
{
    SharedPtr<Texture> texture = addTexture("wide.png", 100, 50);
    SharedPtr<Object> poster = factory->createPoster("wide.png", MT_OPAQUE, DM_NORMAL);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->get_objectType(), Object::OT_DEFAULT);
    Surface* surface = poster->get_model()->getSurface(0);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->material->textures.count(), 1u);
    EXPECT_EQ(surface->material->textures[0].texture.get(), texture.get());
    float maxX = 0, maxU = 0, maxV = 0;
    for (const Vector3& p : surface->mesh->positions)
        maxX = std::max(maxX, p.x);
    for (const Vector2& uv : surface->mesh->uvs) {
        maxU = std::max(maxU, uv.x);
        maxV = std::max(maxV, uv.y);
    }
    EXPECT_EQ(maxX, 50.0f);
    // A cached texture is not enlarged, so the plane maps all of it.
    EXPECT_EQ(texture->getWidth(), 100u);
    EXPECT_EQ(maxU, 1.0f);
    EXPECT_EQ(maxV, 1.0f);
}

// A texture name missing from the pool yields no poster. A factory without a pool also logs a
// warning.
TEST_F(ObjectFactoryTest, PosterWithoutImageOrPoolIsEmpty)
{
    EXPECT_FALSE(factory->createPoster("absent.png", MT_OPAQUE, DM_NORMAL));
    ObjectFactory poolless;
    test::LogCapture log;
    EXPECT_FALSE(poolless.createPoster("wide.png", MT_OPAQUE, DM_NORMAL));
    EXPECT_NE(log.text().find(test::warningLine("Could not create button without resource pool!")), std::string::npos);
}

// Index counts are checked only where they are fixed. The cube's 36 indices make 12 triangles, two
// for each of its six faces, and a sphere with 0 subdivisions gives the octahedron's 8 faces of 3
// indices each, 24 in all.
TEST(ObjectFactory, PrimitivesAreDefaultObjectsWithAVolume)
{
    struct Case
    {
        const char* name;
        SharedPtr<Object> object;
        uint32_t indices;
    };
    const Case cases[] = {
        {"capsule", ObjectFactory::createCapsule(1, 1, 15), 0},
        {"cone", ObjectFactory::createCone(1, 1, 15), 0},
        {"cube", ObjectFactory::createCube(), 36},
        {"cylinder", ObjectFactory::createCylinder(1, 1, 15), 0},
        {"octahedron", ObjectFactory::createSphere(0), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.object);
        EXPECT_EQ(c.object->get_objectType(), Object::OT_DEFAULT);
        ASSERT_NE(c.object->get_model(), nullptr);
        EXPECT_NE(c.object->getVolume(), nullptr);
        // Zero marks a shape whose index count depends on its segments, so it is not checked.
        if (c.indices != 0) {
            EXPECT_EQ(c.object->get_model()->getSurface(0)->mesh->indices.count(), c.indices);
        }
    }
}
