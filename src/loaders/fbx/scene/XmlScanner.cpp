/*
 * Scans raw XML text for tags as the XML parser would see them, without building a tree. Callers
 * start pos at 0 and call nextTag repeatedly; each call overwrites tag. Its name and attribute
 * keys are views into text, so text must outlive the tag, while values are decoded copies from
 * decodeEntities.
 */
#include "loaders/fbx/scene/XmlScanner.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qalder::fbx::check {
namespace {

// The bytes that end an XML tag's name, and an attribute's name.
constexpr std::array<bool, 256> TAG_NAME_ENDS = byteClass(" \t\r\n>/");
constexpr std::array<bool, 256> ATTRIBUTE_NAME_ENDS = byteClass(" \t\r\n=>/");

} // namespace

std::string decodeEntities(std::string_view raw)
{
    // Most values hold no '&': they are copied whole without the byte-by-byte walk.
    if (std::memchr(raw.data(), '&', raw.size()) == nullptr)
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const size_t semicolon = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
        // An '&' with no ';' within ten bytes, as in "a & b", is copied literally, and scanning
        // goes on from the next byte.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += raw[i];
            continue;
        }
        const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
        static const std::pair<std::string_view, char> named[] = {{"amp", '&'},
                                                                  {"lt", '<'},
                                                                  {"gt", '>'},
                                                                  {"quot", '"'},
                                                                  {"apos", '\''}};
        const auto found = std::find_if(std::begin(named), std::end(named),
                                        [&](const auto& n) { return n.first == entity; });
        if (found != std::end(named)) {
            out += found->second;
        } else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            uint32_t code = 0;
            for (char c : entity.substr(hex ? 2 : 1)) {
                const int digit = c >= '0' && c <= '9'          ? c - '0'
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
                // A bad digit or a value past 0x10ffff sets 0x110000, which stays above that bound
                // for every later digit, so the reference ends as '\x01' instead of wrapping.
                code = digit < 0 || code > 0x10ffff ? 0x110000 : code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
            // Only ASCII can matter to the names compared here; anything else just never matches.
            out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\x01';
        } else {
            // An unknown name such as "&foo;" is kept as written: only its '&' is consumed here,
            // and the rest is copied on later rounds.
            out += raw[i];
            continue;
        }
        // Lands on the ';' so the loop's increment steps past the whole reference.
        i = semicolon;
    }
    return out;
}

bool nextTag(std::string_view text, size_t& pos, XmlTag& tag)
{
    while (true) {
        pos = text.find('<', pos);
        if (pos == std::string_view::npos)
            return false;
        if (pos + 1 < text.size() && text[pos + 1] != '!' && text[pos + 1] != '?')
            break; // the common case: no markup to skip
        const std::string_view rest = text.substr(pos);
        std::string_view close;
        // "<!--" and "<![CDATA[" also start with "<!", so the generic declaration test must come
        // last. An unterminated block hides everything after it, and no further tag is found.
        if (rest.starts_with("<!--"))
            close = "-->";
        else if (rest.starts_with("<![CDATA["))
            close = "]]>";
        else if (rest.starts_with("<?"))
            close = "?>";
        else if (rest.starts_with("<!"))
            close = ">";
        if (!close.empty()) {
            const size_t end = text.find(close, pos + 2);
            if (end == std::string_view::npos)
                return false;
            pos = end + close.size();
            continue;
        }
        break;
    }
    size_t i = pos + 1;
    const size_t nameStart = i;
    const auto endsName = [&](size_t at) { return TAG_NAME_ENDS[static_cast<unsigned char>(text[at])]; };
    while (i < text.size() && !endsName(i))
        ++i;
    // For "</a>" the first loop stops at the slash at once, so the name becomes "/a"; in "<a/>"
    // the slash follows the name and marks the tag empty below.
    if (i < text.size() && text[i] == '/' && i == nameStart)
        ++i; // an end tag's slash belongs to its name
    while (i < text.size() && !endsName(i))
        ++i;
    tag.name = text.substr(nameStart, i - nameStart);
    tag.attributes.clear();
    tag.empty = false;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size())
            break;
        if (text[i] == '>') {
            ++i;
            break;
        }
        if (text[i] == '/') {
            tag.empty = true;
            ++i;
            continue;
        }
        const size_t keyStart = i;
        while (i < text.size() && !ATTRIBUTE_NAME_ENDS[static_cast<unsigned char>(text[i])])
            ++i;
        const std::string_view key = text.substr(keyStart, i - keyStart);
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
            continue;
        // The value ends at the next quote of the same kind, so a '>' or the other quote inside it
        // never ends the tag; without a closing quote the tag runs to the end of text.
        const size_t valueEnd = text.find(text[i], i + 1);
        if (valueEnd == std::string_view::npos) {
            i = text.size();
            break;
        }
        tag.attributes.emplace_back(key, decodeEntities(text.substr(i + 1, valueEnd - i - 1)));
        i = valueEnd + 1;
    }
    // Just past '>', or the end of text when the tag was never closed.
    tag.contentStart = i;
    pos = i;
    return true;
}

} // namespace qalder::fbx::check
