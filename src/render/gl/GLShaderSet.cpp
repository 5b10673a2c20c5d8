/*
 * Links a shader set's compiled stages into one GL program and records a location for each active
 * uniform a data source feeds, for ShaderValues to upload to. For an instanced program it also
 * tries to build a depth-only caster program, and on request a colourless one. Both reuse the
 * program's non-fragment stages with an empty fragment stage and are kept only when their link
 * succeeds. The caster must also need no uploaded uniforms, and its sampler units are copied from
 * the main program. The destructor deletes all three programs.
 */
#include "render/gl/GLShaderSet.h"

#include "render/gl/GLErrors.h"
#include "render/gl/GLShader.h"
#include "resources/ShaderSet.h"

#include <GL/glew.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace qalder {

GLShaderSet::GLShaderSet(const ShaderSet& set)
{
    program = glCreateProgram();
    Q_GL_CHECK("glCreateProgram()");
    if (program == 0)
        return;
    String files;
    for (const SharedPtr<Shader>& shader : set.shaders) {
        if (!shader)
            continue;
        // Collects the file names, joined by ", ", for the link error message.
        files += String(files.isEmpty() ? "" : ", ", shader->getName());
        // A stage whose GL shader is gone or failed to compile (name 0) is left out, and the link
        // goes on without it.
        SharedPtr<GPUObject> stage = shader->gpuObject.lock();
        // Every GPU object a shader links to is the GLShader the cache made for it.
        if (auto* glShader = static_cast<GLShader*>(stage.get()); glShader && glShader->name != 0)
            Q_GL(glAttachShader(program, glShader->name));
    }
    Q_GL(glLinkProgram(program));
    GLint status = GL_FALSE;
    Q_GL(glGetProgramiv(program, GL_LINK_STATUS, &status));
    if (status == GL_TRUE) {
        bindUniforms();
        // glGetAttribLocation returns -1 for an absent attribute, so only a program declaring
        // qInstanceXform at exactly location 6 counts as instanced.
        instanced = glGetAttribLocation(program, "qInstanceXform") == GLint(InstanceLocation);
        Q_GL_CHECK("glGetAttribLocation(program, \"qInstanceXform\")");
        // Only instanced programs try for a caster; all others keep casterProgram 0.
        if (instanced)
            makeCasterProgram();
        return;
    }

    GLint logLength = 0;
    Q_GL(glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength));
    std::vector<char> log(size_t(logLength > 0 ? logLength : 0) + 1, '\0');
    Q_GL(glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data()));
    std::fprintf(stderr, "Error in shader program: %s\n%s\n", files.c_str(), log.data());
    // Zeroing program makes isUsable false; the bindings stay empty because bindUniforms ran only
    // on success.
    Q_GL(glDeleteProgram(program));
    program = 0;
}

GLShaderSet::~GLShaderSet()
{
    if (casterProgram != 0)
        Q_GL(glDeleteProgram(casterProgram));
    if (colourlessProgram_ != 0)
        Q_GL(glDeleteProgram(colourlessProgram_));
    colourlessBindings_.clear();
    if (program != 0)
        Q_GL(glDeleteProgram(program));
    bindings.clear();
}

void GLShaderSet::bindUniforms()
{
    bindUniforms(program, bindings);
}

void GLShaderSet::bindUniforms(unsigned linked, Array<UniVar>& into)
{
    GLint count = 0;
    GLint maxLength = 0;
    Q_GL(glGetProgramiv(linked, GL_ACTIVE_UNIFORMS, &count));
    Q_GL(glGetProgramiv(linked, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength));
    // The maximum length counts the terminator; the extra byte covers a reported 0.
    std::vector<char> name(size_t(maxLength > 0 ? maxLength : 0) + 1, '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        Q_GL(glGetActiveUniform(linked, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data()));
        // length excludes the terminator, so the String holds exactly the name GL wrote.
        const qDataSource source = dataSourceOf(String(name.data(), uint32_t(length)));
        if (source == DS_NONE)
            continue;
        // Looked up by name because a uniform's active index is not its location.
        const GLint location = glGetUniformLocation(linked, name.data());
        Q_GL_CHECK("glGetUniformLocation(program, name)");
        into.add(UniVar(source, int32_t(location)));
    }
}

void GLShaderSet::use() const
{
    Q_GL(glUseProgram(program));
}

void GLShaderSet::useCaster() const
{
    Q_GL(glUseProgram(casterProgram));
}

static bool takesOnlySamplers(unsigned program, unsigned caster);

/// Whether the fragment stage may change which fragments pass the depth test or what depth
/// they write. Read from its source: a comment naming either only costs the shortcut.
static bool mayChangeDepth(unsigned shader)
{
    GLint length = 0;
    Q_GL(glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length));
    // The reported length includes the terminator; one byte more keeps an empty source terminated,
    // so the string_view ends there.
    std::vector<char> source(size_t(length > 0 ? length : 0) + 1, '\0');
    Q_GL(glGetShaderSource(shader, GLsizei(source.size()), nullptr, source.data()));
    const std::string_view text(source.data());
    return text.find("discard") != std::string_view::npos || text.find("gl_FragDepth") != std::string_view::npos;
}

