#include "loaders/md5/MD5Loader.h"

#include "animation/ModelAnimation.h"
#include "core/BinaryReader.h"
#include "core/Log.h"
#include "math/AABox.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "resources/Mesh.h"
#include "resources/ResourceFile.h"
#include "resources/ResourcePool.h"
#include "resources/SurfaceAssembly.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

namespace qalder {

namespace {

constexpr uint32_t lineCapacity = 512;

bool beginsWith(std::string_view token, char a, char b, char c = '\0')
{
    return !token.empty() && (token[0] == a || token[0] == b || (c != '\0' && token[0] == c));
}

/// The unit rotation whose vector part the MD5 formats store; w is the negative root.
Quaternion md5Rotation(float x, float y, float z)
{
    float rest = 1.0f - x * x - y * y - z * z;
    return Quaternion(x, y, z, rest < 0.0f ? 0.0f : -std::sqrt(rest));
}

/// A file named beside the index: the index's folder (with its '/') and the name; an index
/// id without '/' has its files named bare.
String besideIndex(const Model& model, const String& name)
{
    return getFileDirectory(model.name) + name;
}

} // namespace

SharedPtr<Resource> MD5Loader::Load(std::istream& stream, const String& id)
{
    SharedPtr<Model> model(new Model(id));
    BinaryReader reader(stream, 0);
    MD5MainCR mainReader(pool);
    if (!mainReader.read(&reader, model)) {
        error = String("Failed parsing main header: ", mainReader.getError());
        Logger::warning(error);
        return SharedPtr<Resource>();
    }
    if (pool != nullptr && !pool->registerResource(model.get()))
        Logger::warning("Resource already registered, but still the loader was called. What the HELL are you doing!?");
    return model;
}

// ---------------------------------------------------------------------------------------------
// Lines and tokens

void MD5StreamReader::setInput(BinaryReader* reader, const SharedPtr<Model>& target)
{
    reader_ = reader;
    model_ = target;
    measured_ = false;
}

bool MD5StreamReader::setError(const String& text)
{
    errorText_ = text;
    error_ = true;
    return false;
}

bool MD5StreamReader::atEnd() const
{
    return reader_->stream().eof();
}

uint32_t MD5StreamReader::reservable(int64_t count)
{
    if (count <= 0 || reader_ == nullptr)
        return 0;
    // Measured once per reader, then counted down line by line: seeking a file stream drops
    // its buffer.
    if (!measured_) {
        measured_ = true;
        bytesLeft_ = 0;
        std::istream& stream = reader_->stream();
        std::streamoff here = stream.tellg();
        if (here >= 0) {
            stream.seekg(0, std::ios_base::end);
            std::streamoff end = stream.tellg();
            stream.seekg(here, std::ios_base::beg);
            bytesLeft_ = end > here ? uint64_t(end - here) : 0;
        }
    }
    // The last line may end without a line feed, so one more record than bytes can follow.
    return static_cast<uint32_t>(std::min<int64_t>({count, int64_t(bytesLeft_) + 1, INT32_MAX}));
}

bool MD5StreamReader::readSection(const char* endedEarly)
{
    int result = readLines();
    if (result == TR_NEXT)
        return setError(endedEarly);
    return result == TR_DONE;
}

int MD5StreamReader::readLines()
{
    if (reader_ == nullptr)
        return TR_FAIL;
    std::istream& stream = reader_->stream();
    while (true) {
        uint32_t taken = reader_->readLine(line_, lineCapacity);
        // Too long a line stops getline in its fail state without reaching the end.
        if (stream.bad() || (stream.fail() && !stream.eof())) {
            setError(String("MD5StreamReader: Error while reading line. Make sure lines do not exceed ",
                            String(lineCapacity), " characters."));
            return TR_FAIL;
        }
        bytesLeft_ -= std::min<uint64_t>(bytesLeft_, taken);
        // Short of the end of the stream the line feed was taken too.
        length_ = stream.eof() ? taken : taken - 1;
        lineHasReturn_ = std::memchr(line_, '\r', length_) != nullptr;
        bool comment = length_ >= 2 && line_[0] == '/' && line_[1] == '/';
        if (!comment) {
            position_ = 0;
            // Even an empty line hands one (empty) token over.
            do {
                std::string_view token = nextToken();
                if (token.size() > 1 && token[0] == '/' && token[1] == '/')
                    break;
                int result = parseToken(token);
                if (result == TR_FAIL || result == TR_DONE)
                    return result;
                if (result == TR_NEXT_LINE)
                    break;
            } while (position_ < length_);
        }
        if (stream.eof())
            return TR_NEXT;
    }
}

std::string_view MD5StreamReader::nextToken()
{
    uint32_t start = position_;
    if (start >= length_) {
        position_ = length_;
        return std::string_view();
    }
    // A blank ends the token and belongs to it; a tab ends it and begins the next.
    uint32_t end = length_;
    for (uint32_t i = start + 1; i < length_; ++i) {
        if (line_[i] == ' ') {
            end = i + 1;
            break;
        }
        if (line_[i] == '\t') {
            end = i;
            break;
        }
    }
    position_ = end;
    const char* text = line_ + start;
    uint32_t size = end - start;
    // Carriage returns are no separators and may stand inside a token: join its parts.
    if (lineHasReturn_ && std::memchr(text, '\r', size) != nullptr) {
        char* joined = scratch_[scratchTurn_];
        scratchTurn_ ^= 1;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < size; ++i) {
            if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                joined[kept++] = text[i];
        }
        return std::string_view(joined, kept);
    }
    // Otherwise separators stand only at the ends.
    while (size > 0 && (text[0] == ' ' || text[0] == '\t')) {
        ++text;
        --size;
    }
    while (size > 0 && text[size - 1] == ' ')
        --size;
    return std::string_view(text, size);
}

