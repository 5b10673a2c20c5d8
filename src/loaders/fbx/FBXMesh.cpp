#include "loaders/fbx/FBXMesh.h"

#include "core/Log.h"
#include "loaders/fbx/FBXNormalSlots.h"
#include "math/Box.h"
#include "math/Convex.h"
#include "math/Quaternion.h"
#include "math/Sphere.h"
#include "math/Transform.h"
#include "resources/ResourcePool.h"
#include "resources/SurfaceAssembly.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qalder {

namespace {

/// Texture coordinates closer than this in u and in v are one coordinate.
constexpr float uvTolerance = 1.1920929e-7f;

/// Entry i of the element in place, through its index array when it has one; null past either
/// array.
template <typename T> const T* entry(const fbx::LayerElement<T>& element, int i)
{
    if (element.reference == fbx::ReferenceMode::IndexToDirect) {
        if (i < 0 || size_t(i) >= element.index.size())
            return nullptr;
        i = element.index[size_t(i)];
    }
    if (i < 0 || size_t(i) >= element.direct.size())
        return nullptr;
    return &element.direct[size_t(i)];
}

/// Reads one layer element corner by corner, pointing at each corner's value where the element
/// holds it rather than copying it out: an element with a value at every corner's own index is
/// read straight from its array, others through their mapping and reference.
template <typename T> class CornerReader
{
public:
    CornerReader(const fbx::LayerElement<T>& element, bool present, size_t cornerCount)
        : element_(element), present_(present)
    {
        if (present && element.mapping == fbx::MappingMode::ByPolygonVertex &&
            element.reference == fbx::ReferenceMode::Direct && element.direct.size() >= cornerCount)
            direct_ = element.direct.data();
    }

    /// False when the corner's index is past the element. An absent element reads nothing, and
    /// other mappings leave the previous corner's value standing.
    bool read(int controlPoint, int polygonVertex, const T*& value) const
    {
        if (direct_ != nullptr) {
            value = direct_ + polygonVertex;
            return true;
        }
        if (!present_)
            return true;
        const T* found = nullptr;
        switch (element_.mapping) {
        case fbx::MappingMode::ByControlPoint: found = entry(element_, controlPoint); break;
        case fbx::MappingMode::ByPolygonVertex: found = entry(element_, polygonVertex); break;
        default: return true;
        }
        if (found == nullptr)
            return false;
        value = found;
        return true;
    }

private:
    const fbx::LayerElement<T>& element_;
    const T* direct_ = nullptr;
    bool present_;
};

/// The rotation part of m, built once per mesh from its unit quaternion: a corner then costs one
/// multiply instead of a quaternion rotation. Kept by columns with the x and y rows side by side,
/// so that one packed multiply-add serves both (each lane sums as the scalar rows did: the same
/// bits), and the z row apart.
struct Rotation
{
    using Pair = double __attribute__((vector_size(16)));
    Pair xy[3];
    double z[3];
};

Rotation rotationOf(const fbx::Matrix& m)
{
    std::array<double, 3> t, s;
    std::array<double, 4> q;
    m.decompose(t, q, s);
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0)
        for (double& c : q)
            c /= length;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Rotation r;
    r.xy[0] = Rotation::Pair{1 - 2 * (y * y + z * z), 2 * (x * y + w * z)};
    r.xy[1] = Rotation::Pair{2 * (x * y - w * z), 1 - 2 * (x * x + z * z)};
    r.xy[2] = Rotation::Pair{2 * (x * z + w * y), 2 * (y * z - w * x)};
    r.z[0] = 2 * (x * z - w * y);
    r.z[1] = 2 * (y * z + w * x);
    r.z[2] = 1 - 2 * (x * x + y * y);
    return r;
}

/// v turned by the rotation r, in doubles: normals that agree in the file still agree to the last
/// bit once rounded to floats. Inlined: it runs up to three times per corner.
[[gnu::always_inline]] inline Vector3 rotated(const Rotation& r, const std::array<float, 3>& f)
{
    const std::array<double, 3> v{f[0], f[1], f[2]};
    const Rotation::Pair xy = r.xy[0] * v[0] + r.xy[1] * v[1] + r.xy[2] * v[2];
    return Vector3{float(xy[0]), float(xy[1]), float(r.z[0] * v[0] + r.z[1] * v[1] + r.z[2] * v[2])};
}

