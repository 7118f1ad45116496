// RAR 2.9/3.x decoding (unpacking versions 29 and 36). An entry's packed data is a run of
// blocks, each opened by a table header: an LZ block codes literals and matches with four
// canonical codes, a PPM block codes characters with the PPMd model, and an escape character
// inside it introduces matches and the rest. Either kind may carry filter records, which ask
// for a stretch of the output to be transformed before it reaches the file; the window keeps
// the untransformed bytes, since later matches refer to those.
//
// Output goes to the file in window order. Bytes outside every waiting filter's block go out
// as soon as a flush comes round; a block goes out, transformed, once its last byte is made.
// The entries of a solid archive carry on with the window, the codes, the PPM model, the
// distance history and the filter definitions.
#include "archive/codec/aeCanonCode.h"
#include "stubs/unrar/RarFilters.h"
#include "stubs/unrar/RarLzClasses.h"
#include "stubs/unrar/RarPpmd.h"
#include "stubs/unrar/RarUnpack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace rar {

namespace {

// ---------------------------------------------------------------------------------------------
// Format constants

constexpr unsigned kMainSymbols = 299; // 256 bytes, 3 controls, 4 history, 8 short, 28 long
constexpr unsigned kDistSymbols = 60;
constexpr unsigned kLowSymbols = 17; // 16 values of the low four distance bits, "as before"
constexpr unsigned kRepSymbols = kLengthClasses;
constexpr unsigned kTableLengths = kMainSymbols + kDistSymbols + kLowSymbols + kRepSymbols;
constexpr unsigned kPreSymbols = 20;

// Main-code symbols that are not literals, in code order.
constexpr unsigned kSymEndOfBlock = 256;
constexpr unsigned kSymFilter = 257;
constexpr unsigned kSymRepeat = 258;
constexpr unsigned kSymHistory = 259; // ... 262, newest first
constexpr unsigned kSymShort = 263;   // ... 270
constexpr unsigned kSymLong = 271;    // ... 298

// What a bit pattern outside an incomplete code decodes to: no symbol of any of the codes,
// so it reads as damage.
constexpr unsigned kNoSymbol = 0xFFF;

// Low-bits symbol meaning "the saved low bits, and for the next 15 such matches too".
constexpr unsigned kLowReuse = 16;
constexpr unsigned kLowReuseRun = 15;

// PPM escape codes (the character after the escape byte).
constexpr int kPpmNewTable = 0, kPpmEndOfEntry = 2, kPpmFilter = 3, kPpmMatch = 4, kPpmRun = 5;

// Filter record flag bits.
constexpr unsigned kRecIndex = 0x80, kRecStartBonus = 0x40, kRecLength = 0x20, kRecRegisters = 0x10,
                   kRecGlobals = 0x08;
constexpr std::uint32_t kStartBonus = 258;
constexpr std::size_t kMaxFilters = 8192, kMaxWaiting = 8192;
constexpr std::uint32_t kMaxProgram = 65535, kMaxGlobals = 0x1FC0;

// Distance slots: no extra bits for the first four, then two slots for each count from 1 to
// 15 bits, 14 slots of 16 bits and 12 of 18; each base follows the previous slot's range.
struct TDistanceSlots {
    std::array<std::uint32_t, kDistSymbols> Base{};
    std::array<std::uint8_t, kDistSymbols> Bits{};
    constexpr TDistanceSlots() {
        std::uint32_t base = 0;
        for (unsigned k = 0; k < kDistSymbols; ++k) {
            const unsigned bits = k < 4 ? 0 : k < 34 ? (k - 2) / 2 : k < 48 ? 16 : 18;
            Bits[k] = static_cast<std::uint8_t>(bits);
            Base[k] = base;
            base += 1u << bits;
        }
    }
};
constexpr TDistanceSlots kDist;
static_assert(kDist.Base[47] == 983040 && kDist.Base[59] == 3932160 && kDist.Bits[59] == 18);

// Matches up to this length are copied byte by byte.
constexpr std::uint32_t kShortCopy = 32;

// Slots whose lowest four extra bits come from the low-bits code.
constexpr unsigned kFirstSplitSlot = 10;

// ---------------------------------------------------------------------------------------------
// Filter records

// A record's body, read as its own bit string (high bit first); a field reaching past the end
// marks the body short.
class TRecordBits {
public:
    TRecordBits(const std::uint8_t* Data, std::size_t Size) : P(Data), Bytes(Size) {}

