#pragma once

#include "core/Log.h"
#include "math/MathDefs.h"

#include <cmath>

namespace qalder {

/// Scales v to unit length. A length of (about) 1 stays as it is; at a length of (about) 0 the
/// warning is logged and x is set to 1, the other components left as they are.
template <class V> void normalizeInPlace(V& v, const char* zeroLengthWarning)
{
    const float s = v.length2();
    if (withinEpsilon(s, 1.0f))
        return;
    if (withinEpsilon(s, 0.0f)) {
        Logger::warning(zeroLengthWarning);
        v.x = 1.0f;
        return;
    }
    v /= std::sqrt(s);
}

} // namespace qalder
