#include "loaders/fbx/scene/ByteWords.h"
#include "loaders/fbx/scene/SceneChecks.h"
#include "loaders/fbx/scene/XmlDocument.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qalder::fbx::check {
namespace {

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

// A whole non-negative number as the parser reads attribute counts; false for anything else
// (the parser would read "-1" or "abc" as 0, which is what empties an array under its accessor).
bool parseCount(const char* text, uint64_t fallback, uint64_t& value)
{
    if (!text) {
        value = fallback;
        return true;
    }
    std::string_view digits(text);
    digits.remove_prefix(std::min(digits.find_first_not_of(" \t\r\n"), digits.size()));
    digits = digits.substr(0, digits.find_last_not_of(" \t\r\n") + 1);
    if (digits.empty() || digits.size() > 10)
        return false;
    value = 0;
    for (const char c : digits) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= UINT32_MAX;
}

// The values of an array, separated by spaces.
size_t countTokens(std::string_view text)
{
    const char* at = text.data();
    const char* const end = text.data() + text.size();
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

// Deeper elements than this are refused: assimp walks the elements under a source recursively,
// and nodes, the deepest that a sound file nests, are held to MAX_NODE_DEPTH.
constexpr size_t MAX_ELEMENT_NESTING = 4 * MAX_NODE_DEPTH;

struct DataArray
{
    bool strings = false;
    uint64_t count = 0;
};

struct Accessor
{
    std::string_view array; // the id of the array it reads
    uint64_t count = 0, stride = 1, offset = 0;
    uint64_t params = 0; // the values its parameters read from each element
};

struct Input
{
    std::string_view semantic, source;
};

// Inputs whose accessor is read as names; every other input's is read as numbers.
bool readsNames(std::string_view semantic)
{
    return semantic == "JOINT" || semantic == "MORPH_TARGET" || semantic == "INTERPOLATION";
}

std::string_view orEmpty(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

std::string_view withoutHash(std::string_view reference)
{
    return reference.starts_with('#') ? reference.substr(1) : std::string_view();
}

// A node or visual scene, which assimp reads into one node of its tree each.
struct SceneNode
{
    std::string_view id, name;
    bool library = false; // a node of library_nodes, which assimp finds by id before any other
    bool scene = false;   // a visual scene, which assimp may keep beside them
};

// What an element's children see of the elements around them.
struct Scope
{
    std::string_view geometry; // the id of the geometry they are in
    std::string_view skinned;  // the geometry the skin they are in binds
    std::string_view source;   // the id of the source they are in
    bool inVertices = false;
    Accessor* accessor = nullptr; // their parent, when it is an accessor
    size_t node = SIZE_MAX;       // the node or visual scene they are in
    bool sceneTop = false;        // whether that is a visual scene
    bool libraryTop = false;      // whether their parent is library_nodes under the root
};

// Everything the checks need, gathered in one walk over the document.
struct Gathered
{
    std::multimap<std::string_view, DataArray> arrays;
    std::multimap<std::string_view, Accessor> accessors; // by the id of the <source> holding it
    std::vector<Input> inputs;
    std::vector<SceneNode> nodes;
    std::vector<std::pair<size_t, size_t>> nested;              // child, parent (SIZE_MAX: the root)
    std::vector<std::pair<size_t, size_t>> sceneTops;           // node, the visual scene it tops
    std::vector<std::pair<size_t, std::string_view>> instances; // instancing node, what it names
    // assimp looks each mesh vertex's weights up by its position index in a list as long as the
    // skin's vertex_weights count: a shorter list is read past its end.
    std::multimap<std::string_view, std::string_view> positionsByGeometry; // geometry id, source
    std::vector<std::pair<std::string_view, uint64_t>> skins;              // skinned geometry, count
};

// Takes in one element; sets what its children see. The reason the file is refused, or empty.
std::string gather(pugi::xml_node element, bool underRoot, const Scope& outer, Scope& inner, Gathered& found)
{
    const std::string_view name = element.name();
    inner.accessor = nullptr;
    inner.libraryTop = underRoot && is(name, "library_nodes");
    if (is(name, "geometry")) {
        inner.geometry = orEmpty(attributeOf(element, "id"));
    } else if (is(name, "vertices")) {
        inner.inVertices = true;
    } else if (is(name, "skin")) {
        inner.skinned = withoutHash(orEmpty(attributeOf(element, "source")));
    } else if (is(name, "vertex_weights") && !outer.skinned.empty()) {
        // A count assimp cannot read leaves it no weights at all.
        uint64_t count = 0;
        if (!parseCount(attributeOf(element, "count"), 0, count))
            count = 0;
        found.skins.emplace_back(outer.skinned, count);
    } else if (is(name, "float_array") || is(name, "Name_array") || is(name, "IDREF_array")) {
        DataArray array;
        array.strings = name != "float_array";
        if (!parseCount(attributeOf(element, "count"), 0, array.count))
            return "Malformed count in a Collada array";
        // assimp reads the first piece of text inside, which may follow a comment or sit in a
        // CDATA section. Fewer values than the count is refused by assimp itself; more are ignored.
        const std::string_view values = element.text().get();
        array.count = std::min<uint64_t>(array.count, countTokens(values));
        if (!array.strings && holdsNumberPastSixtyFourBits(values))
            return "A Collada array holds a number too large for 64 bits";
        if (const char* id = attributeOf(element, "id"))
            found.arrays.emplace(id, array);
    } else if (is(name, "source")) {
        inner.source = orEmpty(attributeOf(element, "id"));
    } else if (is(name, "accessor")) {
        Accessor accessor;
        accessor.array = orEmpty(attributeOf(element, "source"));
        if (!parseCount(attributeOf(element, "count"), 0, accessor.count) ||
            !parseCount(attributeOf(element, "stride"), 1, accessor.stride) ||
            !parseCount(attributeOf(element, "offset"), 0, accessor.offset))
            return "Malformed count, stride or offset in a Collada accessor";
        inner.accessor = &found.accessors.emplace(outer.source, accessor)->second;
    } else if (is(name, "param") && outer.accessor) {
        ++outer.accessor->params;
        // assimp reads a matrix parameter as sixteen values and any other as one.
        if (const char* type = attributeOf(element, "type"); type && is(type, "float4x4"))
            outer.accessor->params += 15;
    } else if (is(name, "node") || is(name, "visual_scene")) {
        const bool scene = name == "visual_scene";
        const size_t index = found.nodes.size();
        found.nodes.push_back({orEmpty(attributeOf(element, "id")), orEmpty(attributeOf(element, "name")),
                               !scene && outer.libraryTop, scene});
        // A visual scene and the nodes at its top are all roots of assimp's tree.
        const bool top = outer.node == SIZE_MAX || outer.sceneTop;
        found.nested.emplace_back(index, scene || top ? SIZE_MAX : outer.node);
        if (!scene && outer.sceneTop)
            found.sceneTops.emplace_back(index, outer.node);
        inner.node = index;
        inner.sceneTop = scene;
    } else if (is(name, "instance_node") && outer.node != SIZE_MAX) {
        if (const std::string_view url = orEmpty(attributeOf(element, "url")); url.starts_with('#'))
            found.instances.emplace_back(outer.node, url.substr(1));
    } else if (is(name, "p")) {
        // assimp's index reader never steps over a character that is no part of a number.
        const std::string_view indices = element.text().get();
        const char* const end = indices.data() + indices.size();
        if (skipIndexBytes(indices.data(), end) != end)
            return "Malformed index list in a Collada primitive";
    }
    if (is(name, "input")) {
        const char* semantic = attributeOf(element, "semantic");
        const char* source = attributeOf(element, "source");
        if (semantic && source) {
            found.inputs.push_back({semantic, source});
            if (outer.inVertices && !outer.geometry.empty() && is(semantic, "POSITION"))
                found.positionsByGeometry.emplace(outer.geometry, withoutHash(source));
        }
    }
    return {};
}

// Whether the text may hold a COLLADA element, the only one the Collada reader reads from: any
// other text (FBX and DXF files, the largest) is never copied into a tree.
bool mayHoldCollada(std::string_view text)
{
    constexpr std::string_view name = "collada";
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view next = text.substr(at + 1, name.size());
        if (next.size() == name.size() &&
            std::equal(next.begin(), next.end(), name.begin(), [](char a, char b) { return (a | 0x20) == b; }))
            return true;
    }
    return false;
}

// Walks the document's elements in order without recursing, each seen once.
std::string gatherAll(const pugi::xml_document& document, Gathered& found)
{
    const pugi::xml_node root = document.document_element();
    const bool collada = is(root.name(), "COLLADA");
    std::vector<Scope> scopes(1); // what the children of each element on the way down see
    for (pugi::xml_node at = document.first_child(); at;) {
        pugi::xml_node child;
        if (at.type() == pugi::node_element) {
            Scope inner = scopes.back();
            const bool underRoot = collada && at.parent() == root;
            if (std::string refused = gather(at, underRoot, scopes.back(), inner, found); !refused.empty())
                return refused;
            child = at.first_child();
            if (child) {
                if (scopes.size() > MAX_ELEMENT_NESTING)
                    return "Collada elements nested too deeply";
                scopes.push_back(inner);
            }
        }
        if (child) {
            at = child;
            continue;
        }
        while (at && !at.next_sibling()) {
            at = at.parent();
            if (at == document)
                return {};
            scopes.pop_back();
        }
        at = at.next_sibling();
    }
    return {};
}

// The node tree as assimp builds it: nested nodes, and each instance resolved as assimp resolves
// it, first by id among library nodes (and the visual scenes it may keep with them), else by
// name or id among all nodes and visual scenes.
NodeGraph nodeTree(const Gathered& found)
{
    NodeGraph graph;
    const auto key = [](size_t index) { return index == SIZE_MAX ? std::string("0") : std::to_string(index) + "#"; };
    for (size_t i = 0; i < found.nodes.size(); ++i)
        graph.models.push_back(key(i));
    for (const auto& [child, parent] : found.nested)
        graph.links.emplace_back(key(child), key(parent));
    std::multimap<std::string_view, size_t> byId, byName;
    for (size_t i = 0; i < found.nodes.size(); ++i) {
        byId.emplace(found.nodes[i].id, i);
        byName.emplace(found.nodes[i].name, i);
    }
    std::vector<bool> instanced(found.nodes.size(), false);
    // Every node hangs under the root, so each instance adds a node at least: past MAX_NODES of
    // them the tree is refused whatever the rest, and ids or names shared by many nodes cannot
    // multiply the links without bound.
    uint64_t added = 0;
    for (const auto& [node, target] : found.instances) {
        if (added > MAX_NODES)
            break;
        std::vector<size_t> targets;
        const auto [firstId, lastId] = byId.equal_range(target);
        const bool inLibrary = std::any_of(firstId, lastId,
                                           [&](const auto& entry) { return found.nodes[entry.second].library; });
        if (inLibrary) {
            for (auto it = firstId; it != lastId; ++it)
                if (found.nodes[it->second].library || found.nodes[it->second].scene)
                    targets.push_back(it->second);
        } else {
            for (auto it = firstId; it != lastId; ++it)
                targets.push_back(it->second);
            const auto [firstName, lastName] = byName.equal_range(target);
            for (auto it = firstName; it != lastName; ++it)
                targets.push_back(it->second);
        }
        // A node whose name is its id is one node found once.
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        for (const size_t instance : targets) {
            graph.links.emplace_back(key(instance), key(node));
            instanced[instance] = true;
        }
        added += targets.size();
    }
    // An instanced visual scene brings its top nodes along.
    for (const auto& [node, scene] : found.sceneTops)
        if (instanced[scene])
            graph.links.emplace_back(key(node), key(scene));
    return graph;
}

} // namespace

// Collada: assimp reads each accessor's values straight out of the array it names, through the
// accessor's count, stride and offset, without checking them against the array (an array of
// count 0 under a three-value accessor is a null read), and reads numbers out of name arrays.
// The document is read by the XML parser assimp reads it with, so both see the same elements.
std::string checkCollada(std::string_view text)
{
    if (!mayHoldCollada(text))
        return {};
    pugi::xml_document document;
    // A malformed document is refused by assimp; what was read of it is checked all the same.
    readXml(text, document);
    Gathered found;
    if (std::string refused = gatherAll(document, found); !refused.empty())
        return refused;
    if (std::string refused = checkNodeTree(nodeTree(found)); !refused.empty())
        return refused;
    const auto fits = [&](const Accessor& accessor) {
        if (accessor.count == 0)
            return true;
        const auto [first, last] = found.arrays.equal_range(withoutHash(accessor.array));
        const uint64_t reach = accessor.offset + (accessor.count - 1) * accessor.stride +
                               std::max<uint64_t>(accessor.params, 1);
        return std::all_of(first, last, [&](const auto& entry) { return reach <= entry.second.count; });
    };
    for (const auto& [id, accessor] : found.accessors)
        if (!fits(accessor))
            return "A Collada accessor reads past the end of its array";
    for (const auto& [geometry, count] : found.skins) {
        const auto [first, last] = found.positionsByGeometry.equal_range(geometry);
        for (auto positions = first; positions != last; ++positions) {
            const auto [firstAccessor, lastAccessor] = found.accessors.equal_range(positions->second);
            for (auto accessor = firstAccessor; accessor != lastAccessor; ++accessor)
                if (accessor->second.count > count)
                    return "A Collada skin weighs fewer vertices than its mesh has";
        }
    }
    for (const Input& input : found.inputs) {
        const std::string_view source = withoutHash(input.source);
        if (source.empty())
            continue;
        const auto [first, last] = found.accessors.equal_range(source);
        for (auto accessor = first; accessor != last; ++accessor) {
            const auto [firstArray, lastArray] = found.arrays.equal_range(withoutHash(accessor->second.array));
            for (auto array = firstArray; array != lastArray; ++array)
                if (array->second.strings != readsNames(input.semantic))
                    return "A Collada input reads an array of the wrong kind";
        }
    }
    return {};
}

} // namespace qalder::fbx::check
