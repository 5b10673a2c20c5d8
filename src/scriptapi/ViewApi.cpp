/*
 * Registers the view area with the script engine. It declares the Viewport, Window, Camera and
 * DebugInfo reference types, the Color and Projection value types, and the qCamType and
 * qTextureRes enums. Then registerViewMembers binds Color, Window, DebugInfo, Viewport, Camera and
 * Projection in that order. Factories of reference types pass each new object through handOut, and
 * value types get placement-new constructors on memory the engine supplies. The add and remove
 * wrappers and pick check their handle with requireHandle before touching the target. Camera gets
 * the shared object member set and cast pairs to Entity and Object along with its own members.
 */
#include "app/Input.h"
#include "app/Viewport.h"
#include "app/Window.h"
#include "core/Color.h"
#include "math/Projection.h"
#include "render/frontend/DebugInfo.h"
#include "resources/Material.h"
#include "scene/Camera.h"
#include "scene/Entity.h"
#include "scene/Object.h"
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

// Names the six types only. The value types take their C++ size from the template argument, and
// Color is flagged asOBJ_APP_CLASS_ALLFLOATS for native calling.
void declareViewTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Viewport");
    ScriptApi::declareRefType(engine, "Window");
    ScriptApi::declareValueType<Color>(engine, "Color", asOBJ_APP_CLASS_ALLFLOATS);
    ScriptApi::declareValueType<Projection>(engine, "Projection", 0);
    ScriptApi::declareRefType(engine, "Camera");
    ScriptApi::declareRefType(engine, "DebugInfo");
}

// Called later in registerScriptApi than the other view declarations; each script value carries
// the C++ constant of the same name.
void declareViewEnums(asIScriptEngine* engine)
{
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
    // Constructs the value in place, in memory the engine has already allocated and owns.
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
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f()", ColorDefaultConstruct);
    // The two four-argument constructors, like the two setValue overloads, differ only in element
    // type, qUByte or qFloat, and that type decides which Color constructor runs.
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qUByte, qUByte, qUByte, qUByte)", ColorFromBytesConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qFloat, qFloat, qFloat, qFloat)", ColorFromFloatsConstruct);
    // The template arguments pick which C++ setValue overload each script declaration binds.
    r.method<void(uint8_t, uint8_t, uint8_t, uint8_t)>("void setValue(qUByte, qUByte, qUByte, qUByte)",
                                                       &Color::setValue);
    r.method<void(float, float, float, float)>("void setValue(qFloat, qFloat, qFloat, qFloat)", &Color::setValue);
    // Each property binds the member's offset, so scripts read and write the channel inside the
    // value itself.
    r.property<&Color::r>("qFloat r");
    r.property<&Color::g>("qFloat g");
    r.property<&Color::b>("qFloat b");
    r.property<&Color::a>("qFloat a");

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
    // Returns 0 for a null handle without calling the window; otherwise it returns the result of
    // addViewport.
    SharedPtr<Viewport> held = ScriptApi::takeHandle(viewport);
    if (!ScriptApi::requireHandle(viewport, "Cannot add a null viewport to a window"))
        return 0;
    return window->addViewport(held);
}

static void WindowRemoveViewport(Viewport* viewport, Window* window)
{
    // A null handle only reports the error; a valid one is removed by pointer.
    SharedPtr<Viewport> held = ScriptApi::takeHandle(viewport);
    if (ScriptApi::requireHandle(viewport, "Cannot remove a null viewport from a window"))
        window->removeViewport(viewport);
}

static void WindowRemoveViewportAt(uint32_t index, Window* window)
{
    // The index goes to the window unchecked here, so the Window overload decides what an
    // out-of-range index does.
    window->removeViewport(index);
}

// The delegate is held by the request until the renderer answers it, a frame later.
static void WindowPick(uint32_t x, uint32_t y, asIScriptFunction* callback, Window* window)
{
    // Without a callback, no pick request is made at all.
    if (!ScriptApi::requireHandle(callback, "Cannot pick without a callback"))
        return;
    SharedPtr<ASDelegate> delegate = ASDelegate::create(callback);
    // The lambda copies the shared delegate, so the delegate lives as long as the stored callback.
    // It passes the hit object as a raw pointer, together with the position and the normal.
    window->pick(x, y, [delegate](const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) {
        callPickingDelegate(object.get(), position, normal, *delegate);
    });
}

