// Render-job side of the renderer: runs on the render job and reads only the frame's records:
// the surfaces of a pass grouped and drawn as instanced runs.

#include "render/backend/SurfaceBatches.h"

#include "render/backend/RenderJob.h"
#include "render/gl/GLShaderSet.h"

#include <algorithm>
#include <cstring>

namespace qalder {

// Every field stays zero unless the surface has a GPU mesh, a material list and a usable shader
// set, so every such surface shares the key with program 0, which drawBatched skips.
DrawKey DrawKey::of(const RenderSurface& surface)
{
    DrawKey key;
    const RenderTextureList* list = surface.material;
    if (surface.glMesh == nullptr || list == nullptr || list->glShaderSet == nullptr || !list->glShaderSet->isUsable())
        return key;
    key.program = reinterpret_cast<uintptr_t>(list->glShaderSet);
    key.mesh = reinterpret_cast<uintptr_t>(surface.glMesh);
    // The device binds every texture of type 0 to one unit: the last one stays bound.
    for (const RenderTextureInfo& info : *list) {
        if (info.type == 0 && info.glTexture != nullptr)
            key.texture = reinterpret_cast<uintptr_t>(info.glTexture);
    }
    key.primitiveMode = surface.primitiveMode;
    key.firstIndex = surface.firstIndex;
    key.indexCount = surface.indexCount;
    // The colour is compared and hashed by its bits: floats that compare equal but differ in bits,
    // such as 0 and -0, give different keys.
    static_assert(sizeof(key.color) == sizeof(float) * 4, "a colour is four floats");
    const float channels[4] = {list->color.r, list->color.g, list->color.b, list->color.a};
    std::memcpy(key.color, channels, sizeof(key.color));
    key.dualSided = list->dualSided;
    return key;
}

size_t DrawKeyHash::operator()(const DrawKey& key) const
{
    // Each 64-bit word of the key is folded in by xor then multiply, and the high bits are then
    // mixed down so the low bits depend on the whole hash.
    static_assert(sizeof(DrawKey) % sizeof(uint64_t) == 0, "a key is whole words without padding");
    uint64_t words[sizeof(DrawKey) / sizeof(uint64_t)];
    std::memcpy(words, &key, sizeof(DrawKey));
    uint64_t hash = 1469598103934665603ull;
    for (uint64_t word : words)
        hash = (hash ^ word) * 1099511628211ull;
    return size_t(hash ^ (hash >> 29));
}

void SurfaceBatches::arrange(const ScratchArray<RenderPair>& bucket, bool keepOrder)
{
    // keys_ is filled even with keepOrder, since drawBatched reads keyAt at every position;
    // instances_ only gets its room here.
    const uint32_t count = bucket.count();
    keys_.resize(count);
    order_.resize(count);
    instances_.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        keys_[i] = DrawKey::of(*bucket[i].value);
    if (keepOrder) {
        for (uint32_t i = 0; i < count; ++i)
            order_[i] = i;
        return;
    }

    // Neighbours mostly share their key: only a change is looked up.
    groups_.clear();
    groupIndex_.clear();
    groupOf_.resize(count);
    uint32_t current = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The map is consulted only when the key differs from the current group's. try_emplace
        // opens a group numbered by first appearance or returns the group an earlier key already
        // has, so a key split across the bucket still ends in one group.
        if (groups_.empty() || !(keys_[i] == groups_[current].key)) {
            auto [found, made] = groupIndex_.try_emplace(keys_[i], uint32_t(groups_.size()));
            if (made)
                groups_.push_back(Group{keys_[i], 0, 0});
            current = found->second;
        }
        groupOf_[i] = current;
        ++groups_[current].count;
    }
    sortedGroups_.resize(groups_.size());
    for (uint32_t g = 0; g < groups_.size(); ++g)
        sortedGroups_[g] = g;
    // The group numbers are sorted, not the groups, so groups_ keeps the numbering that groupOf_
    // refers to.
    std::sort(sortedGroups_.begin(), sortedGroups_.end(),
              [this](uint32_t a, uint32_t b) { return groups_[a].key < groups_[b].key; });
    uint32_t start = 0;
    for (uint32_t g : sortedGroups_) {
        groups_[g].start = start;
        start += groups_[g].count;
    }
    // Scattering in bucket order keeps each group's surfaces in bucket order; start ends at the
    // group's end. Example: keys A, B, A with B < A give A (count 2) and B (count 1), starts B 0
    // and A 1, and order_ [1, 0, 2].
    for (uint32_t i = 0; i < count; ++i)
        order_[groups_[groupOf_[i]].start++] = i;
}

void RenderJob::drawBatched(const ScratchArray<RenderPair>& bucket, bool keepOrder)
{
    if (bucket.isEmpty())
        return;
    // Pending surfaces first: their programs and meshes decide the order.
    for (const RenderPair& pair : bucket)
        prepareSurface(*pair.value);
    SurfaceBatches& batches = batches_;
    batches.arrange(bucket, keepOrder);
    const uint32_t count = batches.count();
    std::vector<InstanceData>& instances = batches.instances();
    std::vector<Matrix4x4>& palettes = batches.palettes();
    palettes.clear();
    // Instance k belongs to the k-th surface drawn, so a run from k uses consecutive instances; a
    // skinned instance records where its matrices start in the shared palette array.
    for (uint32_t k = 0; k < count; ++k) {
        if (batches.keyAt(k).program == 0)
            continue;
        const RenderPair& pair = bucket[batches.at(k)];
        instances[k] = device_.instanceData(*pair.value, pair.key->transform);
        if (pair.key->skinMatrixCount != 0) {
            instances[k].palette = uint32_t(palettes.size());
            palettes.insert(palettes.end(), pair.key->skinMatrices, pair.key->skinMatrices + pair.key->skinMatrixCount);
        }
    }
    device_.uploadInstances(instances.data(), count);
    device_.uploadPalettes(palettes.data(), uint32_t(palettes.size()));

    // A run is the longest stretch of equal keys in drawing order; with keepOrder only bucket
    // neighbours can join, so a repeated key may take several draws.
    uint32_t k = 0;
    while (k < count) {
        const DrawKey& key = batches.keyAt(k);
        const RenderPair& pair = bucket[batches.at(k)];
        const auto* program = reinterpret_cast<const GLShaderSet*>(key.program);
        if (program == nullptr) {
            ++k;
            continue;
        }
        // A game's own program may take its matrices as uniforms: it draws alone.
        if (!program->instanced) {
            drawSurface(pair);
            ++k;
            continue;
        }
        uint32_t end = k + 1;
        while (end < count && batches.keyAt(end) == key)
            ++end;
        device_.drawInstances(pair.value, nullptr, k, end - k);
        k = end;
    }
}

} // namespace qalder
