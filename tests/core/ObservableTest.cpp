/*
 * Tests Observable's two observer maps, one told on notify and one on destruction. Observers
 * register with NT_UPDATE, NT_DESTRUCTION or NT_BOTH and member-function callbacks. notify walks
 * the update map forward in map order, and destruction walks the destruction map from last to
 * first. Watchers write "name:type" or "name~" into one shared log, and their hook lets a callback
 * add or remove observers mid-walk, so the tests can check what the walk then reaches.
 */
#include "core/Observable.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace qalder;

namespace {

using Log = std::vector<std::string>;

struct Watcher : qObserver
{
    void onUpdate(const void* source, Observable::UpdateType type)
    {
        log->push_back(name + ":" + std::to_string(type));
        lastSource = source;
        // The hook runs after logging, so any change it makes happens while the walk stands at
        // this watcher.
        if (hook)
            hook();
    }
    void onOtherUpdate(const void*, Observable::UpdateType) { log->push_back(name + "'"); }
    void onDestroyed(const void* source)
    {
        log->push_back(name + "~");
        lastSource = source;
        if (hook)
            hook();
    }

    std::string name;
    Log* log = nullptr;
    const void* lastSource = nullptr;
    std::function<void()> hook;
};

// qObserver is not the first base here: callbacks must still reach the right object.
struct Padding
{
    virtual ~Padding() = default;
    int marker = 42;
};
// qObserver is not at offset zero here, so a marker of 42 shows the callback received the whole
// object.
struct OffsetWatcher : Padding, qObserver
{
    void onUpdate(const void*, Observable::UpdateType) { seenMarker = marker; }
    int seenMarker = 0;
};

// Watchers live in one array so that their addresses, and with them the map order, are A, B, C, D.
class ObservableTest : public testing::Test
{
protected:
    // Names and log pointers must be set before any test calls watch.
    void SetUp() override
    {
        const char* names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i) {
            watchers[i].name = names[i];
            watchers[i].log = &log;
        }
    }
    // Always passes both callbacks; kind alone decides which maps take the watcher.
    void watch(Observable& observable, int index, int kind)
    {
        observable.addObserver(&watchers[index], kind, &Watcher::onUpdate, &Watcher::onDestroyed);
    }

    Log log;
    Watcher watchers[4];
};

TEST_F(ObservableTest, NotifyCallsUpdateObserversInOrderWithSourceAndType)
{
    Observable observable;
    OffsetWatcher offset;
    watch(observable, 0, NT_UPDATE);
    watch(observable, 1, NT_BOTH);
    watch(observable, 2, NT_DESTRUCTION);
    observable.addObserver(&offset, NT_UPDATE, &OffsetWatcher::onUpdate);

    // C is in the destruction map only, so just A and B log, each with type 7 and the observable
    // as source.
    observable.notify(7);

    EXPECT_EQ(log, (Log{"A:7", "B:7"}));
    EXPECT_EQ(watchers[0].lastSource, static_cast<const void*>(&observable));
    EXPECT_EQ(offset.seenMarker, 42);
}

TEST_F(ObservableTest, NotifyExceptSkipsTheGivenObserver)
{
    Observable observable;
    watch(observable, 0, NT_UPDATE);
    watch(observable, 1, NT_UPDATE);
    watch(observable, 2, NT_UPDATE);

    observable.notifyExcept(&watchers[1], 3);

    EXPECT_EQ(log, (Log{"A:3", "C:3"}));
}

TEST_F(ObservableTest, RegisteringAgainReplacesTheCallback)
{
    Observable observable;
    watch(observable, 0, NT_UPDATE);
    observable.addObserver(&watchers[0], NT_UPDATE, &Watcher::onOtherUpdate);

    observable.notify(1);

    // The second registration with the same kind replaces the first, so the count stays 1 and only
    // onOtherUpdate logs.
    EXPECT_EQ(observable.updateObserverCount(), 1u);
    EXPECT_EQ(log, (Log{"A'"}));
}

TEST_F(ObservableTest, ObserverAddedDuringNotifyBehindTheIndexIsCalledInTheSamePass)
{
    Observable observable;
    watch(observable, 0, NT_UPDATE);
    watch(observable, 1, NT_UPDATE);
    // D's address comes after A's, so D lands behind the walk's position and is reached in the
    // same pass.
    watchers[0].hook = [&] { watch(observable, 3, NT_UPDATE); };

    observable.notify(2);

    EXPECT_EQ(log, (Log{"A:2", "B:2", "D:2"}));
}

