// RAR 2.0/2.6 decoding, with RAR 1.5 beside it, checked on archives RAR itself wrote: every
// compressed entry must come out with its stored CRC, the .wav ones byte for byte equal to the
// original recording. The samples exercise LZ blocks whose tables change as kept differences,
// a switch from LZ to audio blocks of two byte channels with kept tables in between, every
// match kind and length class, entries whose packed data spans volumes, and a non-solid entry
// after others (of the same or another version) in one unpacker. Damaged copies of their data
// and hostile archives must end in an error, never a crash or a hang.
//
// No sample exercises: solid 2.0 entries (tables and predictors carried over, a new-table
// header consumed after an entry's last byte), a window turning over (no sample has 4 MiB),
// distances of 256 KiB and more, audio blocks of one, three or four channels, or a switch from
// audio back to LZ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>

#include "archive/aeCommon.h"
#include "rar_feed.h"
#include "stubs/unrar/RarUnpack.h"
#include "testutil.h"
#include "thirdparty.h"

using namespace pvtest;

namespace {

// One file of a RAR 2.x-4 archive: its header's facts and all its packed bytes (the parts of a
// file that spans volumes joined).
struct PackedEntry {
    std::string Name;
    std::uint8_t Version = 0, Method = 0;
    std::uint16_t Flags = 0;
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    std::vector<std::uint8_t> Packed;
};

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
    return v;
}

// Walks the blocks of each volume in turn; folders are left out.
std::vector<PackedEntry> readEntries(const std::vector<fs::path>& volumes) {
    std::vector<PackedEntry> entries;
    for (const fs::path& v : volumes) {
        const std::vector<std::uint8_t> b = readBytes(v);
        const std::uint8_t marker[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
        if (b.size() < 7 || std::memcmp(b.data(), marker, 7) != 0) {
            ADD_FAILURE() << v << ": no RAR marker";
            return {};
        }
        std::size_t at = 7;
        while (at + 7 <= b.size()) {
            const std::uint8_t type = b[at + 2];
            const auto flags = static_cast<std::uint16_t>(le(b, at + 3, 2));
            const std::size_t headSize = le(b, at + 5, 2);
            if (headSize < 7 || at + headSize > b.size()) break;
            std::size_t dataSize = (type == 0x74 || (flags & 0x8000)) ? le(b, at + 7, 4) : 0;
            if (type == 0x74) {
                const bool large = (flags & 0x100) != 0;
                const std::size_t nameAt = at + (large ? 40 : 32);
                std::string name(b.begin() + static_cast<std::ptrdiff_t>(nameAt),
                                 b.begin() + static_cast<std::ptrdiff_t>(nameAt + le(b, at + 26, 2)));
                name = name.substr(0, name.find('\0'));
                const std::vector<std::uint8_t> packed(
                    b.begin() + static_cast<std::ptrdiff_t>(at + headSize),
                    b.begin() + static_cast<std::ptrdiff_t>(at + headSize + dataSize));
                if ((flags & 0x01) && !entries.empty()) { // the rest of the file begun in the last volume
                    auto& last = entries.back();
                    last.Packed.insert(last.Packed.end(), packed.begin(), packed.end());
                    last.Crc = le(b, at + 16, 4); // the file's CRC is in its last part's header
                } else if ((flags & 0xE0) != 0xE0) {
                    PackedEntry e;
                    e.Name = name;
                    e.Flags = flags;
                    e.Size = le(b, at + 11, 4);
                    e.Crc = le(b, at + 16, 4);
                    e.Version = b[at + 24];
                    e.Method = b[at + 25];
                    e.Packed = packed;
                    entries.push_back(std::move(e));
                }
            }
            if (type == 0x7B) break; // end of this volume
            at += headSize + dataSize;
        }
    }
    return entries;
}

bool isWav(const std::string& name) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n.size() > 4 && n.compare(n.size() - 4, 4, ".wav") == 0;
}

struct Decoded {
    rar::TResult Result = rar::TResult::Ok;
    std::vector<std::uint8_t> Data;
};

// Decodes one entry with u, its packed bytes handed over Chunk at a time.
Decoded decode(rar::TUnpacker& u, const PackedEntry& e, const std::vector<std::uint8_t>& packed,
               std::size_t chunk = 4093) {
    Decoded d;
    d.Result = u.Unpack(e.Version, (e.Flags & 0x10) != 0, e.Size, rartest::Feed(packed, chunk),
                        rartest::Collect(d.Data));
    return d;
}
Decoded decode(rar::TUnpacker& u, const PackedEntry& e) {
    return decode(u, e, e.Packed);
}

// The entry came out whole and right: its size, its CRC and, for the recording, its bytes.
void expectExact(const Decoded& d, const PackedEntry& e, const std::vector<std::uint8_t>& wav) {
    ASSERT_EQ(d.Result, rar::TResult::Ok) << e.Name;
    ASSERT_EQ(d.Data.size(), e.Size) << e.Name;
    EXPECT_EQ(Crc32Of(d.Data.data(), d.Data.size()), e.Crc) << e.Name;
    if (isWav(e.Name)) {
        EXPECT_TRUE(d.Data == wav) << e.Name << ": not the original recording";
    }
}

