// The RAR 2.9/3.x decoder on archives the RAR packer made (third-party samples): every
// compressed entry decodes to its recorded size and CRC, fed whole and in small pieces --
// plain LZ, several table blocks, a window turned over many times, the reuse of low distance
// bits, PPMd blocks switching with LZ, the E8E9, Delta and Audio filters, version 36; a filter program
// of no packer is refused as not supported; damaged streams give a clear result and leave the
// unpacker usable; the standard filters' transforms against small known cases and test-side
// forward transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "archive/aeCommon.h"
#include "rar_feed.h"
#include "stubs/unrar/RarFilters.h"
#include "stubs/unrar/RarUnpack.h"
#include "testutil.h"
#include "thirdparty.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file entry of a one-volume RAR 2.x-4 archive: what its header says, and its packed bytes.
struct SampleEntry {
    std::string name;
    uint8_t version = 0;
    char method = '0';
    uint16_t flags = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    Bytes packed;
};

uint32_t le(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

// The archive's file entries in order. The walk knows only what it needs: block size, the
// file header's fields, and the extra size of blocks that carry data.
std::vector<SampleEntry> readEntries(const std::filesystem::path& rar) {
    const Bytes b = pvtest::readBytes(rar);
    static const uint8_t kMark[7] = {'R', 'a', 'r', '!', 0x1A, 7, 0};
    const auto mark = std::search(b.begin(), b.end(), std::begin(kMark), std::end(kMark));
    EXPECT_NE(mark, b.end()) << rar;
    std::vector<SampleEntry> out;
    for (size_t at = static_cast<size_t>(mark - b.begin()) + 7; at + 7 <= b.size();) {
        const uint8_t type = b[at + 2];
        const auto flags = static_cast<uint16_t>(le(b, at + 3, 2));
        const size_t head = le(b, at + 5, 2);
        if (head < 7 || type == 0x7B) break;
        uint64_t data = (flags & 0x8000) || type == 0x74 ? le(b, at + 7, 4) : 0;
        if (type == 0x74) {
            SampleEntry e;
            e.size = le(b, at + 11, 4);
            e.crc = le(b, at + 16, 4);
            e.version = b[at + 24];
            e.method = static_cast<char>(b[at + 25]);
            e.flags = flags;
            size_t name = at + 32;
            if (flags & 0x100) {
                data |= uint64_t{le(b, name, 4)} << 32;
                e.size |= uint64_t{le(b, name + 4, 4)} << 32;
                name += 8;
            }
            const size_t nameLen = le(b, at + 26, 2);
            e.name.assign(b.begin() + static_cast<ptrdiff_t>(name),
                          b.begin() + static_cast<ptrdiff_t>(name + nameLen));
            e.name = e.name.substr(0, e.name.find('\0'));
            const size_t from = std::min(b.size(), at + head);
            const size_t to = static_cast<size_t>(std::min<uint64_t>(b.size(), from + data));
            e.packed.assign(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(to));
            out.push_back(std::move(e));
        }
        at += head + data;
    }
    return out;
}

struct Decoded {
    rar::TResult result;
    uint64_t size = 0;
    uint32_t crc = 0;
    Bytes data; // kept only when asked for
};

// One entry through u, the packed bytes handed over `chunk` bytes at a time.
Decoded unpack(rar::TUnpacker& u, const SampleEntry& e, bool solid, size_t chunk = size_t{1} << 20,
               bool keep = false, const Bytes* packed = nullptr) {
    const Bytes& in = packed ? *packed : e.packed;
    Decoded d;
    uint32_t crc = 0xFFFFFFFFu;
    d.result = u.Unpack(e.version, solid, e.size, rartest::Feed(in, chunk), [&](const uint8_t* p, size_t n) {
        Crc32Update(p, n, crc);
        d.size += n;
        if (keep) d.data.insert(d.data.end(), p, p + n);
        return true;
    });
    d.crc = ~crc;
    return d;
}

bool compressed29(const SampleEntry& e) {
    return (e.version == 29 || e.version == 36) && e.method != '0' && !(e.flags & 0x04) && !(e.flags & 0x03);
}

// What each archive exercises; all its compressed 2.9 entries are decoded.
struct SampleCase {
    const char* file; // under rar/
    const char* covers;
    size_t entries; // compressed 2.9 entries in it
};

const std::vector<SampleCase>& sampleCases() {
    static const std::vector<SampleCase> cases = {
        {"junrar/audio/BoatModernEnglish-regular-unpack30.rar", "LZ over a wave file", 1},
        {"junrar/audio/BoatModernEnglish-audio-text-unpack30.rar", "the Audio filter, and a text", 2},
        {"libarchive/test_read_format_rar_compress_normal.rar", "LZ, a 20-byte entry", 3},
        {"libarchive/test_read_format_rar_compress_best.rar", "best compression", 3},
        {"libarchive/test_read_format_rar3_lowdist_reset.rar", "low distance bits reused across table blocks",
         1},
        {"libarchive/test_read_format_rar_filter.rar", "the E8E9 and Delta filters over an executable", 1},
        {"libarchive/test_read_format_rar_multi_lzss_blocks.rar",
         "many table blocks, a 4 MiB window turned over several times", 1},
        {"libarchive/test_read_format_rar_binary_data.rar", "random data, an office document", 2},
        {"libarchive/test_read_format_rar_ppmd_lzss_conversion.rar",
         "PPMd and LZ blocks switching over 240 MB", 1},
        {"libarchive/test_read_format_rar_unicode.rar", "a short text", 1},
        {"junrar/abnormal/method36.rar", "unpacking version 36", 1},
        {"junrar/bugfixes/gh-86-missing-data.rar",
         "many small entries through one unpacker, the Delta filter", 21},
    };
    return cases;
}

std::vector<SampleEntry> entriesOf(const std::filesystem::path& dir, const SampleCase& c) {
    std::vector<SampleEntry> all = readEntries(dir / c.file), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), compressed29);
    EXPECT_EQ(out.size(), c.entries) << c.file;
    return out;
}

