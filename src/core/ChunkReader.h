#pragma once

#include "core/BinaryReader.h"
#include "core/RefBase.h"
#include "core/String.h"

#include <cstdint>

namespace qalder {

class ResourcePool;

/// Base of the readers of chunked formats: the header of the chunk being read (16-bit id,
/// then 32-bit length, in the reader's byte order) and the reason of the first failure. The
/// concrete reader sets the BinaryReader, which it does not own, before use.
class ChunkReader : public qBase
{
public:
    explicit ChunkReader(ResourcePool* pool) : pool_(pool) {}

    /// Reads the next header into the chunk id and length; on failure the error text names
    /// the reader's reason.
    bool readChunkHeader();
    /// Replaces the error text and sets the error flag; always false, for `return setError(..)`.
    bool setError(const String& text);

    void setReader(BinaryReader* reader) { reader_ = reader; }
    BinaryReader* getReader() const { return reader_; }
    ResourcePool* getPool() const { return pool_; }
    uint16_t getChunkId() const { return chunkId_; }
    /// What the length counts is the format's business.
    uint32_t getChunkLength() const { return chunkLength_; }
    bool hasError() const { return error_; }
    String getError() const { return errorText_; }

protected:
    BinaryReader* reader_ = nullptr;
    ResourcePool* pool_ = nullptr;
    uint16_t chunkId_ = 0;
    uint32_t chunkLength_ = 0;
    bool error_ = false;
    String errorText_{"No Error"};
};

} // namespace qalder
