#include "loaders/fbx/scene/SceneFileCheck.h"
#include "loaders/fbx/scene/FbxScene.h"

#include "tests/loaders/fbx/scene/SceneFixtures.h"
#include "tests/support/AssimpModels.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextEdits.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalder::fbx {
namespace {

using qalder::test::ASSIMP_MODELS;
using qalder::test::replacedEvery;
using qalder::test::storedZip;

const std::string MALFORMED = std::string(QALDER_SOURCE_DIR) + "/tests/loaders/fbx/scene/malformed/";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// A file, and the import's status for it: empty when it loads.
struct CheckCase
{
    const char* name;
    std::string bytes;
    std::string status;
};

// The import's status: empty when the file loaded.
std::string importStatus(const std::string& path)
{
    Importer importer;
    Scene scene;
    if (importer.initialize(path) && importer.import(scene)) {
        EXPECT_NE(scene.getRootNode(), nullptr);
        return {};
    }
    EXPECT_FALSE(importer.getStatus().empty());
    return importer.getStatus();
}

// Imports each case's bytes as a file of this name.
void expectStatuses(const char* fileName, const std::vector<CheckCase>& cases)
{
    test::TempDir dir;
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importStatus(dir.write(fileName, c.bytes).string()), c.status);
    }
}

const std::string ACCESSOR_PAST_ARRAY = "A Collada accessor reads past the end of its array";
const std::string ARRAY_COUNT = "Malformed count in a Collada array";
const std::string ACCESSOR_COUNT = "Malformed count, stride or offset in a Collada accessor";
const std::string NO_READER = "Not an FBX, Collada or DXF file";
const std::string INDEX_LIST = "Malformed index list in a Collada primitive";
const std::string MALFORMED_XML = "Unable to read file, malformed XML";
const std::string WRONG_KIND = "A Collada input reads an array of the wrong kind";
const std::string SKIN_WEIGHTS = "A Collada skin weighs fewer vertices than its mesh has";
const std::string MODEL_CYCLE = "The node tree has a cycle";
const std::string MODEL_DEPTH = "The node tree is too deep";
const std::string MODEL_COUNT = "The node tree has too many nodes";
const std::string LONG_ARRAY = "An FBX array declares more values than the file holds";
const std::string NESTING = "FBX scopes nested too deeply";
const std::string BAD_CONTENT = "An embedded FBX texture holds malformed base64 content";
const std::string DXF_COUNT = "A DXF polyline declares more vertices or faces than the file holds";
const std::string ZIP_DIRECTORY = "A zip archive without its directory";
const std::string ZIP_OUTSIDE = "A zip archive's directory lies outside the file";
const std::string ZIP_TOO_LARGE = "A zip archive declares more than its scene may take";
const std::string ZIP_IN_ZIP = "A zip archive inside a zip archive";
const std::string ZIP_CHECKSUM = "A zip archive's entry does not match its checksum";
const std::string ZIP_MANIFEST = "A zip archive's manifest names no scene";
const std::string COLLADA_NUMBER = "A Collada array holds a number too large for 64 bits";
const std::string FBX_NUMBER = "An FBX file holds a number too large for 64 bits";
const std::string BINARY_ARRAY = "Malformed binary FBX array";

// Models and their connections (child, parent; parent 0 is the scene's root), as ASCII FBX.
struct ModelLink
{
    int child, parent;
};

// Model 1 holds a triangle, so that the scene is complete.
std::string asciiFbx(int models, const std::vector<ModelLink>& links, const std::string& extra = "")
{
    std::string text =
        "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n"
        "\tGeometry: 900, \"Geometry::Tri\", \"Mesh\" {\n\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n"
        "\t\t}\n\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n";
    for (int m = 1; m <= models; ++m)
        text += "\tModel: " + std::to_string(m) + ", \"Model::m" + std::to_string(m) + "\", \"" +
                (m == 1 ? "Mesh" : "Null") + "\" {\n\t\tVersion: 232\n\t}\n";
    text += extra + "}\nConnections:  {\n\tC: \"OO\",900,1\n";
    for (const ModelLink& link : links)
        text += "\tC: \"OO\"," + std::to_string(link.child) + "," + std::to_string(link.parent) + "\n";
    return text + "}\n";
}

// A chain of models, each the child of the one before.
std::vector<ModelLink> chain(int models)
{
    std::vector<ModelLink> links;
    for (int m = 1; m <= models; ++m)
        links.push_back({m, m - 1});
    return links;
}

// Levels of two models, each a child of both models of the level above: 2^levels paths.
std::vector<ModelLink> doubling(int levels)
{
    std::vector<ModelLink> links{{1, 0}, {2, 0}};
    for (int m = 3; m <= 2 * levels; ++m) {
        const int above = (m - 1) / 2 * 2 - 1;
        links.push_back({m, above});
        links.push_back({m, above + 1});
    }
    return links;
}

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
        {"model-parented-to-itself.fbx", MODEL_CYCLE},
        // The same cycle behind a stray byte after the parent's ID, which assimp reads past.
        {"connection-id-with-trailing-byte.fbx", MODEL_CYCLE},
        {"array-longer-than-file.fbx", LONG_ARRAY},
        {"stray-character-in-indices.dae", INDEX_LIST},
        // A skin's vertex_weights count of 6 on a mesh of 8 positions: assimp read past the list.
        {"skin-weighs-fewer-vertices.dae", SKIN_WEIGHTS},
        // A ':' inside an embedded texture's base64 text: assimp freed the decoded bytes twice.
        {"embedded-content-not-base64.fbx", BAD_CONTENT},
        // A compressed array of 0x1ffffffe doubles in a binary file whose magic is cut to the 18
        // bytes assimp compares: assimp asked for 4 GiB.
        {"compressed-array-behind-short-magic.fbx", BINARY_ARRAY},
        // A polyline's face count of -1: assimp asked for 16 GiB.
        {"polyline-count-past-file.dxf", DXF_COUNT},
        // Formats of assimp's that are none of ours find no reader.
        {"quick3d-material-count.q3s", NO_READER},
        {"opengex-name.ogex", NO_READER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(importStatus(MALFORMED + c.file), c.status);
    }
}

