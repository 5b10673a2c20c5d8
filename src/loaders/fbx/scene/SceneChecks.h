#pragma once

#include "loaders/fbx/scene/SceneNodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// What the checks of each scene format share, and the checks themselves (see checkSceneFile).
/// Each check answers the reason the file is refused, empty when it may be imported.
namespace qalder::fbx::check {

/// Whether a name is the expected one. Inline, lengths first: most names differ in length.
[[gnu::always_inline]] inline bool is(std::string_view name, std::string_view expected)
{
    return name.size() == expected.size() && std::memcmp(name.data(), expected.data(), name.size()) == 0;
}

/// Byte classes looked up at once: every text file is scanned byte by byte by each check.
constexpr std::array<bool, 256> byteClass(std::string_view members)
{
    std::array<bool, 256> in{};
    for (const char c : members)
        in[static_cast<unsigned char>(c)] = true;
    return in;
}

constexpr std::array<bool, 256> SPACES = byteClass(" \t\r\n");

inline bool isSpace(char c)
{
    return SPACES[static_cast<unsigned char>(c)];
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Deeper scopes or more expansions than these are refused: assimp recurses once per scope while
/// parsing (about 1 KB of stack per level), and converts a model once per path from the root.
/// Model trees are held to MAX_NODE_DEPTH (SceneNodes.h).
constexpr size_t MAX_NESTING = 256;
constexpr uint64_t MAX_NODES = 65536;

/// What the FBX checks need of one element: its name, its parent's name and its first values
/// (numbers as decimal text, strings without quotes).
struct FbxElement
{
    std::string_view name, parent;
    std::vector<std::string> values;
};

/// Nodes and the links between them (FBX models and their connections, gathered by either
/// tokeniser; Collada nodes, nested or instanced). A parent of "0" is the scene's root.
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

/// Whether a run of digits, read as a whole number, passes 64 bits. assimp's reader then logs
/// the rest of the text and gives up on the number without moving past it: a Collada array reads
/// it again (and logs again) for each value left, an ASCII FBX file logs the rest of the file once
/// per such number. Either way the number reads as 0.
bool pastSixtyFourBits(std::string_view digits);

/// Nodes form a tree that assimp walks recursively from the root, once per path to each node: a
/// cycle never ends, a chain deeper than the stack overflows it, and nodes with several parents
/// multiply (twenty levels of two nodes each under both of the level above are a million nodes).
/// The reason the graph is refused, empty when it passes.
std::string checkNodeTree(const NodeGraph& graph);

/// Collada: accessors against the arrays they read, counts, lists and the node tree.
std::string checkCollada(std::string_view text);
/// ASCII FBX: array counts, embedded base64 content, numbers and the node tree.
std::string checkAsciiFbx(std::string_view text);
/// Binary FBX: record and property bounds, array sizes and the node tree.
std::string checkBinaryFbx(std::string_view bytes);
/// DXF: polyline counts.
std::string checkDxf(std::string_view text);

} // namespace qalder::fbx::check
