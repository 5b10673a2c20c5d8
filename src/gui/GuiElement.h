#pragma once

#include "core/Array.h"
#include "math/Transform.h"
#include "math/Vector2.h"
#include "scene/Object.h"

#include <cstdint>

namespace qalder {

enum qGuiHAlignment : int32_t
{
    GHA_LEFT = 1,
    GHA_RIGHT = 2,
    GHA_CENTER = 3,
};

enum qGuiVAlignment : int32_t
{
    GVA_TOP = 1,
    GVA_BOTTOM = 2,
    GVA_CENTER = 3,
};

/// Base of the interface elements: a scene object of type OT_GUI with a size, a margin and a
/// padding, placed inside its parent element by alignment. Layout lies in the parent's X-Z
/// plane, X to the right and Z up. Alignment 0 keeps the current offset. Game job only.
class GuiElement : public Object, public qObserver
{
public:
    GuiElement();
    GuiElement(float width, float height);
    /// Takes the size, margin, padding and alignments; no transform, model, parent or children.
    GuiElement(const GuiElement& other);
    GuiElement& operator=(const GuiElement&) = delete;
    /// Leaves the parent and detaches every child, which keep their world transforms.
    ~GuiElement() override;

    /// Keeps the relative transform, then places the element.
    void notify(UpdateType type) override;
    /// The children leave the scene with the element.
    void onRemoved() override;

    /// Null detaches. A parent that is the element itself or one of its descendants is
    /// refused with a warning: the tree would become a loop.
    void setParent(GuiElement* parent);
    void addChild(GuiElement* child) { child->setParent(this); }
    GuiElement* getParent() const { return parent_; }
    uint32_t getChildCount() const { return children_.count(); }
    GuiElement* getChild(uint32_t i) const { return i < children_.count() ? children_[i] : nullptr; }

    void set_hAlign(int32_t align);
    int32_t get_hAlign() const { return hAlign_; }
    void set_vAlign(int32_t align);
    int32_t get_vAlign() const { return vAlign_; }
    void set_margin(const Vector2& margin);
    /// The margin times the X scale, in both components.
    Vector2 get_margin() const;
    void set_padding(const Vector2& padding);
    /// The padding times the X scale, in both components.
    Vector2 get_padding() const;

    float get_width() const { return width_; }
    float get_height() const { return height_; }

    void hide();
    void show();
    bool isHidden() const { return (flags_ & hiddenFlag) != 0; }

    const Transform& getRelativeTransform() const { return relative_; }

protected:
    /// Places the element in its parent by the alignments, then notifies as an Object.
    void align(UpdateType type);
    void setSize(float width, float height)
    {
        width_ = width;
        height_ = height;
    }

private:
    /// The bit of flags_ set between hide and show.
    static constexpr uint32_t hiddenFlag = 1u;

    void onParentChanged(const void* parent, UpdateType type);
    /// Drops the element from its parent's observers and children; the pointer stays.
    void leaveParent();
    bool isSelfOrAncestorOf(const GuiElement* element) const;

    Transform relative_;
    float width_ = 0.0f;
    float height_ = 0.0f;
    Vector2 margin_;
    Vector2 padding_;
    uint32_t flags_ = 0;
    int32_t hAlign_ = 0;
    int32_t vAlign_ = 0;
    GuiElement* parent_ = nullptr;
    Array<GuiElement*> children_;
};

} // namespace qalder
