// TTar: the header fields byte by byte, archives that GNU tar, 7zz and python3 read back
// byte-exact, updates of archives GNU tar made (long names and pax records kept or dropped
// with their entries), the limits of the old header, damaged archives left alone, and
// gzip-compressed tars under the name asked for.
#include "archive/aeExtractors.h"
#include "archive/format/gzip/aeGZip.h"
#include "archive/format/tar/aeTar.h"
#include "support/bytes.h"
#include "support/extract_outcome.h"
#include "support/samples.h"
#include "support/testutil.h"
#include "platform/fileio.h"

#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace pvtest;
using Bytes = std::vector<uint8_t>;

// A tar writer whose reads of one stored name stop after `failAfter` bytes (a file that shrank).
class TShrinkingTar : public TTar {
public:
    std::string failName;
    int64_t failAfter = 0;
    // Reads of the named source are capped by a byte budget that is shared across calls. With a
    // budget of 40000 and a first request of 65536, the read is cut to 40000 and the budget drops
    // to 0, so the next call returns 0 and the writer sees a short read.
    int64_t ReadBlock(int Handle, TStream* Stream, int64_t Count, int CrcMode, bool Decrypt,
                      uint8_t* Buffer) override {
        // Only reads from the source file are limited. Reads through FArcHandle, which copy
        // entries the archive already holds, pass through unchanged.
        if (FileName == failName && Handle != FArcHandle) { // the source, not the kept entries
            Count = std::min(Count, failAfter);
            failAfter -= Count;
            if (Count <= 0) return 0;
        }
        return TTar::ReadBlock(Handle, Stream, Count, CrcMode, Decrypt, Buffer);
    }
};

// Bundles the listener's outcome with the count Compress returned; the count stays 0 when Compress
// throws.
struct TarRun {
    ExtractOutcome o;
    int count = 0;
};

// Adds (or deletes) the specs to/from `archive` with stored names relative to each spec's folder.
TarRun tarRun(const fs::path& archive, const std::vector<std::string>& specs, TSwitch sw = swAdd,
              bool gzip = false, bool recurse = true) {
    // A fresh TTar for each call, so no settings carry over from one run to the next.
    TTar w;
    TarRun r;
    // Listens before any setting is made, so every message of the run reaches the outcome.
    r.o.listen(w);
    w.SetArchiveFile(archive.string());
    // The gzip flag only switches the compress method; the archive name is passed as given.
    if (gzip) w.SetCompressMethod(cmGzipTar);
    w.SetFileSpecPaths(specs);
    w.Switch = sw;
    w.RecurseDirs = recurse;
    w.DeleteOptions = doFinal;
    // Every replace question is answered yes, so a spec whose stored name already exists replaces
    // that entry.
    w.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime, int64_t,
                         int64_t, int, int, bool& replace) { replace = true; };
    // Archive-wide failures arrive as E_RAISE. Their code lands in raised, while per-file errors
    // reach the outcome through its listener.
    try {
        r.count = w.Compress();
    } catch (const E_RAISE& e) {
        r.o.raised = e.ECode;
    }
    return r;
}

// Copies exactly n bytes, NULs included, so header fields compare byte for byte. The caller must
// keep at+n within a.size().
std::string field(const Bytes& a, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(&a[at]), n);
}

// Splits on newlines and drops no inner empty lines. A trailing newline adds no empty last
// element: "a\nb\n" gives {"a","b"}, and an empty string gives {}.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        const size_t e = s.find('\n', p);
        out.push_back(s.substr(p, e - p));
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return out;
}

// rfind with start 0 matches only at position 0, so this counts entries whose names begin with
// ".pvtmp".
size_t leftovers(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".pvtmp", 0) == 0) ++n;
    return n;
}

