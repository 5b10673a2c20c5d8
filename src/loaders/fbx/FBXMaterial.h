#pragma once

#include "core/Map.h"
#include "loaders/fbx/FBXReader.h"
#include "resources/Material.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qalder {

class Color;

/// The materials of one node, keyed by their resource names.
using FBXMaterialMap = Map<String, SharedPtr<Material>>;

/// The regular files of a model's folder, read once per model: every node's materials look
/// their textures up in it by name in any case.
class FBXModelFolder
{
public:
    /// The folder's file whose name is base in lower case, as folder + name; empty for none.
    std::string find(const std::string& base, const std::string& folder);

    /// What a stored texture file name became in this model.
    struct ResolvedTexture
    {
        /// The name it loads under.
        String name;
        /// The pool could not load it: the model's other materials do not try again.
        bool failed = false;
    };
    /// The texture a stored file name resolved to earlier in this model, or null.
    ResolvedTexture* resolvedTexture(const std::string& stored)
    {
        const auto found = textures_.find(stored);
        return found == textures_.end() ? nullptr : &found->second;
    }
    ResolvedTexture& setResolvedTexture(const std::string& stored, const String& name)
    {
        return textures_.try_emplace(stored, ResolvedTexture{name}).first->second;
    }

private:
    struct Entry
    {
        std::string lower, name;
        /// Listed as a regular file; a link or an entry of unknown type is looked at when its
        /// name matches.
        bool regular;
    };
    /// The folder's entries in the order it lists them.
    std::optional<std::vector<Entry>> files_;
    /// Stored texture file names and what became of them.
    std::unordered_map<std::string, ResolvedTexture> textures_;
};

/// Turns the surface materials of one node into engine Materials; the mesh reader registers
/// those its surfaces use.
class FBXMaterial : public FBXReader
{
public:
    /// folder, shared by the model's readers, saves listing the model's folder per node.
    explicit FBXMaterial(ResourcePool* pool, FBXModelFolder* folder = nullptr)
        : FBXReader(pool), folder_(folder ? folder : &ownFolder_)
    {
    }
    virtual ~FBXMaterial() = default;

    /// A null material succeeds and makes nothing. Materials are skinned when the model already
    /// has joint records.
    virtual bool read(const fbx::Material* source, const SharedPtr<Model>& model);

    FBXMaterialMap materials;

private:
    /// True when the first diffuse file texture loaded and was attached.
    bool readTexture(const fbx::Material& source, const SharedPtr<Material>& material);
    /// Diffuse colour times factor; black when either is missing.
    bool readColor(const fbx::Material& source, Color& color);

    FBXModelFolder ownFolder_;
    FBXModelFolder* folder_;
};

} // namespace qalder
