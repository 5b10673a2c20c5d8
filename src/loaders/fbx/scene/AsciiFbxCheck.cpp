#include "loaders/fbx/scene/SceneChecks.h"

#include <algorithm>

namespace qalder::fbx::check {
namespace {

// ASCII FBX as assimp's tokeniser reads it: a form feed or NUL separates tokens like a space or
// line end, a ';' comment ends at a CR or form feed as well as at a LF (so files with CR-only
// line ends are read line by line), and a ':' ends the key before it even without a space.
constexpr std::array<bool, 256> ASCII_FBX_SPACES = byteClass(std::string_view(" \t\r\n\f\0", 6));
constexpr std::array<bool, 256> ASCII_FBX_LINE_ENDS = byteClass("\r\n\f");
// The bytes that end a bare ASCII FBX token.
constexpr std::array<bool, 256> ASCII_FBX_TOKEN_ENDS = byteClass(std::string_view(" \t\r\n\f\0,{};:\"", 12));

bool isBase64Digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// assimp decodes an embedded file's text into the size it computes from the text's length: a
// character outside the alphabet frees that buffer twice, and padding on a length that is no
// multiple of four writes past it.
bool isWholeBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    return std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), isBase64Digit);
}

// assimp takes an object's class from the first class name its key begins, so "V" to "Video"
// all make a video, whose content it decodes.
bool namesAVideo(std::string_view key)
{
    return !key.empty() && std::string_view("Video").starts_with(key);
}

// An ID as assimp reads it from an ASCII FBX token: the leading decimal digits, whatever follows
// them (none: 0), so that "200" followed by a stray byte is still model 200.
std::string asciiFbxId(std::string_view token)
{
    size_t digits = 0;
    while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9')
        ++digits;
    std::string_view number = token.substr(0, digits);
    while (number.size() > 1 && number.front() == '0')
        number.remove_prefix(1);
    return number.empty() ? std::string("0") : std::string(number);
}

// Whether an ASCII FBX token starts with a whole number past 64 bits, as assimp reads IDs and
// integers (the signed ones after a sign).
bool startsPastSixtyFourBits(std::string_view token)
{
    if (token.size() < 20)
        return false; // most tokens: too short to hold twenty digits
    if (token.starts_with('-') || token.starts_with('+'))
        token.remove_prefix(1);
    size_t digits = 0;
    while (digits < token.size() && isDigit(token[digits]))
        ++digits;
    return pastSixtyFourBits(token.substr(0, digits));
}

bool endsAsciiFbxToken(char c)
{
    return ASCII_FBX_TOKEN_ENDS[static_cast<unsigned char>(c)];
}

} // namespace

// ASCII FBX: assimp reserves room for each array's declared count ("*N") before reading it, and
// decodes the base64 text of embedded files (a video's "Content", one quoted piece or several).
std::string checkAsciiFbx(std::string_view text)
{
    // Scopes, embedded content and the node tree all need a '{', array counts a '*': text with
    // neither (Collada, most DXF) has nothing to refuse, and is not tokenised.
    if (text.find('{') == std::string_view::npos && text.find('*') == std::string_view::npos)
        return {};
    const std::string_view badContent = "An embedded FBX texture holds malformed base64 content";
    NodeGraph graph;
    std::vector<std::string_view> scopes; // the name of the element each open scope belongs to
    std::string_view lastName;
    FbxElement element;
    bool gather = false; // whether the node tree reads the values of the current element
    const auto embeddedContent = [&] { return is(element.name, "Content") && namesAVideo(element.parent); };
    const auto finish = [&] {
        if (!element.name.empty())
            graph.add(element);
        element = FbxElement();
        gather = false;
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (ASCII_FBX_SPACES[static_cast<unsigned char>(c)] || c == ',' || c == ':') {
            ++i; // a ':' after anything but a token is refused by assimp
        } else if (c == ';') {
            while (i < text.size() && !ASCII_FBX_LINE_ENDS[static_cast<unsigned char>(text[i])])
                ++i;
        } else if (c == '{') {
            finish();
            if (scopes.size() >= MAX_NESTING)
                return "FBX scopes nested too deeply";
            scopes.push_back(lastName);
            ++i;
        } else if (c == '}') {
            finish();
            if (!scopes.empty())
                scopes.pop_back();
            ++i;
        } else if (c == '"') {
            const size_t end = text.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            if (embeddedContent() && !isWholeBase64(text.substr(i + 1, stop - i - 1)))
                return std::string(badContent);
            if (gather && element.values.size() < 3)
                element.values.emplace_back(text.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else {
            const size_t start = i;
            while (i < text.size() && !endsAsciiFbxToken(text[i]))
                ++i;
            const std::string_view token = text.substr(start, i - start);
            const bool key = i < text.size() && text[i] == ':';
            i += key ? 1 : 0;
            if (!key && embeddedContent())
                return std::string(badContent);
            if (key) {
                finish();
                lastName = token;
                element.name = lastName;
                element.parent = scopes.empty() ? std::string_view() : scopes.back();
                gather = NodeGraph::reads(element.name, element.parent);
            } else if (token.starts_with('*')) {
                // Every value takes at least a byte, so more than the file holds is a lie.
                uint64_t declared = 0;
                for (char d : token.substr(1))
                    declared = d >= '0' && d <= '9'
                                   ? std::min<uint64_t>(declared * 10 + static_cast<uint64_t>(d - '0'), UINT64_MAX / 16)
                                   : declared;
                if (declared > text.size())
                    return "An FBX array declares more values than the file holds";
            } else {
                if (startsPastSixtyFourBits(token))
                    return "An FBX file holds a number too large for 64 bits";
                if (gather && element.values.size() < 3)
                    element.values.emplace_back(asciiFbxId(token));
            }
        }
    }
    finish();
    return checkNodeTree(graph);
}

} // namespace qalder::fbx::check
