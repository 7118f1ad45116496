// Deflate encoder.
//
// Matching: a 64 KiB window that slides down by 32 KiB once the position has used up the
// upper half (copy, then rebase both hash arrays), positions chained by a rolling hash of
// their next 3 bytes, candidates compared eight bytes at a time. Levels 1-3 take the first
// good match, levels 4-9 look one byte ahead before committing to a match.
//
// Coding: a block collects up to 32,767 symbols; at its end three encodings are priced — the
// raw bytes, RFC 1951's fixed code and a code made for the block — and the cheapest is sent.
// Code lengths of a block's own code come from a Huffman tree whose depth is capped at 15
// (7 for the code-length code), then turn into canonical codes.
#include "archive/codec/aeDeflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

// ---- window and matcher ----

constexpr unsigned kHalfWindow = 32768; // also the largest distance RFC 1951 can express
constexpr unsigned kHalfMask = kHalfWindow - 1;
constexpr unsigned kWindowBytes = 2 * kHalfWindow;
constexpr unsigned kHashSlots = 32768;
constexpr unsigned kHashMask = kHashSlots - 1;
constexpr unsigned kHashShift = 5; // three bytes of 5 bits each fill the 15-bit hash
constexpr unsigned kShortestMatch = 3;
constexpr unsigned kLongestMatch = 258;
// Bytes kept ahead of the position: one longest match plus the bytes the next hash needs.
constexpr unsigned kKeepAhead = kLongestMatch + kShortestMatch + 1;
// Farthest match start used, so that a match never reaches below the window's start.
constexpr unsigned kReach = kHalfWindow - kKeepAhead; // 32,506
// The position at which the window slides down.
constexpr unsigned kSlidePoint = kHalfWindow + kReach;
// A match of the shortest length farther back than this codes no smaller than its literals.
constexpr unsigned kShortMatchReach = 4096;
constexpr unsigned kSymbolRoom = 32768; // a block ends at one symbol less or at this many matches
// Candidates are compared 8 bytes at a time up to 258 bytes past the position, which may lie
// anywhere up to the window's end; the padding keeps those reads inside the array.
constexpr unsigned kWindowPad = kLongestMatch + 16;

// ---- RFC 1951 alphabets ----

constexpr int kEndOfBlock = 256;
constexpr int kFirstLengthSymbol = 257;
constexpr int kLengthSlots = 29;
constexpr int kLitLenSymbols = kFirstLengthSymbol + kLengthSlots; // 286
constexpr int kFixedLitLenSymbols = 288;
constexpr int kDistSymbols = 30;
constexpr int kCodeLenSymbols = 19;
constexpr int kMaxBits = 15;        // longest code of the literal/length and distance codes
constexpr int kMaxCodeLenBits = 7;  // longest code of the code-length code (3-bit field)
constexpr uint8_t kRepeatLast = 16; // previous length 3-6 times, 2 extra bits
constexpr uint8_t kShortZeros = 17; // 3-10 zero lengths, 3 extra bits
constexpr uint8_t kLongZeros = 18;  // 11-138 zero lengths, 7 extra bits

constexpr uint16_t kLengthBase[kLengthSlots] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[kLengthSlots] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[kDistSymbols] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[kDistSymbols] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLenExtra[kCodeLenSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which a dynamic block header lists the code-length code's lengths.
constexpr uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

struct LevelRow {
    uint16_t good;  // the previous match is this long: walk only a quarter of the chain
    uint16_t lazy;  // lazy loop: no search after a match this long; fast loop: insertion limit
    uint16_t nice;  // a match this long ends the search
    uint16_t chain; // candidates tried per search
};
constexpr LevelRow kLevels[10] = {
    {0, 0, 0, 0},    {4, 4, 8, 4},      {4, 5, 16, 8},     {4, 6, 32, 32},       {4, 4, 16, 16},
    {8, 16, 32, 32}, {8, 16, 128, 128}, {8, 32, 128, 256}, {32, 128, 258, 1024}, {32, 258, 258, 4096}};

// Codes go out lowest bit first, but Huffman codes are defined from their top bit: each
// code is kept mirrored so that it can be or-ed into the bit buffer as it is.
constexpr uint16_t mirrored(unsigned value, unsigned width) {
    unsigned out = 0;
    while (width-- > 0) {
        out = (out << 1) | (value & 1);
        value >>= 1;
    }
    return static_cast<uint16_t>(out);
}

// Gives each symbol with a length its canonical code (RFC 1951 3.2.2): codes of one length
// are consecutive in symbol order, and each length starts after all shorter codes.
// perLength[n] holds how many symbols have length n (perLength[0] is not looked at).
constexpr void assignCanonicalCodes(const uint8_t* bits, int symbols, const unsigned* perLength,
                                    uint16_t* codes) {
    unsigned nextCode[kMaxBits + 1] = {};
    unsigned first = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        first = (first + (len > 1 ? perLength[len - 1] : 0u)) << 1;
        nextCode[len] = first;
    }
    for (int s = 0; s < symbols; ++s)
        if (bits[s] != 0) codes[s] = mirrored(nextCode[bits[s]]++, bits[s]);
}

