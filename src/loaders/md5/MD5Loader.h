#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "resources/Material.h"
#include "resources/Model.h"
#include "resources/ResourceLoader.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qalder {

class BinaryReader;

/// Loads a skinned Model from an MD5 index file, which names one md5mesh file, one material
/// library and any number of md5anim files beside it. Keeps no state between loads.
class MD5Loader : public ResourceLoader
{
public:
    explicit MD5Loader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The Model, or empty after a warning; without a pool nothing is registered and no
    /// material is fetched.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;
};

/// Base of the MD5 text readers: cuts lines of at most 511 characters into tokens and hands
/// each to parseToken, whose result steers the line loop.
class MD5StreamReader : public qBase
{
public:
    /// What parseToken answers.
    enum TokenResult
    {
        TR_NEXT = 0,
        TR_FAIL = 1,
        TR_DONE = 2,
        TR_NEXT_LINE = 3,
    };

    explicit MD5StreamReader(ResourcePool* pool) : pool_(pool) {}

    void setInput(BinaryReader* reader, const SharedPtr<Model>& target);
    /// TR_DONE when a handler finished this reader's part, TR_FAIL on failure, TR_NEXT when
    /// the stream ended first.
    int readLines();
    /// Runs the line loop: true when a handler finished this reader's part; false when one
    /// failed, or with endedEarly and "the file ends early" as the error when the stream ended
    /// first.
    bool readSection(const char* endedEarly);
    /// The next token of the current line without blanks, tabs and carriage returns; empty
    /// at the end of the line. Valid until the next call but one.
    std::string_view nextToken();
    virtual int parseToken(std::string_view token) = 0;
    /// Always false, for `return setError(..)`.
    bool setError(const String& text);
    /// TR_FAIL with the token named as the error: a keyword this reader does not know.
    int unexpected(std::string_view token);

    bool hasError() const { return error_; }
    const String& getError() const { return errorText_; }

protected:
    int nextInt() { return toInt(nextToken()); }
    float nextFloat() { return toFloat(nextToken()); }
    /// The next token without its double quotes.
    String nextName() { return unquoted(nextToken()); }
    /// A unit-scale pose written "x y z ) ( qx qy qz", its opening parenthesis already taken.
    Transform nextPose();
    /// True once the stream has no more bytes.
    bool atEnd() const;
    /// Whether the token names a header count: then its value is read into `value` and `read`
    /// grows by one.
    bool readHeaderCount(std::string_view token, std::string_view name, int& value, int& read);
    /// count, capped by what the rest of the stream can hold (one record a byte at most), so
    /// a declared count never sizes a reservation beyond the file.
    uint32_t reservable(int64_t count);

    static int toInt(std::string_view token);
    static float toFloat(std::string_view token);
    static String unquoted(std::string_view token);
    /// Whether the token starts with one of the characters (c unless '\0').
    static bool beginsWith(std::string_view token, char a, char b, char c = '\0');
    /// The unit rotation whose vector part the MD5 formats store; w is the negative root.
    static Quaternion md5Rotation(float x, float y, float z);
    /// A file named beside the index: the index's folder (with its '/') and the name; an index
    /// id without '/' has its files named bare.
    static String besideIndex(const Model& model, const String& name);

    BinaryReader* reader_ = nullptr;
    ResourcePool* pool_ = nullptr;
    SharedPtr<Model> model_;
    bool error_ = false;
    String errorText_{"No Error"};

private:
    /// What the stream holds beyond the lines read so far, once measured.
    uint64_t bytesLeft_ = 0;
    bool measured_ = false;
    char line_[512] = {};
    uint32_t length_ = 0;
    bool lineHasReturn_ = false;
    uint32_t position_ = 0;
    /// Tokens with a carriage return inside are joined here, alternately, so that a handler
    /// may hold one token while it takes the next.
    char scratch_[2][512] = {};
    uint32_t scratchTurn_ = 0;
};

/// The index file: the names of the md5mesh file, the material library and the md5anim files.
class MD5MainCR : public MD5StreamReader
{
public:
    explicit MD5MainCR(ResourcePool* pool) : MD5StreamReader(pool) {}

    int parseToken(std::string_view token) override;
    /// Reads the index, then the files it names into the model.
    bool read(BinaryReader* reader, const SharedPtr<Model>& target);

    String meshFile;
    String materialFile;
    Array<String> animFiles;
};

/// The md5mesh header; runs the joint, material library and mesh readers.
class MD5ModelCR : public MD5StreamReader
{
public:
    explicit MD5ModelCR(ResourcePool* pool) : MD5StreamReader(pool) {}

    int parseToken(std::string_view token) override;
    bool read(BinaryReader* reader, const SharedPtr<Model>& target, const String& materialPath);

    String version;
    int headerValues = 0;
    int jointCount = 0;
    int meshCount = 0;
};

/// The joints block of an md5mesh file: the model's bind poses.
class MD5SkeletonCR : public MD5StreamReader
{
public:
    explicit MD5SkeletonCR(ResourcePool* pool) : MD5StreamReader(pool) {}

    int parseToken(std::string_view token) override;
    bool parseJoint(std::string_view nameToken);
    bool read(BinaryReader* reader, const SharedPtr<Model>& target, int jointCount);

    bool inJoints = false;
    int jointsLeft = 0;
    /// Model space, in joint order.
    Array<Transform> bindTransforms;
};

