// TUnGZIP against files written at test time by gzip (with and without a name, several
// members), python3 (comment, extra field, header CRC) and compress (-b9 to -b16); .tar.gz
// through the tar extractor without an intermediate file; damaged input.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/aeCommon.h"
#include "archive/codec/aeDecodeIo.h"
#include "archive/format/gzip/aeUnGZIP.h"
#include "archive/format/tar/aeUnTAR.h"
#include "extract_outcome.h"
#include "samples.h"
#include "testutil.h"
#include "tests/archive/lister_util.h"
#include "zlibutil.h"

using namespace pvtest;

namespace {

using Outcome = ExtractOutcome;

// Attaches a fresh Outcome as listener before running, so every callback fired during the run is
// recorded. It returns the Outcome by value, so ends and errors stay readable after the extractor
// is gone. `test` is passed straight to run.
Outcome runGz(TUnGZIP& u, const fs::path& archive, const fs::path& out, bool test = false) {
    Outcome o;
    o.listen(u);
    o.run(u, archive, out, test);
    return o;
}

// Overload for tests that need no set-up on the extractor, such as a tar extractor: it builds a
// default TUnGZIP and forwards.
Outcome runGz(const fs::path& archive, const fs::path& out, bool test = false) {
    TUnGZIP u;
    return runGz(u, archive, out, test);
}

// gzip stores the input's name in the header by default, so named.gz carries "orig.txt". The -n
// option leaves the name out, so plain.txt.gz makes the extractor name its output after the
// archive minus ".gz".
TEST(UnGzipPeer, StoredNameOrTheArchiveNameWithoutItsExtension) {
    PV_REQUIRE_PEER("gzip");
    TempDir t;
    const auto data = bytesOf(sampleText(100000, 3));
    writeBytes(t / "in" / "orig.txt", data);
    ASSERT_EQ(run("gzip -c orig.txt > ../named.gz", t / "in").status, 0);
    ASSERT_EQ(run("gzip -n -c orig.txt > ../plain.txt.gz", t / "in").status, 0);

    const Outcome a = runGz(t / "named.gz", t / "a");
    EXPECT_FALSE(a.failed());
    EXPECT_EQ(readBytes(t / "a" / "orig.txt"), data);

    const Outcome b = runGz(t / "plain.txt.gz", t / "b");
    EXPECT_FALSE(b.failed());
    EXPECT_EQ(filesIn(t / "b"), std::vector<std::string>{"plain.txt"});
    EXPECT_EQ(readBytes(t / "b" / "plain.txt"), data);

    // Test mode: the one end is still reported, yet the output folder is never created.
    const Outcome c = runGz(t / "named.gz", t / "c", true);
    EXPECT_FALSE(c.failed());
    ASSERT_EQ(c.ends.size(), 1u);
    EXPECT_FALSE(fs::exists(t / "c"));
}

TEST(UnGzipPeer, EveryMemberOfAConcatenatedFile) {
    PV_REQUIRE_PEER("gzip");
    TempDir t;
    const auto one = bytesOf(sampleText(30000, 1));
    const auto two = randomBytes(40000, 2);
    writeBytes(t / "one", one);
    writeBytes(t / "two", two);
    // Three members are appended into one file, the second at gzip's fastest level.
    ASSERT_EQ(
        run("gzip -c one > all.gz && gzip -1 -c two >> all.gz && gzip -c one >> all.gz", t.path()).status, 0);
    std::vector<uint8_t> want = one;
    want.insert(want.end(), two.begin(), two.end());
    want.insert(want.end(), one.begin(), one.end());
    const Outcome x = runGz(t / "all.gz", t / "out");
    EXPECT_FALSE(x.failed());
    // All three members come out as one file, named after the first member's stored name, in the
    // order they were written.
    EXPECT_EQ(readBytes(t / "out" / "one"), want);

    // A damaged middle member fails the whole file.
    auto raw = readBytes(t / "all.gz");
    const uint8_t magic[] = {0x1F, 0x8B, 8};
    // The search starts at offset 10, past the first member's fixed header, and looks for the next
    // magic and method bytes. ASSERT_LT fails the test if nothing matched, because std::search
    // then returns end and `second` equals raw.size().
    const auto second =
        static_cast<size_t>(std::search(raw.begin() + 10, raw.end(), magic, magic + 3) - raw.begin());
    ASSERT_LT(second, raw.size());
    // 200 bytes into the second member lies past its header (10 bytes plus "two" and its NUL), so
    // the flip lands in deflate data. The whole file must then fail and leave no output, not even
    // the first member's bytes.
    raw[second + 200] ^= 0x10;
    writeBytes(t / "bad.gz", raw);
    const Outcome y = runGz(t / "bad.gz", t / "bad");
    ASSERT_EQ(y.ends.size(), 1u);
    EXPECT_FALSE(y.ends[0].second);
    EXPECT_TRUE(filesIn(t / "bad").empty());
}

// Comment, extra field and header CRC, which gzip itself does not write.
TEST(UnGzipPeer, CommentExtraFieldAndHeaderCrc) {
    PV_REQUIRE_PEER("python3");
    TempDir t;
    // Builds each member by hand. Flags are FEXTRA 0x04, FNAME 0x08, FCOMMENT 0x10, and FHCRC 0x02
    // when asked for. The header CRC is the low 16 bits of the CRC-32 of every header byte before
    // it, and the bad variant XORs 1 into it. The body is raw deflate (wbits -15), followed by
    // CRC-32 and length as little-endian 32-bit words.
    const std::string py = R"(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
def member(name, comment, extra, hcrc, bad=False):
    flags = 0x04 | 0x08 | 0x10 | (0x02 if hcrc else 0)
    h = b'\x1f\x8b\x08' + bytes([flags]) + struct.pack('<I', 1700000000) + b'\x00\x03'
    h += struct.pack('<H', len(extra)) + extra + name + b'\x00' + comment + b'\x00'
    if hcrc:
        c = zlib.crc32(h) & 0xffff
        h += struct.pack('<H', c ^ (1 if bad else 0))
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = co.compress(data) + co.flush()
    return h + body + struct.pack('<II', zlib.crc32(data) & 0xffffffff, len(data) & 0xffffffff)
open(sys.argv[2], 'wb').write(member(b'inner.txt', b'a comment', b'AB\x04\x00wxyz', True))
open(sys.argv[3], 'wb').write(member(b'inner.txt', b'a comment', b'AB\x04\x00wxyz', True, True))
)";
    const auto data = bytesOf(sampleText(20000, 4));
    writeBytes(t / "data", data);
    writeFile(t / "mk.py", py);
    ASSERT_EQ(run("python3 mk.py data good.gz bad.gz", t.path()).status, 0);
    // When gzip is present it must accept good.gz, so a later failure points at our extractor
    // rather than the fixture.
    if (havePeer("gzip")) {
        ASSERT_EQ(run("gzip -t good.gz", t.path()).status, 0);
    }
    const Outcome x = runGz(t / "good.gz", t / "out");
    EXPECT_FALSE(x.failed());
    EXPECT_EQ(readBytes(t / "out" / "inner.txt"), data);