constexpr void assignCanonicalCodes(const uint8_t* bits, int symbols, uint16_t* codes) {
    unsigned perLength[kMaxBits + 1] = {};
    for (int s = 0; s < symbols; ++s) ++perLength[bits[s]];
    assignCanonicalCodes(bits, symbols, perLength, codes);
}

// Lookups derived from the alphabets, computed at compile time.
struct Tables {
    uint8_t lengthSlot[256]; // match length - 3 -> 0..28
    uint8_t distSlot[512];   // distance - 1 below 256 directly, else 256 + (distance - 1) / 128
    // The bases in the same terms as the block keeps its symbols (length - 3, distance - 1),
    // so that the extra bits are one subtraction away.
    uint16_t lengthFrom[kLengthSlots];
    uint16_t distFrom[kDistSymbols];
    uint8_t fixedLitLenBits[kFixedLitLenSymbols];
    uint16_t fixedLitLenCode[kFixedLitLenSymbols];
    uint8_t fixedDistBits[kDistSymbols];
    uint16_t fixedDistCode[kDistSymbols];
};

constexpr Tables makeTables() {
    Tables t{};
    // Slots in rising order: 258 is the last value slot 27 could say, and slot 28 takes it over.
    for (int slot = 0; slot < kLengthSlots; ++slot) {
        const unsigned from = kLengthBase[slot] - kShortestMatch;
        t.lengthFrom[slot] = static_cast<uint16_t>(from);
        for (unsigned v = from; v < from + (1u << kLengthExtra[slot]) && v < 256; ++v)
            t.lengthSlot[v] = static_cast<uint8_t>(slot);
    }
    // Distances up to 256 fill the direct part; the larger slots start and end on multiples
    // of 128, so the coarse part sees whole slots.
    for (int slot = 0; slot < kDistSymbols; ++slot) {
        const unsigned from = kDistBase[slot] - 1u;
        const unsigned to = from + (1u << kDistExtra[slot]);
        t.distFrom[slot] = static_cast<uint16_t>(from);
        if (to <= 256) {
            for (unsigned d = from; d < to; ++d) t.distSlot[d] = static_cast<uint8_t>(slot);
        } else {
            for (unsigned q = from >> 7; q < to >> 7; ++q) t.distSlot[256 + q] = static_cast<uint8_t>(slot);
        }
    }
    // The fixed literal/length code (RFC 1951 3.2.6) and the fixed 5-bit distance code.
    for (int s = 0; s < kFixedLitLenSymbols; ++s)
        t.fixedLitLenBits[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    assignCanonicalCodes(t.fixedLitLenBits, kFixedLitLenSymbols, t.fixedLitLenCode);
    for (int s = 0; s < kDistSymbols; ++s) t.fixedDistBits[s] = 5;
    assignCanonicalCodes(t.fixedDistBits, kDistSymbols, t.fixedDistCode);
    return t;
}
constexpr Tables kTab = makeTables();
static_assert(kTab.lengthSlot[255] == 28 && kTab.lengthSlot[254] == 27);
static_assert(kTab.distSlot[256 + (32767 >> 7)] == 29 && kTab.distSlot[255] == 15);
static_assert(kTab.fixedLitLenCode[0] == mirrored(0x30, 8) && kTab.fixedLitLenCode[256] == 0);

inline unsigned distSlotOf(unsigned distMinus1) {
    return distMinus1 < 256 ? kTab.distSlot[distMinus1] : kTab.distSlot[256 + (distMinus1 >> 7)];
}

inline uint32_t loadLE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// Bits go out lowest first: a little-endian store of the bit buffer puts them in order.
inline void storeLE64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
// Number of equal leading bytes, given the XOR of two 8-byte loads (non-zero).
inline unsigned equalBytes(uint64_t x) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(x)) >> 3;
    else
        return static_cast<unsigned>(std::countl_zero(x)) >> 3;
}

// Bits a block's symbols cost under its own code lengths and under the fixed ones (when
// given), extra bits included. `extra` holds the extra bits of the symbols from `extraFrom` on.
struct Price {
    uint64_t own = 0, fixed = 0;
};
Price priceSymbols(const uint32_t* freq, int symbols, const uint8_t* own, const uint8_t* fixed,
                   const uint8_t* extra, int extraFrom) {
    Price p;
    for (int s = 0; s < symbols; ++s) {
        const uint64_t f = freq[s];
        const unsigned more = s >= extraFrom ? extra[s - extraFrom] : 0u;
        p.own += f * (own[s] + more);
        if (fixed) p.fixed += f * (fixed[s] + more);
    }
    return p;
}

