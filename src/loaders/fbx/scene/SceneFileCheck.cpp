#include "loaders/fbx/scene/SceneFileCheck.h"

#include "loaders/fbx/scene/ZipArchiveCheck.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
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

// Byte classes looked up at once: every text file is scanned byte by byte by each check.
constexpr std::array<bool, 256> byteClass(std::string_view members)
{
    std::array<bool, 256> in{};
    for (const char c : members)
        in[static_cast<unsigned char>(c)] = true;
    return in;
}

constexpr std::array<bool, 256> SPACES = byteClass(" \t\r\n");
// The bytes that end a bare ASCII FBX token.
constexpr std::array<bool, 256> ASCII_FBX_TOKEN_ENDS = byteClass(" \t\r\n,{};\"");
constexpr std::array<bool, 256> LINE_ENDS = byteClass("\r\n");

bool isSpace(char c)
{
    return SPACES[static_cast<unsigned char>(c)];
}

// The bytes of a Collada index list.
constexpr std::array<bool, 256> INDEX_BYTES = byteClass(" \t\r\n0123456789+-");

bool isIndexByte(char c)
{
    return INDEX_BYTES[static_cast<unsigned char>(c)];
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
    // The array's text ends at the next tag: found at once, so the loops below test one class.
    const size_t close = text.find('<', start);
    const char* at = text.data() + start;
    const char* const end = text.data() + (close == std::string_view::npos ? text.size() : close);
    size_t count = 0;
    while (at < end) {
        while (at < end && isSpace(*at))
            ++at;
        if (at == end)
            break;
        ++count;
        while (at < end && !isSpace(*at))
            ++at;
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
    uint64_t count = 0, stride = 1, offset = 0;
    uint64_t params = 0; // the values its parameters read from each element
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

// Deeper scopes, model trees or expansions than these are refused: assimp recurses once per
// scope while parsing and once per node while converting (about 1 KB of stack per level, and
// imports may run on a 1 MB fiber stack), and converts a model once per path from the root.
constexpr size_t MAX_NESTING = 256;
constexpr uint64_t MAX_NODES = 65536;

// What the FBX checks need of one element: its name, its parent's name and its first values
// (numbers as decimal text, strings without quotes).
struct FbxElement
{
    std::string_view name, parent;
    std::vector<std::string> values;
};

// Nodes and the links between them (FBX models and their connections, gathered by either
// tokeniser; Collada nodes, nested or instanced). A parent of "0" is the scene's root.
struct NodeGraph
{
    std::vector<std::string> models;
    std::vector<std::pair<std::string, std::string>> links; // child, parent

    void add(const FbxElement& element)
    {
        if (element.name == "Model" && element.parent == "Objects" && !element.values.empty())
            models.push_back(element.values[0]);
        else if ((element.name == "C" || element.name == "Connect") && element.parent == "Connections" &&
                 element.values.size() >= 3)
            links.emplace_back(element.values[1], element.values[2]);
    }
};

// Nodes form a tree that assimp walks recursively from the root, once per path to each node: a
// cycle never ends, a chain deeper than the stack overflows it, and nodes with several parents
// multiply (twenty levels of two nodes each under both of the level above are a million nodes).
std::string checkNodeTree(const NodeGraph& graph)
{
    std::map<std::string_view, size_t> index;
    for (const std::string& model : graph.models)
        index.emplace(model, index.size());
    const size_t count = index.size();
    std::vector<std::vector<size_t>> children(count);
    std::vector<size_t> parents(count, 0);
    std::vector<bool> underRoot(count, false);
    for (const auto& [child, parent] : graph.links) {
        const auto c = index.find(child);
        if (c == index.end())
            continue;
        const auto p = index.find(parent);
        if (p != index.end()) {
            children[p->second].push_back(c->second);
            ++parents[c->second];
        } else if (parent == "0" || parent == "Model::Scene") {
            underRoot[c->second] = true;
        }
    }
    // Kahn's order: whatever never reaches zero parents sits on a cycle.
    std::vector<size_t> order;
    for (size_t i = 0; i < count; ++i)
        if (parents[i] == 0)
            order.push_back(i);
    std::vector<uint64_t> paths(count, 0), depth(count, 1);
    for (size_t at = 0; at < order.size(); ++at) {
        const size_t node = order[at];
        paths[node] = std::min(paths[node] + (underRoot[node] ? 1 : 0), MAX_NODES + 1);
        for (size_t child : children[node]) {
            paths[child] = std::min(paths[child] + paths[node], MAX_NODES + 1);
            depth[child] = std::max(depth[child], depth[node] + 1);
            if (--parents[child] == 0)
                order.push_back(child);
        }
    }
    if (order.size() < count)
        return "The node tree has a cycle";
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (paths[i] > 0 && depth[i] > MAX_NESTING)
            return "The node tree is too deep";
        total += paths[i];
    }
    if (total > MAX_NODES)
        return "The node tree has too many nodes";
    return {};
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
    // Nodes get keys of their own (ids may repeat); instances link to every node of the id.
    NodeGraph nodes;
    std::multimap<std::string, std::string, std::less<>> nodesById;
    std::vector<std::pair<std::string, std::string>> instances; // instancing node, id
    std::vector<std::string> openNodes;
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
            // assimp reads a matrix parameter as sixteen values and any other as one.
            if (const std::string* type = tag.attribute("type"); type && *type == "float4x4")
                open->params += 15;
        } else if (name == "node") {
            std::string key = std::to_string(nodes.models.size() + 1) + "#";
            nodes.links.emplace_back(key, openNodes.empty() ? "0" : openNodes.back());
            if (const std::string* id = tag.attribute("id"))
                nodesById.emplace(*id, key);
            nodes.models.push_back(key);
            if (!tag.empty)
                openNodes.push_back(std::move(key));
        } else if (name == "/node") {
            if (!openNodes.empty())
                openNodes.pop_back();
        } else if (name == "instance_node" && !openNodes.empty()) {
            if (const std::string* url = tag.attribute("url"))
                instances.emplace_back(openNodes.back(), *url);
        } else if (name == "p" && !tag.empty) {
            // assimp's index reader never steps over a character that is no part of a number.
            // One pass: the list is sound when its first byte outside the class opens "</p>".
            const auto stray = std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(tag.contentStart),
                                                text.end(), isIndexByte);
            if (stray != text.end() && !std::string_view(stray, text.end()).starts_with("</p>"))
                return "Malformed index list in a Collada primitive";
        } else if (name == "input") {
            const std::string* semantic = tag.attribute("semantic");
            const std::string* source = tag.attribute("source");
            if (semantic && source)
                inputs.push_back({*semantic, *source});
        }
    }
    for (const auto& [node, url] : instances) {
        const auto [first, last] = nodesById.equal_range(withoutHash(url));
        for (auto it = first; it != last; ++it)
            nodes.links.emplace_back(it->second, node);
    }
    if (std::string refused = checkNodeTree(nodes); !refused.empty())
        return refused;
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

