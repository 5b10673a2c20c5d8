/*
 * Saves the script engine's automatic garbage-collection setting, turns it off, and later writes
 * the saved value back.
 */
#include "app/AutomaticCollectionOff.h"

#include <angelscript.h>

namespace qalder {

void AutomaticCollectionOff::turnOff()
{
    // Read before the write below, so restore puts back what was found.
    was_ = engine_->GetEngineProperty(asEP_AUTO_GARBAGE_COLLECT);
    engine_->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
}

void AutomaticCollectionOff::restore()
{
    engine_->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, was_);
}

} // namespace qalder
