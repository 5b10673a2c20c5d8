/*
 * Writes zip archives of uncompressed entries. Each entry's local header and bytes go out in order
 * while its central directory record is collected separately; the directory and the end record are
 * then appended. All integers are little-endian.
 */
#include "tests/support/ZipWriter.h"

#include <cstdint>

namespace qalder::test {
namespace {

void appendU16(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void appendU32(std::string& out, uint32_t value)
{
    appendU16(out, value & 0xffff);
    appendU16(out, value >> 16);
}

} // namespace

// Bitwise, reflected CRC-32: the mask is all ones exactly when the low bit is set, so the
// polynomial is folded in only then; the empty string gives 0.
uint32_t crc32(const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string storedZip(const std::vector<ZipEntry>& entries)
{
    std::string out;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t size = static_cast<uint32_t>(entry.content.size());
        // Only the uncompressed-size fields carry the declared size; the compressed size stays the
        // real one, so the stored bytes can still be located.
        const uint32_t declared = entry.declaredSize != 0 ? entry.declaredSize : size;
        const uint32_t crc = crc32(entry.content);
        appendU32(out, 0x04034b50);
        for (uint32_t field : {20u, 0u, 0u, 0u, 0u})
            appendU16(out, field);
        appendU32(out, crc);
        appendU32(out, size);
        appendU32(out, declared);
        appendU16(out, static_cast<uint32_t>(entry.name.size()));
        appendU16(out, 0);
        out += entry.name + entry.content;

        appendU32(directory, 0x02014b50);
        for (uint32_t field : {20u, 20u, 0u, 0u, 0u, 0u})
            appendU16(directory, field);
        appendU32(directory, crc);
        appendU32(directory, size);
        appendU32(directory, declared);
        appendU16(directory, static_cast<uint32_t>(entry.name.size()));
        for (uint32_t field : {0u, 0u, 0u, 0u})
            appendU16(directory, field);
        appendU32(directory, 0);
        // The offset recorded before the local header was written, which lets a reader find the
        // entry from the directory.
        appendU32(directory, offset);
        directory += entry.name;
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    appendU32(out, 0x06054b50);
    appendU16(out, 0);
    appendU16(out, 0);
    appendU16(out, static_cast<uint32_t>(entries.size()));
    appendU16(out, static_cast<uint32_t>(entries.size()));
    // The directory's byte size and start offset; the entry count is written twice, once for this
    // disk and once in total.
    appendU32(out, static_cast<uint32_t>(directory.size()));
    appendU32(out, directoryOffset);
    appendU16(out, 0);
    return out;
}

} // namespace qalder::test
