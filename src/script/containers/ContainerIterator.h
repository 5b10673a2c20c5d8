#pragma once

#include "script/containers/ContainerCore.h"

namespace qalder {

namespace Containers {

/// An iterator of any container kind, a script value type. It holds its container, so it can
/// always tell whether the container changed since it was made. A fresh one is "not yet
/// started": its first step says whether there is an element without moving.
class ContainerIterator
{
public:
    ContainerIterator() = default;
    ContainerIterator(ScriptContainer* container, const Position& position, bool started);
    ContainerIterator(const ContainerIterator& other);
    ContainerIterator& operator=(const ContainerIterator& other);
    ~ContainerIterator();

    void enumReferences(asIScriptEngine* engine);
    void releaseReferences(asIScriptEngine* engine);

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

/// Registers the iterator type of one container kind ("Vector_iterator<T>", "Vector<T>").
void registerIterator(asIScriptEngine* engine, const std::string& iterator, const std::string& container,
                      const std::string& value, bool readOnly, bool isMap);

} // namespace Containers

} // namespace qalder