    const Outcome y = runGz(t / "bad.gz", t / "bad");
    EXPECT_TRUE(y.hasError(25237)); // Header CRC error
    EXPECT_TRUE(filesIn(t / "bad").empty());
}

TEST(UnGzipPeer, EncryptedFlagIsPasswordProtected) {
    TempDir t;
    // Flag byte 0x20 sets a bit the other tests never use. The rest is a complete empty member:
    // bytes 3,0 are an empty final fixed-Huffman block, then CRC 0 and size 0. So the flag alone
    // must cause error 25290.
    std::vector<uint8_t> raw = {0x1F, 0x8B, 8, 0x20, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    writeBytes(t / "p.gz", raw);
    const Outcome x = runGz(t / "p.gz", t / "out");
    EXPECT_TRUE(x.hasError(25290));
    EXPECT_TRUE(filesIn(t / "out").empty());
}

// One member with the header fields asked for and `data` in a stored deflate block.
std::vector<uint8_t> gzipMember(uint8_t method, uint8_t flags, const std::string& name,
                                const std::vector<uint8_t>& data, bool badHeaderCrc = false) {
    // Ten fixed bytes: magic, method, flags, a four-byte time stamp, XFL 0 and OS 3. The optional
    // fields follow in the order the flag bits require.
    std::vector<uint8_t> m = {0x1F, 0x8B, method, flags, 0x00, 0xF1, 0x53, 0x65, 0, 3};
    // FEXTRA: a two-byte length of 4, then the four bytes of one subfield "AB" whose own length is
    // 0.
    if (flags & 0x04) m.insert(m.end(), {4, 0, 'A', 'B', 0, 0});
    if (flags & 0x08) {
        m.insert(m.end(), name.begin(), name.end());
        m.push_back(0);
    }
    if (flags & 0x10) m.insert(m.end(), {'n', 'o', 't', 'e', 0});
    // FHCRC covers every header byte so far. badHeaderCrc flips the lowest bit of the low byte,
    // which is enough for error 25237.
    if (flags & 0x02) {
        const uint32_t c = static_cast<uint32_t>(crc32(0, m.data(), static_cast<uInt>(m.size())));
        m.push_back(static_cast<uint8_t>(c ^ (badHeaderCrc ? 1 : 0)));
        m.push_back(static_cast<uint8_t>(c >> 8));
    }
    // A single stored block: byte 1 sets BFINAL with BTYPE 00, then LEN and its one's complement
    // NLEN. Data must stay under 65536 bytes because n is 16 bits; for 12 bytes the block header
    // is 1, 0x0C, 0x00, 0xF3, 0xFF.
    const auto n = static_cast<uint16_t>(data.size());
    m.insert(m.end(), {1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    m.insert(m.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    // Trailer: CRC-32 of the data, then its length, each as four little-endian bytes.
    for (uint32_t v : {crc, static_cast<uint32_t>(data.size())})
        for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return m;
}

// The lister reads a member header by the extractor's rules: what the extractor refuses to
// decode (a method, a flag, a wrong header CRC) is still listed as it stands, and a name is cut
// where the extractor cuts it, however long it is.
TEST(UnGzipHeader, ListerShowsWhatTheExtractorReads) {
    const auto data = bytesOf("member data\n");
    // The expected listed name in that case is the first 4096 of these 200000 bytes.
    const std::string huge(200000, 'n'); // longer than any window read ahead
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string listedName;
        int method;
        bool encrypted;
        int extractError; // 0: extracts
    };
    // 0x1E sets FHCRC, FEXTRA, FNAME and FCOMMENT; 0x28 is FNAME plus the 0x20 flag. Method 7 is
    // anything other than deflate's 8.
    const std::vector<Case> cases = {
        {"extra, name, comment and header CRC", gzipMember(8, 0x1E, "inner.txt", data), "inner.txt", 8, false,
         0},
        {"a wrong header CRC", gzipMember(8, 0x1E, "inner.txt", data, true), "inner.txt", 8, false, 25237},
        {"another method", gzipMember(7, 0x08, "inner.txt", data), "inner.txt", 7, false, 25326},
        {"the encryption flag", gzipMember(8, 0x28, "inner.txt", data), "inner.txt", 8, true, 25290},
        {"a name beyond every window", gzipMember(8, 0x08, huge, data), std::string(4096, 'n'), 8, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        writeBytes(t / "x.gz", c.file);
        const listertest::Listing l = listertest::listArchive((t / "x.gz").string());
        ASSERT_TRUE(l.ok);
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, c.listedName);
        EXPECT_EQ(l.entries[0].method, c.method);
        EXPECT_EQ(l.entries[0].encrypted, c.encrypted);
        EXPECT_EQ(l.entries[0].size, static_cast<int64_t>(data.size()));
        if (c.extractError < 0) continue; // a name no file system takes
        const Outcome x = runGz(t / "x.gz", t / "out");
        if (c.extractError == 0) {
            EXPECT_FALSE(x.failed());
            EXPECT_EQ(readBytes(t / "out" / "inner.txt"), data);
        } else {
            EXPECT_TRUE(x.hasError(c.extractError));
            EXPECT_TRUE(filesIn(t / "out").empty());
        }
    }
}

// Every strict prefix of a valid member must fail without leaving a file. This covers the empty
// file and the one missing only the last byte of the size field.
TEST(UnGzipPeer, TruncationAtEveryByteFails) {
    PV_REQUIRE_PEER("gzip");
    TempDir t;
    writeBytes(t / "f.txt", bytesOf(sampleText(3000, 5)));
    ASSERT_EQ(run("gzip -c f.txt > f.gz", t.path()).status, 0);
    const auto raw = readBytes(t / "f.gz");
    // n + 1 < raw.size() stops one byte short of the whole file, which alone must succeed.
    for (size_t n = 0; n + 1 < raw.size(); ++n) {
        writeBytes(t / "cut.gz",
                   std::vector<uint8_t>(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n)));
        // Clears the previous cut's folder so the empty-folder check sees only this run's output.
        fs::remove_all(t / "out");
        const Outcome x = runGz(t / "cut.gz", t / "out");
        EXPECT_TRUE(x.failed()) << "cut at " << n;
        EXPECT_TRUE(filesIn(t / "out").empty()) << "cut at " << n;
    }
}

// ---- .Z ----

class UnGzipCompress : public ::testing::TestWithParam<int> {};

// The parameter is the largest code width passed to compress -b, from 9 to 16.
TEST_P(UnGzipCompress, EveryCodeWidth) {
    PV_REQUIRE_PEER("compress");
    const int bits = GetParam();
    TempDir t;
    // Text that fills the table (so that widths grow and block-mode clears occur), then
    // noise. compress cannot read back its own -b9 output once the 9-bit table is full, so
    // that width gets an input that does not fill it.
    std::vector<uint8_t> data = bytesOf(sampleText(bits == 9 ? 300 : 300000, 6));
    const auto noise = randomBytes(bits == 9 ? 20 : 50000, 7);
    data.insert(data.end(), noise.begin(), noise.end());
    writeBytes(t / "d.bin", data);
    const std::string b = std::to_string(bits);
    ASSERT_EQ(run("compress -b" + b + " -c d.bin > d.bin.Z", t.path()).status, 0);
    // The fixture counts only when compress reads it back itself.
    ASSERT_EQ(run("compress -d -c d.bin.Z | cmp - d.bin", t.path()).status, 0);
    const Outcome x = runGz(t / "d.bin.Z", t / "out");
    EXPECT_FALSE(x.failed());
    EXPECT_EQ(readBytes(t / "out" / "d.bin"), data);
    // Test mode reads the same stream through without writing, and must agree.
    EXPECT_FALSE(runGz(t / "d.bin.Z", t / "tested", true).failed());
    // The lister counts the stream's size without keeping its bytes, and gets the same.
    const listertest::Listing l = listertest::listArchive((t / "d.bin.Z").string());
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].size, static_cast<int64_t>(data.size()));
}

