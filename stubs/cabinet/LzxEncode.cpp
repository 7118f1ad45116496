#include "stubs/cabinet/LzxEncode.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace {

constexpr int kNumChars = 256;
constexpr int kMinMatch = 2;
constexpr int kMaxMatch = 257;
constexpr int kLengthSymbols = 249;
constexpr int kPretreeSymbols = 20;
constexpr int kHashBits = 16;
constexpr size_t kWays = 16; // positions kept per hash: the deepest search looks at all
static_assert(kWays <= 256 && (kWays & (kWays - 1)) == 0);
// After this many positions in a row without a match the search looks at every second
// position, then every third..., so data that do not compress pass quickly; the first
// match found goes back to looking everywhere.
constexpr unsigned kSkipAfter = 256;
// A match this long is taken without looking one position further for a better one: a
// longer one there would rarely pay for the byte it leaves as a literal.
constexpr uint32_t kLazyBelow = 24;
// The call translation's file size: displacements are turned into targets within it.
constexpr int64_t kTranslationSize = 12000000;
// The translation covers the first 32768 frames of a folder, and no frame of 10 bytes or less.
constexpr uint64_t kTranslatedFrames = 32768;
constexpr size_t kUntranslatedTail = 10;
// Prices in sixteenths of a bit; those a block without a code for the symbol is given.
constexpr int32_t kBit = 16;
constexpr int32_t kDefaultLiteral = 8 * kBit;
constexpr int32_t kDefaultMatchSymbol = 10 * kBit;
constexpr int32_t kDefaultLengthSymbol = 7 * kBit;

struct SlotTables {
    uint32_t base[52];
    uint8_t extra[52];
};
constexpr SlotTables MakeSlots() {
    SlotTables t{};
    uint32_t b = 0;
    for (int i = 0; i < 52; ++i) {
        const int e = i < 4 ? 0 : std::min(17, (i - 2) / 2);
        t.extra[i] = static_cast<uint8_t>(e);
        t.base[i] = b;
        b += 1u << e;
    }
    return t;
}
constexpr SlotTables kSlots = MakeSlots();

int SlotsFor(int windowBits) {
    static const int slots[] = {30, 32, 34, 36, 38, 42, 50};
    return slots[windowBits - 15];
}

// The position slot of a formatted offset (distance + 2).
int SlotOf(uint32_t formatted) {
    int lo = 0, hi = 51;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (kSlots.base[mid] <= formatted)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Huffman code lengths for Freq, none longer than MaxLen; at least two symbols get a code
// so that every tree is complete.
std::vector<uint8_t> BuildLengths(std::vector<uint32_t> freq, int maxLen) {
    const size_t n = freq.size();
    std::vector<uint8_t> len(n, 0);
    int used = 0;
    for (uint32_t f : freq) used += f != 0;
    for (size_t i = 0; used < 2 && i < n; ++i)
        if (freq[i] == 0) {
            freq[i] = 1;
            ++used;
        }
    for (;;) {
        struct Node {
            uint64_t weight;
            int index;
        };
        std::vector<int> parent(2 * n, -1);
        auto cmp = [](const Node& a, const Node& b) {
            return a.weight != b.weight ? a.weight > b.weight : a.index > b.index;
        };
        std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
        for (size_t i = 0; i < n; ++i)
            if (freq[i]) q.push({freq[i], static_cast<int>(i)});
        int next = static_cast<int>(n);
        while (q.size() > 1) {
            const Node a = q.top();
            q.pop();
            const Node b = q.top();
            q.pop();
            parent[static_cast<size_t>(a.index)] = next;
            parent[static_cast<size_t>(b.index)] = next;
            q.push({a.weight + b.weight, next++});
        }
        int longest = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!freq[i]) {
                len[i] = 0;
                continue;
            }
            int d = 0;
            for (int p = parent[i]; p >= 0; p = parent[static_cast<size_t>(p)]) ++d;
            len[i] = static_cast<uint8_t>(d);
            longest = std::max(longest, d);
        }
        if (longest <= maxLen) return len;
        for (auto& f : freq)
            if (f) f = (f + 1) / 2;
    }
}

