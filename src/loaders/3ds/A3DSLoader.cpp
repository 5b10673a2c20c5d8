/*
 * Loads a 3DS file into a Model by walking its chunk tree. Each chunk has a six-byte header whose
 * length counts the header, followed by its data and child chunks. Load checks the main chunk and
 * gives its children to A3DSMainCR, which hands the editor chunk to A3DSModelCR. That reader
 * collects materials through one A3DSMaterialCR map keyed "model:mat_name" and gives each named
 * object's triangle meshes to an A3DSMeshCR. Every reader walks its children with nextChild,
 * chunkEnd and endChunk, so a child that reads less or more than its length still leaves the
 * stream at its sibling. A failed mesh is left out with a warning, while a failed material or
 * version read fails the file.
 */
#include "loaders/3ds/A3DSLoader.h"

#include "core/BinaryReader.h"
#include "core/Color.h"
#include "core/Log.h"
#include "loaders/NormalSlots.h"
#include "resources/ResourcePool.h"
#include "resources/SurfaceAssembly.h"
#include "resources/Texture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace qalder {

namespace {

// The chunk ids the readers act on; each reader skips any id it does not list.
constexpr uint16_t mainChunk = 0x4D4D;
constexpr uint16_t fileVersionChunk = 0x0002;
constexpr uint16_t editorChunk = 0x3D3D;
constexpr uint16_t meshVersionChunk = 0x3D3E;
constexpr uint16_t materialChunk = 0xAFFF;
constexpr uint16_t materialNameChunk = 0xA000;
constexpr uint16_t materialColorChunk = 0xA020;
// Colours come as floats (0x0010, and gamma-corrected 0x0013) or as bytes (0x0011, and
// gamma-corrected 0x0012), as the tools that write 3DS files lay them out.
constexpr uint16_t floatColorChunk = 0x0010;
constexpr uint16_t byteColorChunk = 0x0011;
constexpr uint16_t gammaByteColorChunk = 0x0012;
constexpr uint16_t gammaFloatColorChunk = 0x0013;
constexpr uint16_t textureMapChunk = 0xA200;
constexpr uint16_t mapFileNameChunk = 0xA300;
constexpr uint16_t namedObjectChunk = 0x4000;
constexpr uint16_t triangleMeshChunk = 0x4100;
constexpr uint16_t vertexListChunk = 0x4110;
constexpr uint16_t faceListChunk = 0x4120;
constexpr uint16_t materialGroupChunk = 0x4130;
constexpr uint16_t texCoordChunk = 0x4140;
constexpr uint16_t smoothingGroupChunk = 0x4150;

// A chunk's length counts these six header bytes, so its payload (data and children) is the length
// minus six.
constexpr uint32_t headerSize = 6;
/// Object and material-group names are read up to this many bytes.
constexpr uint32_t maxNameBytes = 64;

/// The payload bytes of a chunk of this length; a length below the header's has none.
uint32_t payloadOf(uint32_t length)
{
    // A length of 4 gives 0 here rather than wrapping to nearly 2^32.
    return length >= headerSize ? length - headerSize : 0;
}

} // namespace

SharedPtr<Resource> A3DSLoader::Load(std::istream& stream, const String& id)
{
    SharedPtr<Model> model(new Model(id));
    BinaryReader reader(stream, 0);
    A3DSMainCR mainReader(pool);
    mainReader.attach(&reader, model);
    // The first header must be the main chunk with a nonzero length; its payload is then read as a
    // list of children.
    mainReader.readChunkHeader();
    if (reader.hasError()) {
        Logger::error(String("A3DSLoader: Failed reading chunks from 3DS file:", id, ": ", reader.getError()));
        return SharedPtr<Resource>();
    }
    if (mainReader.getChunkId() != mainChunk || mainReader.getChunkLength() == 0) {
        Logger::error(String(id, "Invalid 3DS file!"));
        return SharedPtr<Resource>();
    }
    if (!mainReader.read(&reader, model, mainReader.getChunkLength())) {
        Logger::error(String("Failed parsing main chunk: ", mainReader.getError()));
        return SharedPtr<Resource>();
    }
    sortSurfaces(*model);
    // When the pool does not take the model, the model the pool already holds under id is returned
    // in place of this one.
    if (pool != nullptr && !pool->registerResource(model.get()))
        return pool->getModel(id);
    return model;
}

