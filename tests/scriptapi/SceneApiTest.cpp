/*
 * Tests the scene part of the script API by running script snippets through the fixture's engine
 * and comparing each returned String with the expected text. An expected text that begins with "!"
 * is the message of a script exception, as the null-handle cases show. `resultWith` passes a
 * C++-made engine object into the snippet, so a test can check the C++ side after the script is
 * done. `SceneFrameTest` moves a fake clock frame by frame, so scene stepping, removal and scene
 * lifetime warnings are checked against a `Control`.
 */
#include "app/Control.h"
#include "core/Argument.h"
#include "core/String.h"
#include "math/Transform.h"
#include "platform/os/Clock.h"
#include "resources/Model.h"
#include "scene/EntityProxy.h"
#include "scene/Locator.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/Scene.h"
#include "tests/support/ControlScriptFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::fakeClock;
using qalder::test::fakeNow;
using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

/// Script snippets, some of them handed an engine object that the test made (resultWith).
using SceneApiTest = test::ScriptFixture;

TEST_F(SceneApiTest, EntitiesMoveAndKeepTheirKind)
{
    // Traces: setPosition(1, 2, 3), translate(+1 x) and relTranslate(+1 z) on an unrotated entity
    // give (2, 2, 4). setScale(2) sets every axis, and get_scale() returns a reference, so setting
    // x to 5 sticks. A fresh entity's direction is +Y.
    const SnippetCase cases[] = {
        {"entity types",
         "Entity e; Entity b(ET_BONE); return String(int(e.entityType)) + \" \" + "
         "String(int(b.entityType));",
         "0 1"},
        {"position from moves",
         "Entity e; e.setPosition(1, 2, 3); e.translate(Vector3(1, 0, 0)); "
         "e.relTranslate(0, 0, 1); return e.position.toString();",
         "{ X: 2 Y: 2 Z: 4}"},
        {"scale is a writable reference", "Entity e; e.setScale(2); e.get_scale().x = 5; return e.scale.toString();",
         "{ X: 5 Y: 2 Z: 2}"},
        {"direction", "Entity e; return e.direction.toString();", "{ X: 0 Y: 1 Z: 0}"},
        {"velocities without a body are the entity's own",
         "Entity e; e.linVel = Vector3(1, 2, 3); e.angVel = Vector3(0, 0, 4); "
         "return e.linVel.toString() + \" \" + e.angVel.toString();",
         "{ X: 1 Y: 2 Z: 3} { X: 0 Y: 0 Z: 4}"},
        {"xForm round trip",
         "Entity a; a.setPosition(7, 0, 0); Entity b; b.xForm = a.xForm; "
         "return b.position.toString();",
         "{ X: 7 Y: 0 Z: 0}"},
        {"lookAt turns +Y to the target",
         "Entity e; Entity t; t.setPosition(5, 0, 0); e.lookAt(t); "
         "return String(e.direction.x > 0.999f);",
         "true"},
    };
    expectResults(cases);
}

/// A body that only keeps the velocities it is given.
class VelocityProxy : public EntityProxy
{
public:
    // The copy starts from a default proxy, so it does not carry over the velocities kept here.
    EntityProxy* copy() const override { return new VelocityProxy(); }
    void setEntity(Entity*) override {}
    void addGeom(const Array<SharedPtr<Shape>>&) override {}
    Vector3 getBodyPosition() const override { return Vector3(); }
    Vector3 getPositionOffset() const override { return Vector3(); }
    Quaternion getWorldRotation() const override { return Quaternion(); }
    Vector3 getLinVel() const override { return linVel; }
    void setLinVel(const Vector3& velocity) override { linVel = velocity; }
    Vector3 getAngVel() const override { return angVel; }
    void setAngVel(const Vector3& velocity) override { angVel = velocity; }
    void enable() override {}

    // Public so the tests can seed and read the body's velocities directly, without going through
    // the entity.
    Vector3 linVel;
    Vector3 angVel;
};

// An entity may carry a proxy that is no physics one: a script must not take it for one.
TEST_F(SceneApiTest, AProxyOfAnotherKindReadsAsNone)
{
    // The script sees a null proxy, yet the check after the call shows the entity still holds this
    // one. The script view only hides a proxy of the wrong kind; it does not clear it.
    SharedPtr<Entity> entity(new Entity());
    entity->set_proxy(new VelocityProxy());
    EXPECT_EQ(resultWith("String@ result(Entity@ e) { return String(e.proxy is null); }", "String@ result(Entity@)",
                         entity.get()),
              "true");
    EXPECT_NE(entity->get_proxy(), nullptr);
}

