#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

/// Eight bytes of text at a time: which of them equal a byte or fall in a range. A lane is one
/// byte; its high bit in the returned mask says whether it matches. Exact per lane: no carry
/// or borrow reaches the next one.
namespace qalder::fbx::words {

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;
constexpr uint64_t LOWS = 0x7f7f7f7f7f7f7f7full;

/// The eight bytes at at, the first in the lowest lane; at must have eight readable bytes.
inline uint64_t load(const char* at)
{
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof(word));
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

inline uint64_t equal(uint64_t word, unsigned char c)
{
    const uint64_t x = word ^ (ONES * c);
    return ~(((x & LOWS) + LOWS) | x) & HIGHS;
}

/// Lanes below n, at most 0x80.
inline uint64_t below(uint64_t word, unsigned char n)
{
    return ~((word & LOWS) + ONES * (0x80 - n)) & ~word & HIGHS;
}

/// Lanes from low to high inclusive; both below 0x80, so no byte above 0x7f ever matches.
inline uint64_t between(uint64_t word, unsigned char low, unsigned char high)
{
    const uint64_t low7 = word & LOWS;
    const uint64_t atLeastLow = low7 + ONES * (0x80 - low);
    const uint64_t aboveHigh = low7 + ONES * (0x7f - high);
    return atLeastLow & ~aboveHigh & ~word & HIGHS;
}

/// How many lanes a mask has set. (std::popcount is a library call without the instruction.)
inline size_t countLanes(uint64_t mask)
{
    return static_cast<size_t>(((mask >> 7) * ONES) >> 56);
}

/// The index of the first lane set in a mask that is not zero.
inline size_t firstLane(uint64_t mask)
{
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
}

} // namespace qalder::fbx::words
