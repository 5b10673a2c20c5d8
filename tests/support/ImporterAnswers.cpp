#include "tests/support/ImporterAnswers.h"

#include "loaders/fbx/scene/ImportedSceneFormat.h"

#include <iterator>
#include <string>

namespace qalder::test {
namespace {

namespace format = fbx::imported;

template <typename T> void put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putName(std::string& out, const std::string& name)
{
    put(out, uint32_t(name.size()));
    out += name;
}

void align(std::string& out)
{
    out.append(size_t(-out.size()) & 3, '\0');
}

} // namespace

std::string importerAnswer(uint32_t triangles, const std::vector<AnswerNode>& nodes)
{
    std::string out(format::MAGIC, sizeof format::MAGIC);
    put(out, format::VERSION);
    put(out, uint32_t(0));
    for (size_t i = 0; i < std::size(format::AXIS_KEYS); ++i) {
        put(out, uint8_t(0));
        put(out, int32_t(0));
    }
    // One grey material.
    put(out, uint32_t(1));
    put(out, uint8_t(format::MATERIAL_NAME | format::MATERIAL_DIFFUSE));
    putName(out, "grey");
    for (int c = 0; c < 3; ++c)
        put(out, 0.5f);
    put(out, 1.0f);
    put(out, uint32_t(0));
    // The mesh: triangle t at (t, 0, 0), (t, 1, 0), (t + 0.5, 0, 1).
    put(out, uint32_t(1));
    put(out, uint32_t(0));
    put(out, triangles * 3);
    put(out, uint8_t(0));
    align(out);
    for (uint32_t t = 0; t < triangles; ++t) {
        const float x = float(t);
        for (const float v : {x, 0.0f, 0.0f, x, 1.0f, 0.0f, x + 0.5f, 0.0f, 1.0f})
            put(out, v);
    }
    put(out, triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        put(out, uint32_t(3));
        for (uint32_t c = 0; c < 3; ++c)
            put(out, t * 3 + c);
    }
    put(out, uint32_t(0));
    // No animations, cameras or lights.
    for (int list = 0; list < 3; ++list)
        put(out, uint32_t(0));
    for (const AnswerNode& node : nodes) {
        putName(out, node.name);
        // Row-major, the translation in the last column.
        for (int i = 0; i < 16; ++i)
            put(out, i == 3 ? node.x : i == 7 ? node.y : i == 11 ? node.z : float(i % 5 == 0 ? 1 : 0));
        put(out, uint32_t(node.meshes.size()));
        for (uint32_t mesh : node.meshes)
            put(out, mesh);
        put(out, uint8_t(node.limb ? format::NODE_HAS_IS_NULL | format::NODE_HAS_ATTRIBUTE_INDEX : 0));
        put(out, int32_t(node.limb ? 0 : -1));
        put(out, node.children);
    }
    return out;
}

std::vector<AnswerNode> instancingNodes(uint32_t count, uint32_t references)
{
    std::vector<AnswerNode> nodes{{"root", {}, count}};
    for (uint32_t i = 0; i < count; ++i)
        nodes.push_back({"instance" + std::to_string(i), std::vector<uint32_t>(references, 0), 0});
    return nodes;
}

std::vector<AnswerNode> chainNodes(uint32_t levels, bool pivots)
{
    std::vector<AnswerNode> nodes{{"root", {}, levels > 0 ? 1u : 0u}};
    for (uint32_t level = 1; level <= levels; ++level) {
        const std::string name = "n" + std::to_string(level);
        if (pivots)
            nodes.push_back({name + "_$AssimpFbx$_Translation", {}, 1});
        nodes.push_back({name, level == levels ? std::vector<uint32_t>{0} : std::vector<uint32_t>{}, level < levels});
    }
    return nodes;
}

std::vector<AnswerNode> pivotChainNodes(uint32_t pivots, uint32_t meshNodes)
{
    std::vector<AnswerNode> nodes{{"root", {}, 1}};
    for (uint32_t p = 0; p < pivots; ++p)
        nodes.push_back({"node_$AssimpFbx$_Translation", {}, 1, 1});
    nodes.push_back({"node", {}, meshNodes});
    for (uint32_t i = 0; i < meshNodes; ++i)
        nodes.push_back({"mesh" + std::to_string(i), {0}, 0, 0, float(i)});
    return nodes;
}

} // namespace qalder::test
