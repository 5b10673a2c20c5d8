/*
 * Tests how a model finds its locators by name and by index, and how pooled model instances each
 * get locators of their own. The first test installs a locator copy function and loads one file
 * three times through a pool whose loader builds a model with a "muzzle" locator. It then checks
 * that each returned model holds a distinct locator, and that an object moves only the locators of
 * the model it was given. The remaining tests fill models by hand to cover lookup on an empty
 * list, a sorted list, an unsorted list and the index range.
 */
#include "core/SharedPtr.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ModelBlueprint.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "scene/Locator.h"
#include "scene/Object.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

// Builds a named locator with a default-built transform; callers that need an offset set it
// afterwards through transform().
SharedPtr<Locator> makeLocator(const char* name)
{
    return SharedPtr<Locator>(new Locator(String(name), Transform()));
}

/// Reads any file as a model with one drawn surface and a locator "muzzle" two units up, as a
/// model reader that finds locators does.
class LocatorModelLoader : public ResourceLoader
{
public:
    LocatorModelLoader(ResourcePool* owner, const SharedPtr<Mesh>& mesh) : ResourceLoader(owner), mesh_(mesh) {}

    // Ignores the stream, so any file content works. Each call builds a new model named by id, and
    // every call shares the one mesh_ passed to the constructor.
    SharedPtr<Resource> Load(std::istream& /*stream*/, const String& id) override
    {
        SharedPtr<Model> model(new Model(id));
        SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
        surface->setMesh(mesh_);
        surface->material = SharedPtr<Material>(new Material(MT_OPAQUE));
        model->surfaces.add(surface);
        Transform offset;
        offset.setPosition(0, 2, 0);
        model->locators.add(makeLocator("muzzle"));
        // The offset is written through the list entry after the add, so the stored locator itself
        // carries the two-unit lift.
        model->locators[0]->transform() = offset;
        // Registers the built model in the owning pool. The test then expects later getModel calls
        // to hand out models whose locators differ from this one.
        pool->registerResource(model.get());
        return model;
    }

private:
    SharedPtr<Mesh> mesh_;
};

} // namespace

TEST(ModelLocators, PooledInstancesGetLocatorsOfTheirOwnThroughTheInstalledCopy)
{
    // As the entry point installs it.
    setLocatorCopyFunction(&Locator::copy);
    test::TempDir dir;
    dir.write("gun.mdl", "x");
    SharedPtr<Mesh> mesh(new Mesh("m"));
    SharedPtr<ResourcePool> pool(new ResourcePool());
    pool->addLoader("mdl", new LocatorModelLoader(pool.get(), mesh));
    const String id((dir / "gun.mdl").string().c_str());
    SharedPtr<Model> loaded = pool->getModel(id);
    SharedPtr<Model> first = pool->getModel(id);
    SharedPtr<Model> second = pool->getModel(id);
    // Reset before any ASSERT, since a failing ASSERT returns from the test and would skip a reset
    // placed after it.
    setLocatorCopyFunction(nullptr);
    ASSERT_TRUE(loaded && first && second);
    ASSERT_EQ(first->locators.count(), 1u);
    ASSERT_EQ(second->locators.count(), 1u);
    Locator* mine = first->getLocator(String("muzzle"));
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, loaded->locators[0].get());
    EXPECT_NE(mine, second->locators[0].get());
    // A tolerance of 0 asks for the exact offset: the locator at (0, 2, 0) under an object at (5,
    // 0, 0) ends at (5, 2, 0), while the other instance stays at (0, 2, 0).
    expectNear(mine->get_position(), Vector3(0, 2, 0), 0.0f);

    // Each object moves the locators of its own instance only.
    SharedPtr<Object> object(new Object());
    object->setPosition(5, 0, 0);
    object->set_model(first.get());
    expectNear(mine->get_position(), Vector3(5, 2, 0), 0.0f);
    expectNear(second->locators[0]->get_position(), Vector3(0, 2, 0), 0.0f);
}

TEST(ModelLocators, EmptyModelGivesNullByNameAndIndex)
{
    Model model("m");
    EXPECT_EQ(model.getLocator(String("hand")), nullptr);
    EXPECT_EQ(model.getLocator(0u), nullptr);
}

// Mixed case ("Head" and "hand") shows the lookup is case-sensitive. The misses cover a case
// variant of each, the empty name, prefixes of present names ("a", "han") and a name longer than
// the last entry ("zzz").
TEST(ModelLocators, FindsEveryNameInASortedListAndMissesOthers)
{
    Model model("m");
    const char* names[] = {"tail", "Head", "hand", "eye", "foot", "arm", "zz"};
    for (const char* name : names)
        model.locators.add(makeLocator(name));
    model.locators.sort();
    ASSERT_TRUE(model.locators.isSorted());
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Locator* found = model.getLocator(String(name));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->get_name(), String(name));
    }
    for (const char* missing : {"head", "Hand", "", "a", "zzz", "han"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(model.getLocator(String(missing)), nullptr);
    }
}

// Two entries are named "hand"; the one added second in the list must be returned, not the later
// duplicate.
TEST(ModelLocators, UnsortedListIsScannedAndGivesTheFirstMatch)
{
    Model model("m");
    SharedPtr<Locator> first = makeLocator("hand");
    model.locators.add(makeLocator("tail"));
    model.locators.add(first);
    model.locators.add(makeLocator("arm"));
    model.locators.add(makeLocator("hand"));
    // Guards that the list really is unsorted, so the lookup cannot use a sorted path.
    ASSERT_FALSE(model.locators.isSorted());
    EXPECT_EQ(model.getLocator(String("hand")), first.get());
    EXPECT_NE(model.getLocator(String("arm")), nullptr);
    EXPECT_EQ(model.getLocator(String("leg")), nullptr);
}

TEST(ModelLocators, ByIndexReturnsTheEntryAndNullOutOfRange)
{
    Model model("m");
    SharedPtr<Locator> a = makeLocator("a");
    model.locators.add(a);
    // An empty pointer stored in the list must come back as null, just as an index past the end
    // does.
    model.locators.add(SharedPtr<Locator>());
    EXPECT_EQ(model.getLocator(0u), a.get());
    EXPECT_EQ(model.getLocator(1u), nullptr);
    EXPECT_EQ(model.getLocator(2u), nullptr);
    EXPECT_EQ(model.getLocator(UINT32_MAX), nullptr);
}