TEST(TarWriter, HeaderFieldsAndPadding) {
    TempDir t;
    writeFile(t / "in" / "one.txt", "x");
    writeBytes(t / "in" / "full.bin", randomBytes(512, 1));
    writeFile(t / "in" / "ten.txt", "0123456789");
    const fs::path a = t / "a.tar";
    // One file with a 1-byte body, stored under its bare name.
    TarRun r = tarRun(a, {(t / "in" / "one.txt").string()});
    ASSERT_FALSE(r.o.failed()) << r.o.raised;
    Bytes b = readBytes(a);
    // 512 header + 1 data + 511 zero, then the two end blocks.
    ASSERT_EQ(b.size(), 512u + 512u + 1024u);
    // The 100-byte name field holds the name followed by a NUL.
    EXPECT_EQ(field(b, 0, 8), std::string("one.txt\0", 8));
    EXPECT_EQ(b[512], 'x');
    EXPECT_TRUE(std::all_of(b.begin() + 513, b.end(), [](uint8_t c) { return c == 0; }));
    // Mode, uid and gid fields are six right-aligned octal digits, a space and a NUL; 666 gives
    // read and write to all.
    EXPECT_EQ(field(b, 100, 8), std::string("100666 \0", 8));
    EXPECT_EQ(field(b, 108, 8), std::string("     0 \0", 8));
    EXPECT_EQ(field(b, 116, 8), std::string("     0 \0", 8));
    // The 12-byte size field is octal right-aligned in 11 places, ending in a space.
    EXPECT_EQ(field(b, 124, 12), "          1 ");
    // The type byte is NUL rather than '0'.
    EXPECT_EQ(b[156], 0);
    // Bytes 157 to 511 are all zero: no link name and no ustar magic, so this is the old-style
    // header.
    EXPECT_TRUE(std::all_of(b.begin() + 157, b.begin() + 512, [](uint8_t c) { return c == 0; }));
    // Checksum: six digits right-aligned, a zero byte, a space; the field counted as spaces.
    unsigned sum = 0;
    // The sum runs over the whole header, with the 8 checksum bytes counted as spaces (8 × 32 =
    // 256).
    for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
    char expect[8];
    // "%6o" pads the octal sum to six places, matching the field's six digits.
    std::snprintf(expect, sizeof expect, "%6o", sum);
    EXPECT_EQ(field(b, 148, 8), std::string(expect, 6) + std::string("\0 ", 2));
    const auto mtime = platform::fileTimes((t / "in" / "one.txt").string())->lastWrite;
    char time[13];
    // The mtime goes in eleven octal places plus a space; 13 bytes leave room for snprintf's NUL.
    std::snprintf(time, sizeof time, "%11llo ", static_cast<unsigned long long>(mtime));
    EXPECT_EQ(field(b, 136, 12), time);

    // 512 bytes of data need no padding; a 10-byte file's size field.
    const fs::path f = t / "f.tar";
    ASSERT_FALSE(tarRun(f, {(t / "in" / "full.bin").string()}).o.failed());
    // 512 data bytes fill exactly one block, so the size is the same as the 1-byte file's.
    EXPECT_EQ(readBytes(f).size(), 512u + 512u + 1024u);
    const fs::path ten = t / "ten.tar";
    ASSERT_FALSE(tarRun(ten, {(t / "in" / "ten.txt").string()}).o.failed());
    // Ten bytes is 12 in octal.
    EXPECT_EQ(field(readBytes(ten), 124, 12), "         12 ");
}

TEST(TarWriter, PeersReadWhatWeWrite) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    Files files = sampleFiles(300000);
    files["big/one_mb.bin"] = randomBytes(1 << 20, 5);
    // One byte short of a block boundary ((1<<20)+511 mod 512 = 511), so one pad byte follows.
    files["big/text.txt"] = bytesOf(sampleText((1 << 20) + 511, 6));
    // A UTF-8 name, to check that peers read it back unchanged.
    files["unicode/\xc3\xa9t\xc3\xa9.txt"] = bytesOf("caf\xc3\xa9\n");
    writeFiles(t / "in", files);
    const fs::path a = t / "a.tar";
    // A wildcard spec with recursion on, so subfolders are stored with their relative paths.
    TarRun r = tarRun(a, {(t / "in" / "*").string()});
    ASSERT_FALSE(r.o.failed()) << r.o.raised;
    // One counted entry for each sample file.
    EXPECT_EQ(r.count, static_cast<int>(files.size()));
    // Whole 512-byte blocks only, end blocks included.
    EXPECT_EQ(readBytes(a).size() % 512, 0u);

    const RunResult list = run("tar -tvf " + q(a.string()));
    EXPECT_EQ(list.status, 0) << list.out;
    // The mode and zero ids written in the header show up in GNU tar's verbose listing.
    EXPECT_NE(list.out.find("-rw-rw-rw- 0/0"), std::string::npos) << list.out;
    fs::create_directories(t / "out");
    ASSERT_EQ(run("tar -xf " + q(a.string()) + " -C " + q((t / "out").string())).status, 0);
    expectExtracted(t / "out", files, t / "in");
    // 7zz and python3 are extra readers, checked only when installed.
    if (havePeer("7zz")) {
        const RunResult z = run("7zz t " + q(a.string()));
        EXPECT_EQ(z.status, 0) << z.out;
    }
    if (havePeer("python3")) {
        // For each member, checks that its bytes equal the source file and that it is a regular
        // file with permission bits 0666.
        writeFile(t / "check.py", "import tarfile,sys,os\n"
                                  "with tarfile.open(sys.argv[1]) as tf:\n"
                                  "  for m in tf.getmembers():\n"
                                  "    d=tf.extractfile(m).read()\n"
                                  "    assert d==open(os.path.join(sys.argv[2],m.name),'rb').read(), m.name\n"
                                  "    assert m.isreg() and m.mode & 0o7777==0o666, m.mode\n");
        const RunResult p = run("python3 " + q((t / "check.py").string()) + " " + q(a.string()) + " " +
                                q((t / "in").string()));
        EXPECT_EQ(p.status, 0) << p.out;
    }
}

