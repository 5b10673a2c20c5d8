/*
 * Tests SharedPtr and WeakPtr over a ReferenceBlock whose 64-bit count word holds the strong count
 * in its low half and the weak count in its high half, with each strong holder also counted as
 * weak. The cases cover null dereference, self and same-object assignment, an object wrapped while
 * dying, weak locks that must not revive a dead object, ordering and equality, assignment from a
 * node's own successor, and adoption of memAlloc storage with a separate block. A final case races
 * lock against the last release.
 */
#include "core/SharedPtr.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <new>
#include <string>
#include <thread>
#include <utility>

using namespace qalder;

namespace {

struct PointeeProbe : qRefBase
{
    explicit PointeeProbe(int* destroyedCount, int probeId = 0) : destroyed(destroyedCount), id(probeId) {}
    ~PointeeProbe() override { ++*destroyed; }
    int* destroyed;
    int id;
};

struct DerivedProbe : PointeeProbe
{
    using PointeeProbe::PointeeProbe;
};

/// A list node whose successor is owned by nothing but the node itself.
struct Node : qRefBase
{
    Node(int* destroyedCount, int nodeId) : destroyed(destroyedCount), id(nodeId) {}
    ~Node() override { ++*destroyed; }
    SharedPtr<Node> next;
    int* destroyed;
    int id;
};

uint64_t countWord(const ReferenceBlock* block)
{
    return block->count.load();
}

/// The count word holding these counts.
constexpr uint64_t counts(uint32_t strong, uint32_t weak)
{
    // For example, counts(1, 3) is 0x3'00000001.
    return uint64_t(weak) << 32 | strong;
}

} // namespace

TEST(SharedPtr, NullPointerIsEmptyAndDereferenceIsFatal)
{
    SharedPtr<PointeeProbe> empty(static_cast<PointeeProbe*>(nullptr));
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.block(), nullptr);
    // An empty dereference reports a fatal error: fatalText returns its message, and operator* is
    // expected to throw QalderException.
    EXPECT_EQ(test::fatalText([&] { (void)empty->id; }), "Cannot dereference smartpointer: Contained pointer is NULL");
    EXPECT_THROW((void)*empty, QalderException);
}

TEST(SharedPtr, AssigningThePointeeItAlreadyHoldsKeepsCounts)
{
    int destroyed = 0;
    SharedPtr<PointeeProbe> a(new PointeeProbe(&destroyed));
    SharedPtr<PointeeProbe> b(a);
    ReferenceBlock* block = a.block();
    // Two SharedPtrs give strong 2 and, since each strong holder also counts as weak, weak 2.
    EXPECT_EQ(countWord(block), counts(2, 2));
    a = b;
    EXPECT_EQ(countWord(block), counts(2, 2));
    a = a;
    EXPECT_EQ(countWord(block), counts(2, 2));
    // Converting a temporary derived pointer to a base pointer leaves one holder, not two.
    SharedPtr<PointeeProbe> viaBase(SharedPtr<DerivedProbe>(new DerivedProbe(&destroyed)));
    EXPECT_EQ(countWord(viaBase.block()), counts(1, 1));
    EXPECT_EQ(destroyed, 0);
}

namespace {

/// Wraps itself in a SharedPtr while it is being destroyed: that pointer reads as expired.
struct Resurrecting : qRefBase
{
    Resurrecting(int* destroyedCount, SharedPtr<Resurrecting>* slot) : destroyed(destroyedCount), target(slot) {}
    ~Resurrecting() override
    {
        ++*destroyed;
        if (target) {
            // The strong count is already zero here, so a SharedPtr built from this is empty and
            // does not revive the object.
            SharedPtr<Resurrecting> self(this);
            EXPECT_FALSE(self);
            *target = self;
        }
    }
    int* destroyed;
    SharedPtr<Resurrecting>* target;
};

} // namespace