// Huffman code lengths with a cap on the longest code.
//
// The tree is grown by repeatedly joining the two lightest entries of a binary min-queue;
// between equal weights the shallower subtree counts as lighter, which keeps the tree low.
// When the tree ends up deeper than the cap, every leaf below the cap is lifted to it, which
// overspends the code space; each inner node at or below the cap depth is paid back by
// splitting one shorter code in two and dropping one code of the cap length. The lengths so
// counted are then dealt out again: the longest to the leaves that left the queue first.
class LengthPlanner {
public:
    // Fills bits[0..symbols) (0 for an unused symbol) and returns how many symbols the code
    // spans: one past the last with a length.
    int plan(const uint32_t* freq, int symbols, int cap, uint8_t* bits);
    // How many symbols the last plan gave each length.
    const unsigned* perLength() const { return perLength_; }

private:
    static constexpr int kNodes = 2 * kLitLenSymbols;

    // Ordering of the queue: lower weight first, then the lower subtree. Not strict: a node
    // equal in both counts as lighter, which decides where it settles among its equals.
    bool lighter(int a, int b) const {
        return weight_[a] < weight_[b] || (weight_[a] == weight_[b] && height_[a] <= height_[b]);
    }
    void sink(int slot);

    uint32_t weight_[kNodes];
    uint8_t height_[kNodes]; // levels of the subtree under the node
    uint16_t parent_[kNodes];
    uint16_t depth_[kNodes];
    int queue_[kLitLenSymbols]; // binary heap of node numbers, root at 0, children at 2k + 1, 2k + 2
    int queued_ = 0;
    uint16_t leftQueue_[kNodes]; // nodes in the order they left the queue, the root last
    int left_ = 0;
    unsigned perLength_[kMaxBits + 1];
};

// Moves the entry at `slot` down until neither child is lighter than it.
void LengthPlanner::sink(int slot) {
    const int moving = queue_[slot];
    const int count = queued_;
    for (int child = 2 * slot + 1; child < count; child = 2 * slot + 1) {
        int pick = queue_[child];
        if (child + 1 < count && lighter(queue_[child + 1], pick)) pick = queue_[++child];
        if (lighter(moving, pick)) break;
        queue_[slot] = pick;
        slot = child;
    }
    queue_[slot] = moving;
}

int LengthPlanner::plan(const uint32_t* freq, int symbols, int cap, uint8_t* bits) {
    int last = -1;
    queued_ = 0;
    for (int s = 0; s < symbols; ++s) {
        bits[s] = 0;
        if (freq[s] == 0) continue;
        weight_[s] = freq[s];
        height_[s] = 0;
        queue_[queued_++] = s;
        last = s;
    }
    // A code of fewer than two symbols would have an empty code word, and a dynamic block
    // must describe at least one distance: pad with symbols of weight 1 (they cost the
    // block nothing, as none is ever sent) until there are two.
    while (queued_ < 2) {
        const int filler = last < 2 ? ++last : 0;
        weight_[filler] = 1;
        height_[filler] = 0;
        queue_[queued_++] = filler;
    }
    for (int slot = queued_ / 2 - 1; slot >= 0; --slot) sink(slot);

    left_ = 0;
    int fresh = symbols; // inner nodes are numbered after the symbols
    while (queued_ >= 2) {
        const int a = queue_[0];
        queue_[0] = queue_[--queued_];
        sink(0);
        const int b = queue_[0]; // the joined node takes b's place at the top
        leftQueue_[left_++] = static_cast<uint16_t>(a);
        leftQueue_[left_++] = static_cast<uint16_t>(b);
        weight_[fresh] = weight_[a] + weight_[b];
        height_[fresh] = static_cast<uint8_t>(std::max(height_[a], height_[b]) + 1);
        parent_[a] = parent_[b] = static_cast<uint16_t>(fresh);
        queue_[0] = fresh++;
        sink(0);
    }
    leftQueue_[left_++] = static_cast<uint16_t>(queue_[0]);

    // Parents left the queue after their children: walking back from the root sees each
    // parent's depth before its children need it.
    depth_[queue_[0]] = 0;
    unsigned* const perLength = perLength_;
    std::fill_n(perLength, kMaxBits + 1, 0u);
    int deepInner = 0; // inner nodes at the cap depth or deeper
    for (int i = left_ - 2; i >= 0; --i) {
        const int node = leftQueue_[i];
        const int depth = depth_[parent_[node]] + 1;
        depth_[node] = static_cast<uint16_t>(depth);
        if (node >= symbols) {
            if (depth >= cap) ++deepInner;
        } else {
            ++perLength[std::min(depth, cap)];
        }
    }

    if (deepInner == 0) {
        for (int i = 0; i < left_; ++i)
            if (leftQueue_[i] < symbols) bits[leftQueue_[i]] = static_cast<uint8_t>(depth_[leftQueue_[i]]);
        return last + 1;
    }
    for (int step = 0; step < deepInner; ++step) {
        int len = cap - 1;
        while (perLength[len] == 0) --len;
        perLength[len] -= 1;     // a leaf turns into an inner node
        perLength[len + 1] += 2; // carrying itself and one leaf lifted to the cap
        perLength[cap] -= 1;
    }
    int len = cap;
    unsigned todo = perLength[len];
    for (int i = 0; i < left_; ++i) {
        const int node = leftQueue_[i];
        if (node >= symbols) continue;
        while (todo == 0) todo = perLength[--len];
        bits[node] = static_cast<uint8_t>(len);
        --todo;
    }
    return last + 1;
}

