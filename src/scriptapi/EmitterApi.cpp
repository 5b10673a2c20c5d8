/*
 * Binds particle emitters to scripts. A script makes an Emitter, fills its pool with addObjects,
 * tunes velocity, spread, spawn distribution and emitter type, then calls emit. Emitters also get
 * the object member set and casts to Entity and Object. The two enums are declared first so the
 * method defaults such as EMD_UNIFORM can name them.
 */
#include "math/Vector2.h"
#include "scene/Emitter.h"
#include "scene/Entity.h"
#include "scene/Object.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstdint>

namespace qalder {

// Particle emitters: objects that launch clones of a pooled object into their scene.

using ScriptApi::handOut;
using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;

// The UNKNOWN values serve as the declared defaults of the second distribution parameters.
void declareEmitterTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Emitter");
    enumType(engine, "qEmitterType");
    enumValue(engine, "qEmitterType", "EMT_UNKNOWN", EMT_UNKNOWN);
    enumValue(engine, "qEmitterType", "EMT_POINT", EMT_POINT);
    enumValue(engine, "qEmitterType", "EMT_LINE", EMT_LINE);
    enumValue(engine, "qEmitterType", "EMT_PLANE", EMT_PLANE);
    enumType(engine, "qEmitterDistribution");
    enumValue(engine, "qEmitterDistribution", "EMD_UNKNOWN", EMD_UNKNOWN);
    enumValue(engine, "qEmitterDistribution", "EMD_NORMAL", EMD_NORMAL);
    enumValue(engine, "qEmitterDistribution", "EMD_UNIFORM", EMD_UNIFORM);
}

static Emitter* EmitterFactory()
{
    return handOut(new Emitter());
}

// The object is not copied: scripts get the same default emitter as from the plain factory.
static Emitter* EmitterFromObjectFactory(const Object&)
{
    return handOut(new Emitter());
}

// The pool holds clones, so the passed reference is only borrowed.
static void EmitterAddObjects(Object* object, uint32_t count, int32_t energy, Emitter* emitter)
{
    // The handle is adopted before the null check, so its reference is released whether or not the
    // object is added.
    SharedPtr<Object> held = ScriptApi::takeHandle(object);
    if (ScriptApi::requireHandle(object, "Cannot add a null object to an emitter"))
        emitter->addObjects(object, count, energy);
}

void registerEmitterMembers(asIScriptEngine* engine)
{
    const char* type = "Emitter";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "Emitter @f()", EmitterFactory);
    r.behaviour(asBEHAVE_FACTORY, "Emitter @f(const Object &in)", EmitterFromObjectFactory);
    registerObjectMembers<Emitter>(engine, type);
    // The default energy of -1 is passed straight through to Emitter::addObjects.
    r.method("void addObjects(Object@ obj, qUInt count, qInt energy=-1)", EmitterAddObjects);
    // By default a call emits one particle without recycling.
    r.method("void emit(qUInt count = 1, bool recycle = false)", &Emitter::emit);
    r.method("void randomize()", &Emitter::randomize);
    r.method("void setVelocity(qFloat min, qFloat max = 0.0f, qEmitterDistribution d = EMD_UNIFORM)",
             &Emitter::setVelocity);
    r.method("void setSpread(Vector2 &in, Vector2 &in, qEmitterDistribution dp = EMD_UNIFORM, "
             "qEmitterDistribution da = EMD_UNKNOWN)",
             &Emitter::setSpread);
    r.method("void setSpawnDistribution(qEmitterDistribution sdx, qEmitterDistribution sdy = EMD_UNKNOWN)",
             &Emitter::setSpawnDistribution);
    r.method("qEmitterType get_type()", &Emitter::get_type);
    r.method("void set_type(qEmitterType t)", &Emitter::set_type);
    // The casts let scripts move between Emitter and its Entity and Object views.
    ScriptApi::registerCastPair<Emitter, Entity>(engine, type, "Entity");
    ScriptApi::registerCastPair<Emitter, Object>(engine, type, "Object");
}

} // namespace qalder