TEST_F(SceneApiTest, VelocitiesGoToTheBodyWhenThereIsOne)
{
    SharedPtr<Entity> entity(new Entity());
    auto* proxy = new VelocityProxy();
    entity->set_proxy(proxy);
    // Seeded so that the first read shows the script gets the body's velocity, not the entity's
    // own zero.
    proxy->linVel = Vector3(0, 0, -1);
    EXPECT_EQ(resultWith("String@ result(Entity@ e) {\n"
                         "  String@ before = e.linVel.toString();\n"
                         "  e.linVel = Vector3(1, 2, 3); e.angVel = Vector3(4, 5, 6);\n"
                         "  return before + \" \" + e.angVel.toString();\n"
                         "}",
                         "String@ result(Entity@)", entity.get()),
              "{ X: 0 Y: 0 Z: -1} { X: 4 Y: 5 Z: 6}");
    EXPECT_EQ(proxy->linVel, Vector3(1, 2, 3));
    // The script's write went to the proxy, so the entity's own velocity is still the default.
    EXPECT_EQ(entity->get_linVel(), Vector3()) << "the entity's own velocity stays for when it has no body";
}

// In the implicit case the handle `e` is the only thing keeping the Object alive once `o` goes out
// of scope, and its position can still be read.
TEST_F(SceneApiTest, CastsBetweenEntityAndObject)
{
    const SnippetCase cases[] = {
        {"object held as entity", "Entity@ e = Object(); return String(cast<Object>(e) !is null);", "true"},
        {"plain entity", "Entity@ e = Entity(); return String(cast<Object>(e) is null);", "true"},
        {"null", "Entity@ e; return String(cast<Object>(e) is null);", "true"},
        {"implicit keeps the object alive",
         "Entity@ e; { Object o; o.setPosition(3, 0, 0); @e = o; } "
         "return e.position.toString();",
         "{ X: 3 Y: 0 Z: 0}"},
    };
    expectResults(cases);
}

TEST_F(SceneApiTest, ObjectsCarryModelsAndUserReferences)
{
    // In "copy has its own model", b starts with a model of its own, so giving b a Sphere leaves a
    // with the Cube's single surface. In "user reference round trip", t is released right after
    // the assignment, so only userRef keeps the Tag alive for the cast back to read 7.
    const SnippetCase cases[] = {
        {"type", "Object o; return String(int(o.objectType)) + \" \" + String(o.model is null);", "1 true"},
        {"copy has its own model",
         "Object a; @a.model = Cube(); Object b(a); bool own = a.model !is b.model; @b.model = Sphere(); "
         "return String(own) + \" \" + String(a.model.getSurfaceCount()) + \" \" + "
         "String(a.model !is b.model);",
         "true 1 true"},
        {"no user reference", "Object o; return String(o.userRef is null);", "true"},
        {"user reference round trip",
         "Object o; Tag@ t = Tag(); t.v = 7; @o.userRef = t; @t = null; Tag@ back = cast<Tag>(o.userRef); "
         "return String(back.v);",
         "7"},
        {"null user reference", "Object o; @o.userRef = Tag(); @o.userRef = null; return String(o.userRef is null);",
         "true"},
        {"locators without a model",
         "Object o; return String(o.getLocatorCount()) + \" \" + "
         "String(o.getLocator(\"x\") is null);",
         "0 true"},
    };
    // The extra script text declares the Tag class that the user-reference cases use.
    expectResults(cases, "class Tag : iRefObj { int v = 0; }\n");
}

TEST_F(SceneApiTest, LocatorIndexWithoutLocatorsLogsAndGivesNull)
{
    // The capture is made before the script runs so that it records the error the index lookup
    // logs.
    LogCapture log;
    EXPECT_EQ(result("String@ result() { Object o; return String(o.getLocator(0) is null); }"), "true");
    EXPECT_TRUE(log.hasLine("ERROR - Object.getLocator(): this object has no model, or the model has no locators"))
        << log.text();
}

TEST_F(SceneApiTest, LocatorsOfAModelHaveNamesOfTheirOwn)
{
    // One locator named "hand". Each get_name() call gives a new String handle with the same text.
    // Index 0, the name lookup and the model's own lookup all give the same locator. Index 1 is
    // past the single entry and gives null.
    SharedPtr<Model> model(new Model("m"));
    model->locators.add(SharedPtr<Locator>(new Locator("hand", Transform())));
    SharedPtr<Object> object(new Object());
    object->set_model(model.get());
    EXPECT_EQ(
        resultWith("String@ result(Object@ o) {\n"
                   "  Locator@ l = o.getLocator(\"hand\");\n"
                   "  String@ a = l.get_name(); String@ b = l.get_name();\n"
                   "  return String(o.getLocatorCount()) + \" \" + a + \" \" + String(a !is b && a == b) + \" \" +\n"
                   "         String(o.getLocator(0) is l) + \" \" + String(o.getLocator(1) is null) + \" \" +\n"
                   "         String(o.model.getLocator(\"hand\") is l);\n"
                   "}",
                   "String@ result(Object@)", object.get()),
        "1 hand true true true true");
}