TEST(RarUnpack29, SampleEntriesDecodeToTheirSizeAndCrc) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    for (const SampleCase& c : sampleCases()) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.covers);
        rar::TUnpacker one; // one unpacker for the archive, as the library uses it
        for (const SampleEntry& e : entriesOf(dir, c)) {
            Decoded d = unpack(one, e, false);
            EXPECT_EQ(d.result, rar::TResult::Ok) << e.name;
            EXPECT_EQ(d.size, e.size) << e.name;
            EXPECT_EQ(d.crc, e.crc) << e.name;
            // The same through small reads, which split symbols and filter records over refills.
            if (e.size > 30'000'000) continue;
            for (size_t chunk : {size_t{7}, size_t{1}}) {
                if (chunk == 1 && e.packed.size() > 100'000) continue;
                rar::TUnpacker fresh;
                d = unpack(fresh, e, false, chunk);
                EXPECT_EQ(d.result, rar::TResult::Ok) << e.name << ", chunk " << chunk;
                EXPECT_EQ(d.crc, e.crc) << e.name << ", chunk " << chunk;
            }
        }
    }
}

// The wave file comes out byte for byte, with and without the Audio filter.
TEST(RarUnpack29, WaveFileWithAndWithoutTheAudioFilter) {
    PV_NEED_THIRD_PARTY(dir, "rar/junrar/audio");
    const Bytes wave = pvtest::readBytes(dir / "BoatModernEnglish.wav");
    for (const char* file :
         {"BoatModernEnglish-regular-unpack30.rar", "BoatModernEnglish-audio-text-unpack30.rar"}) {
        const std::vector<SampleEntry> entries = readEntries(dir / file);
        ASSERT_FALSE(entries.empty()) << file;
        ASSERT_EQ(entries[0].name, "BoatModernEnglish.wav");
        rar::TUnpacker u;
        const Decoded d = unpack(u, entries[0], false, size_t{1} << 20, true);
        EXPECT_EQ(d.result, rar::TResult::Ok) << file;
        EXPECT_TRUE(d.data == wave) << file;
    }
}