struct Sample {
    const char* what;
    std::vector<const char*> volumes;   // under rar/
    std::vector<std::uint8_t> versions; // the unpacking versions its compressed entries use
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        {"2.0, LZ then audio blocks of two channels",
         {"junrar/audio/BoatModernEnglish-audio-text-unpack20.rar"},
         {20}},
        {"2.0, LZ only", {"junrar/audio/BoatModernEnglish-regular-unpack20.rar"}, {20}},
        {"2.0, files spanning volumes, 1 MiB dictionary",
         {"volumes/Rar2.multi.rar", "volumes/Rar2.multi.r00", "volumes/Rar2.multi.r01",
          "volumes/Rar2.multi.r02", "volumes/Rar2.multi.r03", "volumes/Rar2.multi.r04",
          "volumes/Rar2.multi.r05"},
         {20}},
        {"1.5, DOS", {"junrar/audio/BoatModernEnglish-regular-unpack15-dos.rar"}, {15}},
        {"1.5, Windows", {"junrar/audio/BoatModernEnglish-regular-unpack15-win.rar"}, {15}},
    };
    return all;
}

std::vector<PackedEntry> compressedEntries(const fs::path& root, const Sample& s) {
    std::vector<fs::path> paths;
    for (const char* v : s.volumes) paths.push_back(root / v);
    std::vector<PackedEntry> out;
    for (auto& e : readEntries(paths))
        if (e.Method != '0') out.push_back(std::move(e));
    return out;
}

// The entry of a sample whose name ends as given.
PackedEntry entryOf(const fs::path& root, std::size_t sample, bool wav) {
    for (auto& e : compressedEntries(root, samples()[sample]))
        if (isWav(e.Name) == wav) return e;
    ADD_FAILURE() << samples()[sample].what << ": no such entry";
    return {};
}

} // namespace

TEST(RarUnpack20, SampleEntriesComeOutExactly) {
    PV_NEED_THIRD_PARTY(root, "rar");
    const auto wav = readBytes(root / "junrar/audio/BoatModernEnglish.wav");
    ASSERT_EQ(wav.size(), 56464u);
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.what);
        const auto entries = compressedEntries(root, s);
        ASSERT_FALSE(entries.empty());
        rar::TUnpacker u; // one per archive, as the extractor has it
        for (const PackedEntry& e : entries) {
            SCOPED_TRACE(e.Name);
            EXPECT_NE(std::find(s.versions.begin(), s.versions.end(), e.Version), s.versions.end())
                << "version " << int{e.Version};
            expectExact(decode(u, e), e, wav);
        }
    }
}

// However the packed bytes arrive (a byte at a time, in odd pieces, all at once), the same
// bytes come out: the bit reader's refills fall at every kind of place.
TEST(RarUnpack20, PackedBytesInPiecesOfAnySize) {
    PV_NEED_THIRD_PARTY(root, "rar");
    const auto wav = readBytes(root / "junrar/audio/BoatModernEnglish.wav");
    const PackedEntry audio = entryOf(root, 0, true), lz = entryOf(root, 1, true);
    for (const PackedEntry* e : {&audio, &lz})
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{65536}, e->Packed.size()}) {
            SCOPED_TRACE(testing::Message() << e->Name << " in pieces of " << chunk);
            rar::TUnpacker u;
            expectExact(decode(u, *e, e->Packed, chunk), *e, wav);
        }
}

