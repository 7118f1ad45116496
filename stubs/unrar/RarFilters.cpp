#include "stubs/unrar/RarFilters.h"
#include "common/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

namespace rar {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// A little-endian bit field of an IA-64 bundle (at most 20 bits, within 4 bytes of BitPos/8).
std::uint32_t BundleBits(const std::uint8_t* Data, unsigned BitPos, unsigned Count) {
    return (pvcommon::GetLE32(Data + BitPos / 8) >> (BitPos & 7)) & (0xFFFFFFFFu >> (32 - Count));
}
void SetBundleBits(std::uint8_t* Data, std::uint32_t Value, unsigned BitPos, unsigned Count) {
    const unsigned shift = BitPos & 7;
    const std::uint32_t mask = ~((0xFFFFFFFFu >> (32 - Count)) << shift);
    std::uint8_t* p = Data + BitPos / 8;
    pvcommon::PutLE32(p, (pvcommon::GetLE32(p) & mask) | (Value << shift));
}

} // namespace

std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size, std::uint32_t Crc) {
    Crc = ~Crc;
    for (std::size_t i = 0; i < Size; ++i) Crc = kCrcTable[(Crc ^ Data[i]) & 0xFF] ^ (Crc >> 8);
    return ~Crc;
}

TFilterType IdentifyFilter(const std::uint8_t* Code, std::size_t Size) {
    struct TKnown {
        std::size_t Size;
        std::uint32_t Crc;
        TFilterType Type;
    };
    static constexpr TKnown kKnown[] = {
        {53, 0xAD576887, TFilterType::E8},       {57, 0x3CD7E57E, TFilterType::E8E9},
        {120, 0x3769893F, TFilterType::Itanium}, {29, 0x0E06077D, TFilterType::Delta},
        {149, 0x1C2C5DC8, TFilterType::Rgb},     {216, 0xBC85E701, TFilterType::Audio},
    };
    const std::uint32_t crc = Crc32(Code, Size);
    for (const TKnown& k : kKnown)
        if (k.Size == Size && k.Crc == crc) return k.Type;
    return TFilterType::None;
}

void E8Decode(std::uint8_t* Data, std::uint32_t Size, std::uint32_t FileOffset, bool E9) {
    // Call targets inside the first 16 MiB were made absolute; the rest were left alone.
    constexpr std::uint32_t kSpan = 0x1000000;
    if (Size < 5) return;
    for (std::uint32_t pos = 0; pos < Size - 4;) {
        const std::uint8_t b = Data[pos++];
        if (b != 0xE8 && !(E9 && b == 0xE9)) continue;
        const std::uint32_t offset = pos + FileOffset;
        const std::uint32_t addr = pvcommon::GetLE32(Data + pos);
        if (addr & 0x80000000u) {
            if (((addr + offset) & 0x80000000u) == 0) pvcommon::PutLE32(Data + pos, addr + kSpan);
        } else if ((addr - kSpan) & 0x80000000u) {
            pvcommon::PutLE32(Data + pos, addr - offset);
        }
        pos += 4;
    }
}

void ItaniumDecode(std::uint8_t* Data, std::uint32_t Size, std::uint32_t FileOffset) {
    // Which of a bundle's three 41-bit slots hold branches, by the bundle's template.
    static constexpr std::uint8_t kBranchSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    if (Size < 22) return;
    FileOffset >>= 4;
    for (std::uint32_t pos = 0; pos < Size - 21; pos += 16, Data += 16, ++FileOffset) {
        const int tmpl = (Data[0] & 0x1F) - 0x10;
        if (tmpl < 0) continue;
        const std::uint8_t slots = kBranchSlots[tmpl];
        for (unsigned i = 0; i < 3; ++i) {
            if (!(slots & (1u << i))) continue;
            const unsigned start = i * 41 + 5;
            if (BundleBits(Data, start + 37, 4) != 5) continue;
            const std::uint32_t target = BundleBits(Data, start + 13, 20);
            SetBundleBits(Data, (target - FileOffset) & 0xFFFFF, start + 13, 20);
        }
    }
}

void DeltaDecode(const std::uint8_t* Src, std::uint8_t* Dst, std::uint32_t Size, std::uint32_t Channels) {
    // A channel count beyond the size adds only empty channels.
    if (Channels > Size) Channels = Size;
    for (std::uint32_t ch = 0; ch < Channels; ++ch) {
        std::uint8_t prev = 0;
        for (std::uint32_t i = ch; i < Size; i += Channels)
            Dst[i] = prev = static_cast<std::uint8_t>(prev - *Src++);
    }
}

bool RgbDecode(const std::uint8_t* Src, std::uint8_t* Dst, std::uint32_t Size, std::uint32_t Width,
               std::uint32_t PosR) {
    if (Width < 3 || PosR > 2) return false;
    const std::uint64_t up = Width - 3; // distance from a byte to the one above it, less a pixel
    for (std::uint32_t ch = 0; ch < 3; ++ch) {
        int prev = 0;
        for (std::uint32_t i = ch; i < Size; i += 3) {
            int predicted = prev;
            if (i >= up + 3) {
                const std::uint8_t* above = Dst + (i - up);
                const int upper = above[0], upperLeft = above[-3];
                predicted = prev + upper - upperLeft;
                const int pa = std::abs(predicted - prev), pb = std::abs(predicted - upper),
                          pc = std::abs(predicted - upperLeft);
                if (pa <= pb && pa <= pc)
                    predicted = prev;
                else
                    predicted = pb <= pc ? upper : upperLeft;
            }
            Dst[i] = static_cast<std::uint8_t>(predicted - *Src++);
            prev = Dst[i];
        }
    }
    for (std::uint32_t i = PosR; i + 2 < Size; i += 3) {
        const std::uint8_t g = Dst[i + 1];
        Dst[i] = static_cast<std::uint8_t>(Dst[i] + g);
        Dst[i + 2] = static_cast<std::uint8_t>(Dst[i + 2] + g);
    }
    return true;
}

