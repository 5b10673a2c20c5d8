// Big honest models for the loader's benchmarks, written by assimp's exporter into a folder of
// the caller's: a grid of triangles with normals and texture coordinates, as a modelling tool
// exports a dense surface. Never committed: they are made again from the triangle count.
#pragma once

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace qalder::bench {

/// A square grid of about `triangles` triangles, wavy so that no two normals are alike.
inline std::unique_ptr<aiScene> gridScene(unsigned triangles)
{
    // Picks the cell count per side so that 2·side² is near the request: 20000 triangles give
    // sqrt(10000) = 100 cells a side and exactly 20000 triangles; 1 triangle gives sqrt(0.5) → 0,
    // raised to 1 by max, so two triangles.
    const unsigned side = std::max(1u, unsigned(std::sqrt(triangles / 2.0)));
    const unsigned row = side + 1;
    auto scene = std::make_unique<aiScene>();
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };
    aiString name("grid");
    scene->mMaterials[0]->AddProperty(&name, AI_MATKEY_NAME);
    auto* mesh = new aiMesh();
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh* [1] { mesh };
    mesh->mName = "grid";
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    // A side of n cells has n + 1 corners per row, so side 100 needs 101 × 101 = 10201 vertices.
    mesh->mNumVertices = row * row;
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned y = 0; y < row; ++y)
        for (unsigned x = 0; x < row; ++x) {
            const unsigned v = y * row + x;
            const float u = float(x) / float(side), w = float(y) / float(side);
            // The grid spans 0..100 in x and z, and the height sin·cos stays within -1..1.
            mesh->mVertices[v] = aiVector3D(u * 100, std::sin(u * 40) * std::cos(w * 30), w * 100);
            // The normal comes from its own formula, not from the surface slope; each vertex still
            // gets a unit vector.
            mesh->mNormals[v] = aiVector3D(-std::cos(u * 40) * 0.4f, 1, std::sin(w * 30) * 0.3f).Normalize();
            mesh->mTextureCoords[0][v] = aiVector3D(u, w, 0);
        }
    mesh->mNumFaces = 2 * side * side;
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned y = 0, f = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            // In each cell, a is the corner at (x, y), b is the next corner in the row, c is the
            // corner in the next row and d is the corner diagonal to a; the cell is split along
            // b–c.
            const unsigned a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            const unsigned tris[2][3] = {{a, c, b}, {b, c, d}};
            for (const auto& t : tris) {
                // f walks all 2·side·side faces once, two per cell, so it fills mFaces exactly.
                aiFace& face = mesh->mFaces[f++];
                face.mNumIndices = 3;
                face.mIndices = new unsigned[3]{t[0], t[1], t[2]};
            }
        }
    scene->mRootNode = new aiNode("root");
    auto* node = new aiNode("grid");
    node->mParent = scene->mRootNode;
    node->mNumMeshes = 1;
    node->mMeshes = new unsigned[1]{0};
    scene->mRootNode->mNumChildren = 1;
    scene->mRootNode->mChildren = new aiNode* [1] { node };
    return scene;
}

/// Records of a binary FBX file (version 7400), each node's size written once its children are.
class BinaryFbxWriter
{
public:
    // The writer starts with the 23-byte magic followed by the 4-byte version field, so every
    // record offset counts from the start of the file.
    BinaryFbxWriter() { out_.append("Kaydara FBX Binary  \0\x1a\0", 23).append("\xe8\x1c\0\0", 4); }

