/*
 * Tests the binary FNT font loader in two ways: on in-memory bytes through load(), and through a
 * ResourcePool with the standard loaders registered. The file-scope blocks are built once by the
 * support writers. The cases join them in different orders, pad them, cut them or corrupt them.
 * Successful loads are checked for glyphs, kerning, common fields, pages and advances. Failures
 * are checked only by the loader's error text, with nothing logged.
 */
#include "loaders/font/FNTLoader.h"
#include "loaders/ResourceLoaders.h"
#include "resources/BitmapFont.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"
#include "tests/support/BitmapFonts.h"
#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyImages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace qalder;
using namespace qalder::test;

namespace {

// Magic plus version byte 3; the "version 2" case below shows any other version fails with code
// -3.
const std::string header("BMF\3", 4);
// Every case reuses these blocks. The pages block names one page, and no load() case writes that
// file, so pages[0] is expected to stay empty there.
const std::string info = fntBlock(1, std::string(20, 'i'));
const std::string common = fntBlock(2, fntCommon(16, 12, 1));
const std::string pages = fntBlock(3, fntPages({"p.tga"}));
const std::string chars = fntBlock(4, fntChars(sampleGlyphs()));

// Pairs the font with the loader's error text, so failing cases can compare the code.
struct Loaded
{
    SharedPtr<BitmapFont> font;
    String error;
};

// Uses a loader built with a null pool and parses the stream under the name "fonts/f.fnt". A null
// or non-font resource becomes a null font through the dynamic_cast.
Loaded load(const std::string& bytes)
{
    std::istringstream stream(bytes);
    FNTLoader loader(nullptr);
    SharedPtr<Resource> resource = loader.Load(stream, "fonts/f.fnt");
    return {SharedPtr<BitmapFont>(dynamic_cast<BitmapFont*>(resource.get())), loader.error};
}

// Only p0.tga is written, so the font's second page comes back null while the first page resolves
// relative to the font's directory.
TEST(FNTLoader, FillsGlyphsKerningPagesAndAdvancesFromThePool)
{
    TempDir dir;
    dir.write("fonts/p0.tga", tinyTga());
    const std::string path = dir.write("fonts/f.fnt", sampleFont()).string();
    SharedPtr<ResourcePool> pool(new ResourcePool());
    registerResourceLoaders(*pool);
    LogCapture log; // the missing second page is logged by the pool
    SharedPtr<BitmapFont> font = pool->getBitmapFont(String(path.c_str()));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->name, String(path.c_str()));

    ASSERT_EQ(font->chars.count(), 3u);
    const BMFChar& b = font->chars.getOrInsert('b');
    EXPECT_EQ(b.width, 4);
    EXPECT_EQ(b.height, 12);
    EXPECT_EQ(b.xoffset, -1);
    EXPECT_EQ(b.yoffset, 3);
    EXPECT_EQ(b.xadvance, 6);
    EXPECT_EQ(b.page, 1);
    EXPECT_EQ(b.chnl, 15);
    EXPECT_EQ(font->chars.getOrInsert('V').x, 10);

    // Second character first: "AV" is found under 'V', then 'A'.
    ASSERT_EQ(font->kerning.count(), 2u);
    EXPECT_EQ(font->kerning.getOrInsert('V').getOrInsert('A'), -2);
    EXPECT_EQ(font->kerning.getOrInsert('A').getOrInsert('V'), -3);

    EXPECT_EQ(font->spaceAdvance, 8u);
    EXPECT_EQ(font->tabWidth, 32u);
    EXPECT_EQ(font->common[0], 16);
    EXPECT_EQ(font->common[2], 12);
    EXPECT_EQ(font->common[8], 2);

    ASSERT_EQ(font->pages.count(), 2u);
    ASSERT_TRUE(font->pages[0]);
    EXPECT_EQ(font->pages[0]->name, String((dir.path() / "fonts/p0.tga").string().c_str()));
    EXPECT_FALSE(font->pages[1]);

    // Not kept by the pool: every request reads the file again.
    EXPECT_NE(pool->getBitmapFont(String(path.c_str())).get(), font.get());
}

