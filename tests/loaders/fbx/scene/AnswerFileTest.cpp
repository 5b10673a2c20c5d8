#include "importer/AnswerFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qalder::importer {
namespace {

/// A page of the answer's file held elsewhere, as the system may hold one: by a pipe that a page
/// of a read-only mapping was spliced into, until the pipe is read.
class HeldPage
{
public:
    explicit HeldPage(const AnswerFile& answer)
    {
        void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, answer.descriptor(), 0);
        EXPECT_NE(mapped, MAP_FAILED);
        EXPECT_EQ(pipe(ends_), 0);
        iovec page{mapped, 4096};
        EXPECT_EQ(vmsplice(ends_[1], &page, 1, 0), 4096);
        munmap(mapped, 4096);
    }
    ~HeldPage()
    {
        close(ends_[0]);
        close(ends_[1]);
    }
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    void letGo()
    {
        char held[4096];
        EXPECT_EQ(read(ends_[0], held, sizeof held), ssize_t(sizeof held));
    }

private:
    int ends_[2] = {-1, -1};
};

void write64KiB(AnswerFile& answer)
{
    const std::string bytes(size_t(64) << 10, 's');
    ASSERT_TRUE(answer.write(bytes.data(), bytes.size())) << std::strerror(errno);
}

// The system refuses the write seal while a page of the file is held elsewhere; the answer's
// seal, asked while the page is held, is granted once it is let go.
TEST(AnswerFile, IsSealedOnceAPageHeldElsewhereIsLetGo)
{
    AnswerFile answer;
    write64KiB(answer);
    HeldPage held(answer);
    EXPECT_EQ(fcntl(answer.descriptor(), F_ADD_SEALS, F_SEAL_WRITE), -1);
    EXPECT_EQ(errno, EBUSY);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.letGo();
    });
    EXPECT_TRUE(answer.seal()) << std::strerror(errno);
    release.join();
    const int seals = fcntl(answer.descriptor(), F_GET_SEALS);
    EXPECT_EQ(seals & fbx::importer_protocol::ANSWER_SEALS, fbx::importer_protocol::ANSWER_SEALS);
}

// A page held past the seal's wait refuses the seal (EBUSY) once the wait has passed, the
// system's own wait on each try counted in it: the game's load, and every load behind it, waits
// for the importer meanwhile. Only the seal's own timers and the system's pass here, no work.
TEST(AnswerFile, GivesUpOnceItsWaitHasPassed)
{
    AnswerFile answer;
    write64KiB(answer);
    HeldPage held(answer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(answer.seal());
    EXPECT_EQ(errno, EBUSY);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, AnswerFile::SEAL_WAIT);
    EXPECT_LT(waited, 2 * AnswerFile::SEAL_WAIT);
    EXPECT_EQ(fcntl(answer.descriptor(), F_GET_SEALS) & F_SEAL_WRITE, 0);
}

} // namespace
} // namespace qalder::importer