bool endsAsciiFbxToken(char c)
{
    return ASCII_FBX_TOKEN_ENDS[static_cast<unsigned char>(c)];
}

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
    const auto embeddedContent = [&] { return element.name == "Content" && element.parent == "Video"; };
    const auto finish = [&] {
        if (!element.name.empty())
            graph.add(element);
        element = FbxElement();
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (isSpace(c) || c == ',') {
            ++i;
        } else if (c == ';') {
            const size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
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
            if (!element.name.empty() && element.values.size() < 3)
                element.values.emplace_back(text.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else {
            const size_t start = i;
            while (i < text.size() && !endsAsciiFbxToken(text[i]))
                ++i;
            const std::string_view token = text.substr(start, i - start);
            const bool key = token.size() > 1 && token.back() == ':';
            if (!key && embeddedContent())
                return std::string(badContent);
            if (key) {
                finish();
                lastName = token.substr(0, token.size() - 1);
                element.name = lastName;
                element.parent = scopes.empty() ? std::string_view() : scopes.back();
            } else if (token.starts_with('*')) {
                // Every value takes at least a byte, so more than the file holds is a lie.
                uint64_t declared = 0;
                for (char d : token.substr(1))
                    declared = d >= '0' && d <= '9'
                                   ? std::min<uint64_t>(declared * 10 + static_cast<uint64_t>(d - '0'), UINT64_MAX / 16)
                                   : declared;
                if (declared > text.size())
                    return "An FBX array declares more values than the file holds";
            } else if (!element.name.empty() && element.values.size() < 3) {
                element.values.emplace_back(asciiFbxId(token));
            }
        }
    }
    finish();
    return checkNodeTree(graph);
}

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
        std::vector<std::pair<uint64_t, std::string_view>> open; // end offsets and names of open records
        size_t pos = 27;
        while (true) {
            const uint64_t end = open.empty() ? bytes_.size() : open.back().first;
            const size_t header = wide_ ? 25 : 13;
            if (pos + header > end) {
                if (open.empty())
                    break; // the footer
                return "Malformed binary FBX record";
            }
            uint64_t recordEnd = 0, properties = 0, propertyBytes = 0;
            readWord(pos, recordEnd);
            readWord(pos + (wide_ ? 8 : 4), properties);
            readWord(pos + (wide_ ? 16 : 8), propertyBytes);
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
                return "Malformed binary FBX record";
            FbxElement element;
            element.name = bytes_.substr(pos + header, nameLength);
            element.parent = open.empty() ? std::string_view() : open.back().second;
            const std::string error = readProperties(body, body + propertyBytes, properties, element);
            if (!error.empty())
                return error;
            graph_.add(element);
            const uint64_t nested = body + propertyBytes;
            if (nested < recordEnd) {
                if (open.size() >= MAX_NESTING)
                    return "FBX scopes nested too deeply";
                open.emplace_back(recordEnd, element.name);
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
        value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<T>(static_cast<uint8_t>(bytes_[pos + i])) << (8 * i));
        return true;
    }

    void readWord(uint64_t pos, uint64_t& value) const
    {
        if (wide_) {
            readAt(pos, value);
        } else {
            uint32_t narrow = 0;
            readAt(pos, narrow);
            value = narrow;
        }
    }

    std::string readProperties(uint64_t pos, uint64_t end, uint64_t count, FbxElement& element) const
    {
        for (uint64_t p = 0; p < count; ++p) {
            if (pos >= end)
                return "Malformed binary FBX property";
            const char type = bytes_[pos++];
            uint64_t size = 0;
            switch (type) {
            case 'Y': size = 2; break;
            case 'C': size = 1; break;
            case 'I':
            case 'F': size = 4; break;
            case 'D': size = 8; break;
            case 'L': {
                size = 8;
                int64_t value = 0;
                if (readAt(pos, value) && element.values.size() < 3)
                    element.values.push_back(std::to_string(value));
                break;
            }
            case 'S':
            case 'R': {
                uint32_t length = 0;
                if (!readAt(pos, length) || length > end - pos - 4)
                    return "Malformed binary FBX property";
                if (type == 'S' && element.values.size() < 3)
                    element.values.emplace_back(bytes_.substr(pos + 4, length));
                size = 4 + uint64_t(length);
                break;
            }
            case 'f':
            case 'i':
            case 'd':
            case 'l':
            case 'b':
            case 'c': {
                uint32_t stored = 0;
                if (!readAt(pos + 8, stored) || stored > end - pos - 12)
                    return "Malformed binary FBX array";
                size = 12 + uint64_t(stored);
                break;
            }
            default: return "Malformed binary FBX property";
            }
            if (size > end - pos)
                return "Malformed binary FBX property";
            pos += size;
        }
        return {};
    }

    std::string_view bytes_;
    bool wide_ = false;
    NodeGraph graph_;
};