// One symbol of the code-length alphabet with the value of its extra bits.
struct LengthToken {
    uint8_t symbol;
    uint8_t extra;
};

// Describes bits[0..count) with the code-length alphabet, appending to `out`; returns the
// number of tokens. Equal lengths are taken in pieces: a piece of zeros holds up to 138, a
// piece repeating the length just described up to 6, any other piece up to 7 (its first
// length is sent as itself, then a repeat of up to 6). Pieces too short for a repeat code
// (fewer than 3, or 4 for a new non-zero length) are sent length by length.
int describeLengths(const uint8_t* bits, int count, LengthToken* out) {
    int tokens = 0;
    int previous = -1; // the length the last piece described; none at the start
    for (int at = 0; at < count;) {
        const int value = bits[at];
        const bool again = value != 0 && value == previous;
        const int most = value == 0 ? 138 : again ? 6 : 7;
        const int fewest = value == 0 || again ? 3 : 4;
        int run = 1;
        while (run < most && at + run < count && bits[at + run] == value) ++run;
        at += run;
        if (run < fewest) {
            while (run-- > 0) out[tokens++] = {static_cast<uint8_t>(value), 0};
        } else if (value != 0) {
            if (!again) {
                out[tokens++] = {static_cast<uint8_t>(value), 0};
                --run;
            }
            out[tokens++] = {kRepeatLast, static_cast<uint8_t>(run - 3)};
        } else if (run <= 10) {
            out[tokens++] = {kShortZeros, static_cast<uint8_t>(run - 3)};
        } else {
            out[tokens++] = {kLongZeros, static_cast<uint8_t>(run - 11)};
        }
        previous = value;
    }
    return tokens;
}

class Compressor {
public:
    Compressor(TDeflateIo& io, int level) : io_{&io}, level_{level}, row_{kLevels[level]} {}
    TDeflateResult run();

private:
    static constexpr unsigned kOutSize = 64 * 1024;
    static constexpr unsigned kOutSlack = 64; // one symbol (at most 48 bits) is stored as 8 bytes

    // ---- matching ----

    // Links position p into the chain of its hash; returns the chain's previous head (the
    // nearest earlier position with the same hash, 0 for none).
    unsigned link(unsigned p) {
        hash_ = ((hash_ << kHashShift) ^ window_[p + 2]) & kHashMask;
        const unsigned earlier = head_[hash_];
        chain_[p & kHalfMask] = static_cast<uint16_t>(earlier);
        head_[hash_] = static_cast<uint16_t>(p);
        return earlier;
    }
    void startHash(unsigned p) {
        hash_ = ((unsigned{window_[p]} << kHashShift) ^ window_[p + 1]) & kHashMask;
    }
    unsigned searchChain(unsigned candidate);
    void refill();
    void slideDown();
    void greedyLoop();
    void lazyLoop();

    // ---- symbols of the current block ----

    bool addLiteral(unsigned byte) {
        symDist_[symbols_] = 0;
        symByte_[symbols_++] = static_cast<uint8_t>(byte);
        ++litLenFreq_[byte];
        return blockDone();
    }
    bool addMatch(unsigned distance, unsigned lengthMinus3) {
        symDist_[symbols_] = static_cast<uint16_t>(distance);
        symByte_[symbols_++] = static_cast<uint8_t>(lengthMinus3);
        ++matches_;
        ++litLenFreq_[kTab.lengthSlot[lengthMinus3] + kFirstLengthSymbol];
        ++distFreq_[distSlotOf(distance - 1)];
        return blockDone();
    }
    bool blockDone() const {
        if (level_ > 2 && (symbols_ & 0xfff) == 0 && cutEarly()) return true;
        return symbols_ == kSymbolRoom - 1 || matches_ == kSymbolRoom;
    }
    bool cutEarly() const;
    void newBlock();
    void endBlock(bool final);

    // ---- coding ----

    void sendOwnCodeHeader(int litLenUsed, int distUsed, int codeLenSent, int litLenTokens, int distTokens);
    void sendSymbols(const uint16_t* litLenCode, const uint8_t* litLenBits, const uint16_t* distCode,
                     const uint8_t* distBits);

