/*
 * Checks the resource bindings from script: materials, surfaces, models and primitives, object
 * animations and their windows, ResourcePool and ObjectFactory loading files, and the log written
 * when a model fails to load. SetUp installs the engine's resource and object loaders and writes
 * three small files into a temporary folder. prelude defines dir as that folder with a trailing
 * slash, and TearDown clears both installers. The last test copies a model folder from the source
 * tree for each case, changes one part, and matches the log against the expected chain of reasons.
 */
#include "loaders/ObjectLoaders.h"
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "scene/ObjectFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogMatch.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace qalder;

using qalder::test::SnippetCase;
using qalder::test::TempDir;
using qalder::test::tinyTga;

namespace {

/// Pools and factories with the engine's loaders, over files in a fresh folder that the
/// scripts know as `dir`.
class ResourceApiTest : public test::ScriptFixture
{
protected:
    void SetUp() override
    {
        setResourceLoaderInstaller(&registerResourceLoaders);
        setObjectLoaderInstaller(&registerObjectLoaders);
        // The material sets type SKIN and mode additive, which the pool rows read back as 4 and 1;
        // the empty mesh.obj loads as a model with no surfaces.
        folder.write("skin.qmat", "QMA\nT=SKIN\nM=additive\n");
        folder.write("mesh.obj", "");
        folder.write("img.tga", tinyTga());
        // The trailing slash lets each snippet write dir + "name".
        prelude = "const String dir = \"" + folder.path().string() + "/\";\n";
    }
    void TearDown() override
    {
        setResourceLoaderInstaller(nullptr);
        setObjectLoaderInstaller(nullptr);
    }

