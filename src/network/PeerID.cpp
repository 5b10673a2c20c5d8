#include "network/PeerID.h"

#include "core/Log.h"

#include <angelscript.h>

namespace qalder::Network {

ASPeerID::~ASPeerID()
{
    if (userRef_)
        userRef_->Release();
    Logger::info("Destroying peer...\n");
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
