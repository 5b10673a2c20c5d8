#pragma once

#include "physics/Proxy.h"
#include "physics/World.h"

namespace qalder {

/// Takes the proxy out of its world for a change of body, shape or gravity, and puts it back
/// on every way out, exceptions included.
class OutOfWorld
{
public:
    explicit OutOfWorld(Proxy& proxy) : proxy_(proxy), world_(proxy.getWorld()), wasIn_(proxy.isInWorld())
    {
        if (world_)
            world_->removeProxy(&proxy_);
    }
    ~OutOfWorld()
    {
        if (wasIn_ && world_)
            world_->addProxy(&proxy_);
    }
    OutOfWorld(const OutOfWorld&) = delete;
    OutOfWorld& operator=(const OutOfWorld&) = delete;

private:
    Proxy& proxy_;
    World* world_;
    bool wasIn_;
};

} // namespace qalder