TEST(TarWriter, UpdatesKeepGnuLongNamesAndPaxRecords) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    // 60 + 1 + 70 = 131 characters; with "/long_file_name.txt" the stored name is 150, more than
    // the old 100-byte name field.
    const std::string longDir = std::string(60, 'd') + "/" + std::string(70, 'e');
    const std::string longName = longDir + "/long_file_name.txt";
    writeFile(t / "src" / longName, sampleText(3000, 1));
    writeFile(t / "src" / "short.txt", "short\n");
    writeFile(t / "src" / "gone.txt", "to be deleted\n");
    writeFile(t / "new" / "added.txt", "added later\n");
    // The same checks run against each GNU tar format.
    for (const std::string format : {"gnu", "pax"}) {
        SCOPED_TRACE(format);
        const fs::path a = t / (format + ".tar");
        ASSERT_EQ(
            run("tar --format=" + format + " -cf " + q(a.string()) + " short.txt gone.txt " + q(longName),
                t / "src")
                .status,
            0);
        const auto before = lines(run("tar -tf " + q(a.string())).out);
        ASSERT_EQ(before.size(), 3u);

        // Adding a new name appends it after the entries GNU tar wrote, in their order.
        TarRun r = tarRun(a, {(t / "new" / "added.txt").string()});
        ASSERT_FALSE(r.o.failed()) << r.o.raised;
        auto after = lines(run("tar -tf " + q(a.string())).out);
        auto expect = before;
        expect.push_back("added.txt");
        EXPECT_EQ(after, expect);

        // Deleting the long-named entry drops its name record too; the others stay whole.
        TarRun d = tarRun(a, {longName, "gone.txt"}, swDelete);
        ASSERT_FALSE(d.o.failed()) << d.o.raised;
        EXPECT_EQ(d.count, 2);
        after = lines(run("tar -tf " + q(a.string())).out);
        // The survivors keep their order.
        EXPECT_EQ(after, (std::vector<std::string>{"short.txt", "added.txt"}));
        const RunResult x = run("tar -xOf " + q(a.string()) + " short.txt");
        EXPECT_EQ(x.out, "short\n");

        // And the other way round: only the long-named entry kept.
        ASSERT_EQ(
            run("tar --format=" + format + " -cf " + q(a.string()) + " short.txt " + q(longName), t / "src")
                .status,
            0);
        // Deleting short.txt must keep the long entry together with its name record.
        ASSERT_FALSE(tarRun(a, {"short.txt"}, swDelete).o.failed());
        EXPECT_EQ(lines(run("tar -tf " + q(a.string())).out), std::vector<std::string>{longName});
        // With no member named, -xO prints every member's data; the long entry is the only one.
        EXPECT_EQ(run("tar -xOf " + q(a.string())).out, sampleText(3000, 1));
    }
}

