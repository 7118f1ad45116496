// RAR 1.5 (unpacking version 15). Every symbol of this method is a fixed prefix code whose value
// is a rank in a list that reorders itself by use, so the same bits mean different bytes and
// distances as the data goes on. Which fixed code applies is steered by running averages of the
// ranks seen, and whether a flag bit means "literal" or "long match" by two weights that follow
// which of the two has been more frequent lately.
//
// Speed: each fixed code is looked up in one step by the 12 bits that decide it, the short-match
// codes by 8 bits, and the reordering lists keep value and hit count in one word so a promotion
// is a single exchange.
#include "stubs/unrar/RarUnpack.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace rar {
namespace {

// ---- The fixed codes --------------------------------------------------------------------------

// A fixed code by the 12 bits that decide it: each slot holds the value (0...256) in its low
// nine bits and the code's length (up to 12) above them.
struct TPrefixTable {
    std::array<std::uint16_t, 4096> Slot{};
};

// Builds a code from its shortest length, the 16-bit thresholds at which the length grows by one,
// and the value each length starts from.
TPrefixTable MakePrefixTable(unsigned Shortest, std::initializer_list<std::uint16_t> Thresholds,
                             std::initializer_list<std::uint16_t> StartOfLength) {
    const std::uint16_t* limit = Thresholds.begin();
    const std::uint16_t* start = StartOfLength.begin();
    TPrefixTable t;
    for (unsigned top = 0; top < 4096; ++top) {
        const unsigned v = top << 4;
        unsigned passed = 0;
        while (limit[passed] <= v) ++passed; // every list ends with 0xFFFF, above any v
        const unsigned length = Shortest + passed;
        const unsigned below = passed ? limit[passed - 1] : 0;
        const unsigned value = ((v - below) >> (16 - length)) + start[length];
        t.Slot[top] = static_cast<std::uint16_t>(value | length << 9);
    }
    return t;
}

enum ECode { kLenA, kLenB, kPos0, kPos1, kPos2, kPos3, kPos4, kCodeCount };

const std::array<TPrefixTable, kCodeCount>& PrefixTables() {
    static const std::array<TPrefixTable, kCodeCount> tables = {
        MakePrefixTable(
            2, {0x8000, 0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF200, 0xFFFF},
            {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}),
        MakePrefixTable(3, {0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF240, 0xFFFF},
                        {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}),
        MakePrefixTable(4, {0x8000, 0xC000, 0xE000, 0xF200, 0xF200, 0xF200, 0xF200, 0xF200, 0xFFFF},
                        {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}),
        MakePrefixTable(5, {0x2000, 0xC000, 0xE000, 0xF000, 0xF200, 0xF200, 0xF7E0, 0xFFFF},
                        {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}),
        MakePrefixTable(5, {0x1000, 0x2400, 0x8000, 0xC000, 0xFA00, 0xFFFF, 0xFFFF, 0xFFFF},
                        {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}),
        MakePrefixTable(6, {0x0800, 0x2400, 0xEE00, 0xFE80, 0xFFFF, 0xFFFF, 0xFFFF},
                        {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}),
        MakePrefixTable(8, {0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                        {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}),
    };
    return tables;
}

// The short-match kinds by the next 8 bits: kind in the low four bits, pattern length above.
// Four tables: the "rare" and "frequent" sets of patterns, each with the 3-bit or the 4-bit form
// of the one pattern the toggle item switches.
struct TShortTable {
    std::array<std::uint8_t, 256> Slot{};
};

TShortTable MakeShortTable(const std::array<std::string_view, 15>& Patterns) {
    TShortTable t;
    for (unsigned next = 0; next < 256; ++next) {
        for (unsigned kind = 0; kind < Patterns.size(); ++kind) {
            const std::string_view p = Patterns[kind];
            unsigned bits = 0;
            for (char c : p) bits = bits << 1 | (c == '1' ? 1u : 0u);
            if (next >> (8 - p.size()) == bits) { // the first kind in table order wins
                t.Slot[next] = static_cast<std::uint8_t>(kind | p.size() << 4);
                break;
            }
        }
    }
    return t;
}

// [set][toggle]: set 0 while the short-length average is low, set 1 once it is high.
const std::array<std::array<TShortTable, 2>, 2>& ShortTables() {
    auto patterns = [](bool FrequentSet, bool LongForm) {
        const std::string_view toggled = LongForm ? "1010" : "101";
        if (!FrequentSet)
            return std::array<std::string_view, 15>{"0",      toggled,   "1101",     "1110",     "11110",
                                                    "111110", "1111110", "11111110", "11111111", "1100",
                                                    "1000",   "10010",   "100110",   "100111",   "1011"};
        return std::array<std::string_view, 15>{"00",   "010",   "011",    toggled,  "1101",
                                                "1110", "11110", "111110", "111111", "1100",
                                                "1000", "10010", "100110", "100111", "1011"};
    };
    static const std::array<std::array<TShortTable, 2>, 2> tables = {{
        {MakeShortTable(patterns(false, false)), MakeShortTable(patterns(false, true))},
        {MakeShortTable(patterns(true, false)), MakeShortTable(patterns(true, true))},
    }};
    return tables;
}

// ---- Lists that reorder themselves ------------------------------------------------------------

// 256 values kept in order of how often each was used, most-used first. Each word holds the
// value in its low byte and its hit count above; FirstWithHits[c] is where the entries that have
// been hit exactly c times begin (the number of entries hit more often).
class TUsageList {
public:
    // Value k at place k, or (with Descending) 0 then 255, 254, ... 1; no hits yet.
    void Fill(bool Descending, unsigned HitCeiling) {
        Ceiling = HitCeiling;
        for (unsigned k = 0; k < 256; ++k)
            Word[k] = static_cast<std::uint16_t>(Descending ? (256 - k) & 0xFF : k);
        FirstWithHits.fill(0);
    }
    std::uint8_t At(unsigned Place) const { return static_cast<std::uint8_t>(Word[Place]); }

    // One more hit for the entry at Place: it becomes the first entry with its new count.
    void Hit(unsigned Place) {
        for (;;) {
            const unsigned hits = Word[Place] >> 8;
            const unsigned front = FirstWithHits[hits]++;
            if (hits + 1 >= Ceiling) {
                Flatten();
                continue;
            }
            const std::uint16_t mine = static_cast<std::uint16_t>(Word[Place] + 0x100);
            Word[Place] = Word[front];
            Word[front] = mine;
            return;
        }
    }

    // Keeps every value where it is and gives counts 7 down to 0 by blocks of 32 places.
    void Flatten() {
        for (unsigned k = 0; k < 256; ++k)
            Word[k] = static_cast<std::uint16_t>((Word[k] & 0xFF) | (7 - k / 32) << 8);
        FirstWithHits.fill(0);
        for (unsigned c = 0; c < 7; ++c) FirstWithHits[c] = static_cast<std::uint16_t>((7 - c) * 32);
    }

private:
    std::array<std::uint16_t, 256> Word{};
    std::array<std::uint16_t, 256> FirstWithHits{};
    unsigned Ceiling = 256;
};

// ---- The decoder ------------------------------------------------------------------------------

class TDecoder15 final : public TDecoder {
public:
    TDecoder15() : Codes(PrefixTables()), Shorts(ShortTables()) { StartOver(); }

    TResult Unpack(TBitInput& Input, TWindow& Window, std::uint64_t Size, bool Solid,
                   const TSink& Out) override;

private:
    static constexpr std::uint64_t kFlushEvery = 1 << 20;
    static constexpr unsigned kNearThreshold = 0x2001, kFarThreshold = 0x7F00;

    void StartOver();
    unsigned Fixed(ECode Code) {
        const unsigned slot = Codes[Code].Slot[In->Peek16() >> 4];
        In->Skip(slot >> 9);
        return slot & 0x1FF;
    }
    unsigned Bits(unsigned Count) { return In->Bits(Count); }

    static void Average(unsigned& A, unsigned Value, unsigned Shift) {
        A += Value;
        A -= A >> Shift;
    }
    void Remember(unsigned Distance) {
        Recent[RecentNext] = Distance;
        RecentNext = (RecentNext + 1) & 3;
    }
    void SetLast(unsigned Distance, unsigned Length) {
        LastDistance = Distance;
        LastLength = Length;
    }

    void ReadFlagByte();
    bool FlagBit() {
        if (FlagBitsLeft == 0) {
            ReadFlagByte();
            FlagBitsLeft = 8;
        }
        return (FlagByte >> --FlagBitsLeft) & 1;
    }
    ECode LiteralCode() const {
        return LiteralAvg > 0x75FF   ? kPos4
               : LiteralAvg > 0x5DFF ? kPos3
               : LiteralAvg > 0x35FF ? kPos2
               : LiteralAvg > 0x0DFF ? kPos1
                                     : kPos0;
    }
    void EmitLiteral(unsigned Place);
    void Literal();
    void LiteralRunItem();
    void LongMatch();
    void ShortMatch();
    void Copy(unsigned Distance, unsigned Length);
    void Put(std::uint8_t Byte) {
        Win[WinPos] = Byte;
        WinPos = (WinPos + 1) & TWindow::kMask;
        ++Produced;
    }

    const std::array<TPrefixTable, kCodeCount>& Codes;
    const std::array<std::array<TShortTable, 2>, 2>& Shorts;

    // Bound for the length of one Unpack call.
    TBitInput* In = nullptr;
    std::uint8_t* Win = nullptr;
    std::size_t WinPos = 0;

    // Bytes made since the last non-solid entry began: a distance reaching before them reads
    // zeros, as from a fresh window, whatever an earlier archive entry left there.
    std::uint64_t Produced = 0;

    TUsageList Literals, FarHigh, Flags;
    std::array<std::uint8_t, 256> NearList{};

    unsigned LiteralAvg = 0, FarAvg = 0, ShortAvg = 0, LongAvg = 0;
    unsigned ZeroLengthStat = 0;
    unsigned LiteralWeight = 0, MatchWeight = 0;
    unsigned LongBonusFrom = 0; // distances from here on get one more byte of length
    std::uint64_t LiteralRun = 0;
    bool LongToggle = false;          // the toggled short pattern is in its 4-bit form
    unsigned Repeats = 0;             // "copy the last match again" items in a row
    std::array<unsigned, 4> Recent{}; // distances in a ring; RecentNext is the next slot
    unsigned RecentNext = 0;
    unsigned LastDistance = 0, LastLength = 0;

    // Per entry.
    unsigned FlagByte = 0, FlagBitsLeft = 0;
    bool LiteralsOnly = false;
};

void TDecoder15::StartOver() {
    Literals.Fill(false, 0xA2);
    FarHigh.Fill(false, 256);
    FarHigh.Flatten();
    Flags.Fill(true, 256);
    for (unsigned k = 0; k < 256; ++k) NearList[k] = static_cast<std::uint8_t>(k);
    LiteralAvg = 0x3500;
    FarAvg = ShortAvg = LongAvg = 0;
    ZeroLengthStat = 0;
    LiteralWeight = MatchWeight = 0x80;
    LongBonusFrom = kNearThreshold;
    LiteralRun = 0;
    LongToggle = false;
    Repeats = 0;
    Recent.fill(0);
    RecentNext = 0;
    LastDistance = LastLength = 0;
    Produced = 0;
}

void TDecoder15::ReadFlagByte() {
    const unsigned place = Fixed(kPos2);
    if (place > 255) return; // no such place: the previous flag bits serve again
    FlagByte = Flags.At(place);
    Flags.Hit(place);
}

void TDecoder15::EmitLiteral(unsigned Place) {
    Average(LiteralAvg, Place, 8);
    LiteralWeight += 16;
    if (LiteralWeight > 0xFF) {
        LiteralWeight = 0x90;
        MatchWeight >>= 1;
    }
    Put(Literals.At(Place));
    Literals.Hit(Place);
}

void TDecoder15::Literal() {
    const unsigned place = Fixed(LiteralCode()) & 0xFF;
    // A long run of literals that ends with a flag byte switches to a mode without flags.
    if (LiteralRun >= 16 && FlagBitsLeft == 0) LiteralsOnly = true;
    ++LiteralRun;
    EmitLiteral(place);
}

// In the mode without flags, rank 0 escapes: either back to flags or a short copy.
void TDecoder15::LiteralRunItem() {
    const unsigned v = Fixed(LiteralCode());
    if (v != 0) {
        EmitLiteral(v - 1);
        return;
    }
    if (Bits(1)) {
        LiteralsOnly = false;
        LiteralRun = 0;
        return;
    }
    const unsigned length = Bits(1) ? 4 : 3;
    const unsigned high = Fixed(kPos2);
    Copy(high * 32 + Bits(5), length);
}

void TDecoder15::LongMatch() {
    LiteralRun = 0;
    MatchWeight += 16;
    if (MatchWeight > 0xFF) {
        MatchWeight = 0x90;
        LiteralWeight >>= 1;
    }
    const unsigned longAvgBefore = LongAvg;

    unsigned n;
    if (LongAvg >= 122) {
        n = Fixed(kLenB);
    } else if (LongAvg >= 64) {
        n = Fixed(kLenA);
    } else {
        const unsigned next = In->Peek16();
        if (next < 0x100) {
            n = next;
            In->Skip(16);
        } else {
            n = 0;
            while (!(next & (0x8000u >> n))) ++n;
            In->Skip(n + 1);
        }
    }
    Average(LongAvg, n, 5);

    const unsigned rank = Fixed(FarAvg > 0x28FF ? kPos2 : FarAvg > 0x06FF ? kPos1 : kPos0);
    Average(FarAvg, rank, 8);
    const unsigned place = rank & 0xFF;
    const unsigned high = FarHigh.At(place);
    FarHigh.Hit(place);
    const unsigned distance = high * 128 + Bits(7);

    const unsigned zeroStatBefore = ZeroLengthStat;
    if (n != 1 && n != 4) {
        if (n == 0 && distance <= LongBonusFrom) {
            ++ZeroLengthStat;
            ZeroLengthStat -= ZeroLengthStat >> 8;
        } else if (ZeroLengthStat > 0) {
            --ZeroLengthStat;
        }
    }

    unsigned length = n + 3;
    if (distance >= LongBonusFrom) ++length;
    if (distance <= 256) length += 8;

    LongBonusFrom = (zeroStatBefore > 0xB0 || (LiteralAvg >= 0x2A00 && longAvgBefore < 0x40))
                        ? kFarThreshold
                        : kNearThreshold;
    Remember(distance);
    SetLast(distance, length);
    Copy(distance, length);
}

void TDecoder15::ShortMatch() {
    LiteralRun = 0;
    if (Repeats == 2) {
        if (Bits(1)) {
            Copy(LastDistance, LastLength);
            return;
        }
        Repeats = 0;
    }

    const unsigned slot = Shorts[ShortAvg >= 37][LongToggle].Slot[In->Peek16() >> 8];
    In->Skip(slot >> 4);
    const unsigned kind = slot & 0xF;

    if (kind == 9) { // the last match again
        ++Repeats;
        Copy(LastDistance, LastLength);
        return;
    }
    Repeats = 0;
    if (kind == 14) { // a long length at a distance of 32 KiB or more, not remembered
        const unsigned length = Fixed(kLenB) + 5;
        const unsigned distance = 0x8000 + Bits(15);
        SetLast(distance, length);
        Copy(distance, length);
        return;
    }
    if (kind >= 10) { // one of the four recent distances
        const unsigned distance = Recent[(RecentNext + 3 - (kind - 10)) & 3];
        const unsigned n = Fixed(kLenA);
        if (kind == 10 && n == 255) { // not a match: switches the 3-/4-bit pattern
            LongToggle = !LongToggle;
            return;
        }
        unsigned length = n + 2;
        if (distance > 256) ++length;
        if (distance >= LongBonusFrom) ++length;
        Remember(distance);
        SetLast(distance, length);
        Copy(distance, length);
        return;
    }
    // kinds 0...8: a short length at a near distance from its own list
    Average(ShortAvg, kind, 4);
    const unsigned place = Fixed(kPos2) & 0xFF;
    const unsigned distance = NearList[place] + 1u;
    if (place > 0) std::swap(NearList[place], NearList[place - 1]);
    const unsigned length = kind + 2;
    Remember(distance);
    SetLast(distance, length);
    Copy(distance, length);
}

void TDecoder15::Copy(unsigned Distance, unsigned Length) {
    const std::size_t from = (WinPos - Distance) & TWindow::kMask;
    if (Distance != 0 && Distance <= Produced) {
        if (from + Length <= TWindow::kSize && WinPos + Length <= TWindow::kSize) {
            // Forward, byte by byte: an overlapping copy repeats the pattern.
            std::uint8_t* to = Win + WinPos;
            const std::uint8_t* src = Win + from;
            for (unsigned i = 0; i < Length; ++i) to[i] = src[i];
        } else {
            for (unsigned i = 0; i < Length; ++i)
                Win[(WinPos + i) & TWindow::kMask] = Win[(from + i) & TWindow::kMask];
        }
        WinPos = (WinPos + Length) & TWindow::kMask;
        Produced += Length;
        return;
    }
    // Reaching before the first byte (or the damaged distance 0): what a fresh window holds there
    // is zero.
    for (unsigned i = 0; i < Length; ++i) {
        const bool before = Distance > Produced || (Distance == 0 && Produced < TWindow::kSize);
        Put(before ? 0 : Win[(WinPos - Distance) & TWindow::kMask]);
    }
}

TResult TDecoder15::Unpack(TBitInput& Input, TWindow& Window, std::uint64_t Size, bool Solid,
                           const TSink& Out) {
    if (!Solid) {
        StartOver();
        Window.Pos = 0;
    }
    FlagByte = FlagBitsLeft = 0;
    LiteralsOnly = false;
    Repeats = 0;
    if (Size == 0) return TResult::Ok;

    In = &Input;
    Win = Window.Data.data();
    WinPos = Window.Pos;
    TWindowOutput output(Window, Out, Size);
    const std::uint64_t start = Produced, end = start + Size;
    std::uint64_t flushAt = start + kFlushEvery;

    ReadFlagByte();
    FlagBitsLeft = 8;
    TResult result = TResult::Ok;
    while (Produced < end) {
        if (Input.Overrun()) {
            result = TResult::BadData;
            break;
        }
        if (Produced >= flushAt) {
            if (!output.Flush(Produced - start)) {
                Window.Pos = WinPos;
                return TResult::WriteError;
            }
            flushAt = Produced + kFlushEvery;
        }
        if (LiteralsOnly) {
            LiteralRunItem();
        } else if (FlagBit()) {
            if (MatchWeight > LiteralWeight)
                LongMatch();
            else
                Literal();
        } else if (FlagBit()) {
            if (MatchWeight > LiteralWeight)
                Literal();
            else
                LongMatch();
        } else {
            ShortMatch();
        }
    }
    Window.Pos = WinPos;
    if (!output.Flush(Produced - start)) return TResult::WriteError;
    return result;
}

} // namespace

std::unique_ptr<TDecoder> MakeDecoder15() {
    return std::make_unique<TDecoder15>();
}

} // namespace rar