// Every accessor must stay inside the array it reads, inputs that read numbers must name a number
// array, and index lists may hold nothing but numbers (anything else hangs assimp's reader); the
// check must not refuse well-formed variants of the same file.
TEST(SceneFileCheck, ColladaArraysAndIndexListsAreReadWhereTheyLie)
{
    const std::string values = "count=\"9\">0 0 0 1 0 0 0 1 0<";
    const std::string accessor = "count=\"3\" stride=\"3\"";
    expectStatuses(
        "model.dae",
        {
            {"as written", TRIANGLE_DAE, ""},
            {"more values than the count", replaced(TRIANGLE_DAE, values, "count=\"9\">0 0 0 1 0 0 0 1 0 7 7<"), ""},
            {"padded numbers", replaced(TRIANGLE_DAE, accessor, "count=\" 3 \" stride=\"3\" offset=\"0\""), ""},
            {"source named through an entity", replaced(TRIANGLE_DAE, "\"#tri-pos-array\"", "\"&#35;tri-pos-array\""),
             ""},
            {"array of count 0", replaced(TRIANGLE_DAE, values, "count=\"0\">0 0 0 1 0 0 0 1 0<"), ACCESSOR_PAST_ARRAY},
            {"array shorter than the accessor", replaced(TRIANGLE_DAE, values, "count=\"8\">0 0 0 1 0 0 0 1 0<"),
             ACCESSOR_PAST_ARRAY},
            {"fewer values than the count", replaced(TRIANGLE_DAE, values, "count=\"9\">0 0 0 1<"),
             ACCESSOR_PAST_ARRAY},
            {"empty array element", replaced(TRIANGLE_DAE, values + "/float_array>", "count=\"9\"/>"),
             ACCESSOR_PAST_ARRAY},
            {"negative array count", replaced(TRIANGLE_DAE, values, "count=\"-1\">0 0 0 1 0 0 0 1 0<"), ARRAY_COUNT},
            {"array count not a number", replaced(TRIANGLE_DAE, values, "count=\"abc\">0 0 0 1 0 0 0 1 0<"),
             ARRAY_COUNT},
            {"accessor longer than its array", replaced(TRIANGLE_DAE, accessor, "count=\"4\" stride=\"3\""),
             ACCESSOR_PAST_ARRAY},
            {"accessor offset past the array",
             replaced(TRIANGLE_DAE, accessor, "count=\"3\" stride=\"3\" offset=\"1\""), ACCESSOR_PAST_ARRAY},
            {"a matrix parameter reading past the array",
             replaced(TRIANGLE_DAE,
                      "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
                      "type=\"float\"/>",
                      "<param name=\"TRANSFORM\" type=\"float4x4\"/>"),
             ACCESSOR_PAST_ARRAY},
            {"huge stride", replaced(TRIANGLE_DAE, accessor, "count=\"3\" stride=\"4294967295\""), ACCESSOR_PAST_ARRAY},
            {"stride beyond 32 bits", replaced(TRIANGLE_DAE, accessor, "count=\"3\" stride=\"4294967296\""),
             ACCESSOR_COUNT},
            {"source named through an entity, array empty",
             replaced(replaced(TRIANGLE_DAE, "\"#tri-pos-array\"", "\"&#35;tri-pos-array\""), values,
                      "count=\"0\">0 0 0 1 0 0 0 1 0<"),
             ACCESSOR_PAST_ARRAY},
            {"signed indices", replaced(TRIANGLE_DAE, "<p>0 1 2</p>", "<p>+0 1\t2\n</p>"), ""},
            {"a letter among the indices", replaced(TRIANGLE_DAE, "<p>0 1 2</p>", "<p>0 1x2</p>"), INDEX_LIST},
            {"a comma among the indices", replaced(TRIANGLE_DAE, "<p>0 1 2</p>", "<p>0,1,2</p>"), INDEX_LIST},
            // Malformed XML: assimp's parser gives up on the whole document.
            {"an unclosed index list", replaced(TRIANGLE_DAE, "<p>0 1 2</p>", "<p>0 1 2"), MALFORMED_XML},
            {"positions read from names",
             replaced(replaced(TRIANGLE_DAE, "<float_array", "<Name_array"), "</float_array>", "</Name_array>"),
             WRONG_KIND},
        });
}

