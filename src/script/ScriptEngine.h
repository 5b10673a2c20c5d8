#pragma once

#include "core/RefBase.h"

#include <cstdint>

class Argument;
class String;

/// What the Control needs of the script host: load the main script, call functions by their
/// declaration, run the per-frame work. ASEngine is the one implementation.
class ScriptEngine : public qRefBase
{
public:
    /// Calls the current module's function of that declaration with `count` arguments; when
    /// `result` is given, its type says which kind of return value to read into it.
    virtual bool runScriptFunction(const String& declaration, Argument* arguments, uint32_t count,
                                   Argument* result = nullptr) = 0;
    /// Builds the module from the file and what it includes; false when it does not compile.
    virtual bool loadScriptFile(const String& path) = 0;
    /// Once per frame, on the game job.
    virtual void update() = 0;
};