    void begin(const char* name)
    {
        // A record header is three uint32 fields: end offset, property count and property-list
        // length. All three are reserved as zeros here and filled in later by patchProperties and
        // end().
        open_.push_back({out_.size(), 0, 0, false});
        out_.append(12, '\0');
        out_ += char(std::strlen(name));
        out_ += name;
        // The property list starts right after the name; patchProperties measures its length from
        // this offset.
        open_.back().properties = out_.size();
    }
    template <typename T> void property(char type, T value)
    {
        out_ += type;
        raw(&value, sizeof value);
        ++open_.back().count;
    }
    void property(const std::string& text)
    {
        out_ += 'S';
        const uint32_t n = uint32_t(text.size());
        raw(&n, 4);
        out_ += text;
        ++open_.back().count;
    }
    /// An array property, zlib-compressed as modelling tools write large ones.
    template <typename T> void array(char type, const std::vector<T>& values)
    {
        // compress2 shrinks packed from the compressBound size to the real compressed size at
        // level 1. The array header then gives the element count, encoding 1 for zlib, and that
        // byte length.
        uLongf packed = compressBound(uLong(values.size() * sizeof(T)));
        std::vector<Bytef> bytes(packed);
        compress2(bytes.data(), &packed, reinterpret_cast<const Bytef*>(values.data()),
                  uLong(values.size() * sizeof(T)), 1);
        const uint32_t header[3] = {uint32_t(values.size()), 1, uint32_t(packed)};
        out_ += type;
        raw(header, sizeof header);
        raw(bytes.data(), packed);
        ++open_.back().count;
    }
    /// Children follow until end().
    void children()
    {
        // Before the first child, the property count and length are fixed, so the length covers
        // properties only; nested stops a second call from patching again.
        if (!open_.back().nested)
            patchProperties(open_.back());
        open_.back().nested = true;
    }
    void end()
    {
        // The record is copied before the pop, because the pop destroys the stack entry.
        Open node = open_.back();
        open_.pop_back();
        // A leaf record gets its properties patched here. A record with children closes its child
        // list with a 13-byte zero record instead.
        if (!node.nested)
            patchProperties(node);
        else
            out_.append(13, '\0');
        // The end offset is absolute: the file position right after this record, including its
        // nested children.
        const uint32_t endOffset = uint32_t(out_.size());
        std::memcpy(&out_[node.at], &endOffset, 4);
    }
    /// The file, closed by the empty record after the last top-level node.
    std::string finish() { return out_ + std::string(13, '\0'); }

private:
    // Open is one unfinished record: the offset of its header, where its properties start, how
    // many properties were written, and whether children began.
    struct Open
    {
        size_t at, properties;
        uint32_t count;
        bool nested;
    };
    void raw(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
    void patchProperties(const Open& node)
    {
        // Count and length go at at + 4 and at + 8, after the end-offset slot.
        const uint32_t counts[2] = {node.count, uint32_t(out_.size() - node.properties)};
        std::memcpy(&out_[node.at + 4], counts, sizeof counts);
    }
    std::string out_;
    std::vector<Open> open_;
};

/// The grid as a binary FBX file: assimp 5.2's own FBX exporter writes files its reader refuses.
inline std::string binaryFbxGrid(unsigned triangles)
{
    const std::unique_ptr<aiScene> scene = gridScene(triangles);
    const aiMesh& mesh = *scene->mMeshes[0];
    std::vector<double> positions, normals, uvs;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        for (unsigned k = 0; k < 3; ++k) {
            positions.push_back(mesh.mVertices[v][k]);
            normals.push_back(mesh.mNormals[v][k]);
        }
        uvs.push_back(mesh.mTextureCoords[0][v].x);
        uvs.push_back(mesh.mTextureCoords[0][v].y);
    }
    std::vector<int32_t> corners, uvIndices;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        for (unsigned c = 0; c < 3; ++c) {
            const int32_t index = int32_t(mesh.mFaces[f].mIndices[c]);
            // The last corner of each triangle is stored as its bitwise NOT, which ends a polygon:
            // index 5 is written as -6.
            corners.push_back(c == 2 ? ~index : index);
            // UVs are stored one per vertex, so each corner's UV index is its own vertex index.
            uvIndices.push_back(index);
        }
    BinaryFbxWriter w;
    w.begin("FBXHeaderExtension");
    w.children();
    w.begin("FBXHeaderVersion");
    w.property('I', int32_t(1003));
    w.end();
    w.begin("FBXVersion");
    w.property('I', int32_t(7400));
    w.end();
    w.end();
    w.begin("Objects");
    w.children();
    w.begin("Geometry");
    // The ids 100, 200 and 300 are the ones the Connections section links below.
    w.property('L', int64_t(100));
    // The explicit length of 14 keeps the embedded zero byte; the const char* constructor would
    // stop at it.
    w.property(std::string("grid\0\x01Geometry", 14));
    w.property(std::string("Mesh"));
    w.children();
    w.begin("Vertices");
    w.array('d', positions);
    w.end();
    w.begin("PolygonVertexIndex");
    w.array('i', corners);
    w.end();
    // The lambda leaves the layer element open with children, so the caller must write its arrays
    // and then call end().
    const auto layerElement = [&w](const char* node, const char* mapping, const char* reference) {
        w.begin(node);
        w.property('I', int32_t(0));
        w.children();
        w.begin("MappingInformationType");
        w.property(std::string(mapping));
        w.end();
        w.begin("ReferenceInformationType");
        w.property(std::string(reference));
        w.end();
    };
    layerElement("LayerElementNormal", "ByVertice", "Direct");
    w.begin("Normals");
    w.array('d', normals);
    w.end();
    // This end() closes LayerElementNormal.
    w.end();
    layerElement("LayerElementUV", "ByPolygonVertex", "IndexToDirect");
    w.begin("UV");
    w.array('d', uvs);
    w.end();
    w.begin("UVIndex");
    w.array('i', uvIndices);
    w.end();
    // This end() closes LayerElementUV, after both UV and UVIndex are written.
    w.end();
    w.begin("Layer");
    w.property('I', int32_t(0));
    w.children();
    // TypedIndex 0 refers to the index 0 that each layer element was given as its property.
    for (const char* type : {"LayerElementNormal", "LayerElementUV"}) {
        w.begin("LayerElement");
        w.children();
        w.begin("Type");
        w.property(std::string(type));
        w.end();
        w.begin("TypedIndex");
        w.property('I', int32_t(0));
        w.end();
        w.end();
    }
    // This end() closes Layer.
    w.end();
    w.end(); // Geometry
    w.begin("Model");
    w.property('L', int64_t(200));
    w.property(std::string("grid\0\x01Model", 11));
    w.property(std::string("Mesh"));
    w.children();
    w.begin("Version");
    w.property('I', int32_t(232));
    w.end();
    w.end();
    w.begin("Material");
    w.property('L', int64_t(300));
    w.property(std::string("grid\0\x01Material", 14));
    w.property(std::string(""));
    w.children();
    w.begin("ShadingModel");
    w.property(std::string("lambert"));
    w.end();
    w.end();
    w.end(); // Objects
    w.begin("Connections");
    w.children();
    // Each C record links a child id to a parent id: geometry to model, model to 0 (the root), and
    // material to model.
    for (const auto& [child, parent] : {std::pair<int64_t, int64_t>{100, 200}, {200, 0}, {300, 200}}) {
        w.begin("C");
        w.property(std::string("OO"));
        w.property('L', child);
        w.property('L', parent);
        w.end();
    }
    w.end();
    return w.finish();
}