// A global pax header (a star volume's attributes) belongs to the archive: it stays in front
// whichever member is deleted or replaced, and goes only with the archive as a whole.
TEST(TarWriter, GlobalPaxHeaderStaysInFront) {
    PV_REQUIRE_PEER("python3");
    TempDir t;
    // Writes a pax archive whose global header carries a volume label, then one member per
    // argument holding "<name> data\n".
    writeFile(t / "make.py", "import tarfile,sys,io\n"
                             "with tarfile.open(sys.argv[1],'w',format=tarfile.PAX_FORMAT,\n"
                             "    pax_headers={'SCHILY.volhdr.label':'vol1'}) as tf:\n"
                             "  for n in sys.argv[2:]:\n"
                             "    d=(n+' data\\n').encode(); i=tarfile.TarInfo(n); i.size=len(d)\n"
                             "    tf.addfile(i,io.BytesIO(d))\n");
    // Prints the label ("-" if absent), then name=content for each member.
    writeFile(t / "show.py", "import tarfile,sys\n"
                             "with tarfile.open(sys.argv[1]) as tf:\n"
                             "  print(tf.pax_headers.get('SCHILY.volhdr.label','-'),\n"
                             "        ' '.join(m.name+'='+tf.extractfile(m).read().decode().strip()\n"
                             "                 for m in tf.getmembers()))\n");
    writeFile(t / "new" / "a.txt", "new a\n");
    // Dated an hour ahead, so it is newer than the a.txt stored in the archive.
    fs::last_write_time(t / "new" / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    writeFile(t / "new" / "d.txt", "new d\n");
    struct Case {
        const char* what;
        std::vector<std::string> specs;
        TSwitch sw;
        const char* expect;
    } cases[] = {
        {"first deleted", {"a.txt"}, swDelete, "vol1 b.txt=b.txt data c.txt=c.txt data\n"},
        {"middle deleted", {"b.txt"}, swDelete, "vol1 a.txt=a.txt data c.txt=c.txt data\n"},
        {"first replaced",
         {(t / "new" / "a.txt").string()},
         swAdd,
         "vol1 a.txt=new a b.txt=b.txt data c.txt=c.txt data\n"},
        {"one added",
         {(t / "new" / "d.txt").string()},
         swAdd,
         "vol1 a.txt=a.txt data b.txt=b.txt data c.txt=c.txt data d.txt=new d\n"},
    };
    // Each case remakes star.tar, since the previous case changed it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path a = t / "star.tar";
        const std::string make = "python3 " + q((t / "make.py").string()) + " " + q(a.string());
        ASSERT_EQ(run(make + " a.txt b.txt c.txt").status, 0);
        const TarRun r = tarRun(a, c.specs, c.sw);
        ASSERT_FALSE(r.o.failed()) << r.o.raised;
        // One entry deleted, replaced or added per case.
        EXPECT_EQ(r.count, 1);
        const RunResult show = run("python3 " + q((t / "show.py").string()) + " " + q(a.string()));
        EXPECT_EQ(show.status, 0) << show.out;
        EXPECT_EQ(show.out, c.expect);
        // The global record is the archive's first block.
        const Bytes b = readBytes(a);
        ASSERT_GE(b.size(), 512u);
        // Offset 156 is the type byte of the first header; 'g' marks the global pax record.
        EXPECT_EQ(b[156], 'g');
    }
    // Every member deleted: the archive goes, its global record with it.
    const fs::path a = t / "one.tar";
    ASSERT_EQ(run("python3 " + q((t / "make.py").string()) + " " + q(a.string()) + " a.txt").status, 0);
    // Deleting the only member leaves nothing to keep.
    const TarRun r = tarRun(a, {"a.txt"}, swDelete);
    ASSERT_FALSE(r.o.failed()) << r.o.raised;
    EXPECT_FALSE(fs::exists(a));
}

