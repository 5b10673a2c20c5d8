#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qalder::test {

struct ZipEntry
{
    std::string name;
    std::string content;
    /// What the directory says the entry inflates to; 0: its real size.
    uint32_t declaredSize = 0;
};

/// The CRC-32 of zip entries and PNG chunks (ISO 3309).
uint32_t crc32(const std::string& bytes);

/// A zip archive of stored (uncompressed) entries, as a zip tool writes it.
std::string storedZip(const std::vector<ZipEntry>& entries);

} // namespace qalder::test