// Canonical codes (shorter first, then by symbol), as the decoder builds them.
std::vector<uint32_t> CodesOf(const std::vector<uint8_t>& len) {
    uint32_t count[18] = {}, next[18] = {};
    for (uint8_t l : len) ++count[l];
    count[0] = 0;
    uint32_t code = 0;
    for (int b = 1; b < 18; ++b) {
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(len.size(), 0);
    for (size_t i = 0; i < len.size(); ++i)
        if (len[i]) codes[i] = next[len[i]]++;
    return codes;
}

// 16-bit little-endian words, each filled from its most significant bit.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint32_t value, int bits) {
        while (bits > 16) {
            Put(value >> (bits - 16), 16);
            bits -= 16;
            value &= (1u << bits) - 1;
        }
        acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
        count_ += bits;
        while (count_ >= 16) {
            count_ -= 16;
            const uint32_t w = static_cast<uint32_t>(acc_ >> count_) & 0xFFFF;
            out_.push_back(static_cast<uint8_t>(w & 0xFF));
            out_.push_back(static_cast<uint8_t>(w >> 8));
        }
        acc_ &= (uint64_t{1} << count_) - 1;
    }
    // Pads to the next 16-bit boundary (nothing when on one).
    void Align() {
        if (count_) Put(0, 16 - count_);
    }
    int Pending() const { return count_; }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// One tree's lengths sent as deltas of Prev over [First, Last) through a pretree.
struct PretreeItem {
    uint8_t code;
    uint8_t extraBits;
    uint32_t extra;
};

std::vector<PretreeItem> LengthItems(const std::vector<uint8_t>& prev, const std::vector<uint8_t>& cur,
                                     size_t first, size_t last) {
    std::vector<PretreeItem> items;
    for (size_t i = first; i < last;) {
        if (cur[i] == 0) {
            size_t z = 0;
            while (i + z < last && cur[i + z] == 0 && z < 51) ++z;
            if (z >= 20) {
                items.push_back({18, 5, static_cast<uint32_t>(z - 20)});
                i += z;
                continue;
            }
            if (z >= 4) {
                items.push_back({17, 4, static_cast<uint32_t>(z - 4)});
                i += z;
                continue;
            }
        }
        items.push_back({static_cast<uint8_t>((prev[i] + 17 - cur[i]) % 17), 0, 0});
        ++i;
    }
    return items;
}

size_t PretreeBits(const std::vector<PretreeItem>& items, std::vector<uint8_t>& ptLen) {
    std::vector<uint32_t> f(kPretreeSymbols, 0);
    for (const auto& it : items) ++f[it.code];
    ptLen = BuildLengths(f, 15);
    size_t bits = kPretreeSymbols * 4;
    for (const auto& it : items) bits += ptLen[it.code] + it.extraBits;
    return bits;
}

void WritePretree(BitWriter& bw, const std::vector<PretreeItem>& items, const std::vector<uint8_t>& ptLen) {
    const std::vector<uint32_t> ptCode = CodesOf(ptLen);
    for (int i = 0; i < kPretreeSymbols; ++i) bw.Put(ptLen[static_cast<size_t>(i)], 4);
    for (const auto& it : items) {
        bw.Put(ptCode[it.code], ptLen[it.code]);
        if (it.extraBits) bw.Put(it.extra, it.extraBits);
    }
}

uint32_t Load3(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}
// Chains of positions that share four bytes: a chain of three would hold many more
// candidates, most of them too short to pay in a 2 MiB window, and each is a read far away
// in memory. Three-byte matches still come from the repeated offsets.
uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

// How many bytes a and b have in common, up to Room, eight at a time.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, size_t room) {
    size_t l = 0;
    while (l + 8 <= room) {
        uint64_t x, y;
        std::memcpy(&x, a + l, 8);
        std::memcpy(&y, b + l, 8);
        if (x != y) return static_cast<uint32_t>(l + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8));
        l += 8;
    }
    while (l < room && a[l] == b[l]) ++l;
    return static_cast<uint32_t>(l);
}

uint32_t GetLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

struct SearchEffort {
    int depth;
    uint32_t nice;
    bool lazy;
};
// Measured on a 5 MB shared library and the corpus: past these depths each step gains less
// than half a percent and costs a third more time.
SearchEffort EffortOf(int level) {
    if (level <= 0) level = 7;
    if (level <= 2) return {4, 32, false};
    if (level <= 7) return {8, 32, true};
    return {static_cast<int>(kWays), 64, true};
}

} // namespace

LzxEncoder::LzxEncoder(int WindowBits, int Effort)
    : FWindowBits(std::clamp(WindowBits, 15, 21)), FWindowSize(1u << FWindowBits),
      FSlots(SlotsFor(FWindowBits)), FBuckets(kWays << kHashBits, 0), FRing(size_t{1} << kHashBits, 0),
      FMainLen(static_cast<size_t>(kNumChars + 8 * FSlots), 0), FLengthLen(kLengthSymbols, 0) {
    FHist.reserve(2 * size_t{FWindowSize} + 2 * kFrameSize);
    const SearchEffort e = EffortOf(Effort);
    FDepth = e.depth;
    FNice = e.nice;
    FLazy = e.lazy;
}

