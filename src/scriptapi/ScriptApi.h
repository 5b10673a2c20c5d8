#pragma once

// Entry points of the script API, one pair per area: the declaration registrar (types,
// enums, typedefs, funcdefs, interfaces) and the member registrar (behaviours, methods,
// properties, globals). registerScriptApi calls every one of them, in their fixed order; no
// area calls another.

#include "script/AngelScriptFwd.h"

namespace qalder {

class ASEngine;
class NetScriptHost;
template <class T> class SharedPtr;

/// Registers the whole script API, add-ons included, once per engine; returns 0. Every
/// registration is checked (ScriptRegistrar), so a rejected one is counted and logged.
int registerScriptApi(asIScriptEngine* engine);

/// "qFloat" ... "qDouble" and the counted type "String" (StringApi.cpp).
void declareStringTypes(asIScriptEngine* engine);
/// String's factories and methods, the literal factory and "void echo(const String& in)".
void registerStringMembers(asIScriptEngine* engine);

/// The value types Vector2, Vector3, Vector4, Transform and Quaternion (MathApi.cpp).
void declareMathTypes(asIScriptEngine* engine);
/// Their constructors, operators, methods and properties, and rand, srand and RAND_MAX.
void registerMathMembers(asIScriptEngine* engine);

/// The view area: "Viewport", "Window", "Color", "Projection", "Camera" and "DebugInfo"
/// (ViewApi.cpp); after the renderer and light types come its enums.
void declareViewTypes(asIScriptEngine* engine);
/// "qCamType" and "qTextureRes".
void declareViewEnums(asIScriptEngine* engine);
/// "Renderer", "OpenGL4Renderer", "Display" and "DisplayMode" (RendererApi.cpp).
void declareRendererTypes(asIScriptEngine* engine);
/// "Light", its three kinds and "qLightType" (LightApi.cpp).
void declareLightTypes(asIScriptEngine* engine);
/// Colours with the colour constants, windows, debug information, viewports, cameras and
/// projections; after the renderer and light members.
void registerViewMembers(asIScriptEngine* engine);
/// The renderer member set on both renderer types, their cast pair, displays and modes.
void registerRendererMembers(asIScriptEngine* engine);
/// The light member set on the four light types, the kinds' own members and their casts.
void registerLightMembers(asIScriptEngine* engine);

/// "qArgumentType", "void Action()", the interface "iRefObj" and the value type "Argument"
/// (ArgumentApi.cpp).
void declareArgumentTypes(asIScriptEngine* engine);
/// Argument's constructors, properties and "type()".
void registerArgumentMembers(asIScriptEngine* engine);

/// "Control", "Timer", their events "StepEvent" and "TimerEvent", "ScriptEngine" and
/// "void StepCallback(qFloat)" (ControlApi.cpp).
void declareControlTypes(asIScriptEngine* engine);
/// Their members and the events' subscription operators.
void registerControlMembers(asIScriptEngine* engine);

/// The scene area: "Entity" (EntityApi.cpp), "Object" and "ObjectFactory" (ObjectApi.cpp),
/// then "Partition", "Scene", "Link", "Locator" and their enums (SceneApi.cpp).
void declareEntityTypes(asIScriptEngine* engine);
void declareObjectTypes(asIScriptEngine* engine);
void declareSceneTypes(asIScriptEngine* engine);
/// Partitions, scene, link and locator; after the entity and object members.
void registerSceneMembers(asIScriptEngine* engine);
/// Entity's factories and the entity member set on it.
void registerEntityFactories(asIScriptEngine* engine);
/// Object's factories, the object member set (the ragdoll pair among it), its cast pair with
/// Entity, and ObjectFactory.
void registerObjectMembers(asIScriptEngine* engine);

/// The animation area (AnimationApi.cpp), declared in three steps around the ragdoll's:
/// "Animator"; then "Bone", "Skeleton", the animator's events, "qControlMode" and
/// "qRootMotionType"; then "EntityController" and "Interpolator<class T>".
void declareAnimatorType(asIScriptEngine* engine);
void declareAnimationTypes(asIScriptEngine* engine);
void declareAnimationControlTypes(asIScriptEngine* engine);
/// The event funcdefs, interpolators, the animator with its events and entity controller.
void registerAnimationMembers(asIScriptEngine* engine);
/// Skeletons, then the entity member set on Bone with its cast pair; after the ragdoll.
void registerSkeletonMembers(asIScriptEngine* engine);

/// "Ragdoll" (after "Animator") and "RagdollController" (after the animation enums)
/// (RagdollApi.cpp).
void declareRagdollType(asIScriptEngine* engine);
void declareRagdollControllerType(asIScriptEngine* engine);
/// The ragdoll and its controller; needs "Bone" and "qControlMode".
void registerRagdollMembers(asIScriptEngine* engine);

/// "Emitter" and the enums "qEmitterType" and "qEmitterDistribution" (EmitterApi.cpp), after
/// the animation types.
void declareEmitterTypes(asIScriptEngine* engine);
/// Emitter's factories, the object member set, its own members and its casts to Entity and
/// Object; after the skeletons.
void registerEmitterMembers(asIScriptEngine* engine);

/// The physics area: events, collision records, proxies, the world, damping, auto-disable
/// and convex hulls (PhysicsApi.cpp); after the joint types come its enums.
void declarePhysicsTypes(asIScriptEngine* engine);
/// "qCollisionGroupBitmask" and "qProxyType".
void declarePhysicsEnums(asIScriptEngine* engine);
/// Proxy members on the three proxy types, their settings, hulls, collision records, the
/// callbacks with their event operators, and the world.
void registerPhysicsMembers(asIScriptEngine* engine);

/// The joint kinds and their motor types, between the physics types and enums (JointApi.cpp).
void declareJointTypes(asIScriptEngine* engine);
/// World's joint factories, right after the world's own members.
void registerWorldJointFactories(asIScriptEngine* engine);
/// The joint member set on Joint and each kind, their casts, own members and motors; they
/// end the physics area.
void registerJointMembers(asIScriptEngine* engine);

/// The resource pool, materials, models, surfaces, fonts, sounds, animations and the enums
/// "qMaterialType" and "qDrawMode" (ResourceApi.cpp).
void declareResourceTypes(asIScriptEngine* engine);
/// Their members and the primitive model functions Sphere, Cone, Quad and Cube.
void registerResourceMembers(asIScriptEngine* engine);

/// The input area (InputApi.cpp): "qMouseCode" and "qKeyCode" first, then "Input", its seven
/// event types and their callback funcdefs.
void declareInputTypes(asIScriptEngine* engine);
void registerInputEnums(asIScriptEngine* engine);
/// Input's members, the events' subscription operators, and "hideMouse", "showMouse" and
/// "getCursorPos".
void registerInputMembers(asIScriptEngine* engine);

/// "OpenALContext", "OpenALDevice", "OpenALListener" and "OpenALSource" (AudioApi.cpp).
void declareAudioTypes(asIScriptEngine* engine);
/// The device's factory and createContext, the context's listener and sources, the entity
/// member set on the listener and the object member set on sources, with their casts.
void registerAudioMembers(asIScriptEngine* engine);
/// "GuiElement", "Label", "Panel", "qGuiHAlignment" and "qGuiVAlignment" (GuiApi.cpp).
void declareGuiTypes(asIScriptEngine* engine);
/// The element members on all three types with their casts, the factories, and the label's
/// and the panel's own members.
void registerGuiMembers(asIScriptEngine* engine);
/// The network area (NetworkApi.cpp): "iNetMessage", "NetworkPeer", "PeerID", the message
/// and connection callbacks and the enums "qNetReliability", "qNetPriority" and
/// "qConnectionState".
void declareNetworkTypes(asIScriptEngine* engine);
/// The interface method, the peer's factory and members, and PeerID's user reference.
void registerNetworkMembers(asIScriptEngine* engine);
/// The link through which the network peers that the host's scripts make reach the host.
SharedPtr<NetScriptHost> createNetScriptHost(ASEngine& host);

} // namespace qalder