TEST(TarWriter, ReplacedEntriesGetOldStyleHeaders) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    writeFile(t / "src" / "a.txt", "old contents\n");
    const fs::path a = t / "a.tar";
    // A ustar archive with a nonzero owner id, so the old header has fields the writer does not
    // produce.
    ASSERT_EQ(
        run("tar --format=ustar --owner=somebody:1234 -cf " + q(a.string()) + " a.txt", t / "src").status, 0);
    writeFile(t / "src" / "a.txt", "new and longer contents\n");
    // Longer contents and a newer time, so the existing entry is replaced.
    fs::last_write_time(t / "src" / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    TarRun r = tarRun(a, {(t / "src" / "a.txt").string()});
    ASSERT_FALSE(r.o.failed()) << r.o.raised;
    EXPECT_EQ(r.count, 1);
    const Bytes b = readBytes(a);
    ASSERT_GE(b.size(), 512u);
    EXPECT_EQ(field(b, 0, 6), std::string("a.txt\0", 6));
    // The uid is back to zero; the owner is not carried over from the replaced entry.
    EXPECT_EQ(field(b, 108, 8), std::string("     0 \0", 8));
    // The type byte and everything after it are zero, as in the writer's own headers.
    EXPECT_TRUE(std::all_of(b.begin() + 156, b.begin() + 512, [](uint8_t c) { return c == 0; }))
        << "nothing of the ustar header beyond offset 156";
    EXPECT_EQ(run("tar -xOf " + q(a.string())).out, "new and longer contents\n");
    EXPECT_EQ(lines(run("tar -tf " + q(a.string())).out), std::vector<std::string>{"a.txt"});
}

TEST(TarWriter, LimitsFailOnlyThatFile) {
    TempDir t;
    const std::string name99(95, 'n');
    writeFile(t / "in" / (name99 + ".txt"), "fits\n");          // 99 bytes
    writeFile(t / "in" / (name99 + "x.txt"), "does not fit\n"); // 100 bytes
    writeFile(t / "in" / "ok.txt", "ok\n");
    {
        // 8 GiB, sparse: refused before any byte is copied.
        std::ofstream(t / "in" / "huge.bin").close();
        // 1<<33 = 8589934592, one more than the 11 octal size digits hold (8^11 − 1).
        ASSERT_EQ(::truncate((t / "in" / "huge.bin").c_str(), int64_t{1} << 33), 0);
    }
    const fs::path a = t / "a.tar";
    TarRun r = tarRun(a, {(t / "in" / "*").string()});
    // The 99-byte name and ok.txt go in; the 100-byte name and huge.bin fail alone.
    EXPECT_EQ(r.count, 2);
    // Nothing was raised: the limits are per-file errors and do not stop the run.
    EXPECT_EQ(r.o.raised, 0);
    EXPECT_TRUE(r.o.hasError(25243)) << "the long name";
    EXPECT_TRUE(r.o.hasError(25136)) << "the size";
    // Counts end events whose flag is false, meaning the files that failed.
    const auto failed = std::count_if(r.o.ends.begin(), r.o.ends.end(), [](auto& e) { return !e.second; });
    EXPECT_EQ(failed, 2);
    if (havePeer("tar")) {
        auto names = lines(run("tar -tf " + q(a.string())).out);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{name99 + ".txt", "ok.txt"}));
    }
    // Under 8192 bytes shows that none of huge.bin's data was copied.
    EXPECT_LT(fs::file_size(a), 8192u);
}

TEST(TarWriter, DamagedArchivesAreLeftAlone) {
    TempDir t;
    writeFile(t / "in" / "a.txt", "aaa\n");
    writeFile(t / "in" / "b.txt", "bbb\n");
    writeFile(t / "in" / "c.txt", "ccc\n");
    const fs::path a = t / "a.tar";
    ASSERT_FALSE(tarRun(a, {(t / "in" / "a.txt").string(), (t / "in" / "b.txt").string()}).o.failed());
    Bytes b = readBytes(a);
    // a.txt takes a header and one data block, so the second header starts at 1024. Byte 10 lies
    // in its name, and flipping it breaks the checksum.
    b[1024 + 10] ^= 0x55; // the second header fails its checksum
    writeBytes(a, b);
    // Both adding and deleting must read the whole archive first and refuse it.
    for (TSwitch sw : {swAdd, swDelete}) {
        TarRun r = tarRun(a, {sw == swAdd ? (t / "in" / "c.txt").string() : std::string("a.txt")}, sw);
        EXPECT_EQ(r.o.raised, 25110);
        // The file is byte-identical and no temporary file remains.
        EXPECT_EQ(readBytes(a), b);
        EXPECT_EQ(leftovers(t.path()), 0u);
    }
    // Truncated inside an entry's data.
    b = readBytes(a);
    // Flipping the same bits again makes the header valid.
    b[1024 + 10] ^= 0x55;
    // Keeps the second header and 2 of b.txt's 4 data bytes.
    b.resize(1024 + 512 + 2);
    writeBytes(a, b);
    TarRun r = tarRun(a, {(t / "in" / "c.txt").string()});
    EXPECT_NE(r.o.raised, 0);
    EXPECT_EQ(readBytes(a), b);
}

