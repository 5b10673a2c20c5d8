#pragma once

#include "core/Argument.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace qalder {

class String;

/// The script host as the Control sees it: it loads the main script, calls script functions
/// and does its per-frame work. Made and used on the game job; the Control holds it.
class ScriptEngine : public qRefBase
{
public:
    /// Calls the module function with this declaration; false when it is missing or the call
    /// fails. A null result means none is wanted.
    virtual bool runScriptFunction(const String& declaration, Argument* arguments, uint32_t count,
                                   Argument* result) = 0;
    /// Builds the main module from the file; false when the build fails (logged by the host).
    virtual bool loadScriptFile(const String& path) = 0;
    /// Once per frame: runs the work queued for the host, then one garbage-collection step.
    virtual void update() = 0;
    /// Whether the built module has a function with this declaration.
    virtual bool hasScriptFunction(const String& declaration) const = 0;
    /// True once a script call ended in an exception or a script destructor threw: the game
    /// then ends as failed.
    virtual bool hasScriptFailed() const = 0;
    /// True once requestStop cut off a running script. The game then ends as failed too, unless
    /// it was already ending by its script's quit when it was asked to end.
    virtual bool wasScriptCutOff() const = 0;
    /// Any thread, while the host is alive: stops the script running now and every later
    /// script call, so that a game that runs away can still end. Repeatable.
    virtual void requestStop() = 0;
};

/// Makes the script host; installed once by the host's own code before the game starts.
using ScriptHostFactory = SharedPtr<ScriptEngine> (*)();

/// Replaces the factory; null removes it. Not while a game job is starting.
void setScriptHostFactory(ScriptHostFactory factory);
ScriptHostFactory getScriptHostFactory();
/// A new host from the installed factory, or empty when none is installed.
SharedPtr<ScriptEngine> createScriptHost();

} // namespace qalder