    // ---- bit output ----

    void putBits(uint64_t value, unsigned n) {
        bitBuf_ |= value << bitCount_;
        bitCount_ += n;
        if (bitCount_ >= 32) {
            storeLE64(out_ + outPos_, bitBuf_);
            outPos_ += 4;
            bitBuf_ >>= 32;
            bitCount_ -= 32;
        }
    }
    void padToByte();
    void makeRoom(unsigned bytes) {
        if (outPos_ + bytes + kOutSlack > kOutSize) drainOutput();
    }
    void drainOutput();
    void pass(const uint8_t* p, int64_t n) {
        if (n <= 0) return;
        io_->WriteOutput(p, n);
        written_ += n;
    }

    TDeflateIo* io_;
    int level_;
    LevelRow row_;

    // Matcher
    unsigned pos_ = 0;                       // current position in the window
    unsigned ahead_ = 0;                     // valid bytes from pos_ on
    unsigned matchFrom_ = 0;                 // where the last match found starts
    unsigned priorLen_ = kShortestMatch - 1; // length of the match found one step earlier
    unsigned hash_ = 0;                      // rolling hash of the bytes being linked
    int64_t blockStart_ = 0;                 // negative once the block's start has slid out of the window
    bool inputDone_ = false;
    bool stop_ = false;

    // Current block
    unsigned symbols_ = 0;
    unsigned matches_ = 0;
    bool anyBlockSent_ = false;
    bool wholeStored_ = false;

    // Output
    uint64_t bitBuf_ = 0;
    unsigned bitCount_ = 0;
    unsigned outPos_ = 0;
    int64_t written_ = 0;

    // Frequencies of the block and the codes made for it
    uint32_t litLenFreq_[kLitLenSymbols];
    uint32_t distFreq_[kDistSymbols];
    uint8_t litLenBits_[kLitLenSymbols];
    uint16_t litLenCode_[kLitLenSymbols];
    uint8_t distBits_[kDistSymbols];
    uint16_t distCode_[kDistSymbols];
    uint8_t codeLenBits_[kCodeLenSymbols];
    uint16_t codeLenCode_[kCodeLenSymbols];
    LengthToken tokens_[kLitLenSymbols + kDistSymbols];
    LengthPlanner planner_;

    // Large buffers last, so that the fields above share cache lines.
    uint16_t head_[kHashSlots];     // newest position per hash value, 0 for none
    uint16_t chain_[kHalfWindow];   // per position: the previous one with the same hash
    uint16_t symDist_[kSymbolRoom]; // distance per symbol, 0 for a literal
    uint8_t symByte_[kSymbolRoom];  // literal byte or match length - 3
    uint8_t window_[kWindowBytes + kWindowPad];
    uint8_t out_[kOutSize + kOutSlack];
};

// ---- matching ----

// Only a candidate that beats `best` matters: it must agree with the current position on
// its first best + 1 bytes. Two 4-byte probes (the start, and the 4 bytes ending at offset
// best) reject almost every other candidate before the full comparison; with best = 2 the
// probes look at the 3 bytes any match needs.
unsigned Compressor::searchChain(unsigned candidate) {
    unsigned budget = row_.chain;
    if (priorLen_ >= row_.good) budget >>= 2;
    const unsigned nice = row_.nice;
    const unsigned floor = pos_ > kReach ? pos_ - kReach : 0;
    const uint8_t* const here = window_ + pos_;
    unsigned best = priorLen_;
    uint32_t mask = best >= 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    const uint32_t headWord = loadLE32(here);
    unsigned tailAt = best >= 3 ? best - 3 : 0;
    uint32_t tailWord = loadLE32(here + tailAt);
    do {
        const uint8_t* const there = window_ + candidate;
        if (((loadLE32(there + tailAt) ^ tailWord) & mask) != 0 || ((loadLE32(there) ^ headWord) & mask) != 0)
            continue;
        unsigned len = 3;
        for (;;) {
            const uint64_t x = load64(here + len) ^ load64(there + len);
            if (x != 0) {
                len += equalBytes(x);
                break;
            }
            len += 8;
            if (len >= kLongestMatch) break;
        }
        if (len > kLongestMatch) len = kLongestMatch;
        if (len > best) {
            matchFrom_ = candidate;
            best = len;
            if (len >= nice) break;
            mask = 0xFFFFFFFFu;
            tailAt = best - 3;
            tailWord = loadLE32(here + tailAt);
        }
    } while ((candidate = chain_[candidate & kHalfMask]) > floor && --budget != 0);
    return best;
}

