#include "loaders/fbx/FBXMaterial.h"

#include "core/Color.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace qalder {

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

std::string FBXModelFolder::find(const std::string& base, const std::string& folder)
{
    if (!files_) {
        files_.emplace();
        // Listed straight through the system: a path object per entry cost more than the rest
        // of the lookup.
        if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                    continue;
                std::string name(entry->d_name);
                files_->push_back({lowerCase(name), std::move(name), entry->d_type == DT_REG});
            }
            closedir(dir);
        }
    }
    // Links and entries of unknown type count when they lead to a regular file: only those whose
    // name matches are looked at, as a folder of linked files would cost a look at each.
    for (const Entry& entry : *files_) {
        if (entry.lower != base)
            continue;
        struct stat status;
        if (entry.regular || (stat((folder + entry.name).c_str(), &status) == 0 && S_ISREG(status.st_mode)))
            return folder + entry.name;
    }
    return std::string();
}

namespace {

/// The file in the model's folder whose name is the stored name's last part, in any case;
/// empty when there is none. Tools store names of the machine that wrote the file.
std::string besideModel(const std::string& stored, const String& modelId, FBXModelFolder& listing)
{
    const size_t slash = stored.find_last_of("/\\");
    const std::string base = lowerCase(slash == std::string::npos ? stored : stored.substr(slash + 1));
    if (base.empty())
        return std::string();
    return listing.find(base, getFileDirectory(toForwardSlashes(modelId)).c_str());
}

} // namespace

bool FBXMaterial::read(const fbx::Material* source, const SharedPtr<Model>& model)
{
    model_ = model;
    if (source == nullptr)
        return true;
    if (pool_ == nullptr)
        return setError("Resource pool not set for Material reader!");
    SharedPtr<Material> material(new Material(model->bindPoses.isEmpty() ? MT_OPAQUE : qMT_SKIN));
    material->name = String(model->name, ":mat_", source->name.c_str());
    // A textured material keeps the default colour.
    if (!readTexture(*source, material))
        readColor(*source, material->color);
    materials.insert(material->name, material);
    return true;
}

bool FBXMaterial::readTexture(const fbx::Material& source, const SharedPtr<Material>& material)
{
    if (source.diffuseTextures.empty())
        return false;
    const fbx::FileTexture& file = source.diffuseTextures.front();
    // The name as the file stores it, relative names taken from the game's folder; when that
    // does not open, the file of its base name beside the model.
    // The nodes of a model mostly name the same few files: each name is resolved once, and one
    // that does not load is not tried again (a missing file costs a listing of its folder).
    FBXModelFolder::ResolvedTexture* resolved = folder_->resolvedTexture(file.fileName);
    if (resolved == nullptr) {
        String name(file.fileName.c_str());
        if (!pool_->hasResource(name) && !std::ifstream(toForwardSlashes(name).c_str()).is_open()) {
            const std::string beside = besideModel(file.fileName, model_->name, *folder_);
            if (!beside.empty())
                name = String(beside.c_str());
        }
        resolved = &folder_->setResolvedTexture(file.fileName, name);
    }
    if (resolved->failed)
        return false;
    SharedPtr<Texture> texture = pool_->getTexture(resolved->name);
    if (!texture) {
        resolved->failed = true;
        return false;
    }
    TextureInfo info;
    info.transform.setScale(float(file.scaleU), float(file.scaleV), 1.0f);
    info.texture = texture;
    material->textures.add(info);
    return true;
}

bool FBXMaterial::readColor(const fbx::Material& source, Color& color)
{
    if (!source.hasDiffuseColor || !source.hasDiffuseFactor) {
        color.setValue(0.0f, 0.0f, 0.0f, 1.0f);
        return true;
    }
    const double f = source.diffuseFactor;
    color.setValue(float(source.diffuseColor[0] * f), float(source.diffuseColor[1] * f),
                   float(source.diffuseColor[2] * f), 1.0f);
    return true;
}

} // namespace qalder
