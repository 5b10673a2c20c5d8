// GUI elements drawn by the deferred renderer over a rendered scene: a GUI scene seen through a
// screen-space orthographic camera in the viewport layer above the scene's camera, checked in
// the final target's pixels.
#include "app/Viewport.h"
#include "app/Window.h"
#include "core/EngineConfig.h"
#include "gui/Label.h"
#include "gui/Panel.h"
#include "render/DeferredLightingDevice.h"
#include "resources/BitmapFont.h"
#include "resources/Material.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PrimitiveModels.h"
#include "scene/Scene.h"
#include "tests/support/BitmapFonts.h"
#include "tests/support/FinalPixels.h"
#include "tests/support/RendererWindowTest.h"
#include "tests/support/TempDir.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qalder;
using namespace qalder::test;

namespace {

constexpr uint32_t Width = 64;
constexpr uint32_t Height = 48;

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

/// 255 x the fraction, as the 8-bit target rounds it.
int channel(float fraction)
{
    return int(std::lround(std::fmin(fraction, 1.0f) * 255.0f));
}

// What a surface of colour c shows under a white light along the viewing axis: the light and
// the renderer's base light.
Rgb lit(float r, float g, float b)
{
    constexpr float Light = 1.08f;
    return {channel(r * Light), channel(g * Light), channel(b * Light)};
}

/// A 16 x 16 RGBA page image: the pixels for which opaque(x, y) holds (y counted from the top,
/// as a font's glyph records count it) have the colour and full alpha, the others are clear.
void writePage(const std::filesystem::path& path, const Rgb& colour, const std::function<bool(int, int)>& opaque)
{
    FIBITMAP* bitmap = FreeImage_Allocate(16, 16, 32);
    for (int y = 0; y < 16; ++y) {
        // FreeImage keeps the bottom row first.
        BYTE* row = FreeImage_GetScanLine(bitmap, 15 - y);
        for (int x = 0; x < 16; ++x) {
            bool on = opaque(x, y);
            row[x * 4 + FI_RGBA_RED] = BYTE(on ? colour.r : 0);
            row[x * 4 + FI_RGBA_GREEN] = BYTE(on ? colour.g : 0);
            row[x * 4 + FI_RGBA_BLUE] = BYTE(on ? colour.b : 0);
            row[x * 4 + FI_RGBA_ALPHA] = BYTE(on ? 255 : 0);
        }
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, path.c_str()));
    FreeImage_Unload(bitmap);
}

/// A font of line height 10 on two pages. 'T' and 'L' are 6 x 8 cells of page 0, white where
/// their letter's bar is: the top half of 'T', the two left columns of 'L'. 'Y' is a 6 x 8 cell
/// of page 1, all yellow. Each glyph sits 1 below the line's top and advances by 8.
SharedPtr<BitmapFont> writeFont(const TempDir& dir)
{
    const Rgb white{255, 255, 255};
    writePage(dir / "t0.png", white, [](int x, int y) { return (x < 6 && y < 4) || (x >= 8 && x < 10 && y < 8); });
    writePage(dir / "t1.png", {255, 255, 0}, [](int x, int y) { return x < 6 && y < 8; });
    const std::vector<FontGlyph> glyphs = {
        {'L', 8, 0, 6, 8, 0, 1, 8, 0},
        {'T', 0, 0, 6, 8, 0, 1, 8, 0},
        {'Y', 0, 0, 6, 8, 0, 1, 8, 1},
    };
    dir.write("t.fnt", std::string("BMF\3", 4) + fntBlock(1, std::string(20, 'i')) + fntBlock(2, fntCommon(10, 8, 2)) +
                           fntBlock(3, fntPages({"t0.png", "t1.png"})) + fntBlock(4, fntChars(glyphs)));
    ResourcePool pool;
    return pool.getBitmapFont(String((dir / "t.fnt").c_str()));
}