    std::uint32_t Take(unsigned Count) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < Count; ++i, ++Bit) {
            if (Bit >= Bytes * 8) {
                Short = true;
                return 0;
            }
            v = v << 1 | ((P[Bit / 8] >> (7 - Bit % 8)) & 1u);
        }
        return v;
    }

    // A number: a two-bit form, then 4, 8 (one or two nibbles), 16 or 32 bits.
    std::uint32_t Number() {
        const std::uint32_t form = Take(2);
        if (form == 0) return Take(4);
        if (form == 1) {
            const std::uint32_t high = Take(4);
            if (high == 0) return 0xFFFFFF00u + Take(8); // a byte of a negative number
            return high * 16 + Take(4);
        }
        if (form == 2) return Take(16);
        const std::uint32_t upper = Take(16);
        return upper << 16 | Take(16);
    }

    // Bytes from the one holding the current bit to the end.
    std::size_t BytesLeft() const { return Bit / 8 < Bytes ? Bytes - Bit / 8 : 0; }
    bool Failed() const { return Short; }

private:
    const std::uint8_t* P;
    std::size_t Bytes;
    std::size_t Bit = 0;
    bool Short = false;
};

// A filter the stream has defined: which standard program it is, and the block length it
// last gave.
struct TFilterDef {
    TFilterType Program = TFilterType::None;
    std::uint32_t LastLength = 0;
};

// A block waiting for its bytes: Start counts bytes of this entry.
struct TWaiting {
    TFilterType Program;
    std::uint64_t Start;
    std::uint32_t Length;
    std::array<std::uint32_t, 7> Regs;
};

// ---------------------------------------------------------------------------------------------
// The decoder

class TDecoder29 final : public TDecoder {
public:
    TResult Unpack(TBitInput& In, TWindow& W, std::uint64_t Size, bool Solid, const TSink& Out) override;

private:
    using TMainCode = ae::TCanonCode<kMainSymbols, 10>;
    using TDistCode = ae::TCanonCode<kDistSymbols, 9>;
    using TSmallCode = ae::TCanonCode<kRepSymbols, 8>;

    void Reset();
    TResult ReadHeader(TBitInput& In);
    TResult ReadLzTables(TBitInput& In);
    // Decode until Until bytes of the entry are made, the entry's end mark, or a switch of
    // block kind.
    TResult RunLz(TBitInput& In, std::uint64_t Until);
    TResult RunPpm(TBitInput& In, std::uint64_t Until);
    TResult EndOfLzBlock(TBitInput& In);
    TResult ReadLzRecord(TBitInput& In);
    TResult ReadPpmRecord(TBitInput& In);
    TResult TakeRecord(unsigned Flags, const std::vector<std::uint8_t>& Body);
    // After the entry's last byte: the end mark (and a header behind it) that the packer put
    // there, so the next solid entry starts in the state the packer left.
    void ReadTrailer(TBitInput& In);
    bool Copy(std::uint32_t Distance, std::uint32_t Length);
    void PushDistance(std::uint32_t Distance) {
        History[3] = History[2];
        History[2] = History[1];
        History[1] = History[0];
        History[0] = Distance;
    }

    // Output to the file.
    TResult Deliver();
    bool Send(std::uint64_t From, std::uint64_t To);
    TResult Apply();

