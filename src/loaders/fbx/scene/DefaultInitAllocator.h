#pragma once

#include "loaders/fbx/scene/HugePages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace qalder::fbx {

/// A HugePageAllocator whose resize leaves new values of trivial types unset rather than zeroing
/// them: for lists sized once and then filled entry by entry, where the zeroing cost as much as
/// the filling.
template <typename T> class DefaultInitAllocator : public HugePageAllocator<T>
{
public:
    template <typename U> struct rebind
    {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <typename U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <typename U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

} // namespace qalder::fbx
