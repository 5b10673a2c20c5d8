#include "loaders/fbx/scene/SceneFileCheck.h"

#include "loaders/fbx/scene/ByteWords.h"
#include "loaders/fbx/scene/ZipArchiveCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qalder::fbx {
namespace {

// Whether a name is the expected one. Inline, lengths first: most names differ in length.
[[gnu::always_inline]] inline bool is(std::string_view name, std::string_view expected)
{
    return name.size() == expected.size() && std::memcmp(name.data(), expected.data(), name.size()) == 0;
}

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
            if (is(candidate, key))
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
// The bytes that end an XML tag's name, and an attribute's name.
constexpr std::array<bool, 256> TAG_NAME_ENDS = byteClass(" \t\r\n>/");
constexpr std::array<bool, 256> ATTRIBUTE_NAME_ENDS = byteClass(" \t\r\n=>/");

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

// The lanes of a word that are spaces.
uint64_t spaceLanes(uint64_t word)
{
    // Text is mostly printable: every byte up to ' ' is taken for a space, and the few below it
    // (line ends, tabs) are looked up one by one.
    uint64_t spaces = words::below(word, ' ' + 1);
    for (uint64_t controls = words::below(word, ' '); controls != 0; controls &= controls - 1) {
        const size_t lane = words::firstLane(controls);
        if (!isSpace(static_cast<char>(word >> (8 * lane))))
            spaces &= ~(uint64_t(0x80) << (8 * lane));
    }
    return spaces;
}

// The first byte from at on that is no part of an index list. Lists are mostly digits and
// spaces, taken a word at a time; a word holding anything else is looked at byte by byte.
const char* skipIndexBytes(const char* at, const char* end)
{
#if defined(__SSE2__)
    // Sixteen at a time first, while every byte is a digit or a space.
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8('9'), blank = _mm_set1_epi8(' ');
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i digits = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, zero), bytes),
                                             _mm_cmpeq_epi8(_mm_min_epu8(bytes, nine), bytes));
        if (_mm_movemask_epi8(_mm_or_si128(digits, _mm_cmpeq_epi8(bytes, blank))) != 0xffff)
            break;
    }
#endif
    while (end - at >= 8) {
        const uint64_t word = words::load(at);
        if ((words::between(word, '0', '9') | words::equal(word, ' ')) == words::HIGHS) {
            at += 8;
            continue;
        }
        for (const char* stop = at + 8; at < stop; ++at)
            if (!isIndexByte(*at))
                return at;
    }
    while (at < end && isIndexByte(*at))
        ++at;
    return at;
}

// The entities the XML parser decodes; an attribute compared raw would miss "&#35;id".
std::string decodeEntities(std::string_view raw)
{
    if (std::memchr(raw.data(), '&', raw.size()) == nullptr)
        return std::string(raw);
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
        if (pos + 1 < text.size() && text[pos + 1] != '!' && text[pos + 1] != '?')
            break; // the common case: no markup to skip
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
    const auto endsName = [&](size_t at) { return TAG_NAME_ENDS[static_cast<unsigned char>(text[at])]; };
    while (i < text.size() && !endsName(i))
        ++i;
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
    // A token starts at each byte that is no space and follows one (or the text's start).
    size_t count = 0;
    uint64_t spaceBefore = 1;
#if defined(__SSE2__)
    // Sixteen at a time: each lane counts the tokens starting in it, up to 255 rounds at once.
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), ret = _mm_set1_epi8('\r'),
                  newline = _mm_set1_epi8('\n');
    // The spaces of the sixteen bytes before: only its last lane is read.
    __m128i before = _mm_slli_si128(_mm_cvtsi32_si128(spaceBefore ? 0xff : 0), 15);
    while (end - at >= 16) {
        __m128i lanes = _mm_setzero_si128();
        for (int rounds = 0; rounds < 255 && end - at >= 16; ++rounds, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i spaces = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, tab)),
                                                _mm_or_si128(_mm_cmpeq_epi8(bytes, ret),
                                                             _mm_cmpeq_epi8(bytes, newline)));
            const __m128i follows = _mm_or_si128(_mm_slli_si128(spaces, 1), _mm_srli_si128(before, 15));
            lanes = _mm_sub_epi8(lanes, _mm_andnot_si128(spaces, follows));
            before = spaces;
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
    spaceBefore = static_cast<uint64_t>(_mm_movemask_epi8(before)) >> 15;
