// RAR 2.0/2.6 decoding (unpacking versions 20 and 26). The packed stream alternates table
// headers and symbols: an LZ block codes literals and matches with three prefix codes, an
// audio block codes one prediction residual per byte with one prefix code per byte channel,
// and a per-channel adaptive linear predictor turns residuals back into bytes. The entries of
// a solid archive carry on with the window, the codes and every piece of running state.
#include "archive/codec/aeCanonCode.h"
#include "stubs/unrar/RarLzClasses.h"
#include "stubs/unrar/RarUnpack.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rar {

namespace {

// ---------------------------------------------------------------------------------------------
// Format constants

constexpr unsigned kMainSymbols = 298; // 256 bytes, repeat, 4 history matches, 8 short, new table, 28 long
constexpr unsigned kDistSymbols = 48;  // distance slots of a long match
constexpr unsigned kRepLenSymbols = kLengthClasses; // length slots of a history match
constexpr unsigned kAudioSymbols = 257;             // 256 residuals and "new table"
constexpr unsigned kMaxChannels = 4;
constexpr unsigned kLzLengths = kMainSymbols + kDistSymbols + kRepLenSymbols;
constexpr unsigned kRememberedLengths = kAudioSymbols * kMaxChannels; // the larger of the two layouts
constexpr unsigned kPreSymbols = 19;

// Main-code symbols with a meaning of their own.
constexpr unsigned kSymRepeat = 256;
constexpr unsigned kSymFirstHistory = 257;
constexpr unsigned kSymFirstShort = 261;
constexpr unsigned kSymNewTable = 269;
constexpr unsigned kSymFirstLong = 270;
constexpr unsigned kAudioNewTable = 256;

// Distance classes of a long match: the extra bit counts grow by one every two classes up to
// 15, then stay at 16; each base follows the previous class's range.
struct TDistanceClasses {
    std::array<std::uint32_t, kDistSymbols> Base{};
    std::array<std::uint8_t, kDistSymbols> Extra{};
    constexpr TDistanceClasses() {
        std::uint32_t next = 0;
        for (unsigned k = 0; k < kDistSymbols; ++k) {
            const unsigned bits = k < 4 ? 0 : k < 36 ? (k - 2) / 2 : 16;
            Extra[k] = static_cast<std::uint8_t>(bits);
            Base[k] = next;
            next += 1u << bits;
        }
    }
};
constexpr TDistanceClasses kDistance;
static_assert(kDistance.Base[47] == 983040 && kDistance.Base[36] == 262144);

// What a bit pattern outside an incomplete code decodes to: no symbol of any code here, so the
// decoder reads it as damage.
constexpr unsigned kNoSymbol = 0xFFF;

// One code of this decoder: the engine's canonical code, a pattern no symbol owns given as -1.
template <unsigned Symbols> class TPrefixCode {
public:
    bool Build(const std::uint8_t* Lengths, unsigned Count) { return Code.Build(Lengths, Count, kNoSymbol); }
    int Decode(TBitInput& In) const {
        const unsigned symbol = Code.Decode(In);
        return symbol == kNoSymbol ? -1 : static_cast<int>(symbol);
    }

private:
    ae::TCanonCode<Symbols> Code;
};

// ---------------------------------------------------------------------------------------------
// The audio predictor of one byte channel

constexpr unsigned kErrorSums = 11;

int AsSigned8(unsigned Value) {
    return static_cast<int>(Value & 0xFF) - ((Value & 0x80) ? 256 : 0);
}
int Magnitude(int Value) {
    return Value < 0 ? -Value : Value;
}

// Predicts each byte from the channel's last byte, its four latest differences and the delta
// of the byte made just before (any channel), with five weights that it re-tunes every 32
// bytes towards the input that would have cut the prediction error most.
struct TChannelPredictor {
    std::array<int, 5> Weight{};      // on the four differences and on the cross delta
    std::array<int, 4> RecentDelta{}; // newest first
    int LatestDelta = 0;              // delta of this channel's last byte
    unsigned PrevByte = 0;
    unsigned BytesMade = 0;
    std::array<unsigned, kErrorSums> ErrorSum{};

