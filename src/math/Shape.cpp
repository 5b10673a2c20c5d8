/*
 * Sends Shape allocations through memAlloc and memFree, turning a null result into std::bad_alloc.
 */
#include "math/Shape.h"

#include "core/Memory.h"

#include <new>

namespace qalder {

void* Shape::operator new(size_t size)
{
    void* storage = memAlloc(size);
    if (storage == nullptr)
        throw std::bad_alloc();
    return storage;
}

void Shape::operator delete(void* pointer)
{
    memFree(pointer);
}

} // namespace qalder
