/*
 * Holds what every script container kind shares: a description of each template instance built on
 * first use and kept in the type's user data, the ordering functor of set and map stores, and the
 * base container's collector hooks, clearing, iterator ends, comparison mode and error texts.
 * Script-facing calls that change the container run inside an Operation and go on only when it
 * converts to true. Changes bump the version through changed(), which makes older iterators stale.
 * The template callback decides per instance whether the collector tracks it.
 */
#include "script/containers/ContainerCore.h"

#include "script/ScriptApiFrame.h"
#include "script/containers/ContainerIterator.h"

#include <algorithm>
#include <mutex>

namespace qalder::Containers {

void cleanupInfo(asITypeInfo* type)
{
    delete static_cast<ContainerInfo*>(type->GetUserData(InfoUserDataType));
}

const ContainerInfo* infoOf(asITypeInfo* type)
{
    // One mutex for all types guards the check-then-create, so two threads meeting a type first
    // cannot both build a description and leak one.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    auto* info = static_cast<ContainerInfo*>(type->GetUserData(InfoUserDataType));
    if (info == nullptr) {
        info = new ContainerInfo;
        asIScriptEngine* engine = type->GetEngine();
        info->element.describe(engine, type->GetSubTypeId(0));
        info->isMap = type->GetSubTypeCount() > 1;
        if (info->isMap)
            info->mapped.describe(engine, type->GetSubTypeId(1));
        // Kinds ordered after String in ElementOps may run script code when stored, compared or
        // dropped; a map counts when either its key or its mapped type does.
        info->runsScript = info->element.kind > ElementOps::Kind::String ||
                           (info->isMap && info->mapped.kind > ElementOps::Kind::String);
        info->kind = type->GetName();
        const char* full = engine->GetTypeDeclaration(type->GetTypeId());
        info->fullName = full ? full : info->kind;
        asIScriptFunction* begin = type->GetMethodByName("begin");
        // The iterator type is read from begin()'s return type; it stays null for a type without
        // begin.
        info->iteratorType = begin ? engine->GetTypeInfoById(begin->GetReturnTypeId()) : nullptr;
        type->SetUserData(info, InfoUserDataType);
    }
    return info;
}

bool Less::operator()(Slot a, Slot b) const
{
    // The common keys skip the general comparison.
    switch (state->type->kind) {
    case ElementOps::Kind::Int32: return ElementOps::load<int32_t>(a) < ElementOps::load<int32_t>(b);
    case ElementOps::Kind::UInt32: return ElementOps::load<uint32_t>(a) < ElementOps::load<uint32_t>(b);
    case ElementOps::Kind::Int64: return ElementOps::load<int64_t>(a) < ElementOps::load<int64_t>(b);
    default: break;
    }
    // Only objects, and handles not in direct mode, compare through script methods; the fast kinds
    // above and direct handles never touch the memo.
    const bool scripted = state->type->kind == ElementOps::Kind::Object ||
                          (state->type->kind == ElementOps::Kind::Handle && !state->direct);
    if (!scripted || !state->remembering)
        return state->type->compare(a, b, state->caller, state->direct) < 0;
    // The memo is allocated on the first scripted comparison that remembers, with Remembered (96)
    // slots.
    if (state->answers.empty())
        state->answers.resize(Comparisons::Remembered);
    // If compare(x, y) was remembered as true, asking (y, x) returns false without running the
    // script comparison again; a remembered false for the reverse pair is not used, as equal
    // elements answer false both ways.
    for (unsigned i = 0; i < state->known; ++i) {
        const Comparisons::Answer& answer = state->answers[i];
        if (answer.a == a.bits && answer.b == b.bits)
            return answer.less;
        // b before a was said: a is not before b.
        if (answer.a == b.bits && answer.b == a.bits && answer.less)
            return false;
    }
    const bool less = state->type->compare(a, b, state->caller, state->direct) < 0;
    state->answers[state->next] = {a.bits, b.bits, less};
    // A ring: the 97th answer overwrites the first, and known stops at 96.
    state->next = (state->next + 1) % Comparisons::Remembered;
    state->known = std::min(state->known + 1, Comparisons::Remembered);
    return less;
}

ScriptContainer::ScriptContainer(asITypeInfo* type)
    : type_(type), info_(infoOf(type)), state_(new Comparisons(type->GetEngine(), &info_->element))
{
    // The container holds the type for its whole life; the destructor releases it.
    type_->AddRef();
}

ScriptContainer::~ScriptContainer()
{
    type_->Release();
}

namespace {

/// Tells the collector what one stored element holds: a counted object, or the references
/// inside a collected value type (an iterator holds its container).
void enumElement(asIScriptEngine* engine, const ElementType& type, Slot slot)
{
    // Null slots and non-object elements hold nothing the collector must see.
    if (slot.object == nullptr || !type.isObject())
        return;
    if (type.collectable())
        engine->GCEnumCallback(slot.object);
    else if (type.kind == ElementOps::Kind::Object && (type.type->GetFlags() & asOBJ_VALUE) &&
             (type.type->GetFlags() & asOBJ_GC))
        engine->ForwardGCEnumReferences(slot.object, type.type);
}

} // namespace

void ScriptContainer::enumReferences(asIScriptEngine* engine)
{
    const ElementType& values = valueType();
    for (Position position = first(); !atEnd(position); advance(position)) {
        // Map keys may be objects too, so each position reports its key as well as its value.
        if (info_->isMap)
            enumElement(engine, info_->element, *keyAt(position));
        enumElement(engine, values, *valueAt(position));
    }
    if (Slot* held = heldValue())
        enumElement(engine, values, *held);
}

void ScriptContainer::releaseReferences(asIScriptEngine* /*engine*/)
{
    // Runs from the collector outside any Operation; the version still moves so iterators taken
    // earlier become stale.
    changed();
    clearAll();
    // Taken out before it goes, as the elements are.
    if (Slot* held = heldValue()) {
        Slot taken = *held;
        *held = Slot{};
        valueType().destroy(taken);
    }
}

void ScriptContainer::clear()
{
    Operation operation(*this);
    if (operation) {
        changed();
        clearAll();
    }
}

IteratorValue ScriptContainer::begin()
{
    // On a container busy in one of its own calls, idle() raises and an empty iterator is
    // returned.
    return idle() ? ContainerIterator(this, first(), false) : ContainerIterator();
}

IteratorValue ScriptContainer::end()
{
    return idle() ? ContainerIterator(this, past(), true) : ContainerIterator();
}

void ScriptContainer::setDirect(bool direct)
{
    Operation operation(*this);
    // Only handle elements have a direct mode, and setting the mode it already has does nothing.
    if (!operation || element().kind != ElementOps::Kind::Handle || state_->direct == direct)
        return;
    state_->direct = direct;
    // The stored order was made by the other mode; it stays in force when re-entering failed.
    if (count() > 0) {
        if (!rebuild())
            state_->direct = !direct;
        changed();
    }
}

void ScriptContainer::outOfBounds(const char* method, int64_t index) const
{
    // For example "Vector<int>::at(5) is out of bounds. Size = 3." when method is "at" and three
    // elements are held.
    const std::string text = info_->fullName + "::" + method + "(" + std::to_string(index) +
                             ") is out of bounds. Size = " + std::to_string(count()) + ".";
    ScriptApi::setScriptException(text.c_str());
}

void ScriptContainer::emptyError(const char* method) const
{
    const std::string text = info_->fullName + "::" + method + " called but the container is empty.";
    ScriptApi::setScriptException(text.c_str());
}

bool ScriptContainer::hasMethods(Needs needs, const char* method) const
{
    const ElementType& type = info_->element;
    // Handles compared by address need no script methods.
    if (type.kind == ElementOps::Kind::Handle && state_->direct)
        return true;
    bool present = false;
    switch (needs) {
    case Needs::Order: present = type.compareFunction != nullptr; break;
    // Equality falls back on opCmp; hashing needs a hash method plus one of the two.
    case Needs::Equality: present = type.equalsFunction || type.compareFunction; break;
    case Needs::Hash: present = type.hashFunction && (type.equalsFunction || type.compareFunction); break;
    }
    if (!present) {
        const std::string text = "Type '" + type.name() + "' has no method required for container's '" + info_->kind +
                                 "::" + method + "' method.";
        ScriptApi::setScriptException(text.c_str());
    }
    return present;
}

bool ScriptContainer::owns(const ContainerIterator& iterator) const
{
    // A stale iterator, or one from another container, raises the same error.
    if (iterator.container() == this && iterator.isValid())
        return true;
    ScriptApi::setScriptException("Invalid iterator.");
    return false;
}

} // namespace qalder::Containers

