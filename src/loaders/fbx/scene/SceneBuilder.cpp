#include "loaders/fbx/scene/SceneBuilder.h"

#include "loaders/fbx/scene/AssimpMatrix.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/ModelShare.h"
#include "loaders/fbx/scene/SceneNodes.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace qalder::fbx {
namespace {

struct Builder
{
    const aiScene* ai;
    Scene* scene;
    std::unordered_map<std::string, Node*> byName;
    std::vector<std::pair<Node*, const aiNode*>> nodes;
    std::vector<Node*> pivots;                              // the pivot parts of collapsed nodes, which keys may drive
    std::vector<std::pair<Node*, const aiNode*>> meshNodes; // nodes and the assimp node of their meshes
    // A scene without meshes of its own: assimp made one up to show the node tree.
    bool meshless = false;

    unsigned meshCount(const aiNode& node) const { return meshless ? 0 : node.mNumMeshes; }
};

// A bone number and its weight, ordered by bone, then weight. Without member initialisers, so
// that a list of them sized before it is filled is not zeroed first.
struct BoneWeight
{
    int bone;
    ai_real weight;

    auto operator<=>(const BoneWeight&) const = default;
};
using WeightList = std::span<const BoneWeight>;

// Bone weights of every vertex of a node's assimp meshes, numbered across them, by bone number
// (numbered by name across the meshes), sorted. Most vertices have a few weights: each gets
// STRIDE slots, vertex v's weights at entries[v * STRIDE ..] and their count at start[v], filled
// in one pass. Where one has more, the weights are counted first and laid out one run after the
// other: vertex v's at entries[start[v] .. start[v + 1]). Both in one array, as a list of its own
// per vertex cost an allocation per vertex; empty when no mesh of the node has bones.
struct VertexWeights
{
    static constexpr uint32_t STRIDE = 8;
    bool strided = false;
    std::vector<uint32_t> start;
    std::vector<BoneWeight, DefaultInitAllocator<BoneWeight>> entries;

    WeightList of(size_t vertex) const
    {
        if (start.empty())
            return {};
        if (strided)
            return WeightList(entries.data() + vertex * STRIDE, start[vertex]);
        return WeightList(entries.data() + start[vertex], start[vertex + 1] - start[vertex]);
    }

    void read(const std::vector<const aiMesh*>& parts, size_t vertices, std::unordered_map<std::string, int>& boneIds)
    {
        std::vector<std::vector<int>> ids(parts.size());
        bool anyBones = false;
        for (size_t i = 0; i < parts.size(); ++i) {
            const aiMesh& mesh = *parts[i];
            ids[i].resize(mesh.mNumBones);
            for (unsigned b = 0; b < mesh.mNumBones; ++b)
                ids[i][b] = boneIds.emplace(mesh.mBones[b]->mName.C_Str(), static_cast<int>(boneIds.size()))
                                .first->second;
            anyBones = anyBones || mesh.mNumBones > 0;
        }
        if (anyBones && !readStrided(parts, vertices, ids))
            readCounted(parts, vertices, ids);
    }

private:
    // False when a vertex has more weights than its slots.
    bool readStrided(const std::vector<const aiMesh*>& parts, size_t vertices, const std::vector<std::vector<int>>& ids)
    {
        strided = true;
        start.assign(vertices, 0);
        entries.resize(vertices * STRIDE);
        // A run whose bones come in increasing order is sorted; others are sorted at the end.
        bool sorted = true;
        size_t first = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            const aiMesh& mesh = *parts[i];
            const unsigned count = mesh.mNumVertices;
            uint32_t* const counts = start.data() + first;
            BoneWeight* const out = entries.data() + first * STRIDE;
            for (unsigned b = 0; b < mesh.mNumBones; ++b) {
                const aiBone& bone = *mesh.mBones[b];
                const int id = ids[i][b];
                // Whether each vertex's weights so far are of smaller bone numbers.
                bool after = true;
                for (const aiVertexWeight *w = bone.mWeights, *end = w + bone.mNumWeights; w != end; ++w) {
                    const unsigned v = w->mVertexId;
                    if (v >= count)
                        continue;
                    const uint32_t slot = counts[v];
                    if (slot >= STRIDE)
                        return false;
                    counts[v] = slot + 1;
                    BoneWeight* entry = out + (size_t(v) * STRIDE + slot);
                    after &= slot == 0 || entry[-1].bone < id;
                    entry->bone = id;
                    entry->weight = w->mWeight;
                }
                sorted = sorted && after;
            }
            first += count;
        }
        if (!sorted)
            for (size_t v = 0; v < vertices; ++v) {
                const auto from = entries.begin() + static_cast<std::ptrdiff_t>(v * STRIDE), to = from + start[v];
                if (!std::is_sorted(from, to))
                    std::sort(from, to);
            }
        return true;
    }

    void readCounted(const std::vector<const aiMesh*>& parts, size_t vertices, const std::vector<std::vector<int>>& ids)
    {
        strided = false;
        start.assign(vertices + 1, 0);
        size_t first = 0;
        for (const aiMesh* mesh : parts) {
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone& bone = *mesh->mBones[b];
                for (unsigned w = 0; w < bone.mNumWeights; ++w)
                    if (bone.mWeights[w].mVertexId < mesh->mNumVertices)
                        ++start[first + bone.mWeights[w].mVertexId + 1];
            }
            first += mesh->mNumVertices;
        }
        for (size_t v = 0; v < vertices; ++v)
            start[v + 1] += start[v];
        entries.resize(start.back());
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        first = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            const aiMesh& mesh = *parts[i];
            for (unsigned b = 0; b < mesh.mNumBones; ++b) {
                const aiBone& bone = *mesh.mBones[b];
                for (unsigned w = 0; w < bone.mNumWeights; ++w) {
                    const aiVertexWeight& vw = bone.mWeights[w];
                    if (vw.mVertexId < mesh.mNumVertices)
                        entries[fill[first + vw.mVertexId]++] = {ids[i][b], vw.mWeight};
                }
            }
            first += mesh.mNumVertices;
        }
        for (size_t v = 0; v < vertices; ++v) {
            const auto from = entries.begin() + start[v], to = entries.begin() + start[v + 1];
            if (!std::is_sorted(from, to))
                std::sort(from, to);
        }
    }
};

