#pragma once

#include <pugixml.hpp>

#include <string_view>

namespace qalder::fbx::check {

/// Reads the bytes into the document as assimp's XML layer reads them: UTF-8 text up to its
/// first NUL byte, entities, DOCTYPE and attribute whitespace decoded by the same parser. A
/// malformed text leaves what was read before the fault in the document; the result says so.
pugi::xml_parse_result readXml(std::string_view bytes, pugi::xml_document& document);

/// An attribute's value as assimp takes it, up to a NUL an entity may have decoded to; null
/// when the element has no such attribute (the first of that name counts).
const char* attributeOf(pugi::xml_node element, const char* name);

} // namespace qalder::fbx::check