/// A real renderer with the shipped default materials and one open window whose viewport shows
/// a red wall, lit by a white sun, through a perspective camera in layer 0, and a GUI scene
/// through a screen-space camera in layer 1: one unit a pixel, x to the right and z up from the
/// window's top-left corner, lit by a white sun of its own. Nothing logged may be an error.
class GuiDrawingDisplay : public RendererWindowTest
{
public:
    void SetUp() override
    {
        openRendererWindow(Width, Height);
        if (HasFatalFailure())
            return;
        world = makeScene();
        SharedPtr<Camera> eye(new Camera(60.0f, float(Width) / float(Height), 1.0f, 100.0f));
        world->add(eye.get());
        viewport->addCamera(0, eye);
        SharedPtr<Model> wall(new Model(String("wall")));
        wall->surfaces.add(createPlaneSurface(40.0f, 40.0f));
        wall->surfaces[0]->material->color = Color(1.0f, 0.0f, 0.0f, 1.0f);
        SharedPtr<Object> backdrop(new Object(Object::OT_DEFAULT));
        backdrop->set_model(wall.get());
        backdrop->setPosition(0.0f, 10.0f, 0.0f);
        world->add(backdrop.get());
        addSun(*world);

        gui = makeScene();
        guiCamera = SharedPtr<Camera>(new Camera(0.0f, float(Width), 0.0f, -float(Height), 1.0f, 10.0f));
        guiCamera->setPosition(0.0f, -5.0f, 0.0f);
        gui->add(guiCamera.get());
        viewport->addCamera(1, guiCamera);
        addSun(*gui);
    }
    void TearDown() override
    {
        waitRender();
        for (const SharedPtr<Scene>& scene : scenes_)
            scene->clear();
        kept_.clear();
        guiCamera = nullptr;
        world = nullptr;
        gui = nullptr;
        scenes_.clear();
        partitions_.clear();
        closeRendererWindow();
    }

    /// A panel of the size and colour (in its default lit material), kept by the test.
    SharedPtr<Panel> panel(float width, float height, const Color& colour)
    {
        SharedPtr<Panel> made(new Panel(width, height));
        made->get_model()->getSurface(0)->material->color = colour;
        kept_.push_back(made);
        return made;
    }
    /// Keeps the element alive until the scenes are cleared.
    template <class T> T* keep(const SharedPtr<T>& element)
    {
        kept_.push_back(element);
        return element.get();
    }

    /// Draws a few frames and reads the final target.
    void drawFrames()
    {
        for (int i = 0; i < 3; ++i)
            renderer->render();
        renderer->waitRender();
        pixels_ = readFinalPixels(*window);
        ASSERT_EQ(pixels_.size(), size_t(window->get_width()) * window->get_height() * 4);
    }
    /// The colour drawn at pixel (x, y), counted from the window's top left as the GUI is.
    Rgb at(int x, int y) const
    {
        const int width = int(window->get_width());
        const int height = int(window->get_height());
        size_t i = (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }

    SharedPtr<Scene> world;
    SharedPtr<Scene> gui;
    SharedPtr<Camera> guiCamera;

private:
    SharedPtr<Scene> makeScene()
    {
        partitions_.emplace_back(new Partition());
        scenes_.emplace_back(new Scene(partitions_.back().get()));
        return scenes_.back();
    }
    /// A white sun shining along +Y, the direction both cameras look.
    void addSun(Scene& scene)
    {
        SharedPtr<DirectionalLight> sun(new DirectionalLight());
        sun->setRotation(Quaternion(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)));
        sun->set_color(Color(1.0f, 1.0f, 1.0f, 1.0f));
        scene.add(sun.get());
        kept_.push_back(sun);
    }

    std::vector<SharedPtr<Partition>> partitions_;
    std::vector<SharedPtr<Scene>> scenes_;
    std::vector<SharedPtr<Object>> kept_;
    std::vector<uint8_t> pixels_;
};

struct Probe
{
    const char* what;
    int x, y;
    Rgb want;
};

} // namespace

