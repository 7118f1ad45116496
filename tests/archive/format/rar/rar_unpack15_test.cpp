// The RAR 1.5 decoder on archives made by RAR itself: every entry of the DOS and Windows 1.5
// archives and of an old-format solid archive decodes to its recorded checksum (the .wav to
// the original file byte for byte); a solid entry needs the entries before it; the packed bytes
// fed in pieces as small as one byte and an entry that wraps the window decode the same;
// damaged and cut streams, a refused write and an empty entry end with a plain result, never a
// crash or a hang.
//
// Between them the .wav and the solid archive take every path of the decoder: literals under the
// four busier literal codes, the mode without flag bits (entered, its short copies, left), long
// matches under all three length codes and distance codes and both bonus thresholds, near,
// recent-distance, 32 KiB and repeated matches (the repeat-again bit too), the pattern toggle,
// both short tables, and the recount of the literal list and of the 256-count lists. The
// damaged flagsplace-oob.rar meets the flag code's impossible value 256.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rar_feed.h"
#include "stubs/unrar/RarUnpack.h"
#include "testutil.h"
#include "thirdparty.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using rartest::Feed;

// One packed entry taken from an archive, with the checksum its header records.
struct Entry {
    std::string name;
    Bytes packed;
    uint64_t size = 0;
    bool solid = false; // continues the entry before it
    bool sum16 = false; // old archives record a 16-bit rotating sum, newer ones CRC-32
    uint32_t check = 0;
};

