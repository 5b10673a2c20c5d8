/*
 * Copies a CPU mesh into GL buffers recorded in one vertex array object and binds it for drawing,
 * plainly or with a per-instance buffer. The constructor rejects a mesh before any GL name exists,
 * then uploads each stream the mesh has and its indices. bindWithInstances wires the instance
 * attributes once per buffer and remembers that buffer.
 */
#include "render/gl/GLMesh.h"

#include "core/Error.h"
#include "render/gl/GLErrors.h"
#include "render/gl/GLShaderSet.h"
#include "resources/Mesh.h"

#include <GL/glew.h>

#include <cstddef>

namespace qalder {

// uploadStream sizes each buffer as count times sizeof(T) with stride 0, so each type must be
// exactly its floats with no padding.
static_assert(sizeof(Vector3) == 12 && sizeof(Vector2) == 8 && sizeof(Color) == 16 && sizeof(Vector4) == 16,
              "the vertex streams are uploaded as tightly packed floats");

/// One stream into a new buffer at the attribute; components of 4 bytes each.
template <class T>
static unsigned uploadStream(const Array<T>& stream, unsigned attribute, int components, bool normalised, bool integer)
{
    unsigned buffer = 0;
    Q_GL(glGenBuffers(1, &buffer));
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, buffer));
    // For 100 positions the buffer holds 100 × 12 = 1200 bytes; the attribute pointer that follows
    // captures this buffer into the bound vertex array.
    Q_GL(glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(stream.count()) * GLsizeiptr(sizeof(T)), stream.items(),
                      GL_STATIC_DRAW));
    Q_GL(glEnableVertexAttribArray(attribute));
    if (integer)
        Q_GL(glVertexAttribIPointer(attribute, components, GL_INT, 0, nullptr));
    else
        Q_GL(glVertexAttribPointer(attribute, components, GL_FLOAT, normalised ? GL_TRUE : GL_FALSE, 0, nullptr));
    return buffer;
}

GLMesh::GLMesh(const Mesh& mesh)
{
    // Checked before any GL name exists: a constructor that throws runs no destructor.
    if (mesh.positions.isEmpty())
        reportError(1, "Array index out of range!");
    if (mesh.indices.isEmpty())
        reportError(1, "Mesh has no indices. With the current (or last) setup, that shouldn't happen!");

    // The vertex array is bound first so that every attribute pointer set below is recorded in it.
    Q_GL(glGenVertexArrays(1, &vertexArray));
    Q_GL(glBindVertexArray(vertexArray));
    positionBuffer = uploadStream(mesh.positions, 0, 3, false, false);
    if (!mesh.normals.isEmpty())
        normalBuffer = uploadStream(mesh.normals, 1, 3, true, false);
    if (!mesh.uvs.isEmpty())
        uvBuffer = uploadStream(mesh.uvs, 2, 2, false, false);
    if (!mesh.colours.isEmpty())
        colourBuffer = uploadStream(mesh.colours, 3, 4, false, false);
    if (!mesh.boneWeights.isEmpty())
        boneWeightBuffer = uploadStream(mesh.boneWeights, 4, 4, false, false);
    if (!mesh.boneIndices.isEmpty())
        boneIndexBuffer = uploadStream(mesh.boneIndices, 5, 4, false, true);

    // The element buffer binding is recorded in the vertex array object.
    Q_GL(glGenBuffers(1, &indexBuffer));
    Q_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer));
    Q_GL(glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.count()) * GLsizeiptr(sizeof(uint32_t)),
                      mesh.indices.items(), GL_STATIC_DRAW));
    // The vertex array is unbound before anything else, so later element-buffer binds made by
    // other code leave it unchanged.
    Q_GL(glBindVertexArray(0));
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    checkGLErrors();
}

GLMesh::~GLMesh()
{
    const unsigned buffers[] = {positionBuffer, indexBuffer,      normalBuffer,   uvBuffer,
                                colourBuffer,   boneWeightBuffer, boneIndexBuffer};
    // Streams the mesh lacked kept the name 0, which glDeleteBuffers ignores, so all seven names
    // go in one call.
    Q_GL(glDeleteBuffers(7, buffers));
    Q_GL(glDeleteVertexArrays(1, &vertexArray));
}

void GLMesh::bind() const
{
    Q_GL(glBindVertexArray(vertexArray));
}

void GLMesh::bindWithInstances(unsigned buffer)
{
    Q_GL(glBindVertexArray(vertexArray));
    // The attribute setup lives in the vertex array, so it is redone only when the buffer differs
    // from the one last wired.
    if (instanceBuffer == buffer)
        return;
    // A matrix attribute takes a location per column, each advancing once per instance.
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, buffer));
    for (unsigned row = 0; row < 3; ++row) {
        // Rows 0, 1 and 2 read model at byte offsets 0, 16 and 32, stepping sizeof(InstanceData)
        // from one instance to the next.
        const unsigned location = GLShaderSet::InstanceLocation + row;
        Q_GL(glEnableVertexAttribArray(location));
        Q_GL(glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                                   reinterpret_cast<const void*>(offsetof(InstanceData, model) +
                                                                 sizeof(float) * 4 * row)));
        Q_GL(glVertexAttribDivisor(location, 1));
    }
    Q_GL(glEnableVertexAttribArray(GLShaderSet::InstancePaletteLocation));
    Q_GL(glVertexAttribIPointer(GLShaderSet::InstancePaletteLocation, 1, GL_UNSIGNED_INT, sizeof(InstanceData),
                                reinterpret_cast<const void*>(offsetof(InstanceData, palette))));
    Q_GL(glVertexAttribDivisor(GLShaderSet::InstancePaletteLocation, 1));
    // Unbinding leaves the attributes intact, because each pointer has already captured the
    // buffer.
    Q_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    instanceBuffer = buffer;
}

} // namespace qalder