// Control points by position and the skin weights of the corners there: open addressing over
// the points' indices, as a hash node per corner cost more than the rest of the merge. A point's
// weights are those of the vertex that made it. Sized once for every vertex that may come: an
// insert then writes in place and calls nothing, which spared it most of its register saves.
class ControlPointTable
{
public:
    /// Room for this many points (the slots at most half full), taken before the inserts.
    explicit ControlPointTable(size_t points)
        : positions_(std::make_unique_for_overwrite<std::array<double, 3>[]>(points)),
          vertexOf_(std::make_unique_for_overwrite<uint32_t[]>(points))
    {
        size_t slots = 64;
        while (points * 2 > slots)
            slots *= 2;
        slots_.assign(slots, -1);
        mask_ = slots - 1;
    }

    /// The index of the point with this position and the weights of this vertex; a new one is
    /// appended. No more inserts than the points the table was made for.
    int insert(const std::array<double, 3>& position, size_t vertex, const VertexWeights& weights)
    {
        for (size_t i = hash(position) & mask_;; i = (i + 1) & mask_) {
            const int at = slots_[i];
            if (at < 0) {
                slots_[i] = static_cast<int>(count_);
                positions_[count_] = position;
                vertexOf_[count_] = static_cast<uint32_t>(vertex);
                return static_cast<int>(count_++);
            }
            if (samePosition(positions_[static_cast<size_t>(at)], position) &&
                std::ranges::equal(weights.of(vertexOf_[static_cast<size_t>(at)]), weights.of(vertex)))
                return at;
        }
    }

    size_t count() const { return count_; }
    /// The points' positions, in the order they were made.
    const std::array<double, 3>* positions() const { return positions_.get(); }
    /// The vertex whose weights the point has.
    size_t vertexOf(size_t point) const { return vertexOf_[point]; }

private:
    /// What == on the arrays says, written out: std::equal's loop took four times as long.
    static bool samePosition(const std::array<double, 3>& a, const std::array<double, 3>& b)
    {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }

    static size_t hash(const std::array<double, 3>& position)
    {
        // The position alone: points that share one and differ in their weights are rare, and
        // the comparison tells them apart. The bits of each coordinate, -0 taken as 0 since the
        // two compare equal (adding +0 turns -0 into +0 and keeps every other value, without a
        // branch), mixed in one sum: the coordinates come from floats, so the low bits of each
        // double are zero, and the high half is folded down before it picks a slot.
        const auto bits = [](double value) { return std::bit_cast<uint64_t>(value + 0.0); };
        uint64_t h = bits(position[0]) * 0x9E3779B97F4A7C15u + bits(position[1]) * 0xC2B2AE3D27D4EB4Fu +
                     bits(position[2]) * 0x165667B19E3779F9u;
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93u;
        return h ^ (h >> 32);
    }

    std::unique_ptr<std::array<double, 3>[]> positions_;
    std::unique_ptr<uint32_t[]> vertexOf_;
    std::vector<int> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

int metaInt(const aiMetadata* meta, const char* key, int fallback)
{
    int32_t value = 0;
    if (meta && meta->Get(key, value))
        return value;
    return fallback;
}

// The rotation that takes the file's up axis to +Z and its right axis to +X.
Matrix axisConversion(const aiScene& ai)
{
    const aiMetadata* meta = ai.mMetaData;
    const int up = std::clamp(metaInt(meta, "UpAxis", 1), 0, 2);
    const int coord = std::clamp(metaInt(meta, "CoordAxis", 0), 0, 2);
    const double upSign = metaInt(meta, "UpAxisSign", 1) < 0 ? -1 : 1;
    const double coordSign = metaInt(meta, "CoordAxisSign", 1) < 0 ? -1 : 1;
    std::array<double, 3> u{0, 0, 0}, x{0, 0, 0};
    u[static_cast<size_t>(up)] = upSign;
    x[static_cast<size_t>(coord == up ? (up + 1) % 3 : coord)] = coordSign;
    const std::array<double, 3> y{u[1] * x[2] - u[2] * x[1], u[2] * x[0] - u[0] * x[2], u[0] * x[1] - u[1] * x[0]};
    Matrix r;
    for (int j = 0; j < 3; ++j) {
        r(0, j) = x[static_cast<size_t>(j)];
        r(1, j) = y[static_cast<size_t>(j)];
        r(2, j) = u[static_cast<size_t>(j)];
    }
    return r;
}

// An element's values at corners first..last: the part's value at each corner's vertex, or the
// fallback where the part has none of them. Straight: corner first + j is vertex j.
template <typename Out, typename In, typename Convert>
void copyCorners(Out* out, const unsigned* vertexOf, size_t first, size_t last, bool straight, const In* source,
                 const Out& fallback, Convert convert)
{
    if (source == nullptr) {
        std::fill(out + first, out + last, fallback);
        return;
    }
    if (straight) {
        // A value laid out as the floats it becomes is copied as part of one run.
        if constexpr (std::is_same_v<ai_real, float> && sizeof(In) == sizeof(Out) &&
                      sizeof(Out) == sizeof(float) * std::tuple_size_v<Out>) {
            // A part of no corners may come with an empty list, whose storage is null.
            if (last > first)
                std::memcpy(static_cast<void*>(out + first), source, (last - first) * sizeof(Out));
        } else {
            for (size_t k = first; k < last; ++k)
                out[k] = convert(source[k - first]);
        }
        return;
    }
    for (size_t k = first; k < last; ++k)
        out[k] = convert(source[vertexOf[k]]);
}

} // namespace

