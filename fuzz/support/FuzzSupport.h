#pragma once

#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qalder {
class ResourcePool;
}

namespace qalder::fuzz {

/// Writes the input as the file `name` (folders made as needed) in a scratch folder of this
/// process, made on first use under the temporary folder; returns its full path.
String writeInput(const char* name, const uint8_t* data, size_t size);
/// Writes a fixed file beside the inputs (a texture or shader a material may name).
String writeFixture(const char* name, std::string_view content);
/// One pool with every file loader, made on first use and kept for the whole run.
ResourcePool& fuzzPool();

} // namespace qalder::fuzz