TEST(TarWriter, GzipTarNamesAndUpdates) {
    PV_REQUIRE_PEER("gzip");
    PV_REQUIRE_PEER("tar");
    TempDir t;
    writeFile(t / "in" / "a.txt", sampleText(20000, 1));
    writeFile(t / "in" / "sub" / "b.txt", "bee\n");
    struct Case {
        std::string asked, made;
    };
    // Names ending in .tgz or .tar.gz, in any case, are used as given; ".tar" gains ".gz" and a
    // bare name gains ".tar.gz".
    for (const Case& c : {Case{"x.tgz", "x.tgz"}, Case{"y.tar.gz", "y.tar.gz"}, Case{"Z.TAR.GZ", "Z.TAR.GZ"},
                          Case{"w.tar", "w.tar.gz"}, Case{"v", "v.tar.gz"}}) {
        SCOPED_TRACE(c.asked);
        // A folder per case, so its listing shows only what that case made.
        const fs::path dir = t / ("d_" + c.asked);
        fs::create_directories(dir);
        TarRun r = tarRun(dir / c.asked, {(t / "in" / "*").string()}, swAdd, true);
        ASSERT_FALSE(r.o.failed()) << r.o.raised;
        EXPECT_EQ(r.count, 2);
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Exactly one file: no plain tar or temporary file is left beside the result.
        EXPECT_EQ(names, std::vector<std::string>{c.made}) << "only the final file remains";
        const fs::path made = dir / c.made;
        EXPECT_EQ(run("gzip -t " + q(made.string())).status, 0);
        auto list = lines(run("tar -tzf " + q(made.string())).out);
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    }

    // Adding to a .tgz that GNU tar made keeps its entries; deleting rewrites it.
    writeFile(t / "src" / "old.txt", "old entry\n");
    const fs::path g = t / "g.tgz";
    ASSERT_EQ(run("tar -czf " + q(g.string()) + " old.txt", t / "src").status, 0);
    // Adding to GNU tar's .tgz keeps old.txt first and appends a.txt.
    ASSERT_FALSE(tarRun(g, {(t / "in" / "a.txt").string()}, swAdd, true).o.failed());
    EXPECT_EQ(lines(run("tar -tzf " + q(g.string())).out), (std::vector<std::string>{"old.txt", "a.txt"}));
    EXPECT_EQ(run("tar -xzOf " + q(g.string()) + " old.txt").out, "old entry\n");
    TarRun d = tarRun(g, {"old.txt"}, swDelete, true);
    ASSERT_FALSE(d.o.failed()) << d.o.raised;
    EXPECT_EQ(lines(run("tar -tzf " + q(g.string())).out), std::vector<std::string>{"a.txt"});
    // Deleting the last entry removes the archive.
    ASSERT_FALSE(tarRun(g, {"a.txt"}, swDelete, true).o.failed());
    EXPECT_FALSE(fs::exists(g));
    EXPECT_EQ(leftovers(t.path()), 0u);

    // A .tgz that fails to inflate: its error, and the file as it was.
    ASSERT_EQ(run("tar -czf " + q(g.string()) + " old.txt", t / "src").status, 0);
    Bytes bad = readBytes(g);
    // The gzip trailer is a 4-byte CRC-32 then a 4-byte length, so size − 6 falls inside the CRC.
    bad[bad.size() - 6] ^= 0xFF; // the CRC
    writeBytes(g, bad);
    TarRun f = tarRun(g, {(t / "in" / "a.txt").string()}, swAdd, true);
    // The writer raises the inflate error and leaves the file untouched.
    EXPECT_EQ(f.o.raised, 25151);
    EXPECT_EQ(readBytes(g), bad);
    // Halving cuts the compressed stream short; only a nonzero code is required.
    bad.resize(bad.size() / 2);
    writeBytes(g, bad);
    f = tarRun(g, {(t / "in" / "a.txt").string()}, swAdd, true);
    EXPECT_NE(f.o.raised, 0);
    EXPECT_EQ(readBytes(g), bad);
    EXPECT_EQ(leftovers(t.path()), 0u);
}

