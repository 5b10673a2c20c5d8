#pragma once

#include "script/containers/ContainerCore.h"

#include <cstring>
#include <type_traits>

namespace qalder {

namespace Containers {

/// Where an iterator of any container kind stands. It counts a reference to its container, so
/// it can always tell whether the container changed since it was made; copies do not count
/// (the script value's behaviours do). A fresh one is "not yet started": its first step says
/// whether there is an element without moving.
class ContainerIterator
{
public:
    ContainerIterator() = default;
    /// Takes a reference to the container.
    ContainerIterator(ScriptContainer* container, const Position& position, bool started);

    bool isValid() const { return container_ && container_->version() == version_; }
    bool isEnd() const;
    /// The first call says whether there is an element; each later one steps to the next.
    bool next();
    void* value();
    void* key();
    void setValue(const void* value);
    bool equals(const ContainerIterator& other) const;

    ScriptContainer* container() const { return container_; }
    const Position& position() const { return position_; }
    /// Gives up the reference to the container.
    void drop();

private:
    /// Raises the stale-iterator exception when the container changed.
    bool usable() const;
    Slot* element(bool wantKey);
    const ElementType& values() const;

    ScriptContainer* container_ = nullptr;
    Position position_;
    uint64_t version_ = 0;
    bool started_ = false;
};

static_assert(std::is_trivially_copyable_v<Position>, "iterators are copied as bytes");

/// The script's iterator value: the bytes of a ContainerIterator. Script stack slots are only
/// 4-byte aligned, so the iterator is copied out to be used and back when it moved.
struct IteratorValue
{
    IteratorValue() { store(ContainerIterator()); }
    IteratorValue(const ContainerIterator& iterator) { store(iterator); }

    ContainerIterator load() const
    {
        ContainerIterator iterator;
        std::memcpy(static_cast<void*>(&iterator), bytes, sizeof iterator);
        return iterator;
    }
    void store(const ContainerIterator& iterator)
    {
        std::memcpy(bytes, static_cast<const void*>(&iterator), sizeof bytes);
    }

    unsigned char bytes[sizeof(ContainerIterator)];
};

/// An erase at a script iterator: erase(position) runs as one operation of the container when
/// the iterator is a current one of it and not at the end; false when it does not run.
template <class Erase> bool eraseAtIterator(ScriptContainer& container, const IteratorValue& value, Erase erase)
{
    const ContainerIterator iterator = value.load();
    ScriptContainer::Operation operation(container);
    if (!operation || !container.owns(iterator) || container.atEnd(iterator.position()))
        return false;
    erase(iterator.position());
    return true;
}

/// An erase between two script iterators: erase(first, last) runs as one operation of the
/// container when both are current iterators of it, and says how many it erased; else 0.
template <class Erase> int eraseBetweenIterators(ScriptContainer& container, const IteratorValue& first,
                                                 const IteratorValue& last, Erase erase)
{
    const ContainerIterator begin = first.load();
    const ContainerIterator end = last.load();
    ScriptContainer::Operation operation(container);
    if (!operation || !container.owns(begin) || !container.owns(end))
        return 0;
    return erase(begin.position(), end.position());
}

/// Registers the iterator type of one container kind ("Vector_iterator<T>", "Vector<T>").
void registerIterator(asIScriptEngine* engine, const std::string& iterator, const std::string& container,
                      const std::string& value, bool readOnly, bool isMap);

} // namespace Containers

} // namespace qalder
