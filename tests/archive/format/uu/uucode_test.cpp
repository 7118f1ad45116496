// TUUEncode and TUUDecode: the text the encoder writes, read back by uudecode; uuencode's
// text read by the decoder; parts and continuation volumes; XX by round trip and by a
// vector worked out by hand; damaged and unfinished input.
#include <gtest/gtest.h>

#include "archive/format/uu/aeUUDecode.h"
#include "archive/format/uu/aeUUCommon.h"
#include "archive/format/uu/aeUUEncode.h"
#include "extract_outcome.h"
#include "lister_util.h"
#include "samples.h"
#include "testutil.h"

using namespace pvtest;

namespace {

// Collects what one TUUEncode run reports through its callbacks. files holds Compress's return,
// which the tests read as the number of files written (3 for a three-part run, 0 when refused or
// skipped); errors keeps only the codes; ends pairs each finished name with its success flag.
struct Encoded {
    int files = 0;
    std::vector<std::string> written;
    std::vector<int> errors;
    std::vector<std::pair<std::string, bool>> ends;
};

// Runs one encode with the callbacks wired into an Encoded. kb of 0 leaves KBytesPerVolume at 0,
// which the tests use for a single output file; kb of 1 splits the text into parts. xx switches
// the alphabet and table asks for the table block ahead of "begin".
Encoded encode(const fs::path& in, const fs::path& out, bool xx = false, int kb = 0, bool table = false) {
    TUUEncode e;
    Encoded r;
    e.OnError = [&r](TZipCommon&, const std::string&, const std::string&, const std::string&, int code) {
        r.errors.push_back(code);
    };
    e.OnEnd = [&r](TZipCommon&, const std::string& fn, bool ok) { r.ends.emplace_back(fn, ok); };
    e.SetArchiveFile(in.string());
    e.SetCompressMethod(xx ? cmXXEncode : cmUUEncode);
    e.SetOutFilename(out.string());
    e.KBytesPerVolume = kb;
    e.WriteTableToFile = table;
    r.files = e.Compress();
    r.written = e.WrittenFiles();
    return r;
}

// Adds to the usual extract outcome the file names the decoder asked for, in order, when it needed
// a continuation volume.
struct Decoded : ExtractOutcome {
    std::vector<std::string> volumesAsked;
};

// Overwrite prompts are turned off so repeated runs into one folder go through. The next-volume
// hook records each requested name and cancels unless volumes are allowed and the file exists; a
// removed last part therefore ends the run instead of waiting for a volume.
Decoded decode(const fs::path& in, const fs::path& out, bool test = false, bool volumes = true) {
    TUUDecode d;
    Decoded o;
    o.listen(d);
    d.ConfirmOverwrites = false;
    d.OnNextVolume = [&](TZipCommon&, std::string& name, const std::string&, bool exists, bool& cancel) {
        o.volumesAsked.push_back(fs::path(name).filename().string());
        cancel = !(volumes && exists);
    };
    o.run(d, in, out, test);
    return o;
}

// The seed is derived from n, so each size gets its own bytes, and the peer tests compare output
// against a second call with the same n.
std::vector<uint8_t> bytesOfSize(size_t n) {
    return randomBytes(n, static_cast<uint32_t>(n + 1));
}

// ---- the encoder's text ----

TEST(UuEncode, LinesOfTheEdgeSizes) {
    TempDir t;
    struct Case {
        size_t size;
        bool xx;
        std::string body; // the lines between "begin" and "end", CR LF each
    };
    // Full-line test: 45 bytes make one "M" line of 60 characters, that is 15 groups of 4.
    const std::string m60 = std::string("M") + std::string(60, '?');
    const Case cases[] = {
        {45, false, "M\x01\r\n`\r\n"},
        {0, false, "`\r\n"},
        {46, false, "M\x01\r\n!\x01\r\n`\r\n"},
        {45, true, "h\x01\r\n+\r\n"},
    };
    // Each case fills the input with n copies of 0x41 and checks only the shape of the data lines,
    // not their characters. The UU length character is 32 plus the byte count, so 45 gives 'M', 1
    // gives '!' and zero is written as '`'. In the XX alphabet of the table block, index 45 is 'h'
    // and zero is '+'.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.xx ? " xx" : " uu"));
        writeBytes(t / "in.bin", std::vector<uint8_t>(c.size, 0x41));
        const Encoded e = encode(t / "in.bin", t / "out.uue", c.xx);
        ASSERT_EQ(e.files, 1);
        const std::string text = readFile(t / "out.uue");
        // Shape of each line: length character, then 4 characters per 3 bytes.
        std::vector<std::string> lines;
        // Splits on CR LF and drops anything after the last one. The lines are then: "begin", the
        // data lines, the zero-length terminator, "end" and "N bytes".
        for (size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
            lines.push_back(text.substr(p, q - p));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "begin 644 in.bin");
        EXPECT_EQ(lines[lines.size() - 2], "end");
        EXPECT_EQ(lines.back(), std::to_string(c.size) + " bytes");
        std::string shape;
        // Stops at lines.size() - 3, so the terminator line is included but "end" and the byte
        // count are not.
        for (size_t i = 1; i + 2 < lines.size(); ++i) {
            const std::string& l = lines[i];
            shape += l.substr(0, 1);
            // A full line's 15 groups are written as 1, so \x01 in the expected bodies stands for
            // a full line and also for a one-group line. For example, 46 bytes give an "M" line,
            // then a "!" line of 5 characters, (5 - 1) / 4 = 1, then "`".
            if (l.size() > 1) shape += static_cast<char>((l.size() - 1) / 4 == 15 ? 1 : (l.size() - 1) / 4);
            shape += "\r\n";
        }
        EXPECT_EQ(shape, c.body);
        if (c.size == 45) {
            EXPECT_EQ(lines[1].size(), 61u);
        }
        // Only multi-part output ends with the "encoded into" trailer (see the three-part test),
        // so a single file must not carry it.
        EXPECT_EQ(text.find("encoded into"), std::string::npos);
    }
}

