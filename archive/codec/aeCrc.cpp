// CRC-16/ARC and CRC-32 (zip/gzip). The one-table loops are the reference; Crc32Update
// folds 512-, 256- or 128-bit lanes with carry-less multiplication, the widest the CPU has
// (asked once at run time), and uses slicing-by-16 tables elsewhere and for the tails.
// Every path gives identical values.
#include "archive/aeCommon.h"
#include "archive/codec/aeCrcPaths.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AE_CRC_X86 1
#endif

namespace {

// Tables for slicing-by-16: kSlice[k][b] is the CRC register after feeding byte b followed
// by k zero bytes, so 16 input bytes fold with 16 independent look-ups.
struct SliceTables {
    uint32_t t[16][256];
    constexpr SliceTables() : t{} {
        for (unsigned b = 0; b < 256; ++b) t[0][b] = Crc32Table[b];
        for (unsigned k = 1; k < 16; ++k)
            for (unsigned b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ Crc32Table[t[k - 1][b] & 0xFF];
    }
};
constexpr SliceTables kSlice{};

inline uint32_t load32le(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

uint32_t crc32Slice16(const uint8_t* p, size_t n, uint32_t crc) {
    const auto& t = kSlice.t;
    while (n >= 16) {
        const uint32_t a = load32le(p) ^ crc, b = load32le(p + 4), c = load32le(p + 8), d = load32le(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) crc = Crc32Table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef AE_CRC_X86
// ---- Carry-less folding ----
//
// Over GF(2) a message is a polynomial whose first bit (bit 0 of the first byte) carries the
// highest power, and the CRC register is M(x) * x^32 mod P(x), bit-reversed. Sixteen bytes
// loaded into a vector register therefore hold the coefficient of x^(127-i) in bit i, and
// the low 64-bit half holds the upper powers. In this reversed picture PCLMULQDQ of two
// halves a and b gives a * b * x: their product has 127 bits, one short of the frame. So the
// half-register operand that is to multiply by x^n holds x^(n-1) mod P.
//
// Carrying: a piece A = A_lo * x^64 + A_hi lying n bits ahead of some later point is, at that
// point, congruent to A_lo * (x^(n+64) mod P) + A_hi * (x^n mod P), at most 96 bits long:
// two multiplications, and the result is added (xored) to the data found there. Several
// pieces carried side by side keep the multipliers busy.
//
// Closing: the last piece R ends with the data, so the register is R * x^32 mod P. Two more
// carries bring that to 96 and then 64 bits, and a Barrett division leaves the remainder.
namespace clmulmath {

constexpr uint32_t kReversedPoly = 0xEDB88320u; // P(x) without x^32, x^0 in bit 31
constexpr uint64_t kPoly = 0x104C11DB7u;        // P(x) in plain order, x^32 in bit 32

// x^e mod P, bit-reversed in 32 bits like the register: x^0 in bit 31. One step of the
// register's own shift multiplies by x.
constexpr uint32_t reversedXPow(unsigned e) {
    uint32_t r = 0x80000000u;
    for (unsigned i = 0; i < e; ++i) r = (r >> 1) ^ ((r & 1u) != 0 ? kReversedPoly : 0u);
    return r;
}
// The table's entry for byte 1 is x^39 mod P, for byte 0x80 x^32 mod P.
static_assert(reversedXPow(32) == Crc32Table[0x80] && reversedXPow(39) == Crc32Table[1]);

// A polynomial of degree below 64 (plain order) as a half-register operand: x^k in bit 63-k.
constexpr uint64_t asOperand(uint64_t plain) {
    uint64_t r = 0;
    for (unsigned k = 0; k < 64; ++k)
        if ((plain >> k) & 1u) r |= uint64_t{1} << (63 - k);
    return r;
}

// The operand that multiplies by x^n mod P (the reversed 32 bits of x^(n-1) mod P, x^0 in
// bit 63).
constexpr uint64_t timesXPow(unsigned n) {
    return uint64_t{reversedXPow(n - 1)} << 32;
}

// floor(x^64 / P) by long division: the 65 dividend bits pass through a 33-bit window.
constexpr uint64_t quotientX64() {
    uint64_t window = 0, quotient = 0;
    for (int power = 64; power >= 0; --power) {
        window = (window << 1) | (power == 64 ? 1u : 0u);
        quotient <<= 1;
        if ((window >> 32) != 0) {
            window ^= kPoly;
            quotient |= 1;
        }
    }
    return quotient;
}

// Carry-less a * b, the upper 64 bits and the lower 64 (plain order), for the check below.
constexpr uint64_t clmulHigh(uint64_t a, uint64_t b) {
    uint64_t hi = 0;
    for (unsigned k = 1; k < 64; ++k)
        if ((b >> k) & 1u) hi ^= a >> (64 - k);
    return hi;
}
constexpr uint64_t clmulLow(uint64_t a, uint64_t b) {
    uint64_t lo = 0;
    for (unsigned k = 0; k < 64; ++k)
        if ((b >> k) & 1u) lo ^= a << k;
    return lo;
}
// The quotient is right when quotient * P = x^64 + a remainder below x^32.
static_assert(clmulHigh(quotientX64(), kPoly) == 1 && (clmulLow(quotientX64(), kPoly) >> 32) == 0);
static_assert(asOperand(kPoly) == ((uint64_t{kReversedPoly} << 32) | (uint64_t{1} << 31)));

} // namespace clmulmath

#define AE_TARGET_V128 __attribute__((target("pclmul,sse4.1")))

// The operand pair that carries a 128-bit piece Distance bits forward: the low half (upper
// powers) is multiplied by x^(Distance+64), the high half by x^Distance.
template <unsigned Distance> AE_TARGET_V128 inline __m128i carryOperands() {
    constexpr uint64_t forLow = clmulmath::timesXPow(Distance + 64);
    constexpr uint64_t forHigh = clmulmath::timesXPow(Distance);
    return _mm_set_epi64x(static_cast<long long>(forHigh), static_cast<long long>(forLow));
}

// piece carried forward by `by` and added to the data there.
AE_TARGET_V128 inline __m128i carryOnto(__m128i piece, __m128i by, __m128i data) {
    const __m128i upper = _mm_clmulepi64_si128(piece, by, 0x00);
    const __m128i lower = _mm_clmulepi64_si128(piece, by, 0x11);
    return _mm_xor_si128(upper, _mm_xor_si128(lower, data));
}

inline __m128i load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register for a last piece R: R * x^32 mod P.
AE_TARGET_V128 inline uint32_t remainderOf(__m128i r) {
    using namespace clmulmath;
    // Low half of `shrink`: times x^96; high half: times x^64.
    constexpr uint64_t x96 = timesXPow(96), x64 = timesXPow(64);
    const __m128i shrink = _mm_set_epi64x(static_cast<long long>(x64), static_cast<long long>(x96));
    // Low half of `divide`: P; high half: floor(x^64 / P).
    constexpr uint64_t poly = asOperand(kPoly), quotient = asOperand(quotientX64());
    const __m128i divide = _mm_set_epi64x(static_cast<long long>(quotient), static_cast<long long>(poly));

    // R * x^32 = R_lo * x^96 + R_hi * x^32. The first term shrinks below x^96; the second is
    // R_hi moved 32 places down in power (up in bit position), leaving a 96-bit U in
    // bits 32..127.
    const __m128i hiTimesX32 = _mm_slli_si128(_mm_srli_si128(r, 8), 4);
    const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(r, shrink, 0x00), hiTimesX32);
    // U's powers from x^64 up sit in bits 32..63 (the low half, as an exact operand): times
    // x^64 they fall below x^64, into the high half, where U's lower powers already are.
    const __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(u, shrink, 0x10), u);
    // V (high half, below x^64) mod P by Barrett: q = floor(V * floor(x^64/P) / x^64), and
    // V + q * P is the remainder. V's x^0 cannot change q, so V / x (one bit toward the
    // upper powers) goes in; that cancels the product's extra x and q lands exactly in
    // bits 32..63.
    const __m128i q = _mm_clmulepi64_si128(_mm_slli_epi64(v, 1), divide, 0x11);
    // q * P comes out as q * P * x: one bit back lines it up with V.
    const __m128i qp = _mm_slli_epi64(_mm_clmulepi64_si128(q, divide, 0x00), 1);
    // The remainder is in bits 96..127 (x^31 down to x^0), as the register holds it.
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(qp, v), 3));
}

// Carries `piece` over the whole 16-byte blocks left in p/n (what is left is under 16
// bytes) and returns the register.
AE_TARGET_V128 uint32_t closeOut128(__m128i piece, const uint8_t*& p, size_t& n) {
    const __m128i by16 = carryOperands<128>();
    for (; n >= 16; p += 16, n -= 16) piece = carryOnto(piece, by16, load128(p));
    return remainderOf(piece);
}

// Four 128-bit pieces side by side, 64 bytes a round. Needs n >= 64; leaves fewer than 16
// bytes.
AE_TARGET_V128 uint32_t crc32Lanes128(const uint8_t*& p, size_t& n, uint32_t crc) {
    // The register so far is the upper 32 powers of what follows: it goes into the first bytes.
    __m128i a = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i b = load128(p + 16), c = load128(p + 32), d = load128(p + 48);
    const __m128i by64 = carryOperands<512>();
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
        a = carryOnto(a, by64, load128(p));
        b = carryOnto(b, by64, load128(p + 16));
        c = carryOnto(c, by64, load128(p + 32));
        d = carryOnto(d, by64, load128(p + 48));
    }
    const __m128i by16 = carryOperands<128>();
    const __m128i merged = carryOnto(carryOnto(carryOnto(a, by16, b), by16, c), by16, d);
    return closeOut128(merged, p, n);
}

