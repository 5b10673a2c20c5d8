#pragma once

#include "core/SharedPtr.h"
#include "core/String.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "math/Transform.h"
#include "resources/Model.h"

namespace qalder {

class ResourcePool;

/// The common part of the FBX readers: the pool, the model one load builds and the reason of
/// a failure. Each reader reads one part of a scene that the loader keeps alive meanwhile.
class FBXReader
{
public:
    /// pool may be null: nothing is then registered and no texture is fetched.
    explicit FBXReader(ResourcePool* pool) : pool_(pool) {}
    FBXReader(const FBXReader&) = delete;
    FBXReader& operator=(const FBXReader&) = delete;

    bool hasError() const { return error_; }
    const String& getError() const { return errorText_; }

protected:
    /// Always false, for `return setError(..)`.
    bool setError(const String& text)
    {
        error_ = true;
        errorText_ = text;
        return false;
    }

    ResourcePool* pool_;
    SharedPtr<Model> model_;
    bool error_ = false;
    String errorText_;
};

/// The rotation, translation and scale of a scene matrix, in floats.
Transform toTransform(const fbx::Matrix& m);

} // namespace qalder