void A3DSChunkReader::attach(BinaryReader* reader, const SharedPtr<Model>& target)
{
    setReader(reader);
    model = target;
}

bool A3DSChunkReader::readName(String& name)
{
    // Before allocating, the length must be at least 7 so the payload has room for a NUL, and the
    // payload must fit in what the stream still holds.
    uint32_t length = chunkLength_;
    // The payload holds the name and its NUL; a wild length must not size the buffer.
    if (length < headerSize + 1 || length - headerSize > bytesLeftInStream())
        return setError(String("A3DSMaterialCR: Error reading material name!", "Name chunk length ", String(length),
                               " does not fit the file"));
    uint32_t size = length - headerSize;
    std::vector<char> bytes(size);
    if (!reader_->readBytes(bytes.data(), size))
        return setError(String("A3DSMaterialCR: Error reading material name!", reader_->getError()));
    // The name runs to the first NUL within the first size - 1 bytes, so the last byte never
    // enters it: "Wood\0" (5 bytes) gives "Wood", and "ABC" with no NUL gives "AB".
    name = String(bytes.data(), static_cast<uint32_t>(strnlen(bytes.data(), size - 1)));
    return true;
}

bool A3DSChunkReader::nextChild(uint32_t& consumed, uint32_t length)
{
    // Unsigned, as the format's writers meant it: a length below the header's walks on.
    if (consumed >= length - headerSize || !readChunkHeader())
        return false;
    // consumed counts the payload bytes already taken at this level, including any data ahead of
    // the children. For an editor chunk of length 106 (payload 100) with children of lengths 40
    // and 60, consumed goes to 40, then 100, and the walk ends. A header that cannot be read also
    // ends the walk, and callers return true as if the list had ended.
    consumed += chunkLength_;
    return true;
}

std::streamoff A3DSChunkReader::chunkEnd() const
{
    // Call right after nextChild, while the stream stands just past the header. The result is -1
    // when tellg fails, which endChunk takes as leaving the stream where it is.
    const std::streamoff here = reader_->stream().tellg();
    return here < 0 ? -1 : here + static_cast<std::streamoff>(payloadOf(chunkLength_));
}

void A3DSChunkReader::endChunk(std::streamoff end)
{
    // Moves forward by whatever the child's reader left unread, or back when it read past its own
    // length. Either way the next header is read where the parent's lengths put it.
    if (reader_->hasError() || end < 0)
        return;
    std::istream& stream = reader_->stream();
    const std::streamoff here = stream.tellg();
    if (here < 0 || here == end)
        return;
    if (end > here)
        reader_->seek(static_cast<uint32_t>(end - here), 2);
    else
        stream.seekg(end);
}

void A3DSChunkReader::skipChunk()
{
    // The stream ends up at the chunk's end, so callers continue without calling endChunk.
    reader_->seek(chunkLength_ - headerSize, 2);
}

uint64_t A3DSChunkReader::bytesLeftInStream() const
{
    std::istream& stream = reader_->stream();
    std::streamoff here = stream.tellg();
    if (here < 0)
        return 0;
    // The size is measured by seeking to the end and back. An unknown position gives 0, which
    // makes readName refuse.
    stream.seekg(0, std::ios_base::end);
    std::streamoff end = stream.tellg();
    stream.seekg(here, std::ios_base::beg);
    return end > here ? static_cast<uint64_t>(end - here) : 0;
}

bool A3DSMainCR::read(BinaryReader* reader, const SharedPtr<Model>& target, uint32_t length)
{
    attach(reader, target);
    uint32_t consumed = 0;
    while (nextChild(consumed, length)) {
        const std::streamoff end = chunkEnd();
        switch (chunkId_) {
        case fileVersionChunk: {
            uint32_t version = 0;
            // The version is read and dropped.
            if (!reader_->readUInt32(&version, 1))
                return setError(String("Failed to read file version:", reader_->getError()));
            break;
        }
        case editorChunk: {
            A3DSModelCR editor(pool_);
            // Passing chunkLength_ makes the editor's own walk end at the editor chunk's end.
            if (!editor.read(reader_, model, chunkLength_))
                return setError(String("Failed to read file: ", editor.getError()));
            break;
        }
        default: skipChunk(); continue;
        }
        endChunk(end);
    }
    return true;
}

