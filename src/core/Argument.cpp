#include "core/Argument.h"

#include <cstddef>

namespace qalder {

// The script binding registers Argument as a value type with this layout.
static_assert(sizeof(Argument) == 32);
static_assert(offsetof(Argument, object) == 8 && offsetof(Argument, reference) == 16 && offsetof(Argument, type) == 24);

Argument::Argument(void* pointer) : object(pointer), type(AT_OBJECT) {}

Argument::Argument(qRefBase* engineObject) : reference(engineObject), type(AT_REFOBJECT) {}

} // namespace qalder