/// Transform::transformPoint of one transform, its steps in line and its inverse rotation
/// taken once rather than per point: the same operations in the same order, the same bits.
class PointTransform
{
public:
    explicit PointTransform(const Transform& t)
        : scale_(t.get_scale()),
          rotation_(t.get_quaternion()),
          inverse_(rotation_.inverse()),
          position_(t.get_position())
    {
    }

    Vector3 operator()(const Vector3& p) const
    {
        const Vector3 v = scale_ * p;
        Vector3 turned;
        if (!withinEpsilon(v.length2(), 0.0f)) {
            const Quaternion q = (rotation_ * Quaternion(v.x, v.y, v.z, 0.0f)) * inverse_;
            turned = Vector3(q.x, q.y, q.z);
        }
        return turned + position_;
    }

private:
    Vector3 scale_;
    Quaternion rotation_;
    Quaternion inverse_;
    Vector3 position_;
};

} // namespace

FBXMesh::FBXMesh(ResourcePool* pool) : FBXReader(pool) {}

FBXMesh::~FBXMesh() = default;

uint32_t FBXMesh::collisionTag(const String& nodeName)
{
    if (nodeName.length() <= 3 || nodeName[0] != 'Q' || nodeName[3] != '_')
        return 0;
    const char a = nodeName[1];
    const char b = nodeName[2];
    if (a == 'B' && b == 'X')
        return ST_BOX;
    if (a == 'C' && b == 'X')
        return ST_CONVEX;
    if (a == 'S' && b == 'P')
        return ST_SPHERE;
    return 0;
}

namespace {

/// The triangles a scene mesh's polygons are read as: fans of their corners.
uint64_t triangleCount(const fbx::Mesh& source)
{
    uint64_t triangles = 0;
    for (int p = 0; p < source.getPolygonCount(); ++p)
        triangles += uint64_t(std::max(source.getPolygonSize(p) - 2, 0));
    return triangles;
}

/// Room for a vertex per control point and per triangle corner, as the read takes it.
uint64_t vertexRoom(uint64_t points, uint64_t triangles)
{
    return std::min<uint64_t>(points + triangles * 3, UINT32_MAX / 4);
}

template <class A> uint64_t arrayBytes(const A& array)
{
    return uint64_t(array.capacity()) * sizeof(*array.items());
}

} // namespace

FBXMesh::Cost FBXMesh::costOf(const fbx::Mesh& source, uint64_t vertices)
{
    const uint64_t points = source.controlPoints.size(), triangles = triangleCount(source), corners = triangles * 3;
    // Every control point is a vertex; splits add at most a vertex per corner.
    vertices = std::clamp(vertices, points, std::max(points, vertexRoom(points, triangles)));
    const bool skinned = source.skin && !source.skin->clusters.empty();
    // Positions and normals, and the streams the scene mesh has.
    const uint64_t perVertex = sizeof(Vector3) * 2 + (source.hasUVs ? sizeof(Vector2) : 0) +
                               (source.hasColors ? sizeof(Color) : 0) + (source.hasTangents ? sizeof(Vector3) * 2 : 0) +
                               (skinned ? sizeof(Vector4) + 4 * sizeof(uint32_t) : 0);
    Cost cost;
    cost.least = points * perVertex + corners * sizeof(uint32_t);
    // What the read touches: the room it reserves costs nothing until it is written. The streams,
    // a texture coordinate's flag, a normal slot (sum, tangents and link), its vertex's entry and
    // the vertex it becomes for each vertex; each corner's slot (and its tangents while normals
    // are not known); the triangles, their material groups and indices; a skin laid out anew.
    cost.reading = vertices * (perVertex + (source.hasUVs ? 1 : 0) + 40 + 8 + 4) +
                   corners * (4 + (source.hasTangents && !source.hasNormals ? 24 : 0)) + triangles * (12 + 4 + 12);
    if (skinned) {
        uint64_t influences = 0;
        for (const fbx::Cluster& cluster : source.skin->clusters)
            influences += cluster.indices.size();
        cost.reading += (points + 1) * 2 * sizeof(uint32_t) + influences * sizeof(fbx::Influence);
    }
    return cost;
}

uint64_t FBXMesh::recordBytes(const String& modelName, const fbx::Node& node)
{
    // Measured with the heap's own bytes for each block: a small mesh's record takes far more
    // than its arrays.
    constexpr uint64_t meshBytes = 960, materialBytes = 384;
    const uint64_t names = modelName.length() + node.getName().size();
    uint64_t bytes = meshBytes + names;
    for (int i = 0; i < std::max(node.getMaterialCount(), 1); ++i) {
        const fbx::Material* material = node.getMaterial(i);
        bytes += materialBytes + names + (material != nullptr ? material->name.size() : 0);
    }
    return bytes;
}