bool A3DSModelCR::read(BinaryReader* reader, const SharedPtr<Model>& target, uint32_t length)
{
    attach(reader, target);
    // One material reader serves the whole editor chunk, so its map holds every material read so
    // far, and each named object's meshes are matched against it.
    A3DSMaterialCR materialReader(pool_);
    uint32_t consumed = 0;
    while (nextChild(consumed, length)) {
        const std::streamoff end = chunkEnd();
        switch (chunkId_) {
        case meshVersionChunk: {
            uint32_t version = 0;
            if (!reader_->readUInt32(&version, 1))
                return setError(String("Failed to read file version:", reader_->getError()));
            break;
        }
        case namedObjectChunk:
            // False only when the object's name cannot be read; a failed mesh inside it is left
            // out without failing the file.
            if (!readNamedObject(materialReader.materials))
                return false;
            break;
        case materialChunk:
            if (!materialReader.read(reader_, model, chunkLength_))
                return setError(String("Error while parsing material: ", materialReader.getError()));
            break;
        default: skipChunk(); continue;
        }
        endChunk(end);
    }
    return true;
}

bool A3DSModelCR::readNamedObject(A3DSMaterialMap& materials)
{
    uint32_t length = chunkLength_;
    std::streamoff payloadStart = reader_->stream().tellg();
    char bytes[maxNameBytes];
    uint32_t nameBytes = 0;
    bool terminated = false;
    // The name is read byte by byte, up to 64 bytes, stopping after the NUL. consumed then starts
    // at that count, so "Box\0" gives the name "Box" and 4 bytes already taken.
    while (nameBytes < maxNameBytes && reader_->readBytes(&bytes[nameBytes], 1)) {
        if (bytes[nameBytes++] == '\0') {
            terminated = true;
            break;
        }
    }
    if (reader_->hasError())
        return setError(String("Error while reading named Object: ", reader_->getError()));
    String name(bytes, terminated ? nameBytes - 1 : nameBytes);

    uint32_t consumed = nameBytes;
    while (nextChild(consumed, length)) {
        // Only triangle meshes are read; every other child is skipped.
        if (chunkId_ != triangleMeshChunk) {
            skipChunk();
            continue;
        }
        const std::streamoff meshEnd = chunkEnd();
        A3DSMeshCR meshReader(pool_);
        if (!meshReader.read(reader_, model, materials, chunkLength_, name)) {
            Logger::warning(String("A3DSLoader: Left out a triangle mesh of ", name,
                                   String(" in ", model->name, ": ", meshReader.getError())));
            // The mesh may have stopped anywhere in its data: go on after the named object, but
            // never back over bytes already read (a named object whose length ends before its
            // mesh would send the walk round the same bytes for ever).
            const std::streamoff here = reader_->stream().tellg();
            // With payloadStart 1000 and length 206, end is 1200. A mesh that failed at 1150 skips
            // the 50 bytes left, while one that stopped at 1250 seeks nowhere.
            const std::streamoff end = payloadStart + payloadOf(length);
            if (!reader_->hasError() && payloadStart >= 0 && here >= 0 && end > here)
                reader_->seek(static_cast<uint32_t>(end - here), 2);
            break;
        }
        endChunk(meshEnd);
    }
    return true;
}

bool A3DSMaterialCR::read(BinaryReader* reader, const SharedPtr<Model>& target, uint32_t length)
{
    attach(reader, target);
    SharedPtr<Material> material(new Material(MT_OPAQUE));
    uint32_t consumed = 0;
    while (nextChild(consumed, length)) {
        const std::streamoff end = chunkEnd();
        switch (chunkId_) {
        case materialNameChunk: {
            String name;
            if (!readName(name))
                return false;
            // The model-name prefix makes the key match the group names that readMaterialGroup
            // builds.
            material->name = String(model->name, ":mat_", name);
            break;
        }
        case materialColorChunk:
            if (!readColor(material->color))
                return false;
            break;
        case textureMapChunk:
            if (!readTextureMap(material))
                return false;
            break;
        default: skipChunk(); continue;
        }
        endChunk(end);
    }
    // Inserted only after all subchunks, so a name chunk anywhere in the material sets its key.
    // The pool's answer is not used.
    materials.insert(material->name, material);
    if (pool_ != nullptr)
        pool_->registerResource(material.get());
    return true;
}

