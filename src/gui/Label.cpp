/*
 * Turns a label's text and bitmap font into a model. build lays the text out with a pen that
 * handles tab stops, newlines and kerning, recording each drawn glyph and how many glyphs each
 * page uses. It then orders the glyphs by page with a counting sort and fills one mesh with a quad
 * per glyph. Each page that draws anything gets its own transparent emissive surface over that
 * page's range of the mesh. set_text and set_font rebuild the label; checkedText bounds the text's
 * length first.
 */
#include "gui/Label.h"

#include "core/Error.h"
#include "resources/BitmapFont.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/SurfaceAssembly.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qalder {

namespace {

/// A glyph the layout draws, with the lower-left corner of its quad.
struct PlacedGlyph
{
    const BMFChar* glyph;
    Vector2 origin;
};

/// The text, or the fatal error when it is longer than a label shows.
const String& checkedText(const String& text)
{
    // A length equal to maxTextLength is still accepted.
    if (text.length() > Label::maxTextLength)
        reportError(1, String(String("Cannot show a text of ", String(text.length()), " bytes in a label: "),
                              "a label shows at most ", String(Label::maxTextLength)));
    return text;
}

} // namespace

Label::Label(BitmapFont* font, const String& text) : GuiElement(), text_(checkedText(text)), font_(font)
{
    build();
}

Label::Label(const Label& other) : GuiElement(other), text_(other.text_), font_(other.font_) {}

Label::~Label() = default;

void Label::set_text(const String& text)
{
    text_ = checkedText(text);
    build();
}

void Label::set_font(BitmapFont* font)
{
    // With a null font, build returns at once and the previous model stays.
    font_ = SharedPtr<BitmapFont>(font);
    build();
}

void Label::centerMesh()
{
    Model* model = get_model();
    // A label that has not been built is left as it is.
    if (!model || model->surfaces.count() == 0 || !model->getSurface(0)->mesh)
        return;
    Mesh& mesh = *model->getSurface(0)->mesh;
    for (uint32_t i = 0; i < mesh.positions.count(); ++i)
        mesh.positions[i].x -= get_width() * 0.5f;
    mesh.markChanged();
}

