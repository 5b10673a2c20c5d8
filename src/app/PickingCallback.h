#pragma once

#include "core/PickingFunction.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <utility>

namespace qalder {

/// A PickingFunction on the heap, so that the requests holding it stay plain records.
class PickingCallback : public qRefBase
{
public:
    explicit PickingCallback(PickingFunction function) : function_(std::move(function)) {}
    /// An empty function throws std::bad_function_call.
    void operator()(const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) const
    {
        function_(object, position, normal);
    }

private:
    PickingFunction function_;
};

} // namespace qalder
