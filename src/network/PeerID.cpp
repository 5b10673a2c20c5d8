#include "network/PeerID.h"

#include "core/Log.h"
#include "core/String.h"

#include <angelscript.h>

namespace qalder::Network {

ASPeerID::~ASPeerID()
{
    if (userRef_)
        userRef_->Release();
    // The line break is the line's own: a count of lines held back goes before it.
    String text("Destroying peer...");
    if (lines_->limiter.allow(text))
        Logger::info(String(text, "\n"));
}

void ASPeerID::set_userRef(asIScriptObject* reference)
{
    asIScriptObject* old = userRef_;
    userRef_ = reference;
    if (old)
        old->Release();
}

asIScriptObject* ASPeerID::get_userRef() const
{
    if (userRef_)
        userRef_->AddRef();
    return userRef_;
}

} // namespace qalder::Network
