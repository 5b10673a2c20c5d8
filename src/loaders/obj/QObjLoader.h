#pragma once

#include "core/BinaryReader.h"
#include "core/ChunkReader.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "scene/Object.h"
#include "scene/ObjectLoader.h"

#include <cstdint>

namespace qalder {

/// Base of the qObj chunk readers: the object being built (none yet).
class qObjChunkReader : public ChunkReader
{
public:
    explicit qObjChunkReader(ResourcePool* pool) : ChunkReader(pool) {}

    SharedPtr<Object> object;
};

/// Walks the sub-chunks of a qObj main chunk.
class qObjObjectCR : public qObjChunkReader
{
public:
    explicit qObjObjectCR(ResourcePool* pool) : qObjChunkReader(pool) {}

    /// Walks the sub-chunks until their lengths reach mainLength - 6 or a header cannot be
    /// read. False only for an object header (0xF001) whose first byte is not 0.
    bool read(BinaryReader& reader, SharedPtr<Object>& target, uint32_t mainLength);
};

/// Checks the engine's chunked object files (main chunk 0xF00D) and reports what is wrong;
/// their content is not built yet, so no file gives an object.
class qObjLoader : public ObjectLoader
{
public:
    explicit qObjLoader(ResourcePool* resourcePool) : ObjectLoader(resourcePool) {}

    /// Always empty, after an error line when the file cannot be opened and an info line
    /// when its chunks are malformed.
    SharedPtr<Object> load(const String& path) override;
};

} // namespace qalder
