/*
 * Drives ResourcePool through fake loaders keyed by file extension. Each loader records the ids it
 * is asked for and builds a resource that it then registers with the pool. The fixture installs
 * texture, material and model loaders over a temporary directory. Materials share one texture and
 * one shader set, and models share one mesh, so a test can destroy these and see whether the pool
 * reads the file again. Requests pass through id normalisation and a file check before reaching
 * the loader, and repeats are served from the cache, as material copies or as model instances.
 */
#include "resources/ResourcePool.h"
#include "core/Error.h"
#include "core/SharedPtr.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ShaderSet.h"
#include "resources/Surface.h"
#include "resources/Texture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::TempDir;

namespace {

/// Records every call and builds what the test asks for.
class FakeLoader : public ResourceLoader
{
public:
    using Build = std::function<SharedPtr<Resource>(ResourcePool&, const String&)>;
    FakeLoader(ResourcePool* owner, Build build) : ResourceLoader(owner), build_(std::move(build)) {}

    // Records the id as the pool passed it after normalising, then builds whatever the test's
    // function returns for the base class's pool.
    SharedPtr<Resource> Load(std::istream& /*stream*/, const String& id) override
    {
        ids.push_back(id.c_str());
        return build_(*pool, id);
    }

    std::vector<std::string> ids;

private:
    Build build_;
};

SharedPtr<Resource> registered(ResourcePool& pool, Resource* resource)
{
    // The SharedPtr takes ownership before registration, so the pool starts watching a resource
    // that already has an owner; the registration result is ignored.
    SharedPtr<Resource> held(resource);
    pool.registerResource(resource);
    return held;
}

class ResourcePoolTest : public testing::Test
{
protected:
    ResourcePoolTest()
    {
        // The lambdas capture this and read texture, shaderSet and mesh only when a load runs, so
        // each load sees the fixture's current values, including ones a test has reset.
        textures = addLoader("tex", [](ResourcePool& p, const String& id) {
            return registered(p, new Texture(id, SharedPtr<Image>(), 0, 2, 2, 2));
        });
        materials = addLoader("mat", [this](ResourcePool& p, const String& id) {
            auto* material = new Material(MT_TRANSPARENT);
            material->name = id;
            material->color = Color(0.5f, 0.25f, 0.125f, 1.0f);
            material->textures.add(TextureInfo{identityTransform, texture});
            material->shaderSet = shaderSet;
            return registered(p, material);
        });
        models = addLoader("mdl", [this](ResourcePool& p, const String& id) {
            auto* model = new Model(id);
            // Surfaces are added as "b" then "a", so an instance that keeps this order shows the
            // blueprint was not re-sorted.
            for (const char* name : {"b", "a"}) {
                SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
                surface->name = name;
                surface->setMesh(mesh);
                surface->material = SharedPtr<Material>(new Material(MT_OPAQUE));
                model->surfaces.add(surface);
            }
            return registered(p, model);
        });
    }

    FakeLoader* addLoader(const char* extension, FakeLoader::Build build)
    {
        auto* loader = new FakeLoader(&pool, std::move(build));
        pool.addLoader(extension, loader);
        return loader;
    }
    std::string file(const std::string& name) { return (dir / name).string(); }
    String id(const std::string& name) { return String(file(name).c_str()); }

