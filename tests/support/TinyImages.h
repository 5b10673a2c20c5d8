#pragma once

#include <string>

namespace qalder::test {

/// The bytes of an uncompressed 24-bit 2 x 2 TGA, every pixel grey: the smallest image that
/// the image loader turns into a texture.
std::string tinyTga();

} // namespace qalder::test
