// The matcher's rules, read back from the streams it writes: a small decoder made for the
// test lists every block's symbols (literals and length/distance pairs).
#include "archive/codec/aeDeflate.h"
#include "archive/codec/aeInflate.h"
#include "support/gendata.h"
#include "support/testutil.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

using Bytes = std::vector<uint8_t>;

// One length/distance pair as the reader decodes it: the length after its extra bits (3..258), the
// distance after its extra bits (1..32768).
struct Match {
    unsigned length, distance;
};
// Type is the block's two-bit BTYPE: 0 stored, 1 fixed codes, 2 dynamic codes. For a stored block,
// symbols holds the byte count, so the size checks and the coverage count below treat it as
// literals.
struct Block {
    int type = 0;
    size_t symbols = 0; // literals and matches, end code not counted
    std::vector<Match> matches;
    unsigned longestCode = 0;       // dynamic block: longest literal/length or distance code
    unsigned longestLengthCode = 0; // dynamic block: longest code of the code-length code
};

// Walks a deflate stream from its first bit and records each block. It throws on block type 3, on
// reading past the buffer, and on a bit pattern that no code owns.
class TokenReader {
public:
    explicit TokenReader(const Bytes& in) : in_{in} {}

    std::vector<Block> blocks() {
        std::vector<Block> out;
        for (bool last = false; !last;) {
            // Each block header is BFINAL then BTYPE, both read low bit first; the loop stops
            // after the block whose BFINAL is 1.
            last = bits(1) != 0;
            Block b;
            b.type = static_cast<int>(bits(2));
            if (b.type == 0) {
                // A stored block starts on a byte boundary: rounding up to a multiple of 8 moves
                // bit 13 to bit 16 and leaves bit 16 where it is. LEN follows; NLEN is skipped
                // unchecked, and then the LEN raw bytes are skipped.
                bitPos_ = (bitPos_ + 7) & ~size_t{7};
                const unsigned len = bits(16);
                bits(16);
                bitPos_ += size_t{len} * 8;
                b.symbols = len;
            } else if (b.type == 1) {
                std::array<uint8_t, 288> l{};
                // Fixed literal/length lengths: 0..143 get 8, 144..255 get 9, 256..279 get 7,
                // 280..287 get 8. All 30 distance codes get 5.
                for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
                std::array<uint8_t, 30> d;
                d.fill(5);
                symbols(b, {l.begin(), l.end()}, {d.begin(), d.end()});
            } else if (b.type == 2) {
                dynamic(b);
            } else {
                throw std::runtime_error("block type 3");
            }
            out.push_back(std::move(b));
        }
        return out;
    }

private:
    // Header fields and extra bits are packed least significant bit first, so stream bit i becomes
    // bit i of the value.
    unsigned bits(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++bitPos_) {
            if (bitPos_ / 8 >= in_.size()) throw std::runtime_error("past the end");
            v |= ((in_[bitPos_ / 8] >> (bitPos_ % 8)) & 1u) << i;
        }
        return v;
    }
    // A canonical code: how many codes each length has, and the symbols in code order.
    struct Code {
        // Symbols are listed by length, then by value, which is the canonical code order. count[0]
        // tallies unused symbols, but decode never reads it.
        explicit Code(const std::vector<uint8_t>& lens) {
            for (uint8_t l : lens) ++count[l];
            for (unsigned len = 1; len <= 15; ++len)
                for (unsigned s = 0; s < lens.size(); ++s)
                    if (lens[s] == len) symbol.push_back(s);
        }
        std::array<unsigned, 16> count{};
        std::vector<unsigned> symbol;
    };
    // Decoding one bit at a time: slow and plain.
    unsigned decode(const Code& c) {
        unsigned code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code |= bits(1);
            if (code - first < c.count[len]) return c.symbol[index + code - first];
            index += c.count[len];
            first = (first + c.count[len]) << 1;
            code <<= 1;
        }
        throw std::runtime_error("bad code");
    }
    // Returns on end code 256. A literal or a match each add one to symbols. Codes 257..285 index
    // base/extra, and code 285 is 258 with no extra bits.
    void symbols(Block& b, const std::vector<uint8_t>& litLens, const std::vector<uint8_t>& distLens) {
        const Code lit(litLens), dist(distLens);
        static constexpr unsigned base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr unsigned extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (;;) {
            const unsigned s = decode(lit);
            if (s == 256) return;
            ++b.symbols;
            if (s < 256) continue;
            const unsigned length = base[s - 257] + bits(extra[s - 257]);
            const unsigned dc = decode(dist);
            // Distance codes 0..3 are distances 1..4. Above that, dc/2-1 extra bits follow a base
            // of (2 or 3, by the low bit) shifted left. For dc=5, 1 bit over base 7 gives 7..8.
            // For dc=29, 13 bits over base 24577 reach 32768.
            const unsigned dx = dc < 4 ? 0 : dc / 2 - 1;
            const unsigned dbase = dc < 4 ? dc + 1 : ((2 + (dc & 1)) << dx) + 1;
            b.matches.push_back({length, dbase + bits(dx)});
        }
    }
    void dynamic(Block& b) {
        // The code-length code's lengths come in this fixed order. Those past HCLEN stay 0,
        // meaning unused.
        static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const unsigned hlit = bits(5) + 257, hdist = bits(5) + 1, hclen = bits(4) + 4;
        std::vector<uint8_t> cl(19, 0);
        for (unsigned i = 0; i < hclen; ++i)
            cl[static_cast<size_t>(order[i])] = static_cast<uint8_t>(bits(3));
        b.longestLengthCode = *std::max_element(cl.begin(), cl.end());
        const Code clc(cl);
        std::vector<uint8_t> lens;
        // Literal/length and distance lengths form one run, so repeats may cross from one alphabet
        // into the other. 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros, and 18
        // writes 11..138 zeros.
        while (lens.size() < hlit + hdist) {
            const unsigned s = decode(clc);
            if (s < 16)
                lens.push_back(static_cast<uint8_t>(s));
            else if (s == 16)
                lens.insert(lens.end(), 3 + bits(2), lens.back());
            else if (s == 17)
                lens.insert(lens.end(), 3 + bits(3), 0);
            else
                lens.insert(lens.end(), 11 + bits(7), 0);
        }
        // The maximum is taken over both alphabets together.
        b.longestCode = *std::max_element(lens.begin(), lens.end());
        symbols(b, {lens.begin(), lens.begin() + hlit}, {lens.begin() + hlit, lens.end()});
    }

    const Bytes& in_;
    size_t bitPos_ = 0;
};

