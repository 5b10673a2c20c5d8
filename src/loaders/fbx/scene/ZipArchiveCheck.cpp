#include "loaders/fbx/scene/ZipArchiveCheck.h"

#include "loaders/fbx/scene/XmlDocument.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace qalder::fbx {
namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034b50;
constexpr uint32_t DirectoryEntrySignature = 0x02014b50;
constexpr uint32_t DirectoryEndSignature = 0x06054b50;
constexpr size_t DirectoryEndSize = 22;
constexpr size_t DirectoryEntrySize = 46;
constexpr size_t LocalHeaderSize = 30;

uint32_t readU16(std::string_view bytes, size_t at)
{
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

uint32_t readU32(std::string_view bytes, size_t at)
{
    return readU16(bytes, at) | readU16(bytes, at + 2) << 16;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool endsWithDae(std::string_view name)
{
    return name.size() >= 4 && lowered(name.substr(name.size() - 4)) == ".dae";
}

/// An entry's name as the zip reader keys it: up to a NUL, '/' for '\\', without the dots and
/// slashes it starts with.
std::string simplified(std::string_view name)
{
    std::string out(name.substr(0, name.find('\0')));
    std::replace(out.begin(), out.end(), '\\', '/');
    out.erase(0, std::min(out.find_first_not_of("./"), out.size()));
    return out;
}

/// The last part of a name, lower case and without the dots it starts with: any two names the
/// zip reader could take for the same entry share it, whatever path, case or '..' they spell.
std::string lastPart(std::string_view name)
{
    const std::string path = simplified(name);
    const size_t slash = path.rfind('/');
    return lowered(simplified(slash == std::string::npos ? path : path.substr(slash + 1)));
}

/// A URL's %XX escapes decoded, as the Collada reader decodes the name of an archive's scene.
std::string uriDecoded(std::string_view url)
{
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        const auto hex = [&](size_t at) {
            return at < url.size() && std::isxdigit(static_cast<unsigned char>(url[at]));
        };
        if (url[i] == '%' && hex(i + 1) && hex(i + 2)) {
            out += static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

/// Where the directory's end record starts: it closes the file, behind a comment of at most
/// 65,535 bytes. npos when there is none.
size_t findDirectoryEnd(std::string_view bytes)
{
    if (bytes.size() < DirectoryEndSize)
        return std::string_view::npos;
    const size_t lowest = bytes.size() > DirectoryEndSize + 0xffff ? bytes.size() - DirectoryEndSize - 0xffff : 0;
    // Most bytes are no 'P': the whole signature is read only where one is.
    for (size_t above = bytes.size() - DirectoryEndSize + 1; above > lowest;) {
        const void* found = memrchr(bytes.data() + lowest, 'P', above - lowest);
        if (found == nullptr)
            break;
        const size_t end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
        if (readU32(bytes, end) == DirectoryEndSignature)
            return end;
        above = end;
    }
    return std::string_view::npos;
}

/// An entry as the central directory names it.
struct ZipEntry
{
    std::string_view name;
    uint32_t flags = 0;
    uint32_t method = 0;
    uint32_t checksum = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
    uint64_t localHeader = 0;
};

/// Reads the central directory into entries: the reason it is refused, empty when it lies
/// inside the file and its entries declare at most MaxZipInflated bytes.
std::string readDirectory(std::string_view bytes, std::vector<ZipEntry>& entries)
{
    const size_t end = findDirectoryEnd(bytes);
    if (end == std::string_view::npos)
        return "A zip archive without its directory";
    const uint64_t count = readU16(bytes, end + 10);
    const uint64_t size = readU32(bytes, end + 12);
    const uint64_t stated = readU32(bytes, end + 16);
    if (stated + size > end)
        return "A zip archive's directory lies outside the file";
    // Bytes before the archive (a self-extracting stub, or any text) shift every offset in it,
    // as the zip reader assimp uses takes them.
    const uint64_t shift = end - (stated + size);
    const uint64_t offset = stated + shift;
    uint64_t inflated = 0;
    size_t at = static_cast<size_t>(offset);
    for (uint64_t i = 0; i < count; ++i) {
        if (at + DirectoryEntrySize > offset + size || readU32(bytes, at) != DirectoryEntrySignature)
            return "A zip archive's directory lies outside the file";
        ZipEntry entry;
        entry.flags = readU16(bytes, at + 8);
        entry.method = readU16(bytes, at + 10);
        entry.checksum = readU32(bytes, at + 16);
        entry.packedSize = readU32(bytes, at + 20);
        entry.size = readU32(bytes, at + 24);
        entry.localHeader = readU32(bytes, at + 42) + shift;
        const size_t nameLength = readU16(bytes, at + 28);
        if (at + DirectoryEntrySize + nameLength > offset + size)
            return "A zip archive's directory lies outside the file";
        entry.name = bytes.substr(at + DirectoryEntrySize, nameLength);
        inflated += entry.size;
        if (inflated > MaxZipInflated)
            return "A zip archive declares more than its scene may take";
        entries.push_back(entry);
        at += DirectoryEntrySize + nameLength + readU16(bytes, at + 30) + readU16(bytes, at + 32);
    }
    return {};
}

/// The entry's bytes as the archive stores them (deflated or not), at most its declared size.
std::string inflateEntry(std::string_view bytes, const ZipEntry& entry, std::string& out)
{
    const uint64_t header = entry.localHeader;
    if (header + LocalHeaderSize > bytes.size() || readU32(bytes, header) != LocalHeaderSignature)
        return "A zip archive's entry lies outside the file";
    const uint64_t start = header + LocalHeaderSize + readU16(bytes, header + 26) + readU16(bytes, header + 28);
    if (start + entry.packedSize > bytes.size())
        return "A zip archive's entry lies outside the file";
    if (entry.flags & 1)
        return "A zip archive's scene is encrypted";
    const std::string_view packed = bytes.substr(start, entry.packedSize);
    if (entry.method == 0) {
        out.assign(packed.substr(0, entry.size));
        return {};
    }
    if (entry.method != 8)
        return "A zip archive's scene is packed in an unknown way";
    // Deflate packs at most 1,032 bytes into one: a larger promise is a lie, not worth the memory.
    if (entry.size > uint64_t(packed.size()) * 1032 + 64)
        return "A zip archive declares more than its scene may take";
    out.resize(entry.size);
    z_stream stream{};
    // Raw deflate: the archive has no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return "A zip archive's scene cannot be inflated";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = out.empty() ? Z_STREAM_END : inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    // A stream longer than its declared size is read as far as that size, as assimp reads it.
    if (status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR)
        return "A zip archive's scene cannot be inflated";
    return {};
}

/// The entry's bytes, inflated and held to its declared size and checksum.
std::string readEntry(std::string_view bytes, const ZipEntry& entry, std::string& text)
{
    if (std::string refused = inflateEntry(bytes, entry, text); !refused.empty())
        return refused;
    const uint32_t checksum = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    if (text.size() != entry.size || checksum != entry.checksum)
        return "A zip archive's entry does not match its checksum";
    return {};
}

/// Adds the names a manifest gives the archive's scene, as the last parts of every entry name
/// the zip reader could take them for. The Collada reader opens the entry its first dae_root
/// names, whatever its extension; its manifest proper (used is true) must name one, or assimp
/// reads through a null pointer or asserts.
std::string readManifest(std::string_view text, bool used, std::set<std::string>& sceneNames)
{
    pugi::xml_document document;
    // A manifest that is no XML names no scene, and assimp then finds none.
    if (!check::readXml(text, document))
        return {};
    const auto isRoot = [](pugi::xml_node node) { return std::string_view(node.name()) == "dae_root"; };
    if (used && std::string_view(document.find_node(isRoot).text().get()).empty())
        return "A zip archive's manifest names no scene";
    // Every dae_root, in case the reader takes another for the first. It keeps at most 1,023
    // bytes of the name, and decodes its %XX escapes.
    struct Roots : pugi::xml_tree_walker
    {
        std::set<std::string>& names;
        explicit Roots(std::set<std::string>& n) : names(n) {}
        bool for_each(pugi::xml_node& node) override
        {
            if (std::string_view(node.name()) != "dae_root")
                return true;
            const std::string_view name = node.text().get();
            for (const std::string_view spelt : {name, name.substr(0, std::min<size_t>(name.size(), 1023))}) {
                names.insert(lastPart(spelt));
                names.insert(lastPart(uriDecoded(spelt)));
            }
            return true;
        }
    } roots(sceneNames);
    document.traverse(roots);
    return {};
}

} // namespace

bool isZipArchive(std::string_view bytes)
{
    return bytes.size() >= 4 && readU32(bytes, 0) == LocalHeaderSignature;
}

bool holdsZipDirectory(std::string_view bytes)
{
    return findDirectoryEnd(bytes) != std::string_view::npos;
}

std::string checkZipArchive(std::string_view bytes, const std::function<std::string(std::string_view)>& checkEntry)
{
    std::vector<ZipEntry> entries;
    if (std::string refused = readDirectory(bytes, entries); !refused.empty())
        return refused;
    std::set<std::string> sceneNames;
    for (const ZipEntry& entry : entries) {
        if (lastPart(entry.name) != "manifest.xml")
            continue;
        std::string text;
        if (std::string refused = readEntry(bytes, entry, text); !refused.empty())
            return refused;
        if (std::string refused = readManifest(text, simplified(entry.name) == "manifest.xml", sceneNames);
            !refused.empty())
            return refused;
    }
    // Every entry, not only the scene's: assimp may open any of them, and it aborts (an assert
    // in its zip reader) on an entry read whole whose checksum does not match.
    for (const ZipEntry& entry : entries) {
        std::string text;
        if (std::string refused = readEntry(bytes, entry, text); !refused.empty())
            return refused;
        if (!endsWithDae(entry.name) && sceneNames.count(lastPart(entry.name)) == 0)
            continue;
        if (std::string refused = checkEntry(text); !refused.empty())
            return refused;
    }
    return {};
}

} // namespace qalder::fbx