TEST_F(SceneApiTest, LinksMoveTheirChildren)
{
    // "past the end" links two children, so get(2) is out of range and raises. With LT_TRANSLATION
    // the child follows the owner's position but keeps scale 1 after setScale(3). The default add
    // (used in "override follows the owner") copies the owner's position.
    const SnippetCase cases[] = {
        {"count",
         "Entity p; Entity a; Entity b; p.link.add(a); p.link.add(b, LM_CHILD, LT_ALL); "
         "return String(p.link.count()) + \" \" + String(p.link.get(1) is b);",
         "2 true"},
        {"past the end", "Entity p; Entity a; Entity b; p.link.add(a); p.link.add(b); p.link.get(2); return null;",
         "!Caught an exception from the application: Array index out of range!"},
        {"override follows the owner",
         "Entity p; Entity c; p.link.add(c); p.setPosition(1, 2, 3); "
         "return c.position.toString();",
         "{ X: 1 Y: 2 Z: 3}"},
        {"translation only",
         "Entity p; Entity c; p.link.add(c, LM_OVERRIDE, LT_TRANSLATION); p.setScale(3); p.setPosition(1, 0, 0); "
         "return c.position.toString() + \" \" + c.scale.toString();",
         "{ X: 1 Y: 0 Z: 0} { X: 1 Y: 1 Z: 1}"},
        {"remove",
         "Entity p; Entity c; p.link.add(c); p.link.remove(c); p.setPosition(1, 2, 3); "
         "return String(p.link.count()) + \" \" + c.position.toString();",
         "0 { X: 0 Y: 0 Z: 0}"},
        {"shared link",
         "Entity p; Entity q; Entity c; p.link.add(c); @q.link = p.link; "
         "return String(q.link is p.link);",
         "true"},
    };
    expectResults(cases);
}

TEST_F(SceneApiTest, ScenesHoldTheirObjects)
{
    // Adding an object to a scene built on a null partition handle leaves the object without a
    // scene. The octree cases show that both octree constructors give a working partition.
    const SnippetCase cases[] = {
        {"add and remove",
         "Scene s(Partition()); Object o; s.add(o); bool held = o.scene is s; s.remove(o); "
         "return String(held) + \" \" + String(o.scene is null);",
         "true true"},
        {"clear",
         "Scene s(Partition()); Object a; Object b; s.add(a); s.add(b); s.clear(); "
         "return String(a.scene is null && b.scene is null);",
         "true"},
        {"simulation speed", "Scene s(Partition()); s.simulationSpeed = 0.5f; return String(s.simulationSpeed);",
         "0.5"},
        {"without a partition", "Partition@ p; Scene s(p); Object o; s.add(o); return String(o.scene is null);",
         "true"},
        {"octree",
         "Scene s(OctreePartition()); Object o; s.add(o); bool held = o.scene is s; s.remove(o); "
         "return String(held) + \" \" + String(o.scene is null);",
         "true true"},
        {"octree with limits", "Scene s(OctreePartition(2, 4, 0.5f)); Object o; s.add(o); return String(o.scene is s);",
         "true"},
    };
    expectResults(cases);
}

TEST_F(SceneApiTest, PartitionsCastAndOctreesTakeTheirLimits)
{
    const SnippetCase cases[] = {
        {"octree held as partition",
         "Partition@ p = OctreePartition(); return String(cast<OctreePartition>(p) !is null);", "true"},
        {"flat partition", "Partition@ p = Partition(); return String(cast<OctreePartition>(p) is null);", "true"},
        {"null", "Partition@ p; return String(cast<OctreePartition>(p) is null);", "true"},
    };
    expectResults(cases);

    // The third argument is not read: such a tree is not loose.
    ASSERT_GE(build("Partition@ make() { return OctreePartition(3, 7, 0.5f); }"), 0);
    // The return slot starts as a null reference; executeScriptFunction puts the returned
    // partition into value.reference.
    Argument value(static_cast<qRefBase*>(nullptr));
    ASSERT_TRUE(
        host->executeScriptFunction(module_->GetFunctionByDecl("Partition@ make()"), nullptr, nullptr, 0, &value));
    auto* octree = dynamic_cast<OctreePartition*>(value.reference.get());
    ASSERT_NE(octree, nullptr);
    // The first two constructor arguments set the minimum child objects (3) and the maximum
    // objects (7).
    EXPECT_EQ(octree->getMinChildObjects(), 3u);
    EXPECT_EQ(octree->getMaxObjects(), 7u);
    EXPECT_EQ(octree->getLooseness(), 0.0f);
}