// A non-solid entry starts afresh whatever ran before it in the same unpacker: another 2.0
// entry (its audio channels, predictor weights, tables and window position left behind), or a
// 1.5 one sharing the window.
TEST(RarUnpack20, NonSolidEntriesStartAfreshInOneUnpacker) {
    PV_NEED_THIRD_PARTY(root, "rar");
    const auto wav = readBytes(root / "junrar/audio/BoatModernEnglish.wav");
    const PackedEntry audio = entryOf(root, 0, true), lz = entryOf(root, 1, true),
                      v15 = entryOf(root, 3, true);
    const std::vector<PackedEntry> multi = compressedEntries(root, samples()[2]);
    ASSERT_EQ(multi.size(), 3u);
    struct Case {
        const char* what;
        std::vector<const PackedEntry*> order;
    };
    const Case cases[] = {
        {"audio twice", {&audio, &audio}},
        {"audio, then LZ, then audio", {&audio, &lz, &audio}},
        {"1.5 between 2.0 entries", {&lz, &v15, &audio, &v15, &lz}},
        {"a volume set's files, then audio", {&multi[0], &multi[1], &multi[2], &audio, &multi[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rar::TUnpacker u;
        for (const PackedEntry* e : c.order) expectExact(decode(u, *e), *e, wav);
    }
}

TEST(RarUnpack20, DamagedDataEndsInAnError) {
    PV_NEED_THIRD_PARTY(root, "rar");
    const auto wav = readBytes(root / "junrar/audio/BoatModernEnglish.wav");
    const PackedEntry goods[] = {entryOf(root, 0, true), entryOf(root, 1, true), entryOf(root, 3, true)};
    for (const PackedEntry& good : goods) {
        SCOPED_TRACE(testing::Message() << good.Name << " (version " << int{good.Version} << ")");
        struct Damage {
            std::string what;
            bool mustFail; // too little data to make the entry from
            std::function<void(std::vector<std::uint8_t>&)> apply;
        };
        std::vector<Damage> damages = {
            {"empty", true, [](auto& p) { p.clear(); }},
            {"one byte", true, [](auto& p) { p.resize(1); }},
            {"half", true, [](auto& p) { p.resize(p.size() / 2); }},
            {"last byte gone", false, [](auto& p) { p.pop_back(); }},
            {"all ones", false, [](auto& p) { std::fill(p.begin(), p.end(), 0xFF); }},
            {"all zeros", false, [](auto& p) { std::fill(p.begin(), p.end(), 0x00); }},
        };
        // The first bytes hold the tables (code lengths and the pre-code): flips there
        // give codes that claim too much of the code space, runs at the wrong place, or
        // lengths no symbol can be read with.
        for (const std::size_t at :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{9}, std::size_t{20},
              std::size_t{40}, good.Packed.size() / 3, good.Packed.size() - 2})
            for (const std::uint8_t mask : {std::uint8_t{0x5A}, std::uint8_t{0x80}, std::uint8_t{0x01}})
                damages.push_back({"byte " + std::to_string(at) + " ^ " + std::to_string(mask), false,
                                   [at, mask](auto& p) { p[at] ^= mask; }});
        for (std::uint32_t seed = 1; seed <= 12; ++seed)
            damages.push_back({"random bytes, seed " + std::to_string(seed), false, [seed](auto& p) {
                                   std::mt19937 rng(seed);
                                   if (seed % 2)
                                       for (auto& b : p) b = static_cast<std::uint8_t>(rng());
                                   else
                                       for (int i = 0; i < 8; ++i)
                                           p[rng() % p.size()] = static_cast<std::uint8_t>(rng());
                               }});
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.what);
            std::vector<std::uint8_t> bad = good.Packed;
            d.apply(bad);
            rar::TUnpacker u;
            const Decoded r = decode(u, good, bad);
            if (d.mustFail || r.Result != rar::TResult::Ok)
                EXPECT_EQ(r.Result, rar::TResult::BadData);
            else // a flip may decode to other bytes, but never to more or fewer
                EXPECT_EQ(r.Data.size(), good.Size);
            // The unpacker is still fit for the next entry.
            expectExact(decode(u, good), good, wav);
        }
    }
}

// A sink that refuses the bytes stops the run as a write error.
TEST(RarUnpack20, RefusedOutputIsAWriteError) {
    PV_NEED_THIRD_PARTY(root, "rar");
    for (const PackedEntry& e : {entryOf(root, 0, true), entryOf(root, 1, true), entryOf(root, 3, true)}) {
        SCOPED_TRACE(e.Name);
        rar::TUnpacker u;
        const rar::TResult r = u.Unpack(e.Version, false, e.Size, rartest::Feed(e.Packed),
                                        [](const std::uint8_t*, std::size_t) { return false; });
        EXPECT_EQ(r, rar::TResult::WriteError);
    }
}

// Archives made to break readers: a match reaching before the first byte of the stream (2.0:
// refused as damage), and 1.5 streams with the same fault or an adaptive table index out of
// range. None passes as a good entry; the untouched entries beside them still come out.
TEST(RarUnpack20, HostileArchivesFailCleanly) {
    PV_NEED_THIRD_PARTY(root, "rar/junrar/abnormal");
    const auto wav = readBytes(root.parent_path() / "audio/BoatModernEnglish.wav");
    struct Case {
        const char* file;
        std::size_t broken; // how many entries are damaged (the first ones)
        bool badData;       // the decoder itself must say so (not only the CRC)
    };
    const Case cases[] = {
        {"void-dist-v20.rar", 1, true},
        {"void-dist-v15.rar", 1, false},
        {"flagsplace-oob.rar", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto entries = readEntries({root / c.file});
        ASSERT_GE(entries.size(), c.broken);
        rar::TUnpacker u;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const PackedEntry& e = entries[i];
            SCOPED_TRACE(e.Name);
            if (e.Method == '0') continue;
            const Decoded d = decode(u, e);
            if (i >= c.broken) {
                expectExact(d, e, wav);
            } else if (c.badData) {
                EXPECT_EQ(d.Result, rar::TResult::BadData);
            } else {
                const bool good = d.Result == rar::TResult::Ok && d.Data.size() == e.Size &&
                                  Crc32Of(d.Data.data(), d.Data.size()) == e.Crc;
                EXPECT_FALSE(good);
            }
        }
    }
}
