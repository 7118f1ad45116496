// Code classes the LZ coders of RAR 2.0 and 2.9 have in common.
#pragma once

#include <array>
#include <cstdint>

namespace rar {

// Match lengths: a class's base and the extra bits read after its symbol. The long matches
// and the matches with a remembered distance both use them.
inline constexpr unsigned kLengthClasses = 28;
inline constexpr std::array<std::uint8_t, kLengthClasses> kLengthBase = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr std::array<std::uint8_t, kLengthClasses> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// The short matches (length 2): their distance classes.
inline constexpr std::array<std::uint8_t, 8> kShortBase = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr std::array<std::uint8_t, 8> kShortExtra = {2, 2, 3, 4, 5, 6, 6, 6};

} // namespace rar
