#include "core/ChunkReader.h"

namespace qalder {

bool ChunkReader::readChunkHeader()
{
    // The second read returns at once when the first failed: the reader's error is sticky.
    reader_->readUInt16(&chunkId_, 1);
    reader_->readUInt32(&chunkLength_, 1);
    if (!reader_->hasError())
        return true;
    return setError(String("Failed reading chunk header: ") + reader_->getError());
}

bool ChunkReader::setError(const String& text)
{
    errorText_ = text;
    error_ = true;
    return false;
}

} // namespace qalder