#endif
    for (; end - at >= 8; at += 8) {
        const uint64_t spaces = spaceLanes(words::load(at));
        const uint64_t follows = spaces << 8 | spaceBefore << 7;
        count += words::countLanes(follows & ~spaces & words::HIGHS);
        spaceBefore = spaces >> 63;
    }
    for (; at < end; ++at) {
        const bool space = isSpace(*at);
        count += !space && spaceBefore;
        spaceBefore = space;
    }
    return count;
}

// Whether a run of digits, read as a whole number, passes 64 bits. assimp's reader then logs
// the rest of the text and gives up on the number without moving past it: a Collada array reads
// it again (and logs again) for each value left, an ASCII FBX file logs the rest of the file once
// per such number. Either way the number reads as 0.
bool pastSixtyFourBits(std::string_view digits)
{
    constexpr std::string_view largest = "18446744073709551615";
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    return digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the values of a Collada number array hold a whole part or an exponent past 64 bits. A
// run of digits right after '.' or ',' is a fraction, of which assimp reads fifteen digits and
// skips the rest. Only a run of twenty digits or more can pass: runs are measured thirty-two
// bytes at a time, and only the long ones read.
bool holdsNumberPastSixtyFourBits(std::string_view values)
{
    const char* const begin = values.data();
    const char* const end = begin + values.size();
    size_t run = 0; // the digits just before the bytes at hand
    // Whether the run that ends at stop passes.
    const auto passes = [&](const char* stop) {
        if (run < 20)
            return false;
        const char* const first = stop - run;
        const bool fraction = first > begin && (first[-1] == '.' || first[-1] == ',');
        return !fraction && pastSixtyFourBits(std::string_view(first, run));
    };
    const char* at = begin;
#if defined(__SSE2__)
    // Thirty-two bytes at a time: whether each is a digit, one bit each.
    const __m128i belowZero = _mm_set1_epi8('0' - 1), aboveNine = _mm_set1_epi8('9' + 1);
    const auto digitLanes = [&](const char* from) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(bytes, belowZero), _mm_cmplt_epi8(bytes, aboveNine))));
    };
    for (; end - at >= 32; at += 32) {
        const uint32_t lanes = digitLanes(at) | digitLanes(at + 16) << 16;
        if (lanes == UINT32_MAX) {
            run += 32;
            continue;
        }
        // The run under way ends in these bytes.
        const int leading = std::countr_one(lanes);
        run += static_cast<size_t>(leading);
        if (passes(at + leading))
            return true;
        run = static_cast<size_t>(std::countl_one(lanes));
        // A run of twenty wholly inside them holds their middle bytes, 12 to 19.
        if ((lanes & 0xff000) == 0xff000) {
            const int first = 12 - std::countl_one(lanes << 20);
            const int last = 12 + std::countr_one(lanes >> 12);
            if (first > 0 && last < 32) {
                const size_t trailing = run;
                run = static_cast<size_t>(last - first);
                if (passes(at + last))
                    return true;
                run = trailing;
            }
        }
    }
#endif
    for (; end - at >= 8; at += 8) {
        const uint64_t others = ~words::between(words::load(at), '0', '9') & words::HIGHS;
        if (others == 0) {
            run += 8;
            continue;
        }
        const size_t leading = static_cast<size_t>(std::countr_zero(others)) / 8;
        run += leading;
        if (passes(at + leading))
            return true;
        run = static_cast<size_t>(std::countl_zero(others)) / 8;
    }
    for (; at < end; ++at) {
        if (isDigit(*at)) {
            ++run;
        } else if (passes(at)) {
            return true;
        } else {
            run = 0;
        }
    }
    return passes(end);
}

// The text of a float array up to its end tag. The parser reads the first piece of text inside,
// which may follow a comment, sit in a CDATA section or spell its digits as entities: all of it
// is looked at, and decoded into scratch when it holds an entity.
std::string_view floatArrayValues(std::string_view text, size_t start, std::string& scratch)
{
    size_t end = text.find('<', start);
    if (end != std::string_view::npos && text.compare(end, 13, "</float_array") != 0)
        end = text.find("</float_array", start);
    const std::string_view values = text.substr(start,
                                                end == std::string_view::npos ? text.size() - start : end - start);
    if (std::memchr(values.data(), '&', values.size()) == nullptr)
        return values;
    scratch = decodeEntities(values);
    return scratch;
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

    // Whether add looks at the values of an element: the others need not be gathered.
    [[gnu::always_inline]] static bool reads(std::string_view name, std::string_view parent)
    {
        return (is(name, "Model") && is(parent, "Objects")) ||
               ((is(name, "C") || is(name, "Connect")) && is(parent, "Connections"));
    }

    // Takes the element's values.
    void add(FbxElement& element)
    {
        if (is(element.name, "Model") && is(element.parent, "Objects") && !element.values.empty())
            models.push_back(std::move(element.values[0]));
        else if ((is(element.name, "C") || is(element.name, "Connect")) && is(element.parent, "Connections") &&
                 element.values.size() >= 3)
            links.emplace_back(std::move(element.values[1]), std::move(element.values[2]));
    }
};