void Compressor::slideDown() {
    std::memcpy(window_, window_ + kHalfWindow, kHalfWindow);
    matchFrom_ -= kHalfWindow;
    pos_ -= kHalfWindow;
    blockStart_ -= kHalfWindow;
    // Positions that left the window become "none" (0).
    for (auto& h : head_) h = static_cast<uint16_t>(h >= kHalfWindow ? h - kHalfWindow : 0);
    for (auto& c : chain_) c = static_cast<uint16_t>(c >= kHalfWindow ? c - kHalfWindow : 0);
}

void Compressor::refill() {
    do {
        unsigned room = kWindowBytes - ahead_ - pos_;
        if (pos_ >= kSlidePoint) {
            slideDown();
            room += kHalfWindow;
        }
        if (inputDone_) return;
        const int64_t n = io_->ReadInput(window_ + pos_ + ahead_, room);
        if (io_->Cancelled()) stop_ = true;
        if (n <= 0)
            inputDone_ = true;
        else
            ahead_ += static_cast<unsigned>(std::min<int64_t>(n, room));
    } while (ahead_ < kKeepAhead && !inputDone_);
}

// Levels 1-3: take the first match found; link its positions only when it is short.
void Compressor::greedyLoop() {
    priorLen_ = kShortestMatch - 1;
    while (ahead_ != 0 && !stop_) {
        const unsigned candidate = link(pos_);
        unsigned found = 0;
        if (candidate != 0 && pos_ - candidate <= kReach) {
            found = searchChain(candidate);
            if (found > ahead_) found = ahead_;
        }
        bool full;
        if (found >= kShortestMatch) {
            full = addMatch(pos_ - matchFrom_, found - kShortestMatch);
            ahead_ -= found;
            if (found <= row_.lazy) {
                for (unsigned i = 1; i < found; ++i) link(pos_ + i);
                pos_ += found;
            } else {
                pos_ += found;
                startHash(pos_);
            }
        } else {
            full = addLiteral(window_[pos_]);
            --ahead_;
            ++pos_;
        }
        if (full) {
            endBlock(false);
            blockStart_ = pos_;
        }
        if (ahead_ < kKeepAhead && !inputDone_) refill();
    }
    endBlock(true);
}

// Levels 4-9: a match is kept only when the next position has no longer one.
void Compressor::lazyLoop() {
    unsigned found = kShortestMatch - 1;
    bool literalWaits = false; // the byte before pos_ is still to be sent
    while (ahead_ != 0 && !stop_) {
        const unsigned candidate = link(pos_);
        priorLen_ = found;
        const unsigned priorFrom = matchFrom_;
        found = kShortestMatch - 1;
        if (candidate != 0 && priorLen_ < row_.lazy && pos_ - candidate <= kReach) {
            found = searchChain(candidate);
            if (found > ahead_) found = ahead_;
            if (found == kShortestMatch && pos_ - matchFrom_ > kShortMatchReach) found = kShortestMatch - 1;
        }
        if (priorLen_ >= kShortestMatch && found <= priorLen_) {
            const bool full = addMatch(pos_ - 1 - priorFrom, priorLen_ - kShortestMatch);
            ahead_ -= priorLen_ - 1;
            // pos_ - 1 and pos_ are linked already.
            const unsigned end = pos_ + priorLen_ - 1;
            for (unsigned p = pos_ + 1; p < end; ++p) link(p);
            pos_ = end;
            literalWaits = false;
            found = kShortestMatch - 1;
            if (full) {
                endBlock(false);
                blockStart_ = pos_;
            }
        } else if (literalWaits) {
            if (addLiteral(window_[pos_ - 1])) {
                endBlock(false);
                blockStart_ = pos_;
            }
            ++pos_;
            --ahead_;
        } else {
            literalWaits = true;
            ++pos_;
            --ahead_;
        }
        if (ahead_ < kKeepAhead && !inputDone_) refill();
    }
    if (literalWaits) addLiteral(window_[pos_ - 1]);
    endBlock(true);
}

// ---- symbols of the current block ----

void Compressor::newBlock() {
    std::fill_n(litLenFreq_, kLitLenSymbols, 0u);
    std::fill_n(distFreq_, kDistSymbols, 0u);
    litLenFreq_[kEndOfBlock] = 1;
    symbols_ = matches_ = 0;
}

// From level 3 on, every 4,096 symbols: cut the block early when its matches are few and
// coding already halves it, so that new codes for what follows can pay.
bool Compressor::cutEarly() const {
    uint64_t outBits = uint64_t{symbols_} * 8;
    for (int d = 0; d < kDistSymbols; ++d) outBits += uint64_t{distFreq_[d]} * (5u + kDistExtra[d]);
    const uint64_t inBytes = static_cast<uint64_t>(static_cast<int64_t>(pos_) - blockStart_);
    return matches_ < symbols_ / 2 && (outBits >> 3) < inBytes / 2;
}

// ---- coding ----