// An entry that claims to continue a solid stream, decoded without its predecessors, and the
// next solid entry after a non-solid one: no crash, and a clear result.
TEST(RarUnpack29, SolidFlagWithoutAPredecessorDoesNotCrash) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    const std::vector<SampleEntry> entries = entriesOf(dir, sampleCases()[2]);
    ASSERT_EQ(entries.size(), 3u);
    rar::TUnpacker u;
    for (const SampleEntry& e : entries) {
        const Decoded d = unpack(u, e, true);
        EXPECT_TRUE(d.result == rar::TResult::Ok || d.result == rar::TResult::BadData) << e.name;
        EXPECT_LE(d.size, e.size) << e.name;
    }
    // The unpacker is still good for a non-solid entry afterwards.
    const Decoded d = unpack(u, entries[0], false);
    EXPECT_EQ(d.result, rar::TResult::Ok);
    EXPECT_EQ(d.crc, entries[0].crc);
}

// A filter whose program is none of the six standard ones: the entry is not supported.
TEST(RarUnpack29, UnknownFilterProgramIsNotSupported) {
    PV_NEED_THIRD_PARTY(dir, "rar/junrar");
    const std::vector<SampleEntry> entries = readEntries(dir / "as-vm-1-trigger.rar");
    ASSERT_EQ(entries.size(), 1u);
    rar::TUnpacker u;
    EXPECT_EQ(unpack(u, entries[0], false).result, rar::TResult::NotSupported);
}

// ---- Damaged streams ----

TEST(RarUnpack29, DamagedStreamsFailCleanly) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    // An LZ stream, one with the Audio filter, one in PPMd.
    const std::vector<SampleEntry> subjects = {
        readEntries(dir / "libarchive/test_read_format_rar_compress_normal.rar").at(0),
        readEntries(dir / "junrar/audio/BoatModernEnglish-audio-text-unpack30.rar").at(0),
        readEntries(dir / "libarchive/test_read_format_rar_compress_best.rar").at(0),
    };
    struct Damage {
        const char* what;
        std::function<Bytes(const Bytes&)> make;
    };
    std::vector<Damage> cases = {
        {"empty", [](const Bytes&) { return Bytes{}; }},
        {"first 10 bytes", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 10); }},
        {"first half",
         [](const Bytes& g) { return Bytes(g.begin(), g.begin() + static_cast<ptrdiff_t>(g.size() / 2)); }},
        {"last byte gone", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 1); }},
        {"all zeros", [](const Bytes&) { return Bytes(500, 0); }},
        {"all ones", [](const Bytes&) { return Bytes(500, 0xFF); }},
    };
    for (double where : {0.0, 0.0001, 0.001, 0.01, 0.33, 0.5, 0.9, 0.9999})
        cases.push_back({"flipped byte", [where](const Bytes& g) {
                             Bytes b = g;
                             b[static_cast<size_t>(where * static_cast<double>(b.size() - 1))] ^= 0x5A;
                             return b;
                         }});
    for (uint32_t seed = 1; seed <= 8; ++seed)
        cases.push_back(
            {"random bytes", [seed](const Bytes&) { return pvtest::randomBytes(seed * 97, seed); }});
    for (uint32_t i = 0; i < 8; ++i)
        cases.push_back({"random run", [i](const Bytes& g) {
                             Bytes b = g;
                             const Bytes junk = pvtest::randomBytes(40, 100 + i);
                             const size_t at = (g.size() * (2 * i + 1)) / 17;
                             for (size_t k = 0; k < junk.size() && at + k < b.size(); ++k)
                                 b[at + k] = junk[k];
                             return b;
                         }});
    for (const SampleEntry& e : subjects) {
        rar::TUnpacker u; // one for all the cases: each damage must leave it usable
        for (const Damage& c : cases) {
            SCOPED_TRACE(e.name + ": " + c.what);
            const Bytes bad = c.make(e.packed);
            const Decoded d = unpack(u, e, false, size_t{1} << 20, false, &bad);
            EXPECT_TRUE(d.result == rar::TResult::BadData || d.result == rar::TResult::Ok ||
                        d.result == rar::TResult::NotSupported)
                << static_cast<int>(d.result);
            EXPECT_LE(d.size, e.size);
            if (d.result == rar::TResult::Ok) {
                EXPECT_EQ(d.size, e.size);
            }
            // The same archive goes on working after a damaged entry.
            const Decoded next = unpack(u, e, false);
            EXPECT_TRUE(next.result == rar::TResult::Ok && next.crc == e.crc);
        }
    }
}