uint64_t FBXMesh::vertexCount() const
{
    return mesh_ ? mesh_->positions.count() : 0;
}

uint64_t FBXMesh::vertexLimit(const fbx::Mesh& source, uint64_t bytes)
{
    const uint64_t points = source.controlPoints.size();
    const uint64_t perVertex = costOf(source, points + 1).reading - costOf(source, points).reading;
    return fbx::addBytes(points, bytes / std::max<uint64_t>(perVertex, 1));
}

uint64_t FBXMesh::heldBytes() const
{
    if (!mesh_)
        return 0;
    const Mesh& m = *mesh_;
    return arrayBytes(m.positions) + arrayBytes(m.normals) + arrayBytes(m.uvs) + arrayBytes(m.indices) +
           arrayBytes(m.colours) + arrayBytes(m.binormals) + arrayBytes(m.tangents) + arrayBytes(m.boneWeights) +
           arrayBytes(m.boneIndices);
}

bool FBXMesh::read(const fbx::Node* node, const fbx::Mesh* source, FBXMaterialMap& materials, const FBXJointMap& joints,
                   const SharedPtr<Model>& model)
{
    model_ = model;
    source_ = source;
    if (source == nullptr || node == nullptr)
        return setError(String("Mesh without a node in model: ", model->name));
    node_ = node;
    nodeName_ = String(node_->getName().c_str());
    String name(model->name, ":mesh-");
    if (!nodeName_.isEmpty())
        name = String(name, nodeName_, "-");
    name = String(name, std::to_string(uint32_t(source->uniqueId)).c_str());

    if (!source->isTriangleMesh())
        Logger::warning(String("Mesh is not triangulated in model: ", model->name, " triangulating now.."));
    // Larger polygons are read as fans of triangles from their first corner; smaller ones are
    // dropped.
    triangleCount_ = size_t(triangleCount(*source));
    // A corner adds at most one vertex (a texture seam splits its point, or its normal opens a
    // slot of its own): room for all of them up front, so that no vertex array is copied as it
    // grows. Building the mesh trims every array to its size, and storage never touched costs
    // no memory.
    vertexRoom_ = uint32_t(vertexRoom(source->controlPoints.size(), triangleCount_));
    if (!readControlPoints() || !readSkin(joints) || !readLayers())
        return false;
    mesh_ = SharedPtr<Mesh>(new Mesh(name));
    if (!buildMesh())
        return false;

    if (const uint32_t tag = collisionTag(nodeName_)) {
        if (!buildShape(tag))
            return false;
    } else {
        buildSurfaces(materials);
    }
    // A mesh of that name still in the pool may be drawn by other models: registering leaves it
    // as it is, and this model draws a mesh of its own that is not registered. Nothing read in
    // between registers a mesh name.
    if (pool_ != nullptr)
        pool_->registerResource(mesh_.get());
    return true;
}

Transform FBXMesh::nodeTransform() const
{
    return toTransform(node_->evaluateGlobalTransform() * node_->getGeometricTransform());
}

bool FBXMesh::readControlPoints()
{
    const PointTransform t(nodeTransform());
    positions_.setCapacity(vertexRoom_);
    for (const auto& p : source_->controlPoints) {
        const Vector3 v{float(p[0]), float(p[1]), float(p[2])};
        min_ = Vector3(std::min(min_.x, v.x), std::min(min_.y, v.y), std::min(min_.z, v.z));
        max_ = Vector3(std::max(max_.x, v.x), std::max(max_.y, v.y), std::max(max_.z, v.z));
        positions_.add(t(v));
    }
    return true;
}

