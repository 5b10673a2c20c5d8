/*
 * Binds the renderer classes, the displays they report and the displays' modes to scripts.
 * Renderer and OpenGL4Renderer get the same members from one template. OpenGL4Renderer also gets a
 * factory that builds a DeferredLightingDevice, and a cast pair links the two handle types.
 * Display is a reference type with mode queries, while DisplayMode is a value type built in place
 * with read-only fields. registerRendererMembers relies on the type names that
 * declareRendererTypes registers.
 */
#include "app/Display.h"
#include "app/Renderer.h"
#include "app/Window.h"
#include "core/Log.h"
#include "core/String.h"
#include "render/DeferredLightingDevice.h"
#include "resources/Material.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstdint>
#include <new>

namespace qalder {

// Renderers, the displays they report and their display modes.

using ScriptApi::handOut;

void declareRendererTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Renderer");
    ScriptApi::declareRefType(engine, "OpenGL4Renderer");
    ScriptApi::declareRefType(engine, "Display");
    // asOBJ_APP_CLASS_ALLINTS tells AngelScript that the C++ DisplayMode is a class made only of
    // integers, which decides how it is passed by value in native calls.
    ScriptApi::declareValueType<DisplayMode>(engine, "DisplayMode", asOBJ_APP_CLASS_ALLINTS);
}

// Default materials come from the configuration now; the script's material is released.
static void RendererIgnoreMaterial(Material* material, Renderer*)
{
    SharedPtr<Material> held = ScriptApi::takeHandle(material);
    // The warning is logged on every call, once for each deprecated setter a script invokes.
    Logger::warning("Setting default materials in script is deprecated. Please use config.ini instead. Call ignored");
}

static uint32_t RendererGetDisplayCount(Renderer*)
{
    // The renderer argument is unused: the count comes from the global getDisplayCount and is the
    // same for every renderer.
    return getDisplayCount();
}

static Display* RendererGetDisplay(uint32_t index, Renderer*)
{
    return handOut(Display::getDisplay(index));
}

/// Counting, window creation, the material setters kept for old scripts, and the displays.
template <class T> static void registerRendererMemberSet(asIScriptEngine* engine, const char* type)
{
    // Members of Renderer are bound on type T below. When this check for Renderer and T fails, the
    // type gets nothing, not even reference counting.
    if (!ScriptApi::sharesMembersOf<Renderer, T>(engine, type))
        return;
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.method("Window@+ createWindow(qUInt width, qUInt height, bool fullscreen)", &Renderer::createWindow);
    const char* const materialSetters[] = {
        "void setEnvironmentLightMat(Material@)",  "void setDefaultDirectionalLightMat(Material@)",
        "void setDefaultSpotLightMat(Material@)",  "void setDefaultSpotLightShadowMat(Material@)",
        "void setDefaultPointLightMat(Material@)", "void setDefaultPointLightShadowMat(Material@)",
        "void setDefaultOpaqueMat(Material@)",     "void setDefaultTextureMat(Material@)",
        "void setPickingMat(Material@)",
    };
    // All nine setter declarations share RendererIgnoreMaterial, so each one accepts a Material
    // handle, releases it and changes nothing.
    for (const char* declaration : materialSetters)
        r.method(declaration, RendererIgnoreMaterial);
    r.method("qUInt getDisplayCount()", RendererGetDisplayCount);
    r.method("Display@ getDisplay(qUInt)", RendererGetDisplay);
}

static DeferredLightingDevice* OpenGL4RendererFactory()
{
    return handOut(new DeferredLightingDevice());
}

static void registerRenderers(asIScriptEngine* engine)
{
    registerRendererMemberSet<Renderer>(engine, "Renderer");
    ScriptApi::TypeBinder r(engine, "OpenGL4Renderer");
    r.behaviour(asBEHAVE_FACTORY, "OpenGL4Renderer @f()", OpenGL4RendererFactory);
    registerRendererMemberSet<DeferredLightingDevice>(engine, "OpenGL4Renderer");
    // Registers conversions between OpenGL4Renderer and Renderer handles, so a device built by the
    // factory can go where a Renderer is expected.
    ScriptApi::registerCastPair<DeferredLightingDevice, Renderer>(engine, "OpenGL4Renderer", "Renderer");
}

static void registerDisplay(asIScriptEngine* engine)
{
    const char* type = "Display";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.method("qUInt getDisplayModeCount()", &Display::getDisplayModeCount);
    r.method("DisplayMode getDisplayMode(qUInt i)", &Display::getDisplayMode);
    r.method("DisplayMode getCurrentDisplayMode()", &Display::getCurrentDisplayMode);
}

static void DisplayModeConstruct(DisplayMode* self)
{
    // Placement new builds the value in memory that AngelScript supplies; the script side owns
    // that storage.
    new (self) DisplayMode();
}

static String* DisplayModeToString(const DisplayMode* mode)
{
    return new String(mode->toString());
}

static void registerDisplayMode(asIScriptEngine* engine)
{
    const char* type = "DisplayMode";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f()", DisplayModeConstruct);
    // The fields are declared const, so scripts can read a mode but cannot change it.
    r.property<&DisplayMode::width>("const qUInt width");
    r.property<&DisplayMode::height>("const qUInt height");
    r.property<&DisplayMode::refresh>("const qUInt refresh");
    // @+ marks an auto handle: the new String carries no reference, and AngelScript adds the
    // script's reference.
    r.method("String@+ toString()", DisplayModeToString);
}

void registerRendererMembers(asIScriptEngine* engine)
{
    registerRenderers(engine);
    registerDisplay(engine);
    registerDisplayMode(engine);
}

} // namespace qalder