void LzxEncoder::Slide() {
    // Keep one window of history before the frame to come; moved once a window, not once
    // a frame.
    if (FHist.size() <= 2 * size_t{FWindowSize} + kFrameSize) return;
    const size_t drop = FHist.size() - FWindowSize;
    FHist.erase(FHist.begin(), FHist.begin() + static_cast<std::ptrdiff_t>(drop));
    FBase += drop;
    FInserted -= std::min(FInserted, drop);
    // The table holds offsets in 32 bits: long before they would wrap, every offset goes
    // down by whole windows, and those already out of reach become "none".
    if (FBase + FHist.size() >= (uint64_t{1} << 31)) {
        const uint64_t delta = FBase & ~uint64_t{FWindowSize - 1};
        auto lower = [delta](uint32_t& v) { v = v > delta ? static_cast<uint32_t>(v - delta) : 0; };
        std::for_each(FBuckets.begin(), FBuckets.end(), lower);
        FBase -= delta;
    }
}

void LzxEncoder::Translate(uint8_t* Frame, size_t Count) {
    // The decoder turns each target back into a displacement after the frame is decoded;
    // both sides scan the same bytes (an 0xE8 and the four after it are passed together),
    // so the 0xE8 bytes they find are the same.
    if (FFrames >= kTranslatedFrames || Count <= kUntranslatedTail) return;
    const int64_t frameStart = static_cast<int64_t>(FFrames * kFrameSize);
    for (size_t i = 0; i < Count - kUntranslatedTail;) {
        if (Frame[i] != 0xE8) {
            ++i;
            continue;
        }
        const int64_t at = frameStart + static_cast<int64_t>(i);
        const auto rel = static_cast<int64_t>(static_cast<int32_t>(GetLE32(Frame + i + 1)));
        // The decoder maps [-at, size) onto itself: targets within the file come from the
        // displacements that reach it, the rest from those beyond.
        if (rel >= -at && rel < kTranslationSize) {
            const int64_t target = rel < kTranslationSize - at ? rel + at : rel - kTranslationSize;
            PutLE32(Frame + i + 1, static_cast<uint32_t>(static_cast<int32_t>(target)));
        }
        i += 5;
    }
}

void LzxEncoder::InsertUpTo(size_t Pos) {
    const size_t last = std::min(Pos, FHist.size() >= 4 ? FHist.size() - 3 : 0);
    const uint8_t* const hist = FHist.data();
    for (size_t i = FInserted; i < last; ++i) {
        const uint32_t h = Hash4(hist + i);
        const uint8_t at = FRing[h]++;
        FBuckets[(size_t{h} * kWays) + (at & (kWays - 1))] = static_cast<uint32_t>(FBase + i + 1);
    }
    FInserted = std::max(FInserted, last);
}

int32_t LzxEncoder::LiteralCost(uint8_t Byte) const {
    return FMainLen[Byte] ? FMainLen[Byte] * kBit : kDefaultLiteral;
}

int32_t LzxEncoder::MatchCost(uint32_t Length, uint32_t Formatted) const {
    const int slot = Formatted < 3 ? static_cast<int>(Formatted) : SlotOf(Formatted);
    const uint32_t lenHeader = std::min<uint32_t>(Length - kMinMatch, 7);
    const size_t sym = kNumChars + static_cast<size_t>(slot) * 8 + lenHeader;
    int32_t cost = FMainLen[sym] ? FMainLen[sym] * kBit : kDefaultMatchSymbol;
    if (lenHeader == 7) {
        const uint8_t l = FLengthLen[Length - kMinMatch - 7];
        cost += l ? l * kBit : kDefaultLengthSymbol;
    }
    return cost + kSlots.extra[slot] * kBit;
}