struct SceneBuilder
{
    // A node's mesh: assimp's per-material meshes are joined, and its per-corner vertices are
    // merged back into control points that share a position and skin weights. The points are
    // counted against the share before they are made (PER_POINT each); null when they do not fit.
    static std::shared_ptr<Mesh> buildMesh(Builder& b, Node& node, const aiNode& source, uint64_t walkIndex,
                                           ModelShare& share)
    {
        auto mesh = std::make_shared<Mesh>();
        mesh->node = &node;
        // The mesh node's place in the tree walk: the same file gives the same ids every time.
        mesh->uniqueId = walkIndex;
        mesh->normals.mapping = MappingMode::ByPolygonVertex;
        mesh->tangents.mapping = MappingMode::ByPolygonVertex;
        mesh->binormals.mapping = MappingMode::ByPolygonVertex;
        mesh->uvs.mapping = MappingMode::ByPolygonVertex;
        mesh->colors.mapping = MappingMode::ByPolygonVertex;
        mesh->materials.mapping = MappingMode::ByPolygon;
        std::unordered_map<std::string, int> boneIds;
        VertexWeights weights;
        std::map<std::string, Matrix> offsets;
        bool anyNormals = false, anyTangents = false, anyUVs = false, anyColors = false;
        std::vector<const aiMesh*> parts;
        size_t vertices = 0, corners = 0, faces = 0;
        for (unsigned m = 0; m < source.mNumMeshes; ++m) {
            const unsigned index = source.mMeshes[m];
            if (index >= b.ai->mNumMeshes)
                continue;
            const aiMesh& part = *b.ai->mMeshes[index];
            anyNormals = anyNormals || part.HasNormals();
            anyTangents = anyTangents || part.HasTangentsAndBitangents();
            anyUVs = anyUVs || part.HasTextureCoords(0);
            anyColors = anyColors || part.HasVertexColors(0);
            vertices += part.mNumVertices;
            parts.push_back(&part);
            for (unsigned f = 0; f < part.mNumFaces; ++f)
                corners += part.mFaces[f].mNumIndices;
            faces += part.mNumFaces;
        }
        // Room for every corner and face at once, the corner lists sized once and filled in place
        // (cut to the corners written at the end): growing each list corner by corner cost more
        // than filling it.
        ControlPointTable points(vertices);
        mesh->polygonStart.resize(faces + 1);
        mesh->materials.direct.resize(faces);
        // The next face's entries in those two lists.
        size_t faceAt = 0;
        const auto sized = [corners](auto& list, bool any) { list.resize(any ? corners : 0); };
        sized(mesh->polygonVertices, true);
        sized(mesh->normals.direct, anyNormals);
        sized(mesh->tangents.direct, anyTangents);
        sized(mesh->binormals.direct, anyTangents);
        sized(mesh->uvs.direct, anyUVs);
        sized(mesh->colors.direct, anyColors);
        weights.read(parts, vertices, boneIds);
        size_t written = 0, firstVertex = 0;
        // Corner k's vertex in the assimp mesh it came from.
        std::vector<unsigned, DefaultInitAllocator<unsigned>> vertexOf(corners);
        for (unsigned m = 0; m < source.mNumMeshes; ++m) {
            const unsigned index = source.mMeshes[m];
            if (index >= b.ai->mNumMeshes)
                continue;
            const aiMesh& part = *b.ai->mMeshes[index];
            std::vector<int> pointOf(part.mNumVertices);
            for (unsigned from = 0; from < part.mNumVertices; from += POINT_BLOCK) {
                const unsigned to = part.mNumVertices - from > POINT_BLOCK ? from + POINT_BLOCK : part.mNumVertices;
                // Each vertex may make a point: a block's are counted before it is merged, and
                // what it did not make is handed back after.
                if (!share.take(times(to - from, PER_POINT)))
                    return nullptr;
                const size_t before = points.count();
                for (unsigned v = from; v < to; ++v) {
                    const aiVector3D& p = part.mVertices[v];
                    pointOf[v] = points.insert({p.x, p.y, p.z}, firstVertex + v, weights);
                }
                share.giveBack(times(to - from - (points.count() - before), PER_POINT));
            }
            for (unsigned bi = 0; bi < part.mNumBones; ++bi) {
                const aiBone* bone = part.mBones[bi];
                offsets.emplace(bone->mName.C_Str(), fromAi(bone->mOffsetMatrix));
            }
            // The part's corners first, then each element copied for them in a loop of its own:
            // one loop deciding per corner which elements to copy cost more than the copies.
            const size_t first = written;
            // Whether the part's corners are its vertices in order, as assimp's FBX reader lays
            // them out: then the corners' points are the vertices' points in one copy, and no
            // corner needs its vertex noted.
            unsigned next = 0;
            bool straight = true;
            for (unsigned f = 0; straight && f < part.mNumFaces; ++f) {
                const aiFace& face = part.mFaces[f];
                for (unsigned c = 0; straight && c < face.mNumIndices; ++c)
                    straight = face.mIndices[c] == next++;
            }
            straight = straight && next <= part.mNumVertices;
            if (straight) {
                std::copy(pointOf.begin(), pointOf.begin() + next, mesh->polygonVertices.begin() + written);
                for (unsigned f = 0; f < part.mNumFaces; ++f) {
                    written += part.mFaces[f].mNumIndices;
                    mesh->materials.direct[faceAt] = static_cast<int>(m);
                    mesh->polygonStart[++faceAt] = static_cast<int>(written);
                }
            } else {
                for (unsigned f = 0; f < part.mNumFaces; ++f) {
                    const aiFace& face = part.mFaces[f];
                    for (unsigned c = 0; c < face.mNumIndices; ++c) {
                        const unsigned v = face.mIndices[c];
                        if (v >= part.mNumVertices)
                            continue;
                        mesh->polygonVertices[written] = pointOf[v];
                        vertexOf[written] = v;
                        ++written;
                    }
                    mesh->materials.direct[faceAt] = static_cast<int>(m);
                    mesh->polygonStart[++faceAt] = static_cast<int>(written);
                }
            }
            // Parts without an element the others have fill it with a default.
            const auto three = [](const aiVector3D& a) { return std::array<float, 3>{a.x, a.y, a.z}; };
            const std::array<float, 3> zero{0, 0, 0};
            const auto copy = [&](auto& list, const auto* values, const auto& fallback, auto convert) {
                copyCorners(list.data(), vertexOf.data(), first, written, straight, values, fallback, convert);
            };
            if (anyNormals)
                copy(mesh->normals.direct, part.HasNormals() ? part.mNormals : nullptr, zero, three);
            if (anyTangents) {
                const bool hasTangents = part.HasTangentsAndBitangents();
                copy(mesh->tangents.direct, hasTangents ? part.mTangents : nullptr, zero, three);
                copy(mesh->binormals.direct, hasTangents ? part.mBitangents : nullptr, zero, three);
            }
            if (anyUVs)
                copy(mesh->uvs.direct, part.HasTextureCoords(0) ? part.mTextureCoords[0] : nullptr,
                     std::array<float, 2>{0, 0}, [](const aiVector3D& a) {
                         return std::array<float, 2>{a.x, a.y};
                     });
            if (anyColors)
                copy(mesh->colors.direct, part.HasVertexColors(0) ? part.mColors[0] : nullptr,
                     std::array<float, 4>{1, 1, 1, 1}, [](const aiColor4D& a) {
                         return std::array<float, 4>{a.r, a.g, a.b, a.a};
                     });
            firstVertex += part.mNumVertices;
        }
        mesh->controlPoints.assign(points.positions(), points.positions() + points.count());
        const auto cut = [written](auto& list) { list.resize(std::min(list.size(), written)); };
        cut(mesh->polygonVertices);
        cut(mesh->normals.direct);
        cut(mesh->tangents.direct);
        cut(mesh->binormals.direct);
        cut(mesh->uvs.direct);
        cut(mesh->colors.direct);
        mesh->hasNormals = anyNormals;
        mesh->hasTangents = anyTangents;
        mesh->hasUVs = anyUVs;
        mesh->hasColors = anyColors;
        mesh->hasMaterials = source.mNumMeshes > 0;
        // A bone without weights still is a cluster.
        if (!boneIds.empty())
            mesh->skin = skinOf(b, node, boneIds, offsets, points, weights, mesh->controlPoints.size());
        return mesh;
    }

