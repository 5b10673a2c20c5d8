#pragma once

#include "core/SharedPtr.h"
#include "core/String.h"
#include "resources/ResourceLoader.h"

namespace qalder {

/// Stands in for Wavefront OBJ files, whose content the engine does not read yet: every file
/// gives an empty Model registered under its id, with a warning that names the file.
class OBJLoader : public ResourceLoader
{
public:
    explicit OBJLoader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The new Model without surfaces, after a warning that names the file; the stream is not
    /// read.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;
};

} // namespace qalder