// Nested and instanced Collada nodes are held to the same tree bounds as FBX models.
TEST(SceneFileCheck, ColladaNodeTreesAreFiniteAndBounded)
{
    expectStatuses(
        "model.dae",
        {
            {"nodes nested 300 deep",
             replaced(replaced(TRIANGLE_DAE, "<node id=\"Up\" name=\"Up\">",
                               repeated("<node>", 300) + "<node id=\"Up\" name=\"Up\">"),
                      "</node>", "</node>" + repeated("</node>", 300)),
             MODEL_DEPTH},
            {"a node instancing itself",
             replaced(TRIANGLE_DAE, "<instance_geometry", "<instance_node url=\"#Up\"/><instance_geometry"),
             MODEL_CYCLE},
            {"a node instancing its parent",
             replaced(TRIANGLE_DAE, "<instance_geometry url=\"#tri\"/>",
                      "<instance_geometry url=\"#tri\"/><node id=\"In\"><instance_node url=\"#Up\"/></node>"),
             MODEL_CYCLE},
            {"a node instancing itself by name",
             replaced(TRIANGLE_DAE, "<node id=\"Up\" name=\"Up\">", "<node name=\"Up\"><instance_node url=\"#Up\"/>"),
             MODEL_CYCLE},
            {"a node instancing its parent by name",
             replaced(replaced(TRIANGLE_DAE, "<node id=\"Up\" name=\"Up\">", "<node id=\"U\" name=\"Up\">"),
                      "<instance_geometry url=\"#tri\"/>",
                      "<instance_geometry url=\"#tri\"/><node><instance_node url=\"#Up\"/></node>"),
             MODEL_CYCLE},
            {"a node instancing its visual scene",
             replaced(TRIANGLE_DAE, "<instance_geometry", "<instance_node url=\"#scene\"/><instance_geometry"),
             MODEL_CYCLE},
            // A library node's id is looked up before any name: no cycle.
            {"a library node instanced from a node of its name",
             replaced(replaced(TRIANGLE_DAE, "<library_visual_scenes>",
                               "<library_nodes><node id=\"Part\"/></library_nodes><library_visual_scenes>"),
                      "<node id=\"Up\" name=\"Up\">", "<node id=\"Up\" name=\"Part\"><instance_node url=\"#Part\"/>"),
             ""},
            {"a node instanced by name",
             replaced(TRIANGLE_DAE, "</visual_scene>",
                      "<node name=\"Leaf\"/><node id=\"Twice\"><instance_node url=\"#Leaf\"/></node></visual_scene>"),
             ""},
            {"an instanced node",
             replaced(
                 TRIANGLE_DAE, "</visual_scene>",
                 "<node id=\"Twice\"><instance_node url=\"#Up\"/><instance_node url=\"#Up\"/></node></visual_scene>"),
             ""},
            {"twenty doubling instances",
             replaced(TRIANGLE_DAE, "</visual_scene>",
                      [] {
                          std::string nodes;
                          for (int level = 1; level <= 20; ++level)
                              nodes += "<node id=\"L" + std::to_string(level) + "\"><instance_node url=\"#L" +
                                       std::to_string(level - 1) + "\"/><instance_node url=\"#L" +
                                       std::to_string(level - 1) + "\"/></node>";
                          return "<node id=\"L0\"/>" + nodes + "</visual_scene>";
                      }()),
             MODEL_COUNT},
        });
}

// Model trees that would never end, overflow assimp's stack or multiply into millions of nodes
// are refused; the limits themselves still load.
TEST(SceneFileCheck, FbxModelTreesAreFiniteAndBounded)
{
    const std::string deepScopes = "\tDeep: " + [] {
        std::string open, close;
        for (int i = 0; i < 300; ++i) {
            open += "{ X: 1 ";
            close += "}";
        }
        return open + close;
    }() + "\n";
    expectStatuses("model.fbx",
                   {
                       {"a tree", asciiFbx(3, {{1, 0}, {2, 1}, {3, 1}}), ""},
                       {"a model under two parents", asciiFbx(3, {{1, 0}, {2, 0}, {3, 1}, {3, 2}}), ""},
                       {"a chain at the depth limit", asciiFbx(256, chain(256)), ""},
                       {"a model parented to itself", asciiFbx(2, {{1, 0}, {2, 1}, {2, 2}}), MODEL_CYCLE},
                       {"two models parented to each other", asciiFbx(3, {{1, 0}, {2, 1}, {3, 2}, {2, 3}}),
                        MODEL_CYCLE},
                       {"a cycle away from the root", asciiFbx(2, {{1, 2}, {2, 1}}), MODEL_CYCLE},
                       {"a chain past the depth limit", asciiFbx(257, chain(257)), MODEL_DEPTH},
                       {"twenty doubling levels", asciiFbx(40, doubling(20)), MODEL_COUNT},
                       {"scopes nested 300 deep", asciiFbx(1, {{1, 0}}, deepScopes), NESTING},
                       {"an array longer than the file",
                        asciiFbx(1, {{1, 0}},
                                 "\tGeometry: 9, \"\", \"Mesh\" {\n\t\tVertices: *99999 {\n\t\t\ta: 0\n\t\t}\n\t}\n"),
                        LONG_ARRAY},
                   });
}

// An embedded file's text is decoded only when every quoted piece of it is whole base64: assimp
// frees the decoded bytes twice on a character outside the alphabet and writes past them when
// padding ends a piece whose length is no multiple of four.
TEST(SceneFileCheck, EmbeddedFilesAreWholeBase64)
{
    const auto video = [](const std::string& content) {
        return "\tVideo: 800, \"Video::v\", \"Clip\" {\n\t\tType: \"Clip\"\n\t\tContent: , " + content + "\n\t}\n";
    };
    std::vector<CheckCase> cases = {
        {"one piece", asciiFbx(1, {{1, 0}}, video("\"QUJD\"")), ""},
        {"two pieces over two lines", asciiFbx(1, {{1, 0}}, video("\"QUJD\",\n\t\t\"REVGRw==\"")), ""},
        {"one padding character", asciiFbx(1, {{1, 0}}, video("\"QUI=\"")), ""},
        {"a colon inside", asciiFbx(1, {{1, 0}}, video("\"QU:D\"")), BAD_CONTENT},
        {"padding inside", asciiFbx(1, {{1, 0}}, video("\"QU=D\"")), BAD_CONTENT},
        {"padding on five characters", asciiFbx(1, {{1, 0}}, video("\"QUJDR=\"")), BAD_CONTENT},
        {"a piece without quotes", asciiFbx(1, {{1, 0}}, video("\"QUJD\", QUJD")), BAD_CONTENT},
        {"an empty piece", asciiFbx(1, {{1, 0}}, video("\"\"")), BAD_CONTENT},
        // Only a video's content is decoded.
        {"content of another object",
         asciiFbx(1, {{1, 0}}, "\tTexture: 801, \"Texture::t\", \"\" {\n\t\tContent: \"QU:D\"\n\t}\n"), ""},
    };
    // assimp makes a video of an object keyed with any beginning of "Video".
    const auto keyed = [&](const std::string& key) {
        return replaced(asciiFbx(1, {{1, 0}}, video("\"QU:D\"")), "Video: 800", key + ": 800");
    };
    cases.push_back({"a video keyed V", keyed("V"), BAD_CONTENT});
    cases.push_back({"a video keyed Vide", keyed("Vide"), BAD_CONTENT});
    cases.push_back({"an object keyed past Video", keyed("Videos"), ""});
    // The file the fuzzed one was made from, as its tool wrote it, with its ':' put back in.
    const std::string original = test::readFile(ASSIMP_MODELS + "FBX/box_orphant_embedded_texture.fbx");
    cases.push_back({"the embedded texture assimp ships", original, ""});
    cases.push_back({"that texture with a ':'", replaced(original, "6uo=", ":uo="), BAD_CONTENT});
    expectStatuses("model.fbx", cases);
}