uint32_t le(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

// Entries of an archive in the format of RAR 1.5 to 4 (the "Rar!" marker, then blocks).
std::vector<Entry> EntriesOfBlocks(const Bytes& a) {
    std::vector<Entry> out;
    size_t at = 7;
    while (at + 7 <= a.size()) {
        const unsigned type = a[at + 2], flags = le(a, at + 3, 2), headSize = le(a, at + 5, 2);
        uint64_t dataSize = 0;
        if (type == 0x74) {
            Entry e;
            dataSize = le(a, at + 7, 4);
            e.size = le(a, at + 11, 4);
            e.check = le(a, at + 16, 4);
            const unsigned nameSize = le(a, at + 26, 2);
            const size_t nameAt = at + 32 + ((flags & 0x100) ? 8 : 0);
            e.name.assign(a.begin() + static_cast<long>(nameAt),
                          a.begin() + static_cast<long>(nameAt + nameSize));
            e.solid = (flags & 0x10) != 0;
            EXPECT_EQ(a.at(at + 24), 15) << e.name << ": not a version 1.5 entry";
            const auto from = a.begin() + static_cast<long>(at + headSize);
            e.packed.assign(from, from + static_cast<long>(dataSize));
            out.push_back(std::move(e));
        } else if (type == 0x7B) {
            break;
        } else if (flags & 0x8000) {
            dataSize = le(a, at + 7, 4);
        }
        if (headSize < 7) break;
        at += headSize + dataSize;
    }
    return out;
}

// Entries of an archive in the older format ("RE~^"): a 7-byte main header whose flag 0x08 makes
// every entry after the first continue the one before, then per entry 21 bytes (packed size,
// size, 16-bit sum, header size, time, attributes, flags, version, name length, method) and
// the name.
std::vector<Entry> EntriesOfOldFormat(const Bytes& a) {
    std::vector<Entry> out;
    const bool solid = (a.at(6) & 0x08) != 0;
    size_t at = le(a, 4, 2);
    while (at + 21 <= a.size()) {
        Entry e;
        const uint32_t packed = le(a, at, 4);
        e.size = le(a, at + 4, 4);
        e.check = le(a, at + 8, 2);
        e.sum16 = true;
        const unsigned headSize = le(a, at + 10, 2), nameSize = a.at(at + 19);
        e.name.assign(a.begin() + static_cast<long>(at + 21),
                      a.begin() + static_cast<long>(at + 21 + nameSize));
        e.solid = solid && !out.empty();
        const auto from = a.begin() + static_cast<long>(at + headSize);
        e.packed.assign(from, from + static_cast<long>(packed));
        out.push_back(std::move(e));
        at += headSize + packed;
    }
    return out;
}

std::vector<Entry> EntriesOf(const fs::path& archive) {
    const Bytes a = pvtest::readBytes(archive);
    if (a.size() >= 4 && std::memcmp(a.data(), "RE~^", 4) == 0) return EntriesOfOldFormat(a);
    return EntriesOfBlocks(a);
}

uint32_t Checksum(const Entry& e, const Bytes& data) {
    if (!e.sum16) return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    uint32_t s = 0;
    for (uint8_t b : data) {
        s = (s + b) & 0xFFFF;
        s = ((s << 1) | (s >> 15)) & 0xFFFF;
    }
    return s;
}

struct Decoded {
    rar::TResult result;
    Bytes data;
};

Decoded Unpack(rar::TUnpacker& u, const Entry& e, bool solid, size_t piece = size_t{1} << 20,
               uint64_t size = 0) {
    Decoded d;
    d.result = u.Unpack(15, solid, size ? size : e.size, Feed(e.packed, piece), rartest::Collect(d.data));
    return d;
}

const char* const kAudio = "rar/junrar/audio";

Bytes OriginalWav(const fs::path& audio) {
    return pvtest::readBytes(audio / "BoatModernEnglish.wav");
}

// The first entry of the DOS 1.5 sample: the .wav.
Entry WavEntry(const fs::path& audio) {
    const auto entries = EntriesOf(audio / "BoatModernEnglish-regular-unpack15-dos.rar");
    EXPECT_FALSE(entries.empty());
    return entries.empty() ? Entry{} : entries.front();
}

// ---- Whole archives -----------------------------------------------------------------------------

struct ArchiveCase {
    const char* dir;
    const char* file;
    std::vector<std::string> names;
    bool hasWav;                // its first entry is BoatModernEnglish.wav
    const char* firstTextStart; // the start of the entry after it (or of the first, if no .wav)
};

TEST(RarUnpack15, EveryEntryOfRarMadeArchivesDecodesToItsChecksum) {
    const std::vector<ArchiveCase> cases = {
        {kAudio,
         "BoatModernEnglish-regular-unpack15-dos.rar",
         {"BOATMO~1.WAV", "LICENSE.TXT"},
         true,
         "UofG Language Modules, CC BY-SA 4.0"},
        {kAudio,
         "BoatModernEnglish-regular-unpack15-win.rar",
         {"BoatModernEnglish.wav", "LICENSE.txt"},
         true,
         "UofG Language Modules, CC BY-SA 4.0"},
        // Solid: the second and third entries continue the first's window, lists and averages.
        {"rar/junrar",
         "rar14-solid.rar",
         {"BIG.TXT", "SECOND.TXT", "THIRD.TXT"},
         false,
         "fixture fixture window"},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.file);
        PV_NEED_THIRD_PARTY(dir, c.dir);
        const auto entries = EntriesOf(dir / c.file);
        ASSERT_EQ(entries.size(), c.names.size());
        rar::TUnpacker u;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.name, c.names[i]);
            const Decoded d = Unpack(u, e, e.solid);
            ASSERT_EQ(d.result, rar::TResult::Ok);
            ASSERT_EQ(d.data.size(), e.size);
            EXPECT_EQ(Checksum(e, d.data), e.check);
            if (c.hasWav && i == 0) {
                EXPECT_TRUE(d.data == OriginalWav(dir)) << "differs from BoatModernEnglish.wav";
            }
            if (i == (c.hasWav ? 1u : 0u)) {
                EXPECT_EQ(std::string(d.data.begin(), d.data.end()).rfind(c.firstTextStart, 0), 0u);
            }
        }
    }
}

