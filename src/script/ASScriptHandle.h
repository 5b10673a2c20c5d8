#pragma once

#include "core/RefBase.h"
#include "script/AngelScriptFwd.h"

namespace qalder {

/// One reference to a script object (a class implementing "iRefObj") that an engine object
/// keeps as its user reference; released with the handle. Script thread only.
class ASScriptHandle : public qRefBase
{
public:
    /// Takes over the reference passed with the object; null holds nothing.
    explicit ASScriptHandle(asIScriptObject* object) : object_(object) {}
    ~ASScriptHandle() override;
    ASScriptHandle(const ASScriptHandle&) = delete;
    ASScriptHandle& operator=(const ASScriptHandle&) = delete;

    /// The held object without a reference added, or null.
    asIScriptObject* get() const { return object_; }
    /// The held object with a reference added for the caller, or null.
    asIScriptObject* acquire() const;

private:
    asIScriptObject* object_ = nullptr;
};

} // namespace qalder