// assimp splits ASCII FBX tokens at form feeds, ends a ';' comment at a CR or form feed as well as
// at a LF, reads files whose lines end in CR alone, and ends a key at its ':' even when a value
// follows without a space: the check reads the text the same way, so what it refuses cannot hide
// behind any of them, and files written with them still load.
TEST(SceneFileCheck, AsciiFbxIsTokenisedAsAssimpTokenisesIt)
{
    const std::string tree = asciiFbx(2, {{1, 0}, {2, 1}});
    const std::string cycle = asciiFbx(2, {{1, 0}, {2, 1}, {2, 2}});
    const std::string selfLink = "\tC: \"OO\",2,2\n";
    const std::string model2 = "\tModel: 2, \"Model::m2\", \"Null\" {";
    const std::string texture = test::readFile(MALFORMED + "embedded-content-not-base64.fbx");
    const std::string secondVideo = "\n\tVideo: 2957776707121";
    expectStatuses(
        "model.fbx",
        {
            {"CR line ends", replacedEvery(tree, '\n', "\r"), ""},
            {"CRLF line ends", replacedEvery(tree, '\n', "\r\n"), ""},
            {"form feeds for tabs", replacedEvery(tree, '\t', "\f"), ""},
            {"a comment ended by a CR", replaced(tree, model2, "\t; a note\r" + model2), ""},
            {"keys right before their values", replaced(tree, model2, "\tModel:2,\"Model::m2\",\"Null\"{"), ""},
            {"a cycle in a file of CR line ends", replacedEvery(cycle, '\n', "\r"), MODEL_CYCLE},
            {"a cycle in a file of CRLF line ends", replacedEvery(cycle, '\n', "\r\n"), MODEL_CYCLE},
            {"a cycle behind a comment ended by a CR", replaced(cycle, selfLink, "\t;\r" + selfLink), MODEL_CYCLE},
            {"a cycle behind a comment ended by a form feed", replaced(cycle, selfLink, "\t;\f" + selfLink),
             MODEL_CYCLE},
            {"a parent ID after a form feed", replaced(cycle, selfLink, "\tC: \"OO\",2\f,\f2\n"), MODEL_CYCLE},
            {"a model's key right before its ID", replaced(cycle, model2, "\tModel:2,\"Model::m2\",\"Null\"{"),
             MODEL_CYCLE},
            {"a model's ID after a form feed", replaced(cycle, model2, "\tModel:\f2,\"Model::m2\",\"Null\"{"),
             MODEL_CYCLE},
            {"a long array behind a comment ended by a CR",
             replaced(tree, model2, "\t;\r\tVertices: *99999 {\n\t\ta: 0\n\t}\n" + model2), LONG_ARRAY},
            {"a number past 64 bits in a file of CR line ends",
             replacedEvery(asciiFbx(1, {{1, 0}}, "\tX: 99999999999999999999\n"), '\n', "\r"), FBX_NUMBER},
            {"a crashing texture behind a comment ended by a CR",
             replaced(texture, secondVideo, "\n\t;\r" + secondVideo.substr(1)), BAD_CONTENT},
        });
}

// Text without scopes is not tokenised as ASCII FBX unless it holds a '*', and text without the
// word POLYLINE is not split into DXF lines: an array count or a polyline alone is still seen.
TEST(SceneFileCheck, HazardsAreFoundWithoutTheMarkersOfTheirFormat)
{
    expectStatuses("model.fbx", {
                                    {"an array count without any scope", "Vertices: *99999999\n", LONG_ARRAY},
                                    {"a polyline in text with neither", "  0\nPOLYLINE\n 72\n-1\n", DXF_COUNT},
                                });
}

// A polyline's own vertex and face counts (codes 71 and 72) may not pass the file's size; in its
// vertices the same codes are face corners, which may be negative (a hidden edge).
TEST(SceneFileCheck, DxfPolylineCountsAreBoundedByTheFile)
{
    const std::string original = test::readFile(ASSIMP_MODELS + "DXF/issue_2229.dxf");
    const std::string header = " 71\n     8\n 72\n     6\n";
    expectStatuses("model.dxf",
                   {
                       {"polyface meshes a tool wrote", original, ""},
                       {"a negative face corner", replaced(original, " 72\n     2\n 73\n", " 72\n    -2\n 73\n"), ""},
                       {"a face count of -1", replaced(original, header, " 71\n     8\n 72\n    -1\n"), DXF_COUNT},
                       {"a vertex count past the file", replaced(original, header, " 71\n999999\n 72\n     6\n"),
                        DXF_COUNT},
                       // An application's block shifts which lines are codes and which values.
                       {"a count after an application's block",
                        replaced(original, header, "102\n{ACAD\n}\n 71\n     8\n 72\n    -1\n"), DXF_COUNT},
                   });
}

