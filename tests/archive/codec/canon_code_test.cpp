// The engine's MSB-first canonical prefix code: codes handed out by length and symbol, read
// through the one-look-up table and through the per-length search for longer codes alike;
// incomplete codes give the caller's value for a pattern no symbol owns; lengths that ask
// for more codes than exist are refused; a rebuilt code forgets the old one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/codec/aeCanonCode.h"

namespace {

// Bits given as '0'/'1' characters, read high bit first; past the end, zeros.
class BitString {
public:
    explicit BitString(std::string Bits) : bits_{std::move(Bits)} {}
    std::uint32_t Peek16() const {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 16; ++i) v = v << 1 | (at_ + i < bits_.size() && bits_[at_ + i] == '1');
        return v;
    }
    void Skip(unsigned n) { at_ += n; }
    std::size_t Pos() const { return at_; }

private:
    std::string bits_;
    std::size_t at_ = 0;
};

constexpr unsigned kUnused = 999;

template <unsigned Fast>
std::vector<unsigned> decodeAll(const std::vector<std::uint8_t>& lengths, const std::string& bits,
                                std::size_t symbols) {
    ae::TCanonCode<64, Fast> code;
    EXPECT_TRUE(code.Build(lengths.data(), static_cast<unsigned>(lengths.size()), kUnused));
    BitString in(bits);
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < symbols; ++i) out.push_back(code.Decode(in));
    EXPECT_EQ(in.Pos(), bits.size());
    return out;
}

struct CodeCase {
    const char* what;
    std::vector<std::uint8_t> lengths;
    std::string bits;
    std::vector<unsigned> symbols;
};

// Symbols 0..13 with lengths 1..14, then 14 and 15 with length 15: every length, and codes of
// all ones up to the longest.
std::vector<std::uint8_t> staircase() {
    std::vector<std::uint8_t> l;
    for (std::uint8_t n = 1; n <= 15; ++n) l.push_back(n);
    l.push_back(15);
    return l;
}

TEST(CanonCode, DecodesCanonicalCodesThroughTableAndSearch) {
    const std::vector<CodeCase> cases = {
        // The example of RFC 1951 3.2.2: F=00, A=010, B=011, C=100, D=101, E=110, G=1110, H=1111.
        {"mixed lengths",
         {3, 3, 3, 3, 3, 2, 4, 4},
         "00"
         "010"
         "1111"
         "110"
         "1110"
         "101",
         {5, 0, 7, 4, 6, 3}},
        {"one length",
         {2, 2, 2, 2},
         "11"
         "00"
         "10"
         "01",
         {3, 0, 2, 1}},
        {"unused symbols between",
         {0, 1, 0, 0, 2, 2},
         "11"
         "0"
         "10",
         {5, 1, 4}},
        {"every length up to 15",
         staircase(),
         "0"
         "10"
         "1111111110"
         "11111111110"
         "111111111111110"
         "111111111111111"
         "11111111111110",
         {0, 1, 9, 10, 14, 15, 13}},
    };
    for (const CodeCase& c : cases) {
        EXPECT_EQ(decodeAll<10>(c.lengths, c.bits, c.symbols.size()), c.symbols) << c.what;
        EXPECT_EQ(decodeAll<2>(c.lengths, c.bits, c.symbols.size()), c.symbols) << c.what << ", 2-bit table";
    }
}

TEST(CanonCode, UnownedPatternsGiveTheChosenValue) {
    // 0 -> symbol 0, 10 -> symbol 2; 11 is nobody's and takes the longest code's two bits.
    const std::vector<std::uint8_t> lengths = {1, 0, 2};
    for (const unsigned unused : {kUnused, 0u}) {
        ae::TCanonCode<8, 10> code;
        ASSERT_TRUE(code.Build(lengths.data(), 3, unused));
        BitString in("11"
                     "10"
                     "0");
        EXPECT_EQ(code.Decode(in), unused);
        EXPECT_EQ(in.Pos(), 2u);
        EXPECT_EQ(code.Decode(in), 2u);
        EXPECT_EQ(code.Decode(in), 0u);
    }
    // A code with no symbols at all still moves on.
    const std::vector<std::uint8_t> none(5, 0);
    ae::TCanonCode<8, 4> empty;
    ASSERT_TRUE(empty.Build(none.data(), 5, kUnused));
    BitString in("1010");
    EXPECT_EQ(empty.Decode(in), kUnused);
    EXPECT_EQ(in.Pos(), 1u);
}

TEST(CanonCode, OversubscribedLengthsAreRefusedAndRebuildsForget) {
    ae::TCanonCode<8, 3> code;
    const std::vector<std::uint8_t> tooMany = {1, 1, 1};
    const std::vector<std::uint8_t> tooManyLong = {1, 2, 3, 3, 3};
    EXPECT_FALSE(code.Build(tooMany.data(), 3, kUnused));
    EXPECT_FALSE(code.Build(tooManyLong.data(), 5, kUnused));

    const std::vector<std::uint8_t> full = {1, 1};
    ASSERT_TRUE(code.Build(full.data(), 2, kUnused));
    BitString a("1");
    EXPECT_EQ(code.Decode(a), 1u);
    // Rebuilt with only symbol 0: the pattern symbol 1 had is nobody's now.
    const std::vector<std::uint8_t> half = {1, 0};
    ASSERT_TRUE(code.Build(half.data(), 2, kUnused));
    BitString b("1");
    EXPECT_EQ(code.Decode(b), kUnused);
}

} // namespace
