// The static-Huffman LZ77 encoder behind LHA -lh5-/-lh6- and BH "Fuse".
//
// Four pieces, each knowing only its own job:
//   - MatchFinder owns the sliding window and a suffix tree of every string that starts in
//     it, so that one walk from the root finds the longest earlier match of the string at
//     the cursor (and keeps the tree current as strings enter and leave the window);
//   - SymbolBlock collects literals and matches, packed with a flag byte per eight symbols,
//     and counts how often each literal/length and each distance class occurs;
//   - CodeBuilder turns such counts into lengths limited to 16 bits and canonical codes;
//   - BitSink packs bits highest first into bytes and watches that the output stays below
//     the input's size.
// Encoder joins them: it looks one byte ahead before taking a match, and sends a block with
// its own code set whenever the symbol buffer runs short.
#include "archive/codec/aeLzhEncode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace ae {
namespace {

constexpr uint32_t kLongest = 256;   // longest match
constexpr unsigned kShortest = 3;    // shortest match worth a length code
constexpr int kLitLenSymbols = 510;  // 256 literals + lengths 3..256
constexpr int kLenCodeSymbols = 19;  // alphabet that sends the literal/length code lengths
constexpr int kLenCodeCountBits = 5; // width of that alphabet's count
constexpr int kLitLenCountBits = 9;  // width of the literal/length count (and long zero runs)
constexpr int kMostDistClasses = 16; // distance classes of the widest window (bit lengths 0..15)
constexpr int kLongestCode = 16;     // no code is longer than this
constexpr size_t kOutChunk = 32768;  // compressed bytes handed to the io at a time

// Number of significant bits: the distance class of a distance (0 for distance 0).
inline int BitLength(uint32_t v) {
    return static_cast<int>(std::bit_width(v));
}

// ---------------------------------------------------------------------------------------------
// Bits out, highest first. Once the output would reach the input's size nothing more is
// accepted and the caller is told to store the data instead.

class BitSink {
public:
    BitSink(TLzhEncodeIo& io, int64_t limit) : io_{io}, limit_{limit} {}

    void Put(int width, uint32_t value) {
        bits_ += width;
        if (trial_) return;
        uint32_t acc = (held_ << width) | (value & ((1u << width) - 1));
        heldBits_ += width;
        while (heldBits_ >= 8) {
            heldBits_ -= 8;
            Byte(static_cast<uint8_t>(acc >> heldBits_));
        }
        held_ = acc & ((1u << heldBits_) - 1);
    }
    // A Huffman code of a table whose longest code has `longest` bits: a reader may look that
    // far ahead from where the code starts, whatever its own length.
    void Code(int width, uint32_t code, int longest) {
        reach_ = std::max(reach_, bits_ + longest);
        Put(width, code);
    }
    // Completes a partly filled byte with zero bits.
    void PadToByte() {
        if (heldBits_ > 0) Put(8 - heldBits_, 0);
    }
    // A trial only counts: what is put between these writes nothing. EndTrial tells whether
    // every look-ahead since BeginTrial ends within the byte that holds the last bit put.
    void BeginTrial() {
        trialFrom_ = bits_;
        reach_ = 0;
        trial_ = true;
    }
    bool EndTrial() {
        const bool fits = reach_ <= (bits_ + 7) / 8 * 8;
        bits_ = trialFrom_;
        trial_ = false;
        return fits;
    }
    bool Full() const { return full_; }
    // Hands over what is still buffered (only when the stream is complete).
    void Finish() { Drain(); }
    int64_t Delivered() const { return delivered_; }

private:
    void Byte(uint8_t b) {
        if (produced_ >= limit_) {
            full_ = true;
            return;
        }
        ++produced_;
        chunk_[chunkUsed_++] = b;
        if (chunkUsed_ == kOutChunk) Drain();
    }
    void Drain() {
        if (chunkUsed_ == 0) return;
        io_.WriteOutput(chunk_, static_cast<int64_t>(chunkUsed_));
        delivered_ += static_cast<int64_t>(chunkUsed_);
        chunkUsed_ = 0;
    }

