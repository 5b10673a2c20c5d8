#pragma once

#include "core/Array.h"
#include "core/ChunkReader.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ResourceLoader.h"

#include <cstdint>
#include <ios>

namespace qalder {

class Color;

/// Reads the meshes and materials of 3DS files into one Model; hierarchy, transforms, lights,
/// cameras and keyframes are not read. Keeps no state between loads.
class A3DSLoader : public ResourceLoader
{
public:
    explicit A3DSLoader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The Model, or empty after an error line.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;
};

/// Base of the 3DS chunk readers: the model that every reader of one load builds. Chunk
/// lengths count the 6-byte header.
class A3DSChunkReader : public ChunkReader
{
public:
    explicit A3DSChunkReader(ResourcePool* owner) : ChunkReader(owner) {}

    void attach(BinaryReader* reader, const SharedPtr<Model>& target);
    /// The NUL-terminated name filling the payload of the chunk whose header was just read.
    bool readName(String& name);

protected:
    /// Reads the header of the next child of a chunk of this length, counting its length into
    /// consumed; false when the children fill the chunk or no header can be read.
    bool nextChild(uint32_t& consumed, uint32_t length);
    /// Where the chunk whose header was just read ends by its declared length (at its header
    /// when the length is below the header's); -1 when the stream cannot tell.
    std::streamoff chunkEnd() const;
    /// Moves to the end a handled chunk declared, unless the reader failed: a payload shorter
    /// or longer than its reader expects can never shift the chunks that follow.
    void endChunk(std::streamoff end);
    /// Skips the payload of the chunk whose header was just read.
    void skipChunk();
    /// Bytes from the read position to the end of the stream.
    uint64_t bytesLeftInStream() const;

    SharedPtr<Model> model;
};

/// The material map: keyed by the material's resource name.
using A3DSMaterialMap = Map<String, SharedPtr<Material>>;

/// The main chunk (0x4D4D): the file version and the editor chunks.
class A3DSMainCR : public A3DSChunkReader
{
public:
    explicit A3DSMainCR(ResourcePool* owner) : A3DSChunkReader(owner) {}

    bool read(BinaryReader* reader, const SharedPtr<Model>& target, uint32_t length);
};

/// The materials of one editor chunk (0xAFFF chunks), all kept in one map.
class A3DSMaterialCR : public A3DSChunkReader
{
public:
    explicit A3DSMaterialCR(ResourcePool* owner) : A3DSChunkReader(owner) {}

    /// Reads one material, stores it in the map and registers it with the pool.
    virtual bool read(BinaryReader* reader, const SharedPtr<Model>& target, uint32_t length);
    bool readColor(Color& color);
    bool readTextureMap(const SharedPtr<Material>& material);

    A3DSMaterialMap materials;
};

/// The editor chunk (0x3D3D): materials and named objects.
class A3DSModelCR : public A3DSChunkReader
{
public:
    explicit A3DSModelCR(ResourcePool* owner) : A3DSChunkReader(owner) {}

    virtual bool read(BinaryReader* reader, const SharedPtr<Model>& target, uint32_t length);
    /// A named object (0x4000): its name, then its triangle meshes.
    bool readNamedObject(A3DSMaterialMap& materials);
};

/// One triangle mesh (0x4100): builds its Mesh, with a vertex per smoothing-group normal,
/// and the surfaces of its material groups.
class A3DSMeshCR : public A3DSChunkReader
{
public:
    explicit A3DSMeshCR(ResourcePool* owner) : A3DSChunkReader(owner) {}

    virtual bool read(BinaryReader* reader, const SharedPtr<Model>& target, A3DSMaterialMap& materialMap,
                      uint32_t length, const String& name);
    bool readVertices();
    bool readFaces();
    bool readMaterialGroup();
    bool readSmoothingGroups();
    bool readTexCoords();
    /// The Mesh: positions, texture coordinates, one normal per vertex and smoothing set.
    bool buildVertices();
    void buildSurfaces(A3DSMaterialMap& materialMap);

    struct Face
    {
        uint32_t index[3];
    };

    String objectName;
    Array<Vector3> vertices;
    Array<Vector2> texCoords;
    Array<uint32_t> smoothingGroups;
    Array<Face> faces;
    bool zeroArea = false;
    SharedPtr<Mesh> mesh;
    Map<String, Array<uint16_t>> materialGroups;
};

} // namespace qalder