TEST_F(GuiDrawingDisplay, PanelAndLabelGlyphsShowOverTheScene)
{
    TempDir dir;
    SharedPtr<BitmapFont> font = writeFont(dir);
    ASSERT_TRUE(font);
    // A green panel 40 x 20 with its top-left corner at pixel (4, 4); its label's origin goes
    // to (4 + 1 + 2, 4 + 1 + 3) = (7, 8) by the panel's padding and its own margin.
    SharedPtr<Panel> back = panel(40.0f, 20.0f, Color(0.0f, 0.5f, 0.0f, 1.0f));
    back->set_padding(Vector2(1.0f, 1.0f));
    back->setPosition(4.0f, 0.0f, -4.0f);
    gui->add(back.get());
    Label* text = keep(SharedPtr<Label>(new Label(font.get(), "TLY")));
    text->set_margin(Vector2(2.0f, 3.0f));
    text->set_hAlign(GHA_LEFT);
    text->set_vAlign(GVA_TOP);
    back->addChild(text);

    drawFrames();
    const Rgb red = lit(1.0f, 0.0f, 0.0f);
    const Rgb green = lit(0.0f, 0.5f, 0.0f);
    const Rgb white{255, 255, 255};
    // Each glyph cell spans rows 9 to 16; 'T' columns 7 to 12, 'L' 15 to 20, 'Y' 23 to 28.
    const Probe probes[] = {
        {"the scene left of the panel", 3, 10, red},
        {"the scene below the panel", 20, 24, red},
        {"the scene right of the panel", 44, 10, red},
        {"the panel's top-left pixel", 4, 4, green},
        {"the panel's bottom-right pixel", 43, 23, green},
        {"the bar of 'T'", 9, 10, white},
        {"under the bar of 'T': its page is clear there", 9, 15, green},
        {"the stem of 'L'", 16, 15, white},
        {"right of the stem of 'L'", 18, 15, green},
        {"'Y' from the second page", 25, 12, {255, 255, 0}},
        {"above the glyphs: the label's margin", 9, 8, green},
        {"beyond the text", 36, 12, green},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.what);
        EXPECT_EQ(at(probe.x, probe.y), probe.want);
    }
}

TEST_F(GuiDrawingDisplay, AlignmentByMarginAndPaddingFollowsAResizedWindow)
{
    // A grey panel as large as the window with padding (4, 3); in it a green 10 x 6 panel to
    // the bottom right with margin (2, 1), and a white 8 x 8 panel in the centre.
    SharedPtr<Panel> root = panel(float(Width), float(Height), Color(0.25f, 0.25f, 0.25f, 1.0f));
    root->set_padding(Vector2(4.0f, 3.0f));
    gui->add(root.get());
    SharedPtr<Panel> corner = panel(10.0f, 6.0f, Color(0.0f, 0.5f, 0.0f, 1.0f));
    corner->set_margin(Vector2(2.0f, 1.0f));
    corner->set_hAlign(GHA_RIGHT);
    corner->set_vAlign(GVA_BOTTOM);
    root->addChild(corner.get());
    SharedPtr<Panel> middle = panel(8.0f, 8.0f, Color(1.0f, 1.0f, 1.0f, 1.0f));
    middle->set_hAlign(GHA_CENTER);
    middle->set_vAlign(GVA_CENTER);
    root->addChild(middle.get());

    const Rgb grey = lit(0.25f, 0.25f, 0.25f);
    const Rgb green = lit(0.0f, 0.5f, 0.0f);
    const Rgb white{255, 255, 255};
    struct Size
    {
        uint32_t width, height;
    };
    for (const Size size : {Size{Width, Height}, Size{96, 80}}) {
        const int w = int(size.width);
        const int h = int(size.height);
        SCOPED_TRACE(testing::Message() << "window " << w << " x " << h);
        if (window->get_width() != size.width) {
            // What a game does on its window's resize event: the viewport, the GUI camera and
            // the root follow the window, and the children are placed again.
            window->onResize(size.width, size.height);
            viewport->width = size.width;
            viewport->height = size.height;
            guiCamera->setOrthogonal(0.0f, float(w), 0.0f, -float(h), 1.0f, 10.0f);
            root->resize(float(w), float(h));
            // The resize made the root a new quad model with the default material.
            root->get_model()->getSurface(0)->material->color = Color(0.25f, 0.25f, 0.25f, 1.0f);
            for (GuiElement* child : {static_cast<GuiElement*>(corner.get()), static_cast<GuiElement*>(middle.get())})
                child->set_hAlign(child->get_hAlign());
        }
        drawFrames();
        // The corner panel's right edge stands 4 + 2 in from the window's, its bottom 3 + 1.
        const Probe probes[] = {
            {"the root's top-left pixel", 0, 0, grey},
            {"the corner panel's bottom-right pixel", w - 7, h - 5, green},
            {"the corner panel's top-left pixel", w - 16, h - 10, green},
            {"right of the corner panel: its margin", w - 6, h - 5, grey},
            {"below the corner panel: its margin", w - 7, h - 4, grey},
            {"left of the corner panel", w - 17, h - 7, grey},
            {"above the corner panel", w - 10, h - 11, grey},
            {"the middle panel's top-left pixel", w / 2 - 4, h / 2 - 4, white},
            {"the middle panel's bottom-right pixel", w / 2 + 3, h / 2 + 3, white},
            {"left of the middle panel", w / 2 - 5, h / 2, grey},
            {"below the middle panel", w / 2, h / 2 + 4, grey},
        };
        for (const Probe& probe : probes) {
            SCOPED_TRACE(probe.what);
            EXPECT_EQ(at(probe.x, probe.y), probe.want);
        }
    }
}

