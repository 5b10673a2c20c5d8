#pragma once

#include "core/SharedPtr.h"
#include "core/String.h"
#include "scene/Entity.h"

namespace qalder {

/// A named attachment point of a Model (entity type 4). Its Transform is its offset from the
/// object that links it once the model is set on that object.
class Locator : public Entity
{
public:
    /// The transform is taken as given; nobody is notified.
    Locator(const String& name, const Transform& t);
    /// Copied with its model: an entity copy with its proxy, plus the name.
    Locator(const Locator& other);
    Locator& operator=(const Locator&) = delete;
    ~Locator() override = default;

    /// A new copy for a model instance, null for null: the copy model blueprints make, which
    /// the entry point installs with setLocatorCopyFunction.
    static SharedPtr<Locator> copy(const SharedPtr<Locator>& locator);

    const String& get_name() const { return name_; }
    /// Models keep their locators sorted by name.
    bool operator<(const Locator& other) const { return name_ < other.name_; }

    static constexpr int32_t EntityType = 4;

private:
    String name_;
};

} // namespace qalder