// Worked out by hand: "Cat" = 010000 110110 000101 110100 = 16, 54, 5, 52.
TEST(UuEncode, HandVectorsForBothAlphabets) {
    TempDir t;
    writeFile(t / "cat", "Cat");
    encode(t / "cat", t / "cat.uue");
    encode(t / "cat", t / "cat.xxe", true);
    EXPECT_EQ(readFile(t / "cat.uue"), "begin 644 cat\r\n#0V%T\r\n`\r\nend\r\n3 bytes\r\n");
    EXPECT_EQ(readFile(t / "cat.xxe"), "begin 644 cat\r\n1Eq3o\r\n+\r\nend\r\n3 bytes\r\n");
    // The input without extension is read and announced as it is, and left alone.
    EXPECT_EQ(readFile(t / "cat"), "Cat");
    EXPECT_EQ(filesIn(t.path()), (std::vector<std::string>{"cat", "cat.uue", "cat.xxe"}));
}

TEST(UuEncode, TableBlockComesFirst) {
    TempDir t;
    writeFile(t / "x.txt", "table test");
    encode(t / "x.txt", t / "x.xxe", true, 0, true);
    const std::string text = readFile(t / "x.xxe");
    // 92 characters cover "table", the two 32-character alphabet halves and the begin line, each
    // with its CR LF: 7 + 34 + 34 + 17.
    EXPECT_EQ(text.substr(0, 92),
              "table\r\n+-0123456789ABCDEFGHIJKLMNOPQRST\r\nUVWXYZabcdefghijklmnopqrstuvwxyz\r\nbegin 644 "
              "x.txt\r\n");
    const Decoded d = decode(t / "x.xxe", t / "out");
    EXPECT_FALSE(d.failed());
    EXPECT_EQ(readFile(t / "out" / "x.txt"), "table test");
}

// ---- against uudecode and uuencode ----

const size_t kSizes[] = {0, 1, 44, 45, 46, 32759, 32760, 32761, 32769, 3 * 1024 * 1024 + 7};

TEST(UuPeer, OurTextDecodesWithUudecode) {
    PV_REQUIRE_PEER("uudecode");
    TempDir t;
    // The sizes sit around one 45-byte line (44, 45, 46) and around 32760, which is 728 full
    // lines, plus empty and multi-megabyte inputs.
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        writeBytes(t / "in.bin", bytesOfSize(n));
        ASSERT_EQ(encode(t / "in.bin", t / "x.uue").files, 1);
        const RunResult r = run("uudecode -o back.bin x.uue", t.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(readBytes(t / "back.bin"), bytesOfSize(n));
    }
}