LzxEncoder::Match LzxEncoder::BestAt(size_t Pos, size_t End) {
    InsertUpTo(Pos);
    Match best;
    const size_t room = std::min<size_t>(kMaxMatch, End - Pos);
    if (room < kMinMatch) return best;
    const uint64_t abs = FBase + Pos;
    const uint64_t maxDist = FWindowSize - 3;
    const uint8_t* const hist = FHist.data();
    const uint8_t* const a = hist + Pos;
    // What the bytes would cost as literals, priced as the match's length grows.
    int32_t literals[kMaxMatch + 1];
    literals[0] = 0;
    uint32_t priced = 0;
    auto gainOf = [&](uint32_t length, uint32_t formatted) {
        for (; priced < length; ++priced) literals[priced + 1] = literals[priced] + LiteralCost(a[priced]);
        return literals[length] - MatchCost(length, formatted);
    };
    // A match never reads the window slots it writes itself (distance plus length within the
    // window): the format allows it, but not every decoder copies such a match right.
    // A match at a distance used lately costs no distance bits.
    for (uint32_t r = 0; r < 3; ++r) {
        const uint32_t d = FRep[r];
        if (d > abs || d > maxDist) continue;
        const uint32_t l = CommonLength(a, a - d, std::min<size_t>(room, FWindowSize - d));
        if (l < kMinMatch) continue;
        const int32_t g = gainOf(l, r);
        if (g > best.gain) best = {l, r, g};
    }
    if (room < 4 || best.length >= FNice || best.length >= room) return best;
    const uint32_t first = Load3(a);
    uint32_t longest = best.length;
    const uint32_t h = Hash4(a);
    const uint32_t* const bucket = FBuckets.data() + size_t{h} * kWays;
    const unsigned ring = FRing[h];
    for (int depth = 0; depth < FDepth; ++depth) {
        // Newest first.
        const uint32_t cand = bucket[(ring - 1 - static_cast<unsigned>(depth)) & (kWays - 1)];
        if (cand == 0) break;
        const uint64_t c = cand - 1;
        if (c >= abs || abs - c > maxDist || c < FBase) continue;
        const uint8_t* b = hist + (c - FBase);
        // Another sequence with the same hash, or one no longer than the longest yet,
        // fails here without a longer look.
        if (b[longest] == a[longest] && Load3(b) == first) {
            const uint32_t l = CommonLength(a, b, std::min<size_t>(room, FWindowSize - (abs - c)));
            if (l > longest) {
                longest = l;
                const auto dist = static_cast<uint32_t>(abs - c);
                const uint32_t formatted = dist == FRep[0]   ? 0
                                           : dist == FRep[1] ? 1
                                           : dist == FRep[2] ? 2
                                                             : dist + 2;
                const int32_t g = gainOf(l, formatted);
                if (g > best.gain) best = {l, formatted, g};
                if (l >= room || l >= FNice) break;
            }
        }
    }
    return best;
}

void LzxEncoder::FindTokens(size_t Start, size_t Count, std::vector<Token>& Tokens) {
    const size_t end = Start + Count;
    const uint8_t* const hist = FHist.data();
    unsigned misses = 0;
    Match cur;
    bool known = false; // cur holds the best match at i already (found by a lazy look)
    for (size_t i = Start; i < end;) {
        if (!known) cur = BestAt(i, end);
        known = false;
        if (cur.gain <= 0) {
            Tokens.push_back({0, hist[i]});
            ++i;
            // A long run without matches: the next positions go out as literals unsearched
            // (and unhashed: data that do not repeat are not worth finding again).
            const size_t skip = std::min<size_t>(++misses / kSkipAfter, end - i);
            for (size_t k = 0; k < skip; ++k) Tokens.push_back({0, hist[i + k]});
            i += skip;
            if (skip) FInserted = std::max(FInserted, i);
            continue;
        }
        misses = 0;
        // The next position may start a better match: this byte then goes as a literal.
        if (FLazy && cur.length < kLazyBelow && i + 1 < end) {
            const Match next = BestAt(i + 1, end);
            if (next.gain > cur.gain + LiteralCost(hist[i])) {
                Tokens.push_back({0, hist[i]});
                ++i;
                cur = next;
                known = true;
                continue;
            }
        }
        Tokens.push_back({cur.length, cur.formatted});
        switch (cur.formatted) {
        case 0:
            break;
        case 1:
            std::swap(FRep[0], FRep[1]);
            break;
        case 2:
            std::swap(FRep[0], FRep[2]);
            break;
        default:
            FRep[2] = FRep[1];
            FRep[1] = FRep[0];
            FRep[0] = cur.formatted - 2;
            break;
        }
        i += cur.length;
    }
    InsertUpTo(end);
}