TEST(SharedPtr, AssigningAnExpiredPointerEmptiesTheTarget)
{
    int destroyed = 0;
    SharedPtr<Resurrecting> target(new Resurrecting(&destroyed, nullptr));
    SharedPtr<Resurrecting> dying(new Resurrecting(&destroyed, &target));
    // The dying destructor assigns an empty pointer into target, which releases target's own
    // object: the second destruction.
    dying.reset();
    EXPECT_FALSE(target);
    EXPECT_EQ(target.block(), nullptr);
    // The dying object ran its destructor once; the target's old object was released.
    EXPECT_EQ(destroyed, 2);
}

TEST(SharedPtr, WeakPtrReadsNullAfterLastReleaseAndLockDoesNotRevive)
{
    int destroyed = 0;
    SharedPtr<PointeeProbe> owner(new PointeeProbe(&destroyed));
    WeakPtr<PointeeProbe> weak(owner);
    EXPECT_EQ(weak.get(), owner.get());
    EXPECT_EQ(weak.lock().get(), owner.get());
    ReferenceBlock* block = weak.block();
    owner.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_TRUE(weak.expired());

    SharedPtr<PointeeProbe> locked = weak.lock();
    SharedPtr<PointeeProbe> copied(weak);
    EXPECT_FALSE(locked);
    EXPECT_FALSE(copied);
    // The strong count stays 0: the dead object is never counted again.
    EXPECT_EQ(countWord(block), counts(0, 1));
    locked.reset();
    copied.reset();
    EXPECT_EQ(destroyed, 1);
    // The WeakPtr's destruction frees the block (ASan reports a leak otherwise).
}

TEST(SharedPtr, WeakSelfAssignmentKeepsCount)
{
    int destroyed = 0;
    SharedPtr<PointeeProbe> owner(new PointeeProbe(&destroyed));
    WeakPtr<PointeeProbe> weak(owner);
    WeakPtr<PointeeProbe> other(owner);
    ReferenceBlock* block = owner.block();
    EXPECT_EQ(countWord(block), counts(1, 3));
    weak = weak;
    EXPECT_EQ(countWord(block), counts(1, 3));
    weak = other;
    EXPECT_EQ(countWord(block), counts(1, 3));
    weak = owner;
    EXPECT_EQ(countWord(block), counts(1, 3));
    // Only clearing other gives up a weak count, taking it from 3 to 2.
    other = WeakPtr<PointeeProbe>();
    EXPECT_EQ(countWord(block), counts(1, 2));
}

TEST(SharedPtr, ComparisonIsByPointeeWithNullFirst)
{
    int destroyed = 0;
    SharedPtr<PointeeProbe> a(new PointeeProbe(&destroyed));
    SharedPtr<PointeeProbe> b(new PointeeProbe(&destroyed));
    SharedPtr<PointeeProbe> empty;
    // Which of a and b has the lower address depends on the allocator, so the test orders them
    // before comparing.
    const SharedPtr<PointeeProbe>& lower = a.get() < b.get() ? a : b;
    const SharedPtr<PointeeProbe>& higher = a.get() < b.get() ? b : a;
    EXPECT_TRUE(empty < lower);
    EXPECT_FALSE(lower < empty);
    EXPECT_TRUE(lower < higher);
    EXPECT_FALSE(higher < lower);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a == SharedPtr<PointeeProbe>(a));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(empty == nullptr);
}