    // The byte for Residual; CrossDelta is the delta of the byte made just before, and
    // becomes this byte's.
    std::uint8_t Next(unsigned Residual, int& CrossDelta) {
        const int cross = CrossDelta;
        const int d1 = LatestDelta, d2 = LatestDelta - RecentDelta[0], d3 = RecentDelta[1],
                  d4 = RecentDelta[2];
        RecentDelta = {d1, d2, d3, d4};

        const int sum = 8 * static_cast<int>(PrevByte) + Weight[0] * d1 + Weight[1] * d2 + Weight[2] * d3 +
                        Weight[3] * d4 + Weight[4] * cross;
        const unsigned predicted = (static_cast<unsigned>(sum) >> 3) & 0xFF;
        const unsigned byte = (predicted - Residual) & 0xFF;

        // How far off each candidate adjustment would have been: the error itself, then the
        // error with each input added to or taken from the prediction.
        const int error = AsSigned8(Residual) * 8;
        const auto off = [error](int Input) { return static_cast<unsigned>(Magnitude(error - Input)); };
        ErrorSum[0] += off(0);
        ErrorSum[1] += off(d1);
        ErrorSum[2] += off(-d1);
        ErrorSum[3] += off(d2);
        ErrorSum[4] += off(-d2);
        ErrorSum[5] += off(d3);
        ErrorSum[6] += off(-d3);
        ErrorSum[7] += off(d4);
        ErrorSum[8] += off(-d4);
        ErrorSum[9] += off(cross);
        ErrorSum[10] += off(-cross);

        LatestDelta = AsSigned8(byte - PrevByte);
        CrossDelta = LatestDelta;
        PrevByte = byte;

        if (++BytesMade % 32 == 0) Retune();
        return static_cast<std::uint8_t>(byte);
    }