static void registerWindow(asIScriptEngine* engine)
{
    const char* type = "Window";
    // Counting is registered before the methods, as it is for Viewport and DebugInfo.
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.method("qUInt addViewport(Viewport@ viewportRef)", WindowAddViewport);
    r.method("Viewport@+ getViewport(qUInt index)", &Window::getViewport);
    r.method("void removeViewport(const Viewport@ viewportRef)", WindowRemoveViewport);
    r.method("void removeViewport(qUInt index)", WindowRemoveViewportAt);
    r.method("void open()", &Window::open);
    r.method("void close()", &Window::close);
    r.method("bool isOpen()", &Window::isOpen);
    r.method("void setCursorPos(qInt x, qInt y)", &Window::setCursorPos);
    r.method("qUInt getDisplayIndex()", &Window::getDisplayIndex);
    r.method("void pick(qUInt x, qUInt y, PickingCallback@)", WindowPick);
    r.method("qUInt get_width()", &Window::get_width);
    r.method("qUInt get_height()", &Window::get_height);
    r.method("bool get_fullScreen()", &Window::get_fullScreen);
    r.method("bool get_GrabInput()", &Window::get_GrabInput);
    r.method("void set_GrabInput(bool)", &Window::set_GrabInput);
    r.method("void set_VSync(bool)", &Window::set_VSync);
    r.method("bool get_VSync()", &Window::get_VSync);
    // Returns a reference rather than a handle, so no reference count changes when a script reads
    // it.
    r.method("Input& get_Input()", getEmbeddedInput<Window>);
}

// DebugInfo

static DebugInfo* DebugInfoFactory()
{
    // handOut gives the new object to the script as the factory's result.
    return handOut(new DebugInfo());
}

static void DebugInfoSetDefaultMat(Material* material, DebugInfo* debugInfo)
{
    SharedPtr<Material> held = ScriptApi::takeHandle(material);
    // held keeps the material's handle for the duration of the call; the debug info receives only
    // held.get(), the raw pointer.
    debugInfo->setDefaultMat(held.get());
}

static void registerDebugInfo(asIScriptEngine* engine)
{
    const char* type = "DebugInfo";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "DebugInfo @f()", DebugInfoFactory);
    r.method("void setDefaultMat(Material@)", DebugInfoSetDefaultMat);
    r.method("void setSkeletonOffset(const Vector3& in)", &DebugInfo::setSkeletonOffset);
    r.method("void set_skeletons(bool)", &DebugInfo::set_skeletons);
    r.method("bool get_skeletons()", &DebugInfo::get_skeletons);
    r.method("void set_boundingvolumes(bool)", &DebugInfo::set_boundingvolumes);
    r.method("bool get_boundingvolumes()", &DebugInfo::get_boundingvolumes);
    r.method("void set_proxies(bool)", &DebugInfo::set_proxies);
    r.method("bool get_proxies()", &DebugInfo::get_proxies);
    r.method("void set_ragdollCenterOfMass(bool)", &DebugInfo::set_ragdollCenterOfMass);
    r.method("bool get_ragdollCenterOfMass()", &DebugInfo::get_ragdollCenterOfMass);
    r.method("void set_collectVolumes(bool)", &DebugInfo::set_collectVolumes);
    r.method("bool get_collectVolumes()", &DebugInfo::get_collectVolumes);
}

// Viewport

static Viewport* ViewportFactory()
{
    return handOut(new Viewport());
}

static Viewport* ViewportRectangleFactory(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // The rectangle is passed as x, y, width and height, the same fields that are exposed as
    // properties below.
    return handOut(new Viewport(x, y, width, height));
}

static void ViewportAddCamera(uint32_t layer, Camera* camera, Viewport* viewport)
{
    // A null camera only reports the error; otherwise the camera is wrapped in a SharedPtr and set
    // at the given layer.
    if (ScriptApi::requireHandle(camera, "Cannot add a null camera to a viewport"))
        viewport->addCamera(layer, SharedPtr<Camera>(camera));
}

static void ViewportRemoveCamera(Camera* camera, Viewport* viewport)
{
    // As with windows, removal is by pointer, and a null handle only reports the error.
    SharedPtr<Camera> held = ScriptApi::takeHandle(camera);
    if (ScriptApi::requireHandle(camera, "Cannot remove a null camera from a viewport"))
        viewport->removeCamera(camera);
}

// Viewport is not standard-layout, but has no virtual base: the offsets are fixed.

