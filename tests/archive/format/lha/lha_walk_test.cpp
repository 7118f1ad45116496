// The one walk over LHA headers that the lister, the extractor and the writer share: where the
// first header is, what each step finds and what ends the walk, the names it builds, the
// checksum it works out, and the method table behind the decoders and the writer's ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/aeFormats.h"
#include "archive/aeMsgs.h"
#include "archive/format/lha/aeLha.h"
#include "archive/format/lha/aeLhaHeaders.h"
#include "archive/format/lha/aeLhaWalk.h"
#include "archive/format/lha/aeUnLHA.h"
#include "format/writer_checks.h"
#include "lh1_encoder.h"
#include "lister_util.h"
#include "support/extract_outcome.h"
#include "support/testutil.h"

namespace {

using namespace pvtest;
using Bytes = std::vector<uint8_t>;
using Stop = aehdr::LhaStep::Stop;

// Appends the low n bytes of v, lowest first; v = 0x1234 with n = 2 gives 0x34, 0x12.
void putLe(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Ext {
    uint8_t type;
    std::string data;
};

// The extended headers as stored after the base header: each with its type, its data and the
// next one's size (0 after the last). Returns the first one's size through `first`.
Bytes extChain(const std::vector<Ext>& exts, uint16_t& first) {
    Bytes out;
    first = 0;
    for (size_t i = 0; i < exts.size(); ++i) {
        // Size counts the type byte, the data and the two-byte next-size field. {0x01, "n.txt"} is
        // 1 + 5 + 2 = 8.
        const auto size = static_cast<uint16_t>(1 + exts[i].data.size() + 2);
        if (i == 0) first = size;
        out.push_back(exts[i].type);
        out.insert(out.end(), exts[i].data.begin(), exts[i].data.end());
        // Each header ends with the size of the one after it. The first size therefore belongs in
        // the base header and is handed back through `first`.
        const uint16_t next =
            i + 1 < exts.size() ? static_cast<uint16_t>(1 + exts[i + 1].data.size() + 2) : 0;
        putLe(out, next, 2);
    }
    return out;
}

// A level-1 entry of stored data: the base header names the file, the extended headers follow
// it, and the packed size counts them.
Bytes level1Entry(const std::string& baseName, const std::vector<Ext>& exts, const Bytes& data) {
    uint16_t first = 0;
    const Bytes chain = extChain(exts, first);
    // The first two bytes are placeholders for the header size and checksum, filled in once the
    // base header is complete.
    Bytes h{0, 0};
    h.insert(h.end(), {'-', 'l', 'h', '0', '-'});
    // The packed size covers the extended headers as well as the data, since both follow the base
    // header.
    putLe(h, static_cast<uint32_t>(data.size() + chain.size()), 4);
    putLe(h, static_cast<uint32_t>(data.size()), 4);
    putLe(h, 0x5A8A6000, 4);
    h.push_back(0x20);
    h.push_back(1);
    h.push_back(static_cast<uint8_t>(baseName.size()));
    h.insert(h.end(), baseName.begin(), baseName.end());
    putLe(h, lh1test::crc16(data), 2);
    h.push_back('U');
    putLe(h, first, 2);
    // The size byte counts everything after these two bytes. The checksum is the byte sum, mod
    // 256, of those same bytes. It is taken before the chain is appended, so extended headers are
    // not in the sum.
    h[0] = static_cast<uint8_t>(h.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
    h[1] = sum;
    h.insert(h.end(), chain.begin(), chain.end());
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

// A level-2 entry of stored data whose header is `total` bytes: a name extension, then one of
// an unread type that fills the header out.
Bytes level2Entry(const std::string& name, const Bytes& data, uint16_t total, uint32_t unixTime) {
    // 26 is the level-2 base header up to the first extended size; then comes the name extension.
    // For "l2.txt" and total 256: fixed = 26 + 9 = 35, and the filler holds 256 - 35 - 3 = 218
    // bytes, 3 being its type and next-size bytes.
    const size_t fixed = 26 + (1 + name.size() + 2);
    std::vector<Ext> exts{{0x01, name}, {0x7E, std::string(total - fixed - 3, 'p')}};
    uint16_t first = 0;
    const Bytes chain = extChain(exts, first);
    Bytes h;
    // At level 2 the first two bytes hold the whole header size. 256 is stored as 0x00 0x01, so
    // the entry's first byte is zero without being an end marker.
    putLe(h, total, 2);
    h.insert(h.end(), {'-', 'l', 'h', '0', '-'});
    putLe(h, static_cast<uint32_t>(data.size()), 4);
    putLe(h, static_cast<uint32_t>(data.size()), 4);
    putLe(h, unixTime, 4);
    h.push_back(0x20);
    h.push_back(2);
    putLe(h, lh1test::crc16(data), 2);
    h.push_back('U');
    putLe(h, first, 2);
    h.insert(h.end(), chain.begin(), chain.end());
    // Checks that the filler arithmetic lands exactly on `total`.
    EXPECT_EQ(h.size(), total);
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

Bytes stored(const std::string& name, const std::string& text) {
    const Bytes data = bytesOf(text);
    return lh1test::level0Entry("-lh0-", name, data, data);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Returns up to n bytes from offset o: nothing at or past the end, fewer near it. `a` is captured
// by reference, so it must outlive the Fetch.
aehdr::Fetch memoryFetch(const Bytes& a) {
    return [&a](uint64_t o, size_t n) {
        if (o >= a.size()) return aehdr::Bytes{};
        return aehdr::Bytes(a.data() + o, std::min<size_t>(n, a.size() - static_cast<size_t>(o)));
    };
}

struct Walked {
    uint64_t first = 0;
    std::vector<std::string> names;
    Stop stop = Stop::None;
};

// Finds the first header, then steps from header to header, naming each, until a step reports a
// stop. It returns where it started, the names and the stop.
Walked walk(const Bytes& a) {
    const aehdr::Fetch fetch = memoryFetch(a);
    Walked w;
    w.first = aehdr::lhaFirstHeader(fetch, 0);
    uint64_t offset = w.first;
    for (;;) {
        const aehdr::LhaStep s = aehdr::lhaStepAt(fetch, offset);
        if (s.stop != Stop::None) {
            w.stop = s.stop;
            return w;
        }
        w.names.push_back(LhaEntryName(*s.header));
        offset = s.next;
    }
}

struct WalkCase {
    const char* label;
    Bytes archive;
    uint64_t first;
    std::vector<std::string> names;
    Stop stop;
};

// A 4-byte tail is too short for any header (Short), while 30 bytes of 'x' are long enough to read
// and wrong (Bad). In the table, a lone zero byte gives first header 128.
std::vector<WalkCase> walkCases() {
    const Bytes a = stored("a.txt", "first"), b = stored("b.txt", "second");
    return {
        {"empty file", {}, 0, {}, Stop::End},
        {"end marker only", {0}, 128, {}, Stop::End},
        {"two entries and the end marker", cat({a, b, {0}}), 0, {"a.txt", "b.txt"}, Stop::End},
        {"no end marker", cat({a, b}), 0, {"a.txt", "b.txt"}, Stop::End},
        {"128 zero bytes before the archive", cat({Bytes(128, 0), a, {0}}), 128, {"a.txt"}, Stop::End},
        {"a tail too short for a header", cat({a, bytesOf("tail")}), 0, {"a.txt"}, Stop::Short},
        {"garbage after an entry", cat({a, Bytes(30, 'x')}), 0, {"a.txt"}, Stop::Bad},
        {"a NUL ends a level-0 name",
         cat({stored(std::string("abc\0comment", 11), "x"), {0}}),
         0,
         {"abc"},
         Stop::End},
        {"level 1: folder and name from extended headers, a NUL ends each",
         cat({level1Entry("base.txt",
                          {{0x01, std::string("n.txt\0junk", 10)}, {0x02, std::string("dir\xFFsub\0x", 9)}},
                          bytesOf("one")),
              {0}}),
         0,
         {"dir/sub/n.txt"},
         Stop::End},
        {"level 2: a header of 256 bytes starts with a zero byte, and is no end",
         cat({level2Entry("l2.txt", bytesOf("two"), 256, 1000000000), a, {0}}),
         0,
         {"l2.txt", "a.txt"},
         Stop::End},
        {"level 3 is not read",
         [&] {
             Bytes c = a;
             // Offset 20 of a level-0 header is the level byte (2 + 5 + 4 + 4 + 4 + 1). Level 3
             // must stop the walk at once, with no names.
             c[20] = 3;
             return c;
         }(),
         0,
         {},
         Stop::Bad},
    };
}

TEST(LhaWalk, StepsFromTheFirstHeaderToWhatEndsTheArchive) {
    for (const WalkCase& c : walkCases()) {
        SCOPED_TRACE(c.label);
        const Walked w = walk(c.archive);
        EXPECT_EQ(w.first, c.first);
        EXPECT_EQ(w.names, c.names);
        EXPECT_EQ(static_cast<int>(w.stop), static_cast<int>(c.stop));
    }
}

// The lister and the extractor read the same names from the same walk, a NUL in a name and
// the folder extension included; the writer's scan keeps them under those names too.
TEST(LhaWalk, ListerExtractorAndWriterAgreeOnNames) {
    TempDir t;
    // One entry of each naming kind: a NUL inside a level-0 name, level-1 name and folder
    // extensions (the folder split on 0xFF), and a level-2 name extension.
    const Bytes arc =
        cat({stored(std::string("nul.txt\0comment", 15), "zero"),
             level1Entry("base.txt", {{0x01, std::string("n.txt\0junk", 10)}, {0x02, "dir\xFFsub"}},
                         bytesOf("one")),
             level2Entry("l2.txt", bytesOf("two"), 256, 1000000000),
             {0}});
    writeBytes(t / "x.lzh", arc);
    const std::vector<std::string> want{"nul.txt", "dir/sub/n.txt", "l2.txt"};

    const listertest::Listing listed = listertest::listArchive((t / "x.lzh").string());
    ASSERT_TRUE(listed.ok);
    std::vector<std::string> listerNames;
    for (const auto& e : listed.entries) listerNames.push_back(e.name);
    EXPECT_EQ(listerNames, want);

    TUnLHA u;
    ExtractOutcome x;
    x.listen(u);
    x.run(u, t / "x.lzh", t / "out", false);
    EXPECT_FALSE(x.failed());
    std::vector<std::string> extracted;
    // Paths made relative to the output folder so they compare with the listed names.
    for (const auto& [path, pass] : x.ends)
        extracted.push_back(fs::path(path).lexically_relative(t / "out").string());
    EXPECT_EQ(extracted, want);
    EXPECT_EQ(readFile(t / "out" / "nul.txt"), "zero");
    EXPECT_EQ(readFile(t / "out" / "dir" / "sub" / "n.txt"), "one");
    EXPECT_EQ(readFile(t / "out" / "l2.txt"), "two");

    // Deleting by the listed name finds the entry; the others are kept as they were.
    const WriterRun del = writerRun<TLha>(t / "x.lzh", {"dir/sub/n.txt"}, swDelete, cmStore);
    ASSERT_FALSE(del.o.failed()) << del.o.raised;
    const listertest::Listing after = listertest::listArchive((t / "x.lzh").string());
    ASSERT_EQ(after.entries.size(), 2u);
    EXPECT_EQ(after.entries[0].name, "nul.txt");
    EXPECT_EQ(after.entries[1].name, "l2.txt");
}

// An archive whose zero first byte starts no header is read from 128 bytes on by all three:
// an update keeps its entry rather than taking the zero byte for the end.
TEST(LhaWalk, TheWriterReadsPastAZeroGapAsTheOthersDo) {
    TempDir t;
    writeBytes(t / "x.lzh", cat({Bytes(128, 0), stored("gap.txt", "after the gap"), {0}}));
    writeFile(t / "new" / "c.txt", "new");
    // Adding c.txt rewrites the archive, so gap.txt must survive the rewrite.
    const WriterRun r = writerRun<TLha>(t / "x.lzh", {(t / "new" / "c.txt").string()}, swAdd, cmStore);
    ASSERT_FALSE(r.o.failed()) << r.o.raised;
    const listertest::Listing listed = listertest::listArchive((t / "x.lzh").string());
    ASSERT_EQ(listed.entries.size(), 2u);
    EXPECT_EQ(listed.entries[0].name, "gap.txt");
    EXPECT_EQ(listed.entries[1].name, "c.txt");
}

TEST(LhaWalk, ChecksumIsWorkedOutFromTheOneReadWhenAskedFor) {
    Bytes good = cat({stored("a.txt", "first"), {0}});
    Bytes bad = good;
    // Byte 1 of a level-0 header is its checksum, so changing it makes the sum fail while the rest
    // still reads.
    bad[1] ^= 0x5A;
    const Bytes l2 = cat({level2Entry("l2.txt", bytesOf("two"), 64, 7), {0}});
    struct Case {
        const char* label;
        const Bytes* archive;
        bool holds;
    };
    for (const Case& c : {Case{"level 0, sum right", &good, true}, Case{"level 0, sum wrong", &bad, false},
                          Case{"level 2 has no sum", &l2, true}}) {
        SCOPED_TRACE(c.label);
        int fetches = 0;
        // Wraps the in-memory fetch to count how many reads one header takes.
        const aehdr::Fetch counted = [&](uint64_t o, size_t n) {
            ++fetches;
            return memoryFetch(*c.archive)(o, n);
        };
        // The third argument asks for the checksum to be worked out.
        const auto checked = aehdr::readLhaHeader(counted, 0, true);
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->checksumHolds, c.holds);
        // The fixed part, then (levels 0 and 1) the whole header: never a read for the sum.
        EXPECT_EQ(fetches, c.archive == &l2 ? 3 : 2);
        // Without asking, checksumHolds is true even for the wrong sum.
        const auto unchecked = aehdr::readLhaHeader(memoryFetch(*c.archive), 0);
        ASSERT_TRUE(unchecked);
        EXPECT_TRUE(unchecked->checksumHolds);
    }
}

TEST(LhaWalk, UnixTimeWhereTheHeaderHasOne) {
    const Bytes l0 = cat({stored("a.txt", "x"), {0}});
    // Extension 0x54 holds the Unix time as four little-endian bytes, so 01 02 03 04 reads as
    // 0x04030201.
    const Bytes l1 = cat({level1Entry("b.txt", {{0x54, "\x01\x02\x03\x04"}}, bytesOf("x")), {0}});
    const Bytes l2 = cat({level2Entry("c.txt", bytesOf("x"), 64, 123456789), {0}});
    // A level-0 header has no Unix time, so none is returned.
    EXPECT_FALSE(aehdr::lhaUnixTime(*aehdr::readLhaHeader(memoryFetch(l0), 0)));
    EXPECT_EQ(aehdr::lhaUnixTime(*aehdr::readLhaHeader(memoryFetch(l1), 0)), 0x04030201u);
    EXPECT_EQ(aehdr::lhaUnixTime(*aehdr::readLhaHeader(memoryFetch(l2), 0)), 123456789u);
}

// ---- the method table ----

struct MethodCase {
    const char* id;
    char code;
    aehdr::LhaDecoder decoder;
    int dicBits; // Lzh rows only
    int pBits;
};

TEST(LhaMethods, EveryIdMapsToItsDecoder) {
    using D = aehdr::LhaDecoder;
    // -lh2-, -lh3- and -lh7- have no decoder; -lz4- is stored. Only Lzh rows carry dictionary and
    // position bit counts.
    const MethodCase cases[] = {
        {"-lh0-", '0', D::Stored, 0, 0}, {"-lz4-", '0', D::Stored, 0, 0}, {"-lh1-", '1', D::Lh1, 0, 0},
        {"-lh2-", '2', D::None, 0, 0},   {"-lh3-", '3', D::None, 0, 0},   {"-lh4-", '4', D::Lzh, 12, 4},
        {"-lh5-", '5', D::Lzh, 13, 4},   {"-lh6-", '6', D::Lzh, 15, 5},   {"-lh7-", '7', D::None, 0, 0},
        {"-lhd-", 'd', D::Folder, 0, 0},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.id);
        const aehdr::LhaMethod* m = aehdr::lhaMethod(c.id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, c.id);
        EXPECT_EQ(m->code, c.code);
        EXPECT_EQ(aehdr::lhaMethodCode(c.id), c.code);
        EXPECT_EQ(static_cast<int>(m->decoder), static_cast<int>(c.decoder));
        if (c.decoder == D::Lzh) {
            EXPECT_EQ(m->lzh.dicBits, c.dicBits);
            EXPECT_EQ(m->lzh.pBits, c.pBits);
        }
    }
}

// The name a listing shows for a method code, kept as a digit character or as its value.
TEST(LhaMethods, ListingNamesFollowTheTable) {
    struct Case {
        int code;
        std::string shown;
    };
    TUnLHA any;
    const std::string unsupported = kUnsupportedMethod;
    // A code may arrive as a digit character or as its value; '5' and 5 must give the same name.
    for (const Case& c :
         {Case{'0', "Stored"}, Case{0, "Stored"}, Case{'1', "Frozen-1"}, Case{'4', "Frozen-4"},
          Case{5, "Frozen-5"}, Case{'6', "Frozen-6"}, Case{'7', unsupported}, Case{7, unsupported},
          Case{'d', "Dir"}, Case{'l', "Link"}, Case{'?', unsupported}, Case{200, unsupported}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LhaMethods(any, c.code, 0), c.shown);
    }
}

TEST(LhaMethods, AllFiveBytesOfTheIdCount) {
    // Each id differs from a known one in a single byte, in case or in length, or is empty. All
    // must be unknown, so the match takes all five bytes and nothing more.
    for (const char* id : {"-lh5x", "xlh5-", "-lH5-", "-lh8-", "-lz5-", "-lzs-", "-lh5", "-lh5--", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(aehdr::lhaMethod(id), nullptr);
        EXPECT_EQ(aehdr::lhaMethodCode(id), aehdr::kLhaUnknownMethod);
    }
}

TEST(LhaMethods, TheWritersMethodsComeFromTheTable) {
    struct Case {
        char code;
        const char* id;
        bool written;
        int dicBits;
    };
    for (const Case& c :
         {Case{'0', "-lh0-", false, 0}, Case{'5', "-lh5-", true, 13}, Case{'6', "-lh6-", true, 15}}) {
        SCOPED_TRACE(c.id);
        const aehdr::LhaMethod* m = aehdr::lhaMethodOfCode(c.code);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, c.id);
        EXPECT_EQ(m->written, c.written);
        if (c.written) {
            EXPECT_EQ(m->encode.dicBits, c.dicBits);
        }
        // Bytes 2 to 6 of the header the writer formats must hold the table's id for that code.
        const Bytes h = TLha::FormatHeader(c.code, 0, 0, 0, 0x20, "n", 0);
        EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), c.id);
    }
}

} // namespace
