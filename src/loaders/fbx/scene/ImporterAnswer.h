#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qalder::fbx {

/// The scene the importer handed back, mapped read-only from the memory file it wrote it into and
/// read in place, without a copy; or, when small, its bytes as they came through the channel.
/// Owns the mapping or the bytes; let go of when reset or destroyed.
class ImporterAnswer
{
public:
    ImporterAnswer() = default;
    ~ImporterAnswer();
    ImporterAnswer(ImporterAnswer&& other) noexcept;
    ImporterAnswer& operator=(ImporterAnswer&& other) noexcept;

    /// Maps the file behind `descriptor`, which the importer claims holds `size` bytes (already
    /// checked against the import's address space and the model's share), and keeps it. The
    /// descriptor comes from a process that has just read a hostile file: anything but a memory
    /// file of exactly that size, sealed so that it can neither shrink nor change while it is read
    /// (importer_protocol::ANSWER_SEALS), is refused, false with the reason. The descriptor stays
    /// the caller's.
    bool map(int descriptor, uint64_t size, std::string& reason);
    /// Room for a scene of `size` bytes that the caller fills (at most SMALL_SCENE_BYTES).
    char* hold(size_t size);
    void reset();

    std::string_view bytes() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    /// The bytes held, where data_ is not a mapping.
    std::unique_ptr<char[]> held_;
};

} // namespace qalder::fbx