    TempDir dir;
    SharedPtr<ResourcePool> heldPool{new ResourcePool()};
    // A reference into heldPool, which is declared just above so that it is initialised before the
    // reference binds.
    ResourcePool& pool = *heldPool;
    FakeLoader* textures;
    FakeLoader* materials;
    FakeLoader* models;
    SharedPtr<Texture> texture{new Texture("shared.tex", SharedPtr<Image>(), 0, 2, 2, 2)};
    SharedPtr<ShaderSet> shaderSet{new ShaderSet()};
    SharedPtr<Mesh> mesh{new Mesh("m")};
};

TEST_F(ResourcePoolTest, BackslashAndLetterCaseNameOneEntry)
{
    dir.write("Dir/Rock.tex", "x");
    std::string forward = file("Dir/Rock.tex");
    std::string backslashed = forward;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';

    // The loader receives the id with every backslash turned into a forward slash, and the texture
    // is named by that form.
    SharedPtr<Texture> first = pool.getTexture(String(backslashed.c_str()));
    ASSERT_TRUE(first);
    ASSERT_EQ(textures->ids.size(), 1u);
    EXPECT_EQ(textures->ids[0], forward);
    EXPECT_EQ(first->name, String(forward.c_str()));

    std::string otherCase = file("dir/rock.TEX");
    // Another letter case in folder, name and extension finds the same entry without a second
    // load. hasResource does not match the backslashed spelling.
    EXPECT_EQ(pool.getTexture(String(otherCase.c_str())).get(), first.get());
    EXPECT_EQ(textures->ids.size(), 1u);
    EXPECT_TRUE(pool.hasResource(String(forward.c_str())));
    EXPECT_FALSE(pool.hasResource(String(backslashed.c_str())));
}

TEST_F(ResourcePoolTest, DroppedTextureLeavesTheCacheAndLoadsAgain)
{
    dir.write("a.tex", "x");
    SharedPtr<Texture> first = pool.getTexture(id("a.tex"));
    ASSERT_TRUE(first);
    // One destruction observer means the pool is watching the texture. Dropping the last reference
    // removes the entry, so the next request runs the loader again.
    EXPECT_EQ(first->destructionObserverCount(), 1u);
    first.reset();
    EXPECT_FALSE(pool.hasResource(id("a.tex")));
    EXPECT_TRUE(pool.getTexture(id("a.tex")));
    EXPECT_EQ(textures->ids.size(), 2u);
}

TEST_F(ResourcePoolTest, RefusedFilesLogTheOpenErrorAndRunNoLoader)
{
    dir.write("dir.tex/inner", "x");
    ASSERT_EQ(mkfifo(file("pipe.tex").c_str(), 0600), 0);
    dir.write("ok.tex", "x");
    // A plain "ok" exists, so the NUL id would name a real file if it were cut at the NUL.
    dir.write("ok", "x");
    ASSERT_EQ(symlink("/dev/null", file("device.tex").c_str()), 0);
    struct Case
    {
        const char* name;
        std::string id;
    };
    std::string withNul = file("ok.tex");
    withNul.insert(withNul.size() - 4, 1, '\0'); // ".../ok\0.tex": cut at the NUL it would be "ok"
    const Case cases[] = {
        {"missing file", file("missing.tex")}, {"directory", file("dir.tex")}, {"fifo", file("pipe.tex")},
        {"device", file("device.tex")},        {"NUL in the id", withNul},
    };
    // Each refused path (missing, directory, fifo, symlink to a device, NUL inside) returns null,
    // never reaches the texture loader, and logs an open error naming the id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String requested(std::string_view(c.id));
        LogCapture log;
        SharedPtr<Texture> result = pool.getTexture(requested);
        std::string text = log.text();
        EXPECT_FALSE(result);
        EXPECT_TRUE(textures->ids.empty());
        // The log prints the id up to a NUL.
        EXPECT_NE(text.find("ERROR - ResourcePool: couldn't open file:" + std::string(c.id.c_str())), std::string::npos)
            << text;
    }
    // The pool still serves a good file afterwards.
    EXPECT_TRUE(pool.getTexture(id("ok.tex")));
}

TEST_F(ResourcePoolTest, FileAskingForItselfWhileItLoadsIsRefused)
{
    // "a.ref" asks for "b.ref", which asks for "A.REF" (the same entry): each level records
    // what its inner request gave.
    std::vector<bool> innerResults;
    // Trace: a.ref's load asks for b.ref, whose load asks for A.REF, the same entry as a.ref,
    // which is still loading. That innermost request is refused and pushed first as false; then
    // b.ref finishes, and a.ref's load pushes true.
    addLoader("ref", [&](ResourcePool& p, const String& requested) {
        std::string name(requested.c_str());
        String next = name.ends_with("a.ref") ? id("b.ref") : id("A.REF");
        innerResults.push_back(bool(p.get(next)));
        return registered(p, new Texture(requested, SharedPtr<Image>(), 0, 2, 2, 2));
    });
    dir.write("a.ref", "x");
    dir.write("b.ref", "x");
    dir.write("A.REF", "x");
    LogCapture log;
    SharedPtr<Resource> outer = pool.get(id("a.ref"));
    std::string text = log.text();
    EXPECT_TRUE(outer);
    // The innermost request is refused, the middle one loads.
    EXPECT_EQ(innerResults, (std::vector<bool>{false, true}));
    EXPECT_NE(text.find("ERROR - ResourcePool: " + file("A.REF") + " refers to itself while it loads"),
              std::string::npos)
        << text;

    // A loader that throws leaves no id behind: the same file loads again.
    addLoader("bad", [](ResourcePool&, const String&) -> SharedPtr<Resource> { throw QalderException("broken"); });
    dir.write("x.bad", "x");
    EXPECT_THROW(pool.get(id("x.bad")), QalderException);
    // Registering a loader again for "bad" replaces the throwing one. Asking again succeeds, so
    // the failed load left x.bad not marked as loading.
    addLoader("bad", [](ResourcePool& p, const String& requested) {
        return registered(p, new Texture(requested, SharedPtr<Image>(), 0, 2, 2, 2));
    });
    EXPECT_TRUE(pool.get(id("x.bad")));
}

