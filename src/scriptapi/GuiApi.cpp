/*
 * Exposes the interface elements to AngelScript in two passes. declareGuiTypes names the
 * GuiElement, Label and Panel reference types and the two alignment enums. registerGuiMembers
 * later attaches their factories, methods and casts. The element members are written once in a
 * template and applied to GuiElement, Label and Panel, so the three share one script surface,
 * including the casts to Entity and Object. Every wrapper takes the script object as its last
 * argument, and each factory returns its new object through handOut.
 */
#include "core/String.h"
#include "gui/GuiElement.h"
#include "gui/Label.h"
#include "gui/Panel.h"
#include "resources/BitmapFont.h"
#include "scene/Entity.h"
#include "scene/Object.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

namespace qalder {

// Interface elements: the element base, labels and panels, and their alignments.

using ScriptApi::handOut;
using ScriptApi::takeHandle;
using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;

// Must run before registerGuiMembers: the member declarations there name these types and enums,
// and AngelScript resolves each name when a declaration is registered.
void declareGuiTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "GuiElement");
    ScriptApi::declareRefType(engine, "Label");
    ScriptApi::declareRefType(engine, "Panel");
    enumType(engine, "qGuiHAlignment");
    enumValue(engine, "qGuiHAlignment", "GHA_LEFT", GHA_LEFT);
    enumValue(engine, "qGuiHAlignment", "GHA_RIGHT", GHA_RIGHT);
    enumValue(engine, "qGuiHAlignment", "GHA_CENTER", GHA_CENTER);
    enumType(engine, "qGuiVAlignment");
    enumValue(engine, "qGuiVAlignment", "GVA_TOP", GVA_TOP);
    enumValue(engine, "qGuiVAlignment", "GVA_BOTTOM", GVA_BOTTOM);
    enumValue(engine, "qGuiVAlignment", "GVA_CENTER", GVA_CENTER);
}

// The element only points at its parent; the tree does not own it.
static void GuiElementSetParent(GuiElement* parent, GuiElement* element)
{
    // The parent handle is wrapped in held for the length of the call; the element receives only
    // the raw pointer.
    SharedPtr<GuiElement> held = takeHandle(parent);
    element->setParent(parent);
}

static void GuiElementAddChild(GuiElement* child, GuiElement* element)
{
    SharedPtr<GuiElement> held = takeHandle(child);
    // requireHandle rejects a null child with the given message, and nothing is added in that
    // case; held wraps the handle whichever branch runs.
    if (ScriptApi::requireHandle(child, "Cannot add a null child"))
        element->addChild(child);
}

// The argument only gives the result its enum type in the declaration.
static int32_t GuiElementGetHAlign(int32_t, const GuiElement* element)
{
    // The enum value travels as a plain int32_t; the wrapper reads it from the element passed
    // last.
    return element->get_hAlign();
}

static int32_t GuiElementGetVAlign(int32_t, const GuiElement* element)
{
    return element->get_vAlign();
}

/// The members that GuiElement, Label and Panel share, with the casts to Entity and Object.
template <class T> static void registerGuiElementMemberSet(asIScriptEngine* engine, const char* type)
{
    // When sharesMembersOf reports false for this type, the whole set is skipped, the Entity and
    // Object casts included.
    if (!ScriptApi::sharesMembersOf<GuiElement, T>(engine, type))
        return;
    ScriptApi::TypeBinder r(engine, type);
    r.method("void setParent(GuiElement@ guiElement)", GuiElementSetParent);
    r.method("void addChild(GuiElement@ guiElement)", GuiElementAddChild);
    // The Object members go onto T between the tree calls and the alignment accessors, through
    // their own template for the same type name.
    registerObjectMembers<T>(engine, type);
    r.method("void set_hAlign(qGuiHAlignment alignment)", &GuiElement::set_hAlign);
    r.method("qGuiHAlignment get_hAlign(qGuiHAlignment alignment)", GuiElementGetHAlign);
    r.method("void set_vAlign(qGuiVAlignment alignment)", &GuiElement::set_vAlign);
    r.method("qGuiVAlignment get_vAlign(qGuiVAlignment alignment)", GuiElementGetVAlign);
    r.method("bool isHidden()", &GuiElement::isHidden);
    r.method("void hide()", &GuiElement::hide);
    r.method("void show()", &GuiElement::show);
    r.method("void set_padding(const Vector2& in xzpadding )", &GuiElement::set_padding);
    r.method("Vector2 get_padding()", &GuiElement::get_padding);
    r.method("void set_margin(const Vector2& in xymargin )", &GuiElement::set_margin);
    r.method("Vector2 get_margin()", &GuiElement::get_margin);
    // A cast pair is registered from T to Entity, then from T to Object, so a Label or Panel
    // handle can be passed where either is expected.
    ScriptApi::registerCastPair<T, Entity>(engine, type, "Entity");
    ScriptApi::registerCastPair<T, Object>(engine, type, "Object");
}

