#pragma once

#include "loaders/fbx/scene/SceneChecks.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qalder::fbx::check {

/// A start tag of an XML file: its name, its attributes with the entities decoded, and where its
/// content begins.
struct XmlTag
{
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string>> attributes;
    bool empty = false;
    size_t contentStart = 0;

    const std::string* attribute(std::string_view key) const
    {
        for (const auto& [candidate, value] : attributes)
            if (is(candidate, key))
                return &value;
        return nullptr;
    }
};

/// The entities the XML parser decodes; an attribute compared raw would miss "&#35;id".
std::string decodeEntities(std::string_view raw);
/// Moves pos past the next start tag and fills tag; false when no start tag is left. End tags
/// are reported with a name that starts with '/'. Comments, CDATA and declarations are skipped
/// as the parser skips them, so nothing inside them counts.
bool nextTag(std::string_view text, size_t& pos, XmlTag& tag);

} // namespace qalder::fbx::check