    // The skin of a mesh: clusters in the order of their bones' names, and the weights of every
    // control point laid out in that order once, from which the clusters' lists are filled.
    static std::unique_ptr<Skin> skinOf(Builder& b, Node& node, const std::unordered_map<std::string, int>& boneIds,
                                        std::map<std::string, Matrix>& offsets, const ControlPointTable& points,
                                        const VertexWeights& weights, size_t pointCount)
    {
        auto skin = std::make_unique<Skin>();
        std::vector<std::pair<std::string_view, int>> names(boneIds.begin(), boneIds.end());
        std::sort(names.begin(), names.end());
        std::vector<uint32_t> clusterOf(names.size());
        skin->clusters.resize(names.size());
        const Matrix global = node.evaluateGlobalTransform();
        for (size_t c = 0; c < names.size(); ++c) {
            clusterOf[static_cast<size_t>(names[c].second)] = static_cast<uint32_t>(c);
            const std::string name(names[c].first);
            const auto link = b.byName.find(name);
            Cluster& cluster = skin->clusters[c];
            cluster.link = link == b.byName.end() ? nullptr : link->second;
            // The bind pose: mesh and bone globals, offset = bone^-1 * mesh.
            cluster.transform = global;
            cluster.transformLink = cluster.transform * offsets[name].inverse();
        }
        // A point's weights are sorted by bone number: in cluster order as they are when the
        // bones were numbered in the order of their names, else sorted again, keeping the order
        // of a cluster's own.
        const bool inOrder = std::is_sorted(clusterOf.begin(), clusterOf.end());
        skin->pointStart.reserve(pointCount + 1);
        skin->pointStart.push_back(0);
        size_t total = 0;
        for (size_t p = 0; p < pointCount; ++p)
            total += weights.of(points.vertexOf(p)).size();
        // Every list sized once and written in place: a push_back per weight into three lists
        // cost more than the weights' own work.
        skin->influences.resize(total);
        Influence* const influences = skin->influences.data();
        std::vector<uint32_t> perCluster(names.size(), 0);
        size_t written = 0;
        for (size_t p = 0; p < pointCount; ++p) {
            const size_t from = written;
            for (const BoneWeight& w : weights.of(points.vertexOf(p))) {
                const uint32_t c = clusterOf[static_cast<size_t>(w.bone)];
                influences[written++] = {c, static_cast<float>(w.weight)};
                ++perCluster[c];
            }
            if (!inOrder)
                std::stable_sort(influences + from, influences + written,
                                 [](const Influence& l, const Influence& r) { return l.cluster < r.cluster; });
            skin->pointStart.push_back(static_cast<uint32_t>(written));
        }
        std::vector<std::pair<int*, double*>> next(names.size());
        for (size_t c = 0; c < names.size(); ++c) {
            skin->clusters[c].indices.resize(perCluster[c]);
            skin->clusters[c].weights.resize(perCluster[c]);
            next[c] = {skin->clusters[c].indices.data(), skin->clusters[c].weights.data()};
        }
        for (size_t p = 0; p < pointCount; ++p)
            for (uint32_t k = skin->pointStart[p]; k < skin->pointStart[p + 1]; ++k) {
                auto& [index, weight] = next[influences[k].cluster];
                *index++ = static_cast<int>(p);
                *weight++ = influences[k].weight;
            }
        return skin;
    }

    // With pivots kept, assimp puts a chain of helper nodes "<name>_$AssimpFbx$_<part>" above a
    // node for the parts of its transform, the geometric ones last, and the inverses of the
    // geometric ones between the node and its children. The chain collapses into the node: the
    // other parts stay with it as pivots (keys may drive them), its geometric transform is kept
    // apart, and the inverses are passed over, so that the children see the node without it.
    // place is the top's, and becomes that of the node the chain ends in.
    static const aiNode& collapsePivots(Builder& b, Node& node, const aiNode& top, NodePlace& place)
    {
        const aiNode* n = &top;
        for (; place.partOfChild; n = n->mChildren[0], place = placeOf(&place, *n)) {
            std::string_view part;
            pivotPart(*n, part);
            if (part.starts_with("Geometric")) {
                node.geometric_ = node.geometric_ * fromAi(n->mTransformation);
                continue;
            }
            auto pivot = std::make_unique<Node>();
            pivot->name_ = n->mName.C_Str();
            pivot->local_ = fromAi(n->mTransformation);
            pivot->parent_ = node.parent_;
            pivot->scene_ = b.scene;
            b.pivots.push_back(pivot.get());
            node.pivots_.push_back(std::move(pivot));
        }
        return *n;
    }