    TLzhEncodeIo& io_;
    const int64_t limit_;
    int64_t produced_ = 0;  // bytes accepted so far
    int64_t delivered_ = 0; // bytes handed to the io
    int64_t bits_ = 0;      // bits put so far
    int64_t reach_ = 0;     // how far the codes put in a trial let a reader look
    int64_t trialFrom_ = 0;
    bool trial_ = false;
    uint32_t held_ = 0; // bits not yet making a byte (below 8 of them)
    int heldBits_ = 0;
    bool full_ = false;
    size_t chunkUsed_ = 0;
    uint8_t chunk_[kOutChunk];
};

// ---------------------------------------------------------------------------------------------
// Huffman code lengths for one alphabet, at most 16 bits long, and the canonical codes for
// them (shorter codes first, equal lengths in symbol order).

class CodeBuilder {
public:
    // Builds lengths[0..n) and codes for the counts. With fewer than two symbols in use no
    // code is needed: every length is 0 and the symbol in use (0 when none) is returned, for
    // the caller to send in the one-symbol form. Otherwise returns -1.
    int Build(const uint32_t* counts, int n, uint8_t* lengths, uint16_t* codes);
    // The longest code of the last Build (0 in the one-symbol form).
    int Longest() const { return longest_; }

private:
    void Settle(int slot);
    void LengthsFromTree(int top, int n);
    void FitInto16Bits();

