/*
 * Implements the shared GL test fixture. SetUp requires a context, and helpers write shader
 * sources to files and wrap them in shader sets and materials. drawScreen and readPixels render
 * into and read back offscreen targets. TearDown runs the posted releases, clears the cache, and
 * then checks that GL raised no error.
 */
#include "tests/render/GLFixture.h"

#include "render/gl/GLRenderTarget.h"
#include "render/gl/GLShaderSet.h"

#include <GL/glew.h>

namespace qalder::test {

// Vertex IDs 0, 1 and 2 give corners (0,0), (2,0) and (0,2). Doubled and shifted by -1 these
// become (-1,-1), (3,-1) and (-1,3): one triangle whose inner part covers the whole screen.
const char* const screenVertexShader = R"(#version 420 core
void main()
{
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

void GLFixture::SetUp()
{
    QALDER_REQUIRE_GL(gl);
}

void GLFixture::TearDown()
{
    // When no context could be made there is nothing to release or check.
    if (!gl.isValid())
        return;
    // Queued destructions run first; clear then frees whatever is still listed.
    runReleases();
    cache.clear();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

SharedPtr<ShaderSet> GLFixture::shaderSet(const std::string& vertexSource, const std::string& fragmentSource)
{
    SharedPtr<ShaderSet> set(new ShaderSet);
    // The counter gives each set its own pair of file names, so a second set never overwrites the
    // first's sources.
    const std::string number = std::to_string(++shaderFiles);
    const auto vertexPath = folder.write("shader" + number + ".vert", vertexSource);
    const auto fragmentPath = folder.write("shader" + number + ".frag", fragmentSource);
    // Kinds 1 and 3 are the vertex and fragment stages the cache compiles.
    set->addShader(new Shader(String(vertexPath.c_str()), 1));
    set->addShader(new Shader(String(fragmentPath.c_str()), 3));
    return set;
}

SharedPtr<Material> GLFixture::material(const SharedPtr<ShaderSet>& set)
{
    SharedPtr<Material> result(new Material(MT_OPAQUE));
    result->setShaderSet(set.get());
    return result;
}

unsigned GLFixture::cachedCount() const
{
    unsigned count = 0;
    // Walks the cache's singly linked list from first until next is null; an empty cache counts 0.
    for (CacheListElt* element = cache.first(); element; element = element->next)
        ++count;
    return count;
}

std::vector<uint8_t> GLFixture::drawScreen(unsigned program, int width, int height, unsigned texture)
{
    // Made first: making a render texture binds it on the active unit.
    SharedPtr<GLRenderTarget> target = makeFinalTarget(width, height);
    target->bindDraw();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // An empty vertex array is bound because the shader reads only gl_VertexID, but a draw still
    // needs a bound array.
    unsigned vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    std::vector<uint8_t> pixels = readPixels(width, height);
    // Returns to the default framebuffer so later tests do not draw into the target after it is
    // freed.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
}

std::vector<uint8_t> GLFixture::readPixels(int width, int height)
{
    GLint target = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    // Reads from whatever target is bound for drawing, so a caller that only bound a draw target
    // still reads its pixels.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(target));
    // The size is computed in size_t so a large width times height cannot overflow int.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    // A pack alignment of 1 keeps the rows tightly packed, matching the vector's size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace qalder::test