bool FBXMesh::readSkin(const FBXJointMap& joints)
{
    const fbx::Skin* skin = source_->skin.get();
    if (skin == nullptr || skin->clusters.empty())
        return true;
    const size_t pointCount = positions_.count();
    constexpr uint32_t noJoint = UINT32_MAX;
    std::vector<uint32_t> clusterJoints(skin->clusters.size(), noJoint);
    for (size_t c = 0; c < skin->clusters.size(); ++c) {
        const fbx::Cluster& cluster = skin->clusters[c];
        const uint32_t found = cluster.link ? joints.find(String(cluster.link->getName().c_str())) : joints.count();
        if (found == joints.count())
            Logger::warning(String("Skin cluster on a node that is not a joint skipped in model: ", model_->name));
        else
            clusterJoints[c] = uint32_t(joints.valueAt(found).index);
    }
    // The influences of every point in one array, point p's at start[p] .. start[p + 1], each
    // run in the order of the clusters. A scene read from a file has them so; a skin of clusters
    // alone, or one whose runs do not cover its influences, is laid out here, its clusters read
    // twice, to count and to fill.
    const std::vector<uint32_t>* start = &skin->pointStart;
    const std::vector<fbx::Influence>* influences = &skin->influences;
    std::vector<uint32_t> ownStart;
    std::vector<fbx::Influence> ownInfluences;
    if (skin->pointStart.size() != pointCount + 1 || skin->pointStart.front() != 0 ||
        skin->pointStart.back() != skin->influences.size() ||
        !std::is_sorted(skin->pointStart.begin(), skin->pointStart.end())) {
        ownStart.assign(pointCount + 1, 0);
        for (size_t c = 0; c < skin->clusters.size(); ++c) {
            const fbx::Cluster& cluster = skin->clusters[c];
            if (clusterJoints[c] == noJoint)
                continue;
            const size_t n = std::min(cluster.indices.size(), cluster.weights.size());
            for (size_t i = 0; i < n; ++i) {
                const int point = cluster.indices[i];
                if (point < 0 || size_t(point) >= pointCount)
                    return setError(String("Skin cluster names control point ", String(point),
                                           String(" of ", String(uint32_t(pointCount)), " in model: ", model_->name)));
                ++ownStart[size_t(point) + 1];
            }
        }
        for (size_t p = 0; p < pointCount; ++p)
            ownStart[p + 1] += ownStart[p];
        ownInfluences.resize(ownStart.back());
        std::vector<uint32_t> fill(ownStart.begin(), ownStart.end() - 1);
        for (size_t c = 0; c < skin->clusters.size(); ++c) {
            if (clusterJoints[c] == noJoint)
                continue;
            const fbx::Cluster& cluster = skin->clusters[c];
            const size_t n = std::min(cluster.indices.size(), cluster.weights.size());
            for (size_t i = 0; i < n; ++i)
                ownInfluences[fill[size_t(cluster.indices[i])]++] = {uint32_t(c), float(cluster.weights[i])};
        }
        start = &ownStart;
        influences = &ownInfluences;
    }
    weights_.setCapacity(vertexRoom_);
    joints_.setCapacity(vertexRoom_ * 4);
    // Room for the longest run, which each point's fills in place.
    uint32_t longest = 0;
    for (size_t p = 0; p < pointCount; ++p)
        longest = std::max(longest, (*start)[p + 1] - (*start)[p]);
    std::vector<std::pair<float, uint32_t>> list(longest);
    // Every point's values written in place: an add per value checked the room each time.
    Vector4* pointWeights = weights_.addUninitialized(uint32_t(pointCount));
    uint32_t* pointJoints = joints_.addUninitialized(uint32_t(pointCount) * 4);
    for (size_t p = 0; p < pointCount; ++p) {
        // The point's influences on joints; those of skipped clusters are left out.
        std::pair<float, uint32_t>* const run = list.data();
        size_t count = 0;
        for (uint32_t k = (*start)[p]; k < (*start)[p + 1]; ++k) {
            const fbx::Influence& influence = (*influences)[k];
            if (influence.cluster < clusterJoints.size() && clusterJoints[influence.cluster] != noJoint)
                run[count++] = {influence.weight, clusterJoints[influence.cluster]};
        }
        // The four largest influences, normalised to sum 1: while more remain, the first of the
        // smallest goes.
        for (; count > 4; --count) {
            size_t smallest = 0;
            for (size_t k = 1; k < count; ++k)
                if (run[k].first < run[smallest].first)
                    smallest = k;
            std::copy(run + smallest + 1, run + count, run + smallest);
        }
        float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        uint32_t j[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < count; ++k) {
            w[k] = run[k].first;
            j[k] = run[k].second;
        }
        const float sum = w[0] + w[1] + w[2] + w[3];
        const float scale = sum > 0.0f ? 1.0f / sum : 1.0f;
        pointWeights[p] = Vector4(w[0] * scale, w[1] * scale, w[2] * scale, w[3] * scale);
        std::copy_n(j, 4, pointJoints + p * 4);
    }
    return true;
}