bool A3DSMaterialCR::readColor(Color& color)
{
    uint32_t length = chunkLength_;
    uint32_t consumed = 0;
    // Each colour subchunk overwrites the one before, so the last wins: a byteColorChunk followed
    // by a gammaByteColorChunk leaves the gamma bytes. Floats get alpha 1 and bytes get alpha 255.
    while (nextChild(consumed, length)) {
        const std::streamoff end = chunkEnd();
        switch (chunkId_) {
        case floatColorChunk:
        case gammaFloatColorChunk: {
            float rgb[3] = {};
            if (!reader_->readFloat(rgb, 3))
                return setError(String("A3DSMaterialCR: Error reading color:", reader_->getError()));
            color.setValue(rgb[0], rgb[1], rgb[2], 1.0f);
            break;
        }
        case byteColorChunk:
        case gammaByteColorChunk: {
            uint8_t rgb[3] = {};
            if (!reader_->readBytes(rgb, 3))
                return setError(String("A3DSMaterialCR: Error reading color:", reader_->getError()));
            color.setValue(rgb[0], rgb[1], rgb[2], uint8_t(255));
            break;
        }
        default: skipChunk(); continue;
        }
        endChunk(end);
    }
    return true;
}

bool A3DSMaterialCR::readTextureMap(const SharedPtr<Material>& material)
{
    uint32_t length = chunkLength_;
    uint32_t consumed = 0;
    String fileName;
    // A file name that cannot be read stops the walk, and the false return fails the material and,
    // through A3DSModelCR, the whole file.
    bool nameRead = true;
    while (nextChild(consumed, length)) {
        if (chunkId_ == mapFileNameChunk) {
            const std::streamoff end = chunkEnd();
            if (!readName(fileName)) {
                nameRead = false;
                break;
            }
            endChunk(end);
        } else {
            skipChunk();
        }
    }
    // Texture files lie beside the model.
    if (pool_ != nullptr) {
        // The path is the directory of the model's name plus the file name. The texture is added
        // only when the pool returns one.
        if (SharedPtr<Texture> texture = pool_->getTexture(getFileDirectory(model->name) + fileName)) {
            TextureInfo info;
            info.texture = texture;
            material->textures.add(info);
        }
    }
    return nameRead;
}

bool A3DSMeshCR::read(BinaryReader* reader, const SharedPtr<Model>& target, A3DSMaterialMap& materialMap,
                      uint32_t length, const String& name)
{
    attach(reader, target);
    objectName = name;
    uint32_t consumed = 0;
    // The subchunk readers append, and any failure returns false so that the named object drops
    // this mesh.
    while (nextChild(consumed, length)) {
        const std::streamoff end = chunkEnd();
        bool ok = true;
        switch (chunkId_) {
        case vertexListChunk: ok = readVertices(); break;
        case faceListChunk: ok = readFaces(); break;
        case texCoordChunk: ok = readTexCoords(); break;
        default: skipChunk(); continue;
        }
        if (!ok)
            return false;
        endChunk(end);
    }
    // buildVertices must run before buildSurfaces because it rewrites the face indices that the
    // surfaces are built from.
    if (!buildVertices())
        return false;
    buildSurfaces(materialMap);
    if (zeroArea)
        Logger::warning(String("A3DSMeshCR::read() :", model->name, " has some 0 area surfaces."));
    return true;
}

bool A3DSMeshCR::readVertices()
{
    uint32_t payload = payloadOf(chunkLength_);
    uint16_t count = 0;
    if (!reader_->readUInt16(&count, 1))
        return setError(String("Error reading vertex count: ", reader_->getError()));
    // The count is 16-bit, and the payload must hold the 2-byte count plus 12 bytes per vertex,
    // checked in 64 bits before allocating: 100 vertices need 1202 bytes. Vertices are appended,
    // so several vertex lists join into one.
    if (2 + uint64_t(count) * 12 > payload)
        return setError(
            String("Error reading vertices: ", String(uint32_t(count)), " vertices do not fit their chunk"));
    std::vector<float> values(size_t(count) * 3);
    if (!reader_->readFloat(values.data(), uint32_t(values.size())))
        return setError(String("Error reading vertices: ", reader_->getError()));
    vertices.setCapacity(vertices.count() + count);
    for (uint32_t i = 0; i < count; ++i)
        vertices.add(Vector3(values[i * 3], values[i * 3 + 1], values[i * 3 + 2]));
    return true;
}

