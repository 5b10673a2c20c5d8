#pragma once

#include <cstdint>

// The script library's classes live in namespace AngelScript (AS_DEBIAN_LIB); see
// script/AngelScriptFwd.h, which this folder may not include.
namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript
using ::AngelScript::asIScriptEngine;

namespace qalder {

/// Keeps the script collector from taking automatic steps while engine code runs many script
/// calls for one piece of work: a step may walk every object the collector knows (a container
/// of 20,000 handles being sorted) at each call, and each object the work makes starts a search
/// for cycles that the next one restarts. The frame's own collection step still runs. Nests:
/// each restores the setting it found. Game job only, as the setting is the engine's.
class AutomaticCollectionOff
{
public:
    /// A null engine leaves the setting alone (inline: the calls that run no script code pass one).
    explicit AutomaticCollectionOff(asIScriptEngine* engine) : engine_(engine)
    {
        if (engine_)
            turnOff();
    }
    ~AutomaticCollectionOff()
    {
        if (engine_)
            restore();
    }
    AutomaticCollectionOff(const AutomaticCollectionOff&) = delete;
    AutomaticCollectionOff& operator=(const AutomaticCollectionOff&) = delete;

private:
    void turnOff();
    void restore();

    asIScriptEngine* engine_;
    uintptr_t was_ = 0;
};

} // namespace qalder
