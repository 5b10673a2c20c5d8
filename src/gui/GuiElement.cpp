/*
 * Keeps GUI elements in a tree in which each child observes its parent and stores its transform
 * relative to it. setParent links the two and records the relative transform. notify refreshes
 * that relative transform and hands over to align, which sets the world position from the parent's
 * origin plus the alignment offsets and then notifies as an Object. The parent's observers include
 * its children: in onParentChanged each one rebuilds its world transform from the parent's and its
 * stored relative one, then notifies its own observers, so a move cascades down the tree. The
 * destructor unlinks in both directions.
 */
#include "gui/GuiElement.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "resources/Model.h"
#include "scene/Scene.h"

namespace qalder {

GuiElement::GuiElement() : Object(OT_GUI) {}

GuiElement::GuiElement(float width, float height) : Object(OT_GUI), width_(width), height_(height) {}

GuiElement::GuiElement(const GuiElement& other)
    : Object(OT_GUI),
      qObserver(),
      width_(other.width_),
      height_(other.height_),
      margin_(other.margin_),
      padding_(other.padding_),
      hAlign_(other.hAlign_),
      vAlign_(other.vAlign_)
{
}

GuiElement::~GuiElement()
{
    // The parent is cleared before align so that align only notifies and leaves the world
    // transform where it is.
    if (parent_) {
        leaveParent();
        parent_ = nullptr;
        align(LT_ALL);
    }
    // Each leaving child rearranges the list: always take the last one.
    while (children_.count() > 0) {
        GuiElement* child = children_[children_.count() - 1];
        Q_ASSERT(child->parent_ == this);
        child->leaveParent();
        child->parent_ = nullptr;
        // With no parent left, align only notifies, so the child stays where it was in the world.
        child->align(LT_ALL);
    }
}

void GuiElement::leaveParent()
{
    Q_ASSERT(parent_ != nullptr);
    parent_->removeObserver(this, NT_BOTH);
    const uint32_t at = parent_->children_.find(this);
    // A parent always lists its children, each once.
    Q_ASSERT(at != parent_->children_.count());
    // This also guards builds where the assertion is compiled out: removeAt is never called with
    // the not-found index.
    if (at != parent_->children_.count())
        parent_->children_.removeAt(at);
}

bool GuiElement::isSelfOrAncestorOf(const GuiElement* element) const
{
    for (; element; element = element->parent_)
        if (element == this)
            return true;
    return false;
}

void GuiElement::setParent(GuiElement* parent)
{
    // Under its own descendant the element would place itself forever.
    if (parent && isSelfOrAncestorOf(parent)) {
        Logger::warning("A GUI element cannot be attached under itself or its own descendant");
        return;
    }
    if (parent_)
        leaveParent();
    parent_ = parent;
    if (parent_) {
        // An element with no scene joins its new parent's scene.
        if (!get_scene() && parent_->get_scene())
            parent_->get_scene()->add(this);
        parent_->addObserver(this, NT_UPDATE, &GuiElement::onParentChanged);
        Q_ASSERT(parent_->children_.find(this) == parent_->children_.count());
        parent_->children_.add(this);
        // The relative transform is taken from the current world transform, so attaching keeps the
        // element in place until align moves it.
        relative_ = parent_->get_xForm().inverse() * get_xForm();
        transform() = parent_->get_xForm() * relative_;
    }
    align(LT_ALL);
}

void GuiElement::notify(UpdateType type)
{
    // Without a parent the relative transform is the world transform itself.
    relative_ = parent_ ? parent_->get_xForm().inverse() * get_xForm() : get_xForm();
    align(type);
}

void GuiElement::align(UpdateType type)
{
    if (!parent_) {
        Object::notify(type);
        return;
    }
    const GuiElement& p = *parent_;
    const Vector3& scale = get_scale();
    const Vector3& parentScale = p.get_scale();
    const Vector2 m(margin_.x * scale.x, margin_.y * scale.x);
    const Vector2 pad(p.padding_.x * parentScale.x, p.padding_.y * parentScale.x);
    const Vector3& rel = relative_.get_position();

    // Take a parent of width 100 and padding 5, a child of width 20 and margin 3, all scales 1:
    // LEFT gives dx = 8, RIGHT gives 100 - 8 - 20 = 72, CENTER gives 50 - 10 = 40.
    float dx = rel.x;
    switch (hAlign_) {
    case 0: break;
    case GHA_LEFT: dx = pad.x + m.x; break;
    case GHA_RIGHT: dx = p.width_ * parentScale.x - (pad.x + m.x) - width_ * scale.x; break;
    case GHA_CENTER: dx = p.width_ * parentScale.x * 0.5f - width_ * scale.x * 0.5f; break;
    default: Logger::warning("Invalid Horizontal Alignment for this element");
    }
    // Offsets go down the negative Z axis. With a parent of height 50, padding 5, margin 3 and a
    // child of height 10, BOTTOM gives dz = -(50 - 8 - 10) = -32.
    float dz = rel.z;
    switch (vAlign_) {
    case 0: break;
    case GVA_TOP: dz = -(pad.y + m.y); break;
    case GVA_BOTTOM: dz = -(p.height_ * parentScale.y - (pad.y + m.y) - height_ * scale.y); break;
    case GVA_CENTER: dz = -(p.height_ * parentScale.y * 0.5f - height_ * scale.y * 0.5f); break;
    default: Logger::warning("Invalid Vertical Alignment for this element");
    }
    // The offset runs along the world axes: the parent's rotation and scale do not turn it.
    const Vector3& origin = p.get_position();
    transform().setPosition(Vector3(origin.x + dx, origin.y + rel.y, origin.z + dz));
    // The relative transform is taken again after the move, so the parent's later updates keep the
    // aligned place.
    relative_ = p.get_xForm().inverse() * get_xForm();
    Object::notify(type);
}

void GuiElement::onParentChanged(const void* parent, UpdateType type)
{
    // Only the parent is observed.
    Q_ASSERT(parent == static_cast<const Observable*>(parent_));
    (void)parent;
    // An update of type 0 carries no change to follow.
    if (type == 0)
        return;
    transform() = parent_->get_xForm() * relative_;
    // This passes the change on to this element's own observers, which include its children.
    Object::notify(LT_ALL);
}

void GuiElement::onRemoved()
{
    // Each child is given the element's current scene.
    for (uint32_t i = 0; i < children_.count(); ++i)
        children_[i]->setScene(get_scene());
}

void GuiElement::set_hAlign(int32_t align)
{
    hAlign_ = align;
    notify(LT_ALL);
}

void GuiElement::set_vAlign(int32_t align)
{
    vAlign_ = align;
    notify(LT_ALL);
}

void GuiElement::set_margin(const Vector2& margin)
{
    margin_ = margin;
    notify(LT_ALL);
}

Vector2 GuiElement::get_margin() const
{
    return Vector2(margin_.x * get_scale().x, margin_.y * get_scale().x);
}

void GuiElement::set_padding(const Vector2& padding)
{
    padding_ = padding;
    notify(LT_ALL);
}

Vector2 GuiElement::get_padding() const
{
    return Vector2(padding_.x * get_scale().x, padding_.y * get_scale().x);
}

void GuiElement::hide()
{
    // The flag is recorded even when there is no model, so that a model built later can start
    // hidden.
    flags_ |= hiddenFlag;
    if (Model* model = get_model())
        model->visible = false;
    // Hiding and showing recurse, so showing a parent also shows every child, including children
    // that were hidden on their own.
    for (uint32_t i = 0; i < children_.count(); ++i)
        children_[i]->hide();
}

void GuiElement::show()
{
    flags_ &= ~hiddenFlag;
    if (Model* model = get_model())
        model->visible = true;
    for (uint32_t i = 0; i < children_.count(); ++i)
        children_[i]->show();
}

} // namespace qalder
