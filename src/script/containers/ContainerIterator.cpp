/*
 * Implements the script-side iterator shared by every container kind. A ContainerIterator records
 * its container, a position, the container's version at creation and whether it has started, and
 * each access first compares versions, so a container modified since raises a stale-iterator
 * exception. The script value IteratorValue holds those bytes: each behaviour loads a copy, works
 * on it and stores it back when the position or container may have changed. Reference counting
 * belongs to the behaviours. Construction, copy and assignment add a reference to the container,
 * destruction and release-references drop it, and plain loaded copies count nothing.
 */
#include "script/containers/ContainerIterator.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/ScriptRegistrar.h"

#include <new>

namespace qalder::Containers {

namespace {

// Script exception texts: Stale for a version mismatch, AtEnd when a step or element access finds
// no element, Unset for an iterator with no container.
const char* const Stale = "Invalid iterator. Container has been modified during iteration.";
const char* const AtEnd = "Invalid iterator. The iterator is at the end of the container.";
const char* const Unset = "Invalid iterator.";

} // namespace

ContainerIterator::ContainerIterator(ScriptContainer* container, const Position& position, bool started)
    : container_(container), position_(position), version_(container->version()), started_(started)
{
    // Released again by drop(). The version read above is what usable() and isValid() compare
    // against later.
    container_->addRef();
}

void ContainerIterator::drop()
{
    if (container_)
        container_->release();
    // Clearing the pointer makes a second drop on this same copy do nothing instead of releasing
    // twice.
    container_ = nullptr;
}

bool ContainerIterator::usable() const
{
    if (container_ == nullptr) {
        ScriptApi::setScriptException(Unset);
        return false;
    }
    if (container_->version() != version_) {
        ScriptApi::setScriptException(Stale);
        return false;
    }
    // A matching version can still fail when the container is not idle, and idle()'s answer is
    // returned as is.
    return container_->idle();
}

bool ContainerIterator::isEnd() const
{
    // An unset or stale iterator counts as at the end without raising an exception, because
    // isValid() raises nothing.
    return container_ == nullptr || (isValid() ? container_->atEnd(position_) : true);
}

bool ContainerIterator::next()
{
    if (!usable())
        return false;
    // The first next() does not move. It only reports whether the starting position holds an
    // element, so a loop on next() also visits the first element.
    if (!started_) {
        started_ = true;
        return !container_->atEnd(position_);
    }
    const int stepped = container_->step(position_);
    // Only a negative step result raises AtEnd. Zero returns false quietly, and only a positive
    // result reports an element.
    if (stepped < 0)
        ScriptApi::setScriptException(AtEnd);
    return stepped > 0;
}

const ElementType& ContainerIterator::values() const
{
    return container_->valueType();
}

Slot* ContainerIterator::element(bool wantKey)
{
    if (!usable())
        return nullptr;
    // Both value and key requests pass this check, so an iterator at the end raises AtEnd either
    // way. keyAt is consulted only when a key is wanted.
    Slot* slot = container_->slotAt(position_);
    if (slot == nullptr) {
        ScriptApi::setScriptException(AtEnd);
        return nullptr;
    }
    return wantKey ? container_->keyAt(position_) : slot;
}

void* ContainerIterator::value()
{
    Slot* slot = element(false);
    return slot ? values().address(*slot) : nullptr;
}

void* ContainerIterator::key()
{
    Slot* slot = element(true);
    // Keys are addressed through the container's element type, not through valueType().
    return slot ? container_->element().address(*slot) : nullptr;
}

void ContainerIterator::setValue(const void* value)
{
    Slot* slot = element(false);
    if (slot == nullptr)
        return;
    // The element's opAssign is script code of the container's call.
    ScriptContainer::Operation operation(*container_);
    // When the Operation refuses, the element keeps its old value.
    if (operation)
        values().assign(*slot, value);
}

bool ContainerIterator::equals(const ContainerIterator& other) const
{
    // Version and started flag are ignored. A fresh iterator and one that has made its first
    // next() at the same place compare equal.
    return container_ == other.container_ && position_ == other.position_;
}

namespace {

void IteratorConstruct(asITypeInfo* /*type*/, void* memory)
{
    new (memory) IteratorValue();
}

void IteratorCopyConstruct(asITypeInfo* /*type*/, const IteratorValue& other, void* memory)
{
    // The loaded copy shares the container pointer, and the extra reference is the one the new
    // script value owns.
    ContainerIterator copy = other.load();
    if (copy.container())
        copy.container()->addRef();
    new (memory) IteratorValue(copy);
}

void IteratorConstructAt(asITypeInfo* /*type*/, ScriptContainer* container, void* memory)
{
    if (container == nullptr) {
        new (memory) IteratorValue();
        return;
    }
    // Starts at first() with started false, so the script's first next() says whether the
    // container is empty.
    new (memory) IteratorValue(ContainerIterator(container, container->first(), false));
    // The handle argument's reference: the iterator took its own.
    container->release();
}

void IteratorDestruct(IteratorValue* self)
{
    // Not stored back: the value's bytes go away with it.
    self->load().drop();
}

void IteratorEnumReferences(asIScriptEngine* engine, IteratorValue* self)
{
    if (ScriptContainer* container = self->load().container())
        engine->GCEnumCallback(container);
}

void IteratorReleaseReferences(asIScriptEngine* /*engine*/, IteratorValue* self)
{
    ContainerIterator iterator = self->load();
    // Stored back so the cleared pointer stops the later destructor from releasing the container a
    // second time.
    iterator.drop();
    self->store(iterator);
}

IteratorValue& IteratorAssign(const IteratorValue& other, IteratorValue* self)
{
    ContainerIterator next = other.load();
    ContainerIterator previous = self->load();
    // The new reference is added before the old one is dropped. In a self-assignment both refer to
    // the same container, so its count never reaches zero in between.
    if (next.container())
        next.container()->addRef();
    self->store(next);
    previous.drop();
    return *self;
}

bool IteratorNext(IteratorValue* self)
{
    ContainerIterator iterator = self->load();
    bool result = iterator.next();
    // Stored back because next() changes the position and the started flag.
    self->store(iterator);
    return result;
}

void* IteratorValueOf(IteratorValue* self)
{
    return self->load().value();
}

void* IteratorKey(IteratorValue* self)
{
    return self->load().key();
}

void IteratorSetValue(const void* value, IteratorValue* self)
{
    self->load().setValue(value);
}

bool IteratorEquals(const IteratorValue& other, const IteratorValue* self)
{
    return self->load().equals(other.load());
}

bool IteratorIsEnd(const IteratorValue* self)
{
    return self->load().isEnd();
}

bool IteratorIsValid(const IteratorValue* self)
{
    return self->load().isValid();
}

bool IteratorTemplateCallback(asITypeInfo* /*type*/, bool& dontGarbageCollect)
{
    // Every instantiation is accepted and stays garbage-collected, matching the ENUMREFS and
    // RELEASEREFS behaviours below.
    dontGarbageCollect = false;
    return true;
}

} // namespace

void registerIterator(asIScriptEngine* engine, const std::string& iterator, const std::string& container,
                      const std::string& value, bool readOnly, bool isMap)
{
    const ScriptApi::TypeBinder r(engine, iterator.c_str());
    r.behaviour(asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", IteratorTemplateCallback);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(int&in)", IteratorConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, ("void f(int&in, const " + iterator + "&in)").c_str(), IteratorCopyConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, ("void f(int&in, " + container + "@)").c_str(), IteratorConstructAt);
    r.behaviour(asBEHAVE_DESTRUCT, "void f()", IteratorDestruct);
    r.behaviour(asBEHAVE_ENUMREFS, "void f(int&in)", IteratorEnumReferences);
    r.behaviour(asBEHAVE_RELEASEREFS, "void f(int&in)", IteratorReleaseReferences);
    // Read-only kinds get const value references and, below, no set_value.
    const std::string valueRef = readOnly ? "const " + value + " &" : value + " &";
    if (isMap) {
        // Map keys are always returned as const references, so scripts cannot change a key through
        // the iterator.
        const std::string keyRef = "const K &";
        r.method((keyRef + "current_key()").c_str(), IteratorKey);
        r.method((keyRef + "get_key()").c_str(), IteratorKey);
        r.method((valueRef + "current_value()").c_str(), IteratorValueOf);
    } else {
        r.method((valueRef + "current()").c_str(), IteratorValueOf);
    }
    r.method((valueRef + "get_value()").c_str(), IteratorValueOf);
    if (!readOnly)
        r.method(("void set_value(const " + value + "&in)").c_str(), IteratorSetValue);
    r.method("bool next()", IteratorNext);
    // Both increments step exactly like next() and return its bool, not an iterator.
    r.method("bool opPreInc()", IteratorNext);
    r.method("bool opPostInc()", IteratorNext);
    r.method((iterator + " &opAssign(const " + iterator + "&in)").c_str(), IteratorAssign);
    r.method(("bool opEquals(const " + iterator + "&in) const").c_str(), IteratorEquals);
    r.method("bool IsEnd() const", IteratorIsEnd);
    r.method("bool IsValid() const", IteratorIsValid);
}

} // namespace qalder::Containers