TEST(UuPeer, UuencodeTextDecodes) {
    PV_REQUIRE_PEER("uuencode");
    TempDir t;
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        // A name with a space checks that the decoder keeps the whole name after the mode.
        writeBytes(t / "a b.bin", bytesOfSize(n));
        ASSERT_EQ(run("uuencode 'a b.bin' 'a b.bin' > x.uue", t.path()).status, 0);
        const Decoded d = decode(t / "x.uue", t / "out");
        EXPECT_FALSE(d.failed());
        ASSERT_EQ(d.ends.size(), 1u);
        EXPECT_EQ(fs::path(d.ends[0].first).filename(), "a b.bin");
        EXPECT_EQ(readBytes(t / "out" / "a b.bin"), bytesOfSize(n));
        const Decoded tested = decode(t / "x.uue", t / "tested", true);
        EXPECT_FALSE(tested.failed());
        EXPECT_EQ(tested.passed(), 1);
        EXPECT_FALSE(fs::exists(t / "tested"));
    }
}

// ---- parts and volumes ----

TEST(UuParts, OneKilobyteHoldsThirteenDataLinesAndDecodesBack) {
    TempDir t;
    // 1 KB holds 13 lines of 45 bytes, 585 bytes per part, so 1270 = 585 + 585 + 100 needs three
    // parts.
    const std::vector<uint8_t> data = bytesOfSize(45 * 13 * 2 + 100); // three parts
    writeBytes(t / "data.bin", data);
    const Encoded e = encode(t / "data.bin", t / "x.uue", false, 1);
    ASSERT_EQ(e.files, 3);
    // Part names come from the output name: x.uue first, then x.uu1 and x.uu2.
    EXPECT_EQ(filesIn(t.path()), (std::vector<std::string>{"data.bin", "x.uu1", "x.uu2", "x.uue"}));
    const std::string first = readFile(t / "x.uue");
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 14); // begin + 13 data lines
    const std::string second = readFile(t / "x.uu1");
    // 29 characters are "part 1" and CR LF (8), the repeated begin line (20) and the first data
    // line's length character.
    EXPECT_EQ(second.substr(0, 29), "part 1\r\nbegin 644 data.bin\r\nM");
    const std::string last = readFile(t / "x.uu2");
    EXPECT_NE(last.find("end\r\n1270 bytes\r\nencoded into 3 file(s)\r\n"), std::string::npos);

    const Decoded d = decode(t / "x.uue", t / "out");
    EXPECT_FALSE(d.failed());
    // The decoder derives each continuation's name itself and asks for them in order.
    EXPECT_EQ(d.volumesAsked, (std::vector<std::string>{"x.uu1", "x.uu2"}));
    EXPECT_EQ(readBytes(t / "out" / "data.bin"), data);

    // Without the last part the file never reaches "end": it fails and nothing is kept.
    fs::remove(t / "x.uu2");
    const Decoded cut = decode(t / "x.uue", t / "cut");
    ASSERT_EQ(cut.ends.size(), 1u);
    EXPECT_FALSE(cut.ends[0].second);
    EXPECT_EQ(countFiles(t / "cut"), 0u);
}

TEST(UuParts, PartNamesGrowIntoTheExtension) {
    // The part number overwrites the end of the extension, one character per digit, until it fills
    // all three. When the only dot is in a folder name, the number is appended to the file name
    // instead.
    EXPECT_EQ(uucode::PartName("d/x.uue", 1), "d/x.uu1");
    EXPECT_EQ(uucode::PartName("d/x.uue", 10), "d/x.u10");
    EXPECT_EQ(uucode::PartName("d/x.uue", 100), "d/x.100");
    EXPECT_EQ(uucode::PartName("d.v/x", 7), "d.v/x7");
    TUUDecode d;
    d.NextVolumeName = nvChangeFilename;
    // With nvChangeFilename the digits overwrite the end of the 8-character base name ("gh"
    // becomes "12"). With VolumeLongFilenames set, they are appended to the base name instead.
    EXPECT_EQ(d.ContinuationName("d.v/abcdefgh.uue", 12), "d.v/abcdef12.uue");
    d.VolumeLongFilenames = true;
    EXPECT_EQ(d.ContinuationName("d.v/abcdefgh.uue", 12), "d.v/abcdefgh12.uue");
}