// Lines end at "\r\n", "\r" or "\n" wherever they fall, the last one also at the end of the text;
// a "\n\r" is two line ends, with an empty line between them.
TEST(SceneFileCheck, DxfLinesEndWhereAssimpEndsThem)
{
    const auto polyline = [](const std::string& end, const std::string& last) {
        return "  0" + end + "POLYLINE" + end + "\t72" + end + "-1" + last;
    };
    const CheckCase cases[] = {
        {"\\n", polyline("\n", "\n"), DXF_COUNT},
        {"\\r\\n", polyline("\r\n", "\r\n"), DXF_COUNT},
        {"\\r", polyline("\r", "\r"), DXF_COUNT},
        {"no end after the count", polyline("\n", ""), DXF_COUNT},
        {"\\r\\n, no end after the count", polyline("\r\n", ""), DXF_COUNT},
        {"a long value before the count", "  0\nPOLYLINE\n  8\n" + std::string(40, 'L') + "\n 72\n-1", DXF_COUNT},
        {"\\n\\r: the count is a code", polyline("\n\r", "\n\r"), ""},
        {"a count after a block cut by an empty line", "  0\nPOLYLINE\n102\n{A\nx\n\n 72\n-1\n", DXF_COUNT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkSceneFile(c.bytes), c.status);
    }
}

// Arrays and index lists are read a word at a time: a byte that splits, joins or spoils them is
// found at every place it may take within a word and in the bytes after the last whole word.
TEST(SceneFileCheck, ColladaListsAreReadAtEveryByte)
{
    // Nine values of one to nine digits, so that the spaces fall at every place in a word.
    const std::string values = "1 22 333 4444 55555 666666 7777777 88888888 999999999";
    const std::string withValues = replaced(TRIANGLE_DAE, "count=\"9\">0 0 0 1 0 0 0 1 0<",
                                            "count=\"9\">" + values + "<");
    const std::string indices = "0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2";
    const std::string withIndices = replaced(TRIANGLE_DAE, "<p>0 1 2</p>", "<p>" + indices + "</p>");
    ASSERT_EQ(checkSceneFile(withValues), "");
    ASSERT_EQ(checkSceneFile(withIndices), "");
    for (size_t at = 0; at < values.size(); ++at) {
        if (values[at] != ' ')
            continue;
        SCOPED_TRACE("a space at " + std::to_string(at));
        const auto separated = [&](char c) {
            std::string spaced = values;
            spaced[at] = c;
            return replaced(TRIANGLE_DAE, "count=\"9\">0 0 0 1 0 0 0 1 0<", "count=\"9\">" + spaced + "<");
        };
        for (const char space : {'\t', '\r', '\n'})
            EXPECT_EQ(checkSceneFile(separated(space)), "");
        // A control byte or one past ASCII is part of a value: two values become one.
        for (const char joining : {'\x01', '\x0b', '\x1f', '\xc3'})
            EXPECT_EQ(checkSceneFile(separated(joining)), ACCESSOR_PAST_ARRAY);
    }
    for (size_t at = 0; at < indices.size(); ++at) {
        SCOPED_TRACE("an index byte at " + std::to_string(at));
        const auto spoilt = [&](char c) {
            std::string list = indices;
            list[at] = c;
            return replaced(TRIANGLE_DAE, "<p>0 1 2</p>", "<p>" + list + "</p>");
        };
        for (const char fine : {'\t', '\n', '+', '-', '7'})
            EXPECT_EQ(checkSceneFile(spoilt(fine)), "");
        for (const char stray : {'x', '.', '\x01', '\x80', '\xff'})
            EXPECT_EQ(checkSceneFile(spoilt(stray)), INDEX_LIST);
    }
}

// assimp gives up on a whole part or exponent past 64 bits without moving past it and logs the
// rest of the text, again for every value left in a Collada array (minutes for a large one) and
// once per number in ASCII FBX: such numbers are refused, whatever fraction, sign or leading
// zeros they carry, and numbers up to the largest 64-bit value still load.
TEST(SceneFileCheck, NumbersPastSixtyFourBitsAreRefused)
{
    const std::string values = ">0 0 0 1 0 0 0 1 0<";
    const auto firstValue = [&](const std::string& value) {
        return replaced(TRIANGLE_DAE, values, ">" + value + " 0 0 1 0 0 0 1 0<");
    };
    expectStatuses(
        "model.dae",
        {
            {"the largest 64-bit whole part", firstValue("18446744073709551615"), ""},
            {"leading zeros", firstValue("000000018446744073709551615.5"), ""},
            {"a long fraction", firstValue("-0.123456789012345678901234567890"), ""},
            {"a long fraction without a whole part", firstValue(".99999999999999999999999"), ""},
            {"a long fraction after a comma", firstValue("1,99999999999999999999999"), ""},
            {"a large exponent that fits", firstValue("1e30"), ""},
            {"one past the largest", firstValue("18446744073709551616"), COLLADA_NUMBER},
            {"twenty nines", firstValue("99999999999999999999"), COLLADA_NUMBER},
            {"negative", firstValue("-99999999999999999999"), COLLADA_NUMBER},
            {"with a fraction", firstValue("123456789012345678901.5"), COLLADA_NUMBER},
            {"an exponent", firstValue("1e99999999999999999999"), COLLADA_NUMBER},
            {"a negative exponent", firstValue("1.5E-99999999999999999999"), COLLADA_NUMBER},
            {"the last value", replaced(TRIANGLE_DAE, values, ">0 0 0 1 0 0 0 1 99999999999999999999<"),
             COLLADA_NUMBER},
            {"spelt as entities", firstValue("999999999999999999&#57;&#x39;"), COLLADA_NUMBER},
            {"spelt with entities longer than ten characters",
             firstValue("999999999999999999&#0000000057;&#x0000000039;"), COLLADA_NUMBER},
            {"nineteen digits and a long entity's space", firstValue("9999999999999999999&#0000000032;9"), ""},
            {"behind a comment", replaced(TRIANGLE_DAE, values, "><!-- -->99999999999999999999 0 0 1 0 0 0 1 0<"),
             COLLADA_NUMBER},
            {"in a CDATA section", replaced(TRIANGLE_DAE, values, "><![CDATA[99999999999999999999 0 0 1 0 0 0 1 0]]><"),
             COLLADA_NUMBER},
        });
    const std::string connection = "\tC: \"OO\",1,0\n";
    const auto curve = [](const std::string& time) {
        return "\tAnimationCurve: 700, \"AnimCurve::\", \"\" {\n\t\tKeyTime: *1 {\n\t\t\ta: " + time + "\n\t\t}\n\t}\n";
    };
    expectStatuses(
        "model.fbx",
        {
            {"an ID of the largest 64-bit value",
             replaced(asciiFbx(1, {{1, 0}}), connection, connection + "\tC: \"OO\",18446744073709551615,0\n"), ""},
            {"a vertex with a long fraction",
             replaced(asciiFbx(1, {{1, 0}}), "a: 0,0,0", "a: 0.123456789012345678901234567890,0,0"), ""},
            {"a connection's ID past it",
             replaced(asciiFbx(1, {{1, 0}}), connection, connection + "\tC: \"OO\",99999999999999999999,0\n"),
             FBX_NUMBER},
            {"a key time past it", asciiFbx(1, {{1, 0}}, curve("-99999999999999999999")), FBX_NUMBER},
            {"a number right after a key", asciiFbx(1, {{1, 0}}, "\tX:99999999999999999999\n"), FBX_NUMBER},
        });
}