bool A3DSMeshCR::readFaces()
{
    uint32_t length = chunkLength_;
    uint32_t payload = payloadOf(length);
    uint16_t count = 0;
    if (!reader_->readUInt16(&count, 1))
        return setError(String("Error reading face count: ", reader_->getError()));
    // Each face is 8 bytes: three indices and a fourth word that is read and dropped.
    uint64_t dataBytes = 2 + uint64_t(count) * 8;
    if (dataBytes > payload)
        return setError(String("Error reading faces: ", String(uint32_t(count)), " faces do not fit their chunk"));
    std::vector<uint16_t> values(size_t(count) * 4);
    if (!reader_->readUInt16(values.data(), uint32_t(values.size())))
        return setError(String("Error reading faces: ", reader_->getError()));
    faces.setCapacity(faces.count() + count);
    for (uint32_t i = 0; i < count; ++i)
        faces.add(Face{{values[i * 4], values[i * 4 + 1], values[i * 4 + 2]}});

    // Subchunks follow the face data in the same payload, so consumed starts past it: 10 faces
    // give 82 bytes.
    uint32_t consumed = static_cast<uint32_t>(dataBytes);
    while (nextChild(consumed, length)) {
        const std::streamoff end = chunkEnd();
        bool ok = true;
        switch (chunkId_) {
        case materialGroupChunk: ok = readMaterialGroup(); break;
        case smoothingGroupChunk: ok = readSmoothingGroups(); break;
        default: skipChunk(); continue;
        }
        if (!ok)
            return false;
        endChunk(end);
    }
    return true;
}

bool A3DSMeshCR::readMaterialGroup()
{
    uint32_t payload = payloadOf(chunkLength_);
    char bytes[maxNameBytes];
    uint32_t nameBytes = 0;
    while (nameBytes < maxNameBytes && reader_->readBytes(&bytes[nameBytes], 1)) {
        if (bytes[nameBytes++] == '\0')
            break;
    }
    uint16_t count = 0;
    reader_->readUInt16(&count, 1);
    if (reader_->hasError())
        return setError(String("Error while reading Material group: ", reader_->getError()));
    // Without a NUL the last byte is dropped.
    String name(bytes, nameBytes - 1);
    // The name, the 2-byte count and 2 bytes per index must all fit in the payload.
    if (nameBytes + 2 + uint64_t(count) * 2 > payload)
        return setError(String("Error while reading material group: ", String(uint32_t(count)),
                               " face indices do not fit their chunk"));
    // An empty group creates no map entry.
    if (count == 0)
        return true;
    std::vector<uint16_t> indices(count);
    if (!reader_->readUInt16(indices.data(), count))
        return setError(String("Error while reading material group: ", reader_->getError()));
    // Groups with the same name add to one list.
    Array<uint16_t>& group = materialGroups.getOrInsert(String(model->name, ":mat_", name));
    for (uint16_t face : indices) {
        // Indices are checked against every face read so far, including faces from earlier face
        // lists.
        if (face >= faces.count())
            return setError(String("Error while reading material group: face ", String(uint32_t(face)),
                                   String(" beyond the ", String(faces.count()), " faces")));
        group.add(face);
    }
    return true;
}

bool A3DSMeshCR::readSmoothingGroups()
{
    if (faces.isEmpty())
        return setError("Error reading smoothing groups: they come before any face");
    // One 32-bit mask per face read so far, so 10 faces need 40 bytes. A later chunk replaces the
    // earlier masks.
    if (uint64_t(faces.count()) * 4 > payloadOf(chunkLength_))
        return setError(
            String("Error reading smoothing groups: ", String(faces.count()), " faces do not fit the chunk"));
    std::vector<uint32_t> masks(faces.count());
    if (!reader_->readUInt32(masks.data(), faces.count()))
        return setError(String("Error reading smoothing groups: ", reader_->getError()));
    smoothingGroups.clear();
    smoothingGroups.setCapacity(faces.count());
    for (uint32_t mask : masks)
        smoothingGroups.add(mask);
    return true;
}