bool FBXMesh::readLayers()
{
    const fbx::Mesh& m = *source_;
    const uint32_t pointCount = positions_.count();
    // Normals, tangents and binormals turn with the node, as the positions do.
    const Rotation rotation = rotationOf(node_->evaluateGlobalTransform() * node_->getGeometricTransform());
    if (m.hasUVs) {
        uvs_.setCapacity(vertexRoom_);
        std::fill_n(uvs_.addUninitialized(pointCount), pointCount, Vector2(0.0f, 0.0f));
        uvSet_.reserve(vertexRoom_);
        uvSet_.assign(pointCount, 0);
    }
    if (m.hasColors) {
        colours_.setCapacity(vertexRoom_);
        std::fill_n(colours_.addUninitialized(pointCount), pointCount, Color(0.0f, 0.0f, 0.0f, 1.0f));
    }
    if (m.hasNormals) {
        normals_ = std::make_unique<FBXNormalSlots>(pointCount, triangleCount_ * 3, vertexRoom_);
        normals_->limitSlots(size_t(std::min<uint64_t>(vertexLimit_, SIZE_MAX)));
    }
    if (m.hasTangents) {
        if (!normals_)
            cornerTangents_.resize(triangleCount_ * 3);
        tangents_.setCapacity(vertexRoom_);
        binormals_.setCapacity(vertexRoom_);
        std::fill_n(tangents_.addUninitialized(pointCount), pointCount, Vector3(0.0f, 0.0f, 0.0f));
        std::fill_n(binormals_.addUninitialized(pointCount), pointCount, Vector3(0.0f, 0.0f, 0.0f));
    }
    triangles_.resize(triangleCount_);
    // The node's materials are looked up once, not once per triangle.
    if (m.hasMaterials) {
        materialExists_.resize(size_t(std::max(node_->getMaterialCount(), 0)));
        for (size_t i = 0; i < materialExists_.size(); ++i)
            materialExists_[i] = node_->getMaterial(int(i)) != nullptr;
        polygonsByMaterial_.resize(materialExists_.size());
    }

    // Zero until an element names a value.
    static constexpr std::array<float, 3> zero3{};
    static constexpr std::array<float, 2> zero2{};
    static constexpr std::array<float, 4> zero4{};
    const std::array<float, 3>*normal = &zero3, *tangent = &zero3, *binormal = &zero3;
    const std::array<float, 2>* uv = &zero2;
    const std::array<float, 4>* colour = &zero4;
    // Each triangle corner's layer values are looked up at the polygon corner it came from. Every
    // corner the polygons name has been checked against the corner array when it is read.
    const size_t cornerCount = m.polygonVertices.size();
    const CornerReader<std::array<float, 3>> normalReader(m.normals, m.hasNormals, cornerCount);
    const CornerReader<std::array<float, 3>> tangentReader(m.tangents, m.hasTangents, cornerCount);
    const CornerReader<std::array<float, 3>> binormalReader(m.binormals, m.hasTangents, cornerCount);
    const CornerReader<std::array<float, 2>> uvReader(m.uvs, m.hasUVs, cornerCount);
    const CornerReader<std::array<float, 4>> colourReader(m.colors, m.hasColors, cornerCount);
    int o = 0;
    for (int p = 0; p < m.getPolygonCount(); ++p) {
        const int first = m.polygonStart[size_t(p)];
        const int size = m.getPolygonSize(p);
        for (int c = 1; c + 1 < size; ++c, ++o) {
            const int corners[3] = {first, first + c, first + c + 1};
            for (int j = 0; j < 3; ++j) {
                const int polygonVertex = corners[j];
                const int point = size_t(polygonVertex) < cornerCount ? m.polygonVertices[size_t(polygonVertex)] : -1;
                if (point < 0 || uint32_t(point) >= pointCount)
                    return setError(String("Polygon ", String(o),
                                           String(" names a missing control point in model: ", model_->name)));
                const bool read = normalReader.read(point, polygonVertex, normal) &&
                                  tangentReader.read(point, polygonVertex, tangent) &&
                                  binormalReader.read(point, polygonVertex, binormal) &&
                                  uvReader.read(point, polygonVertex, uv) &&
                                  colourReader.read(point, polygonVertex, colour);
                if (!read)
                    return setError(String("Layer element index out of range at polygon ", String(o),
                                           String(" in model: ", model_->name)));
                // u is a vertex of the mesh: the arrays are indexed without the checked index,
                // which cost as much as the writes on every corner.
                uint32_t u = uint32_t(point);
                if (m.hasUVs) {
                    const Vector2 t{(*uv)[0], (*uv)[1]};
                    // A control point with a second texture coordinate is split.
                    if (uvSet_[u] && (std::fabs(uvs_.items()[u].x - t.x) >= uvTolerance ||
                                      std::fabs(uvs_.items()[u].y - t.y) >= uvTolerance))
                        u = duplicateVertex(u);
                    uvs_.items()[u] = t;
                    uvSet_[u] = 1;
                }
                triangles_[size_t(o)][size_t(j)] = u;
                const uint32_t corner = uint32_t(o) * 3 + uint32_t(j);
                const uint32_t slot = normals_ ? normals_->add(u, corner, rotated(rotation, *normal)) : 0;
                if (m.hasTangents) {
                    // Turned straight into the vertex's place, and summed from there.
                    Vector3& t = tangents_.items()[u];
                    Vector3& b = binormals_.items()[u];
                    t = rotated(rotation, *tangent);
                    b = rotated(rotation, *binormal);
                    if (normals_)
                        normals_->addTangents(slot, t, b);
                    else
                        cornerTangents_[corner] = {t, b};
                }
                if (m.hasColors)
                    colours_.items()[u] = Color((*colour)[0], (*colour)[1], (*colour)[2], (*colour)[3]);
            }
            addToMaterialGroup(o, p);
        }
    }
    groupByMaterialName();
    if (badMaterialIndex_)
        Logger::warning(String("Polygon material index out of range in model: ", model_->name));
    return true;
}

