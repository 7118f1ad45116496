// RAR 2.9 PPM blocks as RAR itself wrote them, read from third-party archives and decoded by
// rar::TUnpacker (and so rar::TPpmd): each entry must give back exactly the bytes its header's
// CRC-32 promises (the .wav also byte for byte against the original), whether its model is
// new, rescales its contexts, goes on over an LZ stretch or runs across volumes, also with
// the smallest memory a block may ask for. Block headers that cannot start a model are
// refused; damaged and hostile streams end in an error or other bytes, never a crash, a hang
// or a read astray (the sanitizers watch).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "archive/aeCommon.h"
#include "rar_feed.h"
#include "stubs/unrar/RarPpmd.h"
#include "stubs/unrar/RarUnpack.h"
#include "testutil.h"
#include "thirdparty.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A file entry of a RAR (2.x to 4) archive, its parts over several volumes joined.
struct Packed {
    std::string name;
    Bytes data;
    std::uint64_t size = 0;
    std::uint32_t crc = 0; // of the unpacked file
    std::uint8_t version = 0, method = 0;
    bool solid = false, folder = false;
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
unsigned le16(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8u;
}

// The file entries of a volume set given in order (one archive: a set of one).
std::vector<Packed> readEntries(const std::vector<fs::path>& volumes) {
    std::vector<Packed> out;
    bool continuing = false;
    for (const fs::path& v : volumes) {
        const Bytes b = pvtest::readBytes(v);
        static const std::uint8_t marker[] = {'R', 'a', 'r', '!', 0x1A, 7, 0};
        const auto m = std::search(b.begin(), b.end(), std::begin(marker), std::end(marker));
        if (m == b.end()) {
            ADD_FAILURE() << v << ": not a RAR archive";
            return out;
        }
        std::size_t at = static_cast<std::size_t>(m - b.begin()) + 7;
        while (at + 7 <= b.size()) {
            const unsigned type = b[at + 2], flags = le16(b, at + 3), head = le16(b, at + 5);
            if (head < 7) break;
            std::uint64_t body = 0;
            if (type == 0x74 && at + 32 <= b.size()) {
                std::uint64_t packed = le32(b, at + 7), size = le32(b, at + 11);
                std::size_t name = at + 32;
                if (flags & 0x100) {
                    packed |= std::uint64_t{le32(b, at + 32)} << 32;
                    size |= std::uint64_t{le32(b, at + 36)} << 32;
                    name += 8;
                }
                body = packed;
                const std::size_t from = at + head;
                if (from + packed > b.size()) break;
                if (!(continuing && (flags & 0x01))) out.push_back({});
                Packed& e = out.back();
                e.name.assign(reinterpret_cast<const char*>(&b[name]), le16(b, at + 26));
                e.data.insert(e.data.end(), b.begin() + static_cast<std::ptrdiff_t>(from),
                              b.begin() + static_cast<std::ptrdiff_t>(from + packed));
                e.size = size;
                e.crc = le32(b, at + 16); // the last part's is the whole file's
                e.version = b[at + 24];
                e.method = b[at + 25];
                e.solid = (flags & 0x10) != 0;
                e.folder = (flags & 0xE0) == 0xE0;
                continuing = (flags & 0x02) != 0;
            } else if (flags & 0x8000) {
                body = le32(b, at + 7);
            }
            if (type == 0x7B) break;
            at += head + body;
        }
    }
    return out;
}

struct Unpacked {
    rar::TResult result;
    Bytes data;
};

// One entry through u, the packed bytes handed over `chunk` at a time.
Unpacked unpack(rar::TUnpacker& u, const Packed& e, std::size_t chunk = 1 << 16) {
    Unpacked d;
    d.result = u.Unpack(e.version, e.solid, e.size, rartest::Feed(e.data, chunk), rartest::Collect(d.data));
    return d;
}

std::uint32_t crcOf(const Bytes& b) {
    return Crc32Of(b.data(), b.size());
}

bool startsPpm(const Packed& e) {
    return e.version == 29 && !e.data.empty() && (e.data[0] & 0x80);
}

// Archives whose entries RAR packed with PPM blocks.
struct SampleCase {
    const char* what;
    std::vector<const char*> volumes; // under rar/
    unsigned ppmEntries;              // entries that start with a PPM block
};

const SampleCase kSamples[] = {
    {"order 4 in 15 MiB with its own escape byte, after an LZ entry with the audio filter",
     {"junrar/audio/BoatModernEnglish-audio-text-unpack30.rar"},
     1},
    {"order 8 in 25 MiB: frequencies over the limit rescale contexts; new models per entry",
     {"libarchive/test_read_format_rar_compress_best.rar"},
     3},
    {"230 MiB in one entry: PPM, then LZ, then PPM blocks going on with the same model",
     {"libarchive/test_read_format_rar_ppmd_lzss_conversion.rar"},
     1},
    {"PPM entries whose packed data run over four volumes",
     {"libarchive/test_read_format_rar_multivolume.part0001.rar",
      "libarchive/test_read_format_rar_multivolume.part0002.rar",
      "libarchive/test_read_format_rar_multivolume.part0003.rar",
      "libarchive/test_read_format_rar_multivolume.part0004.rar"},
     4},
};

TEST(RarPpmd, RarsOwnPpmArchivesExtractToTheirCrc) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    for (const SampleCase& c : kSamples) {
        SCOPED_TRACE(c.what);
        std::vector<fs::path> volumes;
        for (const char* v : c.volumes) volumes.push_back(dir / v);
        const std::vector<Packed> entries = readEntries(volumes);
        ASSERT_FALSE(entries.empty());
        unsigned ppm = 0;
        rar::TUnpacker u;
        for (const Packed& e : entries) {
            if (e.folder || e.method == 0x30) continue;
            SCOPED_TRACE(e.name);
            ppm += startsPpm(e) ? 1 : 0;
            // The big one goes in small pieces, so the range decoder's input runs dry often.
            const Unpacked d = unpack(u, e, e.size > 1000000 ? 997 : std::size_t{1} << 16);
            ASSERT_EQ(d.result, rar::TResult::Ok);
            ASSERT_EQ(d.data.size(), e.size);
            EXPECT_EQ(crcOf(d.data), e.crc);
        }
        EXPECT_EQ(ppm, c.ppmEntries);
    }
}

