#include "archive/codec/aeLh1Decode.h"

#include <algorithm>
#include <array>
#include <memory>

#include "archive/codec/aeMsbBits.h"

namespace ae {
namespace {

// -lh1- is LZSS over a 4096-byte history whose symbols (256 literals, then the match
// lengths 3..60) are coded with a Huffman code that adapts after every symbol; the upper
// six bits of a match's position take a fixed prefix code, the lower six follow plainly.
constexpr unsigned kHistory = 4096;
constexpr unsigned kLongestMatch = 60;
constexpr unsigned kShortestMatch = 3;
constexpr unsigned kAlphabet = 256 + kLongestMatch - kShortestMatch + 1;
constexpr unsigned kRanks = 2 * kAlphabet - 1; // every node of the full binary tree
constexpr unsigned kTop = kRanks - 1;          // the root always holds the last rank
constexpr unsigned kHalvingPoint = 0x8000;     // root weight at which all weights halve
static_assert(kAlphabet == 314 && kRanks == 627);

// ---- the adaptive code ----
//
// The tree is kept as a list of ranks in order of non-decreasing weight (the sibling
// property): the two children of an inner node always stand at neighbouring ranks, the
// 0-branch first. Encoder and decoder must shape the tree identically, so the rules for
// raising a weight and for rebuilding are those of the format: a node whose weight grows
// past its neighbours trades places with the last of the lighter ones, and a rebuild merges
// the halved leaves with the new inner nodes, a leaf first where weights tie.
class AdaptiveCode {
public:
    AdaptiveCode() {
        // A fresh code is what a rebuild makes of 314 leaves of weight 1 in symbol order.
        std::array<std::uint16_t, kAlphabet> weights;
        std::array<std::uint16_t, kAlphabet> symbols;
        for (unsigned s = 0; s < kAlphabet; ++s) {
            weights[s] = 1;
            symbols[s] = static_cast<std::uint16_t>(s);
        }
        build(weights, symbols);
    }

    // Reads one symbol, then lets the code learn it.
    unsigned next(MsbBitReader& bits) {
        unsigned at = kTop;
        while (!isLeaf(rank_[at].content)) at = rank_[at].content + bits.bit();
        const unsigned symbol = rank_[at].content & kSymbolMask;
        if (rank_[kTop].weight == kHalvingPoint) halve();
        learn(symbol);
        return symbol;
    }

private:
    // A rank's content is a leaf (flag plus symbol) or the rank of its 0-child.
    static constexpr std::uint16_t kLeafFlag = 0x8000;
    static constexpr std::uint16_t kSymbolMask = 0x01FF;
    static bool isLeaf(std::uint16_t content) { return (content & kLeafFlag) != 0; }

    // Eight bytes, so that a rank's address is its index shifted (the walks chase these).
    struct alignas(8) Rank {
        std::uint16_t weight;
        std::uint16_t content;
        std::uint16_t parent; // the rank above this one (positional: stays when contents move)
    };

    // Records that `content` now sits at rank r: a leaf remembers its rank, an inner node's
    // children learn their new parent.
    void place(unsigned r, std::uint16_t content) {
        rank_[r].content = content;
        if (isLeaf(content)) {
            leafRank_[content & kSymbolMask] = static_cast<std::uint16_t>(r);
        } else {
            rank_[content].parent = rank_[content + 1u].parent = static_cast<std::uint16_t>(r);
        }
    }

    // One more occurrence of `symbol`: every weight from its leaf up to the root grows by one.
    // A node about to outweigh the ranks just above it first trades contents with the last of
    // them (they all weigh what it weighed), so the order holds; the climb goes on from its
    // new rank.
    void learn(unsigned symbol) {
        unsigned at = leafRank_[symbol];
        while (at != kTop) {
            const std::uint16_t grown = static_cast<std::uint16_t>(rank_[at].weight + 1);
            if (rank_[at + 1].weight < grown) {
                unsigned last = at + 1;
                while (rank_[last + 1].weight < grown) ++last; // the root is never lighter
                const std::uint16_t mine = rank_[at].content;
                place(at, rank_[last].content);
                place(last, mine);
                at = last;
            }
            rank_[at].weight = grown;
            at = rank_[at].parent;
        }
        ++rank_[kTop].weight;
    }

    // Halves every leaf's weight (rounding up), keeping the leaves' order, and builds the
    // inner nodes anew.
    void halve() {
        std::array<std::uint16_t, kAlphabet> weights;
        std::array<std::uint16_t, kAlphabet> symbols;
        unsigned leaves = 0;
        for (unsigned r = 0; r < kRanks; ++r) {
            if (!isLeaf(rank_[r].content)) continue;
            weights[leaves] = static_cast<std::uint16_t>((rank_[r].weight + 1u) / 2u);
            symbols[leaves] = rank_[r].content & kSymbolMask;
            ++leaves;
        }
        build(weights, symbols);
    }