// The same with 256-bit registers (VPCLMULQDQ with AVX2), two pieces in each: four
// registers, 128 bytes a round. Needs n >= 128.
#define AE_TARGET_V256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
AE_TARGET_V256 inline __m256i carryOnto256(__m256i piece, __m256i by, __m256i data) {
    const __m256i upper = _mm256_clmulepi64_epi128(piece, by, 0x00);
    const __m256i lower = _mm256_clmulepi64_epi128(piece, by, 0x11);
    return _mm256_xor_si256(upper, _mm256_xor_si256(lower, data));
}
AE_TARGET_V256 inline __m256i load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AE_TARGET_V256 uint32_t crc32Lanes256(const uint8_t*& p, size_t& n, uint32_t crc) {
    __m256i a =
        _mm256_xor_si256(load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m256i b = load256(p + 32), c = load256(p + 64), d = load256(p + 96);
    const __m256i by128 = _mm256_broadcastsi128_si256(carryOperands<1024>());
    for (p += 128, n -= 128; n >= 128; p += 128, n -= 128) {
        a = carryOnto256(a, by128, load256(p));
        b = carryOnto256(b, by128, load256(p + 32));
        c = carryOnto256(c, by128, load256(p + 64));
        d = carryOnto256(d, by128, load256(p + 96));
    }
    const __m256i by32 = _mm256_broadcastsi128_si256(carryOperands<256>());
    __m256i merged = carryOnto256(carryOnto256(carryOnto256(a, by32, b), by32, c), by32, d);
    for (; n >= 32; p += 32, n -= 32) merged = carryOnto256(merged, by32, load256(p));
    const __m128i piece =
        carryOnto(_mm256_castsi256_si128(merged), carryOperands<128>(), _mm256_extracti128_si256(merged, 1));
    return closeOut128(piece, p, n);
}

// And with 512-bit registers (AVX-512), four pieces in each: 256 bytes a round, the
// three-way xor in one ternary-logic instruction. Needs n >= 256.
#define AE_TARGET_V512 __attribute__((target("avx512f,avx512vl,vpclmulqdq,avx2,pclmul,sse4.1")))
AE_TARGET_V512 inline __m512i carryOnto512(__m512i piece, __m512i by, __m512i data) {
    const __m512i upper = _mm512_clmulepi64_epi128(piece, by, 0x00);
    const __m512i lower = _mm512_clmulepi64_epi128(piece, by, 0x11);
    return _mm512_ternarylogic_epi64(upper, lower, data, 0x96); // a ^ b ^ c
}
AE_TARGET_V512 inline __m512i load512(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}
AE_TARGET_V512 uint32_t crc32Lanes512(const uint8_t*& p, size_t& n, uint32_t crc) {
    __m512i a =
        _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i b = load512(p + 64), c = load512(p + 128), d = load512(p + 192);
    const __m512i by256 = _mm512_maskz_broadcast_i32x4(0xFFFF, carryOperands<2048>());
    for (p += 256, n -= 256; n >= 256; p += 256, n -= 256) {
        a = carryOnto512(a, by256, load512(p));
        b = carryOnto512(b, by256, load512(p + 64));
        c = carryOnto512(c, by256, load512(p + 128));
        d = carryOnto512(d, by256, load512(p + 192));
    }
    const __m512i by64 = _mm512_maskz_broadcast_i32x4(0xFFFF, carryOperands<512>());
    __m512i merged = carryOnto512(carryOnto512(carryOnto512(a, by64, b), by64, c), by64, d);
    for (; n >= 64; p += 64, n -= 64) merged = carryOnto512(merged, by64, load512(p));
    // The four pieces of the last register, each carried onto the next (the zero-masking
    // forms spare GCC a warning about the unmasked forms' undefined source).
    const __m128i by16 = carryOperands<128>();
    __m128i piece = _mm512_maskz_extracti32x4_epi32(0xF, merged, 0);
    piece = carryOnto(piece, by16, _mm512_maskz_extracti32x4_epi32(0xF, merged, 1));
    piece = carryOnto(piece, by16, _mm512_maskz_extracti32x4_epi32(0xF, merged, 2));
    piece = carryOnto(piece, by16, _mm512_maskz_extracti32x4_epi32(0xF, merged, 3));
    return closeOut128(piece, p, n);
}
#endif

using aecrc::Crc32Path;

bool pathAvailable(Crc32Path path) {
    switch (path) {
    case Crc32Path::Table:
    case Crc32Path::Slice16:
        return true;
#ifdef AE_CRC_X86
    case Crc32Path::Clmul128:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case Crc32Path::Clmul256:
        return pathAvailable(Crc32Path::Clmul128) && __builtin_cpu_supports("avx2") &&
               __builtin_cpu_supports("vpclmulqdq");
    case Crc32Path::Clmul512:
        return pathAvailable(Crc32Path::Clmul256) && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl");
#endif
    default:
        return false;
    }
}

uint32_t tableLoop(const uint8_t* p, size_t n, uint32_t c) {
    for (size_t i = 0; i < n; ++i) c = Crc32Table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

// Each path takes the longest run it folds well and leaves the rest to the next one down.
uint32_t updateWith(Crc32Path path, const uint8_t* p, size_t n, uint32_t c) {
    if (path == Crc32Path::Table) return tableLoop(p, n, c);
#ifdef AE_CRC_X86
    // Wider lanes pay only on longer runs: a short buffer still takes the 128-bit loop.
    if (path == Crc32Path::Clmul512 && n >= 1024) c = crc32Lanes512(p, n, c);
    if (path >= Crc32Path::Clmul256 && n >= 512) c = crc32Lanes256(p, n, c);
    if (path >= Crc32Path::Clmul128 && n >= 64) c = crc32Lanes128(p, n, c);
#endif
    return crc32Slice16(p, n, c);
}

Crc32Path bestPath() {
    for (auto path : {Crc32Path::Clmul512, Crc32Path::Clmul256, Crc32Path::Clmul128})
        if (pathAvailable(path)) return path;
    return Crc32Path::Slice16;
}

} // namespace

void Crc16UpdateReference(const void* Buffer, size_t Count, uint16_t& Crc) {
    auto* p = static_cast<const uint8_t*>(Buffer);
    uint16_t c = Crc;
    for (size_t i = 0; i < Count; ++i) c = static_cast<uint16_t>(Crc16Table[(c ^ p[i]) & 0xFF] ^ (c >> 8));
    Crc = c;
}

void Crc32UpdateReference(const void* Buffer, size_t Count, uint32_t& Crc) {
    auto* p = static_cast<const uint8_t*>(Buffer);
    uint32_t c = Crc;
    for (size_t i = 0; i < Count; ++i) c = Crc32Table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    Crc = c;
}

void Crc16Update(const void* Buffer, size_t Count, uint16_t& Crc) {
    Crc16UpdateReference(Buffer, Count, Crc);
}

void Crc32Update(const void* Buffer, size_t Count, uint32_t& Crc) {
    static const Crc32Path best = bestPath();
    if (Count == 0) return;
    Crc = updateWith(best, static_cast<const uint8_t*>(Buffer), Count, Crc);
}

namespace aecrc {
bool Crc32PathAvailable(Crc32Path Path) {
    return pathAvailable(Path);
}
void Crc32UpdateWith(Crc32Path Path, const void* Buffer, size_t Count, uint32_t& Crc) {
    Crc = updateWith(Path, static_cast<const uint8_t*>(Buffer), Count, Crc);
}
} // namespace aecrc

uint32_t Crc32Of(const void* Buffer, size_t Count) {
    uint32_t c = 0xFFFFFFFFu;
    Crc32Update(Buffer, Count, c);
    return ~c;
}
