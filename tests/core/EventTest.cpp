/*
 * Tests Event, an ordered list of shared delegates that fire calls from the last added to the
 * first, passing each the same arguments. A delegate that returns false is dropped and told so
 * through dropped right after its call. Removal with -= matches by equals and empties one entry,
 * which stays counted until the next fire takes it out. Fires survive delegates that add, remove,
 * fire again or throw mid-walk. Copies share the delegate objects but keep their own lists.
 */
#include "tests/support/CallbackDelegate.h"

#include "core/Error.h"
#include "core/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace qalder;

using qalder::test::CallbackDelegate;

namespace {

using Log = std::vector<std::string>;

// A delegate that logs its name and answers with result.
SharedPtr<Delegate> logging(Log& log, std::string name, bool result = true)
{
    // Captures the log by reference, so the Log must outlive the event. Name and result are held
    // by value.
    return CallbackDelegate::make(name, [&log, name, result](Argument*, uint32_t) {
        log.push_back(name);
        return result;
    });
}

TEST(Event, FiresLastAddedFirstWithTheArguments)
{
    Event event;
    Log log;
    std::vector<std::vector<int32_t>> received;
    for (const char* name : {"A", "B", "C"}) {
        event += CallbackDelegate::make(name, [&log, &received, name](Argument* arguments, uint32_t count) {
            log.push_back(name);
            received.emplace_back();
            for (uint32_t i = 0; i < count; ++i)
                received.back().push_back(arguments[i].intVal);
            return true;
        });
    }

    // Each of the three delegates should see both arguments, 4 and 5.
    event.fire(Argument(int32_t(4)), Argument(int32_t(5)));

    EXPECT_EQ(log, (Log{"C", "B", "A"}));
    EXPECT_EQ(received, (std::vector<std::vector<int32_t>>(3, {4, 5})));
}

TEST(Event, EveryArgumentCountReachesTheDelegate)
{
    Event event;
    std::vector<int32_t> received;
    event += CallbackDelegate::make("probe", [&](Argument* arguments, uint32_t count) {
        // Resetting to count entries on every call means a zero-argument fire leaves received
        // empty rather than stale.
        received.assign(count, -1);
        for (uint32_t i = 0; i < count; ++i)
            received[i] = arguments[i].intVal;
        return true;
    });
    const Argument a[] = {Argument(int32_t(0)), Argument(int32_t(1)), Argument(int32_t(2)), Argument(int32_t(3)),
                          Argument(int32_t(4)), Argument(int32_t(5)), Argument(int32_t(6)), Argument(int32_t(7)),
                          Argument(int32_t(8)), Argument(int32_t(9))};
    // Each case calls a different fire overload, from zero to ten arguments, and expects 0 up to
    // count - 1 in order.
    for (int count = 0; count <= 10; ++count) {
        SCOPED_TRACE(count);
        switch (count) {
        case 0: event.fire(); break;
        case 1: event.fire(a[0]); break;
        case 2: event.fire(a[0], a[1]); break;
        case 3: event.fire(a[0], a[1], a[2]); break;
        case 4: event.fire(a[0], a[1], a[2], a[3]); break;
        case 5: event.fire(a[0], a[1], a[2], a[3], a[4]); break;
        case 6: event.fire(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case 7: event.fire(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case 8: event.fire(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
        case 9: event.fire(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); break;
        case 10: event.fire(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); break;
        }
        std::vector<int32_t> expected;
        for (int i = 0; i < count; ++i)
            expected.push_back(i);
        EXPECT_EQ(received, expected);
    }
}

// Logs its name when called, and again when its event drops it.
class Droppable : public Delegate
{
public:
    Droppable(Log& log, std::string name, bool result) : log_(log), name_(std::move(name)), result_(result) {}
    bool call(Argument*, uint32_t) override
    {
        log_.push_back(name_);
        return result_;
    }
    // Identity equality: only this very object matches, so no other instance can remove it.
    bool equals(const Delegate& other) const override { return &other == this; }
    void dropped() override { log_.push_back(name_ + " dropped"); }

private:
    Log& log_;
    std::string name_;
    bool result_;
};

TEST(Event, DelegateReturningFalseIsDroppedAndTheOthersKeepTheirOrder)
{
    Event event;
    Log log;
    for (const auto& [name, result] : {std::pair<std::string, bool>{"A", true}, {"B", false}, {"C", true}})
        event += SharedPtr<Delegate>(new Droppable(log, name, result));

    event.fire();
    EXPECT_EQ(log, (Log{"C", "B", "B dropped", "A"})) << "told right after its call";
    log.clear();
    event.fire();

    // B is gone, and A and C keep their relative order.
    EXPECT_EQ(event.delegateCount(), 2u);
    EXPECT_EQ(log, (Log{"C", "A"}));
}

TEST(Event, RemovalEmptiesOneEqualEntryUntilTheNextFire)
{
    Event event;
    Log log;
    event += logging(log, "A");
    event += logging(log, "B");
    event += logging(log, "A");

    // Another delegate object that equals A.
    event -= logging(log, "A");
    EXPECT_TRUE(event.hasDelegates());
    // The count stays 3 because the matching entry is only emptied, not yet removed.
    EXPECT_EQ(event.delegateCount(), 3u);

    event.fire();
    // Walking last-first gives A then B, so the first-added A was the entry emptied and the
    // last-added one still runs.
    EXPECT_EQ(log, (Log{"A", "B"}));
    EXPECT_EQ(event.delegateCount(), 2u);

    // Removing an absent delegate changes nothing.
    event -= logging(log, "absent");
    event -= logging(log, "A");
    event -= logging(log, "B");
    // All entries are emptied, yet they still count until the next fire takes them out.
    EXPECT_TRUE(event.hasDelegates());
    event.fire();
    EXPECT_FALSE(event.hasDelegates());
}

TEST(Event, DelegatesAddedOrRemovedDuringAFireKeepTheWalkIntact)
{
    Event event;
    Log log;
    event += logging(log, "A");
    event += logging(log, "B");
    bool changed = false;
    event += CallbackDelegate::make("C", [&](Argument*, uint32_t) {
        log.push_back("C");
        if (!changed) {
            changed = true;
            event -= logging(log, "A");
            // Enough to move the list's storage under the walk.
            for (int i = 0; i < 20; ++i)
                event += logging(log, "N");
            event += logging(log, "D");
        }
        return true;
    });

    event.fire();
    // A, emptied before the walk reached it, is skipped, and the delegates added during this fire
    // are not called by it.
    EXPECT_EQ(log, (Log{"C", "B"}));

    // Dropping A's emptied entry moved the last entry, D, into its place.
    log.clear();
    event.fire();
    Log expected(20, "N");
    expected.insert(expected.end(), {"C", "B", "D"});
    EXPECT_EQ(log, expected);
}

TEST(Event, NestedFireThatDropsEntriesCallsEachDelegateOncePerFire)
{
    Event event;
    Log log;
    event += logging(log, "A", false);
    event += logging(log, "B", false);
    bool nested = false;
    event += CallbackDelegate::make("C", [&](Argument*, uint32_t) {
        log.push_back("C");
        if (!nested) {
            nested = true;
            event.fire();
        }
        return true;
    });

    // The outer fire calls C; the nested fire calls C, B and A and drops B and A. The outer
    // walk must not meet C again in their places.
    EXPECT_NO_THROW(event.fire());
    EXPECT_EQ(log, (Log{"C", "C", "B", "A"}));
    // The nested fire dropped A and B, so only C is left.
    EXPECT_EQ(event.delegateCount(), 1u);
}

TEST(Event, FailedDelegateMovedByANestedFireDropsOnlyItself)
{
    // B fails in both fires; the nested fire drops B and moves C into B's place, where the
    // outer walk must not drop C in B's stead.
    Event event;
    Log log;
    event += logging(log, "A");
    bool nested = false;
    event += CallbackDelegate::make("B", [&](Argument*, uint32_t) {
        log.push_back("B");
        if (!nested) {
            nested = true;
            event.fire();
        }
        return false;
    });
    event += logging(log, "C");

    event.fire();
    log.clear();
    event.fire();

    // Only C and A run, so the outer walk dropped B and not C, which had moved into B's old place.
    EXPECT_EQ(log, (Log{"C", "A"}));
}

TEST(Event, FireLeftByAnExceptionStillDropsFailedDelegatesLater)
{
    Event event;
    Log log;
    event += logging(log, "A");
    bool raise = true;
    event += CallbackDelegate::make("B", [&](Argument*, uint32_t) {
        log.push_back("B");
        if (std::exchange(raise, false))
            throw QalderException("raised by a delegate");
        return true;
    });
    event += logging(log, "C", false);

    EXPECT_THROW(event.fire(), QalderException);
    // The throw left the walk early, so C, which already returned false, is still counted.
    EXPECT_EQ(event.delegateCount(), 3u);
    event.fire();
    log.clear();
    event.fire();

    // By the third fire C has been dropped, while A and B, which now returns true, remain.
    EXPECT_EQ(log, (Log{"B", "A"}));
    EXPECT_EQ(event.delegateCount(), 2u);
}

TEST(Event, CopySharesTheDelegatesButNotTheList)
{
    Event event;
    Log log;
    event += logging(log, "A");
    event += logging(log, "B");

    // The copy keeps its own list of the same delegates, so removing A from the original leaves
    // the copy's A in place.
    Event copy(event);
    event -= logging(log, "A");
    copy.fire();

    EXPECT_EQ(log, (Log{"B", "A"}));
}

} // namespace
