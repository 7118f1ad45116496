#include "stubs/unrar/RarFilters.h"
#include "archive/aeCommon.h"
#include "common/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

namespace rar {

namespace {

// Bit First.. of a 16-byte IA-64 bundle, Width bits of it; bit j of a bundle is bit j mod 8 of
// its byte j div 8.
std::uint32_t BundleField(const std::uint8_t* Bundle, unsigned First, unsigned Width) {
    std::uint32_t v = 0;
    for (unsigned k = Width; k-- > 0;) {
        const unsigned j = First + k;
        v = v << 1 | ((Bundle[j / 8] >> (j % 8)) & 1u);
    }
    return v;
}

void SetBundleField(std::uint8_t* Bundle, unsigned First, unsigned Width, std::uint32_t Value) {
    for (unsigned k = 0; k < Width; ++k) {
        const unsigned j = First + k;
        const auto bit = static_cast<std::uint8_t>(1u << (j % 8));
        if ((Value >> k) & 1u)
            Bundle[j / 8] = static_cast<std::uint8_t>(Bundle[j / 8] | bit);
        else
            Bundle[j / 8] = static_cast<std::uint8_t>(Bundle[j / 8] & ~bit);
    }
}

} // namespace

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
    if (Size == 0) return TFilterType::None;
    // The first byte checks the others: it is their XOR.
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < Size; ++i) check = static_cast<std::uint8_t>(check ^ Code[i]);
    if (check != Code[0]) return TFilterType::None;
    const std::uint32_t crc = Crc32Of(Code, Size);
    for (const TKnown& k : kKnown)
        if (k.Size == Size && k.Crc == crc) return k.Type;
    return TFilterType::None;
}

void E8Decode(std::uint8_t* Data, std::uint32_t Size, std::uint32_t FileOffset, bool E9) {
    // The packer made the operands of calls (and jumps) absolute, within a nominal file of
    // 16 MiB: targets in it become relative again, and negative operands that it moved up
    // by the file size move back.
    constexpr std::uint32_t kFileSize = 0x1000000;
    for (std::uint32_t i = 0; i + 4 < Size;) {
        const std::uint8_t op = Data[i];
        if (op != 0xE8 && !(E9 && op == 0xE9)) {
            ++i;
            continue;
        }
        std::uint8_t* operand = Data + i + 1;
        const std::uint32_t a = pvcommon::GetLE32(operand);
        const std::uint32_t at = FileOffset + i + 1; // the operand's place in the file
        const bool negative = a >= 0x80000000u;
        if (negative && a + at < 0x80000000u) pvcommon::PutLE32(operand, a + kFileSize);
        if (!negative && a < kFileSize) pvcommon::PutLE32(operand, a - at);
        i += 5;
    }
}

void ItaniumDecode(std::uint8_t* Data, std::uint32_t Size, std::uint32_t FileOffset) {
    // Which of a bundle's three instruction slots may hold a branch, by the template in the
    // bundle's low five bits (templates 0x10..0x1F; the lower ones have none).
    static constexpr std::uint8_t kBranchSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    std::uint32_t bundle = FileOffset / 16; // the bundle's number within the file
    for (std::uint32_t at = 0; at + 21 < Size; at += 16, ++bundle) {
        std::uint8_t* b = Data + at;
        const unsigned tmpl = b[0] & 0x1Fu;
        const unsigned slots = tmpl >= 0x10 ? kBranchSlots[tmpl - 0x10] : 0u;
        for (unsigned slot = 0; slot < 3; ++slot) {
            if (!(slots & (1u << slot))) continue;
            const unsigned first = 5 + 41 * slot;             // each slot is 41 bits after the template
            if (BundleField(b, first + 37, 4) != 5) continue; // not a relative branch
            const std::uint32_t target = BundleField(b, first + 13, 20);
            SetBundleField(b, first + 13, 20, (target - bundle) & 0xFFFFFu);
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
    // Each colour plane in turn: a byte is predicted from its left neighbour v, the byte a row
    // up u and the one up and left g (the Paeth choice), and the stored byte taken from it.
    for (std::uint32_t plane = 0; plane < 3; ++plane) {
        std::uint8_t v = 0;
        for (std::uint32_t p = plane; p < Size; p += 3) {
            int prediction = v;
            if (p >= Width) {
                const int u = Dst[p - Width + 3], g = Dst[p - Width];
                const int estimate = v + u - g;
                const int dv = std::abs(estimate - v), du = std::abs(estimate - u),
                          dg = std::abs(estimate - g);
                if (dv > du || dv > dg) prediction = du <= dg ? u : g;
            }
            v = Dst[p] = static_cast<std::uint8_t>(prediction - *Src++);
        }
    }
    // Red and blue were stored as differences to green.
    for (std::uint32_t p = PosR; p + 2 < Size; p += 3) {
        const std::uint8_t green = Dst[p + 1];
        Dst[p] = static_cast<std::uint8_t>(Dst[p] + green);
        Dst[p + 2] = static_cast<std::uint8_t>(Dst[p + 2] + green);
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