    // Lays out the whole tree from the leaves in order of weight. Ranks are filled from the
    // bottom by merging two queues: the leaves, and the inner nodes in the order they are
    // made. Each time two more ranks are filled they become the children of a new inner node
    // (their weights' sum), which is never lighter than an inner node made before it; where
    // a leaf and an inner node weigh the same, the leaf takes the lower rank.
    void build(const std::array<std::uint16_t, kAlphabet>& weights,
               const std::array<std::uint16_t, kAlphabet>& symbols) {
        struct Pending {
            std::uint16_t weight, firstChild;
        };
        std::array<Pending, kAlphabet - 1> inner;
        unsigned nextLeaf = 0, made = 0, nextInner = 0;
        for (unsigned r = 0; r < kRanks; ++r) {
            const bool takeLeaf =
                nextLeaf < kAlphabet && (nextInner == made || weights[nextLeaf] <= inner[nextInner].weight);
            if (takeLeaf) {
                rank_[r].weight = weights[nextLeaf];
                place(r, static_cast<std::uint16_t>(kLeafFlag | symbols[nextLeaf]));
                ++nextLeaf;
            } else {
                rank_[r].weight = inner[nextInner].weight;
                place(r, inner[nextInner].firstChild);
                ++nextInner;
            }
            if (r % 2 == 1)
                inner[made++] = {static_cast<std::uint16_t>(rank_[r - 1].weight + rank_[r].weight),
                                 static_cast<std::uint16_t>(r - 1)};
        }
        rank_[kTop].parent = kTop;
    }

    std::array<Rank, kRanks> rank_{};
    std::array<std::uint16_t, kAlphabet> leafRank_{};
};

// ---- the fixed code of a match's upper position bits ----
//
// A canonical prefix code of the 64 values of the upper six bits: value 0 has a 3-bit code,
// then 3 values take 4 bits, 8 take 5, 12 take 6, 24 take 7 and 16 take 8 (together they
// fill the code space exactly). Any code is known from the next 8 input bits, so a table of
// 256 entries gives the value and how many of those bits the code used.
struct UpperBitsCode {
    std::array<std::uint8_t, 256> value{};
    std::array<std::uint8_t, 256> used{};
};
constexpr UpperBitsCode makeUpperBitsCode() {
    UpperBitsCode t{};
    constexpr unsigned perLength[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16}; // values per code length
    unsigned code = 0, value = 0;                                     // code counts in 8-bit units
    for (unsigned length = 3; length <= 8; ++length) {
        for (unsigned k = 0; k < perLength[length]; ++k, ++value) {
            const unsigned width = 1u << (8 - length); // table entries sharing this prefix
            for (unsigned e = code; e < code + width; ++e) {
                t.value[e] = static_cast<std::uint8_t>(value);
                t.used[e] = static_cast<std::uint8_t>(length);
            }
            code += width;
        }
    }
    return t;
}
constexpr UpperBitsCode kUpperBits = makeUpperBitsCode();
static_assert(kUpperBits.value[0] == 0 && kUpperBits.used[0x1F] == 3 && kUpperBits.value[0x20] == 1 &&
              kUpperBits.used[0xF0] == 8 && kUpperBits.value[0xFF] == 63);

// The distance code of a match: how far back (0 = the byte just written) it starts.
unsigned readDistance(MsbBitReader& bits) {
    const unsigned peek = bits.bits(8);
    const unsigned used = kUpperBits.used[peek];
    // The 8 - used bits after the prefix begin the lower six; used - 2 more complete them.
    const unsigned lower = ((peek << (used - 2)) | bits.bits(used - 2)) & 0x3Fu;
    return (unsigned{kUpperBits.value[peek]} << 6) | lower;
}

// ---- the history ----
//
// The decoder writes into the history as the encoder's does: from 60 bytes short of its end,
// over a history of spaces, so that a match reaching back past the first byte produced
// yields spaces. Bytes go to the sink each time the history wraps, and at the end.
class History {
public:
    explicit History(DecodeSink& sink) : sink_{sink} { bytes_.fill(' '); }

    void append(std::uint8_t b) {
        bytes_[head_++] = b;
        if (head_ == kHistory) handOver();
    }
    // The byte `back` places behind the write position (0 = the last one written).
    std::uint8_t behind(unsigned back) const { return bytes_[(head_ + kHistory - 1 - back) % kHistory]; }

    void handOver() {
        if (head_ > sent_) sink_.Write(&bytes_[sent_], head_ - sent_);
        head_ %= kHistory;
        sent_ = head_;
    }

private:
    static constexpr unsigned kFirstWrite = kHistory - kLongestMatch;
    DecodeSink& sink_;
    std::array<std::uint8_t, kHistory> bytes_;
    unsigned head_ = kFirstWrite;
    unsigned sent_ = kFirstWrite;
};

} // namespace

DecodeResult DecodeLh1(InputBuffer& in, DecodeSink& sink, std::uint64_t size) {
    auto code = std::make_unique<AdaptiveCode>();
    auto history = std::make_unique<History>(sink);
    MsbBitReader bits{in};
    DecodeResult res;
    while (res.produced < size) {
        const unsigned symbol = code->next(bits);
        if (symbol < 256) {
            history->append(static_cast<std::uint8_t>(symbol));
            ++res.produced;
        } else {
            const std::uint64_t length = symbol - 256 + kShortestMatch;
            const unsigned back = readDistance(bits);
            // A match copies one byte at a time: when it starts closer than its length, it
            // repeats the bytes it has just written.
            const std::uint64_t take = std::min(length, size - res.produced);
            for (std::uint64_t n = 0; n < take; ++n) history->append(history->behind(back));
            res.produced += take;
        }
        // Symbols decoded from the zero bits fed past the end are still written (as the
        // stream's own decoder would have), but the stream is short.
        if (bits.overrun()) {
            res.status = DecodeStatus::Truncated;
            break;
        }
    }
    history->handOver();
    return res;
}

} // namespace ae