// What may follow the last member of an existing .tgz is the gzip format's rule, the same for
// the writer reading it as for the extractor: zero padding or other bytes end the file; bytes
// that start like another member must be one.
TEST(TarWriter, AnExistingGzipTarEndsWhereTheExtractorEndsIt) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    writeFile(t / "src" / "old.txt", "old entry\n");
    writeFile(t / "in" / "new.txt", "new entry\n");
    // Run inside src, so "../base.tgz" is t/base.tgz.
    ASSERT_EQ(run("tar -czf ../base.tgz old.txt", t / "src").status, 0);
    const Bytes base = readBytes(t / "base.tgz");
    struct Case {
        const char* what;
        Bytes tail;
        int error; // 0: the update goes through
    };
    const std::vector<Case> cases = {
        {"zero padding", Bytes(512, 0), 0},
        {"other trailing bytes", bytesOf("trailing text"), 0},
        {"the start of no member", Bytes{0x1F, 0x00, 0x41, 0x42}, 25238},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path g = t / "x.tgz";
        Bytes file = base;
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        writeBytes(g, file);
        // The gzip extractor's verdict on the same file.
        ExtractOutcome x;
        {
            // The braces release the extractor before the writer opens the same file.
            std::unique_ptr<TUnBase> u = CreateExtractor(atGZip);
            ASSERT_TRUE(u);
            x.listen(*u);
            x.run(*u, g, t / "check", true);
        }
        TarRun r = tarRun(g, {(t / "in" / "new.txt").string()}, swAdd, true);
        // Where the extractor accepts the tail, the update goes through and the listing shows both
        // entries.
        if (c.error == 0) {
            EXPECT_FALSE(x.failed());
            ASSERT_FALSE(r.o.failed()) << r.o.raised;
            EXPECT_EQ(lines(run("tar -tzf " + q(g.string())).out),
                      (std::vector<std::string>{"old.txt", "new.txt"}));
        } else {
            // Where it does not, both report the same code and the file stays as written.
            EXPECT_TRUE(x.hasError(c.error));
            EXPECT_EQ(r.o.raised, c.error);
            EXPECT_EQ(readBytes(g), file);
        }
        EXPECT_EQ(leftovers(t.path()), 0u);
    }
}

TEST(TarWriter, InputsThatShrinkFailAlone) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    writeFile(t / "in" / "a.txt", "first a\n");
    writeFile(t / "in" / "c.txt", "see\n");
    const fs::path a = t / "a.tar";
    // The archive first holds the short a.txt.
    ASSERT_FALSE(tarRun(a, {(t / "in" / "a.txt").string()}).o.failed());
    // A newer a.txt that shrinks while it is read: the entry the archive had stays.
    writeBytes(t / "in" / "a.txt", randomBytes(100000, 1));
    fs::last_write_time(t / "in" / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    writeBytes(t / "in" / "b.bin", randomBytes(70000, 2));
    for (const std::string victim : {"a.txt", "b.bin"}) {
        SCOPED_TRACE(victim);
        const Bytes before = readBytes(a);
        TShrinkingTar w;
        ExtractOutcome o;
        o.listen(w);
        w.failName = victim;
        // Both sources are larger than 40000 bytes, so every read stops partway.
        w.failAfter = 40000;
        w.SetArchiveFile(a.string());
        w.SetFileSpecPaths({(t / "in" / victim).string()});
        // swMove removes sources only after they are stored; 505 and 506 show a.txt and c.txt
        // gone.
        w.Switch = swMove;
        w.DeleteOptions = doFinal;
        w.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime,
                             int64_t, int64_t, int, int, bool& replace) { replace = true; };
        // The shrunk file is not counted, and the archive stays byte-identical.
        EXPECT_EQ(w.Compress(), 0);
        EXPECT_TRUE(o.hasError(25236));
        EXPECT_TRUE(fs::exists(t / "in" / victim)) << "a failed file is never moved";
        EXPECT_EQ(readBytes(a), before);
    }
    // Beside files that work, the one that shrinks is left out and stays where it was.
    TShrinkingTar w;
    ExtractOutcome o;
    o.listen(w);
    w.failName = "b.bin";
    // A budget of 0 makes the first read of b.bin return 0 at once.
    w.failAfter = 0;
    w.SetArchiveFile(a.string());
    w.SetFileSpecPaths({(t / "in" / "*").string()});
    w.Switch = swMove;
    w.DeleteOptions = doFinal;
    w.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime, int64_t,
                         int64_t, int, int, bool& replace) { replace = true; };
    // a.txt and c.txt are stored; b.bin fails alone and stays on disk.
    EXPECT_EQ(w.Compress(), 2);
    auto names = lines(run("tar -tf " + q(a.string())).out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt"}));
    // The 100000-byte a.txt replaced the 8-byte one.
    EXPECT_EQ(run("tar -xOf " + q(a.string()) + " a.txt").out.size(), 100000u);
    EXPECT_TRUE(fs::exists(t / "in" / "b.bin"));
    EXPECT_FALSE(fs::exists(t / "in" / "a.txt"));
    EXPECT_FALSE(fs::exists(t / "in" / "c.txt"));
}

