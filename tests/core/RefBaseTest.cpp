#include "core/RefBase.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/SharedPtr.h"

#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

using namespace qalder;

using qalder::test::LogCapture;

// Counted objects are copied only by explicit copy constructors.
static_assert(!std::is_copy_constructible_v<qRefBase> && !std::is_copy_assignable_v<qRefBase>);

namespace {

/// Counts its destructions in a counter owned by the test.
struct Probe : qRefBase
{
    explicit Probe(int* destroyedCount) : destroyed(destroyedCount) {}
    ~Probe() override { ++*destroyed; }
    int* destroyed;
};

/// Raises a fatal error from its destructor.
struct Raising : qRefBase
{
    ~Raising() override { reportError(1, "Raised while destroying"); }
};

uint64_t countWord(const qBase* object)
{
    return ReferenceBlock::of(object)->count.load();
}

} // namespace

TEST(RefBase, CountWordHoldsStrongLowAndWeakHigh)
{
    int destroyed = 0;
    auto* probe = new Probe(&destroyed);
    ReferenceBlock* block = ReferenceBlock::of(probe);
    EXPECT_EQ(block->count.load(), 0u);
    EXPECT_EQ(block->object.load(), probe);
    EXPECT_EQ(reinterpret_cast<char*>(probe) - reinterpret_cast<char*>(block), 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(probe) % 16, 0u);

    SharedPtr<Probe> strong(probe);
    EXPECT_EQ(countWord(probe), 0x1'00000001u);
    WeakPtr<Probe> weak(strong);
    EXPECT_EQ(countWord(probe), 0x2'00000001u);
    EXPECT_EQ(ReferenceBlock::strongOf(block->count.load()), 1u);
    EXPECT_EQ(ReferenceBlock::weakOf(block->count.load()), 2u);
}

TEST(RefBase, DangerousCountsAreFatalAndStayIncremented)
{
    struct Case
    {
        const char* name;
        uint64_t before;
        bool strong; // acquireStrong, else acquireWeak
        bool raises;
        uint64_t after;
    };
    // The counts a game reaches with tens of thousands of holders of one mesh stay quiet.
    const Case cases[] = {
        {"strong passes 65536", 0x0000FFFF'0000FFFFu, true, false, 0x00010000'00010000u},
        {"strong reaches 2^31 - 1", 0x7FFFFFFE'7FFFFFFEu, true, false, 0x7FFFFFFF'7FFFFFFFu},
        {"strong reaches 2^31", 0x7FFFFFFF'7FFFFFFFu, true, true, 0x80000000'80000000u},
        {"strong acquire takes weak to 2^31", 0x7FFFFFFF'00000001u, true, true, 0x80000000'00000002u},
        {"weak reaches 2^31 - 1", 0x7FFFFFFE'00000000u, false, false, 0x7FFFFFFF'00000000u},
        {"weak reaches 2^31", 0x7FFFFFFF'00000000u, false, true, 0x80000000'00000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int destroyed = 0;
        auto* probe = new Probe(&destroyed);
        ReferenceBlock* block = ReferenceBlock::of(probe);
        block->count.store(c.before);
        std::string raised = test::fatalText([&] {
            if (c.strong)
                ReferenceBlock::acquireStrong(block);
            else
                ReferenceBlock::acquireWeak(block);
        });
        EXPECT_EQ(raised, c.raises ? "Refcount dangerously high!" : "");
        EXPECT_EQ(block->count.load(), c.after);
        block->count.store(0);
        delete probe;
        EXPECT_EQ(destroyed, 1);
    }
}

TEST(RefBase, MoreThanSixteenBitsOfHoldersShareOneObject)
{
    // As every cube of a large scene holds the one primitive mesh.
    constexpr uint32_t holders = 100000;
    int destroyed = 0;
    {
        SharedPtr<Probe> owner(new Probe(&destroyed));
        std::vector<SharedPtr<Probe>> strong(holders - 1, owner);
        std::vector<WeakPtr<Probe>> weak(holders, WeakPtr<Probe>(owner));
        const uint64_t word = countWord(owner.get());
        EXPECT_EQ(ReferenceBlock::strongOf(word), holders);
        EXPECT_EQ(ReferenceBlock::weakOf(word), 2 * holders);
        owner.reset();
        strong.clear();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(weak.back().get(), nullptr);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RefBase, DestroyingWithLiveWeakReferenceKeepsMemoryUntilLastWeakRelease)
{
    // Through the last SharedPtr: the self pointer is cleared before operator delete runs,
    // which must accept that and leave the memory to the WeakPtr.
    int destroyed = 0;
    SharedPtr<Probe> owner(new Probe(&destroyed));
    WeakPtr<Probe> weak(owner);
    ReferenceBlock* block = weak.block();
    owner.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(block->object.load(), nullptr);
    EXPECT_EQ(block->count.load(), ReferenceBlock::OneWeak); // still allocated, or ASan reports the read
    EXPECT_EQ(weak.get(), nullptr);
    weak.reset(); // frees header and object together
    EXPECT_EQ(destroyed, 1);

    // A direct delete of an object whose block holds a weak reference frees nothing either.
    auto* probe = new Probe(&destroyed);
    block = ReferenceBlock::of(probe);
    ReferenceBlock::acquireWeak(block);
    delete probe;
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(block->count.load(), ReferenceBlock::OneWeak);
    ReferenceBlock::releaseWeakAndFree(block);
}

TEST(RefBase, ScriptReleaseOfLastReferenceDestroysAndFrees)
{
    int destroyed = 0;
    auto* probe = new Probe(&destroyed);
    scriptAddRef(probe);
    scriptAddRef(probe);
    EXPECT_EQ(countWord(probe), 0x2'00000002u);
    scriptRelease(probe);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(countWord(probe), 0x1'00000001u);
    scriptRelease(probe); // destroys and frees in one call; ASan reports a leak otherwise
    EXPECT_EQ(destroyed, 1);

    // Script handles and SharedPtrs count in the same block.
    auto* shared = new Probe(&destroyed);
    SharedPtr<Probe> owner(shared);
    scriptAddRef(shared);
    owner.reset();
    EXPECT_EQ(destroyed, 1);
    scriptRelease(shared);
    EXPECT_EQ(destroyed, 2);
}

TEST(RefBase, FatalErrorInDestructorIsLoggedAndContained)
{
    struct Case
    {
        const char* name;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"SharedPtr reset", [] { SharedPtr<Raising>(new Raising).reset(); }},
        {"scriptRelease",
         [] {
             auto* raising = new Raising;
             scriptAddRef(raising);
             scriptRelease(raising);
         }},
        {"adopted with a separate block",
         [] {
             // The storage must go back even though the destructor raised (ASan checks leaks).
             auto* raising = ::new (memAlloc(sizeof(Raising))) Raising;
             SharedPtr<Raising>::adopt(raising).reset();
         }},
        {"with a WeakPtr alive",
         [] {
             SharedPtr<Raising> owner(new Raising);
             WeakPtr<Raising> weak(owner);
             owner.reset();
             EXPECT_EQ(weak.get(), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_NO_THROW(c.release());
        EXPECT_EQ(log.text(), "ERROR - Raised while destroying\n");
    }
}

namespace {

/// A counted object with an over-aligned member, like a queue that keeps its ends on
/// separate cache lines.
template <size_t Alignment> struct Aligned : qRefBase
{
    explicit Aligned(int* counter) : destroyed(counter) {}
    ~Aligned() override { ++*destroyed; }
    alignas(Alignment) std::atomic<int> head{0};
    int* destroyed;
};

template <size_t Alignment> void checkAligned()
{
    SCOPED_TRACE(Alignment);
    int destroyed = 0;
    // Several at once: malloc's 16-byte results are aligned further only by chance.
    std::vector<WeakPtr<Aligned<Alignment>>> weaks;
    {
        std::vector<SharedPtr<Aligned<Alignment>>> owners;
        for (int i = 0; i < 8; ++i) {
            auto* object = new Aligned<Alignment>(&destroyed);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % Alignment, 0u);
            EXPECT_EQ(ReferenceBlock::of(object)->object.load(), object);
            object->head.store(i);
            owners.emplace_back(object);
            weaks.emplace_back(owners.back());
        }
    }
    EXPECT_EQ(destroyed, 8);
    // The last weak release frees the allocation from the header (ASan checks the pointer).
    weaks.clear();
}

struct OtherBase
{
    virtual ~OtherBase() noexcept(false) {}
    int value = 0;
};
struct CountedFirst : qRefBase, OtherBase
{};
struct OtherFirst : OtherBase, qRefBase
{};
struct PlainData
{
    int value = 0;
};
struct PlainDataFirst : PlainData, qRefBase
{};
struct AbstractCounted : qRefBase
{
    virtual void run() = 0;
};

} // namespace

TEST(RefBase, OverAlignedClassesGetAlignedStorage)
{
    checkAligned<32>();
    checkAligned<64>();
    checkAligned<256>();
    checkAligned<4096>();
}

TEST(RefBase, OverAlignedAllocationBeyondTheLimitYieldsNull)
{
    EXPECT_EQ(qRefBase::operator new(64, std::align_val_t(2 * qRefBase::MaxAlignment)), nullptr);
}

// SharedPtr and adopt refuse, at compile time, classes whose counted base is not at their start.
static_assert(qBaseAtStart<Probe>());
static_assert(qBaseAtStart<CountedFirst>());
static_assert(qBaseAtStart<PlainDataFirst>());
static_assert(qBaseAtStart<AbstractCounted>());
static_assert(!qBaseAtStart<OtherFirst>());