// Every test here expects real compressed blocks, so a stored fallback counts as a failure before
// the stream is read.
std::vector<Block> blocksOf(const Bytes& in, int level) {
    bool stored = false;
    const Bytes packed = DeflateBuffer(in, level, &stored);
    EXPECT_FALSE(stored);
    return TokenReader(packed).blocks();
}

// Bytes from an alphabet of 32: compressible, with plenty of 3-byte repeats far back.
Bytes smallAlphabet(size_t n) {
    // Only the low 5 bits of each random byte survive, giving the 32 bytes from 'A' upward.
    Bytes r = pvtest::randomBytes(n, 77);
    for (auto& b : r) b = static_cast<uint8_t>('A' + (b & 31));
    return r;
}

// Only matches of length 3 more than 4096 back are counted. Level 1 must take many of them, while
// levels 7 and 9 must take none.
TEST(DeflateRules, ShortMatchesFarBackOnlyWithoutLazyEvaluation) {
    const Bytes in = smallAlphabet(200000);
    const auto farThrees = [](const std::vector<Block>& blocks) {
        size_t n = 0;
        for (const auto& b : blocks)
            for (const auto& m : b.matches) n += m.length == 3 && m.distance > 4096;
        return n;
    };
    EXPECT_GT(farThrees(blocksOf(in, 1)), 100u) << "the fast loop takes them";
    EXPECT_EQ(farThrees(blocksOf(in, 7)), 0u);
    EXPECT_EQ(farThrees(blocksOf(in, 9)), 0u);
}

TEST(DeflateRules, FastEffortsDoNotChainInsideLongMatches) {
    // X twice, then a piece from the middle of X. Where the second X went out as one long
    // match, the fast efforts did not chain its positions: the piece is found in the first X.
    const Bytes x = pvtest::randomBytes(100, 31);
    Bytes in = pvtest::randomBytes(1000, 32);
    in.insert(in.end(), x.begin(), x.end());
    in.insert(in.end(), x.begin(), x.end());
    const Bytes filler = pvtest::randomBytes(500, 33);
    in.insert(in.end(), filler.begin(), filler.end());
    in.insert(in.end(), x.begin() + 50, x.begin() + 90);
    const auto lastMatch = [&](int level) {
        const auto blocks = blocksOf(in, level);
        EXPECT_EQ(blocks.size(), 1u);
        EXPECT_FALSE(blocks.back().matches.empty());
        return blocks.back().matches.empty() ? Match{0, 0} : blocks.back().matches.back();
    };
    // The piece starts at 1700. Its copy in the second X is at 1150, 550 back, and its copy in the
    // first X is at 1050, 650 back.
    const unsigned nearer = 500 + 100 - 50, farther = nearer + 100;
    for (int level : {1, 2}) {
        const Match m = lastMatch(level);
        EXPECT_EQ(m.length, 40u);
        EXPECT_EQ(m.distance, farther) << "level " << level;
    }
    for (int level : {7, 9}) {
        const Match m = lastMatch(level);
        EXPECT_EQ(m.length, 40u);
        EXPECT_EQ(m.distance, nearer) << "level " << level;
    }
}

