#include "loaders/fbx/scene/SceneChecks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qalder::fbx::check {
namespace {

// What a binary FBX property's type byte says of its size: a fixed size, a length-prefixed
// string or raw block, an array that stores its byte count, or no property at all (0).
constexpr uint8_t LENGTH_PREFIXED = 100;
constexpr uint8_t STORED_ARRAY = 101;
constexpr std::array<uint8_t, 256> binaryPropertyKinds()
{
    std::array<uint8_t, 256> kinds{};
    kinds['Y'] = 2;
    kinds['C'] = 1;
    kinds['I'] = kinds['F'] = 4;
    kinds['D'] = kinds['L'] = 8;
    kinds['S'] = kinds['R'] = LENGTH_PREFIXED;
    for (const char type : std::string_view("fidlbc"))
        kinds[static_cast<unsigned char>(type)] = STORED_ARRAY;
    return kinds;
}
constexpr std::array<uint8_t, 256> BINARY_PROPERTY_KINDS = binaryPropertyKinds();

// The size of one value of a binary FBX array, by its type byte.
constexpr uint64_t arrayValueSize(char type)
{
    return type == 'd' || type == 'l' ? 8 : type == 'f' || type == 'i' ? 4 : 1;
}

// Deflate turns a byte into at most 1032.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

constexpr const char* MALFORMED_RECORD = "Malformed binary FBX record";
constexpr const char* MALFORMED_PROPERTY = "Malformed binary FBX property";
constexpr const char* MALFORMED_ARRAY = "Malformed binary FBX array";

// Binary FBX: records nest by their end offsets, arrays give the size they store. (assimp checks
// an array's declared length against its bytes itself.)
class BinaryFbx
{
public:
    explicit BinaryFbx(std::string_view bytes) : bytes_(bytes) {}

    std::string check()
    {
        uint32_t version = 0;
        if (!readAt(23, version))
            return "Truncated binary FBX header";
        wide_ = version >= 7500;
        // Records are walked by their bounds alone; the few the node tree reads keep their
        // values in one element, reused.
        std::vector<std::pair<uint64_t, std::string_view>> open; // end offsets and names of open records
        FbxElement element;
        element.values.reserve(3);
        const size_t header = wide_ ? 25 : 13;
        size_t pos = 27;
        while (true) {
            const uint64_t end = open.empty() ? bytes_.size() : open.back().first;
            if (pos + header > end) {
                if (open.empty())
                    break; // the footer
                return MALFORMED_RECORD;
            }
            const uint64_t recordEnd = readWord(pos);
            const uint64_t properties = readWord(pos + (wide_ ? 8 : 4));
            const uint64_t propertyBytes = readWord(pos + (wide_ ? 16 : 8));
            const uint8_t nameLength = static_cast<uint8_t>(bytes_[pos + header - 1]);
            if (recordEnd == 0) {
                // The null record closes the list of nested records.
                if (open.empty())
                    break;
                pos = open.back().first;
                open.pop_back();
                continue;
            }
            const uint64_t body = pos + header + nameLength;
            if (recordEnd <= pos || recordEnd > end || body > recordEnd || propertyBytes > recordEnd - body)
                return MALFORMED_RECORD;
            const std::string_view name = bytes_.substr(pos + header, nameLength);
            const std::string_view parent = open.empty() ? std::string_view() : open.back().second;
            if (NodeGraph::reads(name, parent)) {
                element.name = name;
                element.parent = parent;
                element.values.clear();
                if (const char* error = readProperties<true>(body, body + propertyBytes, properties, &element))
                    return error;
                graph_.add(element);
            } else if (const char* error = readProperties<false>(body, body + propertyBytes, properties, nullptr)) {
                return error;
            }
            const uint64_t nested = body + propertyBytes;
            if (nested < recordEnd) {
                if (open.size() >= MAX_NESTING)
                    return "FBX scopes nested too deeply";
                open.emplace_back(recordEnd, name);
                pos = nested;
            } else {
                pos = recordEnd;
            }
            // A nested list may end without its null record.
            while (!open.empty() && pos >= open.back().first) {
                pos = open.back().first;
                open.pop_back();
            }
        }
        return checkNodeTree(graph_);
    }

private:
    template <typename T> bool readAt(uint64_t pos, T& value) const
    {
        if (pos > bytes_.size() || bytes_.size() - pos < sizeof(T))
            return false;
        value = load<T>(pos);
        return true;
    }

    // The little-endian value at pos, which the caller has bounded.
    template <typename T> T load(uint64_t pos) const
    {
        T value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, bytes_.data() + pos, sizeof(T));
        } else {
            for (size_t i = 0; i < sizeof(T); ++i)
                value |= static_cast<T>(static_cast<T>(static_cast<uint8_t>(bytes_[pos + i])) << (8 * i));
        }
        return value;
    }

    // A record header's word at pos, which the caller has bounded.
    uint64_t readWord(uint64_t pos) const { return wide_ ? load<uint64_t>(pos) : load<uint32_t>(pos); }

    // The reason the properties are malformed, or null. Values are kept in element only when
    // gathering: most records are read for their bounds alone. end never passes the file's end.
    template <bool gather>
    const char* readProperties(uint64_t pos, uint64_t end, uint64_t count, FbxElement* element) const
    {
        for (uint64_t p = 0; p < count; ++p) {
            if (pos >= end)
                return MALFORMED_PROPERTY;
            const char type = bytes_[pos++];
            const uint64_t room = end - pos;
            const uint8_t kind = BINARY_PROPERTY_KINDS[static_cast<unsigned char>(type)];
            uint64_t size = kind;
            if (kind == 0) {
                return MALFORMED_PROPERTY;
            } else if (kind == LENGTH_PREFIXED) {
                if (room < 4)
                    return MALFORMED_PROPERTY;
                const uint32_t length = load<uint32_t>(pos);
                if (length > room - 4)
                    return MALFORMED_PROPERTY;
                if (gather && type == 'S' && element->values.size() < 3)
                    element->values.emplace_back(bytes_.substr(pos + 4, length));
                size = 4 + uint64_t(length);
            } else if (kind == STORED_ARRAY) {
                // A header cut off by the file's end is a malformed array; by the record's, a
                // malformed property.
                if (room < 12)
                    return bytes_.size() - pos < 12 ? MALFORMED_ARRAY : MALFORMED_PROPERTY;
                const uint32_t stored = load<uint32_t>(pos + 8);
                if (stored > room - 12)
                    return MALFORMED_ARRAY;
                // assimp sizes an array's buffer as its length times its value size in 32 bits and
                // inflates a compressed one into it: a size that wraps, or that the stored bytes
                // could never inflate to, costs a huge allocation or a read past the buffer.
                const uint64_t bytes = uint64_t(load<uint32_t>(pos)) * arrayValueSize(type);
                const bool compressed = load<uint32_t>(pos + 4) == 1;
                if (bytes > UINT32_MAX || (compressed && bytes > MAX_INFLATE_RATIO * stored))
                    return MALFORMED_ARRAY;
                size = 12 + uint64_t(stored);
            } else if (size > room) {
                return MALFORMED_PROPERTY;
            } else if (gather && type == 'L' && element->values.size() < 3) {
                element->values.push_back(std::to_string(load<int64_t>(pos)));
            }
            pos += size;
        }
        return nullptr;
    }

    std::string_view bytes_;
    bool wide_ = false;
    NodeGraph graph_;
};

} // namespace

std::string checkBinaryFbx(std::string_view bytes)
{
    return BinaryFbx(bytes).check();
}

} // namespace qalder::fbx::check