TEST(RarUnpack15, ASolidEntryNeedsTheEntriesBeforeIt) {
    PV_NEED_THIRD_PARTY(dir, "rar/junrar");
    const auto entries = EntriesOf(dir / "rar14-solid.rar");
    ASSERT_EQ(entries.size(), 3u);
    const Entry& second = entries[1];
    ASSERT_TRUE(second.solid);

    struct Case {
        const char* what;
        bool decodeFirst;
        bool solid;
        bool matches;
    };
    const Case cases[] = {
        {"after the first, continuing it", true, true, true},
        {"alone, from a fresh state", false, false, false},
        {"after the first, but starting afresh", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rar::TUnpacker u;
        if (c.decodeFirst) {
            ASSERT_EQ(Unpack(u, entries[0], false).result, rar::TResult::Ok);
        }
        const Decoded d = Unpack(u, second, c.solid);
        EXPECT_EQ(d.result == rar::TResult::Ok && Checksum(second, d.data) == second.check, c.matches);
    }
}

// ---- How the input arrives and where the window stands ------------------------------------------

TEST(RarUnpack15, PackedBytesInPiecesDecodeTheSame) {
    PV_NEED_THIRD_PARTY(audio, kAudio);
    const Entry wav = WavEntry(audio);
    const Bytes original = OriginalWav(audio);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4095}}) {
        SCOPED_TRACE(piece);
        rar::TUnpacker u;
        const Decoded d = Unpack(u, wav, false, piece);
        EXPECT_EQ(d.result, rar::TResult::Ok);
        EXPECT_TRUE(d.data == original);
    }
}

// A decoder that has not decoded anything yet, asked to continue, starts from the initial state
// at wherever the window stands: an entry started near the window's end runs over its turn.
TEST(RarUnpack15, AnEntryRunningOverTheWindowsEndDecodesTheSame) {
    PV_NEED_THIRD_PARTY(audio, kAudio);
    const Entry wav = WavEntry(audio);
    const Bytes original = OriginalWav(audio);
    for (size_t before : {size_t{1}, size_t{300}, size_t{40000}, original.size() - 1}) {
        SCOPED_TRACE(before);
        rar::TWindow w;
        w.Pos = rar::TWindow::kSize - before;
        rar::TBitInput in(Feed(wav.packed));
        Bytes out;
        const auto sink = rar::TSink([&](const uint8_t* p, size_t n) {
            out.insert(out.end(), p, p + n);
            return true;
        });
        EXPECT_EQ(rar::MakeDecoder15()->Unpack(in, w, wav.size, true, sink), rar::TResult::Ok);
        EXPECT_TRUE(out == original);
        EXPECT_EQ(w.Pos, (original.size() - before) & rar::TWindow::kMask);
    }
}

// ---- Damage ---------------------------------------------------------------------------------

TEST(RarUnpack15, DamagedOrCutStreamsEndWithAPlainResult) {
    PV_NEED_THIRD_PARTY(audio, kAudio);
    const fs::path abnormal = pvtest::ThirdPartyDir("rar/junrar/abnormal");
    const Entry wav = WavEntry(audio);

    Entry cut = wav;
    cut.packed.resize(2000);
    Entry noise = wav;
    noise.packed = pvtest::randomBytes(5000, 7);

    struct Case {
        const char* what;
        Entry entry;
        uint64_t size; // 0: the entry's own
        bool badData;  // else decodes to full size with a wrong checksum
    };
    std::vector<Case> cases = {
        {"cut after 2000 bytes", cut, 0, true},
        {"more bytes wanted than the stream holds", wav, 10u << 20, true},
        {"random bytes", noise, 1u << 20, true},
    };
    // Made from the DOS sample by changing a flag-byte code at the start and one distance.
    if (fs::is_directory(abnormal)) {
        for (const char* f : {"flagsplace-oob.rar", "void-dist-v15.rar"}) {
            const auto entries = EntriesOf(abnormal / f);
            ASSERT_FALSE(entries.empty()) << f;
            cases.push_back({f, entries.front(), 0, false});
        }
    } else {
        std::printf("third-party samples absent: %s\n", abnormal.string().c_str());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rar::TUnpacker u;
        const Decoded d = Unpack(u, c.entry, false, size_t{1} << 20, c.size);
        if (c.badData) {
            EXPECT_EQ(d.result, rar::TResult::BadData);
            EXPECT_LE(d.data.size(), c.size ? c.size : c.entry.size);
        } else {
            EXPECT_EQ(d.result, rar::TResult::Ok);
            EXPECT_EQ(d.data.size(), c.entry.size);
            EXPECT_NE(Checksum(c.entry, d.data), c.entry.check);
        }
        // The unpacker is still usable: the next non-solid entry decodes right.
        const Decoded after = Unpack(u, wav, false);
        EXPECT_EQ(after.result, rar::TResult::Ok);
        EXPECT_EQ(Checksum(wav, after.data), wav.check);
    }
}

