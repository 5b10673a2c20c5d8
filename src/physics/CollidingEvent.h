#pragma once

#include "core/Event.h"
#include "core/Map.h"

namespace qalder {

class CollisionInfo;
class Entity;

/// A native listener of colliding events; its callbacks are its own member functions.
class qCollidingObserver
{
protected:
    ~qCollidingObserver() = default;
};

/// The colliding event of a proxy: native observers first, in observer order, then the script
/// delegates. Fired on the game job.
class CollidingEvent : public Event
{
public:
    using Callback = void (qCollidingObserver::*)(Entity* self, Entity* other, CollisionInfo* info);

    CollidingEvent() = default;
    /// Copies the observers; the copy starts without delegates.
    CollidingEvent(const CollidingEvent& other);

    using Event::fire;
    /// Observers get the raw pointers the arguments hold (entity, entity, collision info).
    void fire(const Argument& a0, const Argument& a1, const Argument& a2) override;
    /// True with an observer or a delegate.
    bool hasDelegates() const override;

    void addObserver(qCollidingObserver* observer, Callback callback);
    void removeObserver(qCollidingObserver* observer);
    uint32_t observerCount() const { return observers_.count(); }

private:
    Map<qCollidingObserver*, Callback> observers_;
};

} // namespace qalder