unsigned GLShaderSet::linkWithoutFragments() const
{
    GLint attached = 0;
    Q_GL(glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached));
    std::vector<GLuint> stages(size_t(attached > 0 ? attached : 0));
    Q_GL(glGetAttachedShaders(program, GLsizei(stages.size()), nullptr, stages.data()));
    // A fragment stage that may discard or write depth rules out the shortcut, because an empty
    // fragment stage would change which depths get written.
    for (GLuint stage : stages) {
        GLint type = 0;
        Q_GL(glGetShaderiv(stage, GL_SHADER_TYPE, &type));
        if (type == GL_FRAGMENT_SHADER && mayChangeDepth(stage))
            return 0;
    }

    // An empty fragment stage that writes no colour. Its compile is not checked; a failure shows
    // up as a failed link below.
    static const char* const nothing = "#version 420 core\nvoid main()\n{\n}\n";
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    Q_GL_CHECK("glCreateShader(GL_FRAGMENT_SHADER)");
    Q_GL(glShaderSource(fragment, 1, &nothing, nullptr));
    Q_GL(glCompileShader(fragment));
    const GLuint linked = glCreateProgram();
    Q_GL_CHECK("glCreateProgram()");
    // Every other stage is shared with program, since a GL shader can be attached to several
    // programs at once.
    for (GLuint stage : stages) {
        GLint type = 0;
        Q_GL(glGetShaderiv(stage, GL_SHADER_TYPE, &type));
        if (type != GL_FRAGMENT_SHADER)
            Q_GL(glAttachShader(linked, stage));
    }
    Q_GL(glAttachShader(linked, fragment));
    Q_GL(glLinkProgram(linked));
    // Detached and deleted right after the link: the linked program keeps its code, and nothing is
    // left to free later.
    Q_GL(glDetachShader(linked, fragment));
    Q_GL(glDeleteShader(fragment));
    GLint status = GL_FALSE;
    Q_GL(glGetProgramiv(linked, GL_LINK_STATUS, &status));
    if (status != GL_TRUE) {
        Q_GL(glDeleteProgram(linked));
        return 0;
    }
    return linked;
}

void GLShaderSet::makeCasterProgram()
{
    const unsigned caster = linkWithoutFragments();
    // takesOnlySamplers also copies the sampler units into the caster, so it must run before the
    // caster is kept. A caster of 0 skips it and leaves casterProgram 0.
    if (caster != 0 && !takesOnlySamplers(program, caster)) {
        Q_GL(glDeleteProgram(caster));
        return;
    }
    casterProgram = caster;
}

Array<UniVar>* GLShaderSet::useColourless()
{
    // colourlessTried_ makes the link a single attempt even when it fails. A set whose program
    // failed never tries and always returns null.
    if (!colourlessTried_ && program != 0) {
        colourlessTried_ = true;
        colourlessProgram_ = linkWithoutFragments();
        if (colourlessProgram_ != 0)
            bindUniforms(colourlessProgram_, colourlessBindings_);
    }
    if (colourlessProgram_ == 0)
        return nullptr;
    Q_GL(glUseProgram(colourlessProgram_));
    return &colourlessBindings_;
}

static bool isSampler(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_BUFFER:
    case GL_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    case GL_INT_SAMPLER_2D:
    // Sampler types not listed here count as other uniforms, so a caster that reads one is
    // dropped.
    case GL_UNSIGNED_INT_SAMPLER_2D: return true;
    default: return false;
    }
}

/// Whether the caster's uniforms outside blocks are all samplers that no data source sets; each
/// gets the unit the program's has.
static bool takesOnlySamplers(unsigned program, unsigned caster)
{
    // Nothing uploads values to the caster: any other uniform would stay unset.
    GLint count = 0;
    Q_GL(glGetProgramiv(caster, GL_ACTIVE_UNIFORMS, &count));
    // Names longer than 255 characters come back truncated.
    char name[256] = {};
    for (GLint i = 0; i < count; ++i) {
        const GLuint index = GLuint(i);
        GLint block = -1;
        Q_GL(glGetActiveUniformsiv(caster, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block));
        // Members of uniform blocks report an index of 0 or more and are not checked; -1 marks the
        // default block.
        if (block >= 0)
            continue;
        GLint size = 0;
        GLenum type = 0;
        Q_GL(glGetActiveUniform(caster, index, sizeof name, nullptr, &size, &type, name));
        if (!isSampler(type) || dataSourceOf(String(name)) != DS_NONE)
            return false;
        GLint unit = 0;
        // Reads the unit the program's sampler of the same name is set to and gives the caster's
        // the same, without binding either program. For example, a sampler on unit 4 in program
        // also reads unit 4 in the caster.
        Q_GL(glGetUniformiv(program, glGetUniformLocation(program, name), &unit));
        Q_GL(glProgramUniform1i(caster, glGetUniformLocation(caster, name), unit));
    }
    return true;
}

} // namespace qalder
