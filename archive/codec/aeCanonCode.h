// A canonical prefix code read most significant bit first: codes are handed out in order of
// length, and within a length in order of symbol, each length's first code following on from
// the previous length's last one (the Deflate construction). Lengths run 1..15; a length of 0
// leaves the symbol out. Incomplete codes are allowed: what a bit pattern that no symbol owns
// decodes to is the caller's choice, given when the code is built, since formats differ there.
//
// The decoder looks at a 16-bit window of the stream whose bit 15 is the next bit. Codes no
// longer than FastBits resolve with one table look-up; longer ones by comparing the window
// with where each length's share of the code space ends.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace ae {

template <unsigned MaxSymbols, unsigned FastBits = 10> class TCanonCode {
public:
    static constexpr unsigned kMaxBits = 15;
    static_assert(MaxSymbols <= 4096 && FastBits >= 1 && FastBits <= kMaxBits);

    // Count (at most MaxSymbols) lengths. Unused is what a pattern no symbol owns decodes
    // to; such a pattern takes as many bits as the longest code. False when the lengths
    // ask for more codes than the space holds.
    bool Build(const std::uint8_t* Lengths, unsigned Count, unsigned Unused) {
        std::array<unsigned, kMaxBits + 1> perLength{};
        for (unsigned s = 0; s < Count; ++s) ++perLength[Lengths[s] & 15];
        perLength[0] = 0;

        Longest = 1;
        std::array<std::uint32_t, kMaxBits + 1> nextCode{};
        std::uint32_t first = 0; // the first code of the current length
        unsigned index = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            if (first + perLength[len] > (1u << len)) return false;
            nextCode[len] = first;
            End[len] = (first + perLength[len]) << (16 - len);
            Offset[len] = static_cast<std::int32_t>(index) - static_cast<std::int32_t>(first);
            index += perLength[len];
            if (perLength[len]) Longest = len;
            first = (first + perLength[len]) << 1;
        }

        NoOwner = static_cast<std::uint16_t>(Unused);
        Fast.fill(0);
        for (unsigned s = 0; s < Count; ++s) {
            const unsigned len = Lengths[s] & 15;
            if (len == 0) continue;
            const std::uint32_t code = nextCode[len]++;
            Ordered[static_cast<unsigned>(Offset[len] + static_cast<std::int32_t>(code))] =
                static_cast<std::uint16_t>(s);
            if (len <= FastBits) {
                const auto from = code << (FastBits - len), to = (code + 1) << (FastBits - len);
                std::fill(Fast.begin() + from, Fast.begin() + to, static_cast<std::uint16_t>(s << 4 | len));
            }
        }
        return true;
    }

    // The symbol at the front of Window; Used gets the bits it takes.
    unsigned Lookup(std::uint32_t Window, unsigned& Used) const {
        const std::uint16_t hit = Fast[Window >> (16 - FastBits)];
        if (hit & 15) {
            Used = hit & 15u;
            return hit >> 4;
        }
        for (unsigned len = FastBits + 1; len <= Longest; ++len) {
            if (Window < End[len]) {
                Used = len;
                return Ordered[static_cast<unsigned>(Offset[len] +
                                                     static_cast<std::int32_t>(Window >> (16 - len)))];
            }
        }
        Used = Longest;
        return NoOwner;
    }

    // Reads one symbol from a reader that offers Peek16() and Skip(bits).
    template <class TReader> unsigned Decode(TReader& In) const {
        unsigned used = 0;
        const unsigned symbol = Lookup(In.Peek16(), used);
        In.Skip(used);
        return symbol;
    }

private:
    // Fast: symbol << 4 | length for windows whose first FastBits bits hold a whole code; 0
    // where the code is longer or nobody's.
    std::array<std::uint16_t, 1u << FastBits> Fast{};
    // End: where each length's codes end, left-aligned to 16 bits. A code c of length len is
    // Ordered[Offset[len] + c].
    std::array<std::uint32_t, kMaxBits + 1> End{};
    std::array<std::int32_t, kMaxBits + 1> Offset{};
    std::array<std::uint16_t, MaxSymbols> Ordered{};
    unsigned Longest = 1;
    std::uint16_t NoOwner = 0;
};

} // namespace ae
