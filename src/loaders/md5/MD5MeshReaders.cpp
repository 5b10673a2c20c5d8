/*
 * Reads an MD5 model in three passes over one line reader: the header counts, the joints' bind
 * poses, then the mesh blocks, with a separate material library file read between the joints and
 * the meshes. Each reader's parseToken is called by readLines for each token. It returns TR_NEXT
 * to go on with the line, TR_NEXT_LINE to drop the rest of it, TR_DONE to end its section, or
 * TR_FAIL after setError. MD5ModelCR::read runs the others in order. The skeleton's bindTransforms
 * and the material map feed MD5MeshCR, which checks every index before it skins vertices into Mesh
 * objects and adds one surface per block to the model.
 */
#include "loaders/md5/MD5Loader.h"

#include "core/BinaryReader.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "resources/Mesh.h"
#include "resources/ResourceFile.h"
#include "resources/ResourcePool.h"
#include "resources/SurfaceAssembly.h"

#include <fstream>

namespace qalder {

// ---------------------------------------------------------------------------------------------
// md5mesh header, joints and material library

int MD5ModelCR::parseToken(std::string_view token)
{
    // Checked before the M/n test below, which would otherwise reject this token as unexpected.
    if (token == "MD5Version") {
        version = String(nextToken());
        return TR_NEXT_LINE;
    }
    // Tokens that start with neither M nor n, such as the text of other header lines, are passed
    // over one by one.
    bool counted = readHeaderCount(token, "numJoints", jointCount, headerValues) ||
                   readHeaderCount(token, "numMeshes", meshCount, headerValues);
    if (!counted && beginsWith(token, 'M', 'n'))
        return unexpected(token);
    // The section ends once headerValues reaches 2, and the rest of that line is dropped, so the
    // skeleton reader starts on the next line.
    return headerValues >= 2 ? TR_DONE : TR_NEXT;
}

bool MD5ModelCR::read(BinaryReader* reader, const SharedPtr<Model>& target, const String& materialPath)
{
    setInput(reader, target);
    if (!readSection("No MD5 mesh file specific parameters specified"))
        return false;
    // A text comparison, so only the exact token "10" passes; "10.0" fails.
    if (version != "10")
        return setError("Invalid MD5 file version");
    // Zero or negative counts stop here, before they size any reservation.
    if (jointCount <= 0 || meshCount <= 0)
        return setError("Invalid MD5 mesh file specific parameters");

    // Continues on the same stream right after the header; its bindTransforms are kept for the
    // mesh pass.
    MD5SkeletonCR skeleton(pool_);
    if (!skeleton.read(reader, model_, jointCount))
        return setError(String("Failed to read file: ", skeleton.getError()));

    // Materials are read before meshes because each mesh block looks up its material by shader
    // name; their own stream leaves the main reader's position untouched.
    std::ifstream materialStream;
    if (!openResourceFile(materialPath.view(), materialStream))
        return setError(String("Couldn't open material file:", materialPath));
    BinaryReader materialReader(materialStream, 0);
    MD5MaterialCR materials(pool_);
    if (!materials.read(&materialReader, model_))
        return setError(String("Failed to read file: ", materialPath, ": ", materials.getError()));

    MD5MeshCR meshes(pool_);
    if (!meshes.read(reader, model_, materials.materials, skeleton.bindTransforms, meshCount))
        return setError(String("Failed to read file: ", meshes.getError()));
    return true;
}

int MD5SkeletonCR::parseToken(std::string_view token)
{
    // Until "joints" each token is skipped; TR_NEXT_LINE after it drops the rest of that line.
    if (!inJoints) {
        if (token == "joints") {
            inJoints = true;
            return TR_NEXT_LINE;
        }
        return TR_NEXT;
    }
    if (!parseJoint(token))
        return TR_FAIL;
    // One joint per line. For example, with jointCount 2 the second joint brings jointsLeft to 0
    // and the section ends with TR_DONE.
    return --jointsLeft == 0 ? TR_DONE : TR_NEXT_LINE;
}

bool MD5SkeletonCR::parseJoint(std::string_view nameToken)
{
    qBindPose record;
    record.name = unquoted(nameToken);
    // The line holds the name, the parent, "(", x y z, ")", "(", qx qy qz, and nextPose skips the
    // brackets between the triples. Any negative parent passes the check below, so a root joint is
    // accepted.
    record.parent = nextInt();
    nextToken();
    record.pose = nextPose();
    // The skeleton attaches each bone to a bone built before it.
    if (record.parent >= int(bindTransforms.count()))
        return setError(String("Invalid MD5 joint parent specified: joint ", String(bindTransforms.count()),
                               String(" names parent ", String(record.parent))));
    // A joint's index in bindTransforms is the joint number that mesh weights refer to.
    bindTransforms.add(record.pose);
    model_->bindPoses.add(record);
    return true;
}

bool MD5SkeletonCR::read(BinaryReader* reader, const SharedPtr<Model>& target, int jointCount)
{
    setInput(reader, target);
    jointsLeft = jointCount;
    // reservable caps the reservation by the bytes left in the stream, so a huge header count
    // reserves no more than the file could hold.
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
            if (!material) {
                // The pool's reason names what is missing: often a shader the material names.
                const String& reason = pool_->getLastError();
                setError(String("Couldn't load material ", path, reason.isEmpty() ? String() : String(": ", reason)));
                return TR_FAIL;
            }
            // Stored under the latest mtl name, so a qmat before any mtl uses currentName as it
            // stands.
            materials.insert(currentName, material);
        }
        result = TR_NEXT_LINE;
    } else if (beginsWith(token, 'm', 'q')) {
        return unexpected(token);
    }
    // The library has no closing marker: reaching the end of the stream ends the section with
    // TR_DONE rather than readSection's "ends early" error.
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
        // Tokens outside a block are skipped until "mesh"; TR_NEXT_LINE then drops the rest of its
        // line.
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
    // blocksLeft_ drops only when a block's weight list completes, so the section ends on the last
    // weight of block number meshCount.
    return blocksLeft_ == 0 ? TR_DONE : result;
}

