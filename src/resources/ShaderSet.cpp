/*
 * Releases the set's GPU link before dropping its shader references, and wraps each added raw
 * shader pointer in a SharedPtr.
 */
#include "resources/ShaderSet.h"

namespace qalder {

ShaderSet::~ShaderSet()
{
    gpuObject.release();
    shaders.clear();
}

bool ShaderSet::addShader(Shader* shader)
{
    if (shader == nullptr)
        return false;
    shaders.add(SharedPtr<Shader>(shader));
    return true;
}

} // namespace qalder
