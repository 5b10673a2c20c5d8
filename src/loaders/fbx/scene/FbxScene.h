#pragma once

#include "loaders/fbx/scene/DefaultInitAllocator.h"
#include "loaders/fbx/scene/ImportRunner.h"
#include "loaders/fbx/scene/ModelShare.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qalder::fbx {

/// Node attribute kinds, numbered as the model readers expect them.
enum class AttributeType : int
{
    Unknown = 0,
    Null = 1,
    Skeleton = 3,
    Mesh = 4,
};

/// A 4x4 double matrix, row-major, translation in the last column.
struct Matrix
{
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    double operator()(int row, int col) const { return m[static_cast<size_t>(row * 4 + col)]; }
    double& operator()(int row, int col) { return m[static_cast<size_t>(row * 4 + col)]; }
    Matrix operator*(const Matrix& other) const;
    Matrix inverse() const;
    bool isIdentity(double epsilon = 1e-9) const;
    /// Every bit that of Matrix().
    bool isExactIdentity() const;
    /// Matrix() * *this and *this * Matrix(), bit for bit, without the products.
    Matrix identityTimes() const;
    Matrix timesIdentity() const;
    /// Translation, rotation as a quaternion (x, y, z, w) and scale.
    static Matrix fromTRS(const std::array<double, 3>& t, const std::array<double, 4>& q,
                          const std::array<double, 3>& s);
    void decompose(std::array<double, 3>& t, std::array<double, 4>& q, std::array<double, 3>& s) const;
    std::array<double, 3> transformPoint(const std::array<double, 3>& p) const;
};

enum class MappingMode
{
    ByControlPoint,
    ByPolygonVertex,
    ByPolygon,
    AllSame,
};

enum class ReferenceMode
{
    Direct,
    IndexToDirect,
};

/// One layer element: values looked up through the mapping and reference modes.
template <typename T> struct LayerElement
{
    MappingMode mapping = MappingMode::ByPolygonVertex;
    ReferenceMode reference = ReferenceMode::Direct;
    /// Sized once and filled corner by corner while a scene is built: not zeroed first.
    std::vector<T, DefaultInitAllocator<T>> direct;
    LargeList<int> index;
};

class Node;

struct Cluster
{
    Node* link = nullptr;
    std::vector<int> indices;
    std::vector<double> weights;
    Matrix transform;
    Matrix transformLink;
};

/// One weight of a control point: the cluster (its index in the skin) and the weight.
struct Influence
{
    uint32_t cluster;
    float weight;
};

struct Skin
{
    std::vector<Cluster> clusters;
    /// The clusters' weights by control point, as a scene read from a file lays them out: point
    /// p's are influences[pointStart[p] .. pointStart[p + 1]), in the order of the clusters and
    /// within one cluster in the order of its lists. Empty for a skin made up of clusters alone.
    std::vector<uint32_t> pointStart;
    std::vector<Influence> influences;
};

class Mesh
{
public:
    LargeList<std::array<double, 3>> controlPoints;
    /// Polygon p's corners are polygonVertices[polygonStart[p] .. polygonStart[p + 1]).
    LargeList<int> polygonStart{0};
    LargeList<int> polygonVertices;
    /// The corners' values in floats, as the importer reads them: doubles would only widen them
    /// here and narrow them again in the mesh, at twice the memory.
    LayerElement<std::array<float, 3>> normals;
    /// The file's own where it has them, else computed from positions, normals and UVs.
    LayerElement<std::array<float, 3>> tangents;
    LayerElement<std::array<float, 3>> binormals;
    LayerElement<std::array<float, 2>> uvs;
    LayerElement<std::array<float, 4>> colors;
    LayerElement<int> materials;
    bool hasNormals = false;
    bool hasTangents = false;
    bool hasUVs = false;
    bool hasColors = false;
    bool hasMaterials = false;
    std::unique_ptr<Skin> skin;
    /// The node the mesh was built for: the first of the nodes that share it.
    Node* node = nullptr;
    /// That node's index among the mesh nodes in the tree walk: stable from load to load.
    uint64_t uniqueId = 0;

    int getPolygonCount() const { return static_cast<int>(polygonStart.size()) - 1; }
    /// Inline: readers ask for it once per polygon.
    int getPolygonSize(int polygon) const
    {
        if (polygon < 0 || polygon >= getPolygonCount())
            return -1;
        return polygonStart[static_cast<size_t>(polygon) + 1] - polygonStart[static_cast<size_t>(polygon)];
    }
    /// The control point of a polygon's corner, -1 when either is out of range.
    int getPolygonVertex(int polygon, int corner) const;
    bool isTriangleMesh() const;
    /// What the mesh holds, in bytes: its lists, and itself with the heap's bytes for its blocks.
    uint64_t heldBytes() const;
    /// A copy whose polygons are fanned into triangles, the layer elements following their
    /// corners and polygons; polygons of fewer than three corners (points, lines) are dropped.
    std::unique_ptr<Mesh> triangulated() const;
};