int MD5MeshCR::parseShader(std::string_view token)
{
    // The line after the mesh line must start with "shader"; a blank line there hands over an
    // empty token and fails.
    if (token != "shader") {
        setError("Invalid MD5 mesh name specified");
        return TR_FAIL;
    }
    // Created here, so meshes.back() in parseSection always exists once the state has passed
    // SS_SHADER.
    meshes.emplace_back();
    meshes.back().shader = nextName();
    state_ = SS_VERTS;
    return TR_NEXT_LINE;
}

int MD5MeshCR::parseSection(std::string_view token)
{
    static const char* const countWords[] = {"numverts", "numtris", "numweights"};
    static const char* const recordWords[] = {"vert", "tri", "weight"};
    // Maps SS_VERTS and the two states after it to 0, 1 and 2 in the word tables; ++state_ below
    // steps through them in that order.
    const int section = state_ - SS_VERTS;
    MeshData& mesh = meshes.back();
    // A reference into the block, so the count survives from line to line.
    int& left = section == 0 ? mesh.vertsLeft : section == 1 ? mesh.trisLeft : mesh.weightsLeft;

    // While left is 0, the list waits for its count word, and other tokens, such as the previous
    // list's closing brace, are skipped.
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
        // Once counting, each line must start with the record word; a blank line inside a list
        // fails.
        if (token != recordWords[section]) {
            setError(String("Invalid MD5 ", recordWords[section], " specified"));
            return TR_FAIL;
        }
        bool ok = section == 0 ? parseVert(mesh) : section == 1 ? parseTri(mesh) : parseWeight(mesh);
        if (!ok)
            return TR_FAIL;
        // Example: numverts 2 sets left to 2; the first vert leaves 1 and moves to the next line,
        // the second leaves 0 and falls through to advance the state.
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
    // The line holds an index, "(", u, v, ")", the first weight and the weight count; the index is
    // skipped, so records are kept in file order whatever their numbers.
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
    // The line holds an index, then three corners; the index is skipped.
    nextToken();
    for (int& corner : triangle.index)
        corner = nextInt();
    mesh.triangles.push_back(triangle);
    return true;
}

bool MD5MeshCR::parseWeight(MeshData& mesh)
{
    WeightData weight;
    // The line holds an index, the joint, the bias, "(", x y z, ")".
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
    // Must run before buildMeshes, because skinVertex and the triangle loop index arrays without
    // bounds checks.
    if (!checkIndices(bindJoints))
        return false;
    buildMeshes(materialMap, bindJoints);
    return int(meshes.size()) == meshCount;
}

bool MD5MeshCR::checkIndices(const Array<Transform>& bindJoints)
{
    for (const MeshData& mesh : meshes) {
        // A 64-bit sum keeps firstWeight plus weightCount from wrapping. Example: with 5 weights,
        // first 3 and count 2 gives 5 and passes, while count 3 gives 6 and fails.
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
    // Each weight adds its joint's bind position plus the weight's offset rotated by the joint's
    // orientation, scaled by bias. Example: biases 0.25 and 0.75 give 0.25·p0 + 0.75·p1, weights
    // {0.25, 0.75, 0, 0} and indices {j0, j1, 0, 0}.
    for (int i = 0; i < vertex.weightCount; ++i) {
        const WeightData& weight = mesh.weights[size_t(vertex.firstWeight) + size_t(i)];
        const Transform& joint = bindJoints[uint32_t(weight.joint)];
        position += (joint.get_position() + joint.get_quaternion().rotVector3(weight.position)) * weight.bias;
        // Weights beyond the fourth still move the position but get no slot, and the kept biases
        // are not rescaled.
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
        // Four flat indices per vertex, parallel to boneWeights.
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
            // Placeholders: only corners of kept triangles get a real normal and uv below; any
            // other vertex keeps a zero normal and (0, 0).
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
            // When triangleNormal reports false, the triangle is dropped and adds no indices.
            if (!mesh->positions[a].triangleNormal(mesh->positions[b], mesh->positions[c], normal))
                continue;
            for (uint32_t corner : {c, b, a}) {
                if (!touched[corner]) {
                    touched[corner] = true;
                    // Negated to match the reversed winding.
                    mesh->normals[corner] = -normal;
                    mesh->uvs[corner] = Vector2(block.vertices[corner].u, block.vertices[corner].v);
                }
                mesh->indices.add(corner);
            }
        }
        // Every triangle of the block was dropped.
        if (mesh->indices.isEmpty())
            continue;

        // find returns count() for an absent name, so an unmatched shader gets an empty material.
        const uint32_t found = materialMap.find(block.shader);
        const SharedPtr<Material> material = found != materialMap.count() ? materialMap.valueAt(found)
                                                                          : SharedPtr<Material>();
        // vertexCount - 1 cannot wrap: a kept triangle's corners are below vertexCount, so it is
        // at least 1.
        model_->surfaces.add(makeSurface(mesh, material, {0, mesh->indices.count(), 0, vertexCount - 1}, block.shader));
        if (pool_ != nullptr)
            pool_->registerResource(mesh.get());
    }
    // Sorted once, after every block has added its surface.
    model_->surfaces.sort();
}

} // namespace qalder