// A DXF value as assimp reads whole numbers: an optional sign and the digits that follow,
// wrapping at 32 bits, the negative ones taken as unsigned.
inline uint32_t dxfNumber(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i == line.size())
        return 0;
    const bool negative = line[i] == '-';
    if (negative || line[i] == '+')
        ++i;
    uint32_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint32_t>(line[i] - '0');
    return negative ? 0u - value : value;
}

// The lines of a DXF file as assimp's reader splits them: at "\r\n", "\r" or "\n", empty lines
// kept, spaces and tabs at a line's start dropped.
class DxfLines
{
public:
    explicit DxfLines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line)
    {
        const size_t size = text_.size();
        if (pos_ >= size)
            return false;
        // Byte by byte through one table: the check runs on every text file, and lines are too
        // short for a library search to pay.
        const char* data = text_.data();
        size_t end = pos_;
        while (end < size && !LINE_ENDS[static_cast<unsigned char>(data[end])])
            ++end;
        size_t start = pos_;
        while (start < end && (data[start] == ' ' || data[start] == '\t'))
            ++start;
        line = text_.substr(start, end - start);
        pos_ = end + (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
        return true;
    }

    // A group code and its value. A value opening with '{' starts an application's block,
    // which the reader steps over line by line to a line that starts with '}' (or is empty):
    // that can shift which lines are codes and which are values after it.
    bool nextPair(uint32_t& code, std::string_view& value)
    {
        std::string_view codeLine;
        if (!next(codeLine))
            return false;
        code = dxfNumber(codeLine);
        if (!next(value))
            value = {};
        if (value.starts_with('{'))
            for (std::string_view skipped; next(skipped) && !skipped.empty() && skipped[0] != '}';) {
            }
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Codes 71 and 72 in a polyline's own groups (not in its vertices', where they are face corners
// and may be negative) give its vertex and face counts, for which assimp reserves room before
// reading any: a count of -1 asks for 16 GiB. Every vertex and face takes bytes in the file, so a
// count past the file's size is a lie. The polyline's groups run from its POLYLINE to the end of
// the section, past other entities, save its vertices up to SEQEND. (Any text is looked at: a
// file of another format holds no POLYLINE entity.)
std::string checkDxf(std::string_view text)
{
    enum class At
    {
        Other,
        Polyline,
        Vertex
    } at = At::Other;
    // Nothing is checked before a POLYLINE entity: text without the word is not split into lines.
    constexpr std::string_view polyline = "POLYLINE";
    if (memmem(text.data(), text.size(), polyline.data(), polyline.size()) == nullptr)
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
} // namespace

std::string checkSceneFile(std::string_view bytes)
{
    // The families are told apart only as far as they could be confused: each check looks for
    // its own structures, so every check runs on text, whatever reader assimp will pick.
    if (bytes.starts_with(std::string_view("Kaydara FBX Binary  \0", 21)))
        return BinaryFbx(bytes).check();
    // A zipped Collada scene: assimp reads the files inside, so they are what is checked. Bytes
    // that only end in a zip directory are read as an archive by the Collada reader and as text
    // by the others: both are checked.
    if (isZipArchive(bytes) || holdsZipDirectory(bytes)) {
        std::string refused = checkZipArchive(bytes, [](std::string_view entry) {
            return isZipArchive(entry) || holdsZipDirectory(entry) ? std::string("A zip archive inside a zip archive")
                                                                   : checkSceneFile(entry);
        });
        if (!refused.empty() || isZipArchive(bytes))
            return refused;
    }
    std::string refused = checkCollada(bytes);
    if (refused.empty())
        refused = checkAsciiFbx(bytes);
    if (refused.empty())
        refused = checkDxf(bytes);
    return refused;
}

} // namespace qalder::fbx