int MD5StreamReader::toInt(std::string_view token)
{
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+'))
        negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

float MD5StreamReader::toFloat(std::string_view token)
{
    // Powers of ten that a double holds exactly.
    static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = token.data();
    const char* end = p + token.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    // The files write plain decimals: up to 15 digits make an exact integer, and one division
    // by an exact power of ten rounds once.
    uint64_t mantissa = 0;
    int digits = 0;
    int scale = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits)
        mantissa = mantissa * 10 + uint64_t(*p - '0');
    if (p != end && *p == '.') {
        for (++p; p != end && *p >= '0' && *p <= '9'; ++p, ++digits, ++scale)
            mantissa = mantissa * 10 + uint64_t(*p - '0');
    }
    if (digits > 0 && digits <= 15 && (p == end || (*p != 'e' && *p != 'E'))) {
        double value = double(mantissa) / exact[scale];
        return float(negative ? -value : value);
    }
    // Exponents, long mantissas, infinities: the library's reading. Text that is no number
    // reads as 0, as the formats' own tools read it.
    const char* first = token.data();
    if (first != token.data() + token.size() && *first == '+')
        ++first;
    float value = 0.0f;
    if (std::from_chars(first, token.data() + token.size(), value).ec != std::errc())
        return 0.0f;
    return value;
}

String MD5StreamReader::unquoted(std::string_view token)
{
    String name(token);
    name.removeAll('"');
    return name;
}

// ---------------------------------------------------------------------------------------------
// Index file

int MD5MainCR::parseToken(std::string_view token)
{
    int result = TR_NEXT;
    if (token == "anim") {
        animFiles.add(String(nextToken()));
        result = TR_NEXT_LINE;
    } else if (token == "mesh") {
        meshFile = String(nextToken());
        result = TR_NEXT_LINE;
    } else if (token == "mtllib") {
        materialFile = String(nextToken());
        result = TR_NEXT_LINE;
    } else if (beginsWith(token, 'a', 'm')) {
        return TR_FAIL;
    }
    // The index ends where the file does.
    return atEnd() ? TR_DONE : result;
}