bool A3DSMeshCR::readTexCoords()
{
    uint32_t payload = payloadOf(chunkLength_);
    uint16_t count = 0;
    if (!reader_->readUInt16(&count, 1))
        return setError(String("Error reading texture coordinate count: ", reader_->getError()));
    // Two floats per coordinate, after the 2-byte count: 2 + 8 bytes per coordinate.
    if (2 + uint64_t(count) * 8 > payload)
        return setError(
            String("Error reading texture coords: ", String(uint32_t(count)), " coordinates do not fit their chunk"));
    std::vector<float> values(size_t(count) * 2);
    if (!reader_->readFloat(values.data(), uint32_t(values.size())))
        return setError(String("Error reading texture coords: ", reader_->getError()));
    texCoords.setCapacity(texCoords.count() + count);
    for (uint32_t i = 0; i < count; ++i)
        texCoords.add(Vector2(values[i * 2], values[i * 2 + 1]));
    return true;
}

bool A3DSMeshCR::buildVertices()
{
    uint32_t vertexCount = vertices.count();
    // Every index is checked before any is used, so the lookups below stay in range.
    for (uint32_t f = 0; f < faces.count(); ++f) {
        for (uint32_t index : faces[f].index) {
            if (index >= vertexCount)
                return setError(String("Error reading faces: face ", String(f),
                                       String(" names vertex ", String(index), String(" of ", String(vertexCount)))));
        }
    }
    // UVs are used only when there is exactly one per vertex.
    bool useTexCoords = texCoords.count() == vertexCount;
    if (!useTexCoords && !texCoords.isEmpty())
        Logger::warning(
            String("A3DSMeshCR::read() :", model->name,
                   String(" has ", String(texCoords.count()),
                          String(" texture coordinates for ", String(vertexCount), " vertices; ignored."))));

    // One chain per vertex, with corners numbered f * 3 + k.
    VNormalChains chains(vertexCount, size_t(faces.count()) * 3);
    mesh = SharedPtr<Mesh>(new Mesh(String(model->name, ":mesh-", objectName)));
    for (uint32_t f = 0; f < faces.count(); ++f) {
        const uint32_t* index = faces[f].index;
        Vector3 normal;
        // A zero-area face adds no normal, and its corners join no chain, so they keep their
        // original indices.
        if (!vertices[index[0]].triangleNormal(vertices[index[1]], vertices[index[2]], normal)) {
            zeroArea = true;
            continue;
        }
        // A face without a mask uses group 0.
        uint32_t group = f < smoothingGroups.count() ? smoothingGroups[f] : 0;
        for (uint32_t k = 0; k < 3; ++k)
            chains.add(index[k], f * 3 + k, normal, group);
    }

    mesh->positions = vertices;
    if (useTexCoords)
        mesh->uvs = texCoords;
    mesh->normals.setCapacity(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        // After the merge, the first slot's normal becomes the vertex's own at its original index.
        chains.merge(v);
        mesh->normals.add(chains.first(v).sum);
    }
    // Every further slot of a vertex becomes a vertex of its own.
    for (uint32_t v = 0; v < vertexCount; ++v) {
        for (uint32_t s = chains.first(v).next; s != VNormal::noSlot; s = chains[s].next) {
            uint32_t added = mesh->positions.add(vertices[v]);
            if (useTexCoords)
                mesh->uvs.add(texCoords[v]);
            mesh->normals.add(chains[s].sum);
            for (uint32_t corner : chains.corners(chains[s]))
                faces[corner / 3].index[corner % 3] = added;
        }
    }
    if (pool_ != nullptr)
        pool_->registerResource(mesh.get());
    return true;
}

void A3DSMeshCR::buildSurfaces(A3DSMaterialMap& materialMap)
{
    // The lambda reads the faces after buildVertices has remapped them.
    addMaterialRuns(*model, mesh, objectName, faces.count(), materialGroups, materialMap,
                    [this](uint32_t face) -> const uint32_t(&)[3] { return faces[face].index; });
}

} // namespace qalder
