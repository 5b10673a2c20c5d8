#include "app/Input.h"
#include "app/Viewport.h"
#include "app/Window.h"
#include "core/Color.h"
#include "render/frontend/DebugInfo.h"
#include "resources/Material.h"
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/Object.h"
#include "scene/Projection.h"
#include "scene/ShadowMap.h"
#include "script/ASDelegate.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace qalder {

// What makes a scene visible: windows with their viewports, cameras and their projections,
// debug drawing and colours. Renderers and lights have files of their own.

using ScriptApi::handOut;
using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;
using ScriptRegistrar::globalProperty;
using ScriptRegistrar::objectBehaviour;
using ScriptRegistrar::objectMethod;
using ScriptRegistrar::objectProperty;

void declareViewTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Viewport");
    ScriptApi::declareRefType(engine, "Window");
    ScriptApi::declareValueType<Color>(engine, "Color", asOBJ_APP_CLASS_ALLFLOATS);
    ScriptApi::declareValueType<Projection>(engine, "Projection", 0);
    ScriptApi::declareRefType(engine, "Camera");
    ScriptApi::declareRefType(engine, "DebugInfo");
    declareRendererTypes(engine);
    declareLightTypes(engine);

    enumType(engine, "qCamType");
    enumValue(engine, "qCamType", "ORTHOGONAL", ORTHOGONAL);
    enumValue(engine, "qCamType", "PERSPECTIVE", PERSPECTIVE);
    enumType(engine, "qTextureRes");
    enumValue(engine, "qTextureRes", "TX_1", TX_1);
    enumValue(engine, "qTextureRes", "TX_2", TX_2);
    enumValue(engine, "qTextureRes", "TX_4", TX_4);
    enumValue(engine, "qTextureRes", "TX_8", TX_8);
    enumValue(engine, "qTextureRes", "TX_16", TX_16);
    enumValue(engine, "qTextureRes", "TX_32", TX_32);
    enumValue(engine, "qTextureRes", "TX_64", TX_64);
    enumValue(engine, "qTextureRes", "TX_128", TX_128);
    enumValue(engine, "qTextureRes", "TX_256", TX_256);
    enumValue(engine, "qTextureRes", "TX_512", TX_512);
    enumValue(engine, "qTextureRes", "TX_1024", TX_1024);
    enumValue(engine, "qTextureRes", "TX_2048", TX_2048);
    enumValue(engine, "qTextureRes", "TX_4096", TX_4096);
    enumValue(engine, "qTextureRes", "TX_8192", TX_8192);
}

// Color

static void ColorDefaultConstruct(Color* self)
{
    new (self) Color();
}

static void ColorFromBytesConstruct(uint8_t r, uint8_t g, uint8_t b, uint8_t a, Color* self)
{
    new (self) Color(r, g, b, a);
}

static void ColorFromFloatsConstruct(float r, float g, float b, float a, Color* self)
{
    new (self) Color(r, g, b, a);
}

static void registerColor(asIScriptEngine* engine)
{
    const char* type = "Color";
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ColorDefaultConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(qUByte, qUByte, qUByte, qUByte)",
                    asFUNCTION(ColorFromBytesConstruct), asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(qFloat, qFloat, qFloat, qFloat)",
                    asFUNCTION(ColorFromFloatsConstruct), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setValue(qUByte, qUByte, qUByte, qUByte)",
                 asMETHODPR(Color, setValue, (uint8_t, uint8_t, uint8_t, uint8_t), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setValue(qFloat, qFloat, qFloat, qFloat)",
                 asMETHODPR(Color, setValue, (float, float, float, float), void), asCALL_THISCALL);
    objectProperty(engine, type, "qFloat r", asOFFSET(Color, r));
    objectProperty(engine, type, "qFloat g", asOFFSET(Color, g));
    objectProperty(engine, type, "qFloat b", asOFFSET(Color, b));
    objectProperty(engine, type, "qFloat a", asOFFSET(Color, a));

    // The engine's own colours: an assignment changes them for every later reader.
    globalProperty(engine, "Color BLACK", &BLACK);
    globalProperty(engine, "Color WHITE", &WHITE);
    globalProperty(engine, "Color GRAY", &GRAY);
    globalProperty(engine, "Color RED", &RED);
    globalProperty(engine, "Color GREEN", &GREEN);
    globalProperty(engine, "Color BLUE", &BLUE);
    globalProperty(engine, "Color CYAN", &CYAN);
    globalProperty(engine, "Color MAGENTA", &MAGENTA);
    globalProperty(engine, "Color YELLOW", &YELLOW);
    globalProperty(engine, "Color ORANGE", &ORANGE);
    globalProperty(engine, "Color PURPLE", &PURPLE);
    globalProperty(engine, "Color PINK", &PINK);
    globalProperty(engine, "Color BROWN", &BROWN);
}

