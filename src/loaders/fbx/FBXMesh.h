#pragma once

#include "core/Array.h"
#include "core/Color.h"
#include "core/Map.h"
#include "loaders/fbx/FBXMaterial.h"
#include "loaders/fbx/FBXSkeleton.h"
#include "loaders/fbx/scene/HugePages.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "resources/Mesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qalder {

class FBXNormalSlots;

/// Turns one scene mesh into a Mesh in model space and the model's surfaces, one per material
/// group, or into a collision shape for a node named "QBX_", "QCX_" or "QSP_". Vertices are
/// split where a control point needs two texture coordinates or two normals.
class FBXMesh : public FBXReader
{
public:
    explicit FBXMesh(ResourcePool* pool);
    virtual ~FBXMesh();

    /// Reads the node's mesh, source (which other nodes may share), placed by the node.
    bool read(const fbx::Node* node, const fbx::Mesh* source, FBXMaterialMap& materials, const FBXJointMap& joints,
              const SharedPtr<Model>& model);

    /// What reading a scene mesh takes when it comes to `vertices` vertices (held between the
    /// control points, the fewest, and a vertex more for every corner): the least the mesh read
    /// holds (a vertex for every control point, with the streams the scene mesh has, and an index
    /// for every triangle corner), and the most the read touches at once, its scratch included.
    /// Before a read the vertices are not known: the control points stand for them.
    struct Cost
    {
        uint64_t least = 0;
        uint64_t reading = 0;
    };
    static Cost costOf(const fbx::Mesh& source, uint64_t vertices = 0);
    /// The vertices the mesh read came to: with costOf, what the read took.
    uint64_t vertexCount() const;
    /// The vertices a read of the scene mesh may come to when it may take `bytes` more than
    /// costOf counts before it.
    static uint64_t vertexLimit(const fbx::Mesh& source, uint64_t bytes);
    /// Refuses the read, before it builds the mesh, when its points would split into more
    /// vertices than this: outOfRoom() then.
    void limitVertices(uint64_t vertices) { vertexLimit_ = vertices; }
    bool outOfRoom() const { return outOfRoom_; }
    /// What the mesh read holds, in bytes.
    uint64_t heldBytes() const;
    /// What reading the node keeps besides the arrays heldBytes counts, however small they are:
    /// the mesh and its blocks, a material and a surface for each of the node's materials (or one
    /// of its own for none), their names, and their entries in the model and the pool.
    static uint64_t recordBytes(const String& modelName, const fbx::Node& node);

    /// The shape type a node name asks for (2 box, 4 convex hull, 11 sphere), 0 for none.
    static uint32_t collisionTag(const String& nodeName);

private:
    bool readControlPoints();
    bool readSkin(const FBXJointMap& joints);
    bool readLayers();
    void addToMaterialGroup(int triangle, int polygon);
    void groupByMaterialName();
    uint32_t duplicateVertex(uint32_t vertex);
    /// False for normals no mesh is built from in reasonable time.
    bool buildMesh();
    /// The mean of the tangents or binormals a normal slot summed; unchanged without any.
    static void slotTangent(const Vector3& sum, Vector3& tangent);
    bool buildShape(uint32_t type);
    void buildSurfaces(FBXMaterialMap& materials);
    Transform nodeTransform() const;

    Array<Vector3> positions_;
    Array<Vector2> uvs_;
    /// Whether each vertex has its texture coordinate; bytes, as bits cost more per corner.
    fbx::LargeList<uint8_t> uvSet_;
    std::unique_ptr<FBXNormalSlots> normals_;
    Array<Vector3> tangents_;
    Array<Vector3> binormals_;
    /// Tangent and binormal of every triangle corner while the normals are not known yet (flat
    /// normals are built after the corners are read): a vertex split by its normals takes those
    /// of its own corners.
    fbx::LargeList<std::pair<Vector3, Vector3>> cornerTangents_;
    Array<Vector4> weights_;
    Array<uint32_t> joints_;
    Array<Color> colours_;
    fbx::LargeList<std::array<uint32_t, 3>> triangles_;
    /// Polygon indices by material resource name; 32-bit, as a mesh may have more than 65,536.
    Map<String, Array<uint32_t>> materialGroups_;
    /// Polygon indices by the node's material index while the polygons are read.
    std::vector<std::vector<uint32_t>> polygonsByMaterial_;
    /// Whether each of the node's material indices names a material.
    std::vector<bool> materialExists_;
    bool badMaterialIndex_ = false;
    uint64_t vertexLimit_ = UINT64_MAX;
    bool outOfRoom_ = false;
    size_t triangleCount_ = 0;
    /// The most vertices the mesh can have once its corners are read.
    uint32_t vertexRoom_ = 0;
    const fbx::Mesh* source_ = nullptr;
    const fbx::Node* node_ = nullptr;
    Vector3 min_{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vector3 max_{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    String nodeName_;
    SharedPtr<Mesh> mesh_;
};

} // namespace qalder