TEST_F(SceneApiTest, NullHandlesRaiseScriptExceptions)
{
    // Each null handle passed to scene, link or factory calls raises its own message.
    // Copy-constructing from a null Object or Model handle raises the generic null pointer access
    // instead.
    const SnippetCase cases[] = {
        {"scene add", "Scene s(Partition()); Object@ o; s.add(o); return null;",
         "!Cannot add a null object to a scene"},
        {"scene remove", "Scene s(Partition()); Object@ o; s.remove(o); return null;",
         "!Cannot remove a null object from a scene"},
        {"link add", "Entity p; Entity@ c; p.link.add(c); return null;", "!Cannot link a null entity"},
        {"link remove", "Entity p; Entity@ c; p.link.remove(c); return null;", "!Cannot unlink a null entity"},
        {"poster", "ObjectFactory f; String@ s; f.createPoster(s); return null;",
         "!Cannot make a poster without an image name"},
        {"object copy", "Object@ o; Object c(o); return null;", "!Null pointer access"},
        {"model copy", "Model@ m; Model c(m); return null;", "!Null pointer access"},
    };
    expectResults(cases);
}

TEST_F(SceneApiTest, FactoryMakesPrimitives)
{
    // Each of the five objects adds its surface count (1) and object type (1) to the string, so
    // the result is ten 1s.
    const SnippetCase cases[] = {
        {"each primitive",
         "ObjectFactory f; Object@[] all = {f.createCube(), f.createSphere(), f.createCone(), f.createCapsule(),"
         " f.createCylinder(0.5f, 2, 8)}; String r; for (uint i = 0; i < all.length; i++) "
         "r += String(all[i].model.getSurfaceCount()) + String(int(all[i].objectType)); return r;",
         "1111111111"},
        {"each is new", "ObjectFactory f; return String(f.createCube().model !is f.createCube().model);", "true"},
    };
    expectResults(cases);
    // The fixture gives the factory no resource pool, so createPoster returns null and logs this
    // warning.
    LogCapture log;
    EXPECT_EQ(result("String@ result() { ObjectFactory f; return String(f.createPoster(\"x.png\") is null); }"),
              "true");
    EXPECT_TRUE(log.hasLine("WARNING - Could not create button without resource pool!")) << log.text();
}

// Gives the strong share of the object's reference block count, loaded once, so a test can count
// the holders that keep the object alive.
uint32_t strongCount(const qRefBase* object)
{
    return ReferenceBlock::strongOf(ReferenceBlock::of(object)->count.load());
}

TEST_F(SceneApiTest, EngineHeldObjectsLiveExactlyAsLongAsTheEngineHoldsThem)
{
    // What the script makes and hands over through plain and auto handles, read back any number
    // of times, must leave only the engine's references once the script lets go.
    SharedPtr<Object> object(new Object());
    // A void script function reads back as "(null)". The script sets the model twice and reads the
    // material back three times, so leaked references from either step would show up in the counts
    // below.
    ASSERT_EQ(resultWith("void fill(Object@ o) {\n"
                         "  Scene s(Partition()); s.add(o);\n"
                         "  Model m; @o.model = m;\n"
                         "  @o.model = Cube(); Material x; o.model.setMaterial(x);\n"
                         "  for (int i = 0; i < 3; i++) { Material@ back = o.model.getSurface(0).getMaterial(); }\n"
                         "  s.remove(o);\n"
                         "}",
                         "void fill(Object@)", object.get()),
              "(null)");
    // The script engine is garbage collected first, so handles the engine only frees on collection
    // are released before counting.
    host->getScriptEngine()->GarbageCollect();
    Model* model = object->get_model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(strongCount(model), 1u) << "only the object holds its model";
    ASSERT_EQ(model->surfaces.count(), 1u);
    EXPECT_EQ(strongCount(model->surfaces[0].get()), 1u);
    EXPECT_EQ(strongCount(model->surfaces[0]->material.get()), 1u) << "only the surface holds its material";
    EXPECT_EQ(object->get_scene(), nullptr);
    // The scene was removed and released, so `object` here is the last holder.
    EXPECT_EQ(strongCount(object.get()), 1u);
}

