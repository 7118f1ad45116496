#include "stubs/unace/AceLz77.h"

#include "common/LittleEndian.h"
#include <algorithm>
#include <cstring>
#include <utility>

namespace acestub {

namespace {

constexpr std::uint16_t kNoCode = 0xFFFF;
constexpr std::size_t kWindowSize = std::size_t{1} << TAceLz77::kMaxDicBits;
constexpr std::size_t kInChunk = 1 << 16;
// Distances above these need longer minimum matches (two and three bytes more than 2).
constexpr std::uint32_t kDistAtLen2 = 255, kDistAtLen3 = 8191;
constexpr int kWidthBits = 3, kWidthMaxWidth = 7;
// Words read past the end of an entry's data before it counts as cut short: the reader
// looks ahead one word, an encoder pads to the next.
constexpr int kMaxOverrun = 2;

// ---- the order in which a table hands out its codes ----
//
// Codes go to the used symbols shortest first, each one the next free pattern of its width
// counted up from all zeros. Among symbols of equal width the format does not follow their
// numbers: its writer ranks the widths with an in-place exchange sort that is not stable, and
// the codes follow whatever order that sort leaves equal widths in. Archives ACE wrote decode
// only when that order is reproduced exchange for exchange (ranking ties by symbol number
// fails on the first symbol), so here the steps themselves are the format:
//  - the widths are ranked widest first;
//  - a stretch is divided by the width of its last element, the mark: a cursor moving right
//    from the stretch's start halts on the first width not above the mark, one moving left
//    from its end on the first width not below it; unless they have crossed, the two elements
//    trade places and each cursor steps on; this repeats while the right-moving cursor is
//    still before the other;
//  - then the stretch from the start to where the left-moving cursor ended, and after it the
//    one from where the right-moving cursor ended to the end (the two may share the element
//    between them), are ranked the same way; a stretch of two is not divided but only put
//    in order (equal widths stay as they are), and a stretch of one is done;
//  - the whole table is always divided, even when it holds only two elements.
class TWidthRanking {
public:
    // Ranks `Width` widest first, carrying the symbol numbers in `Symbol` along.
    TWidthRanking(std::vector<std::uint8_t>& Width, std::vector<std::uint16_t>& Symbol)
        : FWidth(Width), FSymbol(Symbol) {}

    void Run() {
        const int size = static_cast<int>(FWidth.size());
        if (size < 2) return;
        // Stretches still to rank, the next one on top. The two halves of a division may share
        // their middle element, so the front half is ranked completely (its own halves
        // included) before the back half begins, as the format's order depends on it.
        std::vector<Stretch> pending;
        Divide({0, size - 1}, pending);
        while (!pending.empty()) {
            const Stretch s = pending.back();
            pending.pop_back();
            if (s.Last - s.First >= 2)
                Divide(s, pending);
            else if (s.Last - s.First == 1 && FWidth[Index(s.First)] < FWidth[Index(s.Last)])
                Trade(s.First, s.Last);
        }
    }

private:
    struct Stretch {
        int First, Last; // its first and last element
    };

    static std::size_t Index(int At) { return static_cast<std::size_t>(At); }
    std::uint8_t At(int I) const { return FWidth[Index(I)]; }

    void Trade(int A, int B) {
        std::swap(FWidth[Index(A)], FWidth[Index(B)]);
        std::swap(FSymbol[Index(A)], FSymbol[Index(B)]);
    }

    // Divides `S` around its last width and queues the two stretches left to rank, the front
    // one on top. The cursors cannot leave the stretch: in the first round the mark itself, at
    // the end, halts both, and after every trade the element just put ahead of each cursor
    // halts it again.
    void Divide(Stretch S, std::vector<Stretch>& Pending) {
        const std::uint8_t mark = At(S.Last);
        int rightward = S.First, leftward = S.Last;
        for (;;) {
            while (At(rightward) > mark) ++rightward;
            while (At(leftward) < mark) --leftward;
            if (rightward <= leftward) Trade(rightward++, leftward--);
            if (rightward >= leftward) break;
        }
        Pending.push_back({rightward, S.Last});
        Pending.push_back({S.First, leftward});
    }