// In line: a call per triangle cost as much as the triangle's grouping.
[[gnu::always_inline]] inline void FBXMesh::addToMaterialGroup(int triangle, int polygon)
{
    const fbx::Mesh& m = *source_;
    if (!m.hasMaterials)
        return;
    // A triangle takes the material of its polygon; materials mapped per corner are looked up
    // at the triangle's first corner counted over triangles, as they always were.
    int index = 0;
    switch (m.materials.mapping) {
    case fbx::MappingMode::ByPolygon: index = polygon; break;
    case fbx::MappingMode::AllSame: index = 0; break;
    case fbx::MappingMode::ByPolygonVertex: index = triangle * 3; break;
    case fbx::MappingMode::ByControlPoint: index = m.getPolygonVertex(polygon, 0); break;
    }
    const int* found = entry(m.materials, index);
    const int material = found != nullptr ? *found : -1;
    if (material < 0 || size_t(material) >= materialExists_.size() || !materialExists_[size_t(material)]) {
        badMaterialIndex_ = true;
        return;
    }
    // Grouped by the node's material index here, by name once the mesh is read: a name per
    // polygon cost more than the rest of the polygon.
    std::vector<uint32_t>& group = polygonsByMaterial_[size_t(material)];
    // Most meshes draw every triangle with one material: the first triangle's group takes room
    // for all of them, so that it never grows.
    if (triangle == 0)
        group.reserve(triangles_.size());
    group.push_back(uint32_t(triangle));
}

void FBXMesh::groupByMaterialName()
{
    for (size_t i = 0; i < polygonsByMaterial_.size(); ++i) {
        const std::vector<uint32_t>& polygons = polygonsByMaterial_[i];
        if (polygons.empty())
            continue;
        const fbx::Material* material = node_->getMaterial(int(i));
        Array<uint32_t>& group = materialGroups_.getOrInsert(String(model_->name, ":mat_", material->name.c_str()));
        const bool shared = !group.isEmpty();
        group.setCapacity(group.count() + uint32_t(polygons.size()));
        // Copied as one block: an add per polygon checked the room each time.
        std::copy(polygons.begin(), polygons.end(), group.addUninitialized(uint32_t(polygons.size())));
        // Two materials of one name share a group, in polygon order.
        if (shared)
            std::sort(group.begin(), group.end());
    }
    polygonsByMaterial_.clear();
}

