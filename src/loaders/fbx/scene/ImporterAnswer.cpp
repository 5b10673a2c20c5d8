#include "loaders/fbx/scene/ImporterAnswer.h"

#include "loaders/fbx/scene/ImporterProtocol.h"
#include "platform/os/HugePages.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace qalder::fbx {

ImporterAnswer::~ImporterAnswer()
{
    reset();
}

ImporterAnswer::ImporterAnswer(ImporterAnswer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), held_(std::move(other.held_))
{
}

ImporterAnswer& ImporterAnswer::operator=(ImporterAnswer&& other) noexcept
{
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        held_ = std::move(other.held_);
    }
    return *this;
}

void ImporterAnswer::reset()
{
    if (held_ != nullptr)
        held_.reset();
    else if (data_ != nullptr)
        munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

char* ImporterAnswer::hold(size_t size)
{
    reset();
    held_ = std::make_unique_for_overwrite<char[]>(size);
    // Faulted in by huge pages where the heap's start has no room for it.
    adviseHugePages(held_.get(), size);
    data_ = held_.get();
    size_ = size;
    return held_.get();
}

bool ImporterAnswer::map(int descriptor, uint64_t size, std::string& reason)
{
    reset();
    struct stat file
    {};
    if (fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode)) {
        reason = "the importer's answer is malformed (not a file)";
        return false;
    }
    // A file that could shrink would end the game with SIGBUS where the mapping lost its pages,
    // and one that could change would change what was checked after the check.
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_WRITE;
    const int seals = fcntl(descriptor, F_GET_SEALS);
    if (seals < 0 || (seals & needed) != needed) {
        reason = "the importer's answer is malformed (not a sealed memory file)";
        return false;
    }
    if (size == 0 || static_cast<uint64_t>(file.st_size) != size) {
        reason = "the importer's answer is malformed (size)";
        return false;
    }
    // Faulted in at once, no more than the model's share: every byte of the answer is read, and
    // mapping the pages together costs less than a fault for each few of them.
    void* mapped = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED | MAP_POPULATE, descriptor, 0);
    if (mapped == MAP_FAILED) {
        reason = std::string("the importer's answer could not be mapped: ") + std::strerror(errno);
        return false;
    }
    data_ = static_cast<const char*>(mapped);
    size_ = static_cast<size_t>(size);
    return true;
}

} // namespace qalder::fbx