// A refusing sink stops the run with a write error.
TEST(RarUnpack29, SinkRefusalIsAWriteError) {
    PV_NEED_THIRD_PARTY(dir, "rar/libarchive");
    const SampleEntry e = readEntries(dir / "test_read_format_rar_multi_lzss_blocks.rar").at(0);
    rar::TUnpacker u;
    size_t got = 0;
    const rar::TResult r =
        u.Unpack(e.version, false, e.size, rartest::Feed(e.packed), [&](const uint8_t*, size_t n) {
            got += n;
            return got < 100000;
        });
    EXPECT_EQ(r, rar::TResult::WriteError);
    EXPECT_LT(got, size_t{1} << 20);
}

// ---- Filters ----

uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// What the packer does to x86 code: relative call targets within the first 16 MiB become
// absolute (those just below it negative), so repeated calls to one function look alike.
void e8Encode(Bytes& d, uint32_t fileOffset, bool e9) {
    constexpr int64_t kSpan = 0x1000000;
    for (size_t pos = 0; pos + 4 < d.size();) {
        const uint8_t b = d[pos++];
        if (b != 0xE8 && !(e9 && b == 0xE9)) continue;
        const int64_t off = pos + fileOffset;
        const int64_t rel = static_cast<int32_t>(get32(&d[pos]));
        if (rel >= -off && rel < kSpan - off)
            put32(&d[pos], static_cast<uint32_t>(rel + off));
        else if (rel >= kSpan - off && rel < kSpan)
            put32(&d[pos], static_cast<uint32_t>(rel - kSpan));
        pos += 4;
    }
}

TEST(RarFilters, E8AndE9RoundTrip) {
    std::mt19937 rng(5);
    Bytes code(5000);
    for (size_t i = 0; i < code.size(); ++i) {
        const auto r = static_cast<uint32_t>(rng());
        code[i] = r % 5 == 0 ? 0xE8 : r % 7 == 0 ? 0xE9 : static_cast<uint8_t>(r >> 8);
        // Targets near the interesting edges: small, negative, and around 16 MiB.
        if (i % 23 == 0 && i + 5 < code.size()) {
            const int32_t targets[] = {10, -10, -4000, 0xFFFFF0, 0x1000010, -0x2000000, 3000};
            code[i] = 0xE8;
            put32(&code[i + 1], static_cast<uint32_t>(targets[(i / 23) % 7]));
            i += 4;
        }
    }
    for (bool e9 : {false, true})
        for (uint32_t offset : {0u, 1000u, 0xFFFF00u}) {
            Bytes d = code;
            e8Encode(d, offset, e9);
            EXPECT_FALSE(d == code);
            rar::E8Decode(d.data(), static_cast<uint32_t>(d.size()), offset, e9);
            EXPECT_TRUE(d == code) << "e9 " << e9 << " offset " << offset;
        }
    // Known case: an absolute target 0x10 seen at file offset 1 is the relative target 0x0F;
    // the last four bytes are never taken as an address.
    Bytes k = {0xE8, 0x10, 0, 0, 0, 0xE8, 1, 2, 3};
    rar::E8Decode(k.data(), static_cast<uint32_t>(k.size()), 0, false);
    EXPECT_EQ(k, (Bytes{0xE8, 0x0F, 0, 0, 0, 0xE8, 1, 2, 3}));
}