    // Decoder state kept across solid entries.
    std::array<std::uint8_t, kTableLengths> Lengths{};
    TMainCode Main;
    TDistCode Dist;
    TSmallCode Low, Rep;
    std::array<std::uint32_t, 4> History{};
    std::uint32_t LastLength = 0;
    unsigned SavedLow = 0, LowSkip = 0;
    bool TablesKnown = false; // the next solid entry goes on without a header
    bool InPpm = false;
    int Escape = 2;
    std::unique_ptr<TPpmd> Ppm;
    std::vector<TFilterDef> Filters;
    std::size_t LastFilter = 0;
    // How far back the window holds this stream's bytes, and where our last entry left it.
    std::uint64_t Reach = 0;
    std::size_t LeftAt = 0;

    // The entry under way.
    std::uint8_t* Win = nullptr;
    std::size_t At = 0;     // window position of the next byte
    std::size_t Origin = 0; // window position of the entry's first byte
    std::uint64_t Made = 0; // bytes made (a match may overshoot the size)
    std::uint64_t Size = 0;
    std::uint64_t Sent = 0; // bytes dealt with by the output: passed on, or cut off past Size
    bool Ended = false;     // the entry's end mark was met
    const TSink* Out = nullptr;
    std::deque<TWaiting> Waiting;
    std::vector<std::uint8_t> FilterMem;
};

void TDecoder29::Reset() {
    Lengths.fill(0);
    History.fill(0);
    LastLength = 0;
    SavedLow = LowSkip = 0;
    TablesKnown = false;
    InPpm = false;
    Escape = 2;
    Ppm.reset();
    Filters.clear();
    LastFilter = 0;
    Reach = 0;
}

TResult TDecoder29::ReadHeader(TBitInput& In) {
    In.Align();
    if (In.Peek16() & 0x8000) {
        if (!Ppm) Ppm = std::make_unique<TPpmd>();
        if (!Ppm->Init(In, Escape)) return TResult::BadData;
        InPpm = true;
        return TResult::Ok;
    }
    In.Skip(1);
    return ReadLzTables(In);
}

TResult TDecoder29::ReadLzTables(TBitInput& In) {
    if (In.Bits(1) == 0) Lengths.fill(0);

    // The pre-code's lengths: a nibble each, 15 escaping a run of zero lengths.
    std::array<std::uint8_t, kPreSymbols> preLengths{};
    for (unsigned i = 0; i < kPreSymbols;) {
        const auto v = static_cast<std::uint8_t>(In.Bits(4));
        if (v == 15) {
            const unsigned zeros = In.Bits(4);
            if (zeros != 0) {
                i += std::min(zeros + 2, kPreSymbols - i); // the array starts zeroed
                continue;
            }
        }
        preLengths[i++] = v;
    }
    ae::TCanonCode<kPreSymbols, 8> pre;
    if (!pre.Build(preLengths.data(), kPreSymbols, kNoSymbol)) return TResult::BadData;

    // The code lengths: changes (mod 16) of the last LZ header's, or runs.
    std::array<std::uint8_t, kTableLengths> next{};
    for (unsigned i = 0; i < kTableLengths;) {
        if (In.Overrun()) return TResult::BadData;
        const unsigned sym = pre.Decode(In);
        if (sym < 16) {
            next[i] = static_cast<std::uint8_t>((sym + Lengths[i]) & 15);
            ++i;
            continue;
        }
        if (sym >= kPreSymbols) return TResult::BadData;
        const bool copies = sym < 18; // 16, 17 repeat the length before; 18, 19 give zeros
        if (copies && i == 0) return TResult::BadData;
        const unsigned run = (sym & 1) ? In.Bits(7) + 11 : In.Bits(3) + 3;
        const std::uint8_t value = copies ? next[i - 1] : 0;
        const unsigned n = std::min(run, kTableLengths - i);
        std::fill_n(next.begin() + i, n, value);
        i += n;
    }
    if (In.Overrun()) return TResult::BadData;
    Lengths = next;

    const std::uint8_t* at = Lengths.data();
    if (!Main.Build(at, kMainSymbols, kNoSymbol) ||
        !Dist.Build(at += kMainSymbols, kDistSymbols, kNoSymbol) ||
        !Low.Build(at += kDistSymbols, kLowSymbols, kNoSymbol) ||
        !Rep.Build(at += kLowSymbols, kRepSymbols, kNoSymbol))
        return TResult::BadData;
    SavedLow = LowSkip = 0;
    InPpm = false;
    TablesKnown = true;
    return TResult::Ok;
}

