/*
 * Checks that importing a scene refuses malformed Collada input with one exact status message, and
 * still loads well-formed variants of the same file. Each case is made by text substitution into a
 * one-triangle document, written to a temporary file and run through Importer, whose status is
 * empty only when the scene loaded. The last test calls checkSceneFile on strings directly, to
 * show that markup inside comments and CDATA is ignored.
 */
#include "platform/fbx/SceneFileCheck.h"
#include "platform/fbx/FbxScene.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace qalder::fbx {
namespace {

// Kept inputs are named by appending a file name to this directory, which is why it ends in a
// slash.
const std::string MALFORMED = std::string(QALDER_SOURCE_DIR) + "/tests/platform/fbx/malformed/";

// One triangle whose positions are read through an accessor.
const std::string TRIANGLE_DAE = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_geometries>
    <geometry id="tri" name="tri"><mesh>
      <source id="tri-pos"><float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
      <triangles count="1"><input semantic="VERTEX" source="#tri-vtx" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="Tri" name="Tri"><instance_geometry url="#tri"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

// Replaces only the first occurrence. A pattern that is not found fails the test and leaves the
// text unchanged, so a mistyped pattern shows up as a failure instead of quietly testing the
// original file.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The import's status: empty when the file loaded.
std::string importStatus(const std::string& path)
{
    // Both initialize and import must succeed for the file to count as loaded. A successful load
    // must also give a root node.
    Importer importer;
    Scene scene;
    if (importer.initialize(path) && importer.import(scene)) {
        EXPECT_NE(scene.getRootNode(), nullptr);
        return {};
    }
    // A refusal must carry a message, so a silent failure cannot match a case that expects an
    // empty status.
    EXPECT_FALSE(importer.getStatus().empty());
    return importer.getStatus();
}

// Statuses are compared as whole strings, so a change to any of these messages must be made in the
// check as well.
const std::string ACCESSOR_PAST_ARRAY = "A Collada accessor reads past the end of its array";
const std::string ARRAY_COUNT = "Malformed count in a Collada array";
const std::string ACCESSOR_COUNT = "Malformed count, stride or offset in a Collada accessor";
const std::string WRONG_KIND = "A Collada input reads an array of the wrong kind";

// Inputs on which assimp 5.2 crashed (found by fuzzing, kept as files) are refused before it
// reads them, with the reason.
TEST(SceneFileCheck, FilesThatCrashedAssimpAreRefusedWithAReason)
{
    const struct
    {
        const char* file;
        const std::string& status;
    } cases[] = {
        {"empty-array-under-accessor.dae", ACCESSOR_PAST_ARRAY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(importStatus(MALFORMED + c.file), c.status);
    }
}

// Every accessor must stay inside the array it reads, and inputs that read numbers must name a
// number array; the check must not refuse well-formed variants of the same file.
TEST(SceneFileCheck, ColladaAccessorsStayInsideTheirArrays)
{
    // The pattern takes in the closing '<' so that the replacement covers the array's count and
    // all of its values. Neither pattern occurs twice, since the triangles element has count="1".
    const std::string values = "count=\"9\">0 0 0 1 0 0 0 1 0<";
    const std::string accessor = "count=\"3\" stride=\"3\"";
    const struct
    {
        const char* name;
        std::string text;
        std::string status;
    } cases[] = {
        {"as written", TRIANGLE_DAE, ""},
        {"more values than the count", replaced(TRIANGLE_DAE, values, "count=\"9\">0 0 0 1 0 0 0 1 0 7 7<"), ""},
        {"padded numbers", replaced(TRIANGLE_DAE, accessor, "count=\" 3 \" stride=\"3\" offset=\"0\""), ""},
        {"source named through an entity", replaced(TRIANGLE_DAE, "\"#tri-pos-array\"", "\"&#35;tri-pos-array\""), ""},
        {"array of count 0", replaced(TRIANGLE_DAE, values, "count=\"0\">0 0 0 1 0 0 0 1 0<"), ACCESSOR_PAST_ARRAY},
        {"array shorter than the accessor", replaced(TRIANGLE_DAE, values, "count=\"8\">0 0 0 1 0 0 0 1 0<"),
         ACCESSOR_PAST_ARRAY},
        {"fewer values than the count", replaced(TRIANGLE_DAE, values, "count=\"9\">0 0 0 1<"), ACCESSOR_PAST_ARRAY},
        {"empty array element", replaced(TRIANGLE_DAE, values + "/float_array>", "count=\"9\"/>"), ACCESSOR_PAST_ARRAY},
        {"negative array count", replaced(TRIANGLE_DAE, values, "count=\"-1\">0 0 0 1 0 0 0 1 0<"), ARRAY_COUNT},
        {"array count not a number", replaced(TRIANGLE_DAE, values, "count=\"abc\">0 0 0 1 0 0 0 1 0<"), ARRAY_COUNT},
        {"accessor longer than its array", replaced(TRIANGLE_DAE, accessor, "count=\"4\" stride=\"3\""),
         ACCESSOR_PAST_ARRAY},
        {"accessor offset past the array", replaced(TRIANGLE_DAE, accessor, "count=\"3\" stride=\"3\" offset=\"1\""),
         ACCESSOR_PAST_ARRAY},
        {"huge stride", replaced(TRIANGLE_DAE, accessor, "count=\"3\" stride=\"4294967295\""), ACCESSOR_PAST_ARRAY},
        {"stride beyond 32 bits", replaced(TRIANGLE_DAE, accessor, "count=\"3\" stride=\"4294967296\""),
         ACCESSOR_COUNT},
        {"source named through an entity, array empty",
         replaced(replaced(TRIANGLE_DAE, "\"#tri-pos-array\"", "\"&#35;tri-pos-array\""), values,
                  "count=\"0\">0 0 0 1 0 0 0 1 0<"),
         ACCESSOR_PAST_ARRAY},
        {"positions read from names",
         replaced(replaced(TRIANGLE_DAE, "<float_array", "<Name_array"), "</float_array>", "</Name_array>"),
         WRONG_KIND},
    };
    // Each case overwrites the same file name in one directory.
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importStatus(dir.write("model.dae", c.text).string()), c.status);
    }
}

// Tags inside comments and CDATA are no tags to the XML parser, so they are none to the check.
TEST(SceneFileCheck, MarkupInsideCommentsAndCdataIsText)
{
    // The array count "x" is malformed, and the accessor's 5 × 3 values would also overrun any
    // array. Outside comments, the array count is the reason reported.
    const std::string bad =
        R"(<accessor source="#a" count="5" stride="3"><param/></accessor><float_array id="a" count="x"/>)";
    EXPECT_EQ(checkSceneFile("<COLLADA><!-- " + bad + " --></COLLADA>"), "");
    EXPECT_EQ(checkSceneFile("<COLLADA><x><![CDATA[" + bad + "]]></x></COLLADA>"), "");
    EXPECT_EQ(checkSceneFile("<COLLADA>" + bad + "</COLLADA>"), ARRAY_COUNT);
}

} // namespace
} // namespace qalder::fbx
