#include "script/containers/ContainerIterator.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/ScriptRegistrar.h"

#include <new>

namespace qalder::Containers {

namespace {

const char* const Stale = "Invalid iterator. Container has been modified during iteration.";
const char* const AtEnd = "Invalid iterator. The iterator is at the end of the container.";
const char* const Unset = "Invalid iterator.";

} // namespace

ContainerIterator::ContainerIterator(ScriptContainer* container, const Position& position, bool started)
    : container_(container), position_(position), version_(container->version()), started_(started)
{
    container_->addRef();
}

ContainerIterator::ContainerIterator(const ContainerIterator& other)
    : container_(other.container_), position_(other.position_), version_(other.version_), started_(other.started_)
{
    if (container_)
        container_->addRef();
}

ContainerIterator& ContainerIterator::operator=(const ContainerIterator& other)
{
    if (&other == this)
        return *this;
    if (other.container_)
        other.container_->addRef();
    ScriptContainer* previous = container_;
    container_ = other.container_;
    position_ = other.position_;
    version_ = other.version_;
    started_ = other.started_;
    if (previous)
        previous->release();
    return *this;
}

ContainerIterator::~ContainerIterator()
{
    if (container_)
        container_->release();
}

void ContainerIterator::enumReferences(asIScriptEngine* engine)
{
    if (container_)
        engine->GCEnumCallback(container_);
}

void ContainerIterator::releaseReferences(asIScriptEngine* /*engine*/)
{
    if (container_)
        container_->release();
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
    if (container_->caller().busy()) {
        ScriptApi::setScriptException("Container is in use by a comparison");
        return false;
    }
    return true;
}

bool ContainerIterator::isEnd() const
{
    return container_ == nullptr || (isValid() ? container_->atEnd(position_) : true);
}

bool ContainerIterator::next()
{
    if (!usable())
        return false;
    if (!started_) {
        started_ = true;
        return !container_->atEnd(position_);
    }
    if (container_->atEnd(position_)) {
        ScriptApi::setScriptException(AtEnd);
        return false;
    }
    container_->advance(position_);
    return !container_->atEnd(position_);
}

const ElementType& ContainerIterator::values() const
{
    return container_->info().isMap ? container_->info().mapped : container_->element();
}

Slot* ContainerIterator::element(bool wantKey)
{
    if (!usable())
        return nullptr;
    if (container_->atEnd(position_)) {
        ScriptApi::setScriptException(AtEnd);
        return nullptr;
    }
    return wantKey ? container_->keyAt(position_) : container_->valueAt(position_);
}

void* ContainerIterator::value()
{
    Slot* slot = element(false);
    return slot ? values().address(*slot) : nullptr;
}

void* ContainerIterator::key()
{
    Slot* slot = element(true);
    return slot ? container_->element().address(*slot) : nullptr;
}

void ContainerIterator::setValue(const void* value)
{
    if (Slot* slot = element(false))
        values().assign(*slot, value);
}

bool ContainerIterator::equals(const ContainerIterator& other) const
{
    return container_ == other.container_ && position_ == other.position_;
}

namespace {

void IteratorConstruct(asITypeInfo* /*type*/, void* memory)
{
    new (memory) ContainerIterator();
}

void IteratorCopyConstruct(asITypeInfo* /*type*/, const ContainerIterator& other, void* memory)
{
    new (memory) ContainerIterator(other);
}

void IteratorConstructAt(asITypeInfo* /*type*/, ScriptContainer* container, void* memory)
{
    if (container == nullptr) {
        new (memory) ContainerIterator();
        return;
    }
    new (memory) ContainerIterator(container, container->first(), false);
    // The handle argument's reference: the iterator took its own.
    container->release();
}

void IteratorDestruct(ContainerIterator* self)
{
    self->~ContainerIterator();
}

void IteratorEnumReferences(asIScriptEngine* engine, ContainerIterator* self)
{
    self->enumReferences(engine);
}

void IteratorReleaseReferences(asIScriptEngine* engine, ContainerIterator* self)
{
    self->releaseReferences(engine);
}

ContainerIterator& IteratorAssign(const ContainerIterator& other, ContainerIterator* self)
{
    return *self = other;
}

bool IteratorTemplateCallback(asITypeInfo* /*type*/, bool& dontGarbageCollect)
{
    dontGarbageCollect = false;
    return true;
}

} // namespace

void registerIterator(asIScriptEngine* engine, const std::string& iterator, const std::string& container,
                      const std::string& value, bool readOnly, bool isMap)
{
    using I = ContainerIterator;
    const ScriptApi::TypeBinder r(engine, iterator.c_str());
    r.behaviour(asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", IteratorTemplateCallback);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(int&in)", IteratorConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, ("void f(int&in, const " + iterator + "&in)").c_str(), IteratorCopyConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, ("void f(int&in, " + container + "@)").c_str(), IteratorConstructAt);
    r.behaviour(asBEHAVE_DESTRUCT, "void f()", IteratorDestruct);
    r.behaviour(asBEHAVE_ENUMREFS, "void f(int&in)", IteratorEnumReferences);
    r.behaviour(asBEHAVE_RELEASEREFS, "void f(int&in)", IteratorReleaseReferences);
    const std::string valueRef = readOnly ? "const " + value + " &" : value + " &";
    if (isMap) {
        const std::string keyRef = "const K &";
        r.method((keyRef + "current_key()").c_str(), &I::key);
        r.method((keyRef + "get_key()").c_str(), &I::key);
        r.method((valueRef + "current_value()").c_str(), &I::value);
    } else {
        r.method((valueRef + "current()").c_str(), &I::value);
    }
    r.method((valueRef + "get_value()").c_str(), &I::value);
    if (!readOnly)
        r.method(("void set_value(const " + value + "&in)").c_str(), &I::setValue);
    r.method("bool next()", &I::next);
    r.method("bool opPreInc()", &I::next);
    r.method("bool opPostInc()", &I::next);
    r.method((iterator + " &opAssign(const " + iterator + "&in)").c_str(), IteratorAssign);
    r.method(("bool opEquals(const " + iterator + "&in) const").c_str(), &I::equals);
    r.method("bool IsEnd() const", &I::isEnd);
    r.method("bool IsValid() const", &I::isValid);
}

} // namespace qalder::Containers