// The 2.9 pair: the .wav is exactly the original, the text is the licence the worked example
// of the format starts to decode.
TEST(RarPpmd, BoatSampleGivesTheOriginalWavAndText) {
    PV_NEED_THIRD_PARTY(dir, "rar/junrar/audio");
    const std::vector<Packed> entries = readEntries({dir / "BoatModernEnglish-audio-text-unpack30.rar"});
    ASSERT_EQ(entries.size(), 2u);
    rar::TUnpacker u;
    const Unpacked wav = unpack(u, entries[0]);
    ASSERT_EQ(wav.result, rar::TResult::Ok);
    EXPECT_TRUE(wav.data == pvtest::readBytes(dir / "BoatModernEnglish.wav"));
    ASSERT_TRUE(startsPpm(entries[1]));
    const Unpacked text = unpack(u, entries[1], 1);
    ASSERT_EQ(text.result, rar::TResult::Ok);
    const std::string s(text.data.begin(), text.data.end());
    EXPECT_EQ(s.rfind("UofG Language Module", 0), 0u) << s;
    EXPECT_EQ(crcOf(text.data), entries[1].crc);
}

// One decoder object over several archives in turn: a non-solid entry starts afresh even
// after a model of another size and order, and after a damaged entry.
TEST(RarPpmd, ModelsOfOtherSizesFollowOneAnother) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    const std::vector<Packed> a = readEntries({dir / kSamples[0].volumes[0]});
    const std::vector<Packed> b = readEntries({dir / kSamples[1].volumes[0]});
    ASSERT_EQ(a.size(), 2u);
    ASSERT_GE(b.size(), 3u);
    Packed broken = b[0];
    const Packed* const broke = &broken;
    broken.data.resize(broken.data.size() / 2);
    rar::TUnpacker u;
    for (const Packed* e : {&a[1], &b[0], &a[1], broke, &b[2], &a[1]}) {
        const Unpacked d = unpack(u, *e);
        if (e == broke) {
            EXPECT_NE(d.result, rar::TResult::Ok);
            continue;
        }
        ASSERT_EQ(d.result, rar::TResult::Ok) << e->name;
        EXPECT_EQ(crcOf(d.data), e->crc) << e->name;
    }
}

rar::TSource sourceOf(const Bytes& packed) {
    auto pos = std::make_shared<std::size_t>(0);
    return [&packed, pos](std::uint8_t* buf, std::size_t n) -> std::ptrdiff_t {
        const std::size_t k = std::min(n, packed.size() - *pos);
        if (k) std::memcpy(buf, packed.data() + *pos, k);
        *pos += k;
        return static_cast<std::ptrdiff_t>(k);
    };
}

// Block headers that cannot start: no model to continue, order 1, nothing at all.
TEST(RarPpmd, InitRefusesWhatCannotStart) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"continues a model never made", {0x85, 0, 0, 0, 0}},
        {"order 1", {0xA0, 0, 0, 0, 0, 0}},
        {"new escape but no model", {0xC5, 7, 0, 0, 0, 0}},
        {"empty (reads as zeros: no PPM block)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rar::TPpmd ppm;
        rar::TBitInput in(sourceOf(c.bytes));
        int esc = 2;
        EXPECT_FALSE(ppm.Init(in, esc));
        EXPECT_EQ(esc, 2);
        EXPECT_EQ(ppm.DecodeChar(in), -1);
    }
    // The most memory a block can ask for, 256 MiB, is granted; the block that follows may
    // continue that model and set its escape byte.
    {
        rar::TPpmd ppm;
        int esc = 2;
        const Bytes big = {0xA5, 0xFF, 0, 0, 0, 0, 0xC5, 9, 0, 0, 0, 0};
        rar::TBitInput in(sourceOf(big));
        EXPECT_TRUE(ppm.Init(in, esc));
        EXPECT_TRUE(ppm.Init(in, esc));
        EXPECT_EQ(esc, 9);
    }
    // A model that failed to start cannot be continued either, nor can one that a block
    // with a bad order replaced.
    for (const Bytes& bad : {Bytes{0xA0, 0, 0, 0, 0, 0, 0x85, 0, 0, 0, 0},
                             Bytes{0xA5, 0, 0, 0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 0x85, 0, 0, 0, 0}}) {
        rar::TPpmd ppm;
        int esc = 2;
        rar::TBitInput in(sourceOf(bad));
        if (bad.size() > 11) {
            EXPECT_TRUE(ppm.Init(in, esc));
        }
        EXPECT_FALSE(ppm.Init(in, esc));
        EXPECT_FALSE(ppm.Init(in, esc));
        EXPECT_EQ(ppm.DecodeChar(in), -1);
    }
}