inline bool TDecoder29::Copy(std::uint32_t Distance, std::uint32_t Length) {
    // A distance reaching before the stream's first byte is damage: no encoder refers there,
    // and the window would hand out whatever an earlier stream left.
    if (Distance == 0 || Distance > Reach + Made) return false;
    std::uint8_t* const win = Win;
    std::size_t from = (At - Distance) & TWindow::kMask;
    Made += Length;
    if (from + Length <= TWindow::kSize && At + Length <= TWindow::kSize) {
        if (Length <= kShortCopy) {
            // Most matches are a few bytes long: a plain loop, which also repeats a pattern
            // when the match overlaps its own output, beats a call.
            std::uint8_t* to = win + At;
            const std::uint8_t* src = win + from;
            for (std::uint32_t i = 0; i < Length; ++i) to[i] = src[i];
        } else if (Distance >= Length || from > At) {
            std::memmove(win + At, win + from, Length);
        } else {
            // Overlapping its own output: the bytes between source and destination are one
            // period of the pattern, and every copied chunk doubles what is ready to copy.
            std::uint8_t* to = win + At;
            const std::uint8_t* src = win + from;
            std::size_t left = Length;
            while (left > 0) {
                const std::size_t n = std::min(left, static_cast<std::size_t>(to - src));
                std::memcpy(to, src, n);
                to += n;
                left -= n;
            }
        }
        At = (At + Length) & TWindow::kMask;
        return true;
    }
    for (; Length > 0; --Length) {
        win[At] = win[from];
        At = (At + 1) & TWindow::kMask;
        from = (from + 1) & TWindow::kMask;
    }
    return true;
}

TResult TDecoder29::RunLz(TBitInput& In, std::uint64_t Until) {
    while (Made < Until) {
        if (In.Overrun()) return TResult::BadData;
        const unsigned sym = Main.Decode(In);
        if (sym < 256) {
            Win[At] = static_cast<std::uint8_t>(sym);
            At = (At + 1) & TWindow::kMask;
            ++Made;
            continue;
        }
        std::uint32_t distance = 0, length = 0;
        if (sym < kSymHistory) {
            if (sym == kSymRepeat) {
                if (LastLength != 0 && !Copy(History[0], LastLength)) return TResult::BadData;
                continue;
            }
            const TResult r = sym == kSymFilter ? ReadLzRecord(In) : EndOfLzBlock(In);
            if (r != TResult::Ok || Ended || InPpm) return r;
            continue;
        }
        if (sym < kSymShort) {
            const unsigned back = sym - kSymHistory;
            distance = History[back];
            for (unsigned k = back; k > 0; --k) History[k] = History[k - 1];
            History[0] = distance;
            const unsigned slot = Rep.Decode(In);
            if (slot >= kRepSymbols) return TResult::BadData;
            length = kLengthBase[slot] + 2u + (kLengthExtra[slot] ? In.Bits(kLengthExtra[slot]) : 0u);
        } else if (sym < kSymLong) {
            const unsigned j = sym - kSymShort;
            distance = kShortBase[j] + 1u + In.Bits(kShortExtra[j]);
            length = 2;
            PushDistance(distance);
        } else if (sym < kMainSymbols) {
            const unsigned lengthSlot = sym - kSymLong;
            length = kLengthBase[lengthSlot] + 3u +
                     (kLengthExtra[lengthSlot] ? In.Bits(kLengthExtra[lengthSlot]) : 0u);
            const unsigned slot = Dist.Decode(In);
            if (slot >= kDistSymbols) return TResult::BadData;
            distance = kDist.Base[slot] + 1;
            const unsigned bits = kDist.Bits[slot];
            if (slot < kFirstSplitSlot) {
                if (bits) distance += In.Bits(bits);
            } else {
                // The upper bits plainly (up to 14 of them), the lowest four through 'Low'.
                if (bits > 4) distance += In.Bits(bits - 4) << 4;
                if (LowSkip > 0) {
                    --LowSkip;
                } else {
                    const unsigned low = Low.Decode(In);
                    if (low == kLowReuse) {
                        LowSkip = kLowReuseRun;
                    } else if (low < kLowReuse) {
                        SavedLow = low;
                    } else {
                        return TResult::BadData;
                    }
                }
                distance += SavedLow;
            }
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
            PushDistance(distance);
        } else {
            return TResult::BadData;
        }
        LastLength = length;
        if (!Copy(distance, length)) return TResult::BadData;
    }
    return TResult::Ok;
}

