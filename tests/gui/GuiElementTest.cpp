/*
 * Checks how GuiElement lays out children and keeps its tree consistent. The tests cover a child's
 * alignment inside its parent's padding and margin, following the parent's moves, scale and
 * rotation, refusing cycles, hide and show, the links left when either end of a parent-child pair
 * is destroyed, and what a copy takes. Every element is made by the element helper and held in a
 * SharedPtr, so resetting that pointer destroys it.
 */
#include "gui/GuiElement.h"
#include "math/Quaternion.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::warningLine;

namespace {

// Wraps a new element in a SharedPtr; the tests rely on dropping the last pointer to destroy an
// element.
SharedPtr<GuiElement> element(float width, float height)
{
    return SharedPtr<GuiElement>(new GuiElement(width, height));
}

TEST(GuiElement, AlignsInsideTheParentsPaddingByMargin)
{
    struct Case
    {
        const char* name;
        int32_t h, v;
        float childHeight;
        float dx, dz;
    };
    // The parent is 100 by 50 at (1, 2, 3) with padding 5; the child is 10 wide with margin (2,
    // 3). For example right means 100 - (5 + 2) - 10 = 83 and top means 5 + 3 down, so z falls.
    // The centred values use neither padding nor margin: (100 - 10) / 2 = 45 and -(50 - 20) / 2 =
    // -15. Alignment 0 keeps the offset from the time of attaching: 5 - 1 = 4 and -3 - 3 = -6.
    const Case cases[] = {
        {"right and top", GHA_RIGHT, GVA_TOP, 20, 100 - 7 - 10, -(5 + 3)},
        {"left and bottom", GHA_LEFT, GVA_BOTTOM, 20, 7, -(50 - 8 - 20)},
        {"centred", GHA_CENTER, GVA_CENTER, 20, 45, -15},
        {"alignment 0 keeps the offset", 0, 0, 20, 4, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<GuiElement> parent = element(100, 50);
        parent->setPosition(1, 2, 3);
        parent->set_padding(Vector2(5, 5));
        SharedPtr<GuiElement> child = element(10, c.childHeight);
        child->setPosition(5, 2, -3);
        child->set_margin(Vector2(2, 3));
        parent->addChild(child.get());
        // The alignments are set after addChild, so placement is expected to happen when they are
        // set on an attached child.
        child->set_hAlign(c.h);
        child->set_vAlign(c.v);
        EXPECT_FLOAT_EQ(child->get_position().x, 1 + c.dx);
        // Alignment never touches y; parent and child both stand at y 2.
        EXPECT_FLOAT_EQ(child->get_position().y, 2);
        EXPECT_FLOAT_EQ(child->get_position().z, 3 + c.dz);

        // The child follows its parent's moves with its offset.
        parent->setPosition(11, 2, 3);
        // Moving the parent 10 along x moves the child by the same 10, so the offset is kept.
        EXPECT_FLOAT_EQ(child->get_position().x, 11 + c.dx);
        EXPECT_FLOAT_EQ(child->get_position().z, 3 + c.dz);
    }
}

TEST(GuiElement, ScaleAndRotationOfTheLayout)
{
    SharedPtr<GuiElement> parent = element(100, 50);
    // Rotates the parent by 1.0 about the y axis before the child is attached.
    parent->setRotation(Vector3(0, 1, 0), 1.0f);
    SharedPtr<GuiElement> child = element(20, 10);
    parent->addChild(child.get());
    child->set_hAlign(GHA_CENTER);
    child->set_vAlign(GVA_TOP);
    // The offset runs along the world axes whatever the parent's rotation.
    EXPECT_NEAR(child->get_position().x, 40, 1e-4);
    EXPECT_NEAR(child->get_position().z, 0, 1e-4);

    // With a margin of (2, 3) and an x scale of 2, the margin reads back doubled in both
    // components.
    child->set_margin(Vector2(2, 3));
    child->setScale(2, 1, 1);
    EXPECT_FLOAT_EQ(child->get_margin().x, 4);
    EXPECT_FLOAT_EQ(child->get_margin().y, 6);
    EXPECT_NEAR(child->get_position().x, 30, 1e-4); // 100 x 0.5 - 20 x 2 x 0.5
    // The top alignment puts z at minus the doubled top margin of 3.
    EXPECT_NEAR(child->get_position().z, -6, 1e-4);
}

TEST(GuiElement, RefusesAParentAmongItsOwnDescendants)
{
    SharedPtr<GuiElement> root = element(10, 10);
    SharedPtr<GuiElement> child = element(10, 10);
    SharedPtr<GuiElement> grandchild = element(10, 10);
    root->addChild(child.get());
    child->addChild(grandchild.get());
    // Tries to attach root under its grandchild, its child and itself; each attempt must log the
    // warning and leave root without a parent.
    for (GuiElement* target : {grandchild.get(), child.get(), root.get()}) {
        LogCapture log;
        target->addChild(root.get());
        EXPECT_EQ(log.text(), warningLine("A GUI element cannot be attached under itself or its own descendant"));
        EXPECT_EQ(root->getParent(), nullptr);
    }
    // The refused attempts leave the existing links and child counts as they were.
    EXPECT_EQ(child->getParent(), root.get());
    EXPECT_EQ(grandchild->getParent(), child.get());
    EXPECT_EQ(root->getChildCount(), 1u);
    EXPECT_EQ(child->getChildCount(), 1u);

    // Moving a descendant elsewhere is fine.
    grandchild->setParent(root.get());
    EXPECT_EQ(root->getChildCount(), 2u);
    EXPECT_EQ(child->getChildCount(), 0u);
}

TEST(GuiElement, ShowAndHideReachEveryDescendant)
{
    SharedPtr<GuiElement> root = element(10, 10);
    SharedPtr<GuiElement> child = element(10, 10);
    SharedPtr<GuiElement> grandchild = element(10, 10);
    root->addChild(child.get());
    child->addChild(grandchild.get());
    // Hiding the grandchild alone does not hide its parent.
    grandchild->hide();
    EXPECT_FALSE(child->isHidden());
    root->hide();
    EXPECT_TRUE(child->isHidden());
    // Showing root also shows the grandchild, even though the grandchild had been hidden on its
    // own before.
    root->show();
    EXPECT_FALSE(root->isHidden());
    EXPECT_FALSE(grandchild->isHidden());
}

TEST(GuiElement, ADyingParentLeavesItsChildrenWhereTheyAre)
{
    SharedPtr<GuiElement> parent = element(100, 50);
    SharedPtr<GuiElement> children[] = {element(10, 10), element(10, 10), element(10, 10)};
    for (auto& child : children) {
        parent->addChild(child.get());
        child->set_hAlign(GHA_RIGHT);
    }
    ASSERT_EQ(parent->getChildCount(), 3u);
    // Each of the three aligned children counts as one update observer of the parent.
    EXPECT_EQ(parent->updateObserverCount(), 3u);
    // Drops the last reference to the parent. The children lose their parent but keep the last
    // placement, 100 - 10 = 90.
    parent = SharedPtr<GuiElement>();
    for (auto& child : children) {
        EXPECT_EQ(child->getParent(), nullptr);
        EXPECT_FLOAT_EQ(child->get_position().x, 90);
    }
    // A dying child leaves its parent's lists.
    SharedPtr<GuiElement> other = element(100, 50);
    other->addChild(children[0].get());
    // Destroying an attached child removes it from both the child list and the observer list of
    // its parent.
    children[0] = SharedPtr<GuiElement>();
    EXPECT_EQ(other->getChildCount(), 0u);
    EXPECT_EQ(other->updateObserverCount(), 0u);
}

TEST(GuiElement, ACopyTakesTheLayoutOnly)
{
    SharedPtr<GuiElement> parent = element(100, 50);
    SharedPtr<GuiElement> source = element(20, 10);
    parent->addChild(source.get());
    source->set_margin(Vector2(1, 2));
    source->set_padding(Vector2(3, 4));
    source->set_hAlign(GHA_RIGHT);
    source->set_vAlign(GVA_CENTER);
    source->hide();
    // The source is attached and hidden. The copy must take size, margin, padding and alignment,
    // but must not take the hidden state, the parent or the placed position (x stays 0).
    SharedPtr<GuiElement> copy(new GuiElement(*source));
    EXPECT_EQ(copy->get_width(), 20);
    EXPECT_EQ(copy->get_height(), 10);
    EXPECT_EQ(copy->get_margin().y, 2);
    EXPECT_EQ(copy->get_padding().x, 3);
    EXPECT_EQ(copy->get_hAlign(), GHA_RIGHT);
    EXPECT_EQ(copy->get_vAlign(), GVA_CENTER);
    EXPECT_FALSE(copy->isHidden());
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(copy->get_objectType(), Object::OT_GUI);
    EXPECT_FLOAT_EQ(copy->get_position().x, 0);
}

} // namespace