/// Materials by name, compared with case.
using MD5MaterialMap = Map<String, SharedPtr<Material>>;

/// The material library: "mtl" names a material, "qmat" gives its qMAT file.
class MD5MaterialCR : public MD5StreamReader
{
public:
    explicit MD5MaterialCR(ResourcePool* pool) : MD5StreamReader(pool) {}

    int parseToken(std::string_view token) override;
    bool read(BinaryReader* reader, const SharedPtr<Model>& target);

    MD5MaterialMap materials;
    String currentName;
};

/// The mesh blocks of an md5mesh file; each becomes a Mesh and a Surface of the model.
class MD5MeshCR : public MD5StreamReader
{
public:
    struct VertexData
    {
        float u = 0.0f;
        float v = 0.0f;
        int firstWeight = 0;
        int weightCount = 0;
    };
    struct TriData
    {
        int index[3] = {};
    };
    struct WeightData
    {
        int joint = 0;
        float bias = 0.0f;
        Vector3 position;
    };
    struct MeshData
    {
        String shader;
        std::vector<VertexData> vertices;
        std::vector<TriData> triangles;
        std::vector<WeightData> weights;
        int vertsLeft = 0;
        int trisLeft = 0;
        int weightsLeft = 0;
    };

    explicit MD5MeshCR(ResourcePool* pool) : MD5StreamReader(pool) {}

    int parseToken(std::string_view token) override;
    bool read(BinaryReader* reader, const SharedPtr<Model>& target, const MD5MaterialMap& materialMap,
              const Array<Transform>& bindJoints, int meshCount);
    /// False with the error text when an index of a block points outside its lists.
    bool checkIndices(const Array<Transform>& bindJoints);
    void buildMeshes(const MD5MaterialMap& materialMap, const Array<Transform>& bindJoints);
    /// The vertex's model-space position from all its weights; its first four weights give
    /// the bone indices and weights, empty slots index 0 with weight 0.
    static void skinVertex(const MeshData& mesh, const Array<Transform>& bindJoints, const VertexData& vertex,
                           Vector3& position, float weights[4], uint32_t indices[4]);

    enum SectionState
    {
        SS_OUTSIDE = 0,
        SS_SHADER = 2,
        SS_VERTS = 3,
        SS_TRIS = 4,
        SS_WEIGHTS = 5,
    };

    std::vector<MeshData> meshes;

private:
    int parseShader(std::string_view token);
    int parseSection(std::string_view token);
    bool parseVert(MeshData& mesh);
    bool parseTri(MeshData& mesh);
    bool parseWeight(MeshData& mesh);

    int state_ = SS_OUTSIDE;
    int blocksLeft_ = 0;
};

/// The md5anim header; runs the body reader.
class MD5AnimCR : public MD5StreamReader
{
public:
    explicit MD5AnimCR(ResourcePool* pool) : MD5StreamReader(pool) {}

    int parseToken(std::string_view token) override;
    bool read(BinaryReader* reader, const String& animationName, const SharedPtr<Model>& target);

    String version;
    int headerValues = 0;
    int jointCount = 0;
    int frameCount = 0;
    int frameRate = 0;
    int animatedComponents = 0;
    /// Set when the file poses another number of joints than the model has.
    bool otherSkeleton = false;
};

/// The md5anim body: hierarchy, bounds, base frame and the frames' values, turned into
/// model-space joint transforms per frame.
class MD5AnimationCR : public MD5StreamReader
{
public:
    struct JointData
    {
        int parent = -1;
        int flags = 0;
        int startIndex = 0;
    };

    explicit MD5AnimationCR(ResourcePool* pool) : MD5StreamReader(pool) {}

    int parseToken(std::string_view token) override;
    bool read(BinaryReader* reader, const String& animationName, const SharedPtr<Model>& target, int frames, int joints,
              int rate, int valuesPerFrame);
    /// Parses the body without touching the model or the pool; true when every frame was
    /// read and the hierarchy fits the frames.
    bool parse(BinaryReader* reader, int frames, int joints, int valuesPerFrame);
    /// Appends frame f's model-space joint transforms, in joint order, to joints.
    void buildFrame(uint32_t f, Array<Transform>& joints) const;

    enum SectionState
    {
        SS_OUTSIDE = 0,
        SS_HIERARCHY = 1,
        SS_BOUNDS = 6,
        SS_BASEFRAME = 7,
        SS_VALUES = 8,
    };

    struct Bounds
    {
        Vector3 min;
        Vector3 max;
        bool set = false;
    };

    int jointCount = 0;
    int frameCount = 0;
    int valuesPerFrame = 0;
    std::vector<JointData> hierarchy;
    Array<Transform> baseFrame;
    std::vector<Bounds> bounds;
    /// The values of every complete frame, then those of the open one.
    std::vector<float> values;
    int framesRead = 0;

private:
    int parseSectionStart(std::string_view token);
    void parseHierarchy();
    void parseBounds();
    void parseBaseFrame();
    int parseFrameValues(std::string_view first);
    /// False with the error text when the sections do not fit the counts.
    bool checkSections();

    int state_ = SS_OUTSIDE;
    int valuesLeft_ = 0;
    int framesLeft_ = 0;
    int linesLeft_ = 0;
};

} // namespace qalder
