#include "app/AutomaticCollectionOff.h"

#include <angelscript.h>

namespace qalder {

AutomaticCollectionOff::AutomaticCollectionOff(asIScriptEngine* engine) : engine_(engine)
{
    if (engine_ == nullptr)
        return;
    was_ = engine_->GetEngineProperty(asEP_AUTO_GARBAGE_COLLECT);
    engine_->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
}

AutomaticCollectionOff::~AutomaticCollectionOff()
{
    if (engine_)
        engine_->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, was_);
}

} // namespace qalder