    // Weights of symbols (0..n) and of joined pairs (n..): the tree under construction.
    uint32_t weight_[2 * kLitLenSymbols - 1];
    uint16_t first_[2 * kLitLenSymbols - 1], second_[2 * kLitLenSymbols - 1];
    uint16_t depth_[2 * kLitLenSymbols - 1];
    // Min-heap by weight, 1-based.
    int heap_[kLitLenSymbols + 1];
    int heapSize_ = 0;
    // Symbols in the order they left the heap: the rarest first.
    uint16_t taken_[kLitLenSymbols];
    int takenCount_ = 0;
    // How many symbols get each length.
    uint32_t perLength_[kLongestCode + 1];
    int longest_ = 0;
};

// Moves the entry at `slot` down while a child weighs less; of two children the right one is
// taken only when strictly lighter.
void CodeBuilder::Settle(int slot) {
    const int moving = heap_[slot];
    const uint32_t w = weight_[moving];
    for (;;) {
        int child = slot * 2;
        if (child > heapSize_) break;
        if (child < heapSize_ && weight_[heap_[child + 1]] < weight_[heap_[child]]) ++child;
        if (w <= weight_[heap_[child]]) break;
        heap_[slot] = heap_[child];
        slot = child;
    }
    heap_[slot] = moving;
}

// Depth of every leaf under `top`, counted per length with anything deeper than 16 at 16.
// Joined nodes are numbered after their parts, so one pass from the top down sees every
// parent before its children.
void CodeBuilder::LengthsFromTree(int top, int n) {
    std::fill(std::begin(perLength_), std::end(perLength_), 0u);
    depth_[top] = 0;
    for (int node = top; node >= n; --node) {
        const uint16_t below = static_cast<uint16_t>(depth_[node] + 1);
        depth_[first_[node]] = below;
        depth_[second_[node]] = below;
    }
    for (int i = 0; i < takenCount_; ++i) ++perLength_[std::min<int>(depth_[taken_[i]], kLongestCode)];
}

// Lengths cut at 16 claim more than the whole code space. Each round hands back one 2^-16
// share: a 16-bit code and the longest code below 16 bits make way for two codes one bit
// longer than the latter. Rounds go on until the claims add up to the space exactly.
void CodeBuilder::FitInto16Bits() {
    uint32_t claimed = 0;
    for (int len = 1; len <= kLongestCode; ++len) claimed += perLength_[len] << (kLongestCode - len);
    for (; claimed != (1u << kLongestCode); --claimed) {
        --perLength_[kLongestCode];
        for (int len = kLongestCode - 1; len >= 1; --len) {
            if (perLength_[len] == 0) continue;
            --perLength_[len];
            perLength_[len + 1] += 2;
            break;
        }
    }
}

int CodeBuilder::Build(const uint32_t* counts, int n, uint8_t* lengths, uint16_t* codes) {
    heapSize_ = 0;
    longest_ = 0;
    for (int s = 0; s < n; ++s) {
        lengths[s] = 0;
        weight_[s] = counts[s];
        if (counts[s] != 0) heap_[++heapSize_] = s;
    }
    if (heapSize_ < 2) {
        const int only = heapSize_ == 1 ? heap_[1] : 0;
        codes[only] = 0;
        return only;
    }
    for (int slot = heapSize_ / 2; slot >= 1; --slot) Settle(slot);

    takenCount_ = 0;
    int joined = n;
    do {
        const int a = heap_[1];
        heap_[1] = heap_[heapSize_--];
        Settle(1);
        const int b = heap_[1];
        if (a < n) taken_[takenCount_++] = static_cast<uint16_t>(a);
        if (b < n) taken_[takenCount_++] = static_cast<uint16_t>(b);
        weight_[joined] = weight_[a] + weight_[b];
        first_[joined] = static_cast<uint16_t>(a);
        second_[joined] = static_cast<uint16_t>(b);
        heap_[1] = joined++;
        Settle(1);
    } while (heapSize_ > 1);

    LengthsFromTree(joined - 1, n);
    FitInto16Bits();
    // The rarest symbols get the longest codes.
    int next = 0;
    for (int len = kLongestCode; len >= 1; --len)
        for (uint32_t k = perLength_[len]; k > 0; --k) lengths[taken_[next++]] = static_cast<uint8_t>(len);
    longest_ = kLongestCode;
    while (perLength_[longest_] == 0) --longest_;

    uint16_t nextCode[kLongestCode + 1];
    uint32_t code = 0;
    for (int len = 1; len <= kLongestCode; ++len) {
        nextCode[len] = static_cast<uint16_t>(code);
        code = (code + perLength_[len]) << 1;
    }
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0) codes[s] = nextCode[lengths[s]]++;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The symbols of one block. Each group of eight symbols starts with a flag byte (highest bit
// for the first symbol; a set bit marks a match); a literal is its byte, a match the low byte
// of its length symbol and its distance (less one) in two bytes, high byte first.

class SymbolBlock {
public:
    explicit SymbolBlock(size_t capacity) : bytes_(capacity, 0), capacity_{capacity} {}

    // True when the next symbol opens a new group.
    bool GroupDone() const { return inGroup_ == 8; }
    // A group of matches needs up to 25 bytes: start a new block first when they may not fit.
    bool ShortOfRoom() const { return used_ >= capacity_ - 24; }
    void OpenGroup() {
        flagAt_ = used_++;
        bytes_[flagAt_] = 0;
        inGroup_ = 0;
    }

    void AddLiteral(uint8_t b) {
        lastAt_ = used_;
        bytes_[used_++] = b;
        ++litLenCount_[b];
        ++inGroup_;
        ++symbols_;
    }
    void AddMatch(unsigned lengthSymbol, uint32_t distance) {
        bytes_[flagAt_] = static_cast<uint8_t>(bytes_[flagAt_] | (0x80u >> inGroup_));
        lastAt_ = used_;
        bytes_[used_++] = static_cast<uint8_t>(lengthSymbol);
        bytes_[used_++] = static_cast<uint8_t>(distance >> 8);
        bytes_[used_++] = static_cast<uint8_t>(distance);
        ++litLenCount_[lengthSymbol];
        ++distClassCount_[BitLength(distance)];
        ++inGroup_;
        ++symbols_;
    }

    // Calls Literal(byte) or Match(lengthSymbol, distance) for each symbol in order, while
    // Go() says to go on.
    template <class Visitor> void Replay(Visitor& v) const {
        size_t at = 0;
        unsigned flags = 0;
        for (uint32_t i = 0; i < symbols_ && v.Go(); ++i) {
            if ((i & 7) == 0) flags = bytes_[at++];
            const bool isMatch = (flags & 0x80) != 0;
            flags <<= 1;
            if (isMatch) {
                const unsigned lengthSymbol = 256u + bytes_[at];
                const uint32_t distance = uint32_t{bytes_[at + 1]} << 8 | bytes_[at + 2];
                at += 3;
                v.Match(lengthSymbol, distance);
            } else {
                v.Literal(bytes_[at++]);
            }
        }
    }

    // One symbol as the block holds it: a literal, or a match's length symbol and distance.
    struct Symbol {
        bool isMatch;
        uint8_t literal;
        unsigned lengthSymbol;
        uint32_t distance;
    };
    // Takes the last symbol out of the block's counts (a replay stops before it). The block
    // is restarted before it takes more.
    Symbol TakeLast() {
        // The last symbol is the latest of the open group.
        const bool isMatch = (bytes_[flagAt_] & (0x80u >> (inGroup_ - 1))) != 0;
        --symbols_;
        if (!isMatch) {
            --litLenCount_[bytes_[lastAt_]];
            return {false, bytes_[lastAt_], 0, 0};
        }
        const unsigned lengthSymbol = 256u + bytes_[lastAt_];
        const uint32_t distance = uint32_t{bytes_[lastAt_ + 1]} << 8 | bytes_[lastAt_ + 2];
        --litLenCount_[lengthSymbol];
        --distClassCount_[BitLength(distance)];
        return {true, 0, lengthSymbol, distance};
    }

    // Empties the block (at a group boundary: the next symbol opens a group).
    void Restart() {
        used_ = 0;
        symbols_ = 0;
        inGroup_ = 8;
        std::fill(std::begin(litLenCount_), std::end(litLenCount_), 0u);
        std::fill(std::begin(distClassCount_), std::end(distClassCount_), 0u);
    }

    uint32_t Symbols() const { return symbols_; }
    const uint32_t* LitLenCounts() const { return litLenCount_; }
    const uint32_t* DistClassCounts() const { return distClassCount_; }

private:
    std::vector<uint8_t> bytes_;
    const size_t capacity_;
    size_t used_ = 0;
    size_t flagAt_ = 0;
    size_t lastAt_ = 0; // where the last symbol's bytes start
    int inGroup_ = 8;   // symbols in the current group
    uint32_t symbols_ = 0;
    uint32_t litLenCount_[kLitLenSymbols] = {};
    uint32_t distClassCount_[kMostDistClasses] = {};
};

// ---------------------------------------------------------------------------------------------
// The dictionary: the sliding window and a suffix tree over the strings that start in it.
//
// The window holds 2 * DS + 256 bytes. The cursor runs over [DS, 2 * DS); the DS bytes behind
// it are where a match may start, and the 256 past the window's end let the string at its last
// index be compared in full. When the cursor reaches 2 * DS the upper DS + 256 bytes move down
// by DS, DS more bytes are read behind them, and the cursor goes back to DS.
//
// Node numbers:
//   0                 none (it also ends every chain)
//   1 .. DS-1         branch nodes, handed out from a free list
//   DS .. DS+255      the top level: one node per first byte, at depth 1
//   DS .. 2*DS-1      leaves: the string at window index p is leaf DS + p % DS
//   2*DS ..           chain heads
// Top-level nodes and leaves share numbers but no table: the top level uses the depth, fan-out
// and last-seen tables; leaves use the parent and chain tables; branch nodes use them all.
//
// The child of node n for byte c is the member of chain ChainHead(n, c) whose parent is n.
//
// A branch node remembers the window index where its string last occurred, stored modulo DS
// with DS added (a leaf number), so that it needs no fixing when the window slides: an index
// at or past the cursor stands for the one DS lower. A walk down from the top records the
// cursor in every branch it passes. A walk that starts part way down (the previous match
// going on one byte later) leaves the nodes above it to be told later: the top bit of a
// remembered index says that the node's parent has not heard of it yet.

constexpr uint32_t kNone = 0;
constexpr uint32_t kUntold = 0x80000000u;
// A match at least this long at the previous index is followed from its own node rather than
// looked up from the top.
constexpr uint32_t kFollowFrom = 4;

class MatchFinder {
public:
    MatchFinder(TLzhEncodeIo& io, int windowBits, int64_t inputSize)
        : io_{io}, ds_{1u << windowBits}, byteShift_{windowBits - 9}, unread_{inputSize},
          text_(2 * ds_ + kLongest, 0), depth_(ds_ + 256, 0), fanout_(ds_ + 256, 0), seen_(ds_ + 256, 0),
          up_(2 * ds_, kNone), back_(2 * ds_, 0), link_(3 * ds_ + (ds_ / 512 + 1) * 255 + 1, kNone) {
        for (uint32_t c = 0; c < 256; ++c) depth_[ds_ + c] = 1;
        // Every branch node is free at first; the chains are empty.
        for (uint32_t n = 1; n + 1 < ds_; ++n) link_[n] = n + 1;
        link_[ds_ - 1] = kNone;
        spare_ = 1;
    }

    // Reads the first window full and enters the first string.
    void Start() {
        ahead_ = Fill(&text_[ds_], ds_ + kLongest);
        cur_ = ds_;
        len_ = 0;
        Enter();
    }
    // One byte on: the window slides when the cursor reaches its end, the string that leaves
    // the window goes and the one at the cursor comes in.
    void Step() {
        --ahead_;
        if (++cur_ == 2 * ds_) Slide();
        Drop();
        Enter();
    }
    // A match never reaches past the input's end.
    void ClampToInput() {
        if (len_ > ahead_) len_ = static_cast<uint32_t>(ahead_);
    }

    int64_t Ahead() const { return ahead_; } // bytes still to encode, from the cursor on
    uint32_t Cursor() const { return cur_; }
    uint32_t Length() const { return len_; } // longest earlier match of the cursor's string
    uint32_t From() const { return from_; }  // its window index (below the cursor)
    uint8_t ByteAt(uint32_t i) const { return text_[i]; }
    uint32_t DistanceMask() const { return ds_ - 1; }

private:
    bool IsBranch(uint32_t node) const { return node < ds_; }
    bool IsLeaf(uint32_t node) const { return node >= ds_; }
    uint32_t LeafOf(uint32_t index) const { return index | ds_; }
    // The window index a remembered one stands for (the most recent below the cursor).
    uint32_t Recent(uint32_t stored) const { return stored >= cur_ ? stored - ds_ : stored; }

    uint32_t ChainHead(uint32_t node, uint8_t c) const {
        return node + (uint32_t{c} << byteShift_) + 2 * ds_;
    }
    uint32_t FindChild(uint32_t node, uint8_t c) {
        up_[kNone] = node; // the chain's end answers to any parent: the search stops there
        uint32_t m = link_[ChainHead(node, c)];
        while (up_[m] != node) m = link_[m];
        return m;
    }
    void Attach(uint32_t parent, uint8_t c, uint32_t node) {
        const uint32_t head = ChainHead(parent, c);
        const uint32_t first = link_[head];
        link_[head] = node;
        link_[node] = first;
        back_[first] = node;
        back_[node] = head;
        up_[node] = parent;
        ++fanout_[parent];
    }
    void Unchain(uint32_t node) {
        const uint32_t before = back_[node], after = link_[node];
        link_[before] = after;
        back_[after] = before;
    }
    // `heir` takes `node`'s place in its chain.
    void Succeed(uint32_t node, uint32_t heir) {
        const uint32_t before = back_[node], after = link_[node];
        back_[heir] = before;
        link_[before] = heir;
        link_[heir] = after;
        back_[after] = heir;
    }

    int64_t Fill(uint8_t* to, int64_t want);
    void Slide();
    void Enter();
    void BranchAt(uint32_t node);
    void Drop();

    TLzhEncodeIo& io_;
    const uint32_t ds_;
    const int byteShift_;
    int64_t unread_;    // input bytes not yet read
    int64_t ahead_ = 0; // bytes from the cursor to the input's end

    std::vector<uint8_t> text_;
    std::vector<uint32_t> depth_, fanout_, seen_; // branch and top-level nodes
    std::vector<uint32_t> up_, back_;             // branch nodes and leaves
    std::vector<uint32_t> link_;                  // chain links and the free list
    uint32_t spare_ = 0;                          // first free branch node

    uint32_t cur_ = 0;
    uint32_t len_ = 0;
    uint32_t from_ = 0;
};

int64_t MatchFinder::Fill(uint8_t* to, int64_t want) {
    want = std::min(want, unread_);
    int64_t got = 0;
    while (got < want) {
        const int64_t n = io_.ReadInput(to + got, want - got);
        if (n <= 0) break;
        got += n;
    }
    unread_ -= got;
    return got;
}

void MatchFinder::Slide() {
    std::memmove(&text_[0], &text_[ds_], ds_ + kLongest);
    ahead_ += Fill(&text_[ds_ + kLongest], ds_);
    cur_ = ds_;
}

// A new branch node at the current match length takes `node`'s place; `node` and the cursor's
// leaf hang under it by their first differing bytes.
void MatchFinder::BranchAt(uint32_t node) {
    const uint32_t fork = spare_;
    spare_ = link_[fork];
    fanout_[fork] = 0;
    Succeed(node, fork);
    up_[fork] = up_[node];
    depth_[fork] = len_;
    seen_[fork] = cur_;
    Attach(fork, text_[from_ + len_], node);
    Attach(fork, text_[cur_ + len_], cur_);
}

// Enters the string at the cursor and leaves the longest match found on the way in len_ and
// from_.
void MatchFinder::Enter() {
    uint32_t parent, node;
    if (len_ >= kFollowFrom) {
        // The previous match, one byte shorter, holds here too: the string one byte after
        // its source shares it. Climb from that string's leaf until the node above is shallower
        // than the length left, and walk down from there. (A leaf that lost its place to an equal
        // string links to the leaf that took it.)
        --len_;
        node = LeafOf(from_ + 1);
        while (up_[node] == kNone) node = link_[node];
        parent = up_[node];
        while (depth_[parent] >= len_) {
            node = parent;
            parent = up_[parent];
        }
        // Tell the nodes above about the cursor, as far as they are waiting for news.
        uint32_t above = parent;
        while (seen_[above] & kUntold) {
            seen_[above] = cur_;
            above = up_[above];
        }
        if (IsBranch(above)) seen_[above] = cur_ | kUntold;
    } else {
        parent = ds_ + text_[cur_];
        const uint8_t second = text_[cur_ + 1];
        node = FindChild(parent, second);
        if (node == kNone) {
            Attach(parent, second, cur_);
            len_ = 1;
            return;
        }
        len_ = 2;
    }

    for (;;) {
        uint32_t limit;
        if (IsLeaf(node)) {
            limit = kLongest;
            from_ = node;
        } else {
            limit = depth_[node];
            from_ = seen_[node] & ~kUntold;
        }
        from_ = Recent(from_);
        const uint8_t* here = &text_[cur_];
        const uint8_t* there = &text_[from_];
        uint32_t n = len_;
        while (n < limit && here[n] == there[n]) ++n;
        len_ = n;
        if (n < limit) {
            BranchAt(node);
            return;
        }
        if (n >= kLongest) break;
        seen_[node] = cur_;
        parent = node;
        const uint8_t c = here[n];
        node = FindChild(parent, c);
        if (node == kNone) {
            Attach(parent, c, cur_);
            return;
        }
        ++len_;
    }
    // An equal string of full length: the cursor's leaf replaces it, and the old leaf links to
    // its heir for walks that start from it.
    Succeed(node, cur_);
    up_[cur_] = parent;
    up_[node] = kNone;
    link_[node] = cur_;
}

// The cursor's leaf number belongs to the string DS bytes back, which leaves the window now:
// it is taken out of the tree before the cursor's own string takes the number.
void MatchFinder::Drop() {
    const uint32_t leaf = cur_;
    const uint32_t parent = up_[leaf];
    if (parent == kNone) return;
    Unchain(leaf);
    up_[leaf] = kNone;
    if (!IsBranch(parent) || --fanout_[parent] > 1) return;

    // The branch is down to one child: it goes and the child takes its place. What it
    // remembered moves up to the nodes that were waiting for it.
    const uint32_t at = Recent(seen_[parent] & ~kUntold);
    uint32_t newest = at;
    uint32_t above = up_[parent];
    uint32_t stored;
    while ((stored = seen_[above]) & kUntold) {
        newest = std::max(newest, Recent(stored & ~kUntold));
        seen_[above] = LeafOf(newest);
        above = up_[above];
    }
    if (IsBranch(above)) {
        newest = std::max(newest, Recent(stored));
        seen_[above] = LeafOf(newest) | kUntold;
    }

    const uint32_t only = FindChild(parent, text_[at + depth_[parent]]);
    Unchain(only);
    Succeed(parent, only);
    up_[only] = up_[parent];
    up_[parent] = kNone;
    link_[parent] = spare_;
    spare_ = parent;
}

// ---------------------------------------------------------------------------------------------
// The encoder: lazy matching by one byte, blocks with their own codes.

class Encoder {
public:
    Encoder(TLzhEncodeIo& io, const LzhEncodeParams& p, int64_t size)
        : io_{io}, finder_{io, WindowBitsFor(p, size), size}, block_{static_cast<size_t>(p.symbolBuffer)},
          sink_{io, size}, distClasses_{p.dicBits + 1}, distCountBits_{p.pBits} {}

    LzhEncodeResult Run();

    // A small input gets a window no wider than it needs. An input that fits a narrower
    // window with a whole look-ahead to spare never slides, and then the tree and every
    // distance it finds are the same in the narrower window: only setting it up, which
    // touches every slot, shrinks with the input.
    static int WindowBitsFor(const LzhEncodeParams& p, int64_t size) {
        constexpr int kNarrowest = 10; // the chain heads shift a byte by bits - 9
        int bits = p.dicBits;
        if (!p.fitWindowToInput) return bits;
        while (bits > kNarrowest && (int64_t{1} << (bits - 1)) >= size + kLongest) --bits;
        return bits;
    }

private:
    bool MakeRoom();
    void Literal(uint8_t b) {
        if (MakeRoom()) block_.AddLiteral(b);
    }
    void Match(uint32_t length, uint32_t distance) {
        if (MakeRoom()) block_.AddMatch(length + 256 - kShortest, distance);
    }

    void EmitBlock();
    void EmitLastBlock();
    void EmitLitLenTable();
    void EmitLengthTable(const uint8_t* lengths, int n, int countBits, bool skipAfterThird);
    void Code(const uint8_t* lengths, const uint16_t* codes, int longest, unsigned symbol) {
        sink_.Code(lengths[symbol], codes[symbol], longest);
    }

    // Replays a block's symbols into the sink with the block's codes.
    struct SymbolWriter {
        Encoder& e;
        bool Go() const { return !e.sink_.Full(); }
        void Literal(uint8_t b) { e.Code(e.litLenLen_, e.litLenCode_, e.litLenLongest_, b); }
        void Match(unsigned lengthSymbol, uint32_t distance) {
            e.Code(e.litLenLen_, e.litLenCode_, e.litLenLongest_, lengthSymbol);
            const int cls = BitLength(distance);
            e.Code(e.distLen_, e.distCode_, e.distLongest_, static_cast<unsigned>(cls));
            if (cls > 1) e.sink_.Put(cls - 1, distance); // the bits below the leading one
        }
    };

    // A code-length symbol with its extra bits: the literal/length lengths as they are sent.
    struct LengthToken {
        uint8_t symbol;
        uint8_t extraBits;
        uint16_t extra;
    };

    TLzhEncodeIo& io_;
    MatchFinder finder_;
    SymbolBlock block_;
    CodeBuilder builder_;
    BitSink sink_;
    const int distClasses_;
    const int distCountBits_;

    uint8_t litLenLen_[kLitLenSymbols] = {};
    uint16_t litLenCode_[kLitLenSymbols] = {};
    uint8_t lenCodeLen_[kLenCodeSymbols] = {};
    uint16_t lenCodeCode_[kLenCodeSymbols] = {};
    uint8_t distLen_[kMostDistClasses] = {};
    uint16_t distCode_[kMostDistClasses] = {};
    int litLenLongest_ = 0, lenCodeLongest_ = 0, distLongest_ = 0;
    LengthToken tokens_[kLitLenSymbols] = {};
};

// Every eight symbols a group starts; when the buffer may not hold a whole group the block is
// sent first. False when the output is full (the symbol then does not matter any more).
bool Encoder::MakeRoom() {
    if (!block_.GroupDone()) return true;
    if (block_.ShortOfRoom()) {
        EmitBlock();
        if (sink_.Full()) return false;
        block_.Restart();
    }
    block_.OpenGroup();
    return true;
}

// Code lengths of a small alphabet (the code-length code, the distance code): their count,
// then each length in 3 bits up to 6 and as (length - 4) ones and a zero above. The
// code-length code says after its third length how many of the next three are zero (up to
// index 6), and skips them.
void Encoder::EmitLengthTable(const uint8_t* lengths, int n, int countBits, bool skipAfterThird) {
    while (n > 0 && lengths[n - 1] == 0) --n;
    sink_.Put(countBits, static_cast<uint32_t>(n));
    for (int i = 0; i < n;) {
        const int len = lengths[i++];
        if (len <= 6)
            sink_.Put(3, static_cast<uint32_t>(len));
        else
            sink_.Put(len - 3, (1u << (len - 3)) - 2);
        if (skipAfterThird && i == 3) {
            uint32_t zeros = 0;
            while (i < 6 && lengths[i] == 0) {
                ++i;
                ++zeros;
            }
            sink_.Put(2, zeros);
        }
    }
}

// The literal/length lengths in the code-length alphabet: length k as symbol k + 2; runs of
// zero lengths as symbol 0 per zero (1 or 2), symbol 1 with 4 bits (3 to 18), symbol 0 and
// then symbol 1 with 15 (19), or symbol 2 with 9 bits (20 on). That alphabet's own code goes
// first.
void Encoder::EmitLitLenTable() {
    int used = kLitLenSymbols;
    while (used > 0 && litLenLen_[used - 1] == 0) --used;

    int count = 0;
    for (int i = 0; i < used;) {
        if (litLenLen_[i] != 0) {
            tokens_[count++] = {static_cast<uint8_t>(litLenLen_[i] + 2), 0, 0};
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < used && litLenLen_[i + run] == 0) ++run;
        i += run;
        if (run <= 2) {
            for (int z = 0; z < run; ++z) tokens_[count++] = {0, 0, 0};
        } else if (run <= 18) {
            tokens_[count++] = {1, 4, static_cast<uint16_t>(run - 3)};
        } else if (run == 19) {
            tokens_[count++] = {0, 0, 0};
            tokens_[count++] = {1, 4, 15};
        } else {
            tokens_[count++] = {2, kLitLenCountBits, static_cast<uint16_t>(run - 20)};
        }
    }

    uint32_t tally[kLenCodeSymbols] = {};
    for (int t = 0; t < count; ++t) ++tally[tokens_[t].symbol];
    const int lone = builder_.Build(tally, kLenCodeSymbols, lenCodeLen_, lenCodeCode_);
    lenCodeLongest_ = builder_.Longest();
    if (lone >= 0) {
        sink_.Put(kLenCodeCountBits, 0);
        sink_.Put(kLenCodeCountBits, static_cast<uint32_t>(lone));
    } else {
        EmitLengthTable(lenCodeLen_, kLenCodeSymbols, kLenCodeCountBits, true);
    }

    sink_.Put(kLitLenCountBits, static_cast<uint32_t>(used));
    for (int t = 0; t < count; ++t) {
        Code(lenCodeLen_, lenCodeCode_, lenCodeLongest_, tokens_[t].symbol);
        sink_.Put(tokens_[t].extraBits, tokens_[t].extra);
    }
}

// One block: its symbol count in 16 bits, the literal/length code, the distance code, then
// the symbols. An alphabet with a single symbol in use sends a count of 0 and that symbol,
// and its codes take no bits.
void Encoder::EmitBlock() {
    const int loneLitLen = builder_.Build(block_.LitLenCounts(), kLitLenSymbols, litLenLen_, litLenCode_);
    litLenLongest_ = builder_.Longest();
    sink_.Put(16, block_.Symbols());
    if (loneLitLen >= 0) {
        sink_.Put(kLenCodeCountBits, 0);
        sink_.Put(kLenCodeCountBits, 0);
        sink_.Put(kLitLenCountBits, 0);
        sink_.Put(kLitLenCountBits, static_cast<uint32_t>(loneLitLen));
    } else {
        EmitLitLenTable();
    }

    const int loneDist = builder_.Build(block_.DistClassCounts(), distClasses_, distLen_, distCode_);
    distLongest_ = builder_.Longest();
    if (loneDist >= 0) {
        sink_.Put(distCountBits_, 0);
        sink_.Put(distCountBits_, static_cast<uint32_t>(loneDist));
    } else {
        EmitLengthTable(distLen_, distClasses_, distCountBits_, false);
    }

    SymbolWriter writer{*this};
    block_.Replay(writer);
}

// Readers look ahead of a code by the longest code of its table, and some refuse an entry
// whose data ends before that (unar); others refuse data that goes on for a byte or more past
// the last symbol (7zz). So the stream may not be padded: instead every look-ahead of the last
// block must end in its last byte. When one would not, the last symbol is sent in a block of
// its own, where as the only symbol of its kind it takes a code of no bits and no look-ahead.
void Encoder::EmitLastBlock() {
    if (block_.Symbols() > 1) {
        sink_.BeginTrial();
        EmitBlock();
        if (!sink_.EndTrial()) {
            const SymbolBlock::Symbol last = block_.TakeLast();
            EmitBlock();
            block_.Restart();
            block_.OpenGroup();
            if (last.isMatch)
                block_.AddMatch(last.lengthSymbol, last.distance);
            else
                block_.AddLiteral(last.literal);
        }
    }
    EmitBlock();
}

LzhEncodeResult Encoder::Run() {
    finder_.Start();
    if (io_.Cancelled()) return {sink_.Delivered(), false};
    finder_.ClampToInput();
    uint64_t rounds = 0;
    while (finder_.Ahead() > 0 && !sink_.Full()) {
        // Look one byte further before taking the match at hand: a longer one there wins and
        // the byte at hand goes out as a literal.
        const uint32_t heldLength = finder_.Length();
        const uint32_t heldFrom = finder_.From();
        finder_.Step();
        finder_.ClampToInput();
        if (finder_.Length() > heldLength || heldLength < kShortest) {
            Literal(finder_.ByteAt(finder_.Cursor() - 1));
        } else {
            // The match started one byte back; distances are sent less one.
            Match(heldLength, (finder_.Cursor() - 1 - heldFrom - 1) & finder_.DistanceMask());
            for (uint32_t k = heldLength - 1; k > 0 && !sink_.Full(); --k) finder_.Step();
            finder_.ClampToInput();
        }
        if ((++rounds & 0xFFFF) == 0 && io_.Cancelled()) return {sink_.Delivered(), false};
    }
    if (!sink_.Full()) {
        EmitLastBlock();
        sink_.PadToByte();
    }
    if (sink_.Full()) return {sink_.Delivered(), true};
    sink_.Finish();
    return {sink_.Delivered(), false};
}

class BufferIo final : public TLzhEncodeIo {
public:
    explicit BufferIo(std::span<const uint8_t> in) : in_{in} {}
    int64_t ReadInput(uint8_t* b, int64_t n) override {
        const size_t k = std::min(static_cast<size_t>(n), in_.size() - at_);
        std::memcpy(b, in_.data() + at_, k);
        at_ += k;
        return static_cast<int64_t>(k);
    }
    void WriteOutput(const uint8_t* b, int64_t n) override { out.insert(out.end(), b, b + n); }
    std::vector<uint8_t> out;

private:
    std::span<const uint8_t> in_;
    size_t at_ = 0;
};

} // namespace

LzhEncodeResult LzhEncode(TLzhEncodeIo& Io, const LzhEncodeParams& Params, int64_t Size) {
    // Tens of kilobytes of tables: on the heap.
    auto encoder = std::make_unique<Encoder>(Io, Params, Size);
    return encoder->Run();
}

std::vector<uint8_t> LzhEncodeBuffer(std::span<const uint8_t> In, const LzhEncodeParams& Params,
                                     bool* Incompressible) {
    BufferIo io{In};
    const LzhEncodeResult r = LzhEncode(io, Params, static_cast<int64_t>(In.size()));
    if (Incompressible) *Incompressible = r.Incompressible;
    return std::move(io.out);
}

} // namespace ae
