#pragma once

#include "core/SharedPtr.h"
#include "core/String.h"
#include "resources/Material.h"
#include "resources/ResourceLoader.h"

namespace qalder {

class BinaryReader;
class Shader;

/// Reads qMAT material files: "QM", the form letter 'A', then text lines naming shaders (V, G,
/// F), textures (D), the draw mode (M) and the type (T). Every request reads the file again:
/// materials are not registered and keep an empty name. Shaders are made per load, textures
/// come from the pool.
class QMATLoader : public ResourceLoader
{
public:
    explicit QMATLoader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The new Material, or empty after a warning.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;

    /// The line loop of the text form; empty on a failing shader line, a line over 511
    /// characters or a read error.
    SharedPtr<Material> loadText(BinaryReader& reader, const SharedPtr<Material>& material, const String& folder);
    /// The Shader of a V, G or F line, or null when its file does not exist.
    SharedPtr<Shader> parseShaderLine(const String& line, const String& folder, int stage);
    /// True when the line names an image the pool gives; the texture then has the slot and
    /// is in info.
    bool parseTextureLine(const String& line, const String& folder, int slot, TextureInfo& info);
    static qDrawMode parseDrawMode(const String& line);
    static qMaterialType parseMaterialType(const String& line);
    /// The line without spaces, tabs, carriage returns and line feeds.
    static String stripLine(const char* line);
};

} // namespace qalder