void LzxEncoder::EncodeFrame(const uint8_t* Data, size_t Count, std::vector<uint8_t>& Out) {
    Count = std::min(Count, kFrameSize);
    Slide();
    FFrame.assign(Data, Data + Count);
    Translate(FFrame.data(), Count);
    ++FFrames;
    const size_t start = FHist.size();
    FHist.insert(FHist.end(), FFrame.begin(), FFrame.end());
    const uint32_t repBefore[3] = {FRep[0], FRep[1], FRep[2]};
    std::vector<Token> tokens;
    tokens.reserve(Count);
    FindTokens(start, Count, tokens);

    // The verbatim block: frequencies, trees, and its size in bits.
    const size_t mainSize = FMainLen.size();
    std::vector<uint32_t> mainFreq(mainSize, 0), lenFreq(kLengthSymbols, 0);
    struct Coded {
        uint32_t main;
        int lengthSym; // -1: none
        uint32_t footer;
        uint8_t footerBits;
    };
    std::vector<Coded> coded;
    coded.reserve(tokens.size());
    for (const Token& t : tokens) {
        if (t.length == 0) {
            coded.push_back({t.value, -1, 0, 0});
            ++mainFreq[t.value];
            continue;
        }
        const uint32_t formatted = t.value;
        const int slot = formatted < 3 ? static_cast<int>(formatted) : SlotOf(formatted);
        const uint32_t lenHeader = std::min<uint32_t>(t.length - kMinMatch, 7);
        const uint32_t sym = kNumChars + static_cast<uint32_t>(slot) * 8 + lenHeader;
        const int lengthSym = lenHeader == 7 ? static_cast<int>(t.length - kMinMatch - 7) : -1;
        coded.push_back({sym, lengthSym, formatted - kSlots.base[slot], kSlots.extra[slot]});
        ++mainFreq[sym];
        if (lengthSym >= 0) ++lenFreq[static_cast<size_t>(lengthSym)];
    }
    const std::vector<uint8_t> mainLen = BuildLengths(mainFreq, 16);
    const std::vector<uint8_t> lengthLen = BuildLengths(lenFreq, 16);
    const auto items1 = LengthItems(FMainLen, mainLen, 0, kNumChars);
    const auto items2 = LengthItems(FMainLen, mainLen, kNumChars, mainSize);
    const auto items3 = LengthItems(FLengthLen, lengthLen, 0, kLengthSymbols);
    std::vector<uint8_t> pt1, pt2, pt3;
    size_t bits = 27 + PretreeBits(items1, pt1) + PretreeBits(items2, pt2) + PretreeBits(items3, pt3);
    for (const Coded& c : coded) {
        bits += mainLen[c.main] + c.footerBits;
        if (c.lengthSym >= 0) bits += lengthLen[static_cast<size_t>(c.lengthSym)];
    }
    const size_t uncompressedBits = (27 + 16 + 12 * 8 + Count + 1) * 8;

    BitWriter bw(Out);
    if (FFirst) {
        // The call translation is on, with its file size.
        bw.Put(1, 1);
        bw.Put(static_cast<uint32_t>(kTranslationSize), 32);
        FFirst = false;
    }
    if (bits + 16 < uncompressedBits) {
        bw.Put(1, 3); // verbatim
        bw.Put(static_cast<uint32_t>(Count >> 8), 16);
        bw.Put(static_cast<uint32_t>(Count & 0xFF), 8);
        WritePretree(bw, items1, pt1);
        WritePretree(bw, items2, pt2);
        WritePretree(bw, items3, pt3);
        const std::vector<uint32_t> mainCode = CodesOf(mainLen), lengthCode = CodesOf(lengthLen);
        for (const Coded& c : coded) {
            bw.Put(mainCode[c.main], mainLen[c.main]);
            if (c.lengthSym >= 0) {
                const auto s = static_cast<size_t>(c.lengthSym);
                bw.Put(lengthCode[s], lengthLen[s]);
            }
            if (c.footerBits) bw.Put(c.footer, c.footerBits);
        }
        bw.Align();
        FMainLen = mainLen;
        FLengthLen = lengthLen;
        return;
    }
    // Stored as it is (translated, as the decoder's window holds it); the repeated offsets
    // are those before this frame, whose matches the decoder never sees.
    std::copy(repBefore, repBefore + 3, FRep);
    bw.Put(3, 3); // uncompressed
    bw.Put(static_cast<uint32_t>(Count >> 8), 16);
    bw.Put(static_cast<uint32_t>(Count & 0xFF), 8);
    // Byte alignment: the decoder drops the rest of the current word, or a whole word when
    // the header ended on a word boundary.
    bw.Put(0, bw.Pending() ? 16 - bw.Pending() : 16);
    for (const uint32_t r : FRep) {
        const size_t at = Out.size();
        Out.resize(at + 4);
        PutLE32(Out.data() + at, r);
    }
    Out.insert(Out.end(), FFrame.begin(), FFrame.end());
    if (Count & 1) Out.push_back(0);
}