namespace {

// The audio filter's model of one channel. A sample is guessed from the one before it plus a
// weighted sum of recent slopes: the last step, its change since the step before, and that
// step. Alongside, it totals how far each weight nudged by one either way would have been
// off, and every 32 samples moves one weight by one towards the nudge that would have
// missed least (or leaves them all when no nudge beats the plain guess).
class TAudioChannel {
public:
    std::uint8_t Restore(std::uint8_t Residual) {
        Slopes[2] = Slopes[1];
        Slopes[1] = Step - Slopes[0];
        Slopes[0] = Step;
        int guess = 8 * Previous;
        for (unsigned k = 0; k < kWeights; ++k) guess += Weights[k] * Slopes[k];
        // Bits 3..10 of the sum, which is floor(guess / 8) mod 256 also for negative sums.
        const auto predicted = static_cast<std::uint8_t>(static_cast<std::uint32_t>(guess) >> 3);
        const auto sample = static_cast<std::uint8_t>(predicted - Residual);
        Step = static_cast<std::int8_t>(static_cast<std::uint8_t>(sample - Previous));
        Previous = sample;

        const int miss = 8 * static_cast<std::int8_t>(Residual);
        Misses[0] += Distance(miss, 0);
        for (unsigned k = 0; k < kWeights; ++k) {
            Misses[1 + 2 * k] += Distance(miss, Slopes[k]);
            Misses[2 + 2 * k] += Distance(miss, -Slopes[k]);
        }
        if (Seen % 32 == 0) Adapt();
        ++Seen;
        return sample;
    }

private:
    static constexpr unsigned kWeights = 3;
    static constexpr int kWeightLimit = 16;

    static std::uint32_t Distance(int A, int B) { return static_cast<std::uint32_t>(std::abs(A - B)); }

    // Misses[1 + 2k] is what lowering weight k would have missed, Misses[2 + 2k] raising it.
    void Adapt() {
        unsigned best = 0;
        for (unsigned i = 1; i < kMisses; ++i)
            if (Misses[i] < Misses[best]) best = i;
        std::fill(std::begin(Misses), std::end(Misses), 0u);
        if (best == 0) return;
        int& weight = Weights[(best - 1) / 2];
        const bool lower = (best & 1) != 0;
        if (lower && weight >= -kWeightLimit) --weight;
        if (!lower && weight < kWeightLimit) ++weight;
    }

    static constexpr unsigned kMisses = 1 + 2 * kWeights;
    int Weights[kWeights] = {};
    int Slopes[kWeights] = {}; // last step, its change, the step before
    int Step = 0;              // the last sample minus the one before, as a signed byte
    int Previous = 0;
    std::uint32_t Misses[kMisses] = {};
    std::uint32_t Seen = 0;
};

} // namespace

// Each channel's residuals lie together in Src; the samples interleave in Dst. A channel
// starts afresh in every block.
void AudioDecode(const std::uint8_t* Src, std::uint8_t* Dst, std::uint32_t Size, std::uint32_t Channels) {
    // Channels past the block's size would hold no sample.
    Channels = std::min(Channels, Size);
    for (std::uint32_t channel = 0; channel < Channels; ++channel) {
        TAudioChannel model;
        for (std::uint32_t at = channel; at < Size; at += Channels) Dst[at] = model.Restore(*Src++);
    }
}

bool RunFilter(TFilterType Type, std::uint8_t* Mem, std::uint32_t Size, const std::uint32_t* R,
               std::uint32_t FileOffset, std::uint32_t& Out) {
    Out = 0;
    switch (Type) {
    case TFilterType::E8:
    case TFilterType::E8E9:
        if (Size > kFilterMaxBlock) return false;
        E8Decode(Mem, Size, FileOffset, Type == TFilterType::E8E9);
        return true;
    case TFilterType::Itanium:
        if (Size > kFilterMaxBlock) return false;
        ItaniumDecode(Mem, Size, FileOffset);
        return true;
    case TFilterType::Delta:
    case TFilterType::Rgb:
    case TFilterType::Audio:
        // These write beside their input: both must fit below the global data.
        if (Size >= kFilterMaxBlock / 2) return false;
        Out = Size;
        if (Type == TFilterType::Delta) DeltaDecode(Mem, Mem + Size, Size, R[0]);
        if (Type == TFilterType::Audio) AudioDecode(Mem, Mem + Size, Size, R[0]);
        return Type != TFilterType::Rgb || RgbDecode(Mem, Mem + Size, Size, R[0], R[1]);
    case TFilterType::None:
        break;
    }
    return false;
}

} // namespace rar