// Nodes form a tree that assimp walks recursively from the root, once per path to each node: a
// cycle never ends, a chain deeper than the stack overflows it, and nodes with several parents
// multiply (twenty levels of two nodes each under both of the level above are a million nodes).
std::string checkNodeTree(const NodeGraph& graph)
{
    // A node's index is its place among the distinct names, sorted.
    std::vector<std::string_view> names(graph.models.begin(), graph.models.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const size_t count = names.size();
    const auto indexOf = [&](std::string_view name) {
        const auto found = std::lower_bound(names.begin(), names.end(), name);
        return found != names.end() && *found == name ? static_cast<size_t>(found - names.begin()) : count;
    };
    // Each node's children in one array, node n's at first[n] .. first[n + 1]: the links are
    // resolved once, counted, then placed.
    std::vector<std::pair<size_t, size_t>> edges; // parent, child
    edges.reserve(graph.links.size());
    std::vector<size_t> parents(count, 0);
    std::vector<bool> underRoot(count, false);
    for (const auto& [child, parent] : graph.links) {
        const size_t c = indexOf(child);
        if (c == count)
            continue;
        if (const size_t p = indexOf(parent); p != count) {
            edges.emplace_back(p, c);
            ++parents[c];
        } else if (parent == "0" || parent == "Model::Scene") {
            underRoot[c] = true;
        }
    }
    std::vector<size_t> first(count + 1, 0);
    for (const auto& edge : edges)
        ++first[edge.first + 1];
    for (size_t i = 0; i < count; ++i)
        first[i + 1] += first[i];
    std::vector<size_t> children(edges.size());
    {
        std::vector<size_t> fill(first.begin(), first.end() - 1);
        for (const auto& [parent, child] : edges)
            children[fill[parent]++] = child;
    }
    // Kahn's order: whatever never reaches zero parents sits on a cycle.
    std::vector<size_t> order;
    order.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (parents[i] == 0)
            order.push_back(i);
    std::vector<uint64_t> paths(count, 0), depth(count, 1);
    for (size_t at = 0; at < order.size(); ++at) {
        const size_t node = order[at];
        paths[node] = std::min(paths[node] + (underRoot[node] ? 1 : 0), MAX_NODES + 1);
        for (size_t k = first[node]; k < first[node + 1]; ++k) {
            const size_t child = children[k];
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
    // assimp looks each mesh vertex's weights up by its position index in a list as long as the
    // skin's vertex_weights count: a shorter list is read past its end.
    std::multimap<std::string, std::string, std::less<>> positionsByGeometry; // geometry id, source
    std::vector<std::pair<std::string, uint64_t>> skins;                      // skinned geometry, count
    std::string geometryId, skinnedId;
    bool inVertices = false;
    XmlTag tag;
    for (size_t pos = 0; nextTag(text, pos, tag);) {
        const std::string_view name = tag.name;
        if (is(name, "geometry")) {
            const std::string* id = tag.attribute("id");
            geometryId = id && !tag.empty ? *id : std::string();
        } else if (is(name, "/geometry")) {
            geometryId.clear();
        } else if (is(name, "vertices")) {
            inVertices = !tag.empty;
        } else if (is(name, "/vertices")) {
            inVertices = false;
        } else if (is(name, "skin")) {
            const std::string* source = tag.attribute("source");
            skinnedId = source && !tag.empty ? std::string(withoutHash(*source)) : std::string();
        } else if (is(name, "/skin")) {
            skinnedId.clear();
        } else if (is(name, "vertex_weights") && !skinnedId.empty()) {
            // A count assimp cannot read leaves it no weights at all.
            uint64_t count = 0;
            if (!parseCount(tag.attribute("count"), 0, count))
                count = 0;
            skins.emplace_back(skinnedId, count);
        }
        if (is(name, "input") && inVertices && !geometryId.empty()) {
            const std::string* semantic = tag.attribute("semantic");
            const std::string* source = tag.attribute("source");
            if (semantic && source && *semantic == "POSITION")
                positionsByGeometry.emplace(geometryId, withoutHash(*source));
        }
        if (is(name, "float_array") || is(name, "Name_array") || is(name, "IDREF_array")) {
            DataArray array;
            array.strings = name != "float_array";
            if (!parseCount(tag.attribute("count"), 0, array.count))
                return "Malformed count in a Collada array";
            // Fewer values than the count is refused by assimp itself; more are ignored.
            array.count = std::min<uint64_t>(array.count, tag.empty ? 0 : countTokens(text, tag.contentStart));
            std::string scratch;
            if (!array.strings && !tag.empty &&
                holdsNumberPastSixtyFourBits(floatArrayValues(text, tag.contentStart, scratch)))
                return "A Collada array holds a number too large for 64 bits";
            if (const std::string* id = tag.attribute("id"))
                arrays.emplace(*id, array);
        } else if (is(name, "source")) {
            const std::string* id = tag.attribute("id");
            sourceId = id && !tag.empty ? *id : std::string();
        } else if (is(name, "/source")) {
            sourceId.clear();
        } else if (is(name, "accessor")) {
            Accessor accessor;
            const std::string* array = tag.attribute("source");
            accessor.array = array ? *array : std::string();
            if (!parseCount(tag.attribute("count"), 0, accessor.count) ||
                !parseCount(tag.attribute("stride"), 1, accessor.stride) ||
                !parseCount(tag.attribute("offset"), 0, accessor.offset))
                return "Malformed count, stride or offset in a Collada accessor";
            Accessor& added = accessors.emplace(sourceId, accessor)->second;
            open = tag.empty ? nullptr : &added;
        } else if (is(name, "/accessor")) {
            open = nullptr;
        } else if (is(name, "param") && open) {
            ++open->params;
            // assimp reads a matrix parameter as sixteen values and any other as one.
            if (const std::string* type = tag.attribute("type"); type && *type == "float4x4")
                open->params += 15;
        } else if (is(name, "node")) {
            std::string key = std::to_string(nodes.models.size() + 1) + "#";
            nodes.links.emplace_back(key, openNodes.empty() ? "0" : openNodes.back());
            if (const std::string* id = tag.attribute("id"))
                nodesById.emplace(*id, key);
            nodes.models.push_back(key);
            if (!tag.empty)
                openNodes.push_back(std::move(key));
        } else if (is(name, "/node")) {
            if (!openNodes.empty())
                openNodes.pop_back();
        } else if (is(name, "instance_node") && !openNodes.empty()) {
            if (const std::string* url = tag.attribute("url"))
                instances.emplace_back(openNodes.back(), *url);
        } else if (is(name, "p") && !tag.empty) {
            // assimp's index reader never steps over a character that is no part of a number.
            // One pass: the list is sound when its first byte outside the class opens "</p>".
            const char* const end = text.data() + text.size();
            const char* const stray = skipIndexBytes(text.data() + tag.contentStart, end);
            if (stray != end && !std::string_view(stray, static_cast<size_t>(end - stray)).starts_with("</p>"))
                return "Malformed index list in a Collada primitive";
        } else if (is(name, "input")) {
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
    for (const auto& [geometry, count] : skins) {
        const auto [first, last] = positionsByGeometry.equal_range(geometry);
        for (auto positions = first; positions != last; ++positions) {
            const auto [firstAccessor, lastAccessor] = accessors.equal_range(positions->second);
            for (auto accessor = firstAccessor; accessor != lastAccessor; ++accessor)
                if (accessor->second.count > count)
                    return "A Collada skin weighs fewer vertices than its mesh has";
        }
    }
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

// Whether an ASCII FBX token starts with a whole number past 64 bits, as assimp reads IDs and
// integers (the signed ones after a sign). To assimp a ':' inside a token ends a key and starts
// the next token.
bool startsPastSixtyFourBits(std::string_view token)
{
    if (token.size() < 20)
        return false; // most tokens: too short to hold twenty digits
    for (size_t at = 0; at < token.size();) {
        const size_t colon = std::min(token.find(':', at), token.size());
        std::string_view piece = token.substr(at, colon - at);
        if (piece.starts_with('-') || piece.starts_with('+'))
            piece.remove_prefix(1);
        size_t digits = 0;
        while (digits < piece.size() && isDigit(piece[digits]))
            ++digits;
        if (pastSixtyFourBits(piece.substr(0, digits)))
            return true;
        at = colon + 1;
    }
    return false;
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
    bool gather = false; // whether the node tree reads the values of the current element
    const auto embeddedContent = [&] { return is(element.name, "Content") && is(element.parent, "Video"); };
    const auto finish = [&] {
        if (!element.name.empty())
            graph.add(element);
        element = FbxElement();
        gather = false;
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
            if (gather && element.values.size() < 3)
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
