#include "loaders/fbx/scene/XmlDocument.h"

#include <cstring>

namespace qalder::fbx::check {

pugi::xml_parse_result readXml(std::string_view bytes, pugi::xml_document& document)
{
    // assimp hands the parser a C string with every construct kept, comments and the DOCTYPE among them.
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes.data()) : bytes.size();
    return document.load_buffer(bytes.data(), length, pugi::parse_full, pugi::encoding_utf8);
}

const char* attributeOf(pugi::xml_node element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? attribute.value() : nullptr;
}

} // namespace qalder::fbx::check