    // The children of a node at place, with their places, past the inverse geometric helpers
    // assimp puts in front of them.
    static void realChildren(const aiNode& node, const NodePlace& place,
                             std::vector<std::pair<const aiNode*, NodePlace>>& out)
    {
        // Depth first without recursion: a file may nest such names deeply.
        std::vector<std::pair<const aiNode*, NodePlace>> pending;
        const auto push = [&pending](const aiNode& parent, const NodePlace& at) {
            for (unsigned i = parent.mNumChildren; i-- > 0;)
                pending.emplace_back(parent.mChildren[i], placeOf(&at, *parent.mChildren[i]));
        };
        push(node, place);
        while (!pending.empty()) {
            const auto [child, at] = pending.back();
            pending.pop_back();
            if (at.passedOver)
                push(*child, at);
            else
                out.emplace_back(child, at);
        }
    }

    // The transform part a pivot helper node stands for.
    static bool pivotPart(const aiNode& node, std::string_view& part)
    {
        return fbx::pivotPart(std::string_view(node.mName.C_Str(), node.mName.length), part);
    }

    // A node's place by its parent's (null for the root).
    static NodePlace placeOf(const NodePlace* parent, const aiNode& node)
    {
        return fbx::placeOf(parent, std::string_view(node.mName.C_Str(), node.mName.length), node.mNumChildren,
                            node.mNumMeshes);
    }

    // Depth first in the order of the children, without recursion: models load on a fiber's
    // small stack. Levels are counted as the answer's reader counts them.
    static bool buildTree(Builder& b, Node& root, const aiNode& rootSource)
    {
        struct Pending
        {
            Node* node;
            const aiNode* top;
            NodePlace place;
        };
        std::vector<Pending> pending{{&root, &rootSource, placeOf(nullptr, rootSource)}};
        std::vector<std::pair<const aiNode*, NodePlace>> children;
        while (!pending.empty()) {
            auto [node, top, place] = pending.back();
            pending.pop_back();
            if (place.depth > MAX_NODE_DEPTH)
                return false;
            const aiNode& source = collapsePivots(b, *node, *top, place);
            node->name_ = source.mName.C_Str();
            node->local_ = fromAi(source.mTransformation);
            node->scene_ = b.scene;
            b.byName.emplace(node->name_, node);
            b.nodes.emplace_back(node, &source);
            if (b.meshCount(source) > 0 && node == &root) {
                // Readers never look at the root itself (DXF puts its meshes there): a child takes them.
                auto holder = std::make_unique<Node>();
                holder->parent_ = node;
                holder->name_ = node->name_;
                holder->scene_ = b.scene;
                b.nodes.emplace_back(holder.get(), nullptr);
                b.meshNodes.emplace_back(holder.get(), &source);
                node->children_.push_back(std::move(holder));
            } else if (b.meshCount(source) > 0) {
                b.meshNodes.emplace_back(node, &source);
            }
            children.clear();
            realChildren(source, place, children);
            const size_t first = node->children_.size();
            for (size_t i = 0; i < children.size(); ++i) {
                auto child = std::make_unique<Node>();
                child->parent_ = node;
                node->children_.push_back(std::move(child));
            }
            // The first child on top: visited next.
            for (size_t i = children.size(); i-- > 0;)
                pending.push_back({node->children_[first + i].get(), children[i].first, children[i].second});
        }
        return true;
    }