TResult TDecoder29::EndOfLzBlock(TBitInput& In) {
    if (In.Bits(1)) {
        TablesKnown = false;
        return ReadHeader(In);
    }
    TablesKnown = In.Bits(1) == 0;
    Ended = true;
    return TResult::Ok;
}

TResult TDecoder29::RunPpm(TBitInput& In, std::uint64_t Until) {
    while (Made < Until) {
        if (In.Overrun()) return TResult::BadData;
        const int c = Ppm->DecodeChar(In);
        if (c < 0) return TResult::BadData;
        if (c != Escape) {
            Win[At] = static_cast<std::uint8_t>(c);
            At = (At + 1) & TWindow::kMask;
            ++Made;
            continue;
        }
        const int code = Ppm->DecodeChar(In);
        if (code < 0) return TResult::BadData;
        if (code == kPpmNewTable) {
            const TResult r = ReadHeader(In);
            if (r != TResult::Ok || !InPpm) return r;
        } else if (code == kPpmEndOfEntry) {
            Ended = true;
            return TResult::Ok;
        } else if (code == kPpmFilter) {
            const TResult r = ReadPpmRecord(In);
            if (r != TResult::Ok) return r;
        } else if (code == kPpmMatch || code == kPpmRun) {
            std::uint32_t distance = 1;
            if (code == kPpmMatch) {
                distance = 0;
                for (int k = 0; k < 3; ++k) {
                    const int b = Ppm->DecodeChar(In);
                    if (b < 0) return TResult::BadData;
                    distance = distance << 8 | static_cast<std::uint32_t>(b);
                }
                distance += 2;
            }
            const int n = Ppm->DecodeChar(In);
            if (n < 0) return TResult::BadData;
            const std::uint32_t length = static_cast<std::uint32_t>(n) + (code == kPpmMatch ? 32u : 4u);
            if (!Copy(distance, length)) return TResult::BadData;
        } else {
            Win[At] = static_cast<std::uint8_t>(Escape);
            At = (At + 1) & TWindow::kMask;
            ++Made;
        }
    }
    return TResult::Ok;
}

TResult TDecoder29::ReadLzRecord(TBitInput& In) {
    const unsigned flags = In.Bits(8);
    std::size_t size = (flags & 7) + 1;
    if ((flags & 7) == 6) size = In.Bits(8) + 7;
    if ((flags & 7) == 7) size = In.Bits(16);
    if (size == 0) return TResult::BadData;
    std::vector<std::uint8_t> body(size);
    for (auto& b : body) b = static_cast<std::uint8_t>(In.Bits(8));
    if (In.Overrun()) return TResult::BadData;
    return TakeRecord(flags, body);
}

TResult TDecoder29::ReadPpmRecord(TBitInput& In) {
    bool good = true;
    const auto next = [&]() -> unsigned {
        const int c = Ppm->DecodeChar(In);
        good = good && c >= 0;
        return static_cast<unsigned>(c) & 0xFF;
    };
    const unsigned flags = next();
    std::size_t size = (flags & 7) + 1;
    if ((flags & 7) == 6) size = next() + 7;
    if ((flags & 7) == 7) {
        const unsigned high = next();
        size = high << 8 | next();
    }
    if (!good || size == 0) return TResult::BadData;
    std::vector<std::uint8_t> body(size);
    for (auto& b : body) b = static_cast<std::uint8_t>(next());
    if (!good || In.Overrun()) return TResult::BadData;
    return TakeRecord(flags, body);
}