// Range's end is exclusive: eight instances, widths 9 through 16.
INSTANTIATE_TEST_SUITE_P(UnGzipWidths, UnGzipCompress, ::testing::Range(9, 17));

TEST(UnGzipCompressDamaged, BadCodesFailAndWidthsAbove16AreRefused) {
    PV_REQUIRE_PEER("compress");
    TempDir t;
    writeBytes(t / "d.bin", bytesOf(sampleText(50000, 8)));
    ASSERT_EQ(run("compress -c d.bin > d.Z", t.path()).status, 0);
    auto raw = readBytes(t / "d.Z");
    // A code far above the next free one.
    auto bad = raw;
    // A .Z file begins with two magic bytes and a flags byte. Filling bytes 3 to 39 with 0xFF
    // turns the first codes into all-ones codes far beyond any entry yet defined.
    for (size_t i = 3; i < 40; ++i) bad[i] = 0xFF;
    writeBytes(t / "bad.Z", bad);
    const Outcome x = runGz(t / "bad.Z", t / "out");
    ASSERT_EQ(x.ends.size(), 1u);
    EXPECT_FALSE(x.ends[0].second);
    EXPECT_TRUE(filesIn(t / "out").empty());
    // A stream that cannot be counted is listed at its stored size.
    const listertest::Listing l = listertest::listArchive((t / "bad.Z").string());
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].size, static_cast<int64_t>(bad.size()));

    auto wide = raw;
    // The low five bits of byte 2 hold the largest code width. Keeping the top three and writing
    // 17 gives a width the extractor refuses with 25138.
    wide[2] = static_cast<uint8_t>((wide[2] & 0xE0) | 17);
    writeBytes(t / "wide.Z", wide);
    const Outcome y = runGz(t / "wide.Z", t / "wide");
    EXPECT_TRUE(y.hasError(25138));
    EXPECT_TRUE(filesIn(t / "wide").empty());

    // Cut anywhere, the decoder stops cleanly (what it returns has no check value).
    for (size_t n = 0; n < raw.size(); n += 7) {
        ae::SpanSource src{std::span<const uint8_t>(raw.data(), n)};
        ae::InputBuffer in{src};
        ae::CountingSink sink;
        (void)ae::DecodeLzw(in, sink);
    }
}