TEST(FNTLoader, OddlySizedBlocksAreReadUpToTheirSize)
{
    const std::string longCommon = fntBlock(2, fntCommon(16, 12, 1) + std::string(9, '\x7f'));
    const std::string spareChars = fntBlock(4, fntChars(sampleGlyphs()) + "xyz");
    const std::string noGlyphs = fntBlock(4, "");
    const std::string twice = fntBlock(4, fntChars({{'A', 0, 0, 2, 2, 0, 0, 3, 0}, {'A', 0, 0, 6, 2, 0, 0, 7, 0}}));
    const std::string kerning = fntBlock(5, fntKerning({{'A', 'V', -2}, {'A', 'V', 5}, {'V', 'A', -1}}));
    struct Case
    {
        const char* name;
        std::string bytes;
        uint32_t glyphs;
        uint32_t space;
    };
    // With no glyphs the space advance is 0, and the tab width is then 0 as well.
    const Case cases[] = {
        {"common block longer than the record", header + info + longCommon + pages + chars, 3, 8},
        {"chars block with spare bytes", header + info + common + pages + spareChars + kerning, 3, 8},
        {"no glyphs", header + info + common + pages + noGlyphs, 0, 0},
        {"a later glyph replaces one of the same id", header + info + common + pages + twice, 1, 4},
        {"blocks in another order", header + chars + pages + kerning + common + info, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = load(c.bytes);
        ASSERT_TRUE(loaded.font) << loaded.error.c_str();
        EXPECT_EQ(loaded.font->chars.count(), c.glyphs);
        EXPECT_EQ(loaded.font->spaceAdvance, c.space);
        EXPECT_EQ(loaded.font->tabWidth, c.space * 4);
        EXPECT_EQ(loaded.font->common[0], 16);
        EXPECT_EQ(loaded.font->common[8], 1);
        ASSERT_EQ(loaded.font->pages.count(), 1u);
        EXPECT_FALSE(loaded.font->pages[0]);
    }
    // For a repeated kerning pair the later record wins. "AV" is given -2 and then 5, so 'V','A'
    // reads 5, while "VA" keeps its single -1.
    SharedPtr<BitmapFont> font = load(header + info + common + pages + chars + kerning).font;
    ASSERT_TRUE(font);
    EXPECT_EQ(font->kerning.getOrInsert('V').getOrInsert('A'), 5);
    EXPECT_EQ(font->kerning.getOrInsert('A').getOrInsert('V'), -1);
    EXPECT_EQ(load(header + info + longCommon + pages + chars).font->common[15], 0x7f);
}

// Codes seen here: -3 for a bad or missing version, -2 for an unknown block type, and -4 for a
// missing required block or any size that reaches past the end of the bytes.
TEST(FNTLoader, MalformedFilesFailWithTheirCode)
{
    std::string bigInfo = info;
    bigInfo[4] = '\x7f'; // size 0x7f000014
    const std::string whole = header + info + common + pages + chars;
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"version 2", "BMF\2" + info + common + pages + chars, "Error while loading font! Code:-3"},
        {"no version", "BMF", "Error while loading font! Code:-3"},
        {"unknown block type", whole + fntBlock(6, ""), "Error while loading font! Code:-2"},
        {"no chars block", header + info + common + pages, "Error while loading font! Code:-4"},
        {"no info block", header + common + pages + chars, "Error while loading font! Code:-4"},
        {"nothing after the version", header, "Error while loading font! Code:-4"},
        {"cut in a block size", whole + "\5\1", "Error while loading font! Code:-4"},
        {"cut in the glyphs", whole.substr(0, whole.size() - 1), "Error while loading font! Code:-4"},
        {"page name without its end", header + info + common + "\3\4\0\0\0abcd", "Error while loading font! Code:-4"},
        {"pages past the end", header + info + common + fntBlock(3, "a") + "\xff\xff",
         "Error while loading font! Code:-4"},
        {"info size past the end", header + bigInfo, "Error while loading font! Code:-4"},
        {"chars past the end", header + info + common + pages + "\4\xff\xff\xff\xff",
         "Error while loading font! Code:-4"},
    };
    // A fresh capture per case checks that failures are reported only through the error string,
    // never through the log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Loaded loaded = load(c.bytes);
        EXPECT_FALSE(loaded.font);
        EXPECT_EQ(loaded.error, String(c.error));
        EXPECT_EQ(log.text(), "");
    }
}

// Reads the demo font from the source tree through the pool. Each glyph rectangle must fit inside
// its page texture's width and height.
TEST(FNTLoader, LoadsTheDemoFontRasterisedFromAnOutlineFont)
{
    // Written by FreeType's rasteriser (tools/make-demo-font), not by the tests' own writer
    // alone: every glyph must lie on its page and the face's kerning must arrive.
    SharedPtr<ResourcePool> pool(new ResourcePool());
    registerResourceLoaders(*pool);
    const std::string path = std::string(QALDER_SOURCE_DIR) + "/demo/Fonts/DejaVuSans16.fnt";
    SharedPtr<BitmapFont> font = pool->getBitmapFont(String(path.c_str()));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->chars.count(), 95u);
    EXPECT_EQ(font->common[0], 19);
    ASSERT_EQ(font->pages.count(), 1u);
    ASSERT_TRUE(font->pages[0]);
    const Texture& page = *font->pages[0];
    for (const auto& entry : font->chars) {
        SCOPED_TRACE(testing::Message() << "character " << entry.key);
        EXPECT_LE(entry.value.x + entry.value.width, page.getWidth());
        EXPECT_LE(entry.value.y + entry.value.height, page.getHeight());
    }
    EXPECT_GT(font->kerning.count(), 0u);
    EXPECT_GT(font->spaceAdvance, 0u);
}

TEST(FNTLoader, TextAndXmlFontsAreAFatalError)
{
    LogCapture log;
    // Text and XML prefixes, and even the two bytes "BM", end in a fatal error, not an error code;
    // fatalText captures its message.
    for (const std::string bytes : {"info face=\"x\"", "<?xml version", "BM"})
        EXPECT_EQ(fatalText([&] { load(bytes); }), "XML and Text FNT files not supported yet");
}

} // namespace