/// The grid written as `format` ("collada", "fbx" binary, "fbxa" ASCII) into `folder`, kept there
/// for the next run; the path, or empty when it could not be written.
inline std::string writeGridModel(const std::filesystem::path& folder, const char* format, unsigned triangles)
{
    // Both "fbx" and "fbxa" get the .fbx extension; the file name keeps them apart through the
    // format.
    const std::string extension = std::string(format) == "collada" ? ".dae" : ".fbx";
    const std::filesystem::path path = folder /
                                       (std::string("grid-") + format + "-" + std::to_string(triangles) + extension);
    // A file already in the folder with this format and triangle count is reused as it is, without
    // being generated again.
    if (std::filesystem::exists(path))
        return path.string();
    std::filesystem::create_directories(folder);
    if (std::string(format) == "fbx") {
        // Binary FBX is written by BinaryFbxWriter rather than by assimp's exporter.
        std::ofstream(path, std::ios::binary) << binaryFbxGrid(triangles);
        return path.string();
    }
    Assimp::Exporter exporter;
    const std::unique_ptr<aiScene> scene = gridScene(triangles);
    // Other formats go through assimp's exporter under the given format id; on failure the empty
    // string is returned.
    if (exporter.Export(scene.get(), format, path.string()) != AI_SUCCESS)
        return {};
    return path.string();
}

} // namespace qalder::bench
