#pragma once

#include <type_traits>

namespace qalder {

template <class T> class SharedPtr;
template <class T> class WeakPtr;
class String;

/// Whether a type stays valid when its bytes are moved: Array storage grows by memRealloc.
/// Types that point into themselves (std::string, std::function) must never be elements.
template <class T> struct IsBitwiseMovable : std::bool_constant<std::is_trivially_copyable_v<T>>
{
};
template <class T> struct IsBitwiseMovable<SharedPtr<T>> : std::true_type
{
};
template <class T> struct IsBitwiseMovable<WeakPtr<T>> : std::true_type
{
};
template <> struct IsBitwiseMovable<String> : std::true_type
{
};

/// Declares an engine record (plain fields, Strings, smart pointers) safe to move bytewise.
#define Q_BITWISE_MOVABLE(Type)                                                                                        \
    template <> struct IsBitwiseMovable<Type> : std::true_type                                                         \
    {                                                                                                                  \
    }

} // namespace qalder