class FileTexture
{
public:
    std::string fileName;
    double scaleU = 1;
    double scaleV = 1;
};

class Material
{
public:
    std::string name;
    bool hasDiffuseColor = false;
    std::array<double, 3> diffuseColor{0, 0, 0};
    bool hasDiffuseFactor = false;
    double diffuseFactor = 1;
    std::vector<FileTexture> diffuseTextures;
};

class Scene;
struct SceneBuilder;

class Node
{
public:
    const std::string& getName() const { return name_; }
    AttributeType getAttributeType() const { return attribute_; }
    int getChildCount() const { return static_cast<int>(children_.size()); }
    Node* getChild(int i) const;
    Node* getParent() const { return parent_; }
    Mesh* getMesh() const { return mesh_.get(); }
    int getMaterialCount() const { return static_cast<int>(materials_.size()); }
    Material* getMaterial(int i) const;
    Scene* getScene() const { return scene_; }
    /// The node's transform relative to its parent at a time in seconds; a negative time is
    /// the default pose.
    Matrix evaluateLocalTransform(double seconds = -1) const;
    /// The default pose's was composed once, when the scene was built; another time's is
    /// composed from the node's and its ancestors' at that time.
    Matrix evaluateGlobalTransform(double seconds = -1) const;
    /// How many times a node's own transform (or a pivot's) was evaluated on this thread: what
    /// reading a scene's transforms costs, counted.
    static uint64_t ownEvaluations();
    /// The node's geometric translation, rotation and scaling: they place its own mesh within
    /// the node and are not passed on to its children.
    const Matrix& getGeometricTransform() const { return geometric_; }

private:
    friend class Scene;
    friend struct SceneBuilder;
    Matrix evaluateOwnTransform(double seconds) const;
    std::string name_;
    AttributeType attribute_ = AttributeType::Unknown;
    Node* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
    /// Shared by the nodes that instance one geometry with the same materials and no skin.
    std::shared_ptr<Mesh> mesh_;
    std::vector<Material*> materials_;
    Matrix local_;
    /// The default pose's global transform.
    Matrix global_;
    Matrix geometric_;
    /// The parts of the node's transform that assimp keeps in pivot helper nodes, outermost
    /// first, each with its own keys: the node's transform is their product times its own.
    std::vector<std::unique_ptr<Node>> pivots_;
    /// Linear keys; empty channels keep the default pose's part.
    struct Channel
    {
        std::vector<std::pair<double, std::array<double, 3>>> position, scale;
        std::vector<std::pair<double, std::array<double, 4>>> rotation;
    };
    std::vector<Channel> channels_; // one per animation stack
};

/// What each node of the importer's answer is counted at against the model's share, before the
/// scene's nodes are built, a long name aside: the node, its place in its parent's list and its
/// list of materials, and the builder's entries for it while the scene is built (measured with
/// the heap's own bytes).
inline constexpr uint64_t NODE_SHARE_BYTES = sizeof(Node) + 400;

struct AnimationStack
{
    std::string name;
    double durationSeconds = 0;
    double frameRate = 30;
    /// Whole frames in the stack's span.
    int getFrameCount() const;
};

class Scene
{
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Node* getRootNode() const { return root_.get(); }
    int getAnimationStackCount() const { return static_cast<int>(stacks_.size()); }
    const AnimationStack* getAnimationStack(int i) const;
    /// The stack the node evaluations read from.
    void setCurrentAnimationStack(int i) { currentStack_ = i; }
    int getCurrentAnimationStack() const { return currentStack_; }

private:
    friend struct SceneBuilder;
    friend class Node;
    void clear();
    std::unique_ptr<Node> root_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<AnimationStack> stacks_;
    int currentStack_ = 0;
    Matrix rootOwn_; // the root's transform before the axis conversion
};

/// Reads one file into a scene: the reader is picked from the file's bytes, assimp's structure
/// validation runs (in the importer process, importRunner()), and the result is converted to the
/// Z-up right-handed axis system.
class Importer
{
public:
    Importer() = default;
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    /// What the import may take; the defaults unless set.
    void setLimits(const ImportLimits& limits) { limits_ = limits; }
    /// False when the file cannot be read or is not a scene; getStatus() says why.
    bool initialize(const std::string& path);
    /// Builds the scene of the initialised file, once: the file is let go on the way. The
    /// importer's answer is read and the scene's meshes built within the model's share.
    bool import(Scene& scene);
    const std::string& getStatus() const { return status_; }
    /// What is left of the model's share once import has built the scene: what the game may
    /// still build of the model. exceeded() when import failed for the share.
    ModelShare& getShare() { return share_; }

private:
    /// Closes the file, if open.
    void letGo();

    /// The open file, which the importer reads itself: its bytes never pass through the game.
    int descriptor_ = -1;
    uint64_t size_ = 0;
    ImportLimits limits_;
    ModelShare share_;
    std::string status_;
};

} // namespace qalder::fbx
