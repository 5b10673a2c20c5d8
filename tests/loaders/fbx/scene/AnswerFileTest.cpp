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

// The system refuses the write seal while a page of the file is held elsewhere (here by a pipe
// that a page of a read-only mapping was spliced into); the answer's seal, asked while the page is
// held, is granted once it is let go.
TEST(AnswerFile, IsSealedOnceAPageHeldElsewhereIsLetGo)
{
    AnswerFile answer;
    const std::string bytes(size_t(64) << 10, 's');
    ASSERT_TRUE(answer.write(bytes.data(), bytes.size())) << std::strerror(errno);
    void* mapped = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, answer.descriptor(), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    iovec page{mapped, 4096};
    ASSERT_EQ(vmsplice(ends[1], &page, 1, 0), 4096);
    munmap(mapped, bytes.size());
    EXPECT_EQ(fcntl(answer.descriptor(), F_ADD_SEALS, F_SEAL_WRITE), -1);
    EXPECT_EQ(errno, EBUSY);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char held[4096];
        EXPECT_EQ(read(ends[0], held, sizeof held), ssize_t(sizeof held));
    });
    EXPECT_TRUE(answer.seal()) << std::strerror(errno);
    release.join();
    close(ends[0]);
    close(ends[1]);
    const int seals = fcntl(answer.descriptor(), F_GET_SEALS);
    EXPECT_EQ(seals & fbx::importer_protocol::ANSWER_SEALS, fbx::importer_protocol::ANSWER_SEALS);
}

} // namespace
} // namespace qalder::importer