// The values of a Collada array are looked at a word at a time: a number past 64 bits is found
// wherever it falls within a word, and a long fraction is never taken for one.
TEST(SceneFileCheck, LongNumbersAreFoundAtEveryByte)
{
    const std::string values = "count=\"9\">0 0 0 1 0 0 0 1 0<";
    for (size_t spaces = 0; spaces < 48; ++spaces) {
        SCOPED_TRACE(std::to_string(spaces) + " spaces before");
        const auto padded = [&](const std::string& first, const std::string& last) {
            return replaced(TRIANGLE_DAE, values,
                            "count=\"9\">" + std::string(spaces, ' ') + first + " 0 0 1 0 0 0 1 " + last + "<");
        };
        EXPECT_EQ(checkSceneFile(padded("0.999999999999999999999", "0")), "");
        EXPECT_EQ(checkSceneFile(padded("0", "1.999999999999999999999")), "");
        EXPECT_EQ(checkSceneFile(padded("100000000000000000000", "0")), COLLADA_NUMBER);
        EXPECT_EQ(checkSceneFile(padded("0", "100000000000000000000")), COLLADA_NUMBER);
        EXPECT_EQ(checkSceneFile(padded("0", "1e100000000000000000000")), COLLADA_NUMBER);
    }
}

// Binary FBX 7.4: records with 32-bit offsets, the model tree's records only.
class BinaryFbxWriter
{
public:
    BinaryFbxWriter() : bytes_(std::string("Kaydara FBX Binary  \0\x1a\0", 23)) { u32(7400); }

    // Opens a record; its properties follow until the next open() or close().
    void open(const std::string& name)
    {
        starts_.push_back(bytes_.size());
        u32(0); // end offset, patched by close()
        u32(0); // property count
        u32(0); // property bytes
        bytes_ += static_cast<char>(name.size());
        bytes_ += name;
        propertiesAt_ = bytes_.size();
    }
    void int64(int64_t value)
    {
        bytes_ += 'L';
        for (int i = 0; i < 8; ++i)
            bytes_ += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
        countProperty();
    }
    void string(const std::string& value)
    {
        bytes_ += 'S';
        u32(static_cast<uint32_t>(value.size()));
        bytes_ += value;
        countProperty();
    }
    // A double array of `length` values whose stored bytes are `stored` zero bytes, uncompressed
    // unless the encoding says 1 (deflate).
    void doubles(uint32_t length, uint32_t stored, uint32_t encoding = 0)
    {
        bytes_ += 'd';
        u32(length);
        u32(encoding);
        u32(stored);
        bytes_ += std::string(stored, '\0');
        countProperty();
    }
    void close(bool nested)
    {
        if (nested)
            bytes_ += std::string(13, '\0');
        patch(starts_.back(), static_cast<uint32_t>(bytes_.size()));
        starts_.pop_back();
    }
    std::string finish() { return bytes_ + std::string(13, '\0'); }

private:
    void u32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes_ += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    void patch(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    void countProperty()
    {
        const size_t start = starts_.back();
        uint32_t count = 0;
        for (int i = 0; i < 4; ++i)
            count |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[start + 4 + static_cast<size_t>(i)])) << (8 * i);
        patch(start + 4, count + 1);
        patch(start + 8, static_cast<uint32_t>(bytes_.size() - propertiesAt_));
    }

    std::string bytes_;
    std::vector<size_t> starts_;
    size_t propertiesAt_ = 0;
};

std::string binaryFbx(int models, const std::vector<ModelLink>& links, uint32_t arrayLength = 0,
                      uint32_t arrayStored = 0, uint32_t arrayEncoding = 0)
{
    BinaryFbxWriter fbx;
    fbx.open("Objects");
    for (int m = 1; m <= models; ++m) {
        fbx.open("Model");
        fbx.int64(m);
        fbx.string("m" + std::to_string(m) + std::string("\0\x01Model", 7));
        fbx.string("Null");
        fbx.close(false);
    }
    if (arrayStored > 0) {
        fbx.open("Geometry");
        fbx.int64(99);
        fbx.open("Vertices");
        fbx.doubles(arrayLength, arrayStored, arrayEncoding);
        fbx.close(false);
        fbx.close(true);
    }
    fbx.close(true);
    fbx.open("Connections");
    for (const ModelLink& link : links) {
        fbx.open("C");
        fbx.string("OO");
        fbx.int64(link.child);
        fbx.int64(link.parent);
        fbx.close(false);
    }
    fbx.close(true);
    return fbx.finish();
}

// assimp takes a file for binary FBX by the first 18 bytes of its magic and skips the rest of it.
std::string withShortMagic(std::string bytes)
{
    bytes.replace(18, 3, std::string(3, '\0'));
    return bytes;
}

