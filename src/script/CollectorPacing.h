#pragma once

#include "script/AngelScriptFwd.h"

#include <cstddef>
#include <cstdint>

namespace qalder {

/// Paces the script collector while engine code runs element methods (comparisons, copies,
/// constructors, destructors) for a container's or an array's call. The collector's automatic
/// step at each new object also steps its search for cycles, which walks every reference of
/// the objects it knows, so a sort of 20,000 handles whose comparison makes an object would
/// walk the container at each comparison. While such calls run, automatic steps are off;
/// after every few objects made, the garbage among them is destroyed (no reference walked),
/// and the search steps once per as many new objects as the walk may cost. Cyclic garbage
/// made by element methods is found more slowly than outside them.
/// One per engine, made with the script host and kept as long as the engine; game job only.
class CollectorPacing
{
public:
    /// Gives the engine its pacing (once, where the engine is made).
    static void install(asIScriptEngine* engine);
    /// The engine's pacing; null for an engine without one.
    static CollectorPacing* of(asIScriptEngine* engine);

    /// Called after engine code had the script library run element code; steps when a call
    /// runs and enough objects were made.
    void afterElementCode()
    {
        if (calls_ > 0)
            step();
    }

    /// One call that may run element code, of an object of this many elements (the walk a
    /// search step may take), from start() or construction until destruction. Null pacing
    /// does nothing (inline: the calls that run no script code pass none). Nests.
    class Call
    {
    public:
        Call() = default;
        Call(CollectorPacing* pacing, size_t elements) { start(pacing, elements); }
        void start(CollectorPacing* pacing, size_t elements)
        {
            pacing_ = pacing;
            if (pacing_)
                begin(elements);
        }
        ~Call()
        {
            if (pacing_)
                end();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        void begin(size_t elements);
        void end();

        CollectorPacing* pacing_ = nullptr;
        size_t outerElements_ = 0;
        uintptr_t automatic_ = 0;
    };

private:
    explicit CollectorPacing(asIScriptEngine* engine) : engine_(engine) {}
    /// Objects the collector was ever told of: those it holds and those it destroyed.
    uint32_t madeSoFar() const;
    /// Destroys the garbage among the objects made since the last step when there are enough
    /// of them; a search step when due. Does nothing while a step runs.
    void step();

    asIScriptEngine* engine_;
    uint32_t calls_ = 0;
    /// Whether the outermost call began with automatic steps on: else nothing is stepped, as
    /// the engine code around it asked for none.
    bool pacing_ = false;
    size_t elements_ = 0;
    /// madeSoFar() at the last step; objects made by calls since then and not yet stepped for,
    /// carried from one call to the next.
    uint32_t seen_ = 0;
    uint32_t unstepped_ = 0;
    uint32_t towardsSearch_ = 0;
    /// Whether the collector runs a step of ours (and the destructors it calls).
    bool stepping_ = false;
};

} // namespace qalder
