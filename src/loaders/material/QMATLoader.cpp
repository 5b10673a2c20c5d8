#include "loaders/material/QMATLoader.h"

#include "core/BinaryReader.h"
#include "core/Error.h"
#include "core/Log.h"
#include "loaders/image/ImageLoader.h"
#include "resources/ResourceFile.h"
#include "resources/ResourcePool.h"
#include "resources/Shader.h"
#include "resources/ShaderSet.h"
#include "resources/Texture.h"

#include <fstream>

namespace qalder {

namespace {

/// Longest line plus its terminating zero.
constexpr uint32_t lineBufferSize = 512;

/// Everything after the first '=' without double quotes; false without '='.
bool lineValue(const String& line, String& value)
{
    uint32_t equals = line.findFirst('=');
    if (equals >= line.length())
        return false;
    // "V=" has an empty value; subString would refuse the position after the end.
    value = equals + 1 < line.length() ? line.subString(equals + 1) : String();
    value.removeAll('"');
    return true;
}

} // namespace

SharedPtr<Resource> QMATLoader::Load(std::istream& stream, const String& id)
{
    // Filled by the part that fails, if one does.
    error = String();
    BinaryReader reader(stream, 0);
    char magic[3] = {};
    // A file too short for the magic is no material file either.
    if (!reader.readBytes(magic, 3) || magic[0] != 'Q' || magic[1] != 'M') {
        error = String("QMATLoader::Load: ", id, " is not a Qalder Material File");
        Logger::warning(error);
        return SharedPtr<Resource>();
    }
    SharedPtr<Material> material(new Material(MT_OPAQUE));
    String folder = getFileDirectory(id);
    SharedPtr<Material> result;
    if (magic[2] == 'A')
        result = loadText(reader, material, folder);
    else if (magic[2] == 'B')
        reportError(1, "Binary qMAT doesn't exist yet! What the hell is going on!?");
    if (!result) {
        // The part that failed, so that a model whose material this is can say why.
        error = String("qMATLoader::Load: Failed loading parts of ", id,
                       error.isEmpty() ? String() : String(": ", error));
        Logger::warning(error);
    }
    return result;
}

SharedPtr<Material> QMATLoader::loadText(BinaryReader& reader, const SharedPtr<Material>& material,
                                         const String& folder)
{
    std::istream& stream = reader.stream();
    SharedPtr<ShaderSet> shaderSet(new ShaderSet());
    char buffer[lineBufferSize];
    while (stream.peek() != std::char_traits<char>::eof()) {
        reader.readLine(buffer, lineBufferSize);
        // A longer line stops getline in its fail state, as does a read error: the loop
        // would never move on, so the load ends here.
        if (stream.bad() || (stream.fail() && !stream.eof())) {
            error = String("a line is longer than ", String(lineBufferSize - 1), " characters, or reading failed");
            return SharedPtr<Material>();
        }
        String line = stripLine(buffer);
        char key = line.isEmpty() ? '\0' : line[0];
        switch (key) {
        case 'V':
        case 'G':
        case 'F': {
            int stage = key == 'V' ? 1 : key == 'G' ? 2 : 3;
            SharedPtr<Shader> shader = parseShaderLine(line, folder, stage);
            if (!shader)
                return SharedPtr<Material>();
            shaderSet->addShader(shader.get());
            break;
        }
        case 'M': material->set_mode(parseDrawMode(line)); break;
        case 'T': material->set_type(parseMaterialType(line)); break;
        case 'D': {
            TextureInfo info;
            if (parseTextureLine(line, folder, 0, info))
                material->textures.add(info);
            break;
        }
        default: break;
        }
        if (stream.eof())
            break;
    }
    if (stream.bad()) {
        error = "reading failed";
        return SharedPtr<Material>();
    }
    // Set after the last line, so M and T lines anywhere leave the shaders in place.
    material->shaderSet = shaderSet;
    return material;
}

SharedPtr<Shader> QMATLoader::parseShaderLine(const String& line, const String& folder, int stage)
{
    String path;
    if (!lineValue(line, path)) {
        Logger::error("qMATLoader::parseShaderLine : invalid shader line!");
        path = line;
    }
    String fullPath = folder + path;
    std::ifstream file;
    if (!openResourceFile(fullPath.view(), file)) {
        Logger::error(String("qMATLoader::parseShaderLine :", fullPath, " doesn't exist!"));
        error = String("the shader ", fullPath, " doesn't exist");
        return SharedPtr<Shader>();
    }
    return SharedPtr<Shader>(new Shader(fullPath, stage));
}

bool QMATLoader::parseTextureLine(const String& line, const String& folder, int slot, TextureInfo& info)
{
    String path;
    if (!lineValue(line, path) || pool == nullptr)
        return false;
    // Any other loader could be this one again: a material naming itself recursed until the
    // stack ran out.
    String id = folder + path;
    ResourceLoader* loader = pool->findLoader(id);
    if (loader == nullptr)
        return false;
    if (dynamic_cast<ImageLoader*>(loader) == nullptr) {
        Logger::error(String("qMATLoader::parseTextureLine : ", id, " is not an image"));
        return false;
    }
    SharedPtr<Texture> texture = pool->getTexture(id);
    if (!texture)
        return false;
    texture->type = slot;
    info.texture = texture;
    return true;
}

qDrawMode QMATLoader::parseDrawMode(const String& line)
{
    String value;
    if (!lineValue(line, value))
        return DM_NORMAL;
    if (value.compare("ADDITIVE", false) == 0)
        return DM_ADDITIVE;
    if (value.compare("EMISSIVE", false) == 0)
        return DM_EMISSIVE;
    return DM_NORMAL;
}

qMaterialType QMATLoader::parseMaterialType(const String& line)
{
    String value;
    if (!lineValue(line, value))
        return MT_OPAQUE;
    if (value.compare("TRANSPARENT", false) == 0)
        return MT_TRANSPARENT;
    if (value.compare("TRANSLUCENT", false) == 0)
        return MT_TRANSLUCENT;
    if (value.compare("SKIN", false) == 0)
        return qMT_SKIN;
    return MT_OPAQUE;
}

String QMATLoader::stripLine(const char* line)
{
    String cleaned;
    for (const char* c = line; *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
            cleaned += *c;
    }
    return cleaned;
}

} // namespace qalder