// A distance reaching before an entry's first byte reads zeros, as from a fresh window, and
// never what an earlier, unrelated entry left in the window.
TEST(RarUnpack15, ADistanceBeforeTheFirstByteReadsZerosNotAnEarlierEntry) {
    PV_NEED_THIRD_PARTY(abnormal, "rar/junrar/abnormal");
    PV_NEED_THIRD_PARTY(audio, kAudio);
    const auto entries = EntriesOf(abnormal / "void-dist-v15.rar");
    ASSERT_FALSE(entries.empty());
    const Bytes original = OriginalWav(audio);
    // The damaged match starts at byte 34759 with a distance one past everything made so far:
    // its first byte comes from before the start, the next four from the entry's first bytes.
    const size_t at = 34759;
    for (bool afterAnother : {false, true}) {
        SCOPED_TRACE(afterAnother ? "after another entry" : "first in the unpacker");
        rar::TUnpacker u;
        if (afterAnother) {
            ASSERT_EQ(Unpack(u, WavEntry(audio), false).result, rar::TResult::Ok);
        }
        const Decoded d = Unpack(u, entries.front(), false);
        ASSERT_EQ(d.data.size(), original.size());
        EXPECT_TRUE(std::equal(d.data.begin(), d.data.begin() + at, original.begin()));
        EXPECT_EQ(Bytes(d.data.begin() + at, d.data.begin() + at + 5), (Bytes{0, 'R', 'I', 'F', 'F'}));
    }
}

TEST(RarUnpack15, ARefusedWriteStopsAndAnEmptyEntryReadsNothing) {
    PV_NEED_THIRD_PARTY(audio, kAudio);
    const Entry wav = WavEntry(audio);
    rar::TUnpacker u;
    size_t handed = 0;
    EXPECT_EQ(u.Unpack(15, false, wav.size, Feed(wav.packed),
                       [&](const uint8_t*, size_t n) {
                           handed += n;
                           return false;
                       }),
              rar::TResult::WriteError);
    EXPECT_GT(handed, 0u);

    bool asked = false, wrote = false;
    EXPECT_EQ(u.Unpack(
                  15, false, 0,
                  [&](uint8_t*, size_t) -> std::ptrdiff_t {
                      asked = true;
                      return 0;
                  },
                  [&](const uint8_t*, size_t) { return wrote = true; }),
              rar::TResult::Ok);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(wrote);
    // An empty entry in a solid run leaves the state to the next one.
    PV_NEED_THIRD_PARTY(junrar, "rar/junrar");
    const auto solid = EntriesOf(junrar / "rar14-solid.rar");
    ASSERT_EQ(solid.size(), 3u);
    rar::TUnpacker s;
    ASSERT_EQ(Unpack(s, solid[0], false).result, rar::TResult::Ok);
    Entry empty;
    ASSERT_EQ(Unpack(s, empty, true, 1, 0).result, rar::TResult::Ok);
    const Decoded d = Unpack(s, solid[1], true);
    EXPECT_EQ(Checksum(solid[1], d.data), solid[1].check);
}

} // namespace