TEST_F(GuiDrawingDisplay, ALabelChangedAfterItWasDrawnRedrawsItsNewGeometry)
{
    TempDir dir;
    SharedPtr<BitmapFont> font = writeFont(dir);
    ASSERT_TRUE(font);
    const Rgb green = lit(0.0f, 0.5f, 0.0f);
    const Rgb white{255, 255, 255};
    const Rgb yellow{255, 255, 0};
    // The label "TLY", 22 wide, starts at x = 4 + 1 + 14 = 19 in a green panel 40 x 20 at
    // (4, 4): 'T' over columns 19 to 24, 'L' 27 to 32, 'Y' 35 to 40, rows 9 to 16.
    struct Case
    {
        const char* change;
        std::function<void(Label&)> apply;
        std::vector<Probe> after;
    };
    const Case cases[] = {
        {"centred in place: the mesh moves 11 to the left",
         [](Label& label) { label.centerMesh(); },
         {{"the bar of 'T'", 10, 10, white},
          {"the stem of 'L'", 16, 15, white},
          {"'Y'", 26, 12, yellow},
          {"where 'Y' was", 37, 12, green}}},
        {"a new text",
         [](Label& label) { label.set_text("YT"); },
         {{"'Y' where 'T' was", 21, 12, yellow},
          {"the bar of 'T' where 'L' was", 29, 10, white},
          {"where 'Y' was", 37, 12, green}}},
        {"aligned to the right: 40 - 1 - 14 - 22 = 3 into the panel",
         [](Label& label) { label.set_hAlign(GHA_RIGHT); },
         {{"the bar of 'T'", 9, 10, white},
          {"the stem of 'L'", 15, 15, white},
          {"'Y'", 25, 12, yellow},
          {"where 'Y' was", 37, 12, green}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        SharedPtr<Panel> back = panel(40.0f, 20.0f, Color(0.0f, 0.5f, 0.0f, 1.0f));
        back->set_padding(Vector2(1.0f, 1.0f));
        back->setPosition(4.0f, 0.0f, -4.0f);
        gui->add(back.get());
        Label* text = keep(SharedPtr<Label>(new Label(font.get(), "TLY")));
        text->set_margin(Vector2(14.0f, 3.0f));
        text->set_hAlign(GHA_LEFT);
        text->set_vAlign(GVA_TOP);
        back->addChild(text);

        drawFrames();
        const Probe before[] = {
            {"the bar of 'T' before", 21, 10, white},
            {"the stem of 'L' before", 27, 15, white},
            {"'Y' before", 37, 12, yellow},
            {"left of the text before", 10, 10, green},
        };
        for (const Probe& probe : before) {
            SCOPED_TRACE(probe.what);
            EXPECT_EQ(at(probe.x, probe.y), probe.want);
        }

        c.apply(*text);
        drawFrames();
        for (const Probe& probe : c.after) {
            SCOPED_TRACE(probe.what);
            EXPECT_EQ(at(probe.x, probe.y), probe.want);
        }
        gui->remove(back.get());
    }
}