void Compressor::sendOwnCodeHeader(int litLenUsed, int distUsed, int codeLenSent, int litLenTokens,
                                   int distTokens) {
    makeRoom(1024); // the whole description stays far below this
    putBits(static_cast<unsigned>(litLenUsed - kFirstLengthSymbol), 5);
    putBits(static_cast<unsigned>(distUsed - 1), 5);
    putBits(static_cast<unsigned>(codeLenSent - 4), 4);
    for (int i = 0; i < codeLenSent; ++i) putBits(codeLenBits_[kCodeLenOrder[i]], 3);
    for (int i = 0; i < litLenTokens + distTokens; ++i) {
        const LengthToken t = tokens_[i];
        putBits(codeLenCode_[t.symbol], codeLenBits_[t.symbol]);
        if (t.symbol >= kRepeatLast) putBits(t.extra, kCodeLenExtra[t.symbol]);
    }
}

// Sends the block's symbols and the end-of-block code. The hot loop keeps the bit buffer
// in registers and stores 8 bytes per symbol (at most 7 + 48 bits are pending).
void Compressor::sendSymbols(const uint16_t* litLenCode, const uint8_t* litLenBits, const uint16_t* distCode,
                             const uint8_t* distBits) {
    uint64_t bb = bitBuf_;
    unsigned bc = bitCount_;
    uint8_t* out = out_ + outPos_;
    uint8_t* const outEnd = out_ + kOutSize;
    for (unsigned i = 0; i < symbols_; ++i) {
        if (out >= outEnd) {
            outPos_ = static_cast<unsigned>(out - out_);
            drainOutput();
            out = out_ + outPos_;
        }
        const unsigned byte = symByte_[i];
        unsigned distance = symDist_[i];
        if (distance == 0) {
            bb |= uint64_t{litLenCode[byte]} << bc;
            bc += litLenBits[byte];
        } else {
            const unsigned ls = kTab.lengthSlot[byte];
            bb |= uint64_t{litLenCode[ls + kFirstLengthSymbol]} << bc;
            bc += litLenBits[ls + kFirstLengthSymbol];
            bb |= uint64_t{byte - kTab.lengthFrom[ls]} << bc;
            bc += kLengthExtra[ls];
            --distance; // from here on distance - 1, as the slot table and distFrom take it
            const unsigned ds = distSlotOf(distance);
            bb |= uint64_t{distCode[ds]} << bc;
            bc += distBits[ds];
            bb |= uint64_t{distance - kTab.distFrom[ds]} << bc;
            bc += kDistExtra[ds];
        }
        storeLE64(out, bb);
        out += bc >> 3;
        bb >>= bc & ~7u;
        bc &= 7;
    }
    outPos_ = static_cast<unsigned>(out - out_);
    bitBuf_ = bb;
    bitCount_ = bc;
    makeRoom(8);
    putBits(litLenCode[kEndOfBlock], litLenBits[kEndOfBlock]);
}

void Compressor::padToByte() {
    while (bitCount_ > 0) {
        out_[outPos_++] = static_cast<uint8_t>(bitBuf_);
        bitBuf_ >>= 8;
        bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
    }
    bitBuf_ = 0;
}

void Compressor::drainOutput() {
    // Whole bytes of the bit buffer stay in it; only completed bytes in out_ go.
    pass(out_, outPos_);
    outPos_ = 0;
}

