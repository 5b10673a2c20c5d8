#pragma once

#include "core/String.h"
#include "script/containers/ContainerCore.h"

#include <string>

namespace qalder::Containers {

/// The script type "aatc_funcpointer": a global function found by name, or a method of a script
/// object it holds, that a script calls or hands a container as a comparator.
class FuncPointer final : public Collected
{
public:
    explicit FuncPointer(asITypeInfo* type);
    ~FuncPointer() override;

    /// Binds the global function of that name in the calling script's module.
    bool set(const String& name);
    /// Binds the method of that name of the script object the reference holds as a handle.
    bool setMethod(const String& name, void* reference, int typeId);
    void call();

    void enumReferences(asIScriptEngine* engine);
    void releaseReferences(asIScriptEngine* engine);

    asIScriptFunction* function() const { return function_; }
    void* object() const { return object_; }
    /// A new String holding the one reference the script receives.
    String* get_funcname() const;
    /// Whether a function is bound; read-only to scripts.
    bool get_ready() const { return ready_; }

    bool isThiscall = false;

private:
    void unbind();

    bool ready_ = false;
    asITypeInfo* type_;
    std::string funcname_;
    asIScriptFunction* function_ = nullptr;
    void* object_ = nullptr;
    asITypeInfo* objectType_ = nullptr;
};

/// Registers "aatc_funcpointer", "aatc_hash_t", "aatc_Hashfunc_djb2" and the comparison funcdefs.
void registerFuncPointer(asIScriptEngine* engine);

} // namespace qalder::Containers