uint32_t bundleBits(const uint8_t* d, unsigned pos, unsigned n) {
    return (get32(d + pos / 8) >> (pos % 8)) & ((1u << n) - 1);
}
void setBundleBits(uint8_t* d, uint32_t v, unsigned pos, unsigned n) {
    const uint32_t mask = ((1u << n) - 1) << (pos % 8);
    put32(d + pos / 8, (get32(d + pos / 8) & ~mask) | (v << (pos % 8)));
}

TEST(RarFilters, ItaniumBranchTargets) {
    // Bundles of template 0x10 (a branch in slot 2) with opcode 5: the 20-bit target gets
    // the bundle's number (counting from the file's start, in 16-byte units) subtracted.
    Bytes d(16 * 8 + 4, 0); // room for the last bundle's 32-bit field access
    std::vector<uint32_t> targets;
    for (unsigned b = 0; b < 8; ++b) {
        uint8_t* p = &d[16 * b];
        p[0] = b == 3 ? 0x04 : 0x10; // bundle 3 has no branch slot
        setBundleBits(p, 5, 2 * 41 + 5 + 37, 4);
        const uint32_t t = 0x12345u + b * 0x1111u;
        setBundleBits(p, t, 2 * 41 + 5 + 13, 20);
        targets.push_back(t);
    }
    const Bytes before = d;
    rar::ItaniumDecode(d.data(), 16 * 8, 0x200);
    // Only bundles with 21 bytes from their start to the block's end are looked at.
    for (unsigned b = 0; b < 8; ++b) {
        const uint32_t want = (b == 3 || b == 7) ? targets[b] : ((targets[b] - (0x20 + b)) & 0xFFFFF);
        EXPECT_EQ(bundleBits(&d[16 * b], 2 * 41 + 5 + 13, 20), want) << "bundle " << b;
        EXPECT_EQ(bundleBits(&d[16 * b], 2 * 41 + 5 + 37, 4), 5u);
        EXPECT_EQ(d[16 * b], before[16 * b]);
    }
}

TEST(RarFilters, DeltaKnownAndRoundTrip) {
    const Bytes src = {1, 2, 3, 4, 5, 6};
    Bytes dst(6);
    rar::DeltaDecode(src.data(), dst.data(), 6, 2);
    EXPECT_EQ(dst, (Bytes{255, 252, 253, 247, 250, 241}));

    const Bytes orig = pvtest::randomBytes(999, 3);
    for (uint32_t channels : {1u, 3u, 4u, 7u}) {
        Bytes enc; // channel after channel, each byte as the difference from the previous
        for (uint32_t c = 0; c < channels; ++c) {
            uint8_t prev = 0;
            for (size_t i = c; i < orig.size(); i += channels) {
                enc.push_back(static_cast<uint8_t>(prev - orig[i]));
                prev = orig[i];
            }
        }
        Bytes out(orig.size());
        rar::DeltaDecode(enc.data(), out.data(), static_cast<uint32_t>(orig.size()), channels);
        EXPECT_TRUE(out == orig) << channels << " channels";
    }
}

// The packer's side of the image filter: green taken from red and blue, then each byte as
// its difference from the prediction made from its left, upper and upper-left neighbours.
Bytes rgbEncode(const Bytes& img, uint32_t width, uint32_t posR) {
    Bytes y = img;
    for (size_t i = posR; i + 2 < y.size(); i += 3) {
        y[i] = static_cast<uint8_t>(y[i] - y[i + 1]);
        y[i + 2] = static_cast<uint8_t>(y[i + 2] - y[i + 1]);
    }
    Bytes out;
    const size_t up = width - 3;
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = c; i < y.size(); i += 3) {
            const int prev = i >= 3 ? y[i - 3] : 0;
            int pred = prev;
            if (i >= up + 3) {
                const int u = y[i - up], ul = y[i - up - 3];
                const int p = prev + u - ul;
                const int pa = std::abs(p - prev), pb = std::abs(p - u), pc = std::abs(p - ul);
                pred = (pa <= pb && pa <= pc) ? prev : pb <= pc ? u : ul;
            }
            out.push_back(static_cast<uint8_t>(pred - y[i]));
        }
    return out;
}