TEST(SharedPtr, AssigningTheNextNodeThatOnlyTheNodeOwns)
{
    struct Case
    {
        const char* name;
        void (*advance)(SharedPtr<Node>&);
    };
    // Each assignment releases the old node, the only owner of its successor, so the successor
    // must be held first or it dies with its owner.
    const Case cases[] = {
        {"copy", [](SharedPtr<Node>& p) { p = p->next; }},
        {"move", [](SharedPtr<Node>& p) { p = std::move(p->next); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int destroyed = 0;
        SharedPtr<Node> p(new Node(&destroyed, 0));
        p->next = SharedPtr<Node>(new Node(&destroyed, 1));
        p->next->next = SharedPtr<Node>(new Node(&destroyed, 2));

        for (int id = 1; id <= 2; ++id) {
            c.advance(p);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->id, id);
            EXPECT_EQ(destroyed, id);
            // After each step p is the only holder of the current node, so its block reads one
            // strong and one weak.
            EXPECT_EQ(countWord(p.block()), counts(1, 1));
        }
        c.advance(p); // the last node's next is empty
        EXPECT_FALSE(p);
        EXPECT_EQ(destroyed, 3);
    }
}

namespace {

/// An object placed in memAlloc storage, not made by qRefBase::operator new.
struct Placed : qBase
{
    explicit Placed(int* destroyedCount) : destroyed(destroyedCount) {}
    ~Placed() override { ++*destroyed; }
    int* destroyed;
};

} // namespace

TEST(SharedPtr, AdoptionUsesSeparateBlockAndFreesStorageWithLastStrongRelease)
{
    int destroyed = 0;
    auto* placed = ::new (memAlloc(sizeof(Placed))) Placed(&destroyed);
    SharedPtr<Placed> owner = SharedPtr<Placed>::adopt(placed);
    ReferenceBlock* block = owner.block();
    // adopt gives the object a ReferenceBlock of its own rather than a header placed just before
    // it.
    EXPECT_NE(reinterpret_cast<char*>(block), reinterpret_cast<char*>(placed) - 16);
    EXPECT_EQ(countWord(block), counts(1, 1));
    EXPECT_EQ(owner.get(), placed);

    SharedPtr<Placed> copy(owner);
    WeakPtr<Placed> weak(owner);
    // Two SharedPtrs and one WeakPtr make strong 2 and weak 3.
    EXPECT_EQ(countWord(block), counts(2, 3));
    owner.reset();
    copy.reset();
    EXPECT_EQ(destroyed, 1); // storage freed here; the block lives on for the WeakPtr
    EXPECT_EQ(countWord(block), counts(0, 1));
    EXPECT_EQ(weak.get(), nullptr);
    // Adopting null gives an empty pointer with no block.
    EXPECT_EQ(SharedPtr<Placed>::adopt(nullptr).block(), nullptr);
}

namespace {

/// Holds a marker that its destructor clears; a reader that sees it cleared while holding a
/// strong reference has revived a dying object.
struct Guarded : qRefBase
{
    static constexpr uint32_t Alive = 0xA11CE5u;
    explicit Guarded(std::atomic<int>* destroyedCount) : destroyed(destroyedCount) {}
    ~Guarded() override
    {
        marker = 0;
        destroyed->fetch_add(1);
    }
    uint32_t marker = Alive;
    std::atomic<int>* destroyed;
};

} // namespace

TEST(SharedPtrConcurrency, WeakLockRacingTheLastReleaseNeverRevivesTheObject)
{
    constexpr int Iterations = 20000;
    std::atomic<int> destroyed{0};
    std::barrier sync(2);
    SharedPtr<Guarded> owner;
    WeakPtr<Guarded> weak;
    int damaged = 0;
    int lockedLive = 0;

    std::thread locker([&] {
        for (int i = 0; i < Iterations; ++i) {
            sync.arrive_and_wait();
            // lock either pins a live object or sees a zero strong count and returns empty; a
            // pointer handed out during destruction would find the marker cleared.
            if (SharedPtr<Guarded> locked = weak.lock()) {
                ++lockedLive;
                if (locked->marker != Guarded::Alive)
                    ++damaged;
            }
            sync.arrive_and_wait();
        }
    });

    int wrongDestructions = 0;
    for (int i = 0; i < Iterations; ++i) {
        owner = SharedPtr<Guarded>(new Guarded(&destroyed));
        weak = owner;
        sync.arrive_and_wait();
        owner.reset(); // the last strong reference, unless the locker got in first
        sync.arrive_and_wait();
        // The locker drops its pointer before the second barrier, so by now whichever side
        // released last has destroyed the object exactly once.
        if (destroyed.load() != i + 1)
            ++wrongDestructions;
        // Resetting the counter to i + 1 keeps one miscount from spilling into later iterations.
        destroyed.store(i + 1);
        weak.reset();
    }
    locker.join();

    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(wrongDestructions, 0);
    // lockedLive only records how often the locker won the race; no expectation depends on it.
    RecordProperty("lockedLive", lockedLive);
}