TEST(TarWriter, ReadListsEntriesOfTarsAndGzipTars) {
    TempDir t;
    writeFile(t / "in" / "a.txt", "aaa\n");
    writeFile(t / "in" / "b.txt", "bbbbbb\n");
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        const fs::path a = t / (gzip ? "a.tgz" : "a.tar");
        ASSERT_FALSE(tarRun(a, {(t / "in" / "*").string()}, swAdd, gzip).o.failed());
        TTar r;
        if (gzip) r.SetCompressMethod(cmGzipTar);
        r.SetArchiveFile(a.string());
        // swRead only reports entries through OnRead.
        r.Switch = swRead;
        std::vector<std::string> seen;
        // The offset is the entry header's position in the tar stream. a.txt takes a header and
        // one data block, so b.txt starts at 1024, and the gzip case gives the same offsets.
        r.OnRead = [&](TZipCommon& s, int64_t offset, int) {
            seen.push_back(s.FileName + "\t" + std::to_string(s.UnpackedSize) + "\t" + s.MethodName + "\t" +
                           std::to_string(offset));
        };
        EXPECT_EQ(r.Compress(), 0);
        EXPECT_EQ(seen, (std::vector<std::string>{"a.txt\t4\tTarred\t0", "b.txt\t7\tTarred\t1024"}));
        EXPECT_EQ(leftovers(t.path()), 0u);
    }
}

TEST(TarWriter, FailedGzipStageKeepsTheOldTarget) {
    PV_REQUIRE_PEER("tar");
    TempDir t;
    writeFile(t / "src" / "old.txt", "old entry\n");
    // 3 MiB of random data, so the gzip stage reports progress past 20 before it ends.
    writeBytes(t / "in" / "big.bin", randomBytes(3 << 20, 4));
    const fs::path g = t / "g.tar.gz";
    ASSERT_EQ(run("tar -czf " + q(g.string()) + " old.txt", t / "src").status, 0);
    const Bytes before = readBytes(g);
    TTar w;
    ExtractOutcome o;
    o.listen(w);
    w.SetArchiveFile(g.string());
    w.SetCompressMethod(cmGzipTar);
    w.SetFileSpecPaths({(t / "in" / "big.bin").string()});
    w.Switch = swMove;
    w.DeleteOptions = doFinal;
    // Cancelled while the tar is being compressed: the stage's own message ends the run.
    bool inGzip = false;
    // OnProgress fires for the writer and for its gzip stage; the dynamic_cast picks out the TGZip
    // stage, which is cancelled once its file progress passes 20.
    w.OnProgress = [&](TZipCommon& s, uint8_t byFile, uint8_t) {
        if (dynamic_cast<TGZip*>(&s) && byFile > 20) {
            inGzip = true;
            s.SetCancel(true);
        }
    };
    try {
        w.Compress();
    } catch (const E_RAISE& e) {
        o.raised = e.ECode;
    }
    EXPECT_TRUE(inGzip);
    // The stage's cancel message is what the run raises.
    EXPECT_EQ(o.raised, 25449);
    // The cancel flag stays set on the writer after the stage stopped.
    EXPECT_TRUE(w.Cancel());
    // The old .tar.gz is byte-identical, big.bin stays, and no temporary file remains.
    EXPECT_EQ(readBytes(g), before);
    EXPECT_TRUE(fs::exists(t / "in" / "big.bin")) << "nothing is moved by a failed run";
    EXPECT_EQ(leftovers(t.path()), 0u);
}

} // namespace
