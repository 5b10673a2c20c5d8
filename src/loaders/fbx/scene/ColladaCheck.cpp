#include "loaders/fbx/scene/ByteWords.h"
#include "loaders/fbx/scene/SceneChecks.h"
#include "loaders/fbx/scene/XmlScanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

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

} // namespace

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

} // namespace qalder::fbx::check