TEST(UuParts, MoreThan999PartsAreRefusedBeforeAnythingIsWritten) {
    TempDir t;
    // 585000 bytes are 1000 parts of 585. Existing output holding "precious" shows the count is
    // checked before x.uue is touched.
    writeBytes(t / "big.bin", std::vector<uint8_t>(45 * 13 * 1000, 7)); // 1000 full parts
    writeFile(t / "x.uue", "precious");
    const Encoded e = encode(t / "big.bin", t / "x.uue", false, 1);
    EXPECT_EQ(e.files, 0);
    EXPECT_NE(std::find(e.errors.begin(), e.errors.end(), 25250), e.errors.end());
    ASSERT_EQ(e.ends.size(), 1u);
    EXPECT_FALSE(e.ends[0].second);
    EXPECT_EQ(filesIn(t.path()), (std::vector<std::string>{"big.bin", "x.uue"}));
    EXPECT_EQ(readFile(t / "x.uue"), "precious");
}

TEST(UuParts, ContinuationWithADataLineBeforeBeginIsReported) {
    TempDir t;
    // 630 bytes give two parts: 585 in x.uue and one 45-byte line in x.uu1.
    const std::vector<uint8_t> data = bytesOfSize(45 * 13 + 45);
    writeBytes(t / "d.bin", data);
    ASSERT_EQ(encode(t / "d.bin", t / "x.uue", false, 1).files, 2);
    std::string second = readFile(t / "x.uu1");
    // The first 'M' is the start of the second part's only full data line, so the part loses its
    // "part" and "begin" lines. The test still expects the file decoded, with code 25240 reported.
    second.erase(0, second.find('M')); // no "part" and "begin" lines left
    writeFile(t / "x.uu1", second);
    const Decoded d = decode(t / "x.uue", t / "out");
    EXPECT_TRUE(d.hasError(25240));
    EXPECT_EQ(d.passed(), 1);
    EXPECT_EQ(readBytes(t / "out" / "d.bin"), data);
}

// ---- decoder input ----

