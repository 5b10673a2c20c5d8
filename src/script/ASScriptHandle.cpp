/*
 * Gives up the handle's one object reference on destruction; acquire adds one per caller.
 */
#include "script/ASScriptHandle.h"

#include <angelscript.h>

namespace qalder {

ASScriptHandle::~ASScriptHandle()
{
    if (object_)
        object_->Release();
}

asIScriptObject* ASScriptHandle::acquire() const
{
    if (object_)
        object_->AddRef();
    return object_;
}

} // namespace qalder