// ---- .tar.gz ----

TEST(UnGzipTar, TarGzUnpacksInOneRunWithoutALeftoverTar) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    writeBytes(t / "in" / "top.txt", bytesOf("top"));
    writeBytes(t / "in" / "sub" / "deep" / "x.bin", randomBytes(70000, 9));
    // The same tree is packed twice, so both the .tar.gz and .tgz names are tried on equal
    // content.
    ASSERT_EQ(run("tar czf ../x.tar.gz top.txt sub && tar czf ../y.tgz top.txt sub", t / "in").status, 0);
    for (const char* name : {"x.tar.gz", "y.tgz"}) {
        SCOPED_TRACE(name);
        TUnGZIP g;
        TUnTAR tar;
        // With UnTar set, the decompressed stream goes straight to the tar extractor, whose OnEnd
        // fires once per file. The test expects two ends and no .tar left in the output.
        g.UnTar = &tar;
        std::vector<std::string> tarEnds;
        tar.OnEnd = [&](TZipCommon&, const std::string& fn, bool pass) {
            EXPECT_TRUE(pass);
            tarEnds.push_back(fn);
        };
        const fs::path out = t / (std::string("out-") + name);
        const Outcome x = runGz(g, t / name, out);
        EXPECT_FALSE(x.failed());
        EXPECT_EQ(tarEnds.size(), 2u);
        EXPECT_EQ(filesIn(out), (std::vector<std::string>{"sub/deep/x.bin", "top.txt"}));
        EXPECT_EQ(readBytes(out / "sub" / "deep" / "x.bin"), readBytes(t / "in" / "sub" / "deep" / "x.bin"));
    }
    // A plain .gz with a tar extractor set is still just a file.
    writeBytes(t / "p.txt", bytesOf("not a tar"));
    // -k keeps p.txt beside the new p.txt.gz, and the member stores the name "p.txt".
    ASSERT_EQ(run("gzip -k p.txt", t.path()).status, 0);
    TUnGZIP g;
    g.UseOwnTar();
    const Outcome y = runGz(g, t / "p.txt.gz", t / "plain");
    EXPECT_FALSE(y.failed());
    EXPECT_EQ(readFile(t / "plain" / "p.txt"), "not a tar");
}

TEST(UnGzipTar, AetoolExtractsTarGz) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    writeBytes(t / "in" / "a" / "b.txt", bytesOf(sampleText(5000, 1)));
    ASSERT_EQ(run("tar czf ../x.tgz a", t / "in").status, 0);
    // The command-line tool must give the same result from one extract command: only a/b.txt, with
    // the input's bytes.
    const RunResult r =
        run(q(aetool().string()) + " extract " + q((t / "x.tgz").string()) + " " + q((t / "out").string()));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(filesIn(t / "out"), std::vector<std::string>{"a/b.txt"});
    EXPECT_EQ(readFile(t / "out" / "a" / "b.txt"), readFile(t / "in" / "a" / "b.txt"));
}

} // namespace