TEST(RarFilters, RgbKnownAndRoundTrip) {
    // One pixel: no neighbours, green added back to red and blue.
    const Bytes src = {251, 236, 249};
    Bytes dst(3);
    ASSERT_TRUE(rar::RgbDecode(src.data(), dst.data(), 3, 30, 0));
    EXPECT_EQ(dst, (Bytes{25, 20, 27}));

    // A gradient image 20 pixels wide, rows 60 bytes: the filter's width is 63.
    Bytes img;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            img.insert(img.end(), {static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>(y * 13),
                                   static_cast<uint8_t>(x * y + (x ^ y))});
    for (uint32_t posR : {0u, 1u, 2u}) {
        const Bytes enc = rgbEncode(img, 63, posR);
        Bytes out(img.size());
        ASSERT_TRUE(rar::RgbDecode(enc.data(), out.data(), static_cast<uint32_t>(img.size()), 63, posR));
        EXPECT_TRUE(out == img) << "posR " << posR;
    }
    Bytes out(img.size());
    EXPECT_FALSE(rar::RgbDecode(img.data(), out.data(), 30, 2, 0));  // width below one pixel
    EXPECT_FALSE(rar::RgbDecode(img.data(), out.data(), 30, 63, 3)); // red beyond the pixel
}

TEST(RarFilters, StandardProgramsAreKnownByLengthAndCrc) {
    const Bytes other(53, 0x11);
    EXPECT_EQ(rar::IdentifyFilter(other.data(), other.size()), rar::TFilterType::None);
    // The right length and a first byte that checks the others are not enough: the CRC-32
    // must be one of the six too.
    Bytes xorChecked(53, 0x11);
    xorChecked[0] = 0; // the XOR of 52 bytes 0x11
    EXPECT_EQ(rar::IdentifyFilter(xorChecked.data(), xorChecked.size()), rar::TFilterType::None);
}

// The audio filter against small cases that follow from its definition: a first byte has
// nothing to predict from; channels are independent runs, each starting afresh; a block of
// zeros is a silent wave. The filter on real audio is checked by the sample above.
TEST(RarFilters, AudioChannelsAndKnownCases) {
    const Bytes one = {3};
    Bytes out(1);
    rar::AudioDecode(one.data(), out.data(), 1, 1);
    EXPECT_EQ(out[0], 253); // 0 - 3

    // Zero residuals from a zero start: the prediction stays zero, whatever the weights do.
    const Bytes zeros(300, 0);
    out.assign(300, 1);
    rar::AudioDecode(zeros.data(), out.data(), 300, 3);
    EXPECT_EQ(out, Bytes(300, 0));

    // Two channels: each one is the single-channel decoding of its own half, interleaved.
    const Bytes residuals = pvtest::randomBytes(2 * 777, 4);
    Bytes both(residuals.size()), left(777), right(777);
    rar::AudioDecode(residuals.data(), both.data(), static_cast<uint32_t>(both.size()), 2);
    rar::AudioDecode(residuals.data(), left.data(), 777, 1);
    rar::AudioDecode(residuals.data() + 777, right.data(), 777, 1);
    for (size_t i = 0; i < 777; ++i) {
        ASSERT_EQ(both[2 * i], left[i]) << i;
        ASSERT_EQ(both[2 * i + 1], right[i]) << i;
    }
    // An odd block: the first channel has one sample more.
    Bytes odd(5), first(3), second(2);
    rar::AudioDecode(residuals.data(), odd.data(), 5, 2);
    rar::AudioDecode(residuals.data(), first.data(), 3, 1);
    rar::AudioDecode(residuals.data() + 3, second.data(), 2, 1);
    EXPECT_EQ(odd, (Bytes{first[0], second[0], first[1], second[1], first[2]}));
    // More channels than bytes: each byte its own channel's first sample.
    Bytes many(4);
    rar::AudioDecode(residuals.data(), many.data(), 4, 100);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(many[i], static_cast<uint8_t>(0 - residuals[i])) << i;
}

} // namespace