TEST_F(ResourcePoolTest, FileAskingForItselfByALongerPathEachTimeIsRefused)
{
    // As a font whose page is named "/self.ref" does: its folder ends in '/', so each level asks
    // for the same file with one more separator, a new name every time.
    int levels = 0;
    // On level 1 the folder ends in '/', so the request is the folder plus "/self.ref", a doubled
    // separator naming the same file. The pool refuses it at once, so levels stays 1.
    addLoader("ref", [&](ResourcePool& p, const String& requested) {
        // Bounded here, so that the fault fails the test rather than hanging it.
        if (++levels < 20) {
            std::string name(requested.c_str());
            std::string folder = name.substr(0, name.rfind('/') + 1);
            p.get(String((folder + (levels % 2 ? "/self.ref" : "./self.ref")).c_str()));
        }
        return registered(p, new Texture(requested, SharedPtr<Image>(), 0, 2, 2, 2));
    });
    dir.write("self.ref", "x");
    LogCapture log;
    EXPECT_TRUE(pool.get(id("self.ref")));
    EXPECT_EQ(levels, 1);
    EXPECT_NE(log.text().find("refers to itself while it loads"), std::string::npos) << log.text();
}

TEST_F(ResourcePoolTest, IdsWithoutLoaderLogTheirReason)
{
    struct Case
    {
        const char* name;
        std::string id;
        std::string line;
    };
    // The extension is whatever follows the last dot, even across a folder separator:
    // "my.dir/file" gives "dir/file".
    const Case cases[] = {
        {"no extension", "folder/file",
         "ERROR - ResourcePool: Unable to determine resource type by ID. No extension found. Resource: folder/file\n"},
        {"unknown extension", "a.xyz",
         "ERROR - ResourcePool: No Resource loader found for file extension: xyz Resource: a.xyz\n"},
        {"dot only in a folder", "my.dir/file",
         "ERROR - ResourcePool: No Resource loader found for file extension: dir/file Resource: my.dir/file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(pool.get(String(c.id.c_str())));
        EXPECT_NE(log.text().find(c.line), std::string::npos);
    }
}

TEST_F(ResourcePoolTest, TypedGetterRefusesAnotherKind)
{
    dir.write("a.tex", "x");
    SharedPtr<Texture> held = pool.getTexture(id("a.tex"));
    LogCapture log;
    // a.tex is cached as a Texture, so asking for it as a Material returns null and logs the
    // mismatch.
    EXPECT_FALSE(pool.getMaterial(id("a.tex")));
    EXPECT_NE(log.text().find("ERROR - ResourcePool:" + file("a.tex") + ": Requested resource is not a Material"),
              std::string::npos);
}

TEST_F(ResourcePoolTest, EveryMaterialRequestAfterTheFirstIsAFreshInstance)
{
    dir.write("m.mat", "x");
    SharedPtr<Material> loaded = pool.getMaterial(id("m.mat"));
    ASSERT_TRUE(loaded);
    // The first request returns the registered material itself. The later requests still read g =
    // 0.25, so they copy the material as it was loaded, not this red change.
    loaded->color = Color(1.0f, 0.0f, 0.0f, 1.0f); // changes after registration do not reach instances

    SharedPtr<Material> a = pool.getMaterial(id("m.mat"));
    SharedPtr<Material> b = pool.getMaterial(id("m.mat"));
    ASSERT_TRUE(a && b);
    // Later requests make fresh copies without calling the loader: one load, three distinct
    // materials sharing the fixture's texture and shader set by pointer.
    EXPECT_EQ(materials->ids.size(), 1u);
    EXPECT_NE(a.get(), loaded.get());
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->name, loaded->name);
    EXPECT_EQ(a->type, MT_TRANSPARENT);
    EXPECT_EQ(a->color.g, 0.25f);
    ASSERT_EQ(a->textures.count(), 1u);
    EXPECT_EQ(a->textures[0].texture.get(), texture.get());
    EXPECT_EQ(a->shaderSet.get(), shaderSet.get());
    // Copies are independent: changing a leaves b's colour as loaded.
    a->color = Color(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(b->color.g, 0.25f);
}

TEST_F(ResourcePoolTest, MaterialWhoseShaderSetDiedLoadsTheFileAgain)
{
    dir.write("m.mat", "x");
    pool.getMaterial(id("m.mat"));
    // The shader set the cached material held is now destroyed, so the next request reads the file
    // again instead of copying.
    shaderSet.reset();
    EXPECT_TRUE(pool.getMaterial(id("m.mat")));
    EXPECT_EQ(materials->ids.size(), 2u);
}

TEST_F(ResourcePoolTest, ModelBlueprintOutlivesItsLastInstance)
{
    dir.write("m.mdl", "x");
    SharedPtr<Model> loaded = pool.getModel(id("m.mdl"));
    SharedPtr<Model> instance = pool.getModel(id("m.mdl"));
    ASSERT_TRUE(loaded && instance);
    // The second request gives an instance, not the loaded model: it has an empty name, shares the
    // mesh and has its own material on each surface.
    EXPECT_NE(loaded.get(), instance.get());
    EXPECT_TRUE(instance->name.isEmpty());
    ASSERT_EQ(instance->surfaces.count(), 2u);
    EXPECT_EQ(instance->surfaces[0]->name, String("b")); // the blueprint keeps the loader's order
    EXPECT_EQ(instance->surfaces[0]->mesh.get(), mesh.get());
    EXPECT_NE(instance->surfaces[0]->material.get(), loaded->surfaces[0]->material.get());

    // Every model gone, the mesh still alive: the blueprint still makes instances.
    loaded.reset();
    instance.reset();
    // While the mesh lives, the blueprint outlives both models, so the loader has still run only
    // once.
    EXPECT_TRUE(pool.getModel(id("m.mdl")));
    EXPECT_EQ(models->ids.size(), 1u);

    // The mesh gone too: the file is read again.
    mesh.reset();
    // With the shared mesh destroyed too, the blueprint no longer serves, and the loader runs a
    // second time.
    SharedPtr<Model> reloaded = pool.getModel(id("m.mdl"));
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(models->ids.size(), 2u);
}

TEST_F(ResourcePoolTest, RegisteringATakenNameKeepsTheFirst)
{
    SharedPtr<Texture> first(new Texture("same", SharedPtr<Image>(), 0, 2, 2, 2));
    SharedPtr<Texture> second(new Texture("SAME", SharedPtr<Image>(), 0, 2, 2, 2));
    EXPECT_TRUE(pool.registerResource(first.get()));
    // Names compare without case, so "SAME" is refused and not watched; its death leaves the entry
    // for "same" in place.
    EXPECT_FALSE(pool.registerResource(second.get()));
    EXPECT_EQ(second->destructionObserverCount(), 0u);
    second.reset();
    EXPECT_TRUE(pool.hasResource("same"));
}

TEST(ResourcePool, DestroyedPoolStopsWatchingWhatLivesOn)
{
    SharedPtr<Texture> texture(new Texture("t", SharedPtr<Image>(), 0, 2, 2, 2));
    {
        ResourcePool pool;
        pool.registerResource(texture.get());
        EXPECT_EQ(texture->destructionObserverCount(), 1u);
    }
    // The pool's destructor removed its observer from the texture that outlives it.
    EXPECT_EQ(texture->destructionObserverCount(), 0u);
}

TEST(ResourcePool, InstalledLoadersFillEveryNewPool)
{
    // The installer runs when a pool is constructed. It is cleared right after, so later pools get
    // no extra loader.
    setResourceLoaderInstaller([](ResourcePool& pool) {
        pool.addLoader("one",
                       new FakeLoader(&pool, [](ResourcePool&, const String&) { return SharedPtr<Resource>(); }));
    });
    ResourcePool pool;
    setResourceLoaderInstaller(nullptr);
    // Extension lookup ignores case: "a.ONE" finds the loader added for "one".
    EXPECT_NE(pool.findLoader("a.ONE"), nullptr);
}

} // namespace