uint32_t FBXMesh::duplicateVertex(uint32_t vertex)
{
    const uint32_t added = positions_.count();
    // Past the limit the corner keeps its point's vertex: the read is refused before its mesh.
    // Each normal slot past a vertex's first becomes a vertex too, and counts against it.
    if ((normals_ ? normals_->slotCount() : added) >= vertexLimit_) {
        outOfRoom_ = true;
        return vertex;
    }
    // Copies first: adding may move the arrays the references point into.
    const Vector3 position = positions_[vertex];
    positions_.add(position);
    if (!weights_.isEmpty()) {
        const Vector4 weights = weights_[vertex];
        weights_.add(weights);
        const uint32_t* joints = joints_.items() + size_t(vertex) * 4;
        const uint32_t j0 = joints[0], j1 = joints[1], j2 = joints[2], j3 = joints[3];
        joints_.add(j0);
        joints_.add(j1);
        joints_.add(j2);
        joints_.add(j3);
    }
    if (!uvs_.isEmpty()) {
        uvs_.add(Vector2(0.0f, 0.0f));
        uvSet_.push_back(0);
    }
    if (normals_)
        normals_->addVertex();
    if (!tangents_.isEmpty()) {
        tangents_.add(Vector3(0.0f, 0.0f, 0.0f));
        binormals_.add(Vector3(0.0f, 0.0f, 0.0f));
    }
    if (!colours_.isEmpty())
        colours_.add(Color(0.0f, 0.0f, 0.0f, 1.0f));
    return added;
}

void FBXMesh::slotTangent(const Vector3& sum, Vector3& tangent)
{
    // Corners that agree keep their value; others meet in between.
    if (const float length = std::sqrt(sum.length2()); length > 0.0f)
        tangent = sum * (1.0f / length);
}

bool FBXMesh::buildMesh()
{
    const uint32_t vertexCount = positions_.count();
    const bool hasTangents = !tangents_.isEmpty();
    if (!normals_) {
        // No normal layer (DXF has none): flat face normals, shared where faces agree.
        normals_ = std::make_unique<FBXNormalSlots>(vertexCount, triangles_.size() * 3);
        normals_->limitSlots(size_t(std::min<uint64_t>(vertexLimit_, SIZE_MAX)));
        for (size_t o = 0; o < triangles_.size(); ++o) {
            const auto& t = triangles_[o];
            Vector3 normal;
            if (!positions_[t[0]].triangleNormal(positions_[t[1]], positions_[t[2]], normal))
                continue;
            for (uint32_t j = 0; j < 3; ++j) {
                const uint32_t corner = uint32_t(o) * 3 + j;
                const uint32_t slot = normals_->add(t[j], corner, normal);
                if (hasTangents)
                    normals_->addTangents(slot, cornerTangents_[corner].first, cornerTangents_[corner].second);
            }
        }
        cornerTangents_.clear();
    }
    // Each slot is a vertex: more than the share leaves room for, and no mesh is built.
    outOfRoom_ = outOfRoom_ || normals_->full();
    if (outOfRoom_)
        return setError(String("More vertices than the model's share leaves room for in model: ", model_->name));
    // Only a file made to stall the load scatters that many normals around one point.
    if (normals_->overBudget())
        return setError(String("Too many differing normals around one point in model: ", model_->name));
    // Moved, not copied: further slots read their vertex back from the mesh, before the first
    // slots replace their tangents.
    Mesh& mesh = *mesh_;
    mesh.positions = std::move(positions_);
    mesh.uvs = std::move(uvs_);
    mesh.tangents = std::move(tangents_);
    mesh.binormals = std::move(binormals_);
    mesh.boneWeights = std::move(weights_);
    mesh.boneIndices = std::move(joints_);
    mesh.colours = std::move(colours_);
    // Every array is sized once for the vertices the further slots add.
    uint32_t extraVertices = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        normals_->normalize(v);
        for (uint32_t s = normals_->next(normals_->first(v)); s != FBXNormalSlots::noSlot; s = normals_->next(s))
            ++extraVertices;
    }
    const auto reserveAdded = [extraVertices](auto& array, uint32_t perVertex) {
        if (!array.isEmpty())
            array.setCapacity(array.count() + extraVertices * perVertex);
    };
    reserveAdded(mesh.positions, 1);
    reserveAdded(mesh.uvs, 1);
    reserveAdded(mesh.tangents, 1);
    reserveAdded(mesh.binormals, 1);
    reserveAdded(mesh.boneWeights, 1);
    reserveAdded(mesh.boneIndices, 4);
    reserveAdded(mesh.colours, 1);
    // Every further slot of a vertex becomes a vertex of its own, written behind the others in
    // the order of the vertices and their slots. Each array has its room already, so no write
    // moves the array its value is read from.
    const bool hasUVs = !mesh.uvs.isEmpty();
    const bool hasWeights = !mesh.boneWeights.isEmpty();
    const bool hasColours = !mesh.colours.isEmpty();
    Vector3* positions = mesh.positions.addUninitialized(extraVertices);
    Vector2* uvs = hasUVs ? mesh.uvs.addUninitialized(extraVertices) : nullptr;
    Vector3* tangents = hasTangents ? mesh.tangents.addUninitialized(extraVertices) : nullptr;
    Vector3* binormals = hasTangents ? mesh.binormals.addUninitialized(extraVertices) : nullptr;
    Vector4* weights = hasWeights ? mesh.boneWeights.addUninitialized(extraVertices) : nullptr;
    uint32_t* joints = hasWeights ? mesh.boneIndices.addUninitialized(extraVertices * 4) : nullptr;
    Color* colours = hasColours ? mesh.colours.addUninitialized(extraVertices) : nullptr;
    mesh.normals.setCapacity(vertexCount + extraVertices);
    Vector3* normals = mesh.normals.addUninitialized(vertexCount + extraVertices);
    for (uint32_t v = 0; v < vertexCount; ++v)
        *normals++ = normals_->normal(normals_->first(v));
    fbx::LargeList<uint32_t> vertexOfSlot(extraVertices > 0 ? normals_->slotCount() : 0, FBXNormalSlots::noSlot);
    uint32_t nextVertex = vertexCount;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        for (uint32_t s = normals_->next(normals_->first(v)); s != FBXNormalSlots::noSlot; s = normals_->next(s)) {
            *positions++ = mesh.positions.items()[v];
            if (hasUVs)
                *uvs++ = mesh.uvs.items()[v];
            if (hasTangents) {
                Vector3 tangent = mesh.tangents.items()[v], binormal = mesh.binormals.items()[v];
                slotTangent(normals_->tangent(s), tangent);
                slotTangent(normals_->binormal(s), binormal);
                *tangents++ = tangent;
                *binormals++ = binormal;
            }
            if (hasWeights) {
                *weights++ = mesh.boneWeights.items()[v];
                joints = std::copy_n(mesh.boneIndices.items() + size_t(v) * 4, 4, joints);
            }
            if (hasColours)
                *colours++ = mesh.colours.items()[v];
            *normals++ = normals_->normal(s);
            vertexOfSlot[s] = nextVertex++;
        }
    }
    if (hasTangents)
        for (uint32_t v = 0; v < vertexCount; ++v) {
            slotTangent(normals_->tangent(normals_->first(v)), mesh.tangents.items()[v]);
            slotTangent(normals_->binormal(normals_->first(v)), mesh.binormals.items()[v]);
        }
    // The corners of further slots name their new vertices.
    if (extraVertices > 0)
        for (size_t o = 0, corner = 0; o < triangles_.size(); ++o)
            for (size_t j = 0; j < 3; ++j, ++corner)
                if (const uint32_t s = normals_->slotOf(corner); s != FBXNormalSlots::noSlot)
                    if (const uint32_t added = vertexOfSlot[s]; added != FBXNormalSlots::noSlot)
                        triangles_[o][j] = added;
    normals_.reset();
    return true;
}