// The binary tokeniser's records give the same model tree; arrays and cut files are stepped over
// by their stored sizes, never past the end.
TEST(SceneFileCheck, BinaryFbxIsHeldToTheSameBounds)
{
    // The array's stored size, 24 bytes, raised to 127: past its record and the file.
    std::string overrun = binaryFbx(1, {{1, 0}}, 3, 24);
    overrun[overrun.find(std::string("\x03\0\0\0\0\0\0\0\x18", 9)) + 8] = '\x7f';
    const CheckCase cases[] = {
        {"a tree", binaryFbx(3, {{1, 0}, {2, 1}, {3, 1}}), ""},
        {"an array as long as its bytes", binaryFbx(1, {{1, 0}}, 3, 24), ""},
        {"a model parented to itself", binaryFbx(2, {{1, 0}, {2, 1}, {2, 2}}), MODEL_CYCLE},
        {"a chain past the depth limit", binaryFbx(257, chain(257)), MODEL_DEPTH},
        {"twenty doubling levels", binaryFbx(40, doubling(20)), MODEL_COUNT},
        {"an array past the end of its record", overrun, "Malformed binary FBX array"},
        {"a cut file", binaryFbx(3, {{1, 0}}).substr(0, 60), "Malformed binary FBX record"},
        // 0x20000003 doubles are 24 bytes once their size wraps at 32 bits.
        {"an array whose size wraps", binaryFbx(1, {{1, 0}}, 0x20000003, 24), "Malformed binary FBX array"},
        {"a compressed array its bytes could hold", binaryFbx(1, {{1, 0}}, 3096, 24, 1), ""},
        {"a compressed array its bytes could never inflate to", binaryFbx(1, {{1, 0}}, 3097, 24, 1),
         "Malformed binary FBX array"},
        {"a compressed array of four gigabytes", binaryFbx(1, {{1, 0}}, 0x1ffffffe, 189, 1),
         "Malformed binary FBX array"},
        {"a tree behind the short magic", withShortMagic(binaryFbx(3, {{1, 0}, {2, 1}, {3, 1}})), ""},
        {"a cycle behind the short magic", withShortMagic(binaryFbx(2, {{1, 0}, {2, 1}, {2, 2}})), MODEL_CYCLE},
        {"four gigabytes behind the short magic", withShortMagic(binaryFbx(1, {{1, 0}}, 0x1ffffffe, 189, 1)),
         "Malformed binary FBX array"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkSceneFile(c.bytes), c.status);
        if (!c.status.empty()) {
            EXPECT_EQ(importStatus(dir.write("model.fbx", c.bytes).string()), c.status);
        }
    }
}

// A file a tool wrote still loads with the magic's last bytes changed, as assimp skips them.
TEST(SceneFileCheck, BinaryFbxIsKnownByTheMagicAssimpCompares)
{
    const std::string box = test::readFile(ASSIMP_MODELS + "FBX/box.fbx");
    expectStatuses("model.fbx", {{"as written", box, ""}, {"the magic's last bytes zeroed", withShortMagic(box), ""}});
}

// Tags inside comments and CDATA are no tags to the XML parser, so they are none to the check.
TEST(SceneFileCheck, MarkupInsideCommentsAndCdataIsText)
{
    const std::string bad =
        R"(<accessor source="#a" count="5" stride="3"><param/></accessor><float_array id="a" count="x"/>)";
    EXPECT_EQ(checkSceneFile("<COLLADA><!-- " + bad + " --></COLLADA>"), "");
    EXPECT_EQ(checkSceneFile("<COLLADA><x><![CDATA[" + bad + "]]></x></COLLADA>"), "");
    EXPECT_EQ(checkSceneFile("<COLLADA>" + bad + "</COLLADA>"), ARRAY_COUNT);
}

// Entities, the DOCTYPE and whitespace in attributes are decoded as assimp's XML parser decodes
// them, so that an accessor finds the array assimp gives it; the values of an array are those the
// parser hands assimp.
TEST(SceneFileCheck, ColladaIsReadAsItsXmlParserReadsIt)
{
    const std::string arrayId = "id=\"tri-pos-array\"";
    const std::string source = "source=\"#tri-pos-array\"";
    const std::string values = "count=\"9\">0 0 0 1 0 0 0 1 0<";
    const auto empty = [&](const std::string& text) { return replaced(text, values, "count=\"0\"><"); };
    const auto nested = [](int depth) {
        return replaced(TRIANGLE_DAE, "<asset>",
                        "<asset><extra>" + repeated("<e>", depth) + repeated("</e>", depth) + "</extra>");
    };
    const std::string doctype = replaced(TRIANGLE_DAE, "<COLLADA xmlns",
                                         "<!DOCTYPE COLLADA [<!ENTITY e \"> <!--\">]><COLLADA xmlns");
    const std::string longEntity = replaced(TRIANGLE_DAE, arrayId, "id=\"tri-pos-arr&#0000000097;y\"");
    const std::string nulEntity = replaced(TRIANGLE_DAE, arrayId, "id=\"tri-pos-array&#0;x\"");
    const std::string spaces = replaced(replaced(TRIANGLE_DAE, arrayId, "id=\"tri-pos\tarray\""), source,
                                        "source=\"#tri-pos\r\narray\"");
    expectStatuses("model.dae",
                   {
                       {"an id spelt with an entity longer than ten characters", longEntity, ""},
                       {"that id on an empty array", empty(longEntity), ACCESSOR_PAST_ARRAY},
                       {"an id cut short by a NUL entity", nulEntity, ""},
                       {"that id on an empty array", empty(nulEntity), ACCESSOR_PAST_ARRAY},
                       {"a tab in the array's id, CR LF in the accessor's", spaces, ""},
                       {"those on an empty array", empty(spaces), ACCESSOR_PAST_ARRAY},
                       {"a DOCTYPE quoting a comment opener", doctype, ""},
                       {"that DOCTYPE before an empty array", empty(doctype), ACCESSOR_PAST_ARRAY},
                       {"values after a comment",
                        replaced(TRIANGLE_DAE, values, "count=\"9\"><!-- -->0 0 0 1 0 0 0 1 0<"), ""},
                       {"values in CDATA", replaced(TRIANGLE_DAE, values, "count=\"9\"><![CDATA[0 0 0 1 0 0 0 1 0]]><"),
                        ""},
                       // The parser hands assimp the first piece of text only.
                       {"values split by a comment",
                        replaced(TRIANGLE_DAE, values, "count=\"9\">0 0 0 1<!-- -->0 0 0 1 0<"), ACCESSOR_PAST_ARRAY},
                       {"elements nested 1,000 deep", nested(1000), ""},
                       {"elements nested 2,000 deep", nested(2000), "Collada elements nested too deeply"},
                   });
}

} // namespace
} // namespace qalder::fbx