    TempDir folder;
    std::string prelude;
};

TEST_F(ResourceApiTest, MaterialsModelsAndSurfaces)
{
    // Enums read as ints. A default Material has type 1 and mode 0, MT_TRANSLUCENT is 3, qMT_SKIN
    // 4, DM_EMISSIVE 2 and DM_ADDITIVE 1. Two reads of a surface name are equal but distinct
    // handles. Each primitive call returns a new model, so a material set on one Cube stays off
    // another. The model copy gets its own surfaces and keeps visible false.
    const SnippetCase cases[] = {
        {"material defaults",
         "Material m; Material t(MT_TRANSLUCENT); return String(int(m.type)) + String(int(m.mode))"
         " + String(m.dualSided) + String(int(t.type));",
         "10false3"},
        {"material setters",
         "Material m; m.type = qMT_SKIN; m.mode = DM_EMISSIVE; m.dualSided = true; "
         "return String(int(m.type)) + String(int(m.mode)) + String(m.dualSided);",
         "42true"},
        {"new surface",
         "Surface s; return String(s.getMaterial() is null) + String(s.useSpriteHack) + \"[\" + "
         "s.get_name() + \"]\";",
         "truefalse[]"},
        {"surface keeps its material",
         "Surface s; Material m; s.setMaterial(m); bool same = s.material is m; "
         "s.set_material(null); return String(same) + String(s.material is null);",
         "truetrue"},
        {"names are new strings",
         "Surface@ s = Cube().getSurface(0); String@ a = s.get_name(); "
         "String@ b = s.get_name(); return String(a !is b && a == b);",
         "true"},
        {"empty model",
         "Model m; return String(m.getSurfaceCount()) + String(m.getSurface(0) is null) + "
         "String(m.getLocatorCount()) + String(m.getLocator(0) is null) + String(m.visible);",
         "0true0truetrue"},
        {"past the surfaces", "Model@ m = Cube(); return String(m.getSurface(1) is null);", "true"},
        {"primitives are new models",
         "Model@ a = Cube(); Model@ b = Cube(); Material x; a.setMaterial(x); return String(a !is b) + "
         "String(a.getSurface(0).getMaterial() is x) + String(b.getSurface(0).getMaterial() is x) + "
         "String(Sphere() !is Sphere()) + String(Cone().getSurfaceCount()) + String(Quad().getSurfaceCount());",
         "truetruefalsetrue11"},
        {"draw mode reaches every surface",
         "Model@ a = Cube(); a.setDrawMode(DM_ADDITIVE); "
         "return String(int(a.getSurface(0).material.mode));",
         "1"},
        {"model copy",
         "Model@ a = Cube(); a.visible = false; Model b(a); return String(b.getSurfaceCount()) + "
         "String(b.getSurface(0) !is a.getSurface(0)) + String(b.visible);",
         "1truefalse"},
    };
    expectResults(cases);
}

TEST_F(ResourceApiTest, ScriptsBuildObjectAnimationsAndReadThemBack)
{
    // In the path row, addFrame returns 4 for the fifth frame, and totaltime must read 15
    // quarter-seconds, 3.75. SubAnimation(base, 3, 1) windows frames 1 to 3 of the four, named
    // walk:1-3, with totaltime 0.3 at 10 frames a second. A framerate left out defaults to 1, and
    // building an animation with no frames returns false.
    const SnippetCase cases[] = {
        {"frame rate and name",
         "ObjectAnimation a(\"walk\", 25); ObjectAnimation z(\"z\", 0); ObjectAnimation d(\"d\"); "
         "return a.name + String(int(a.framerate + 0.5)) + String(z.framerate == 0) + String(d.framerate == 1);",
         "walk25truetrue"},
        {"keys, frames and a path",
         "ObjectAnimation a(\"path\", 4); a.addFrame(Vector3(0, 0, 0)); "
         "a.addFrames(Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0)); qUInt n = a.addFrame(Quaternion()); "
         "a.addFrames(Quaternion(), Quaternion()); a.addFrame(Vector3(1, 0, 0), Quaternion()); "
         "a.addPath(Vector3(0, 0, 0), Vector3(1, 0, 0), 1.0); a.addPath(Quaternion(), Quaternion(), 0.5); "
         "a.removeFrame(a.totalframes); "
         "return String(n) + \" \" + String(a.totalframes) + \" \" + String(int(a.totaltime * 4 + 0.5));",
         "4 16 15"},
        {"build and method",
         "ObjectAnimation a(\"a\", 2); a.addFrames(Vector3(0, 0, 0), Vector3(1, 1, 0), Vector3(2, 0, 0)); "
         "bool built = a.build(IM_CURVED); a.interpolationmethod = IM_LINEAR; ObjectAnimation e(\"e\"); "
         "return String(built) + String(int(a.interpolationmethod)) + String(e.build(IM_CURVED));",
         "true0false"},
        {"casts and windows",
         "ObjectAnimation a(\"walk\", 10); a.addFrames(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), "
         "Vector3(3, 0, 0)); Animation@ base = a; SubAnimation s(base, 3, 1); Animation@ window = s; "
         "return s.name + \" \" + String(s.totalframes) + String(int(s.totaltime * 10 + 0.5)) + "
         "String(cast<ObjectAnimation>(base) is a) + String(cast<SubAnimation>(base) is null) + "
         "String(cast<SubAnimation>(window) is s) + String(base.totalframes);",
         "walk:1-3 33truetruetrue4"},
        {"window of nothing", "return String(SubAnimation(null, 0, 1) is null);", "true"},
        {"names read, kept and renamed",
         "ObjectAnimation a(\"walk\"); String@ kept = a.name; String copy = a.name + \"x\"; a.name = \"run\"; "
         "return a.name + \"x \" + kept + \" \" + copy;",
         "runx walk walkx"},
    };
    // The old text survives in both the kept handle and the copy after the rename, so reading name
    // hands out a separate string.
    expectResults(cases);
}

TEST_F(ResourceApiTest, PoolLoadsAndCaches)
{
    // getMaterial gives a separate material per call even for one file, so setting a's mode leaves
    // b additive. getModel also returns distinct models, yet hasResource turns true after the
    // first load. A loader of another kind gives null, as does a missing file for every resource
    // kind. Posters default to type 2 and mode 2; MT_OPAQUE with DM_NORMAL gives 1 and 0.
    const SnippetCase cases[] = {
        {"two materials of one file",
         "ResourcePool p; Material@ a = p.getMaterial(dir + \"skin.qmat\"); Material@ b = p.getMaterial(dir + "
         "\"skin.qmat\"); a.mode = DM_NORMAL; return String(a !is b) + String(int(a.type)) + String(int(b.mode));",
         "true41"},
        {"obj model cached",
         "ResourcePool p; bool before = p.hasResource(dir + \"mesh.obj\"); "
         "Model@ m = p.getModel(dir + \"mesh.obj\"); Model@ again = p.getModel(dir + \"mesh.obj\"); "
         "return String(before) + String(p.hasResource(dir + \"mesh.obj\")) + String(m !is again) "
         "+ String(m.getSurfaceCount());",
         "falsetruetrue0"},
        {"wrong kind", "ResourcePool p; return String(p.getModel(dir + \"skin.qmat\") is null);", "true"},
        {"missing file",
         "ResourcePool p; return String(p.getMaterial(dir + \"none.qmat\") is null) + "
         "String(p.getSound(dir + \"none.wav\") is null) + String(p.getBitmapFont(dir + \"none.fnt\")"
         " is null) + String(p.getAnimation(dir + \"none.md5anim\") is null);",
         "truetruetruetrue"},
        {"factory loads through the pool",
         "ResourcePool p; ObjectFactory f(p); Object@ o = f.load(dir + \"mesh.obj\");"
         " return String(o !is null) + String(o.model !is null);",
         "truetrue"},
        {"factory with a material",
         "ResourcePool p; ObjectFactory f(p); Object@ o = f.load(dir + \"mesh.obj\", "
         "dir + \"skin.qmat\"); return String(o !is null);",
         "true"},
        {"factory without the file",
         "ObjectFactory f(ResourcePool()); return String(f.load(dir + \"none.obj\") is "
         "null);",
         "true"},
        {"poster defaults",
         "ObjectFactory f(ResourcePool()); Object@ o = f.createPoster(dir + \"img.tga\"); "
         "Material@ m = o.model.getSurface(0).material; "
         "return String(int(m.type)) + String(int(m.mode));",
         "22"},
        {"opaque poster",
         "ObjectFactory f(ResourcePool()); Object@ o = f.createPoster(dir + \"img.tga\", MT_OPAQUE, "
         "DM_NORMAL); Material@ m = o.model.getSurface(0).material; "
         "return String(int(m.type)) + String(int(m.mode));",
         "10"},
    };
    expectResults(cases, prelude);
}

// A model that failed to load was reported as "No loader found ..., or file could not be
// opened", after "Failed to read file: No Error", when its loader had found the file and only a
// part named inside it was missing: the line names the part and why.
TEST_F(ResourceApiTest, AModelThatFailsToLoadNamesThePartItMisses)
{
    // Each case copies from this folder in the source tree, so its change is made only to the
    // copy.
    const std::filesystem::path demoWalker = std::filesystem::path(QALDER_SOURCE_DIR) / "demo/Models/walker";
    struct Case
    {
        // Names the case's own subfolder, keeping each copy and its change apart from the others.
        const char* folder;
        /// Done to the demo's walking figure, copied into the folder; its material names the
        /// demo's shaders two folders up, which are not there.
        std::function<void(const std::filesystem::path&)> change;
        /// The line's end after the index file's name, with D for the folder.
        std::string reason;
    };
    const Case cases[] = {
        {"shader", [](const std::filesystem::path&) {},
         "Failed parsing main header: D/walker.md5: Failed to read file: D/walker.md5mesh: Failed to read file: "
         "D/walker.mtl: Couldn't load material D/walker.qmat: qMATLoader::Load: Failed loading parts of D/walker.qmat: "
         "the shader D/../../Shaders/DeferredSkin.vert doesn't exist"},
        {"material", [](const std::filesystem::path& d) { std::filesystem::remove(d / "walker.qmat"); },
         "Failed parsing main header: D/walker.md5: Failed to read file: D/walker.md5mesh: Failed to read file: "
         "D/walker.mtl: Couldn't load material D/walker.qmat: ResourcePool: couldn't open file:D/walker.qmat"},
        {"short mesh",
         [](const std::filesystem::path& d) {
             // The temporary stream closes at the end of the statement, leaving a mesh file that
             // stops inside its joints block.
             std::ofstream(d / "walker.md5mesh") << "MD5Version 10\nnumJoints 9\nnumMeshes 1\n\njoints {";
         },
         "Failed parsing main header: D/walker.md5: Failed to read file: D/walker.md5mesh: Failed to read file: No MD5 "
         "joint data specified: the file ends early"},
        {"unknown keyword",
         [](const std::filesystem::path& d) { std::ofstream(d / "walker.md5", std::ios::app) << "material x\n"; },
         "Failed parsing main header: D/walker.md5: Unexpected \"material\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A separate game folder per case, so one case's change never reaches another case's copy.
        const std::filesystem::path game = folder.path() / c.folder / "Models";
        std::filesystem::create_directories(game);
        std::filesystem::copy(demoWalker, game / "walker");
        c.change(game / "walker");
        const std::string d = (game / "walker").string();
        std::string reason = c.reason;
        // Replaces only the D and keeps the slash. The search resumes past the inserted folder
        // text, so a "D/" inside d is not replaced again. With d = T/x/Models/walker,
        // D/walker.qmat becomes T/x/Models/walker/walker.qmat.
        for (size_t at = reason.find("D/"); at != std::string::npos; at = reason.find("D/", at + d.size()))
            reason.replace(at, 1, d);
        test::LogCapture log;
        // The load must fail, so the factory returns null and the script prints true.
        EXPECT_EQ(result((prelude +
                          "String@ result() { ResourcePool p; ObjectFactory f(p); "
                          "return String(f.load(\"" +
                          d + "/walker.md5\") is null); }")
                             .c_str()),
                  "true");
        const std::string& text = log.text();
        // The log must hold the warning with the full reason and, after it, the factory's error
        // line, which repeats the model path and the same reason.
        EXPECT_TRUE(test::holdsInOrder(
            text, {test::warningLine(reason),
                   "ERROR - ObjectFactory::Load: No loader found for specified model type, or file could not be "
                   "opened: " +
                       d + "/walker.md5: " + reason + "\n"}))
            << text;
    }
}

} // namespace