static Label* LabelCopyFactory(const Label& other)
{
    // Builds a new Label from other's state and hands it to the script as a fresh handle.
    return handOut(new Label(other));
}

static Label* LabelFactory(BitmapFont* font, const String& text)
{
    // The font handle stays wrapped in held until the constructor has returned, so construction
    // receives a live font pointer.
    SharedPtr<BitmapFont> held = takeHandle(font);
    return handOut(new Label(font, text));
}

static String* LabelGetText(const Label* label)
{
    // The text comes back in a newly allocated String. A script that edits the result leaves the
    // label unchanged and must call set_text to change it.
    return handOut(new String(label->get_text()));
}

static void LabelSetFont(BitmapFont* font, Label* label)
{
    SharedPtr<BitmapFont> held = takeHandle(font);
    label->set_font(font);
}

static void registerLabel(asIScriptEngine* engine)
{
    const char* type = "Label";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "Label @f(const Label& in)", LabelCopyFactory);
    r.behaviour(asBEHAVE_FACTORY, "Label @f(BitmapFont@ font, const String& in text)", LabelFactory);
    registerGuiElementMemberSet<Label>(engine, type);
    // Label's cast to GuiElement is added after the shared set, in the same way as the Entity and
    // Object casts.
    ScriptApi::registerCastPair<Label, GuiElement>(engine, type, "GuiElement");
    r.method("void centerMesh()", &Label::centerMesh);
    r.method("void set_text(const String &in text)", &Label::set_text);
    r.method("String@ get_text()", LabelGetText);
    r.method("void set_font(BitmapFont@ font)", LabelSetFont);
    // The @+ on the return makes the engine add the script's reference to the font that get_font
    // returns.
    r.method("BitmapFont@+ get_font()", &Label::get_font);
}

static Panel* PanelFactory()
{
    return handOut(new Panel());
}

static Panel* PanelCopyFactory(const Panel& other)
{
    return handOut(new Panel(other));
}

static Panel* PanelSizeFactory(float width, float height)
{
    return handOut(new Panel(width, height));
}

static void registerPanel(asIScriptEngine* engine)
{
    const char* type = "Panel";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "Panel @f()", PanelFactory);
    r.behaviour(asBEHAVE_FACTORY, "Panel @f(const Panel& in)", PanelCopyFactory);
    // The three factories overload by argument list: Panel() builds the default panel,
    // Panel(other) copies another panel, and Panel(200, 100) passes 200 and 100 to the width and
    // height constructor.
    r.behaviour(asBEHAVE_FACTORY, "Panel @f(qFloat width, qFloat height)", PanelSizeFactory);
    r.method("void resize(qFloat width, qFloat height)", &Panel::resize);
    registerGuiElementMemberSet<Panel>(engine, type);
    // Panel's cast to GuiElement uses the auto-handle variant, whereas Label's uses
    // registerCastPair.
    ScriptApi::registerAutoHandleCastPair<Panel, GuiElement>(engine, type, "GuiElement");
}

void registerGuiMembers(asIScriptEngine* engine)
{
    // GuiElement's own set is registered first. Label and Panel then each apply the same set to
    // themselves inside their own registration.
    registerGuiElementMemberSet<GuiElement>(engine, "GuiElement");
    registerLabel(engine);
    registerPanel(engine);
}

} // namespace qalder