TEST(UuDecode, HeaderAlphabetAndNameCases) {
    TempDir t;
    struct Case {
        const char* name;
        std::string text;
        const char* file; // nullptr: nothing decodes
        std::string content;
        int error = 0;
    };
    // In SpacesStrippedAtTheEnd, the "#" line asks for 3 bytes but has no characters left, and
    // those bytes come out as zeros: 45 + 3 = 48. In LongLineReadWhole, the 200 characters after
    // "#0V%T" stay on that line and are dropped, giving 45 zeros then "Cat". The CodePage437Name
    // byte 0x84 is written as the UTF-8 name "ä.txt".
    const Case cases[] = {
        {"ModeAndNameWithSpaces", "junk\nbegin 600 a b.txt\n#0V%T\n`\nend\n", "a b.txt", "Cat"},
        {"SpaceDecodesAsZero", "begin 644 z.bin\n#    \n`\nend\n", "z.bin", std::string(3, '\0')},
        {"SpacesStrippedAtTheEnd", "begin 644 z.bin\nM" + std::string(60, '`') + "\n#\n`\nend\n", "z.bin",
         std::string(48, '\0')},
        {"ShortXxLine", "begin 644 c.txt\n1Eq3o\n+\nend\n", "c.txt", "Cat"},
        {"CrLfLines", "begin 644 c.txt\r\n#0V%T\r\n`\r\nend\r\n", "c.txt", "Cat"},
        {"LongLineReadWhole",
         "begin 644 c.txt\nM" + std::string(60, '`') + "\n#0V%T" + std::string(200, '#') + "\n`\nend\n",
         "c.txt", std::string(45, '\0') + "Cat"},
        {"NeitherAlphabet", "begin 644 c.txt\n~~~~~\nend\n", nullptr, "", 25326},
        {"SizeLine", "size 3\nbegin 644 c.txt\n#0V%T\n`\nend\n", "c.txt", "Cat"},
        {"SizeLineWithoutANumber", "size many\nbegin 644 c.txt\n#0V%T\n`\nend\n", nullptr, "", 25110},
        {"CodePage437Name", "begin 644 \x84.txt\n#0V%T\n`\nend\n", "\xC3\xA4.txt", "Cat"},
        {"NoBegin", "#0V%T\nend\n", nullptr, "", 0}, // not even taken for UU text
        {"NoEnd", "begin 644 c.txt\n#0V%T\n", nullptr, "", 25236},
        {"CharacterOutsideTheAlphabet", "begin 644 c.txt\nM" + std::string(59, 'a') + "~\n`\nend\n", nullptr,
         "", 25139},
        {"NameClimbsOut", "begin 644 ../up.txt\n#0V%T\n`\nend\n", nullptr, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = t / c.name;
        writeFile(dir / "in.uue", c.text);
        const Decoded d = decode(dir / "in.uue", dir / "out");
        if (c.file) {
            EXPECT_FALSE(d.failed()) << testing::PrintToString(d.errors);
            EXPECT_EQ(filesIn(dir / "out"), std::vector<std::string>{c.file});
            EXPECT_EQ(readFile(dir / "out" / c.file), c.content);
        } else {
            // Failing cases must write nothing into out, and the climbing name must not land
            // beside it.
            EXPECT_TRUE(d.failed());
            EXPECT_EQ(d.passed(), 0);
            if (c.error) {
                EXPECT_TRUE(d.hasError(c.error)) << testing::PrintToString(d.errors);
            }
            EXPECT_EQ(countFiles(dir / "out"), 0u);
            EXPECT_FALSE(fs::exists(dir / "up.txt"));
        }
    }
}

// The header lines before the data, as the lister and the decoder both read them: the name
// each shows, the decoded size the lister counts, and the message both give for a header that
// is not one (0: none).
TEST(UuHeader, ListerAndDecoderReadItAlike) {
    TempDir t;
    struct Case {
        const char* name;
        std::string text;
        const char* file; // nullptr: no entry
        int64_t size = 0;
        int error = 0;        // the decoder's
        // listerError of -1 means the lister must report the decoder's code. 0 means it must
        // report nothing; the test reads an empty error list as 0 and otherwise compares the last
        // code.
        int listerError = -1; // -1: the same; 0: the listing ends with nothing to show
    };
    const std::string table = "table\n+-0123456789ABCDEFGHIJKLMNOPQRST\nUVWXYZabcdefghijklmnopqrstuvwxyz\n";
    const std::string notes = [] {
        std::string n;
        for (int i = 0; i < 100; ++i) n += "note\n";
        return n;
    }();
    const Case cases[] = {
        {"Plain", "begin 644 c.txt\n#0V%T\n`\nend\n", "c.txt", 3},
        {"BlanksBeforeTheMode", "begin  644 c.txt\n#0V%T\n`\nend\n", "c.txt", 3},
        {"NameWithSpaces", "begin 644 my file.txt  \n#0V%T\n`\nend\n", "my file.txt", 3},
        {"XxDataInADotUueFile", "begin 644 c.txt\n1Eq3o\n+\nend\n", "c.txt", 3},
        {"TableBlock", table + "begin 644 c.txt\n1Eq3o\n+\nend\n", "c.txt", 3},
        {"BeginOnTheLastHeaderLine", notes.substr(5) + "begin 644 c.txt\n#0V%T\n`\nend\n", "c.txt", 3},
        {"BeginPastTheHeaderLines", notes + "begin 644 c.txt\n#0V%T\n`\nend\n", nullptr, 0, 25110, 0},
        {"SizeLineWithoutANumber", "size many\nbegin 644 c.txt\n#0V%T\n`\nend\n", nullptr, 0, 25110},
        {"TableCutShort", "table\nshort\nbegin 644 c.txt\n#0V%T\n`\nend\n", nullptr, 0, 25110},
        {"BeginWithoutAName", "begin 644\n#0V%T\n`\nend\n", nullptr, 0, 25110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = t / c.name;
        writeFile(dir / "in.uue", c.text);
        const listertest::Listing l = listertest::listArchive((dir / "in.uue").string());
        ASSERT_EQ(l.type, atUue);
        // The decoder runs in test mode, so both sides only read the header and data.
        const Decoded d = decode(dir / "in.uue", dir / "out", true);
        if (c.file) {
            ASSERT_TRUE(l.ok) << testing::PrintToString(l.errors);
            ASSERT_EQ(l.entries.size(), 1u);
            EXPECT_EQ(l.entries[0].name, c.file);
            EXPECT_EQ(l.entries[0].size, c.size);
            EXPECT_FALSE(d.failed()) << testing::PrintToString(d.errors);
            ASSERT_EQ(d.ends.size(), 1u);
            EXPECT_EQ(d.ends[0].first, c.file);
        } else {
            EXPECT_TRUE(l.entries.empty());
            const int listerError = c.listerError < 0 ? c.error : c.listerError;
            EXPECT_EQ(l.errors.empty() ? 0 : l.errors.back(), listerError);
            EXPECT_TRUE(d.hasError(c.error)) << testing::PrintToString(d.errors);
        }
    }
}

TEST(UuEncode, ExistingOutputIsKeptWhenSkipped) {
    TempDir t;
    writeFile(t / "in.txt", "new");
    writeFile(t / "in.uue", "old");
    TUUEncode e;
    int asked = 0;
    e.OnFileExists = [&](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& m) {
        ++asked;
        m = omSkip;
    };
    e.SetArchiveFile((t / "in.txt").string());
    // Without an extension the encoder appends ".uue", which OutFilename then reports.
    e.SetOutFilename((t / "in").string()); // the default extension is added
    EXPECT_EQ(e.OutFilename(), (t / "in.uue").string());
    // Skipping at the overwrite prompt writes nothing, so Compress returns 0 and the old text
    // stays.
    EXPECT_EQ(e.Compress(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readFile(t / "in.uue"), "old");
}

TEST(UuEncode, MissingInputFailsWithoutOutput) {
    TempDir t;
    const Encoded e = encode(t / "none.txt", t / "x.uue");
    EXPECT_EQ(e.files, 0);
    // The encoder is expected to report 25235 and to leave the folder empty, without creating
    // x.uue.
    EXPECT_NE(std::find(e.errors.begin(), e.errors.end(), 25235), e.errors.end());
    EXPECT_EQ(countFiles(t.path()), 0u);
}

} // namespace

namespace {

// A cancel from the progress report ends the run with "User canceled"; nothing is kept.
TEST(UuDecode, CancelKeepsNothing) {
    TempDir t;
    writeBytes(t / "big.bin", randomBytes(200000, 9));
    ASSERT_EQ(encode(t / "big.bin", t / "big.uue").files, 1);
    TUUDecode d;
    ExtractOutcome o;
    o.listen(d);
    // The first progress report already cancels, so the run stops before any member ends.
    d.OnProgress = [&](TZipCommon& c, uint8_t, uint8_t) { c.SetCancel(true); };
    o.run(d, t / "big.uue", t / "out", false);
    EXPECT_TRUE(o.hasError(25449)) << testing::PrintToString(o.errors) << " raised " << o.raised;
    EXPECT_TRUE(o.ends.empty());
    EXPECT_EQ(countFiles(t / "out"), 0u);
}

// A read-only output is replaced only when OnNonWriteableArchive agrees.
TEST(UuEncode, ReadOnlyOutputNeedsConsent) {
    TempDir t;
    writeFile(t / "in.txt", "data");
    for (bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        // Rewritten each pass, which works because the permissions are restored at the end of the
        // previous pass.
        writeFile(t / "out.uue", "old");
        fs::permissions(t / "out.uue", fs::perms::owner_read);
        TUUEncode e;
        int asked = 0;
        // The hook is expected once per run; its answer alone decides whether the read-only file
        // is replaced (1 file) or left as "old" (0).
        e.OnNonWriteableArchive = [&](TZipCommon&, const std::string&, bool& go) {
            ++asked;
            go = agree;
        };
        e.SetArchiveFile((t / "in.txt").string());
        e.SetOutFilename((t / "out.uue").string());
        EXPECT_EQ(e.Compress(), agree ? 1 : 0);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(readFile(t / "out.uue") == "old", !agree);
        // Restores write permission so the next pass can rewrite the file and the temporary folder
        // can be removed.
        fs::permissions(t / "out.uue", fs::perms::owner_all);
    }
}

} // namespace