// Window

// An empty entry would make every later pick and frame of the window fail.
static uint32_t WindowAddViewport(Viewport* viewport, Window* window)
{
    SharedPtr<Viewport> held = ScriptApi::takeHandle(viewport);
    if (!ScriptApi::requireHandle(viewport, "Cannot add a null viewport to a window"))
        return 0;
    return window->addViewport(held);
}

static void WindowRemoveViewport(Viewport* viewport, Window* window)
{
    SharedPtr<Viewport> held = ScriptApi::takeHandle(viewport);
    if (ScriptApi::requireHandle(viewport, "Cannot remove a null viewport from a window"))
        window->removeViewport(viewport);
}

static void WindowRemoveViewportAt(uint32_t index, Window* window)
{
    window->removeViewport(index);
}

// The delegate is held by the request until the renderer answers it, a frame later.
static void WindowPick(uint32_t x, uint32_t y, asIScriptFunction* callback, Window* window)
{
    if (!ScriptApi::requireHandle(callback, "Cannot pick without a callback"))
        return;
    SharedPtr<ASDelegate> delegate = ASDelegate::create(callback);
    window->pick(x, y, [delegate](const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) {
        callPickingDelegate(object.get(), position, normal, *delegate);
    });
}

static void registerWindow(asIScriptEngine* engine)
{
    const char* type = "Window";
    ScriptApi::registerRefCounting(engine, type);
    objectMethod(engine, type, "qUInt addViewport(Viewport@ viewportRef)", asFUNCTION(WindowAddViewport),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Viewport@+ getViewport(qUInt index)", asMETHOD(Window, getViewport), asCALL_THISCALL);
    objectMethod(engine, type, "void removeViewport(const Viewport@ viewportRef)", asFUNCTION(WindowRemoveViewport),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void removeViewport(qUInt index)", asFUNCTION(WindowRemoveViewportAt),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void open()", asMETHOD(Window, open), asCALL_THISCALL);
    objectMethod(engine, type, "void close()", asMETHOD(Window, close), asCALL_THISCALL);
    objectMethod(engine, type, "bool isOpen()", asMETHOD(Window, isOpen), asCALL_THISCALL);
    objectMethod(engine, type, "void setCursorPos(qInt x, qInt y)", asMETHOD(Window, setCursorPos), asCALL_THISCALL);
    objectMethod(engine, type, "qUInt getDisplayIndex()", asMETHOD(Window, getDisplayIndex), asCALL_THISCALL);
    objectMethod(engine, type, "void pick(qUInt x, qUInt y, PickingCallback@)", asFUNCTION(WindowPick),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "qUInt get_width()", asMETHOD(Window, get_width), asCALL_THISCALL);
    objectMethod(engine, type, "qUInt get_height()", asMETHOD(Window, get_height), asCALL_THISCALL);
    objectMethod(engine, type, "bool get_fullScreen()", asMETHOD(Window, get_fullScreen), asCALL_THISCALL);
    objectMethod(engine, type, "bool get_GrabInput()", asMETHOD(Window, get_GrabInput), asCALL_THISCALL);
    objectMethod(engine, type, "void set_GrabInput(bool)", asMETHOD(Window, set_GrabInput), asCALL_THISCALL);
    objectMethod(engine, type, "void set_VSync(bool)", asMETHOD(Window, set_VSync), asCALL_THISCALL);
    objectMethod(engine, type, "bool get_VSync()", asMETHOD(Window, get_VSync), asCALL_THISCALL);
    objectMethod(engine, type, "Input& get_Input()", asFUNCTION(getEmbeddedInput<Window>), asCALL_CDECL_OBJLAST);
}

// DebugInfo

static DebugInfo* DebugInfoFactory()
{
    return handOut(new DebugInfo());
}

static void DebugInfoSetDefaultMat(Material* material, DebugInfo* debugInfo)
{
    SharedPtr<Material> held = ScriptApi::takeHandle(material);
    debugInfo->setDefaultMat(held.get());
}

static void registerDebugInfo(asIScriptEngine* engine)
{
    const char* type = "DebugInfo";
    ScriptApi::registerRefCounting(engine, type);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "DebugInfo @f()", asFUNCTION(DebugInfoFactory), asCALL_CDECL);
    objectMethod(engine, type, "void setDefaultMat(Material@)", asFUNCTION(DebugInfoSetDefaultMat),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setSkeletonOffset(const Vector3& in)", asMETHOD(DebugInfo, setSkeletonOffset),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_skeletons(bool)", asMETHOD(DebugInfo, set_skeletons), asCALL_THISCALL);
    objectMethod(engine, type, "bool get_skeletons()", asMETHOD(DebugInfo, get_skeletons), asCALL_THISCALL);
    objectMethod(engine, type, "void set_boundingvolumes(bool)", asMETHOD(DebugInfo, set_boundingvolumes),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool get_boundingvolumes()", asMETHOD(DebugInfo, get_boundingvolumes), asCALL_THISCALL);
    objectMethod(engine, type, "void set_proxies(bool)", asMETHOD(DebugInfo, set_proxies), asCALL_THISCALL);
    objectMethod(engine, type, "bool get_proxies()", asMETHOD(DebugInfo, get_proxies), asCALL_THISCALL);
    objectMethod(engine, type, "void set_ragdollCenterOfMass(bool)", asMETHOD(DebugInfo, set_ragdollCenterOfMass),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool get_ragdollCenterOfMass()", asMETHOD(DebugInfo, get_ragdollCenterOfMass),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_collectVolumes(bool)", asMETHOD(DebugInfo, set_collectVolumes),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool get_collectVolumes()", asMETHOD(DebugInfo, get_collectVolumes), asCALL_THISCALL);
}

// Viewport

static Viewport* ViewportFactory()
{
    return handOut(new Viewport());
}

static Viewport* ViewportRectangleFactory(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return handOut(new Viewport(x, y, width, height));
}

static void ViewportAddCamera(uint32_t layer, Camera* camera, Viewport* viewport)
{
    if (ScriptApi::requireHandle(camera, "Cannot add a null camera to a viewport"))
        viewport->addCamera(layer, SharedPtr<Camera>(camera));
}

static void ViewportRemoveCamera(Camera* camera, Viewport* viewport)
{
    SharedPtr<Camera> held = ScriptApi::takeHandle(camera);
    if (ScriptApi::requireHandle(camera, "Cannot remove a null camera from a viewport"))
        viewport->removeCamera(camera);
}

// Viewport is not standard-layout, but has no virtual base: the offsets are fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int ViewportXOffset = static_cast<int>(offsetof(Viewport, x));
constexpr int ViewportYOffset = static_cast<int>(offsetof(Viewport, y));
constexpr int ViewportWidthOffset = static_cast<int>(offsetof(Viewport, width));
constexpr int ViewportHeightOffset = static_cast<int>(offsetof(Viewport, height));
#pragma GCC diagnostic pop

static void registerViewport(asIScriptEngine* engine)
{
    const char* type = "Viewport";
    ScriptApi::registerRefCounting(engine, type);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Viewport @f()", asFUNCTION(ViewportFactory), asCALL_CDECL);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Viewport @f(qUInt, qUInt, qUInt, qUInt)",
                    asFUNCTION(ViewportRectangleFactory), asCALL_CDECL);
    objectMethod(engine, type, "void addCamera(qUInt layer, Camera@+ camRef)", asFUNCTION(ViewportAddCamera),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Camera@+ getCamera(qUInt layer)", asMETHOD(Viewport, getCamera), asCALL_THISCALL);
    objectMethod(engine, type, "void removeCamera(const Camera@ camRef)", asFUNCTION(ViewportRemoveCamera),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void enableClear()", asMETHODPR(Viewport, enableClear, (), void), asCALL_THISCALL);
    objectMethod(engine, type, "void enableClear(const Color& in)",
                 asMETHODPR(Viewport, enableClear, (const Color&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void disableClear()", asMETHOD(Viewport, disableClear), asCALL_THISCALL);
    objectProperty(engine, type, "qUInt x", ViewportXOffset);
    objectProperty(engine, type, "qUInt y", ViewportYOffset);
    objectProperty(engine, type, "qUInt width", ViewportWidthOffset);
    objectProperty(engine, type, "qUInt height", ViewportHeightOffset);
}

// Camera

static Camera* CameraPerspectiveFactory(float fovy, float aspect, float nearDistance, float farDistance)
{
    return handOut(new Camera(fovy, aspect, nearDistance, farDistance));
}

static Camera* CameraOrthogonalFactory(float left, float right, float top, float bottom, float nearDistance,
                                       float farDistance)
{
    return handOut(new Camera(left, right, top, bottom, nearDistance, farDistance));
}

static DebugInfo* CameraGetDebugInfoRef(const Camera* camera)
{
    return handOut(dynamic_cast<DebugInfo*>(camera->get_debugInfoRef().get()));
}

static void CameraSetDebugInfoRef(DebugInfo* debugInfo, Camera* camera)
{
    SharedPtr<DebugInfo> held = ScriptApi::takeHandle(debugInfo);
    camera->set_debugInfoRef(held);
}

static void registerCamera(asIScriptEngine* engine)
{
    const char* type = "Camera";
    registerObjectMemberSet(engine, type);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Camera @f(qFloat, qFloat, qFloat, qFloat)",
                    asFUNCTION(CameraPerspectiveFactory), asCALL_CDECL);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Camera @f(qFloat, qFloat, qFloat, qFloat, qFloat, qFloat)",
                    asFUNCTION(CameraOrthogonalFactory), asCALL_CDECL);
    objectMethod(engine, type, "void setPerspective(qFloat, qFloat, qFloat, qFloat)", asMETHOD(Camera, setPerspective),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setOrthogonal(qFloat, qFloat, qFloat, qFloat, qFloat, qFloat)",
                 asMETHOD(Camera, setOrthogonal), asCALL_THISCALL);
    objectMethod(engine, type, "void enable()", asMETHOD(Camera, enable), asCALL_THISCALL);
    objectMethod(engine, type, "void disable()", asMETHOD(Camera, disable), asCALL_THISCALL);
    objectMethod(engine, type, "void setProjection(Projection& in)", asMETHOD(Camera, setProjection), asCALL_THISCALL);
    ScriptApi::registerCastPair<Camera, Entity>(engine, type, "Entity");
    ScriptApi::registerCastPair<Camera, Object>(engine, type, "Object");
    objectMethod(engine, type, "DebugInfo@ get_debugInfoRef() const", asFUNCTION(CameraGetDebugInfoRef),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void set_debugInfoRef(DebugInfo@)", asFUNCTION(CameraSetDebugInfoRef),
                 asCALL_CDECL_OBJLAST);
}

// Projection

static void ProjectionOrthoConstruct(float left, float right, float bottom, float top, float nearDistance,
                                     float farDistance, Projection* self)
{
    new (self) Projection(left, right, bottom, top, nearDistance, farDistance);
}

static void ProjectionPerspectiveConstruct(float fovy, float aspect, float nearDistance, float farDistance,
                                           Projection* self)
{
    new (self) Projection(fovy, aspect, nearDistance, farDistance);
}

static void registerProjection(asIScriptEngine* engine)
{
    const char* type = "Projection";
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(qFloat, qFloat, qFloat, qFloat, qFloat, qFloat)",
                    asFUNCTION(ProjectionOrthoConstruct), asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(qFloat, qFloat, qFloat, qFloat)",
                    asFUNCTION(ProjectionPerspectiveConstruct), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void set_FOV(qFloat)", asMETHOD(Projection, set_FOV), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_FOV()", asMETHOD(Projection, get_FOV), asCALL_THISCALL);
}

void registerViewMembers(asIScriptEngine* engine)
{
    registerRendererMembers(engine);
    registerLightMembers(engine);
    registerColor(engine);
    registerWindow(engine);
    registerDebugInfo(engine);
    registerViewport(engine);
    registerCamera(engine);
    registerProjection(engine);
}

} // namespace qalder