TResult TDecoder29::TakeRecord(unsigned Flags, const std::vector<std::uint8_t>& Body) {
    TRecordBits bits(Body.data(), Body.size());

    std::size_t index = LastFilter;
    if (Flags & kRecIndex) {
        const std::uint32_t n = bits.Number();
        if (n == 0) {
            Filters.clear();
            Waiting.clear();
        } else {
            index = n - 1;
        }
    }
    if (index > Filters.size() || Waiting.size() > kMaxWaiting) return TResult::BadData;
    const bool defines = index == Filters.size();
    if (defines) {
        if (index > kMaxFilters) return TResult::BadData;
        Filters.push_back({});
    }
    LastFilter = index;
    TFilterDef& def = Filters[index];

    std::uint32_t start = bits.Number();
    if (Flags & kRecStartBonus) start += kStartBonus;
    if (Flags & kRecLength) def.LastLength = bits.Number();
    const std::uint32_t length = def.LastLength;

    std::array<std::uint32_t, 7> regs{};
    regs[4] = length;
    if (Flags & kRecRegisters) {
        const std::uint32_t mask = bits.Take(7);
        for (unsigned r = 0; r < regs.size(); ++r)
            if (mask & (1u << r)) regs[r] = bits.Number();
    }

    if (defines) {
        const std::uint32_t codeSize = bits.Number();
        if (codeSize == 0 || codeSize > kMaxProgram || codeSize > bits.BytesLeft()) return TResult::BadData;
        std::vector<std::uint8_t> code(codeSize);
        for (auto& b : code) b = static_cast<std::uint8_t>(bits.Take(8));
        def.Program = IdentifyFilter(code.data(), code.size());
    }
    if (Flags & kRecGlobals) {
        const std::uint32_t globals = bits.Number();
        if (globals > kMaxGlobals) return TResult::BadData;
        for (std::uint32_t g = 0; g < globals; ++g) bits.Take(8);
    }
    if (bits.Failed()) return TResult::BadData;
    // Without the program's machine only the standard programs can be run; writing the block
    // untransformed would hand out wrong bytes as if they were right.
    if (def.Program == TFilterType::None) return TResult::NotSupported;
    // A block no standard program takes, or one further ahead than the window can keep while
    // it waits, is not something a packer makes.
    if (length > kFilterMaxBlock || std::uint64_t{start} + length > TWindow::kSize / 2)
        return TResult::BadData;
    Waiting.push_back({def.Program, Made + start, length, regs});
    return TResult::Ok;
}

bool TDecoder29::Send(std::uint64_t From, std::uint64_t To) {
    Sent = To;
    To = std::min(To, Size);
    while (From < To) {
        const std::size_t pos = (Origin + static_cast<std::size_t>(From & TWindow::kMask)) & TWindow::kMask;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(To - From, TWindow::kSize - pos));
        if (!(*Out)(Win + pos, n)) return false;
        From += n;
    }
    return true;
}

// Runs the first waiting filter, and those chained to it, over its complete block.
TResult TDecoder29::Apply() {
    const TWaiting first = Waiting.front();
    Waiting.pop_front();
    if (FilterMem.empty()) FilterMem.resize(kFilterMemSize + 4);
    std::uint8_t* mem = FilterMem.data();
    const std::size_t pos =
        (Origin + static_cast<std::size_t>(first.Start & TWindow::kMask)) & TWindow::kMask;
    const std::size_t head = std::min<std::size_t>(first.Length, TWindow::kSize - pos);
    std::memcpy(mem, Win + pos, head);
    std::memcpy(mem + head, Win, first.Length - head);

    // The file position the filter sees: bytes of the entry before the block.
    const auto filePos = static_cast<std::uint32_t>(std::min(first.Start, Size));
    std::uint32_t outAt = 0;
    if (!RunFilter(first.Program, mem, first.Length, first.Regs.data(), filePos, outAt))
        return TResult::BadData;
    while (!Waiting.empty() && Waiting.front().Start == first.Start &&
           Waiting.front().Length == first.Length) {
        const TWaiting chained = Waiting.front();
        Waiting.pop_front();
        if (outAt != 0) std::memmove(mem, mem + outAt, first.Length);
        if (!RunFilter(chained.Program, mem, first.Length, chained.Regs.data(), filePos, outAt))
            return TResult::BadData;
    }

    Sent = first.Start + first.Length;
    if (first.Start < Size) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(first.Length, Size - first.Start));
        if (!(*Out)(mem + outAt, n)) return TResult::WriteError;
    }
    return TResult::Ok;
}

