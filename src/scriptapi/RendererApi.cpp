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
using ScriptRegistrar::objectBehaviour;
using ScriptRegistrar::objectMethod;
using ScriptRegistrar::objectProperty;

void declareRendererTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Renderer");
    ScriptApi::declareRefType(engine, "OpenGL4Renderer");
    ScriptApi::declareRefType(engine, "Display");
    ScriptApi::declareValueType<DisplayMode>(engine, "DisplayMode", asOBJ_APP_CLASS_ALLINTS);
}

// Default materials come from the configuration now; the script's material is released.
static void RendererIgnoreMaterial(Material* material, Renderer*)
{
    SharedPtr<Material> held = ScriptApi::takeHandle(material);
    Logger::warning("Setting default materials in script is deprecated. Please use config.ini instead. Call ignored");
}

static uint32_t RendererGetDisplayCount(Renderer*)
{
    return getDisplayCount();
}

static Display* RendererGetDisplay(uint32_t index, Renderer*)
{
    return handOut(Display::getDisplay(index));
}

/// Counting, window creation, the material setters kept for old scripts, and the displays.
static void registerRendererMemberSet(asIScriptEngine* engine, const char* type)
{
    ScriptApi::registerRefCounting(engine, type);
    objectMethod(engine, type, "Window@+ createWindow(qUInt width, qUInt height, bool fullscreen)",
                 asMETHOD(Renderer, createWindow), asCALL_THISCALL);
    const char* const materialSetters[] = {
        "void setEnvironmentLightMat(Material@)",  "void setDefaultDirectionalLightMat(Material@)",
        "void setDefaultSpotLightMat(Material@)",  "void setDefaultSpotLightShadowMat(Material@)",
        "void setDefaultPointLightMat(Material@)", "void setDefaultPointLightShadowMat(Material@)",
        "void setDefaultOpaqueMat(Material@)",     "void setDefaultTextureMat(Material@)",
        "void setPickingMat(Material@)",
    };
    for (const char* declaration : materialSetters)
        objectMethod(engine, type, declaration, asFUNCTION(RendererIgnoreMaterial), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "qUInt getDisplayCount()", asFUNCTION(RendererGetDisplayCount), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Display@ getDisplay(qUInt)", asFUNCTION(RendererGetDisplay), asCALL_CDECL_OBJLAST);
}

static DeferredLightingDevice* OpenGL4RendererFactory()
{
    return handOut(new DeferredLightingDevice());
}

static void registerRenderers(asIScriptEngine* engine)
{
    registerRendererMemberSet(engine, "Renderer");
    objectBehaviour(engine, "OpenGL4Renderer", asBEHAVE_FACTORY, "OpenGL4Renderer @f()",
                    asFUNCTION(OpenGL4RendererFactory), asCALL_CDECL);
    registerRendererMemberSet(engine, "OpenGL4Renderer");
    ScriptApi::registerCastPair<DeferredLightingDevice, Renderer>(engine, "OpenGL4Renderer", "Renderer");
}

static void registerDisplay(asIScriptEngine* engine)
{
    const char* type = "Display";
    ScriptApi::registerRefCounting(engine, type);
    objectMethod(engine, type, "qUInt getDisplayModeCount()", asMETHOD(Display, getDisplayModeCount), asCALL_THISCALL);
    objectMethod(engine, type, "DisplayMode getDisplayMode(qUInt i)", asMETHOD(Display, getDisplayMode),
                 asCALL_THISCALL);
    objectMethod(engine, type, "DisplayMode getCurrentDisplayMode()", asMETHOD(Display, getCurrentDisplayMode),
                 asCALL_THISCALL);
}

static void DisplayModeConstruct(DisplayMode* self)
{
    new (self) DisplayMode();
}

static String* DisplayModeToString(const DisplayMode* mode)
{
    return new String(mode->toString());
}

static void registerDisplayMode(asIScriptEngine* engine)
{
    const char* type = "DisplayMode";
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(DisplayModeConstruct),
                    asCALL_CDECL_OBJLAST);
    objectProperty(engine, type, "const qUInt width", asOFFSET(DisplayMode, width));
    objectProperty(engine, type, "const qUInt height", asOFFSET(DisplayMode, height));
    objectProperty(engine, type, "const qUInt refresh", asOFFSET(DisplayMode, refresh));
    objectMethod(engine, type, "String@+ toString()", asFUNCTION(DisplayModeToString), asCALL_CDECL_OBJLAST);
}

void registerRendererMembers(asIScriptEngine* engine)
{
    registerRenderers(engine);
    registerDisplay(engine);
    registerDisplayMode(engine);
}

} // namespace qalder