namespace qalder::Containers {

namespace {

/// Whether an element of the type can hold a reference back to the container.
bool mayCloseCycle(asIScriptEngine* engine, int typeId)
{
    // Primitive subtypes cannot refer back to the container.
    if (!(typeId & asTYPEID_MASK_OBJECT))
        return false;
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    // A type id with no type info is treated as collectable.
    const asDWORD flags = type ? type->GetFlags() : static_cast<asDWORD>(asOBJ_GC);
    if (flags & asOBJ_GC)
        return true;
    // A handle to an inheritable script class may point at a derived object whose members refer
    // back, so it counts even without asOBJ_GC.
    return (typeId & asTYPEID_OBJHANDLE) && (flags & asOBJ_SCRIPT_OBJECT) && !(flags & asOBJ_NOINHERIT);
}

} // namespace

bool ContainerTemplateCallback(asITypeInfo* type, bool& dontGarbageCollect)
{
    asIScriptEngine* engine = type->GetEngine();
    bool cycles = false;
    for (asUINT i = 0; i < type->GetSubTypeCount(); ++i) {
        int typeId = type->GetSubTypeId(i);
        // A void subtype rejects the instance.
        if (typeId == asTYPEID_VOID)
            return false;
        cycles = cycles || mayCloseCycle(engine, typeId);
    }
    // The instance stays out of the collector only when no subtype can close a cycle.
    dontGarbageCollect = !cycles;
    return true;
}

} // namespace qalder::Containers