static void registerViewport(asIScriptEngine* engine)
{
    const char* type = "Viewport";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "Viewport @f()", ViewportFactory);
    r.behaviour(asBEHAVE_FACTORY, "Viewport @f(qUInt, qUInt, qUInt, qUInt)", ViewportRectangleFactory);
    r.method("void addCamera(qUInt layer, Camera@+ camRef)", ViewportAddCamera);
    r.method("Camera@+ getCamera(qUInt layer)", &Viewport::getCamera);
    r.method("void removeCamera(const Camera@ camRef)", ViewportRemoveCamera);
    r.method<void()>("void enableClear()", &Viewport::enableClear);
    r.method<void(const Color&)>("void enableClear(const Color& in)", &Viewport::enableClear);
    r.method("void disableClear()", &Viewport::disableClear);
    r.property<&Viewport::x>("qUInt x");
    r.property<&Viewport::y>("qUInt y");
    r.property<&Viewport::width>("qUInt width");
    r.property<&Viewport::height>("qUInt height");
}

// Camera

static Camera* CameraPerspectiveFactory(float fovy, float aspect, float nearDistance, float farDistance)
{
    // Builds a perspective camera from field of view, aspect, near distance and far distance.
    return handOut(new Camera(fovy, aspect, nearDistance, farDistance));
}

static Camera* CameraOrthogonalFactory(float left, float right, float top, float bottom, float nearDistance,
                                       float farDistance)
{
    // The orthographic camera takes top before bottom, while the Projection constructor below
    // takes bottom before top. Check the order when moving values between them.
    return handOut(new Camera(left, right, top, bottom, nearDistance, farDistance));
}

static DebugInfo* CameraGetDebugInfoRef(const Camera* camera)
{
    // dynamic_cast gives null when the camera holds no DebugInfo or holds another kind of object,
    // and that null goes to the script.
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
    // The object member set is registered only when Camera passes the layout checks against both
    // Entity and Object; the camera's own members follow either way.
    registerObjectMembers<Camera>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The two factories differ only by argument count: four values make a perspective camera, six
    // make an orthographic one.
    r.behaviour(asBEHAVE_FACTORY, "Camera @f(qFloat, qFloat, qFloat, qFloat)", CameraPerspectiveFactory);
    r.behaviour(asBEHAVE_FACTORY, "Camera @f(qFloat, qFloat, qFloat, qFloat, qFloat, qFloat)", CameraOrthogonalFactory);
    r.method("void setPerspective(qFloat, qFloat, qFloat, qFloat)", &Camera::setPerspective);
    r.method("void setOrthogonal(qFloat, qFloat, qFloat, qFloat, qFloat, qFloat)", &Camera::setOrthogonal);
    r.method("void enable()", &Camera::enable);
    r.method("void disable()", &Camera::disable);
    r.method("void setProjection(Projection& in)", &Camera::setProjection);
    // Cast pairs to both bases let scripts convert handles between Camera and Entity, and between
    // Camera and Object.
    ScriptApi::registerCastPair<Camera, Entity>(engine, type, "Entity");
    ScriptApi::registerCastPair<Camera, Object>(engine, type, "Object");
    r.method("DebugInfo@ get_debugInfoRef() const", CameraGetDebugInfoRef);
    r.method("void set_debugInfoRef(DebugInfo@)", CameraSetDebugInfoRef);
}

// Projection

static void ProjectionOrthoConstruct(float left, float right, float bottom, float top, float nearDistance,
                                     float farDistance, Projection* self)
{
    // Takes the orthographic bounds in the order left, right, bottom, top, near, far.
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
    ScriptApi::TypeBinder r(engine, type);
    // Only these two constructors are registered, and they are told apart by having six or four
    // arguments.
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qFloat, qFloat, qFloat, qFloat, qFloat, qFloat)", ProjectionOrthoConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qFloat, qFloat, qFloat, qFloat)", ProjectionPerspectiveConstruct);
    r.method("void set_FOV(qFloat)", &Projection::set_FOV);
    r.method("qFloat get_FOV()", &Projection::get_FOV);
}

void registerViewMembers(asIScriptEngine* engine)
{
    // All six types are declared by now, so the member declarations here can name any of them
    // whatever the order.
    registerColor(engine);
    registerWindow(engine);
    registerDebugInfo(engine);
    registerViewport(engine);
    registerCamera(engine);
    registerProjection(engine);
}

} // namespace qalder
