/*
 * Runs GUI snippets through the script fixture, each after a shared prelude that loads the sample
 * bitmap font from a temporary file and defines a padded root panel and a place() helper. The
 * fixture installs the resource loaders for its lifetime, so the prelude's pool can read the font.
 * The single test compares each snippet's returned string, or the exception it raises, with the
 * expected text.
 */
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "tests/support/BitmapFonts.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::SnippetCase;
using qalder::test::TempDir;

namespace {

/// Scripts with the sample font (see BitmapFonts.h) and a 100 x 50 panel with padding 5 at
/// the origin; `place` reports where an element ended up, as "x,z".
class GuiApiTest : public test::ScriptFixture
{
protected:
    // Installing the loaders lets pool.getBitmapFont in the prelude read the .fnt file. The
    // destructor resets the installer to null, so fixtures made afterwards do not inherit it.
    GuiApiTest() { setResourceLoaderInstaller(&registerResourceLoaders); }
    ~GuiApiTest() override { setResourceLoaderInstaller(nullptr); }

    // Builds the script text that precedes every case. The font path is spliced into a script
    // string literal, so the script engine reads the file when the snippet runs.
    std::string prelude()
    {
        const std::string path = dir.write("sample.fnt", test::sampleFont()).string();
        return "ResourcePool pool;\n"
               "BitmapFont@ font = pool.getBitmapFont(\"" +
               path +
               "\");\n"
               "Panel@ makeRoot() { Panel p(100, 50); p.padding = Vector2(5, 5); return p; }\n"
               "String@ place(Entity@ e) { return String(e.position.x) + \",\" + String(e.position.z); }\n";
    }

    // Owns the directory holding sample.fnt, which must still exist when the script loads it.
    TempDir dir;
};

// Worked positions: right alignment gives x = 100 - 5 - 2 - 19 = 74, and bottom alignment gives z
// = -(50 - 5 - 3 - 14) = -28. A 10 x 20 panel centred sits at (100 - 10) / 2 = 45, and at the top
// it sits at -(5 + 3) = -8. A 30 x 10 panel on the right sits at 100 - 5 - 2 - 30 = 63, and at the
// bottom at -(50 - 5 - 3 - 10) = -32. The null-parent case expects 100 - 5 - 10 = 85 even after
// root moves to x 50, so the detached panel keeps its place.
TEST_F(GuiApiTest, ScriptsBuildAlignAndReadBackATree)
{
    // "AV" spans 19 x 14; the panel's padding and the child's margin (2, 3) add up to 7 and 8.
    const SnippetCase cases[] = {
        {"a label aligned right and bottom",
         "Panel@ root = makeRoot(); Label l(font, \"AV\"); l.margin = Vector2(2, 3); root.addChild(l);"
         " l.hAlign = GHA_RIGHT; l.vAlign = GVA_BOTTOM; return place(l);",
         "74,-28"},
        {"a layout change after new text places by the new size",
         "Panel@ root = makeRoot(); Label l(font, \"AV\"); l.setParent(root); l.margin = Vector2(2, 3);"
         " l.hAlign = GHA_RIGHT; l.text = \"A\"; l.margin = Vector2(2, 3); return place(l) + \" \" + l.text;",
         "82,0 A"},
        {"a panel aligned centre and top",
         "Panel@ root = makeRoot(); Panel p(10, 20); p.margin = Vector2(2, 3); root.addChild(p);"
         " p.hAlign = GHA_CENTER; p.vAlign = GVA_TOP; return place(p);",
         "45,-8"},
        {"resize places the panel again",
         "Panel@ root = makeRoot(); Panel p; p.margin = Vector2(2, 3); root.addChild(p);"
         " p.hAlign = GHA_RIGHT; p.resize(30, 10); return place(p);",
         "63,0"},
        {"the copy takes the source's size and layout",
         "Panel source(30, 10); source.margin = Vector2(2, 3); source.hAlign = GHA_RIGHT;"
         " Panel@ root = makeRoot(); Panel copy(source); root.addChild(copy); copy.vAlign = GVA_BOTTOM;"
         " return place(copy) + \" \" + String(copy.margin.y);",
         "63,-32 3"},
        {"margin and padding read back times the X scale",
         "Panel p; p.setScale(2); p.margin = Vector2(2, 3); p.padding = Vector2(4, 5);"
         " return String(p.margin.x) + \",\" + String(p.margin.y) + \" \" + String(p.padding.x) + \",\""
         " + String(p.padding.y);",
         "4,6 8,10"},
        {"the alignment getters ignore their argument",
         "Label l(font, \"A\"); l.hAlign = GHA_CENTER; l.vAlign = GVA_BOTTOM;"
         " return String(l.get_hAlign(GHA_LEFT) == GHA_CENTER) + \" \" + String(l.get_vAlign(GVA_TOP) == GVA_BOTTOM);",
         "true true"},
        {"hide and show",
         "Panel@ root = makeRoot(); Panel p; root.addChild(p); root.hide(); bool hidden = p.isHidden();"
         " root.show(); return String(hidden) + \" \" + String(p.isHidden());",
         "true false"},
        {"a null parent detaches and keeps the place",
         "Panel@ root = makeRoot(); Panel p(10, 20); root.addChild(p); p.hAlign = GHA_RIGHT; p.setParent(null);"
         " root.setPosition(50, 0, 0); return place(p);",
         "85,0"},
        {"a null child", "makeRoot().addChild(null); return \"no\";", "!Cannot add a null child"},
        {"text and font",
         "Label l(font, \"AV\"); Label copy(l); l.text = \"b\"; BitmapFont@ held = l.font; bool same = held is font; l.set_font(null);"
         " return l.text + \" \" + copy.text + \" \" + String(same) + \" \" + String(l.font is null);",
         "b AV true true"},
        {"casts",
         "Panel p; GuiElement@ g = p; Entity@ e = p; Object@ o = p; Label l(font, \"A\");"
         " return String(cast<Panel>(g) is p) + \" \" + String(cast<Panel>(e) is p) + \" \""
         " + String(cast<Panel>(o) is p) + \" \" + String(cast<Panel>(cast<GuiElement>(l)) is null) + \" \""
         " + String(cast<Label>(g) is null) + \" \" + String(cast<GuiElement>(Object()) is null) + \" \""
         " + String(o.objectType == OT_GUI);",
         "true true true true true true true"},
    };
    // An expected text starting with '!' is the exception message the snippet must raise, as in
    // the null-child case.
    expectResults(cases, prelude());
}

} // namespace