    void Retune() {
        unsigned best = 0;
        for (unsigned i = 1; i < kErrorSums; ++i)
            if (ErrorSum[i] < ErrorSum[best]) best = i;
        ErrorSum.fill(0);
        if (best == 0) return;
        int& w = Weight[(best - 1) / 2];
        if (best % 2 == 1) {
            if (w >= -16) --w;
        } else if (w < 16) {
            ++w;
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The decoder

class TDecoder20 final : public TDecoder {
public:
    TResult Unpack(TBitInput& In, TWindow& W, std::uint64_t Size, bool Solid, const TSink& Out) override;

private:
    void Reset();
    bool ReadTableHeader(TBitInput& In);
    // Decodes symbols until Until bytes of the entry are made; false on damaged data.
    bool DecodeLz(TBitInput& In, std::uint64_t Until);
    bool DecodeAudio(TBitInput& In, std::uint64_t Until);
    void ConsumeTrailingHeader(TBitInput& In);

    void Remember(std::uint32_t Distance, std::uint32_t Length) {
        RecentDistance[NextSlot] = Distance;
        NextSlot = (NextSlot + 1) & 3;
        LastDistance = Distance;
        LastLength = Length;
    }

    // The window and where this entry stands in it (set up by Unpack; the decoding loops
    // work on copies held in registers and store them back when they return).
    std::uint8_t* Win = nullptr;
    std::size_t At = 0;
    std::uint64_t Made = 0; // bytes this entry has produced (a match may overshoot its size)
    // How far back the window holds this stream's bytes (its size once it has turned over, or
    // when another version's decoder wrote in between), and where our last entry left it.
    std::uint64_t Reach = TWindow::kSize;
    std::size_t LeftAt = 0;

    bool HaveTables = false; // a table header has been read in this stream
    bool AudioBlock = false;
    unsigned Channels = 1, Channel = 0;
    std::array<std::uint8_t, kRememberedLengths> PrevLengths{};
    TPrefixCode<kMainSymbols> MainCode;
    TPrefixCode<kDistSymbols> DistCode;
    TPrefixCode<kRepLenSymbols> RepLenCode;
    std::array<TPrefixCode<kAudioSymbols>, kMaxChannels> AudioCode;

    std::array<std::uint32_t, 4> RecentDistance{}; // a ring; NextSlot is where the next one goes
    unsigned NextSlot = 0;
    std::uint32_t LastDistance = 0, LastLength = 0;

    std::array<TChannelPredictor, kMaxChannels> Predictor{};
    int CrossDelta = 0;
};

void TDecoder20::Reset() {
    HaveTables = false;
    AudioBlock = false;
    Channels = 1;
    Channel = 0;
    PrevLengths.fill(0);
    RecentDistance.fill(0);
    NextSlot = 0;
    LastDistance = LastLength = 0;
    Predictor.fill(TChannelPredictor{});
    CrossDelta = 0;
    Reach = 0;
}

bool TDecoder20::ReadTableHeader(TBitInput& In) {
    AudioBlock = In.Bits(1) != 0;
    if (In.Bits(1) == 0) PrevLengths.fill(0);
    unsigned count = kLzLengths;
    if (AudioBlock) {
        Channels = In.Bits(2) + 1;
        if (Channel >= Channels) Channel = 0;
        count = kAudioSymbols * Channels;
    }

    std::array<std::uint8_t, kPreSymbols> preLengths{};
    for (auto& len : preLengths) len = static_cast<std::uint8_t>(In.Bits(4));
    TPrefixCode<kPreSymbols> pre;
    if (!pre.Build(preLengths.data(), kPreSymbols)) return false;

    // New lengths come as changes (mod 16) of the remembered ones, or as runs.
    std::array<std::uint8_t, kRememberedLengths> lengths{};
    unsigned i = 0;
    while (i < count) {
        if (In.Overrun()) return false;
        const int sym = pre.Decode(In);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i] = static_cast<std::uint8_t>((sym + PrevLengths[i]) & 0xF);
            ++i;
            continue;
        }
        std::uint8_t fill = 0;
        unsigned run = 0;
        if (sym == 16) {
            if (i == 0) return false;
            fill = lengths[i - 1];
            run = In.Bits(2) + 3;
        } else if (sym == 17) {
            run = In.Bits(3) + 3;
        } else {
            run = In.Bits(7) + 11;
        }
        run = std::min(run, count - i);
        std::fill_n(lengths.begin() + i, run, fill);
        i += run;
    }
    if (In.Overrun()) return false;
    std::copy_n(lengths.begin(), count, PrevLengths.begin());

    if (AudioBlock) {
        for (unsigned c = 0; c < Channels; ++c)
            if (!AudioCode[c].Build(lengths.data() + c * kAudioSymbols, kAudioSymbols)) return false;
    } else {
        if (!MainCode.Build(lengths.data(), kMainSymbols) ||
            !DistCode.Build(lengths.data() + kMainSymbols, kDistSymbols) ||
            !RepLenCode.Build(lengths.data() + kMainSymbols + kDistSymbols, kRepLenSymbols))
            return false;
    }
    HaveTables = true;
    return true;
}

bool TDecoder20::DecodeLz(TBitInput& In, std::uint64_t Until) {
    std::uint8_t* const win = Win;
    std::size_t at = At;
    std::uint64_t made = Made;
    const std::uint64_t reach = Reach;
    const auto leave = [&](bool Good) {
        At = at;
        Made = made;
        return Good;
    };
    // False for a distance reaching before the stream's first byte: no encoder refers to
    // those, so it is damage, not a reason to hand out stale window contents.
    const auto copyMatch = [&](std::uint32_t Distance, std::uint32_t Length) {
        if (Distance > reach + made || (Distance == 0 && Length > 0)) return false;
        std::size_t from = (at - Distance) & TWindow::kMask;
        made += Length;
        // Apart and clear of the window's end: one block move. Otherwise byte by byte,
        // which also repeats a pattern when the match overlaps its own output.
        if (Distance >= Length && from + Length <= TWindow::kSize && at + Length <= TWindow::kSize) {
            std::memcpy(win + at, win + from, Length);
            at = (at + Length) & TWindow::kMask;
            return true;
        }
        for (; Length > 0; --Length) {
            win[at] = win[from];
            at = (at + 1) & TWindow::kMask;
            from = (from + 1) & TWindow::kMask;
        }
        return true;
    };

    while (made < Until) {
        if (In.Overrun()) return leave(false);
        const int sym = MainCode.Decode(In);
        if (sym < 0) return leave(false);
        const auto s = static_cast<unsigned>(sym);
        if (s < 256) {
            win[at] = static_cast<std::uint8_t>(s);
            at = (at + 1) & TWindow::kMask;
            ++made;
            continue;
        }
        if (s >= kSymFirstLong) {
            const unsigned lenSlot = s - kSymFirstLong;
            std::uint32_t length = kLengthBase[lenSlot] + 3u;
            if (kLengthExtra[lenSlot]) length += In.Bits(kLengthExtra[lenSlot]);
            const int distSlot = DistCode.Decode(In);
            if (distSlot < 0) return leave(false);
            std::uint32_t distance = kDistance.Base[static_cast<unsigned>(distSlot)] + 1;
            if (kDistance.Extra[static_cast<unsigned>(distSlot)])
                distance += In.Bits(kDistance.Extra[static_cast<unsigned>(distSlot)]);
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
            Remember(distance, length);
            if (!copyMatch(distance, length)) return leave(false);
        } else if (s >= kSymFirstShort) {
            if (s == kSymNewTable) {
                if (!ReadTableHeader(In)) return leave(false);
                if (AudioBlock) return leave(true); // the caller switches to the audio decoder
                continue;
            }
            const unsigned cls = s - kSymFirstShort;
            const std::uint32_t distance = kShortBase[cls] + 1u + In.Bits(kShortExtra[cls]);
            Remember(distance, 2);
            if (!copyMatch(distance, 2)) return leave(false);
        } else if (s >= kSymFirstHistory) {
            const std::uint32_t distance = RecentDistance[(NextSlot - 1 - (s - kSymFirstHistory)) & 3];
            const int lenSlot = RepLenCode.Decode(In);
            if (lenSlot < 0) return leave(false);
            const auto ls = static_cast<unsigned>(lenSlot);
            std::uint32_t length = kLengthBase[ls] + 2u;
            if (kLengthExtra[ls]) length += In.Bits(kLengthExtra[ls]);
            if (distance >= 0x101) ++length;
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
            Remember(distance, length);
            if (!copyMatch(distance, length)) return leave(false);
        } else {
            static_assert(kSymRepeat + 1 == kSymFirstHistory, "the one symbol left is the repeat");
            Remember(LastDistance, LastLength);
            if (!copyMatch(LastDistance, LastLength)) return leave(false);
        }
    }
    return leave(true);
}

bool TDecoder20::DecodeAudio(TBitInput& In, std::uint64_t Until) {
    std::uint8_t* const win = Win;
    std::size_t at = At;
    std::uint64_t made = Made;
    unsigned channel = Channel;
    int cross = CrossDelta;
    bool good = true;
    while (made < Until) {
        if (In.Overrun()) {
            good = false;
            break;
        }
        const int sym = AudioCode[channel].Decode(In);
        if (sym < 0) {
            good = false;
            break;
        }
        if (static_cast<unsigned>(sym) == kAudioNewTable) {
            Channel = channel;
            if (!ReadTableHeader(In)) {
                good = false;
                break;
            }
            channel = Channel; // the header may have cut the channel count
            if (!AudioBlock) break;
            continue;
        }
        win[at] = Predictor[channel].Next(static_cast<unsigned>(sym), cross);
        at = (at + 1) & TWindow::kMask;
        ++made;
        if (++channel == Channels) channel = 0;
    }
    At = at;
    Made = made;
    Channel = channel;
    CrossDelta = cross;
    return good;
}

// An encoder that wants new codes for the next solid entry ends this entry's data with the
// new-table symbol and the header; a last symbol of any other kind is padding and dropped.
void TDecoder20::ConsumeTrailingHeader(TBitInput& In) {
    if (In.Left() < 5) return;
    const int sym = AudioBlock ? AudioCode[Channel].Decode(In) : MainCode.Decode(In);
    const auto newTable = static_cast<int>(AudioBlock ? kAudioNewTable : kSymNewTable);
    if (sym == newTable && !ReadTableHeader(In)) HaveTables = false; // the next entry reads afresh
}

TResult TDecoder20::Unpack(TBitInput& In, TWindow& W, std::uint64_t Size, bool Solid, const TSink& Out) {
    if (!Solid) {
        Reset();
        W.Pos = 0;
    } else if (W.Pos != LeftAt) {
        Reach = TWindow::kSize;
    }
    // An empty entry has nothing packed and leaves a solid stream's state alone.
    if (Size == 0) {
        LeftAt = W.Pos;
        return TResult::Ok;
    }

    Win = W.Data.data();
    At = W.Pos;
    Made = 0;
    TWindowOutput output(W, Out, Size);

    TResult result = TResult::Ok;
    if (!HaveTables && !ReadTableHeader(In)) result = TResult::BadData;

    // Hand bytes out well before the window could turn over onto ones not yet written out.
    constexpr std::uint64_t kFlushStep = TWindow::kSize / 4;
    while (result == TResult::Ok && Made < Size) {
        const std::uint64_t until = std::min(Size, Made + kFlushStep);
        while (Made < until) {
            if (!(AudioBlock ? DecodeAudio(In, until) : DecodeLz(In, until))) {
                result = TResult::BadData;
                break;
            }
        }
        if (result == TResult::Ok && !output.Flush(Made)) result = TResult::WriteError;
    }
    if (result == TResult::Ok) ConsumeTrailingHeader(In);
    W.Pos = LeftAt = At;
    Reach = std::min<std::uint64_t>(Reach + Made, TWindow::kSize);
    if (result != TResult::Ok) HaveTables = false;
    return result;
}

} // namespace

std::unique_ptr<TDecoder> MakeDecoder20() {
    return std::make_unique<TDecoder20>();
}

} // namespace rar
