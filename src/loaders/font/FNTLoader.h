#pragma once

#include "resources/ResourceLoader.h"

#include <cstdint>

namespace qalder {

class BinaryReader;
class BitmapFont;

/// Reads binary BMFont files (version 3) into a BitmapFont; the text and XML variants are not
/// read. Registers nothing with the pool: each request reads the file again.
class FNTLoader : public ResourceLoader
{
public:
    explicit FNTLoader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The font, or empty with the parse code in the error text. A file that does not begin
    /// with "BMF" is a fatal error.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;
    /// Reads the version and the blocks after the magic: 0, or -2 for an unknown block type,
    /// -3 for a version other than 3, -4 for a cut-short block or a missing required block.
    int parseBinary(BitmapFont& font, std::istream& stream);

private:
    int readCommon(BitmapFont& font, BinaryReader& reader, uint32_t size);
    int readPages(BitmapFont& font, BinaryReader& reader, uint32_t size);
    int readChars(BitmapFont& font, BinaryReader& reader, uint32_t size);
    int readKerning(BitmapFont& font, BinaryReader& reader, uint32_t size);
};

} // namespace qalder
