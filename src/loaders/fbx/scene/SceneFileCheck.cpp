#include "loaders/fbx/scene/SceneFileCheck.h"

#include "loaders/fbx/scene/SceneChecks.h"
#include "loaders/fbx/scene/ZipArchiveCheck.h"

#include <algorithm>

namespace qalder::fbx {

namespace check {

bool pastSixtyFourBits(std::string_view digits)
{
    constexpr std::string_view largest = "18446744073709551615";
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    return digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest);
}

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
        if (paths[i] > 0 && depth[i] > MAX_NODE_DEPTH)
            return "The node tree is too deep";
        total += paths[i];
    }
    if (total > MAX_NODES)
        return "The node tree has too many nodes";
    return {};
}

} // namespace check

std::string checkSceneFile(std::string_view bytes)
{
    // The families are told apart only as far as they could be confused: each check looks for
    // its own structures, so every check runs on text, whatever reader assimp will pick.
    if (isBinaryFbx(bytes))
        return check::checkBinaryFbx(bytes);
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
    std::string refused = check::checkCollada(bytes);
    if (refused.empty())
        refused = check::checkAsciiFbx(bytes);
    if (refused.empty())
        refused = check::checkDxf(bytes);
    return refused;
}

} // namespace qalder::fbx