/// A Control on a clock the test moves, for scenes that the frames step.
class SceneFrameTest : public test::ControlScriptFixture
{};

TEST_F(SceneFrameTest, ScenesStepWithTheirSpeedUntilRemoved)
{
    // With simulationSpeed 2, each 100 ms frame steps the scene by 0.2. The scene was added twice,
    // so one frame gives 2 steps and a total of 0.4.
    ASSERT_TRUE(runMain("Scene@ scene; float total = 0; int steps = 0;\n"
                        "void step(float dt) { total += dt; steps++; }\n"
                        "void main(Control@ c) {\n"
                        "  @scene = Scene(Partition()); scene.simulationSpeed = 2; scene.stepped += step;\n"
                        "  c.addScene(scene); c.addScene(scene);\n"
                        "}\n"
                        "void drop(Control@ c) { c.removeScene(scene); }"));
    frame(100);
    EXPECT_EQ(global<int>("steps"), 2) << "a scene added twice steps twice";
    EXPECT_FLOAT_EQ(global<float>("total"), 0.4f);
    // Wraps the fixture's control as a handle argument so that the script's drop function can call
    // removeScene on it.
    Argument argument(static_cast<qRefBase*>(control.get()));
    ASSERT_TRUE(host->executeScriptFunction(module_->GetFunctionByDecl("void drop(Control@)"), nullptr, &argument, 1));
    frame(100);
    // One removeScene takes out only one of the two entries, so the next frame steps once more,
    // giving 3 in all.
    EXPECT_EQ(global<int>("steps"), 3);
}

TEST_F(SceneFrameTest, ASceneMayDropItsLastHandleInItsOwnHandler)
{
    // The handler nulls the last handle to the scene while the scene is stepping. Both frames must
    // still succeed, and the scene must not step again.
    ASSERT_TRUE(runMain("Scene@ scene; int steps = 0;\n"
                        "void step(float) { steps++; @scene = null; }\n"
                        "void main(Control@ c) {\n"
                        "  @scene = Scene(Partition()); scene.stepped += step;\n"
                        "  Object o; @o.model = Cube(); scene.add(o); c.addScene(scene);\n"
                        "}"));
    EXPECT_TRUE(frame(10));
    EXPECT_TRUE(frame(10));
    EXPECT_EQ(global<int>("steps"), 1) << "the dropped scene is gone from the next frame";
}

// The world a first game makes in main, held by nothing once main returns, went dead without a
// word: its box never fell.
TEST_F(SceneFrameTest, AddedSceneDestroyedBeforeItsRemovalIsWarnedOfOnce)
{
    // Matched as exact text, trailing newline included, so a reworded warning counts as zero.
    const std::string warning =
        "WARNING - Control: A scene added to the game was destroyed before removeScene: it no longer steps or "
        "shows. Keep a handle to it (a global Scene@) for as long as it should run\n";
    struct Case
    {
        const char* name;
        const char* mainBody;
        size_t warnings;
    };
    // The main-local scenes are destroyed when main returns. Adding one twice still warns only
    // once. A removed scene or a null scene gives no warning. In the last case, dropper's handler
    // nulls `kept` during a frame while `kept` is listed twice, and that still gives one warning.
    const Case cases[] = {
        {"a local of main", "Scene scene(Partition()); c.addScene(scene);", 1},
        {"a local added twice", "Scene scene(Partition()); c.addScene(scene); c.addScene(scene);", 1},
        {"a global", "@kept = Scene(Partition()); c.addScene(kept);", 0},
        {"removed, then dropped", "Scene scene(Partition()); c.addScene(scene); c.removeScene(scene);", 0},
        {"a null scene", "c.addScene(null);", 0},
        {"added twice around a scene whose handler drops it",
         "@kept = Scene(Partition()); @dropper = Scene(Partition()); dropper.stepped += dropKept;"
         "c.addScene(kept); c.addScene(dropper); c.addScene(kept);",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Control for each case, so scenes added in an earlier case do not step or warn in
        // this one.
        control = SharedPtr<Control>(new Control());
        LogCapture log;
        ASSERT_TRUE(runMain((std::string("Scene@ kept; Scene@ dropper;\nvoid dropKept(float) { @kept = null; }\n"
                                         "void main(Control@ c) { ") +
                             c.mainBody + " }")
                                .c_str()));
        // Three frames, so a warning that repeated on each frame would be counted more than once.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(frame(16));
        const std::string& text = log.text();
        size_t found = 0;
        // Searching again from at + 1 counts every occurrence, so the exact count checks the
        // warning appears only once.
        for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
            ++found;
        EXPECT_EQ(found, c.warnings) << text;
    }
}

} // namespace
