#include "platform/fbx/SceneFileCheck.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace qalder::fbx {
namespace {

// A start tag of an XML file: its name, its attributes with the entities decoded, and where its
// content begins.
struct XmlTag
{
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string>> attributes;
    bool empty = false;
    size_t contentStart = 0;

    const std::string* attribute(std::string_view key) const
    {
        for (const auto& [candidate, value] : attributes)
            if (candidate == key)
                return &value;
        return nullptr;
    }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The entities the XML parser decodes; an attribute compared raw would miss "&#35;id".
std::string decodeEntities(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const size_t semicolon = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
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
                code = digit < 0 || code > 0x10ffff ? 0x110000 : code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
            // Only ASCII can matter to the names compared here; anything else just never matches.
            out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\x01';
        } else {
            out += raw[i];
            continue;
        }
        i = semicolon;
    }
    return out;
}

// Moves pos past the next start tag and fills tag; false when no start tag is left. End tags
// are reported with a name that starts with '/'. Comments, CDATA and declarations are skipped
// as the parser skips them, so nothing inside them counts.
bool nextTag(std::string_view text, size_t& pos, XmlTag& tag)
{
    while (true) {
        pos = text.find('<', pos);
        if (pos == std::string_view::npos)
            return false;
        const std::string_view rest = text.substr(pos);
        std::string_view close;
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
    while (i < text.size() && !isSpace(text[i]) && text[i] != '>' && text[i] != '/')
        ++i;
    if (i < text.size() && text[i] == '/' && i == nameStart)
        ++i; // an end tag's slash belongs to its name
    while (i < text.size() && !isSpace(text[i]) && text[i] != '>' && text[i] != '/')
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
        while (i < text.size() && !isSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/')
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
        const size_t valueEnd = text.find(text[i], i + 1);
        if (valueEnd == std::string_view::npos) {
            i = text.size();
            break;
        }
        tag.attributes.emplace_back(key, decodeEntities(text.substr(i + 1, valueEnd - i - 1)));
        i = valueEnd + 1;
    }
    tag.contentStart = i;
    pos = i;
    return true;
}

// A whole non-negative number as the parser reads attribute counts; false for anything else
// (the parser would read "-1" or "abc" as 0, which is what empties an array under its accessor).
bool parseCount(const std::string* text, uint64_t fallback, uint64_t& value)
{
    if (!text) {
        value = fallback;
        return true;
    }
    const auto first = std::find_if_not(text->begin(), text->end(), isSpace);
    const auto last = std::find_if_not(text->rbegin(), text->rend(), isSpace).base();
    if (first >= last || last - first > 10)
        return false;
    value = 0;
    for (auto c = first; c != last; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    return value <= UINT32_MAX;
}

size_t countTokens(std::string_view text, size_t start)
{
    size_t count = 0;
    bool inToken = false;
    for (size_t i = start; i < text.size() && text[i] != '<'; ++i) {
        const bool space = isSpace(text[i]);
        count += !space && !inToken;
        inToken = !space;
    }
    return count;
}

struct DataArray
{
    bool strings = false;
    uint64_t count = 0;
};

struct Accessor
{
    std::string array; // the id of the array it reads
    uint64_t count = 0, stride = 1, offset = 0, params = 0;
};

struct Input
{
    std::string semantic, source;
};

// Inputs whose accessor is read as names; every other input's is read as numbers.
bool readsNames(std::string_view semantic)
{
    return semantic == "JOINT" || semantic == "MORPH_TARGET" || semantic == "INTERPOLATION";
}

std::string_view withoutHash(const std::string& reference)
{
    return reference.starts_with('#') ? std::string_view(reference).substr(1) : std::string_view();
}

// Collada: assimp reads each accessor's values straight out of the array it names, through the
// accessor's count, stride and offset, without checking them against the array (an array of
// count 0 under a three-value accessor is a null read), and reads numbers out of name arrays.
std::string checkCollada(std::string_view text)
{
    std::multimap<std::string, DataArray, std::less<>> arrays;
    std::multimap<std::string, Accessor, std::less<>> accessors; // by the id of the <source> holding it
    std::vector<Input> inputs;
    std::string sourceId;
    Accessor* open = nullptr;
    XmlTag tag;
    for (size_t pos = 0; nextTag(text, pos, tag);) {
        const std::string_view name = tag.name;
        if (name == "float_array" || name == "Name_array" || name == "IDREF_array") {
            DataArray array;
            array.strings = name != "float_array";
            if (!parseCount(tag.attribute("count"), 0, array.count))
                return "Malformed count in a Collada array";
            // Fewer values than the count is refused by assimp itself; more are ignored.
            array.count = std::min<uint64_t>(array.count, tag.empty ? 0 : countTokens(text, tag.contentStart));
            if (const std::string* id = tag.attribute("id"))
                arrays.emplace(*id, array);
        } else if (name == "source") {
            const std::string* id = tag.attribute("id");
            sourceId = id && !tag.empty ? *id : std::string();
        } else if (name == "/source") {
            sourceId.clear();
        } else if (name == "accessor") {
            Accessor accessor;
            const std::string* array = tag.attribute("source");
            accessor.array = array ? *array : std::string();
            if (!parseCount(tag.attribute("count"), 0, accessor.count) ||
                !parseCount(tag.attribute("stride"), 1, accessor.stride) ||
                !parseCount(tag.attribute("offset"), 0, accessor.offset))
                return "Malformed count, stride or offset in a Collada accessor";
            Accessor& added = accessors.emplace(sourceId, accessor)->second;
            open = tag.empty ? nullptr : &added;
        } else if (name == "/accessor") {
            open = nullptr;
        } else if (name == "param" && open) {
            ++open->params;
        } else if (name == "input") {
            const std::string* semantic = tag.attribute("semantic");
            const std::string* source = tag.attribute("source");
            if (semantic && source)
                inputs.push_back({*semantic, *source});
        }
    }
    const auto fits = [&](const Accessor& accessor) {
        if (accessor.count == 0)
            return true;
        const auto [first, last] = arrays.equal_range(withoutHash(accessor.array));
        const uint64_t reach = accessor.offset + (accessor.count - 1) * accessor.stride +
                               std::max<uint64_t>(accessor.params, 1);
        return std::all_of(first, last, [&](const auto& entry) { return reach <= entry.second.count; });
    };
    for (const auto& [id, accessor] : accessors)
        if (!fits(accessor))
            return "A Collada accessor reads past the end of its array";
    for (const Input& input : inputs) {
        const std::string_view source = withoutHash(input.source);
        if (source.empty())
            continue;
        const auto [first, last] = accessors.equal_range(source);
        for (auto accessor = first; accessor != last; ++accessor) {
            const auto [firstArray, lastArray] = arrays.equal_range(withoutHash(accessor->second.array));
            for (auto array = firstArray; array != lastArray; ++array)
                if (array->second.strings != readsNames(input.semantic))
                    return "A Collada input reads an array of the wrong kind";
        }
    }
    return {};
}

} // namespace

std::string checkSceneFile(std::string_view bytes)
{
    return checkCollada(bytes);
}

} // namespace qalder::fbx
