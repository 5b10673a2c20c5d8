#include "gui/Label.h"

#include "resources/BitmapFont.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace qalder {

namespace {

/// The geometry of one font page during one build.
struct PageHelper
{
    Array<Vector3> positions;
    Array<Vector2> uvs;
    Array<uint32_t> indices;
};

} // namespace

Label::Label(BitmapFont* font, const String& text) : GuiElement(), text_(text), font_(font)
{
    build();
}

Label::Label(const Label& other) : GuiElement(other), text_(other.text_), font_(other.font_) {}

Label::~Label() = default;

void Label::set_text(const String& text)
{
    text_ = text;
    build();
}

void Label::set_font(BitmapFont* font)
{
    font_ = SharedPtr<BitmapFont>(font);
    build();
}

void Label::centerMesh()
{
    Model* model = get_model();
    if (!model || model->surfaces.count() == 0 || !model->getSurface(0)->mesh)
        return;
    Mesh& mesh = *model->getSurface(0)->mesh;
    for (uint32_t i = 0; i < mesh.positions.count(); ++i)
        mesh.positions[i].x -= get_width() * 0.5f;
}

void Label::build()
{
    if (!font_)
        return;
    BitmapFont& font = *font_;
    uint16_t lineHeightBits = 0;
    std::memcpy(&lineHeightBits, font.common, 2);
    const float lineHeight = float(lineHeightBits);

    std::map<uint32_t, PageHelper> pages;
    Vector2 start(get_padding().x, -lineHeight);
    Vector2 pen = start;
    Vector2 low(0, 0);
    Vector2 high(0, 0);
    const BMFChar* previous = nullptr;
    for (uint32_t i = 0; i < text_.length(); ++i) {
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
        if (g.page >= font.pages.count()) {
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
        const Vector2 o(pen.x + g.xoffset, pen.y + lineHeight - float(g.yoffset + g.height));
        // An empty page texture has no image: its sides count as 0.
        const Texture* texture = font.pages[g.page].get();
        const float w = texture ? float(texture->getWidth()) : 0.0f;
        const float h = texture ? float(texture->getHeight()) : 0.0f;
        PageHelper& page = pages[g.page];
        const uint32_t i0 = page.positions.count();
        page.positions.add(Vector3(o.x, 0, o.y));
        page.positions.add(Vector3(o.x + g.width, 0, o.y));
        page.positions.add(Vector3(o.x + g.width, 0, o.y + g.height));
        page.positions.add(Vector3(o.x, 0, o.y + g.height));
        const float u0 = g.x / w;
        const float u1 = (g.x + g.width) / w;
        const float v0 = (h - g.y - g.height) / h;
        const float v1 = (h - g.y) / h;
        page.uvs.add(Vector2(u0, v0));
        page.uvs.add(Vector2(u1, v0));
        page.uvs.add(Vector2(u1, v1));
        page.uvs.add(Vector2(u0, v1));
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
            page.indices.add(i0 + k);
        low = Vector2(std::min(low.x, o.x), std::min(low.y, o.y));
        high = Vector2(std::max(high.x, o.x + g.width), std::max(high.y, o.y + g.height));
        pen.x += float(g.xadvance);
        previous = &g;
    }

    SharedPtr<Mesh> mesh(new Mesh());
    setSize(high.x - low.x, high.y - low.y);
    SharedPtr<Model> model(new Model(String("")));
    for (auto& [number, page] : pages) {
        const uint32_t base = mesh->positions.count();
        const uint32_t first = mesh->indices.count();
        for (uint32_t k = 0; k < page.positions.count(); ++k) {
            mesh->positions.add(page.positions[k]);
            mesh->normals.add(Vector3(0, -1, 0));
            mesh->uvs.add(page.uvs[k]);
        }
        for (uint32_t k = 0; k < page.indices.count(); ++k)
            mesh->indices.add(page.indices[k] + base);
        SharedPtr<Material> material(new Material(MT_TRANSPARENT));
        material->set_mode(DM_EMISSIVE);
        material->textures.add(TextureInfo{Transform(), font.pages[number]});
        SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
        surface->material = material;
        surface->mesh = mesh;
        surface->firstIndex = first;
        surface->indexCount = page.indices.count();
        surface->firstVertex = base;
        surface->lastVertex = mesh->positions.count() - 1;
        model->surfaces.add(surface);
    }
    set_model(model.get());
    if (isHidden())
        model->visible = false;
    notify(LT_ALL);
}

} // namespace qalder
