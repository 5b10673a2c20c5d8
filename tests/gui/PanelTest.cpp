/*
 * Checks Panel, a GUI element whose model is a single quad spanning its width to the right of its
 * origin and its height downward along z. Resize rebuilds the quad and places the panel again
 * against its parent. A copy takes the layout and builds a model of its own.
 */
#include "gui/Panel.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace qalder;

namespace {

/// The quad's corners as (x, z) pairs, in vertex order.
std::vector<std::pair<float, float>> corners(const Panel& panel)
{
    std::vector<std::pair<float, float>> out;
    const Surface* surface = panel.get_model()->getSurface(0);
    // Reads every vertex; a panel's quad has four.
    for (uint32_t i = 0; i < surface->mesh->positions.count(); ++i)
        out.emplace_back(surface->mesh->positions[i].x, surface->mesh->positions[i].z);
    return out;
}

using Corners = std::vector<std::pair<float, float>>;

TEST(Panel, ItsQuadHangsDownAndRightOfItsOrigin)
{
    SharedPtr<Panel> panel(new Panel(100, 50));
    ASSERT_NE(panel->get_model(), nullptr);
    EXPECT_EQ(panel->get_objectType(), Object::OT_GUI);
    // The corners run from bottom left counter-clockwise, with z going negative for the height.
    EXPECT_EQ(corners(*panel), (Corners{{0, -50}, {100, -50}, {100, 0}, {0, 0}}));
    const Surface* surface = panel->get_model()->getSurface(0);
    // Two triangles make up the quad, so six indices over vertices 0 to 3.
    EXPECT_EQ(surface->indexCount, 6u);
    EXPECT_EQ(surface->lastVertex, 3u);
    EXPECT_EQ(surface->mesh->normals[2].y, -1);
    EXPECT_EQ(surface->mesh->uvs[1].x, 1);
    EXPECT_NE(panel->getVolume(), nullptr);

    SharedPtr<Panel> empty(new Panel());
    // A default panel has zero size, so all four corners collapse onto the origin.
    EXPECT_EQ(corners(*empty), (Corners{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
}

TEST(Panel, ResizeRebuildsAndPlacesAgain)
{
    SharedPtr<Panel> parent(new Panel(100, 50));
    SharedPtr<Panel> child(new Panel(10, 10));
    parent->addChild(child.get());
    child->set_margin(Vector2(4, 0));
    child->set_hAlign(GHA_RIGHT);
    // Right alignment gives 100 - 4 - 10 = 86.
    EXPECT_FLOAT_EQ(child->get_position().x, 86);
    child->hide();
    // Resizes while the panel is hidden, to check that the rebuilt model is still hidden.
    child->resize(30, 20);
    EXPECT_FLOAT_EQ(child->get_position().x, 66); // the right edge stays 4 from the parent's
    EXPECT_EQ(corners(*child), (Corners{{0, -20}, {30, -20}, {30, 0}, {0, 0}}));
    EXPECT_FALSE(child->get_model()->visible);
}

TEST(Panel, ACopyTakesTheSourcesLayoutAndBuildsItsQuad)
{
    SharedPtr<Panel> source(new Panel(40, 30));
    source->set_padding(Vector2(2, 3));
    source->set_vAlign(GVA_BOTTOM);
    SharedPtr<Panel> copy(new Panel(*source));
    EXPECT_EQ(copy->get_width(), 40);
    EXPECT_EQ(copy->get_padding().y, 3);
    EXPECT_EQ(copy->get_vAlign(), GVA_BOTTOM);
    ASSERT_NE(copy->get_model(), nullptr);
    // The copy must build its own model rather than share the source's.
    EXPECT_NE(copy->get_model(), source->get_model());
    EXPECT_EQ(corners(*copy), (Corners{{0, -30}, {40, -30}, {40, 0}, {0, 0}}));
}

} // namespace