// Damaged copies of RAR's own PPM entries (cut, bytes flipped, random tails) and hostile
// streams from other projects' test suites end in an error or in other bytes of the
// entry's size; never a crash, a hang or a read out of bounds.
TEST(RarPpmd, DamagedAndHostileStreamsFailCleanly) {
    PV_NEED_THIRD_PARTY(dir, "rar/libarchive");
    const std::vector<Packed> best = readEntries({dir / "test_read_format_rar_compress_best.rar"});
    ASSERT_FALSE(best.empty());
    const Packed good = best[0];
    ASSERT_TRUE(startsPpm(good));
    struct Damage {
        std::string name;
        Packed entry;
        bool mustFail;
    };
    std::vector<Damage> cases;
    for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{7}, good.data.size() / 3,
                            good.data.size() / 2, good.data.size() - 100}) {
        Packed e = good;
        e.data.resize(cut);
        cases.push_back({"cut to " + std::to_string(cut), e, true});
    }
    for (std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{40},
          good.data.size() / 4, good.data.size() / 2, good.data.size() - 40}) {
        for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0x5A}}) {
            Packed e = good;
            e.data[at] ^= mask;
            cases.push_back({"flip at " + std::to_string(at), e, false});
        }
    }
    std::mt19937 g(99);
    for (std::size_t from : {std::size_t{3}, std::size_t{64}, good.data.size() / 5, good.data.size() / 2}) {
        Packed e = good;
        for (std::size_t i = from; i < e.data.size(); ++i) e.data[i] = static_cast<std::uint8_t>(g());
        cases.push_back({"random from " + std::to_string(from), e, false});
    }
    // Streams made to trip PPMd decoders (their headers are not a valid file's, so the
    // archive reader never gets this far: their packed bytes are fed here directly).
    for (const char* hostile :
         {"test_read_format_rar_ppmd_use_after_free.rar", "test_read_format_rar_ppmd_use_after_free2.rar"}) {
        for (Packed e : readEntries({dir / hostile})) {
            if (e.data.empty()) continue;
            e.version = 29;
            e.solid = false;
            e.size = std::min<std::uint64_t>(e.size, 1 << 20);
            cases.push_back({hostile, e, false});
        }
    }
    rar::TUnpacker u; // one for all: the state a failure leaves must serve the next entry
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        const Unpacked got = unpack(u, d.entry);
        if (d.mustFail) { // other bytes at best (a cut stream may decode to the size from zeros)
            EXPECT_FALSE(got.result == rar::TResult::Ok && crcOf(got.data) == good.crc);
        }
        if (got.result == rar::TResult::Ok) {
            EXPECT_EQ(got.data.size(), d.entry.size);
        }
        const Unpacked after = unpack(u, good);
        ASSERT_EQ(after.result, rar::TResult::Ok);
        EXPECT_EQ(crcOf(after.data), good.crc);
    }
}

// The model's memory decides only when it runs out: RAR's streams with the memory byte of
// their first block turned down to the smallest model (1 MiB) decode to the same bytes, as
// long as the model fits. (No archive at hand runs a model out of memory, where the packer
// starts its model again from nothing; the decoder does the same at the same point, and
// must then keep to its memory whatever the symbols: see the damaged streams above.)
TEST(RarPpmd, TheSmallestModelGivesTheSameBytesWhileItHasRoom) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    for (const char* name : {"libarchive/test_read_format_rar_compress_best.rar",
                             "junrar/audio/BoatModernEnglish-audio-text-unpack30.rar"}) {
        SCOPED_TRACE(name);
        for (Packed e : readEntries({dir / name})) {
            if (!startsPpm(e)) continue;
            ASSERT_TRUE(e.data[0] & 0x20); // a new model: its memory byte follows
            e.data[1] = 0;
            rar::TUnpacker u;
            const Unpacked d = unpack(u, e);
            ASSERT_EQ(d.result, rar::TResult::Ok) << e.name;
            EXPECT_EQ(crcOf(d.data), e.crc) << e.name;
        }
    }
}

} // namespace