bool FBXMesh::buildShape(uint32_t type)
{
    if (mesh_->positions.isEmpty())
        return setError("Geometry could not be created!");
    const Vector3 size = max_ - min_;
    const Vector3 centre = min_ + size * 0.5f;
    SharedPtr<Shape> shape;
    if (type == ST_BOX) {
        SharedPtr<Box> box = makeAdopted<Box>(size.x, size.y, size.z);
        box->setTransform(Transform(Quaternion(), centre, size));
        box->update(nodeTransform());
        shape = box;
    } else if (type == ST_SPHERE) {
        SharedPtr<Sphere> sphere = makeAdopted<Sphere>(centre, std::max(size.x, std::max(size.y, size.z)) * 0.5f);
        sphere->update(nodeTransform());
        shape = sphere;
    } else {
        // Positions are in model space already.
        Array<uint32_t> indices;
        indices.setCapacity(uint32_t(triangles_.size() * 3));
        for (const auto& t : triangles_)
            for (uint32_t index : t)
                indices.add(index);
        SharedPtr<Convex> convex = makeAdopted<Convex>(mesh_->positions, indices);
        convex->update(Transform());
        shape = convex;
    }
    model_->shapes.add(shape);
    return true;
}

void FBXMesh::buildSurfaces(FBXMaterialMap& materials)
{
    addMaterialRuns(
        *model_, mesh_, nodeName_, uint32_t(triangles_.size()), materialGroups_, materials,
        [this](uint32_t polygon) -> const std::array<uint32_t, 3>& { return triangles_[polygon]; }, pool_);
}

} // namespace qalder