TEST_F(ObservableTest, RemoveObserverTakesTheKindsMapsOnly)
{
    struct Case
    {
        const char* name;
        int registered;
        int removed;
        uint32_t updateCount;
        uint32_t destructionCount;
    };
    // Watcher B stays registered in both maps throughout.
    const Case cases[] = {
        {"destruction only from both", NT_BOTH, NT_DESTRUCTION, 2, 1},
        {"update only from both", NT_BOTH, NT_UPDATE, 1, 2},
        {"both from both", NT_BOTH, NT_BOTH, 1, 1},
        {"both from destruction map only", NT_DESTRUCTION, NT_BOTH, 1, 1},
        {"update from destruction map only", NT_DESTRUCTION, NT_UPDATE, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Observable observable;
        watch(observable, 0, c.registered);
        watch(observable, 1, NT_BOTH);

        observable.removeObserver(&watchers[0], c.removed);

        EXPECT_EQ(observable.updateObserverCount(), c.updateCount);
        EXPECT_EQ(observable.destructionObserverCount(), c.destructionCount);
        // B is dropped so that the next case starts from an Observable holding only its own
        // watchers.
        observable.removeObserver(&watchers[1], NT_BOTH);
        log.clear();
    }
}

TEST_F(ObservableTest, UnknownRemovalKindIsFatal)
{
    Observable observable;
    watch(observable, 0, NT_BOTH);
    // 3 and -1 name no kind; each is fatal, and A stays registered, as the count afterwards shows.
    for (int kind : {3, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(test::fatalText([&] { observable.removeObserver(&watchers[0], kind); }),
                  "An unknown notification type was used on an Observable object");
    }
    EXPECT_EQ(observable.updateObserverCount(), 1u);
}

TEST_F(ObservableTest, DestructionCallsObserversLastToFirst)
{
    const void* address = nullptr;
    {
        Observable observable;
        address = &observable;
        watch(observable, 0, NT_DESTRUCTION);
        watch(observable, 1, NT_BOTH);
        watch(observable, 2, NT_DESTRUCTION);
        watch(observable, 3, NT_UPDATE);
    }
    // D has no destruction registration and is not called; the source passed is the address the
    // Observable had.
    EXPECT_EQ(log, (Log{"C~", "B~", "A~"}));
    EXPECT_EQ(watchers[0].lastSource, address);
}

TEST_F(ObservableTest, DestructionCallbackRemovingOtherObserversSkipsThem)
{
    struct Case
    {
        const char* name;
        std::vector<int> removedByD;
        Log expected;
    };
    // D sits last, so it is called first; the watchers it removes are never called, and the rest
    // follow in reverse order.
    const Case cases[] = {
        {"the entry just below", {2}, {"D~", "B~", "A~"}},
        {"the first entries", {0, 1}, {"D~", "C~"}},
        {"all others", {0, 1, 2}, {"D~"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        {
            Observable observable;
            for (int i = 0; i < 4; ++i)
                watch(observable, i, NT_DESTRUCTION);
            watchers[3].hook = [&] {
                for (int index : c.removedByD)
                    observable.removeObserver(&watchers[index], NT_BOTH);
            };
        }
        // The watchers outlive this case, and the hook captures the Observable just destroyed, so
        // it must be cleared.
        watchers[3].hook = nullptr;
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(ObservableTest, ObserverRegisteringDuringDestructionIsNotCalled)
{
    // Were newcomers called, a watcher registering itself from its own callback would keep
    // the walk going for ever; here each registers once, so a wrong walk shows in the log.
    struct Case
    {
        const char* name;
        int registering; // the watcher whose callback registers
        int newcomer;    // registered then, behind or at the walk's position
    };
    // Whether the newcomer was absent (D), already told (C) or is the caller itself (A), the log
    // must be C, B, A with no extra entry.
    const Case cases[] = {
        {"a watcher that was not present", 1, 3},
        {"a watcher already told", 1, 2},
        {"itself again", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        {
            Observable observable;
            for (int i = 0; i < 3; ++i)
                watch(observable, i, NT_DESTRUCTION);
            bool registered = false;
            watchers[c.registering].hook = [&] {
                if (!std::exchange(registered, true))
                    watch(observable, c.newcomer, NT_DESTRUCTION);
            };
        }
        // The hook captures this iteration's locals, so it is cleared before they go out of scope.
        watchers[c.registering].hook = nullptr;
        EXPECT_EQ(log, (Log{"C~", "B~", "A~"}));
    }
}

} // namespace
