#include "loaders/fbx/scene/SceneChecks.h"

#include <algorithm>
#include <cstring>

namespace qalder::fbx::check {
namespace {

constexpr std::array<bool, 256> LINE_ENDS = byteClass("\r\n");

// A DXF value as assimp reads whole numbers: an optional sign and the digits that follow,
// wrapping at 32 bits, the negative ones taken as unsigned. The line comes from DxfLines, so
// without the spaces and tabs it started with.
inline uint32_t dxfNumber(std::string_view line)
{
    const char* at = line.data();
    const char* const end = at + line.size();
    if (at == end)
        return 0;
    const bool negative = *at == '-';
    if (negative || *at == '+')
        ++at;
    uint32_t value = 0;
    for (; at < end; ++at) {
        const uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(*at)) - '0';
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    return negative ? 0u - value : value;
}

// A space or a tab; most bytes are above both, and one test tells them apart.
[[gnu::always_inline]] inline bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t');
}

// The lines of a DXF file as assimp's reader splits them: at "\r\n", "\r" or "\n", empty lines
// kept, spaces and tabs at a line's start dropped.
class DxfLines
{
public:
    explicit DxfLines(std::string_view text) : at_(text.data()), end_(text.data() + text.size()), closed_(at_)
    {
        // A line that starts before the last line end is closed by one: it is read without a
        // bound per byte.
        const void* newline = memrchr(text.data(), '\n', text.size());
        const void* ret = memrchr(text.data(), '\r', text.size());
        returns_ = ret != nullptr;
        for (const void* lineEnd : {newline, ret})
            if (lineEnd != nullptr)
                closed_ = std::max(closed_, static_cast<const char*>(lineEnd) + 1);
    }

    // Inlined into the loop over pairs, so that its state stays in registers: lines are a few
    // bytes long, and the check runs on every text file.
    [[gnu::always_inline]] bool next(std::string_view& line)
    {
        if (at_ >= end_)
            return false;
        const char* start = at_;
        const char* stop;
        if (at_ < closed_) {
            // Neither a space nor a tab ends a line, and a line end lies ahead.
            while (isBlank(*start))
                ++start;
            stop = start;
            while (static_cast<unsigned char>(*stop) > '\r' || !LINE_ENDS[static_cast<unsigned char>(*stop)])
                ++stop;
        } else {
            while (start < end_ && isBlank(*start))
                ++start;
            stop = start;
            while (stop < end_ && !LINE_ENDS[static_cast<unsigned char>(*stop)])
                ++stop;
        }
        line = std::string_view(start, static_cast<size_t>(stop - start));
        at_ = stop + (returns_ && stop + 1 < end_ && *stop == '\r' && stop[1] == '\n' ? 2 : 1);
        return true;
    }

    // The next line read as a group code, as dxfNumber reads it; false when no line is left.
    // Its digits are read as the line is split, so that its bytes are looked at once.
    [[gnu::always_inline]] bool nextCode(uint32_t& code)
    {
        if (at_ >= closed_) {
            std::string_view line;
            if (!next(line))
                return false;
            code = dxfNumber(line);
            return true;
        }
        // A line end lies ahead, and neither spaces, signs nor digits are one.
        const char* at = at_;
        while (isBlank(*at))
            ++at;
        const bool negative = *at == '-';
        if (negative || *at == '+')
            ++at;
        uint32_t value = 0;
        for (uint32_t digit; (digit = static_cast<uint32_t>(static_cast<unsigned char>(*at)) - '0') <= 9; ++at)
            value = value * 10 + digit;
        code = negative ? 0u - value : value;
        while (static_cast<unsigned char>(*at) > '\r' || !LINE_ENDS[static_cast<unsigned char>(*at)])
            ++at;
        at_ = at + (returns_ && at + 1 < end_ && *at == '\r' && at[1] == '\n' ? 2 : 1);
        return true;
    }

    // A group code and its value. A value opening with '{' starts an application's block,
    // which the reader steps over line by line to a line that starts with '}' (or is empty):
    // that can shift which lines are codes and which are values after it.
    bool nextPair(uint32_t& code, std::string_view& value)
    {
        if (!nextCode(code))
            return false;
        if (!next(value))
            value = {};
        if (value.starts_with('{'))
            for (std::string_view skipped; next(skipped) && !skipped.empty() && skipped[0] != '}';) {
            }
        return true;
    }

private:
    const char* at_; // where the next line starts
    const char* end_;
    const char* closed_; // just past the text's last '\r' or '\n', its start when it has none
    bool returns_;       // whether the text holds a '\r' at all
};

// Whether text holds "POLYLINE" anywhere. Its rarest letter, 'Y', is looked for and the rest
// compared around it: cheaper than memmem over the many files without it.
bool holdsPolyline(std::string_view text)
{
    constexpr std::string_view polyline = "POLYLINE";
    constexpr size_t y = polyline.find('Y');
    const char* const data = text.data();
    for (size_t at = y; at < text.size();) {
        const void* found = std::memchr(data + at, 'Y', text.size() - at);
        if (found == nullptr)
            return false;
        const size_t hit = static_cast<size_t>(static_cast<const char*>(found) - data);
        if (hit - y + polyline.size() <= text.size() && text.substr(hit - y, polyline.size()) == polyline)
            return true;
        at = hit + 1;
    }
    return false;
}

// Codes 71 and 72 in a polyline's own groups (not in its vertices', where they are face corners
// and may be negative) give its vertex and face counts, for which assimp reserves room before
// reading any: a count of -1 asks for 16 GiB. Every vertex and face takes bytes in the file, so a
// count past the file's size is a lie. The polyline's groups run from its POLYLINE to the end of
// the section, past other entities, save its vertices up to SEQEND. (Any text is looked at: a
// file of another format holds no POLYLINE entity.)

} // namespace

std::string checkDxf(std::string_view text)
{
    enum class At
    {
        Other,
        Polyline,
        Vertex
    } at = At::Other;
    // Nothing is checked before a POLYLINE entity: text without the word is not split into lines.
    if (!holdsPolyline(text))
        return {};
    DxfLines lines(text);
    uint32_t code = 0;
    std::string_view value;
    while (lines.nextPair(code, value)) {
        const bool entity = code == 0;
        if (at == At::Vertex) {
            if (!entity)
                continue;
            at = value == "SEQEND" ? At::Other : At::Polyline;
            if (at == At::Other)
                continue;
        }
        if (at == At::Polyline) {
            if (entity && value == "ENDSEC")
                at = At::Other;
            else if (entity && value == "VERTEX")
                at = At::Vertex;
            else if ((code == 71 || code == 72) && dxfNumber(value) > text.size())
                return "A DXF polyline declares more vertices or faces than the file holds";
        } else if (entity && value == "POLYLINE") {
            at = At::Polyline;
        }
    }
    return {};
}

} // namespace qalder::fbx::check
