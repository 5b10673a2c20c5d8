/*
 * Builds the complete script interface on one engine in five fixed phases: the math and
 * weak-reference add-ons, every area's declarations, three read-only global constants, every
 * area's members, and last the file, filesystem and container add-ons. All declarations come
 * before any members because a member's declaration can name types from any area. Within each
 * phase the calls run in the order shown, and the function returns 0 on every path.
 */
#include "scriptapi/ScriptApi.h"

#include "script/ScriptRegistrar.h"
#include "script/addons/CScriptArray.h"
#include "script/addons/ScriptFile.h"
#include "script/addons/ScriptFilesystem.h"
#include "script/addons/ScriptMath.h"
#include "script/addons/ScriptWeakRef.h"
#include "script/containers/ScriptContainers.h"

#include <angelscript.h>

#include <cstdint>

namespace qalder {

namespace {

// Constants of the program: scripts read them but cannot assign to them.
const uint32_t MaxQUInt = 4294967295u;
const float Pi = 3.1415927f;
const float Tau = 6.2831855f;

} // namespace

int registerScriptApi(asIScriptEngine* engine)
{
    // 1. Add-ons, before any engine type.
    registerScriptMath(engine);
    registerScriptWeakRef(engine);

    // 2. Declarations, area by area: every type, enum, funcdef and interface exists before
    // any member names it.
    declareStringTypes(engine);
    declareMathTypes(engine);
    declareViewTypes(engine);
    declareRendererTypes(engine);
    declareLightTypes(engine);
    declareViewEnums(engine);
    declareAnimatorType(engine);
    declareRagdollType(engine);
    declareAnimationTypes(engine);
    declareRagdollControllerType(engine);
    declareAnimationControlTypes(engine);
    declareEmitterTypes(engine);
    declareEntityTypes(engine);
    declareObjectTypes(engine);
    declareSceneTypes(engine);
    declareArgumentTypes(engine);
    declareControlTypes(engine);
    declarePhysicsTypes(engine);
    declareJointTypes(engine);
    declarePhysicsEnums(engine);
    declareResourceTypes(engine);
    declareInputTypes(engine);
    declareAudioTypes(engine);
    declareGuiTypes(engine);
    declareNetworkTypes(engine);

    // 3. Global constants.
    ScriptRegistrar::globalProperty(engine, "const qUInt MAX_QUINT", const_cast<uint32_t*>(&MaxQUInt));
    // The const_cast only matches the pointer type the registrar takes; the const in each script
    // declaration is what keeps scripts from writing to these values.
    ScriptRegistrar::globalProperty(engine, "const qFloat PI", const_cast<float*>(&Pi));
    ScriptRegistrar::globalProperty(engine, "const qFloat TAU", const_cast<float*>(&Tau));

    // 4. Members, area by area.
    registerStringMembers(engine);
    // The array add-on is registered after String's members and before the remaining areas, so the
    // member declarations that follow can name array types.
    registerScriptArray(engine, true);
    registerMathMembers(engine);
    registerRendererMembers(engine);
    registerLightMembers(engine);
    registerViewMembers(engine);
    registerAnimationMembers(engine);
    registerRagdollMembers(engine);
    registerSkeletonMembers(engine);
    registerEmitterMembers(engine);
    registerControlMembers(engine);
    // Entity comes before Object, and both come before the scene members, which is the order the
    // header asks for.
    registerEntityFactories(engine);
    registerObjectMembers(engine);
    registerSceneMembers(engine);
    registerPhysicsMembers(engine);
    // World's joint factories need the world's own members registered first, and the joint members
    // follow them.
    registerWorldJointFactories(engine);
    registerJointMembers(engine);
    registerArgumentMembers(engine);
    registerResourceMembers(engine);
    registerInputMembers(engine);
    registerAudioMembers(engine);
    registerGuiMembers(engine);
    registerNetworkMembers(engine);

    // 5. The add-ons File and Filesystem, then the script containers.
    registerScriptFile(engine);
    registerScriptFilesystem(engine);
    registerScriptContainers(engine);
    return 0;
}

} // namespace qalder