TResult TDecoder29::Deliver() {
    for (;;) {
        if (Waiting.empty()) return Send(Sent, Made) ? TResult::Ok : TResult::WriteError;
        const TWaiting& f = Waiting.front();
        if (f.Start < Sent) return TResult::BadData; // behind what went out, or overlapping it
        if (f.Start > Sent) {
            if (!Send(Sent, std::min(f.Start, Made))) return TResult::WriteError;
            if (Sent < f.Start) return TResult::Ok;
        }
        if (f.Start + f.Length > Made) return TResult::Ok;
        const TResult r = Apply();
        if (r != TResult::Ok) return r;
    }
}

void TDecoder29::ReadTrailer(TBitInput& In) {
    if (InPpm) {
        if (Ppm->DecodeChar(In) != Escape) return;
        const int code = Ppm->DecodeChar(In);
        if (code == kPpmNewTable && ReadHeader(In) != TResult::Ok) TablesKnown = false;
        return;
    }
    if (In.Left() == 0) return;
    unsigned used = 0;
    if (Main.Lookup(In.Peek16(), used) != kSymEndOfBlock) return;
    In.Skip(used);
    if (EndOfLzBlock(In) != TResult::Ok) TablesKnown = false;
}

TResult TDecoder29::Unpack(TBitInput& In, TWindow& W, std::uint64_t EntrySize, bool Solid,
                           const TSink& Sink) {
    if (!Solid) {
        Reset();
        W.Pos = 0;
    } else if (W.Pos != LeftAt) {
        Reach = TWindow::kSize; // another version's decoder wrote in between
    }
    if (EntrySize == 0) {
        LeftAt = W.Pos;
        return TResult::Ok;
    }

    Win = W.Data.data();
    At = Origin = W.Pos;
    Made = Sent = 0;
    Size = EntrySize;
    Ended = false;
    Out = &Sink;
    Waiting.clear();

    TResult r = TResult::Ok;
    if (!TablesKnown) r = ReadHeader(In);
    if (InPpm && !Ppm) r = TResult::BadData;

    // Bytes go out in steps well short of the window, so none is overwritten before it went
    // out, and a refusing sink stops the run soon.
    constexpr std::uint64_t kStep = TWindow::kSize / 16;
    while (r == TResult::Ok && Made < Size) {
        if (Ended) {
            r = TResult::BadData; // the data end before the entry's size
            break;
        }
        const std::uint64_t until = std::min(Size, Made + kStep);
        r = InPpm ? RunPpm(In, until) : RunLz(In, until);
        if (r == TResult::Ok) r = Deliver();
    }
    if (r == TResult::Ok && !Ended) ReadTrailer(In);
    if (r == TResult::Ok) r = Deliver();
    // Filters whose blocks the entry never completed are dropped; their bytes go out as made.
    Waiting.clear();
    if (r == TResult::Ok && !Send(Sent, Made)) r = TResult::WriteError;

    W.Pos = LeftAt = At;
    Reach = std::min<std::uint64_t>(Reach + Made, TWindow::kSize);
    if (r != TResult::Ok) {
        TablesKnown = false;
        InPpm = false;
    }
    return r;
}

} // namespace

std::unique_ptr<TDecoder> MakeDecoder29() {
    return std::make_unique<TDecoder29>();
}

} // namespace rar