    std::vector<std::uint8_t>& FWidth;
    std::vector<std::uint16_t>& FSymbol;
};

// The used symbols of `Widths` in the order they receive their codes. A table with fewer than
// two used symbols gives the first one the ranking leaves width 1 (with none used, that one
// is never decoded).
std::vector<std::uint16_t> CodeHandOutOrder(std::vector<std::uint8_t>& Widths) {
    std::vector<std::uint8_t> ranked = Widths;
    std::vector<std::uint16_t> symbols(Widths.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) symbols[i] = static_cast<std::uint16_t>(i);
    TWidthRanking(ranked, symbols).Run();
    // Unused symbols (width 0) rank last; the used ones before them go widest first.
    const auto firstUnused = std::find(ranked.begin(), ranked.end(), std::uint8_t{0});
    std::size_t used = static_cast<std::size_t>(firstUnused - ranked.begin());
    if (used < 2 && !symbols.empty()) {
        Widths[symbols.front()] = 1;
        used = 1;
    }
    return {symbols.rend() - static_cast<std::ptrdiff_t>(used), symbols.rend()};
}

} // namespace

TAceLz77::TAceLz77() : FIn(kInChunk), FWindow(kWindowSize) {}

// Gives each used symbol its code and fills the lookup by the next MaxWidth bits: a code of
// width w owns the 2^(MaxWidth - w) entries that start with it. A code space the widths do not
// fill leaves entries without a symbol; one they over-fill is damage.
void TAceLz77::BuildTable(Table& T, std::vector<std::uint8_t> Widths, int MaxWidth) {
    if (Widths.empty()) throw TAceDataError("an empty code table");
    for (const std::uint8_t w : Widths)
        if (w > MaxWidth) throw TAceDataError("a code is wider than the table allows");
    const std::vector<std::uint16_t> order = CodeHandOutOrder(Widths);
    T.MaxWidth = MaxWidth;
    T.Symbol.assign(std::size_t{1} << MaxWidth, kNoCode);
    auto free = T.Symbol.begin();
    for (const std::uint16_t symbol : order) {
        const std::ptrdiff_t owned = std::ptrdiff_t{1} << (MaxWidth - Widths[symbol]);
        if (T.Symbol.end() - free < owned) throw TAceDataError("the code widths over-fill the table");
        free = std::fill_n(free, owned, symbol);
    }
    T.Width = std::move(Widths);
}

void TAceLz77::BeginFile(TAcePackedSource Source, bool KeepHistory) {
    FSource = std::move(Source);
    FInPos = FInLen = 0;
    FInEnd = false;
    FOverrun = 0;
    FBitBuf = 0;
    FBitCount = 0;
    FSymbolsLeft = 0;
    FCopyLeft = 0;
    if (!KeepHistory) {
        FPos = 0;
        FProduced = 0;
        std::fill(std::begin(FDist), std::end(FDist), 0u);
    }
}

void TAceLz77::Fill() {
    while (FBitCount <= 32) {
        std::uint8_t b[4] = {0, 0, 0, 0};
        int got = 0;
        while (got < 4) {
            if (FInPos == FInLen) {
                if (FInEnd) break;
                FInLen = FSource ? FSource(FIn.data(), FIn.size()) : 0;
                FInPos = 0;
                if (FInLen == 0) {
                    FInEnd = true;
                    break;
                }
            }
            b[got++] = FIn[FInPos++];
        }
        if (got == 0 && ++FOverrun > kMaxOverrun) throw TAceDataError("the packed data end too early");
        const std::uint32_t word = pvcommon::GetLE32(b);
        FBitBuf |= std::uint64_t{word} << (32 - FBitCount);
        FBitCount += 32;
    }
}

std::uint32_t TAceLz77::Peek(int Count) {
    if (FBitCount < Count) Fill();
    return static_cast<std::uint32_t>(FBitBuf >> (64 - Count));
}

void TAceLz77::Skip(int Count) {
    FBitBuf <<= Count;
    FBitCount -= Count;
}

std::uint32_t TAceLz77::Bits(int Count) {
    if (Count == 0) return 0;
    const std::uint32_t v = Peek(Count);
    Skip(Count);
    return v;
}

int TAceLz77::Decode(const Table& T) {
    const std::uint16_t sym = T.Symbol[Peek(T.MaxWidth)];
    if (sym == kNoCode) throw TAceDataError("a bit pattern that no code has");
    Skip(T.Width[sym]);
    return sym;
}

// One table's widths. They come after a small header: how many symbols are sent (9 bits, less
// one; the rest of the alphabet is unused), the width added to every used symbol (4 bits), and
// how many width levels there are (4 bits). Each symbol's level is its predecessor's plus a
// step, modulo the number of levels (the first counts from level 0); level 0 marks an unused
// symbol, level k a width of k plus the added width. The steps are coded by a table of their
// own whose widths (3 bits each) come first: one per step value, and a last one for a run of
// 4 to 19 symbols (4 more bits) that keep the level before.
void TAceLz77::ReadWidths(Table& T, int MaxWidth, int NumCodes) {
    const int sent = std::min(static_cast<int>(Bits(9)) + 1, NumCodes);
    const int added = static_cast<int>(Bits(4));
    const int levels = static_cast<int>(Bits(4));
    const int runSymbol = levels;

    std::vector<std::uint8_t> stepWidths(static_cast<std::size_t>(levels) + 1);
    for (std::uint8_t& w : stepWidths) w = static_cast<std::uint8_t>(Bits(kWidthBits));
    Table steps;
    BuildTable(steps, std::move(stepWidths), kWidthMaxWidth);

    std::vector<std::uint8_t> widths;
    widths.reserve(static_cast<std::size_t>(sent));
    int level = 0;
    auto emit = [&](std::size_t times) {
        const std::uint8_t w = level ? static_cast<std::uint8_t>(level + added) : std::uint8_t{0};
        widths.insert(widths.end(), times, w);
    };
    while (widths.size() < static_cast<std::size_t>(sent)) {
        const int step = Decode(steps);
        if (step == runSymbol) {
            const std::size_t room = static_cast<std::size_t>(sent) - widths.size();
            emit(std::min<std::size_t>(Bits(4) + 4, room));
        } else {
            level = (level + step) % levels;
            emit(1);
        }
    }
    BuildTable(T, std::move(widths), MaxWidth);
}

void TAceLz77::ReadBlockTables() {
    ReadWidths(FMain, kMaxWidth, kMainCodes);
    ReadWidths(FLen, kMaxWidth, kLenCodes);
    FSymbolsLeft = Bits(15);
}

void TAceLz77::Put(std::uint8_t B) {
    FWindow[FPos] = B;
    FPos = (FPos + 1) & (kWindowSize - 1);
    ++FProduced;
}

void TAceLz77::Feed(const std::uint8_t* Data, std::size_t Count) {
    for (std::size_t i = 0; i < Count; ++i) Put(Data[i]);
}

void TAceLz77::Read(std::uint8_t* Out, std::size_t Count) {
    std::size_t done = 0;
    while (done < Count) {
        if (FCopyLeft) {
            // Distances are at most the window size, so the source is always still in it.
            std::size_t from = (FPos - FCopyDist) & (kWindowSize - 1);
            const std::uint32_t n =
                static_cast<std::uint32_t>(std::min<std::size_t>(FCopyLeft, Count - done));
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t b = FWindow[from];
                from = (from + 1) & (kWindowSize - 1);
                Put(b);
                Out[done++] = b;
            }
            FCopyLeft -= n;
            continue;
        }
        while (FSymbolsLeft == 0) ReadBlockTables();
        --FSymbolsLeft;
        const int sym = Decode(FMain);
        if (sym < 256) {
            Put(static_cast<std::uint8_t>(sym));
            Out[done++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint32_t dist, len;
        if (sym < 260) {
            // A recent distance, moved to the front of the list.
            const int k = sym - 256;
            dist = FDist[k];
            for (int i = k; i > 0; --i) FDist[i] = FDist[i - 1];
            FDist[0] = dist;
            len = static_cast<std::uint32_t>(Decode(FLen)) + (k > 1 ? 3 : 2);
        } else {
            const int bits = sym - 260;
            dist = bits < 2 ? static_cast<std::uint32_t>(bits)
                            : (Bits(bits - 1) | (std::uint32_t{1} << (bits - 1)));
            for (int i = 3; i > 0; --i) FDist[i] = FDist[i - 1];
            FDist[0] = dist;
            len = static_cast<std::uint32_t>(Decode(FLen)) + 2;
            if (dist > kDistAtLen2) ++len;
            if (dist > kDistAtLen3) ++len;
        }
        // Stored distances count from the byte before: 0 repeats the last byte.
        ++dist;
        if (dist > FProduced || dist > kWindowSize)
            throw TAceDataError("a match reaches before the start of the data");
        FCopyDist = dist;
        FCopyLeft = len;
    }
}

} // namespace acestub