void Compressor::endBlock(bool final) {
    const int64_t rawLen = static_cast<int64_t>(pos_) - blockStart_;
    // The block's bytes can be copied only while they are still in the window.
    const uint8_t* const raw = blockStart_ >= 0 ? window_ + blockStart_ : nullptr;

    // Price the block with a code of its own: the symbols, the code-length code that
    // describes both codes, and the header fields around it.
    const int litLenUsed = planner_.plan(litLenFreq_, kLitLenSymbols, kMaxBits, litLenBits_);
    assignCanonicalCodes(litLenBits_, litLenUsed, planner_.perLength(), litLenCode_);
    const int distUsed = planner_.plan(distFreq_, kDistSymbols, kMaxBits, distBits_);
    assignCanonicalCodes(distBits_, distUsed, planner_.perLength(), distCode_);
    const int litLenTokens = describeLengths(litLenBits_, litLenUsed, tokens_);
    const int distTokens = describeLengths(distBits_, distUsed, tokens_ + litLenTokens);
    uint32_t codeLenFreq[kCodeLenSymbols] = {};
    for (int i = 0; i < litLenTokens + distTokens; ++i) ++codeLenFreq[tokens_[i].symbol];
    planner_.plan(codeLenFreq, kCodeLenSymbols, kMaxCodeLenBits, codeLenBits_);
    assignCanonicalCodes(codeLenBits_, kCodeLenSymbols, planner_.perLength(), codeLenCode_);
    // Trailing unused entries of the listing order are left out, down to the 4 RFC 1951 requires.
    int codeLenSent = kCodeLenSymbols;
    while (codeLenSent > 4 && codeLenBits_[kCodeLenOrder[codeLenSent - 1]] == 0) --codeLenSent;

    const Price litLen = priceSymbols(litLenFreq_, kLitLenSymbols, litLenBits_, kTab.fixedLitLenBits,
                                      kLengthExtra, kFirstLengthSymbol);
    const Price dist = priceSymbols(distFreq_, kDistSymbols, distBits_, kTab.fixedDistBits, kDistExtra, 0);
    const Price header = priceSymbols(codeLenFreq, kCodeLenSymbols, codeLenBits_, nullptr, kCodeLenExtra, 0);
    const uint64_t ownBits =
        litLen.own + dist.own + header.own + 3u * static_cast<unsigned>(codeLenSent) + 5 + 5 + 4;
    const uint64_t fixedBits = litLen.fixed + dist.fixed;
    // In whole bytes, with the 3-bit block header.
    const uint64_t ownBytes = (ownBits + 3 + 7) >> 3;
    const uint64_t fixedBytes = (fixedBits + 3 + 7) >> 3;
    const uint64_t cheapest = std::min(ownBytes, fixedBytes); // ties go to the fixed code
    const auto rawBytes = static_cast<uint64_t>(rawLen);

    if (ownBytes < fixedBytes && rawBytes <= cheapest && final && !anyBlockSent_ && raw) {
        // Nothing would be gained: the whole input goes out as it is, and the caller
        // records it as stored.
        drainOutput();
        pass(raw, rawLen);
        wholeStored_ = true;
    } else if (rawBytes + 4 <= cheapest && raw && rawLen <= 0xFFFF) {
        makeRoom(16);
        putBits(final ? 1 : 0, 3); // type 0: stored
        padToByte();
        const auto n = static_cast<uint16_t>(rawLen);
        const uint8_t lenBytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                     static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
        std::memcpy(out_ + outPos_, lenBytes, 4);
        outPos_ += 4;
        drainOutput();
        pass(raw, rawLen);
    } else if (fixedBytes == cheapest) {
        makeRoom(8);
        putBits(2u | (final ? 1u : 0u), 3); // type 1: fixed code
        sendSymbols(kTab.fixedLitLenCode, kTab.fixedLitLenBits, kTab.fixedDistCode, kTab.fixedDistBits);
    } else {
        makeRoom(8);
        putBits(4u | (final ? 1u : 0u), 3); // type 2: the block's own code
        sendOwnCodeHeader(litLenUsed, distUsed, codeLenSent, litLenTokens, distTokens);
        sendSymbols(litLenCode_, litLenBits_, distCode_, distBits_);
    }
    anyBlockSent_ = true;
    newBlock();
    if (!final && io_->Cancelled()) stop_ = true;
    if (final) {
        makeRoom(16);
        padToByte();
        drainOutput();
    }
}

TDeflateResult Compressor::run() {
    std::memset(head_, 0, sizeof head_);
    std::memset(chain_, 0, sizeof chain_);
    std::memset(window_, 0, sizeof window_);
    newBlock();
    const int64_t n = io_->ReadInput(window_, kWindowBytes);
    if (io_->Cancelled()) stop_ = true;
    if (n <= 0) return {};
    ahead_ = static_cast<unsigned>(std::min<int64_t>(n, kWindowBytes));
    if (ahead_ < kKeepAhead) refill();
    startHash(0);
    if (level_ <= 3)
        greedyLoop();
    else
        lazyLoop();
    return {written_, wholeStored_};
}

class BufferIo final : public TDeflateIo {
public:
    explicit BufferIo(std::span<const uint8_t> in) : in_{in} {}
    int64_t ReadInput(uint8_t* buffer, int64_t count) override {
        const size_t n = std::min(static_cast<size_t>(count), in_.size() - pos_);
        if (n) std::memcpy(buffer, in_.data() + pos_, n);
        pos_ += n;
        return static_cast<int64_t>(n);
    }
    void WriteOutput(const uint8_t* buffer, int64_t count) override {
        out.insert(out.end(), buffer, buffer + count);
    }
    std::vector<uint8_t> out;

private:
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

} // namespace

TDeflateResult Deflate(TDeflateIo& Io, int Level) {
    Level = std::clamp(Level, 1, 9);
    // About 330 KiB of working state: one allocation per call, never on the stack.
    // The constructor leaves the large arrays uninitialised; run() clears what it reads.
    auto compressor = std::make_unique<Compressor>(Io, Level);
    return compressor->run();
}

std::vector<uint8_t> DeflateBuffer(std::span<const uint8_t> In, int Level, bool* Stored) {
    BufferIo io{In};
    io.out.reserve(In.size() / 2 + 64);
    const TDeflateResult r = Deflate(io, Level);
    if (Stored) *Stored = r.Stored;
    return std::move(io.out);
}
