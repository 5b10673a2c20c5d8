#include "script/CollectorPacing.h"

#include <angelscript.h>

#include <algorithm>

namespace qalder {

namespace {

// The engine's user data slot of the pacing: an address of this file's own.
const char PacingSlot = 0;

asPWORD pacingSlot()
{
    return reinterpret_cast<asPWORD>(&PacingSlot);
}

// Objects made between steps: each step is a few library calls, each taking its locks.
constexpr uint32_t StepEvery = 16;

} // namespace

void CollectorPacing::install(asIScriptEngine* engine)
{
    if (engine == nullptr || of(engine))
        return;
    engine->SetEngineUserDataCleanupCallback([](asIScriptEngine* dying) { delete of(dying); }, pacingSlot());
    engine->SetUserData(new CollectorPacing(engine), pacingSlot());
}

CollectorPacing* CollectorPacing::of(asIScriptEngine* engine)
{
    return engine ? static_cast<CollectorPacing*>(engine->GetUserData(pacingSlot())) : nullptr;
}

uint32_t CollectorPacing::madeSoFar() const
{
    asUINT known = 0;
    asUINT destroyed = 0;
    engine_->GetGCStatistics(&known, &destroyed);
    return known + destroyed;
}

void CollectorPacing::step()
{
    // The destructors a step runs may call containers whose element code asks for a step: the
    // collector would not enter again, so what they make is left for the next step to count.
    if (!pacing_ || stepping_)
        return;
    asUINT known = 0;
    asUINT destroyed = 0;
    asUINT fresh = 0;
    engine_->GetGCStatistics(&known, &destroyed, nullptr, &fresh);
    const uint32_t now = known + destroyed;
    // Should the library ever count fewer, counting starts again from there.
    if (now < seen_)
        seen_ = now;
    if (now - seen_ < StepEvery)
        return;
    const uint32_t made = now - seen_;
    // Objects made while these steps run are counted at the next.
    seen_ = now;
    stepping_ = true;
    // A destroy step looks at one new object and frees it when only the collector holds it; no
    // reference is walked. Two per object made keep the sweep ahead of them.
    engine_->GarbageCollect(asGC_ONE_STEP | asGC_DESTROY_GARBAGE, std::min(made * 2, fresh + 1));
    // A search walks each known object's references once or twice a cycle, in about as many
    // steps as it knows objects: one step per so many new objects keeps the walk of the call's
    // container at a few references per object made.
    const size_t every = 1 + elements_ / (static_cast<size_t>(known) + 1);
    towardsSearch_ += made;
    if (towardsSearch_ >= every) {
        engine_->GarbageCollect(asGC_ONE_STEP | asGC_DETECT_GARBAGE, static_cast<asUINT>(towardsSearch_ / every));
        towardsSearch_ = static_cast<uint32_t>(towardsSearch_ % every);
    }
    stepping_ = false;
}

void CollectorPacing::Call::begin(size_t elements)
{
    CollectorPacing& pacing = *pacing_;
    outerElements_ = pacing.elements_;
    pacing.elements_ = elements > pacing.elements_ ? elements : pacing.elements_;
    if (pacing.calls_++ > 0)
        return;
    asIScriptEngine* engine = pacing.engine_;
    automatic_ = engine->GetEngineProperty(asEP_AUTO_GARBAGE_COLLECT);
    pacing.pacing_ = automatic_ != 0;
    engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
    pacing.seen_ = pacing.madeSoFar() - pacing.unstepped_;
}

void CollectorPacing::Call::end()
{
    CollectorPacing& pacing = *pacing_;
    // Still counted as running: the calls that destructors of the garbage make leave the
    // setting alone.
    if (pacing.calls_ == 1)
        pacing.step();
    pacing.elements_ = outerElements_;
    if (--pacing.calls_ > 0)
        return;
    // The few objects not yet stepped for wait for the next call; outside calls the
    // collector's automatic steps take them.
    const uint32_t now = pacing.madeSoFar();
    pacing.unstepped_ = pacing.pacing_ && now > pacing.seen_ ? now - pacing.seen_ : 0;
    pacing.engine_->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, automatic_);
}

} // namespace qalder
