/*
 * Checks GLMesh on a live context. An uploaded triangle must rasterise exactly where expected, and
 * buffers and vertex attributes must exist only for the streams the mesh has, with sizes that
 * follow from the vertex count. A mesh lacking positions or indices must raise a fatal error with
 * a set message.
 */
#include "render/gl/GLMesh.h"
#include "render/gl/GLRenderTarget.h"
#include "render/gl/GLShaderSet.h"
#include "resources/Mesh.h"
#include "resources/Surface.h"
#include "tests/render/GLFixture.h"
#include "tests/support/FatalError.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

using namespace qalder;
using namespace qalder::test;

namespace {

// Passes the per-vertex colour from attribute 3 through to the fragment stage.
const char* const colourVertexShader = R"(#version 420 core
layout(location = 0) in vec3 position;
layout(location = 3) in vec4 colour;
out vec4 vertexColour;
void main()
{
    vertexColour = colour;
    gl_Position = vec4(position, 1.0);
}
)";

const char* const colourFragmentShader = R"(#version 420 core
in vec4 vertexColour;
out vec4 colour;
void main()
{
    colour = vertexColour;
}
)";

// Asks GL for the byte size of the buffer through the array binding, then unbinds it.
GLint bufferSize(unsigned buffer)
{
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
}

class GLMeshDisplay : public GLFixture
{};

TEST_F(GLMeshDisplay, ATriangleDrawsItsPixels)
{
    // The lower left half of the target, red at every corner.
    SharedPtr<Mesh> mesh(new Mesh);
    // The triangle's corners are clip-space positions, with no camera involved.
    for (const Vector3& corner : {Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(-1, 1, 0)}) {
        mesh->positions.add(corner);
        mesh->colours.add(Color(1.0f, 0.0f, 0.0f, 1.0f));
    }
    for (uint32_t index : {0u, 1u, 2u})
        mesh->indices.add(index);
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->setMesh(mesh);
    surface->material = material(shaderSet(colourVertexShader, colourFragmentShader));
    cache.renderObject(*surface, &dispatcher);
    ASSERT_TRUE(surface->isReady());

    const int side = 8;
    SharedPtr<GLRenderTarget> target = makeFinalTarget(side, side);
    target->bindDraw();
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // The program and mesh come from the cache's weak links, which the isReady check above shows
    // are set.
    static_cast<GLShaderSet*>(surface->material->shaderSet->gpuObject.lock().get())->use();
    static_cast<GLMesh*>(mesh->gpuObject.lock().get())->bind();
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    const std::vector<uint8_t> pixels = readPixels(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Pixels whose centres lie clearly on one side of the diagonal.
            if (x + y == side - 1)
                continue;
            const bool inside = x + y < side - 1;
            // The rows come back bottom first, four bytes per pixel, so the index is (y * side +
            // x) * 4.
            const uint8_t* pixel = &pixels[size_t((y * side + x) * 4)];
            EXPECT_EQ(pixel[0], inside ? 255 : 0) << x << ", " << y;
            EXPECT_EQ(pixel[3], inside ? 255 : 0) << x << ", " << y;
        }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLMeshDisplay, OnlyTheStreamsTheMeshHasAreUploaded)
{
    SharedPtr<Mesh> bare(new Mesh);
    bare->positions.add(Vector3(0, 0, 0));
    bare->indices.add(0);
    GLMesh plain(*bare);
    EXPECT_NE(plain.positionBuffer, 0u);
    EXPECT_NE(plain.indexBuffer, 0u);
    // A sum of 0 shows that none of the five optional buffers was made for a mesh with only
    // positions and indices.
    EXPECT_EQ(plain.normalBuffer + plain.uvBuffer + plain.colourBuffer + plain.boneWeightBuffer + plain.boneIndexBuffer,
              0u);
    plain.bind();
    GLint enabled = 0;
    // Attribute 0, the position stream, is enabled; attribute 1, the normal stream, is not.
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    glBindVertexArray(0);

    // A skinned mesh of ten vertices: four weights and four bone numbers each.
    SharedPtr<Mesh> skinned(new Mesh);
    for (int i = 0; i < 10; ++i) {
        skinned->positions.add(Vector3(float(i), 0, 0));
        skinned->normals.add(Vector3(0, 0, 1));
        skinned->uvs.add(Vector2(0, 0));
        skinned->boneWeights.add(Vector4(1, 0, 0, 0));
        for (uint32_t bone : {0u, 1u, 2u, 3u})
            skinned->boneIndices.add(bone);
        skinned->indices.add(uint32_t(i));
    }
    GLMesh skin(*skinned);
    // The five sizes follow from ten vertices. Positions and normals take 10 x 3 floats x 4 bytes
    // = 120 each, and uvs take 10 x 2 x 4 = 80. Bone weights take 10 x 4 floats x 4 = 160, and
    // bone indices take 40 uint32 x 4 = 160.
    EXPECT_EQ(bufferSize(skin.positionBuffer), 120);
    EXPECT_EQ(bufferSize(skin.normalBuffer), 120);
    EXPECT_EQ(bufferSize(skin.uvBuffer), 80);
    EXPECT_EQ(bufferSize(skin.boneWeightBuffer), 160);
    EXPECT_EQ(bufferSize(skin.boneIndexBuffer), 160);
    EXPECT_EQ(skin.colourBuffer, 0u);
    skin.bind();
    GLint integer = 0;
    // The bone indices in attribute 5 are read as integers, not converted to floats.
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
    EXPECT_EQ(integer, GL_TRUE);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &integer);
    EXPECT_EQ(integer, GL_TRUE);
    glBindVertexArray(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLMeshDisplay, MeshesWithoutPositionsOrIndicesAreFatal)
{
    struct Case
    {
        const char* name;
        bool positions;
        bool indices;
        const char* error;
    };
    const Case cases[] = {
        {"no positions", false, true, "Array index out of range!"},
        {"no indices", true, false, "Mesh has no indices. With the current (or last) setup, that shouldn't happen!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Mesh> mesh(new Mesh);
        if (c.positions)
            mesh->positions.add(Vector3(0, 0, 0));
        if (c.indices)
            mesh->indices.add(0);
        // fatalText returns the fatal error text raised while building the GLMesh. A mesh with no
        // positions fails on an array index, and one with no indices fails with its own message.
        EXPECT_EQ(test::fatalText([&] { GLMesh glMesh(*mesh); }), c.error);
    }
}

} // namespace