bool MD5MainCR::read(BinaryReader* reader, const SharedPtr<Model>& target)
{
    setInput(reader, target);
    if (!readSection("MD5MainCR: failed to parse .md5 file"))
        return false;

    String meshPath = besideIndex(*model_, meshFile);
    std::ifstream meshStream;
    if (!openResourceFile(meshPath.view(), meshStream))
        return setError(String("MD5MainCR: couldn't open .md5mesh file:", meshPath));
    BinaryReader meshReader(meshStream, 0);
    MD5ModelCR modelReader(pool_);
    if (!modelReader.read(&meshReader, model_, besideIndex(*model_, materialFile)))
        return setError(String("Failed to read file: ", modelReader.getError()));

    for (const String& animFile : animFiles) {
        String animPath = besideIndex(*model_, animFile);
        std::ifstream animStream;
        if (!openResourceFile(animPath.view(), animStream))
            return setError(String("MD5MainCR: couldn't open .md5anim file:", animPath));
        uint32_t dot = animFile.findLast('.');
        String animName = dot < animFile.length() ? animFile.subString(0, dot) : animFile;
        BinaryReader animReader(animStream, 0);
        MD5AnimCR animCR(pool_);
        if (!animCR.read(&animReader, animName, model_)) {
            // An animation made for another skeleton cannot pose this one, but the model can do
            // without it.
            if (animCR.otherSkeleton) {
                Logger::warning(String("MD5MainCR: Left out the animation ", animName,
                                       String(" (", animPath, "): ", animCR.getError())));
                continue;
            }
            return setError(String("Failed to read file: ", animCR.getError()));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// md5mesh header, joints and material library

int MD5ModelCR::parseToken(std::string_view token)
{
    if (token == "MD5Version") {
        version = String(nextToken());
        return TR_NEXT_LINE;
    }
    if (token == "numJoints") {
        jointCount = nextInt();
        ++headerValues;
    } else if (token == "numMeshes") {
        meshCount = nextInt();
        ++headerValues;
    } else if (beginsWith(token, 'M', 'n')) {
        return TR_FAIL;
    }
    return headerValues >= 2 ? TR_DONE : TR_NEXT;
}

bool MD5ModelCR::read(BinaryReader* reader, const SharedPtr<Model>& target, const String& materialPath)
{
    setInput(reader, target);
    if (!readSection("No MD5 mesh file specific parameters specified"))
        return false;
    if (version != "10")
        return setError("Invalid MD5 file version");
    if (jointCount <= 0 || meshCount <= 0)
        return setError("Invalid MD5 mesh file specific parameters");

    MD5SkeletonCR skeleton(pool_);
    if (!skeleton.read(reader, model_, jointCount))
        return setError(String("Failed to read file: ", skeleton.getError()));

    std::ifstream materialStream;
    if (!openResourceFile(materialPath.view(), materialStream))
        return setError(String("Couldn't open material file:", materialPath));
    BinaryReader materialReader(materialStream, 0);
    MD5MaterialCR materials(pool_);
    if (!materials.read(&materialReader, model_))
        return setError(String("Failed to read file: ", materials.getError()));

    MD5MeshCR meshes(pool_);
    if (!meshes.read(reader, model_, materials.materials, skeleton.bindTransforms, meshCount))
        return setError(String("Failed to read file: ", meshes.getError()));
    return true;
}

int MD5SkeletonCR::parseToken(std::string_view token)
{
    if (!inJoints) {
        if (token == "joints") {
            inJoints = true;
            return TR_NEXT_LINE;
        }
        return TR_NEXT;
    }
    if (!parseJoint(token))
        return TR_FAIL;
    return --jointsLeft == 0 ? TR_DONE : TR_NEXT_LINE;
}

bool MD5SkeletonCR::parseJoint(std::string_view nameToken)
{
    qBindPose record;
    record.name = unquoted(nameToken);
    record.parent = nextInt();
    nextToken();
    float x = nextFloat();
    float y = nextFloat();
    float z = nextFloat();
    nextToken();
    nextToken();
    float qx = nextFloat();
    float qy = nextFloat();
    float qz = nextFloat();
    // The skeleton attaches each bone to a bone built before it.
    if (record.parent >= int(bindTransforms.count()))
        return setError(String("Invalid MD5 joint parent specified: joint ", String(bindTransforms.count()),
                               String(" names parent ", String(record.parent))));
    record.pose = Transform(md5Rotation(qx, qy, qz), Vector3(x, y, z), Vector3(1.0f, 1.0f, 1.0f));
    bindTransforms.add(record.pose);
    model_->bindPoses.add(record);
    return true;
}

bool MD5SkeletonCR::read(BinaryReader* reader, const SharedPtr<Model>& target, int jointCount)
{
    setInput(reader, target);
    jointsLeft = jointCount;
    uint32_t room = reservable(jointCount);
    bindTransforms.setCapacity(room);
    model_->bindPoses.setCapacity(model_->bindPoses.count() + room);
    if (!readSection("No MD5 joint data specified"))
        return false;
    return int(bindTransforms.count()) == jointCount;
}

int MD5MaterialCR::parseToken(std::string_view token)
{
    int result = TR_NEXT;
    if (token == "mtl") {
        currentName = String(nextToken());
        result = TR_NEXT_LINE;
    } else if (token == "qmat") {
        String path = besideIndex(*model_, String(nextToken()));
        // Without a pool (a loader used on its own) no material is fetched.
        if (pool_ != nullptr) {
            SharedPtr<Material> material = pool_->getMaterial(path);
            if (!material)
                return TR_FAIL;
            materials.insert(currentName, material);
        }
        result = TR_NEXT_LINE;
    } else if (beginsWith(token, 'm', 'q')) {
        return TR_FAIL;
    }
    return atEnd() ? TR_DONE : result;
}

bool MD5MaterialCR::read(BinaryReader* reader, const SharedPtr<Model>& target)
{
    setInput(reader, target);
    if (!readSection("No MD5 material data specified"))
        return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mesh blocks

int MD5MeshCR::parseToken(std::string_view token)
{
    int result = TR_NEXT;
    switch (state_) {
    case SS_OUTSIDE:
        if (token == "mesh") {
            state_ = SS_SHADER;
            result = TR_NEXT_LINE;
        }
        break;
    case SS_SHADER: result = parseShader(token); break;
    default: result = parseSection(token); break;
    }
    if (result == TR_FAIL)
        return TR_FAIL;
    return blocksLeft_ == 0 ? TR_DONE : result;
}

int MD5MeshCR::parseShader(std::string_view token)
{
    if (token != "shader") {
        setError("Invalid MD5 mesh name specified");
        return TR_FAIL;
    }
    meshes.emplace_back();
    meshes.back().shader = nextName();
    state_ = SS_VERTS;
    return TR_NEXT_LINE;
}

int MD5MeshCR::parseSection(std::string_view token)
{
    static const char* const countWords[] = {"numverts", "numtris", "numweights"};
    static const char* const recordWords[] = {"vert", "tri", "weight"};
    const int section = state_ - SS_VERTS;
    MeshData& mesh = meshes.back();
    int& left = section == 0 ? mesh.vertsLeft : section == 1 ? mesh.trisLeft : mesh.weightsLeft;

    if (left == 0) {
        if (token != countWords[section])
            return TR_NEXT;
        int count = nextInt();
        if (count < 0) {
            setError(String("Invalid MD5 ", countWords[section], " specified"));
            return TR_FAIL;
        }
        uint32_t room = reservable(count);
        switch (section) {
        case 0: mesh.vertices.reserve(room); break;
        case 1: mesh.triangles.reserve(room); break;
        default: mesh.weights.reserve(room); break;
        }
        left = count;
        // A count of 0 leaves the list waiting for its count: the block is never complete.
        return TR_NEXT;
    } else {
        if (token != recordWords[section]) {
            setError(String("Invalid MD5 ", recordWords[section], " specified"));
            return TR_FAIL;
        }
        bool ok = section == 0 ? parseVert(mesh) : section == 1 ? parseTri(mesh) : parseWeight(mesh);
        if (!ok)
            return TR_FAIL;
        if (--left > 0)
            return TR_NEXT_LINE;
    }
    if (state_ == SS_WEIGHTS) {
        state_ = SS_OUTSIDE;
        --blocksLeft_;
    } else {
        ++state_;
    }
    return TR_NEXT_LINE;
}

bool MD5MeshCR::parseVert(MeshData& mesh)
{
    VertexData vertex;
    nextToken();
    nextToken();
    vertex.u = nextFloat();
    vertex.v = nextFloat();
    nextToken();
    vertex.firstWeight = nextInt();
    vertex.weightCount = nextInt();
    mesh.vertices.push_back(vertex);
    return true;
}

bool MD5MeshCR::parseTri(MeshData& mesh)
{
    TriData triangle;
    nextToken();
    for (int& corner : triangle.index)
        corner = nextInt();
    mesh.triangles.push_back(triangle);
    return true;
}

bool MD5MeshCR::parseWeight(MeshData& mesh)
{
    WeightData weight;
    nextToken();
    weight.joint = nextInt();
    weight.bias = nextFloat();
    nextToken();
    weight.position.x = nextFloat();
    weight.position.y = nextFloat();
    weight.position.z = nextFloat();
    mesh.weights.push_back(weight);
    return true;
}

bool MD5MeshCR::read(BinaryReader* reader, const SharedPtr<Model>& target, const MD5MaterialMap& materialMap,
                     const Array<Transform>& bindJoints, int meshCount)
{
    setInput(reader, target);
    blocksLeft_ = meshCount;
    meshes.reserve(reservable(meshCount));
    if (!readSection("No MD5 mesh data specified"))
        return false;
    if (!checkIndices(bindJoints))
        return false;
    buildMeshes(materialMap, bindJoints);
    return int(meshes.size()) == meshCount;
}

bool MD5MeshCR::checkIndices(const Array<Transform>& bindJoints)
{
    for (const MeshData& mesh : meshes) {
        const int64_t weightCount = int64_t(mesh.weights.size());
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            const VertexData& vertex = mesh.vertices[v];
            if (vertex.firstWeight < 0 || vertex.weightCount < 0 ||
                int64_t(vertex.firstWeight) + vertex.weightCount > weightCount)
                return setError(String("Invalid MD5 vert weights specified: vertex ", String(uint32_t(v)),
                                       String(" of mesh ", mesh.shader)));
        }
        for (const WeightData& weight : mesh.weights) {
            if (weight.joint < 0 || weight.joint >= int(bindJoints.count()))
                return setError(String("Invalid MD5 weight joint specified: ", String(weight.joint),
                                       String(" in mesh ", mesh.shader)));
        }
        const int vertexCount = int(mesh.vertices.size());
        for (const TriData& triangle : mesh.triangles) {
            for (int corner : triangle.index) {
                if (corner < 0 || corner >= vertexCount)
                    return setError(
                        String("Invalid MD5 tri vertex specified: ", String(corner), String(" in mesh ", mesh.shader)));
            }
        }
    }
    return true;
}

void MD5MeshCR::skinVertex(const MeshData& mesh, const Array<Transform>& bindJoints, const VertexData& vertex,
                           Vector3& position, float weights[4], uint32_t indices[4])
{
    position = Vector3(0.0f, 0.0f, 0.0f);
    for (int slot = 0; slot < 4; ++slot) {
        weights[slot] = 0.0f;
        indices[slot] = 0;
    }
    for (int i = 0; i < vertex.weightCount; ++i) {
        const WeightData& weight = mesh.weights[size_t(vertex.firstWeight) + size_t(i)];
        const Transform& joint = bindJoints[uint32_t(weight.joint)];
        position += (joint.get_position() + joint.get_quaternion().rotVector3(weight.position)) * weight.bias;
        if (i < 4) {
            weights[i] = weight.bias;
            indices[i] = uint32_t(weight.joint);
        }
    }
}

void MD5MeshCR::buildMeshes(const MD5MaterialMap& materialMap, const Array<Transform>& bindJoints)
{
    for (const MeshData& block : meshes) {
        // Nothing to draw: no mesh, no surface.
        if (block.triangles.empty())
            continue;
        SharedPtr<Mesh> mesh(new Mesh(String(model_->name, ":mesh-", block.shader)));
        const uint32_t vertexCount = uint32_t(block.vertices.size());
        mesh->positions.setCapacity(vertexCount);
        mesh->normals.setCapacity(vertexCount);
        mesh->uvs.setCapacity(vertexCount);
        mesh->boneWeights.setCapacity(vertexCount);
        mesh->boneIndices.setCapacity(vertexCount * 4);
        for (const VertexData& vertex : block.vertices) {
            Vector3 position;
            float weights[4];
            uint32_t indices[4];
            skinVertex(block, bindJoints, vertex, position, weights, indices);
            mesh->positions.add(position);
            mesh->boneWeights.add(Vector4(weights[0], weights[1], weights[2], weights[3]));
            for (uint32_t index : indices)
                mesh->boneIndices.add(index);
            mesh->normals.add(Vector3(0.0f, 0.0f, 0.0f));
            mesh->uvs.add(Vector2(0.0f, 0.0f));
        }

        // The files wind the other way round: store c, b, a. A vertex keeps the normal of the
        // first triangle that uses it.
        std::vector<bool> touched(vertexCount, false);
        mesh->indices.setCapacity(uint32_t(block.triangles.size()) * 3);
        for (const TriData& triangle : block.triangles) {
            const uint32_t a = uint32_t(triangle.index[0]);
            const uint32_t b = uint32_t(triangle.index[1]);
            const uint32_t c = uint32_t(triangle.index[2]);
            Vector3 normal;
            if (!mesh->positions[a].triangleNormal(mesh->positions[b], mesh->positions[c], normal))
                continue;
            for (uint32_t corner : {c, b, a}) {
                if (!touched[corner]) {
                    touched[corner] = true;
                    mesh->normals[corner] = -normal;
                    mesh->uvs[corner] = Vector2(block.vertices[corner].u, block.vertices[corner].v);
                }
                mesh->indices.add(corner);
            }
        }
        if (mesh->indices.isEmpty())
            continue;

        const uint32_t found = materialMap.find(block.shader);
        const SharedPtr<Material> material = found != materialMap.count() ? materialMap.valueAt(found)
                                                                          : SharedPtr<Material>();
        model_->surfaces.add(makeSurface(mesh, material, {0, mesh->indices.count(), 0, vertexCount - 1}, block.shader));
        if (pool_ != nullptr)
            pool_->registerResource(mesh.get());
    }
    model_->surfaces.sort();
}

// ---------------------------------------------------------------------------------------------
// md5anim header and body

int MD5AnimCR::parseToken(std::string_view token)
{
    if (token == "MD5Version") {
        version = String(nextToken());
        return TR_NEXT_LINE;
    }
    if (token == "frameRate") {
        frameRate = nextInt();
        ++headerValues;
        return TR_NEXT_LINE;
    }
    if (token == "numJoints") {
        jointCount = nextInt();
        ++headerValues;
    } else if (token == "numFrames") {
        frameCount = nextInt();
        ++headerValues;
    } else if (token == "numAnimatedComponents") {
        animatedComponents = nextInt();
        ++headerValues;
    } else if (beginsWith(token, 'M', 'f', 'n')) {
        return TR_FAIL;
    }
    return headerValues >= 4 ? TR_DONE : TR_NEXT;
}

bool MD5AnimCR::read(BinaryReader* reader, const String& animationName, const SharedPtr<Model>& target)
{
    setInput(reader, target);
    if (!readSection("No MD5 anim file specific parameters specified"))
        return false;
    if (version != "10")
        return setError("Invalid MD5 file version");
    if (jointCount <= 0 || frameCount <= 0 || frameRate <= 0 || animatedComponents <= 0)
        return setError("Invalid MD5 anim file specific parameters");
    // Every frame poses every bone of the skeleton, by joint index.
    if (jointCount != int(model_->bindPoses.count())) {
        otherSkeleton = true;
        return setError(String("Invalid MD5 anim joint count ", String(jointCount),
                               String(" for a model of ", String(model_->bindPoses.count()), " joints")));
    }
    MD5AnimationCR body(pool_);
    if (!body.read(reader, animationName, model_, frameCount, jointCount, frameRate, animatedComponents))
        return setError(String("Failed to read file: ", body.getError()));
    return true;
}

int MD5AnimationCR::parseToken(std::string_view token)
{
    switch (state_) {
    case SS_OUTSIDE: return parseSectionStart(token);
    case SS_HIERARCHY: parseHierarchy(); break;
    case SS_BOUNDS: parseBounds(); break;
    case SS_BASEFRAME: parseBaseFrame(); break;
    default: return parseFrameValues(token);
    }
    int& left = state_ == SS_BOUNDS ? framesLeft_ : linesLeft_;
    if (--left == 0)
        state_ = SS_OUTSIDE;
    return TR_NEXT_LINE;
}

int MD5AnimationCR::parseSectionStart(std::string_view token)
{
    if (token == "hierarchy") {
        linesLeft_ = jointCount;
        state_ = SS_HIERARCHY;
    } else if (token == "bounds") {
        framesLeft_ = frameCount;
        state_ = SS_BOUNDS;
    } else if (token == "baseframe") {
        linesLeft_ = jointCount;
        framesLeft_ = frameCount;
        state_ = SS_BASEFRAME;
    } else if (token == "frame") {
        valuesLeft_ = valuesPerFrame;
        state_ = SS_VALUES;
    } else if (beginsWith(token, 'b', 'f', 'h')) {
        return TR_FAIL;
    } else {
        return TR_NEXT;
    }
    return TR_NEXT_LINE;
}

void MD5AnimationCR::parseHierarchy()
{
    JointData joint;
    joint.parent = nextInt();
    joint.flags = nextInt();
    joint.startIndex = nextInt();
    hierarchy.push_back(joint);
}

void MD5AnimationCR::parseBounds()
{
    Bounds box;
    box.min.x = nextFloat();
    box.min.y = nextFloat();
    box.min.z = nextFloat();
    nextToken();
    nextToken();
    box.max.x = nextFloat();
    box.max.y = nextFloat();
    box.max.z = nextFloat();
    box.set = true;
    // The lines fill the frames in order; a second bounds section starts over.
    const size_t frame = size_t(frameCount - framesLeft_);
    if (frame >= bounds.size())
        bounds.resize(frame + 1);
    bounds[frame] = box;
}

void MD5AnimationCR::parseBaseFrame()
{
    float x = nextFloat();
    float y = nextFloat();
    float z = nextFloat();
    nextToken();
    nextToken();
    float qx = nextFloat();
    float qy = nextFloat();
    float qz = nextFloat();
    baseFrame.add(Transform(md5Rotation(qx, qy, qz), Vector3(x, y, z), Vector3(1.0f, 1.0f, 1.0f)));
}

int MD5AnimationCR::parseFrameValues(std::string_view first)
{
    int taken = 0;
    for (std::string_view token = first; !token.empty(); token = nextToken()) {
        values.push_back(toFloat(token));
        ++taken;
    }
    // A line that overshoots leaves the frame open for good: the file then ends too early.
    if (taken != valuesLeft_) {
        valuesLeft_ -= taken;
        return TR_NEXT_LINE;
    }
    valuesLeft_ = 0;
    ++framesRead;
    if (--framesLeft_ == 0)
        return TR_DONE;
    state_ = SS_OUTSIDE;
    return TR_NEXT_LINE;
}

bool MD5AnimationCR::parse(BinaryReader* reader, int frames, int joints, int perFrame)
{
    setInput(reader, model_);
    frameCount = frames;
    jointCount = joints;
    valuesPerFrame = perFrame;
    hierarchy.reserve(reservable(joints));
    baseFrame.setCapacity(reservable(joints));
    values.reserve(reservable(int64_t(frames) * perFrame));
    if (!readSection("No MD5 anim file specific parameters specified"))
        return false;
    return checkSections();
}

bool MD5AnimationCR::checkSections()
{
    if (int(hierarchy.size()) != jointCount)
        return setError(String("Invalid MD5 hierarchy specified: ", String(uint32_t(hierarchy.size())),
                               String(" joints of ", String(jointCount))));
    if (int(baseFrame.count()) != jointCount)
        return setError(String("Invalid MD5 baseframe specified: ", String(baseFrame.count()),
                               String(" joints of ", String(jointCount))));
    // A later bounds or baseframe section restarts the count of frames.
    if (framesRead != frameCount)
        return setError(
            String("Invalid MD5 frames specified: ", String(framesRead), String(" frames of ", String(frameCount))));
    for (int j = 0; j < jointCount; ++j) {
        const JointData& joint = hierarchy[size_t(j)];
        const int animated = std::popcount(unsigned(joint.flags & 63));
        if (joint.parent >= j || joint.startIndex < 0 || int64_t(joint.startIndex) + animated > valuesPerFrame)
            return setError(String("Invalid MD5 hierarchy specified: joint ", String(j)));
    }
    return true;
}

void MD5AnimationCR::buildFrame(uint32_t f, Array<Transform>& joints) const
{
    const float* frameValues = values.data() + size_t(f) * size_t(valuesPerFrame);
    const uint32_t first = joints.count();
    joints.setCapacity(first + uint32_t(jointCount));
    for (int j = 0; j < jointCount; ++j) {
        const JointData& joint = hierarchy[size_t(j)];
        const Transform& base = baseFrame[uint32_t(j)];
        Vector3 position = base.get_position();
        const Quaternion& baseRotation = base.get_quaternion();
        float rotation[3] = {baseRotation.x, baseRotation.y, baseRotation.z};
        const float* next = frameValues + joint.startIndex;
        if (joint.flags & 1)
            position.x = *next++;
        if (joint.flags & 2)
            position.y = *next++;
        if (joint.flags & 4)
            position.z = *next++;
        for (int axis = 0; axis < 3; ++axis) {
            if (joint.flags & (8 << axis))
                rotation[axis] = *next++;
        }
        Quaternion q = md5Rotation(rotation[0], rotation[1], rotation[2]);
        // Frames store joints relative to their parents; the frame holds model space.
        if (joint.parent >= 0) {
            const Transform& parent = joints[first + uint32_t(joint.parent)];
            position = parent.get_position() + parent.get_quaternion().rotVector3(position);
            q = (parent.get_quaternion() * q).normalized();
        }
        joints.add(Transform(q, position, Vector3(1.0f, 1.0f, 1.0f)));
    }
}

bool MD5AnimationCR::read(BinaryReader* reader, const String& animationName, const SharedPtr<Model>& target, int frames,
                          int joints, int rate, int perFrame)
{
    setInput(reader, target);
    const String id(model_->name, ":", animationName);
    // An earlier load of the same model left its animation in the pool: share it.
    if (pool_ != nullptr && pool_->hasResource(id)) {
        SharedPtr<Animation> pooled = pool_->getAnimation(id);
        if (pooled && pooled->kind == RK_MODEL_ANIMATION) {
            model_->animations.insert(animationName, pooled);
            return true;
        }
    }
    // Parsed first: the frame count sizes the animation only once the file has held it.
    if (!parse(reader, frames, joints, perFrame))
        return false;
    SharedPtr<ModelAnimation> animation(new ModelAnimation(animationName, id, uint32_t(frames)));
    for (uint32_t f = 0; f < uint32_t(frames); ++f) {
        ModelKeyFrame& key = animation->keyFrame(f);
        buildFrame(f, key.joints);
        if (f < bounds.size() && bounds[f].set)
            key.bounds = AABox(bounds[f].min, bounds[f].max);
    }
    animation->timestep = 1.0f / float(rate);
    animation->totaltime = float(frames) * animation->timestep;
    if (pool_ != nullptr)
        pool_->registerResource(animation.get());
    model_->animations.insert(animationName, SharedPtr<Animation>(animation));
    return true;
}

} // namespace qalder