void Label::build()
{
    if (!font_)
        return;
    BitmapFont& font = *font_;
    uint16_t lineHeightBits = 0;
    // The line height is the first two bytes of the font's common block, read in native byte
    // order; memcpy makes no demand on their alignment.
    std::memcpy(&lineHeightBits, font.common, 2);
    const float lineHeight = float(lineHeightBits);

    // Layout: where each drawn glyph goes, and how many each page draws. The pages and the
    // mesh are then filled once each, sized in advance, so a build is linear in the text.
    const uint32_t pageCount = font.pages.count();
    std::vector<PlacedGlyph> placed;
    std::vector<uint32_t> perPage(pageCount, 0);
    // The pen starts one line height below the origin, because layout Z points up and text runs
    // downward from the top.
    Vector2 start(get_padding().x, -lineHeight);
    Vector2 pen = start;
    Vector2 low(0, 0);
    Vector2 high(0, 0);
    const BMFChar* previous = nullptr;
    for (uint32_t i = 0; i < text_.length(); ++i) {
        // The byte is read as signed char, so bytes of 128 and above become negative. These are
        // looked up as absent and advance like a space.
        const int32_t code = static_cast<signed char>(text_.c_str()[i]);
        if (code == '\t') {
            // A font without glyphs has no tab width: the tab then moves nothing.
            if (font.tabWidth != 0)
                pen.x = pen.x - float(uint32_t(int32_t(pen.x)) % font.tabWidth) + float(font.tabWidth);
            continue;
        }
        if (code == '\n') {
            start.y -= lineHeight;
            pen = start;
            continue;
        }
        const uint32_t at = code < 0 ? font.chars.count() : font.chars.find(uint32_t(code));
        if (code == ' ' || at == font.chars.count()) {
            pen.x += float(font.spaceAdvance);
            continue;
        }
        const BMFChar& g = font.chars[at].value;
        // A glyph on a page the font lacks has no image to show: it only advances.
        if (g.page >= pageCount) {
            pen.x += float(g.xadvance);
            continue;
        }
        if (previous && font.kerning.count() > 0) {
            const uint32_t second = font.kerning.find(g.id);
            if (second != font.kerning.count()) {
                const auto& firsts = font.kerning[second].value;
                const uint32_t first = firsts.find(previous->id);
                if (first != firsts.count())
                    pen.x += float(firsts[first].value);
            }
        }
        // yoffset is measured down from the top of the line. With lineHeight 32, pen.y -32,
        // yoffset 4 and height 20, o.y = -32 + 32 - 24 = -24, so the quad's top is at -4.
        const Vector2 o(pen.x + g.xoffset, pen.y + lineHeight - float(g.yoffset + g.height));
        if (placed.empty())
            placed.reserve(text_.length() - i);
        placed.push_back({&g, o});
        ++perPage[g.page];
        // low and high start at the origin, so the extent always includes it, and text without
        // glyphs gives a size of 0 by 0.
        low = Vector2(std::min(low.x, o.x), std::min(low.y, o.y));
        high = Vector2(std::max(high.x, o.x + g.width), std::max(high.y, o.y + g.height));
        pen.x += float(g.xadvance);
        previous = &g;
    }

    // The glyphs in page order (stable within a page): each page's quads are one run.
    std::vector<uint32_t> firstOfPage(pageCount, 0);
    // These are prefix sums: perPage {2, 0, 3} gives firstOfPage {0, 2, 2}.
    for (uint32_t p = 1; p < pageCount; ++p)
        firstOfPage[p] = firstOfPage[p - 1] + perPage[p - 1];
    std::vector<uint32_t> order(placed.size());
    {
        std::vector<uint32_t> next(firstOfPage);
        // Each glyph goes to the next free slot of its page, so glyphs keep their text order
        // within a page.
        for (uint32_t k = 0; k < placed.size(); ++k)
            order[next[placed[k].glyph->page]++] = k;
    }

    SharedPtr<Mesh> mesh(new Mesh());
    const uint32_t quads = uint32_t(placed.size());
    mesh->positions.setCapacity(quads * 4);
    mesh->normals.setCapacity(quads * 4);
    mesh->uvs.setCapacity(quads * 4);
    mesh->indices.setCapacity(quads * 6);
    for (uint32_t k : order) {
        const BMFChar& g = *placed[k].glyph;
        const Vector2& o = placed[k].origin;
        // An empty page texture has no image: its sides count as 0.
        const Texture* texture = font.pages[g.page].get();
        const float w = texture ? float(texture->getWidth()) : 0.0f;
        const float h = texture ? float(texture->getHeight()) : 0.0f;
        const uint32_t i0 = mesh->positions.count();
        mesh->positions.add(Vector3(o.x, 0, o.y));
        mesh->positions.add(Vector3(o.x + g.width, 0, o.y));
        mesh->positions.add(Vector3(o.x + g.width, 0, o.y + g.height));
        mesh->positions.add(Vector3(o.x, 0, o.y + g.height));
        for (int n = 0; n < 4; ++n)
            mesh->normals.add(Vector3(0, -1, 0));
        const float u0 = g.x / w;
        const float u1 = (g.x + g.width) / w;
        // Rows count from the top of the page image, so v is flipped. With h 256, y 0 and height
        // 20, v0 = 236/256 and v1 = 1.
        const float v0 = (h - g.y - g.height) / h;
        const float v1 = (h - g.y) / h;
        mesh->uvs.add(Vector2(u0, v0));
        mesh->uvs.add(Vector2(u1, v0));
        mesh->uvs.add(Vector2(u1, v1));
        mesh->uvs.add(Vector2(u0, v1));
        for (uint32_t n : {0u, 1u, 2u, 0u, 2u, 3u})
            mesh->indices.add(i0 + n);
    }

    // The size is the extent of the glyph quads, not the pen's advance.
    setSize(high.x - low.x, high.y - low.y);
    SharedPtr<Model> model(new Model(String("")));
    for (uint32_t p = 0; p < pageCount; ++p) {
        // Only pages that draw at least one glyph get a surface.
        if (perPage[p] == 0)
            continue;
        SharedPtr<Material> material(new Material(MT_TRANSPARENT));
        material->set_mode(DM_EMISSIVE);
        material->textures.add(TextureInfo{Transform(), font.pages[p]});
        // For page 2 in the example above, the range covers indices 12 to 29 and vertices 8 to 19.
        const SurfaceRange glyphs{firstOfPage[p] * 6, perPage[p] * 6, firstOfPage[p] * 4,
                                  (firstOfPage[p] + perPage[p]) * 4 - 1};
        model->surfaces.add(makeSurface(mesh, material, glyphs));
    }
    set_model(model.get());
    // A new model is visible by default, so the hidden state is carried over.
    if (isHidden())
        model->visible = false;
    // The size may have changed, so the label is placed in its parent again.
    notify(LT_ALL);
}

} // namespace qalder