namespace qalder::fbx {
namespace {

// A deflated entry (one stored deflate block) whose directory promises 2,000 times its size.
std::string deflatedPromising(const std::string& content)
{
    std::string block;
    block += '\x01'; // the last block, stored
    for (const size_t half : {content.size(), ~content.size()}) {
        block += static_cast<char>(half & 0xff);
        block += static_cast<char>((half >> 8) & 0xff);
    }
    block += content;
    std::string zip = storedZip({{"scene.dae", block, static_cast<uint32_t>(block.size() * 2000)}});
    // Method 8 (deflate) in the local header and in the directory entry.
    zip[8] = 8;
    zip[zip.find("PK\x01\x02") + 10] = 8;
    return zip;
}

} // namespace

// A zipped Collada scene is checked by the files inside it, which assimp inflates and reads; an
// archive whose directory lies or promises more than a scene may take is refused before assimp
// inflates anything.
TEST(SceneFileCheck, ZippedColladaIsCheckedByTheFilesInside)
{
    const std::string malformed = test::readFile(MALFORMED + "empty-array-under-accessor.dae");
    const std::string wellFormed = test::readFile(ASSIMP_MODELS + "Collada/cube_triangulate.dae");
    const std::string whole = storedZip({{"scene.dae", wellFormed}});
    // assimp aborts on an entry it reads whole whose checksum does not match, texture or scene.
    std::string badChecksum = storedZip({{"scene.dae", wellFormed}, {"texture.png", "not what it was"}});
    badChecksum[badChecksum.find("not what") + 4] = 'N';
    std::string emptyWithChecksum = storedZip({{"scene.dae", wellFormed}, {"empty.txt", ""}});
    emptyWithChecksum[emptyWithChecksum.rfind("PK\x01\x02") + 16] = 1;
    std::string offsetPast = whole;
    offsetPast.replace(offsetPast.size() - 6, 4, "\xff\xff\xff\x7f");
    // The entry a manifest names is the scene, whatever its extension and however it is spelt.
    const auto named = [&](const std::string& root, const std::string& entry, const std::string& scene) {
        return storedZip(
            {{"manifest.xml", "<?xml version=\"1.0\"?><dae_root>" + root + "</dae_root>"}, {entry, scene}});
    };
    expectStatuses(
        "scene.zae",
        {
            {"a real tool's archive", test::readFile(ASSIMP_MODELS + "Collada/human.zae"), ""},
            {"a well-formed scene", whole, ""},
            {"a malformed scene inside", storedZip({{"scene.dae", malformed}}), ACCESSOR_PAST_ARRAY},
            {"a malformed scene beside a good one", storedZip({{"a.dae", wellFormed}, {"B.DAE", malformed}}),
             ACCESSOR_PAST_ARRAY},
            {"an archive inside", storedZip({{"inner.dae", whole}}), ZIP_IN_ZIP},
            {"a directory promising 4 GiB", storedZip({{"scene.dae", wellFormed, 0xfffffff0u}}), ZIP_TOO_LARGE},
            {"a deflated entry promising more than deflate packs", deflatedPromising(wellFormed), ZIP_TOO_LARGE},
            {"an entry whose bytes do not match its checksum", badChecksum, ZIP_CHECKSUM},
            {"an empty entry with a checksum", emptyWithChecksum, ZIP_CHECKSUM},
            // The zip reader takes bytes before an archive as a stub and reads it all the same.
            {"an archive behind text", wellFormed + badChecksum, ZIP_CHECKSUM},
            {"a whole archive behind text", "stub " + whole, ""},
            {"the directory cut off", whole.substr(0, whole.size() - 10), ZIP_DIRECTORY},
            {"the directory's offset past it", offsetPast, ZIP_OUTSIDE},
            {"a manifest naming a scene that is no .dae", named("scene.xml", "scene.xml", wellFormed), ""},
            {"that scene malformed", named("scene.xml", "scene.xml", malformed), ACCESSOR_PAST_ARRAY},
            {"named through dots, an escape and a backslash", named("./dir\\scene%2Exml", "dir/scene.xml", malformed),
             ACCESSOR_PAST_ARRAY},
            {"named in CDATA after a comment", named("<!-- --><![CDATA[scene.xml]]>", "scene.xml", malformed),
             ACCESSOR_PAST_ARRAY},
            {"a manifest naming no scene",
             storedZip({{"manifest.xml", "<scene>scene.dae</scene>"}, {"scene.dae", wellFormed}}), ZIP_MANIFEST},
            {"a manifest's empty dae_root", storedZip({{"manifest.xml", "<dae_root/>"}, {"scene.dae", wellFormed}}),
             ZIP_MANIFEST},
            // Only the manifest at the top of the archive is the scene's.
            {"a manifest of something else in a folder",
             storedZip({{"META-INF/manifest.xml", "<manifest/>"}, {"scene.dae", wellFormed}}), ""},
        });
}

} // namespace qalder::fbx
