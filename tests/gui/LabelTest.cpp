/*
 * Checks how Label turns text into glyph quads from a bitmap font that FNTLoader reads from text
 * in memory. The tests cover pen advance, kerning, tabs, line feeds and unknown bytes, one surface
 * per font page in text order, the label's size, centring, the text length limit, and fonts with
 * no tab width or with an empty page slot. The origins helper reads back the first vertex of each
 * quad.
 */
#include "gui/Label.h"
#include "loaders/font/FNTLoader.h"
#include "resources/BitmapFont.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "tests/support/BitmapFonts.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

using namespace qalder;
using namespace qalder::test;

namespace {

/// The sample font without page textures: line height 16, space 8, tab 32.
SharedPtr<BitmapFont> sample()
{
    std::istringstream stream(sampleFont());
    FNTLoader loader(nullptr);
    SharedPtr<Resource> font = loader.Load(stream, "f.fnt");
    // If the loaded resource is not a BitmapFont the cast yields null, which the tests catch with
    // ASSERT_TRUE(font).
    return SharedPtr<BitmapFont>(dynamic_cast<BitmapFont*>(font.get()));
}

using Origins = std::vector<std::pair<float, float>>;

/// The lower-left corner (x, z) of every glyph quad of surface s.
Origins origins(const Label& label, uint32_t s)
{
    Origins out;
    const Surface* surface = label.get_model()->getSurface(s);
    // Steps by 4 because each glyph is a quad of four vertices; lastVertex is inclusive.
    for (uint32_t i = surface->firstVertex; i <= surface->lastVertex; i += 4)
        out.emplace_back(surface->mesh->positions[i].x, surface->mesh->positions[i].z);
    return out;
}

TEST(Label, LaysGlyphsOutWithKerningTabsAndLineFeeds)
{
    SharedPtr<BitmapFont> font = sample();
    ASSERT_TRUE(font);
    struct Case
    {
        const char* name;
        const char* text;
        Origins page0;
    };
    // 'A' has x offset 1 and its bottom 14 below the origin; the pen starts at 0.
    const Case cases[] = {
        {"kerned pair", "AV", {{1, -14}, {9, -14}}},
        {"kerning across a blank", "V A", {{0, -14}, {16, -14}}},
        {"tab from 0", "\tA", {{33, -14}}},
        {"tab from 11", "A\tA", {{1, -14}, {33, -14}}},
        // The pen stands at 35 before the tab, at 64 after it; then "VA" is kerned by -3.
        {"tab from 35, kerned across", "AVAV\tA", {{1, -14}, {9, -14}, {17, -14}, {25, -14}, {62, -14}}},
        {"line feed", "A\nA", {{1, -14}, {1, -30}}},
        {"missing character", "zA", {{9, -14}}},
        {"byte past 127",
         "\xe9"
         "A",
         {{9, -14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh label, so no layout carries over between cases.
        SharedPtr<Label> label(new Label(font.get(), c.text));
        ASSERT_NE(label->get_model(), nullptr);
        // These texts use only page 0 glyphs, so exactly one surface is expected.
        ASSERT_EQ(label->get_model()->surfaces.count(), 1u);
        EXPECT_EQ(origins(*label, 0), c.page0);
    }
}

TEST(Label, OneSurfacePerPageAndTheTextsExtentAsSize)
{
    SharedPtr<BitmapFont> font = sample();
    SharedPtr<Label> label(new Label(font.get(), "AV\nb"));
    ASSERT_EQ(label->get_model()->surfaces.count(), 2u);
    EXPECT_EQ(origins(*label, 0), (Origins{{1, -14}, {9, -14}}));
    // 'b' is on page 1 and sits on the second line: x offset -1, and a bottom 15 below a line
    // origin 16 down gives -31.
    EXPECT_EQ(origins(*label, 1), (Origins{{-1, -31}}));
    const Surface* second = label->get_model()->getSurface(1);
    // Page 0 holds two glyphs, so page 1 starts after 2 × 6 indices and 2 × 4 vertices.
    EXPECT_EQ(second->firstIndex, 12u);
    EXPECT_EQ(second->indexCount, 6u);
    EXPECT_EQ(second->firstVertex, 8u);
    EXPECT_EQ(second->material->get_mode(), DM_EMISSIVE);
    // x from -1 to 19, z from -31 up to the origin.
    EXPECT_FLOAT_EQ(label->get_width(), 20);
    EXPECT_FLOAT_EQ(label->get_height(), 31);

    // An empty text leaves no surfaces and a width of 0.
    label->set_text("");
    EXPECT_EQ(label->get_model()->surfaces.count(), 0u);
    EXPECT_EQ(label->get_width(), 0);

    label->set_text("AV");
    // Centring moves every quad left by 9.5 and leaves z alone.
    label->centerMesh();
    EXPECT_EQ(origins(*label, 0), (Origins{{1 - 9.5f, -14}, {9 - 9.5f, -14}}));
}

TEST(Label, PagesTakingTurnsKeepTheirGlyphsInTextOrder)
{
    SharedPtr<BitmapFont> font = sample();
    // 'b' (page 1) advances 6 with x offset -1; "Ab" has no kerning.
    SharedPtr<Label> label(new Label(font.get(), "bAbA"));
    ASSERT_EQ(label->get_model()->surfaces.count(), 2u);
    EXPECT_EQ(origins(*label, 0), (Origins{{7, -14}, {24, -14}}));
    EXPECT_EQ(origins(*label, 1), (Origins{{-1, -15}, {16, -15}}));
    const Surface* first = label->get_model()->getSurface(0);
    const Surface* second = label->get_model()->getSurface(1);
    // Although the pages alternate in the text, each page's vertices form one block: page 0 holds
    // 0 to 7 and page 1 holds 8 to 15.
    EXPECT_EQ(first->lastVertex, 7u);
    EXPECT_EQ(second->firstVertex, 8u);
    EXPECT_EQ(second->lastVertex, 15u);
    const Mesh& mesh = *second->mesh;
    // Four glyphs at six indices each.
    EXPECT_EQ(mesh.indices.count(), 24u);
    // Every index of the page 1 surface must point into that surface's own vertex range.
    for (uint32_t i = second->firstIndex; i < second->firstIndex + second->indexCount; ++i)
        EXPECT_GE(mesh.indices[i], second->firstVertex) << i;
}

TEST(Label, TextsPastTheLimitAreRefusedAndTheLabelKeptAsItWas)
{
    SharedPtr<BitmapFont> font = sample();
    // Blanks: the longest text is taken without drawing a million glyphs.
    const std::string limit(Label::maxTextLength, ' ');
    // A text of exactly maxTextLength bytes is accepted.
    SharedPtr<Label> label(new Label(font.get(), String(limit.c_str())));
    EXPECT_EQ(label->get_text().length(), Label::maxTextLength);
    label->set_text("AV");
    const Model* before = label->get_model();
    // One byte past the limit, which gives the 1048577 in the message.
    const std::string over = limit + "V";
    // fatalText captures the fatal message. Afterwards the text and the model must be the ones set
    // before the refusal.
    EXPECT_EQ(fatalText([&] { label->set_text(String(over.c_str())); }),
              "Cannot show a text of 1048577 bytes in a label: a label shows at most 1048576");
    EXPECT_STREQ(label->get_text().c_str(), "AV");
    EXPECT_EQ(label->get_model(), before);
    // The constructor refuses an over-long text with the same message.
    EXPECT_EQ(fatalText([&] { SharedPtr<Label> refused(new Label(font.get(), String(over.c_str()))); }),
              "Cannot show a text of 1048577 bytes in a label: a label shows at most 1048576");
}

TEST(Label, FontsWithoutTabWidthOrWithMissingPagesDrawWhatTheyCan)
{
    // A font built by hand with only common[0], two chars and one page slot that holds no texture.
    SharedPtr<BitmapFont> font(new BitmapFont("f.fnt"));
    font->common[0] = 16;
    font->chars.insert('A', BMFChar{'A', 0, 0, 10, 12, 1, 2, 11, 0, 0});
    font->chars.insert('B', BMFChar{'B', 0, 0, 10, 12, 0, 2, 7, 3, 0});
    font->pages.add(SharedPtr<Texture>()); // a page whose texture the pool could not give
    SharedPtr<Label> label(new Label(font.get(), "\tBA"));
    ASSERT_EQ(label->get_model()->surfaces.count(), 1u);
    // Only one glyph quad, at x 8, is expected from the three bytes.
    EXPECT_EQ(origins(*label, 0), (Origins{{8, -14}}));
    // The single empty page slot gives the surface's material no texture.
    EXPECT_FALSE(label->get_model()->getSurface(0)->material->textures[0].texture);
}

} // namespace
