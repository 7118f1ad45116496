// The two ends the RAR decoders are driven through in the tests: packed bytes handed over a
// piece at a time, and decoded bytes gathered in a vector.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "stubs/unrar/RarUnpack.h"

namespace rartest {

// Packed's bytes, at most Piece of them a call; Packed must outlive the source.
inline rar::TSource Feed(const std::vector<std::uint8_t>& Packed,
                         std::size_t Piece = std::numeric_limits<std::size_t>::max()) {
    auto at = std::make_shared<std::size_t>(0);
    return [&Packed, Piece, at](std::uint8_t* buf, std::size_t n) -> std::ptrdiff_t {
        const std::size_t k = std::min({n, Piece, Packed.size() - *at});
        if (k) std::memcpy(buf, Packed.data() + *at, k);
        *at += k;
        return static_cast<std::ptrdiff_t>(k);
    };
}

// Appends every decoded byte to Out.
inline rar::TSink Collect(std::vector<std::uint8_t>& Out) {
    return [&Out](const std::uint8_t* p, std::size_t n) {
        Out.insert(Out.end(), p, p + n);
        return true;
    };
}

} // namespace rartest