    static void readMaterials(const aiScene& ai, Scene& scene, std::vector<std::unique_ptr<Material>>& out)
    {
        for (unsigned i = 0; i < ai.mNumMaterials; ++i) {
            const aiMaterial* source = ai.mMaterials[i];
            auto material = std::make_unique<Material>();
            aiString name;
            if (source->Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
                material->name = name.C_Str();
            aiColor3D diffuse;
            if (source->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
                material->hasDiffuseColor = true;
                material->diffuseColor = {diffuse.r, diffuse.g, diffuse.b};
            }
            float factor = 1;
            if (source->Get("$raw.DiffuseFactor", 0, 0, factor) == AI_SUCCESS) {
                material->hasDiffuseFactor = true;
                material->diffuseFactor = factor;
            } else if (material->hasDiffuseColor) {
                // Formats without a separate factor carry it in the colour.
                material->hasDiffuseFactor = true;
            }
            for (unsigned t = 0; t < source->GetTextureCount(aiTextureType_DIFFUSE); ++t) {
                aiString path;
                if (source->GetTexture(aiTextureType_DIFFUSE, t, &path) != AI_SUCCESS)
                    continue;
                FileTexture texture;
                texture.fileName = path.C_Str();
                aiUVTransform uv;
                if (source->Get(AI_MATKEY_UVTRANSFORM(aiTextureType_DIFFUSE, t), uv) == AI_SUCCESS) {
                    texture.scaleU = uv.mScaling.x;
                    texture.scaleV = uv.mScaling.y;
                }
                material->diffuseTextures.push_back(texture);
            }
            out.push_back(std::move(material));
        }
        (void)scene;
    }

    // What a channel's lists of keys hold at these counts.
    static uint64_t channelBytes(uint64_t positions, uint64_t rotations, uint64_t scales)
    {
        using Channel = Node::Channel;
        const auto list = [](uint64_t count, uint64_t key) {
            return count == 0 ? 0 : addBytes(timesBytes(count, key), HEAP_BLOCK_BYTES);
        };
        return addBytes(addBytes(list(positions, sizeof(decltype(Channel::position)::value_type)),
                                 list(rotations, sizeof(decltype(Channel::rotation)::value_type))),
                        list(scales, sizeof(decltype(Channel::scale)::value_type)));
    }

    // The takes' keys, each take's counted against the share before they are copied, with every
    // node's list of channels, one per take. False when they do not fit in the share.
    static bool readAnimations(Builder& b, ModelShare& share)
    {
        const aiScene& ai = *b.ai;
        const uint64_t channels = ai.mNumAnimations == 0
                                      ? 0
                                      : timesBytes(b.nodes.size() + b.pivots.size(),
                                                   timesBytes(ai.mNumAnimations, sizeof(Node::Channel)) +
                                                       HEAP_BLOCK_BYTES);
        uint64_t stacks = ai.mNumAnimations == 0
                              ? 0
                              : timesBytes(ai.mNumAnimations, sizeof(AnimationStack)) + HEAP_BLOCK_BYTES;
        for (unsigned a = 0; a < ai.mNumAnimations; ++a)
            stacks = addBytes(stacks, ai.mAnimations[a]->mName.length + 1 + HEAP_BLOCK_BYTES);
        if (!share.take(addBytes(channels, stacks)))
            return false;
        for (auto& [node, source] : b.nodes)
            node->channels_.resize(ai.mNumAnimations);
        std::unordered_map<std::string, Node*> pivotsByName;
        for (Node* pivot : b.pivots) {
            pivot->channels_.resize(ai.mNumAnimations);
            pivotsByName.emplace(pivot->name_, pivot);
        }
        b.scene->stacks_.reserve(ai.mNumAnimations);
        const auto targetOf = [&](const aiNodeAnim& channel) -> Node* {
            auto it = b.byName.find(channel.mNodeName.C_Str());
            if (it == b.byName.end() && (it = pivotsByName.find(channel.mNodeName.C_Str())) == pivotsByName.end())
                return nullptr;
            return it->second;
        };
        for (unsigned a = 0; a < ai.mNumAnimations; ++a) {
            const aiAnimation& anim = *ai.mAnimations[a];
            const double ticks = anim.mTicksPerSecond > 0 ? anim.mTicksPerSecond : 25.0;
            AnimationStack stack;
            stack.name = anim.mName.C_Str();
            // Strip the take prefix assimp adds to FBX stack names.
            if (stack.name.rfind("AnimStack::", 0) == 0)
                stack.name = stack.name.substr(11);
            stack.durationSeconds = anim.mDuration / ticks;
            stack.frameRate = ticks >= 10 && ticks <= 240 ? ticks : 30.0;
            // The take's keys, in lists of their exact size.
            uint64_t keys = 0;
            for (unsigned c = 0; c < anim.mNumChannels; ++c) {
                const aiNodeAnim& channel = *anim.mChannels[c];
                if (targetOf(channel) != nullptr)
                    keys = addBytes(keys, channelBytes(channel.mNumPositionKeys, channel.mNumRotationKeys,
                                                       channel.mNumScalingKeys));
            }
            if (!share.take(keys))
                return false;
            for (unsigned c = 0; c < anim.mNumChannels; ++c) {
                const aiNodeAnim& channel = *anim.mChannels[c];
                Node* node = targetOf(channel);
                if (node == nullptr)
                    continue;
                auto& target = node->channels_[a];
                // Beside the lists, filling them takes as much again at most: the lists the node
                // had, copied into larger ones when another channel named it too, or a sort's
                // buffer.
                const uint64_t scratch = channelBytes(target.position.size() + channel.mNumPositionKeys,
                                                      target.rotation.size() + channel.mNumRotationKeys,
                                                      target.scale.size() + channel.mNumScalingKeys);
                if (!share.take(scratch))
                    return false;
                target.position.reserve(target.position.size() + channel.mNumPositionKeys);
                target.rotation.reserve(target.rotation.size() + channel.mNumRotationKeys);
                target.scale.reserve(target.scale.size() + channel.mNumScalingKeys);
                // A key at no time (not a number, or infinite) has no place among the others: kept,
                // it would leave the keys unordered and their search past the end.
                for (unsigned k = 0; k < channel.mNumPositionKeys; ++k) {
                    const auto& key = channel.mPositionKeys[k];
                    if (std::isfinite(key.mTime / ticks))
                        target.position.push_back({key.mTime / ticks, {key.mValue.x, key.mValue.y, key.mValue.z}});
                }
                for (unsigned k = 0; k < channel.mNumRotationKeys; ++k) {
                    const auto& key = channel.mRotationKeys[k];
                    if (std::isfinite(key.mTime / ticks))
                        target.rotation.push_back(
                            {key.mTime / ticks, {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w}});
                }
                for (unsigned k = 0; k < channel.mNumScalingKeys; ++k) {
                    const auto& key = channel.mScalingKeys[k];
                    if (std::isfinite(key.mTime / ticks))
                        target.scale.push_back({key.mTime / ticks, {key.mValue.x, key.mValue.y, key.mValue.z}});
                }
                const auto byTime = [](const auto& l, const auto& r) { return l.first < r.first; };
                std::stable_sort(target.position.begin(), target.position.end(), byTime);
                std::stable_sort(target.rotation.begin(), target.rotation.end(), byTime);
                std::stable_sort(target.scale.begin(), target.scale.end(), byTime);
                share.giveBack(scratch);
            }
            b.scene->stacks_.push_back(stack);
        }
        return true;
    }

    // Bones, and the nodes on the chain from one bone up to another, are skeleton nodes: a
    // grouping node above the topmost bone (an exporter's armature object) is none. A scene
    // whose meshes have no bones keeps the limbs the file marks (FBX nodes that are neither
    // nulls nor meshes, cameras or lights), so that a skeleton without a skin is seen as one.
    // Other nodes with meshes are meshes, the rest null.
    static void markAttributes(Builder& b)
    {
        for (auto& [node, source] : b.nodes)
            node->attribute_ = AttributeType::Null;
        for (auto& [node, source] : b.meshNodes)
            node->attribute_ = AttributeType::Mesh;
        std::vector<Node*> bones;
        for (unsigned m = 0; !b.meshless && m < b.ai->mNumMeshes; ++m) {
            const aiMesh& mesh = *b.ai->mMeshes[m];
            for (unsigned bi = 0; bi < mesh.mNumBones; ++bi) {
                const auto it = b.byName.find(mesh.mBones[bi]->mName.C_Str());
                if (it != b.byName.end() && it->second->getParent() && it->second->attribute_ != AttributeType::Mesh)
                    bones.push_back(it->second);
            }
        }
        for (Node* bone : bones)
            bone->attribute_ = AttributeType::Skeleton;
        for (Node* bone : bones) {
            std::vector<Node*> chain;
            for (Node* n = bone->getParent(); n && n->getParent(); n = n->getParent()) {
                if (n->attribute_ == AttributeType::Mesh)
                    break;
                if (n->attribute_ == AttributeType::Skeleton) {
                    for (Node* between : chain)
                        between->attribute_ = AttributeType::Skeleton;
                    break;
                }
                chain.push_back(n);
            }
        }
        if (!bones.empty())
            return;
        std::set<std::string> notLimbs;
        for (unsigned i = 0; i < b.ai->mNumCameras; ++i)
            notLimbs.insert(b.ai->mCameras[i]->mName.C_Str());
        for (unsigned i = 0; i < b.ai->mNumLights; ++i)
            notLimbs.insert(b.ai->mLights[i]->mName.C_Str());
        for (auto& [node, source] : b.nodes) {
            // FBX nodes with an attribute name its index; one that is no null, mesh, camera or
            // light is a limb.
            bool isNull = true;
            int32_t attribute = -1;
            if (source == nullptr || !node->getParent() || node->attribute_ != AttributeType::Null ||
                b.meshCount(*source) > 0 || !source->mMetaData || !source->mMetaData->Get("IsNull", isNull) || isNull ||
                !source->mMetaData->Get("DefaultAttributeIndex", attribute) || attribute < 0 ||
                notLimbs.count(node->name_) > 0)
                continue;
            node->attribute_ = AttributeType::Skeleton;
        }
    }

    // What a node of assimp's takes once built (NODE_SHARE_BYTES): a name longer than a string
    // holds in place takes a block of its own, in the node and in the builder's index.
    static uint64_t nodeBytes(const aiNode& node)
    {
        constexpr size_t inPlace = 15;
        return NODE_SHARE_BYTES + (node.mName.length > inPlace ? 2 * (node.mName.length + 1 + HEAP_BLOCK_BYTES) : 0);
    }

    // The tree's nodes, counted before any is made (one more for a root that holds meshes). False
    // when they do not fit in the share.
    static bool takeNodes(const aiNode& root, ModelShare& share)
    {
        uint64_t bytes = NODE_SHARE_BYTES;
        std::vector<const aiNode*> pending{&root};
        while (!pending.empty()) {
            const aiNode* node = pending.back();
            pending.pop_back();
            bytes = addBytes(bytes, nodeBytes(*node));
            for (unsigned c = 0; c < node->mNumChildren; ++c)
                if (node->mChildren[c] != nullptr)
                    pending.push_back(node->mChildren[c]);
        }
        return share.take(bytes);
    }

    static bool build(const aiScene& ai, Scene& scene, std::string& status, ModelShare& share)
    {
        scene.clear();
        if (!takeNodes(*ai.mRootNode, share)) {
            status = share.reason();
            return false;
        }
        Builder b{&ai, &scene, {}, {}, {}, {}, (ai.mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0};
        scene.root_ = std::make_unique<Node>();
        if (!buildTree(b, *scene.root_, *ai.mRootNode)) {
            scene.clear();
            status = "Node tree too deep";
            return false;
        }
        scene.rootOwn_ = scene.root_->local_;
        scene.root_->local_ = axisConversion(ai) * scene.root_->local_;
        // Each node's default pose once, parents first: walked from each node up to the root,
        // every node of a chain of pivots was evaluated again for each node below it.
        for (auto& [node, source] : b.nodes) {
            const Matrix local = node->evaluateLocalTransform();
            node->global_ = node->parent_ ? node->parent_->global_ * local : local;
        }
        readMaterials(ai, scene, scene.materials_);
        markAttributes(b);
        if (!readAnimations(b, share)) {
            scene.clear();
            status = share.reason();
            return false;
        }
        for (auto& [node, source] : b.meshNodes) {
            for (unsigned m = 0; m < source->mNumMeshes; ++m) {
                const unsigned index = source->mMeshes[m];
                if (index >= ai.mNumMeshes)
                    continue;
                const unsigned material = ai.mMeshes[index]->mMaterialIndex;
                node->materials_.push_back(material < scene.materials_.size() ? scene.materials_[material].get()
                                                                              : nullptr);
            }
        }
        if (!buildMeshes(b, share)) {
            scene.clear();
            status = share.reason();
            return false;
        }
        return true;
    }

    // What a mesh is built of: the sizes of its assimp meshes, summed, and the elements any has.
    struct PartCounts
    {
        // Loose corners: those of parts whose corners are not their vertices in order, which
        // buildMesh notes the vertex of.
        uint64_t vertices = 0, corners = 0, looseCorners = 0, faces = 0, bones = 0, weights = 0;
        bool normals = false, tangents = false, uvs = false, colors = false;

        static PartCounts of(const aiMesh& part)
        {
            PartCounts n;
            n.vertices = part.mNumVertices;
            n.faces = part.mNumFaces;
            unsigned next = 0;
            bool straight = true;
            for (unsigned f = 0; f < part.mNumFaces; ++f) {
                const aiFace& face = part.mFaces[f];
                n.corners += face.mNumIndices;
                for (unsigned c = 0; straight && c < face.mNumIndices; ++c)
                    straight = face.mIndices[c] == next++;
            }
            n.looseCorners = straight && next <= part.mNumVertices ? 0 : n.corners;
            n.bones = part.mNumBones;
            for (unsigned bone = 0; bone < part.mNumBones; ++bone)
                n.weights += part.mBones[bone]->mNumWeights;
            n.normals = part.HasNormals();
            n.tangents = part.HasTangentsAndBitangents();
            n.uvs = part.HasTextureCoords(0);
            n.colors = part.HasVertexColors(0);
            return n;
        }

        // Held at the largest value: a node may name one mesh any number of times.
        void add(const PartCounts& part)
        {
            vertices = addBytes(vertices, part.vertices);
            corners = addBytes(corners, part.corners);
            looseCorners = addBytes(looseCorners, part.looseCorners);
            faces = addBytes(faces, part.faces);
            bones = addBytes(bones, part.bones);
            weights = addBytes(weights, part.weights);
            normals = normals || part.normals;
            tangents = tangents || part.tangents;
            uvs = uvs || part.uvs;
            colors = colors || part.colors;
        }
    };

    // What a mesh built of these parts holds, and what its build touches besides for a while, but
    // for what grows with its control points: buildMesh counts those as it merges the vertices
    // (PER_POINT each).
    struct MeshCost
    {
        uint64_t kept = 0;
        uint64_t scratch = 0;
    };

    // A control point's position, and the table's position and vertex for it while it is built.
    static constexpr uint64_t PER_POINT = 2 * sizeof(std::array<double, 3>) + sizeof(uint32_t);
    // The vertices whose points are counted at once: what the count runs ahead of the points by.
    static constexpr unsigned POINT_BLOCK = 1u << 16;

    static uint64_t times(uint64_t count, uint64_t bytes) { return timesBytes(count, bytes); }

    static MeshCost meshCost(const PartCounts& n)
    {
        const uint64_t perCorner = sizeof(int) + (n.normals ? 12 : 0) + (n.tangents ? 24 : 0) + (n.uvs ? 8 : 0) +
                                   (n.colors ? 16 : 0);
        const bool skinned = n.bones > 0;
        MeshCost cost;
        // The mesh in one block with the count of its holders, and the heap's bytes for each
        // block of its lists (as Mesh::heldBytes counts them): points, polygon starts, corners,
        // materials and the elements it has, and a skin's.
        const uint64_t lists = 4 + (n.normals ? 1 : 0) + (n.tangents ? 2 : 0) + (n.uvs ? 1 : 0) + (n.colors ? 1 : 0);
        const uint64_t record = sizeof(Mesh) + 16 + HEAP_BLOCK_BYTES + lists * HEAP_BLOCK_BYTES +
                                (skinned ? sizeof(Skin) + HEAP_BLOCK_BYTES + times(3 + 2 * n.bones, HEAP_BLOCK_BYTES)
                                         : 0);
        // The corners' lists, polygon starts and materials; a skin's runs by point, its
        // influences and cluster lists, and its clusters.
        for (const uint64_t bytes :
             {record, times(n.corners, perCorner), times(n.faces, 2 * sizeof(int)),
              times(n.weights, sizeof(Influence) + sizeof(int) + sizeof(double)),
              skinned ? times(n.vertices, sizeof(uint32_t)) : 0, times(n.bones, 2 * sizeof(Cluster))})
            cost.kept = addBytes(cost.kept, bytes);
        // The control point table's slots (at most half full, a power of two, each written) and
        // each vertex's point; each loose corner's vertex; the weights by vertex.
        uint64_t slots = 64;
        while (slots < UINT64_MAX / 4 && n.vertices * 2 > slots)
            slots *= 2;
        for (const uint64_t bytes :
             {times(slots, sizeof(int)), times(n.vertices, sizeof(int)), times(n.looseCorners, sizeof(unsigned)),
              skinned ? times(n.vertices, 4 + VertexWeights::STRIDE * sizeof(BoneWeight)) : 0,
              times(n.weights, sizeof(BoneWeight))})
            cost.scratch = addBytes(cost.scratch, bytes);
        return cost;
    }

    // The mesh nodes' meshes, each counted against the share before it is built. Nodes that name
    // the same assimp meshes share one mesh (materials follow the meshes), unless the meshes have
    // bones: a skin's bind pose is its node's. False when they do not fit in the share.
    static bool buildMeshes(Builder& b, ModelShare& share)
    {
        const aiScene& ai = *b.ai;
        std::vector<PartCounts> parts(ai.mNumMeshes);
        for (unsigned m = 0; m < ai.mNumMeshes; ++m)
            parts[m] = PartCounts::of(*ai.mMeshes[m]);
        // The meshes to build, each by its first node, and the one each mesh node gets.
        struct Build
        {
            size_t node;
            MeshCost cost;
        };
        std::vector<Build> builds;
        std::vector<size_t> buildOf(b.meshNodes.size());
        std::map<std::vector<unsigned>, size_t> byParts;
        uint64_t kept = 0;
        for (size_t i = 0; i < b.meshNodes.size(); ++i) {
            const aiNode& source = *b.meshNodes[i].second;
            PartCounts counts;
            for (unsigned m = 0; m < source.mNumMeshes; ++m)
                if (source.mMeshes[m] < ai.mNumMeshes)
                    counts.add(parts[source.mMeshes[m]]);
            if (counts.bones == 0) {
                const auto [found,
                            added] = byParts.try_emplace(std::vector<unsigned>(source.mMeshes,
                                                                               source.mMeshes + source.mNumMeshes),
                                                         builds.size());
                if (!added) {
                    buildOf[i] = found->second;
                    continue;
                }
            }
            buildOf[i] = builds.size();
            builds.push_back({i, meshCost(counts)});
            kept = addBytes(kept, builds.back().cost.kept);
        }
        // All of them at once first: a model of far too many meshes is refused before any is built.
        if (!share.fits(kept))
            return false;
        std::vector<std::shared_ptr<Mesh>> meshes(builds.size());
        for (size_t k = 0; k < builds.size(); ++k) {
            const uint64_t estimate = addBytes(builds[k].cost.kept, builds[k].cost.scratch);
            if (!share.take(estimate))
                return false;
            const auto& [node, source] = b.meshNodes[builds[k].node];
            meshes[k] = buildMesh(b, *node, *source, builds[k].node, share);
            if (!meshes[k])
                return false;
            const uint64_t built = addBytes(estimate, times(meshes[k]->controlPoints.size(), PER_POINT));
            share.giveBack(built - std::min(built, meshes[k]->heldBytes()));
        }
        for (size_t i = 0; i < b.meshNodes.size(); ++i)
            b.meshNodes[i].first->mesh_ = meshes[buildOf[i]];
        return true;
    }
};

bool buildScene(const aiScene& ai, Scene& scene, std::string& status, ModelShare& share)
{
    return SceneBuilder::build(ai, scene, status, share);
}

} // namespace qalder::fbx