TEST(DeflateRules, DistancesAndBlockSizesStayWithinLimits) {
    Bytes in = pvtest::genData(pvtest::DataKind::Mixed, 400000, 4);
    const Bytes more = smallAlphabet(100000);
    in.insert(in.end(), more.begin(), more.end());
    for (int level : {1, 2, 7, 9}) {
        size_t matches = 0, produced = 0;
        unsigned longest = 0, farthest = 0;
        for (const auto& b : blocksOf(in, level)) {
            // A coded block holds at most 32767 symbols; a stored one holds the bytes those
            // symbols stood for.
            EXPECT_LE(b.symbols, b.type == 0 ? 65535u : 32767u) << "level " << level;
            // Literals are symbols minus matches, each match adds its length, and a stored block
            // adds its byte count. The total must equal the input size.
            produced += b.symbols - b.matches.size();
            for (const auto& m : b.matches) {
                longest = std::max(longest, m.length);
                farthest = std::max(farthest, m.distance);
                produced += m.length;
            }
            matches += b.matches.size();
        }
        EXPECT_EQ(produced, in.size()) << "the symbols read back cover the input exactly";
        EXPECT_GT(matches, 0u);
        EXPECT_EQ(longest, 258u) << "level " << level;
        // 32506 is the 32768-byte window less 262 bytes.
        EXPECT_LE(farthest, 32506u) << "a match stays 262 bytes inside the window, level " << level;
    }
}

// Mostly a flat alphabet of 190 bytes (too many for 3-byte repeats to be common), plus 40
// bytes whose weights fall by the golden ratio: an unbounded Huffman tree over them is a long
// chain, deeper than 15 levels, and the lengths of the code-length code get lopsided too.
Bytes goldenTail(size_t n, uint64_t seed) {
    // upTo holds running weight totals. The first 40 symbols start at 1 and each is the previous
    // over the golden ratio; the other 190 weigh 0.67 each.
    std::vector<double> upTo;
    double total = 0, weight = 1;
    for (int s = 0; s < 230; ++s) {
        total += s < 40 ? weight : 0.67;
        weight /= 1.618034;
        upTo.push_back(total);
    }
    Bytes out(n);
    uint64_t x = seed;
    for (auto& c : out) {
        // A 64-bit linear congruential step. Its top 53 bits, divided by 2^53, give a fraction
        // below 1, scaled to the total weight.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(x >> 11) / 9007199254740992.0 * total;
        size_t s = 0;
        while (upTo[s] <= u) ++s;
        c = static_cast<uint8_t>(s);
    }
    return out;
}

// Each level's stream must inflate back to the input. Each dynamic block must keep codes within 15
// bits and code-length codes within 7 bits, and at least one block must reach 15 exactly.
TEST(DeflateRules, CodeLengthsAreCappedAndStillDecode) {
    unsigned deepest = 0;
    for (uint64_t seed : {1u, 3u}) {
        const Bytes in = goldenTail(70000, seed);
        for (int level : {1, 2, 7, 9}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level));
            bool stored = false;
            const Bytes packed = DeflateBuffer(in, level, &stored);
            ASSERT_FALSE(stored);
            ae::VectorSink sink;
            EXPECT_TRUE(ae::Inflate(packed, sink).ok());
            EXPECT_EQ(sink.data, in);
            for (const auto& b : TokenReader(packed).blocks()) {
                if (b.type != 2) continue;
                EXPECT_LE(b.longestCode, 15u);
                EXPECT_LE(b.longestLengthCode, 7u);
                deepest = std::max(deepest, b.longestCode);
            }
        }
    }
    EXPECT_EQ(deepest, 15u) << "some block needed the cap";
}

} // namespace
