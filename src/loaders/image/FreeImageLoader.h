#pragma once

#include "loaders/image/ImageLoader.h"

namespace qalder {

/// Decodes one image format with FreeImage into a Texture that it caches in its pool. The
/// format is fixed per extension, never detected.
class FreeImageLoader : public ImageLoader
{
public:
    /// formatCode: FreeImage's format number, an ImageFormat for the formats the pool registers.
    FreeImageLoader(ResourcePool* owner, int formatCode) : ImageLoader(owner), format(formatCode) {}

    /// The registered Texture named by id (type 0, clamp to edge on all three axes); a
    /// refused registration still returns it. Empty, without a message, when the stream
    /// does not decode.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;
    bool getImageInfo(std::istream& stream, ImageInfo& info) override;

    int format;
};

} // namespace qalder
