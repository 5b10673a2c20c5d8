#pragma once

#include "core/Event.h"
#include "core/SharedPtr.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "physics/KinematicCharacterProxy.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "scene/Object.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

namespace qalder {

/// A world of its own, with helpers that make objects carrying proxies.
struct PhysicsFixture : ::testing::Test
{
    SharedPtr<World> world{new World(nullptr)};

    /// An object at position whose proxy (of the given type, a box of full size `size`) is
    /// in the world.
    SharedPtr<Object> makeBox(qProxyType type, const Vector3& position, const Vector3& size = Vector3(1.0f, 1.0f, 1.0f))
    {
        SharedPtr<Object> object(new Object());
        object->setPosition(position);
        Proxy* proxy = world->createProxy(type);
        object->set_proxy(proxy);
        proxy->addBox(size.x, size.y, size.z);
        world->addProxy(proxy);
        return object;
    }

    /// A character: a capsule of radius 0.5 and height 1 between its sphere centres, standing
    /// at position.
    SharedPtr<Object> makeCharacter(const Vector3& position)
    {
        SharedPtr<Object> object(new Object());
        object->setPosition(position);
        KinematicCharacterProxy* proxy = world->createCharacterProxy();
        object->set_proxy(proxy);
        proxy->addCapsule(0.5f, 1.0f);
        world->addProxy(proxy);
        return object;
    }

    static Proxy* proxyOf(const SharedPtr<Object>& object) { return dynamic_cast<Proxy*>(object->get_proxy()); }

    /// Runs n fixed steps.
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            world->update(world->getStep(), *stepped);
    }

    // Held by pointer: an Event's destructor may throw, which a fixture's may not.
    SharedPtr<Event> stepped{new Event()};
};

inline void expectNearVector(const Vector3& got, const Vector3& want, float tolerance = 1e-4f)
{
    test::expectVectorNear(got, want, tolerance);
}

} // namespace qalder
