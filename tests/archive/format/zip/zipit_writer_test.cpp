// TZip and TJar: what they write is read by unzip, 7zz and Python's zipfile byte-exact
// (every method and effort, encrypted, empty, around the block sizes, random data); the
// header fields they write; updates of archives written by zip (extra fields, comments),
// deletes and their offsets; bad old archives and failing sources, which never cost the
// archive or a moved file.
#include "archive/format/zip/aeZipIT.h"
#include "support/bytes.h"
#include "support/testutil.h"
#include "platform/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <map>
#include <tuple>

#include <zlib.h>

namespace {

using namespace pvtest;
using pvtest::le16;
using pvtest::le32;

// Collects what the engine reports through the callbacks that wire installs: each file's outcome
// keyed by its name (a later report for the same name overwrites an earlier one), every error code
// in order, and a matching "file: text" string for each code.
struct Events {
    std::map<std::string, bool> ends;
    std::vector<int> errors;
    std::vector<std::string> errorTexts;
};

// Hooks OnEnd, OnError and OnReplaceFile to r; the lambdas hold r by reference, so r must outlive
// every Compress call on w. OnReplaceFile always answers replace = true, so updates never stop to
// ask.
void wire(TCompBase& w, Events& r) {
    w.OnEnd = [&r](TZipCommon&, const std::string& fn, bool pass) { r.ends[fn] = pass; };
    w.OnError = [&r](TZipCommon&, const std::string& fn, const std::string& ex, const std::string&,
                     int code) {
        r.errors.push_back(code);
        r.errorTexts.push_back(fn + ": " + ex);
    };
    w.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime, int64_t,
                         int64_t, int, int, bool& replace) { replace = true; };
}

// Adds the files of `dir` (by name) to `zip`.
int addFiles(TZip& w, const fs::path& zip, const fs::path& dir, Events& r, const std::string& mask = "*") {
    // The events are wired before Compress runs, since Compress reports every file through them;
    // the mask is joined to dir, so passing a single file name as the mask picks just that file.
    wire(w, r);
    w.SetArchiveFile(zip.string());
    w.SetFileSpecPaths({(dir / mask).string()});
    // The result is what the tests compare with the number of entries written or deleted, for
    // example 5 for the five samples or 1 for a single replaced file.
    return w.Compress();
}

// The central records of a zip, parsed with the engine's layouts.
struct Central {
    // The fixed 46-byte part of the record; name and extra are copied out of the bytes after it,
    // while only the comment's length is kept, inside h.
    aehdr::ZipCentralHeader h;
    std::string name;
    std::vector<uint8_t> extra;
};
// Reads the end record, then walks the directory from its offset: each record is 46 fixed bytes,
// then its name, extra field and comment, and the walk steps past all of them to reach the next
// record.
std::vector<Central> centralOf(const std::vector<uint8_t>& z) {
    std::vector<Central> out;
    // 22 bytes is an end record without a comment; scanning back one byte at a time from there
    // still finds the signature when an archive comment follows it, as in the archive that zip
    // writes in the update test.
    size_t at = z.size() - 22;
    while (at > 0 && le32(&z[at]) != aehdr::kZipEndSig) --at;
    const auto e = aehdr::parseZipEnd(aehdr::Bytes(&z[at], 22));
    size_t p = e->centralOffset;
    for (unsigned i = 0; i < e->entries; ++i) {
        const auto h = aehdr::parseZipCentral(aehdr::Bytes(&z[p], 46));
        Central c{*h, std::string(z.begin() + p + 46, z.begin() + p + 46 + h->nameLength), {}};
        c.extra.assign(z.begin() + p + 46 + h->nameLength,
                       z.begin() + p + 46 + h->nameLength + h->extraLength);
        out.push_back(c);
        p += 46 + h->variableLength();
    }
    return out;
}

// The set of sample files every interoperability case writes.
void makeSamples(const fs::path& d) {
    writeFile(d / "empty.txt", "");
    // One byte past 64 KiB, so the data ends just after a 64 KiB boundary.
    writeBytes(d / "block.bin", randomBytes(65536 + 1, 7));
    writeFile(d / "text.txt", sampleText(1 << 20, 3));
    writeBytes(d / "random.bin", randomBytes(300000, 9));
    // Long repeats reach past the window and the encoder's buffers.
    std::string rep;
    while (rep.size() < 3000000) rep += sampleText(70000, 4);
    // The loop appends the same 70000-byte piece (same seed) until it reaches 3,000,000 bytes: 43
    // pieces, 3,010,000 bytes, so every match lies exactly 70000 bytes back.
    writeFile(d / "repeats.txt", rep);
}

// One parameter set: its name becomes the test's suffix; an empty password means no encryption,
// which the test checks through its first character.
struct Case {
    const char* name;
    TCompressMethod method;
    TDeflateType effort;
    const char* password;
};

// A fixture with no state of its own; each instance reads its Case from GetParam.
class ZipWriterInterop : public ::testing::TestWithParam<Case> {};

// Three independent readers check the same archive: unzip -t and 7zz t test it, unzip extracts it
// for a byte comparison with the inputs, and Python's zipfile tests it through testzip.
TEST_P(ZipWriterInterop, PeersReadEveryFileBack) {
    PV_REQUIRE_PEER("unzip");
    PV_REQUIRE_PEER("7zz");
    PV_REQUIRE_PEER("python3");
    const Case c = GetParam();
    TempDir tmp;
    makeSamples(tmp / "in");
    TZip w;
    w.SetCompressMethod(c.method);
    w.SetDeflateType(c.effort);
    w.Password = c.password;
    Events r;
    ASSERT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r), 5);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.ends.size(), 5u);
    for (const auto& [fn, pass] : r.ends) EXPECT_TRUE(pass) << fn; // empty files included

    // Empty without a password, so one command line serves both kinds of case; with "s3cret" it
    // becomes " -P " followed by the quoted password.
    const std::string pw = *c.password ? std::string(" -P ") + q(c.password) : "";
    const auto t = run("unzip -t" + pw + " x.zip", tmp.path());
    EXPECT_EQ(t.status, 0) << t.out;
    // 7zz takes the password joined to -p, with no space between them.
    const auto t7 =
        run(std::string("7zz t ") + (*c.password ? "-p" + q(c.password) + " " : "") + "x.zip", tmp.path());
    EXPECT_EQ(t7.status, 0) << t7.out;
    ASSERT_EQ(run("unzip -q" + pw + " x.zip -d out", tmp.path()).status, 0);
    for (const char* f : {"empty.txt", "block.bin", "text.txt", "random.bin", "repeats.txt"})
        EXPECT_EQ(readBytes(tmp / "out" / f), readBytes(tmp / "in" / f)) << f;
    // testzip returns None only when every entry reads back with a matching CRC, so exit status 0
    // means every entry passed; the password goes in as a bytes literal because setpassword takes
    // bytes.
    const std::string py = std::string("import zipfile,sys\nz=zipfile.ZipFile('x.zip')\n") +
                           (*c.password ? "z.setpassword(b'" + std::string(c.password) + "')\n" : "") +
                           "sys.exit(0 if z.testzip() is None else 1)\n";
    writeFile(tmp / "t.py", py);
    EXPECT_EQ(run("python3 t.py", tmp.path()).status, 0);
}

// The empty prefix and the name generator give tests names such as PeersReadEveryFileBack/stored;
// the cases cover storing, four deflate efforts, and both methods with encryption.
INSTANTIATE_TEST_SUITE_P(, ZipWriterInterop,
                         ::testing::Values(Case{"stored", cmStore, dtDeflateN, ""},
                                           Case{"superfast", cmDeflate, dtDeflateS, ""},
                                           Case{"fast", cmDeflate, dtDeflateF, ""},
                                           Case{"normal", cmDeflate, dtDeflateN, ""},
                                           Case{"maximum", cmDeflate, dtDeflateX, ""},
                                           Case{"stored_encrypted", cmStore, dtDeflateN, "s3cret"},
                                           Case{"deflated_encrypted", cmDeflate, dtDeflateN, "s3cret"}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ZipWriter, HeaderFieldsOfNewEntries) {
    TempDir tmp;
    writeFile(tmp / "in" / "a.ZIP", sampleText(5000, 1));
    writeFile(tmp / "in" / "b.zip", sampleText(5000, 2));
    writeFile(tmp / "in" / "c.exe", sampleText(5000, 3));
    writeFile(tmp / "in" / "d.txt", sampleText(5000, 4));
    writeFile(tmp / "in" / "e.txt", "");
    TZip w;
    w.Password = "pw";
    Events r;
    ASSERT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r), 5);
    const auto z = readBytes(tmp / "x.zip");
    std::map<std::string, Central> by;
    for (const auto& c : centralOf(z)) by[c.name] = c;
    ASSERT_EQ(by.size(), 5u);
    for (const auto& [name, c] : by) {
        SCOPED_TRACE(name);
        EXPECT_EQ(c.h.versionMadeBy, 20);
        EXPECT_EQ(c.h.versionNeeded, 9);
        EXPECT_EQ(c.h.internalAttr, 1);
        // Flag bit 3 clear means no data descriptor follows the data, so a reader takes the CRC
        // and sizes from the headers themselves, which the next checks compare.
        EXPECT_EQ(c.h.flags & aehdr::kZipFlagDescriptor, 0);
        // The local header carries the final values, written again after the data.
        const auto l = aehdr::parseZipLocal(aehdr::Bytes(&z[c.h.localOffset], 30));
        ASSERT_TRUE(l);
        EXPECT_EQ(l->versionNeeded, 20);
        EXPECT_EQ(l->crc32, c.h.crc32);
        EXPECT_EQ(l->packedSize, c.h.packedSize);
        EXPECT_EQ(l->method, c.h.method);
    }
    // Compressed already: stored whatever the case of the extension; .exe is deflated.
    EXPECT_EQ(by["a.ZIP"].h.method, 0);
    EXPECT_EQ(by["b.zip"].h.method, 0);
    // .exe is not among the extensions treated as already compressed, so it is deflated like
    // d.txt.
    EXPECT_EQ(by["c.exe"].h.method, 8);
    EXPECT_EQ(by["d.txt"].h.method, 8);
    // Encrypted and stored: the data and the 12-byte encryption header.
    EXPECT_EQ(by["a.ZIP"].h.packedSize, 5000u + 12);
    // Stored entries are encrypted too when a password is set.
    EXPECT_TRUE(by["a.ZIP"].h.flags & aehdr::kZipFlagEncrypted);
    // An empty file: stored, sizes and CRC 0, no encryption header even with a password.
    const auto& e = by["e.txt"].h;
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.packedSize, 0u);
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(e.crc32, 0u);
    EXPECT_EQ(e.flags & aehdr::kZipFlagEncrypted, 0);
    // operator[] inserts false for a name that was never reported, so a missing OnEnd fails here
    // as well.
    EXPECT_TRUE(r.ends["e.txt"]);

    // Without StoreAlreadyCompressedFiles every file is deflated.
    TZip all;
    all.StoreAlreadyCompressedFiles = false;
    Events r2;
    ASSERT_EQ(addFiles(all, tmp / "y.zip", tmp / "in", r2), 5);
    for (const auto& c : centralOf(readBytes(tmp / "y.zip")))
        if (c.name != "e.txt") {
            EXPECT_EQ(c.h.method, 8) << c.name;
        }
}

TEST(ZipWriter, NonAsciiNamesAreUtf8MadeByUnixWithTheirMode) {
    PV_REQUIRE_PEER("python3");
    TempDir tmp;
    writeFile(tmp / "in" / "caf\xC3\xA9.txt", "in code page 437 too"); // é
    writeFile(tmp / "in" / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "not");     // 日本
    writeFile(tmp / "in" / "plain.txt", "ascii");
    ::chmod((tmp / "in" / "caf\xC3\xA9.txt").c_str(), 0750);
    TZip w;
    Events r;
    ASSERT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r), 3);
    EXPECT_TRUE(r.errors.empty());
    std::map<std::string, aehdr::ZipCentralHeader> by;
    for (const auto& c : centralOf(readBytes(tmp / "x.zip"))) by[c.name] = c.h;
    for (const std::string name : {"caf\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(by.count(name), 1u);
        // Flag bit 11 marks the name as UTF-8.
        EXPECT_TRUE(by[name].flags & aehdr::kZipFlagUtf8);
        // 3 << 8 | 20 = 788: host system 3 (Unix) in the high byte, version 2.0 in the low byte.
        EXPECT_EQ(by[name].versionMadeBy, 3 << 8 | 20);
        // On a Unix host the upper 16 bits of the external attributes carry the file's st_mode;
        // 0170000 masks the type bits and 0100000 is a regular file.
        EXPECT_EQ(by[name].externalAttr >> 16 & 0170000, 0100000u); // a regular file
        EXPECT_EQ(by[name].externalAttr & 0xFF, 0x20u);             // and its DOS attributes
    }
    EXPECT_EQ(by["caf\xC3\xA9.txt"].externalAttr >> 16 & 0777, 0750u);
    // ASCII names stay as they were: made by MS-DOS, without the flag.
    EXPECT_EQ(by["plain.txt"].versionMadeBy, 20);
    EXPECT_EQ(by["plain.txt"].flags & aehdr::kZipFlagUtf8, 0);
    // zipfile decodes a name as UTF-8 only when bit 11 is set and as code page 437 otherwise, so
    // both names come back right only through the flag; sorted by code point, "plain.txt" comes
    // before the CJK name.
    writeFile(tmp / "t.py", "import zipfile\nprint('|'.join(sorted(zipfile.ZipFile('x.zip').namelist())))\n");
    EXPECT_EQ(run("python3 t.py", tmp.path()).out,
              "caf\xC3\xA9.txt|plain.txt|\xE6\x97\xA5\xE6\x9C\xAC.txt\n");
    // Unchanged files found again are kept as they are, Unix mode or not.
    TZip again;
    Events r2;
    // Zero entries written: the same three files, unchanged, are found again and kept, including
    // the ones that carry a Unix mode.
    EXPECT_EQ(addFiles(again, tmp / "x.zip", tmp / "in", r2), 0);
}

TEST(ZipWriter, JarReadByFastjarAndUnzip) {
    PV_REQUIRE_PEER("fastjar");
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    writeFile(tmp / "in" / "A.class", sampleText(4000, 1));
    writeFile(tmp / "in" / "B.class", sampleText(9000, 2));
    TJar w;
    EXPECT_EQ(w.ArcType(), atJar);
    Events r;
    // Given without an extension; TJar adds .jar, as the next checks expect.
    w.SetArchiveFile((tmp / "lib").string());
    wire(w, r);
    w.SetFileSpecPaths({(tmp / "in" / "*").string()});
    ASSERT_EQ(w.Compress(), 2);
    ASSERT_TRUE(fs::exists(tmp / "lib.jar")); // the jar's own extension
    // fastjar lists entries in archive order: A.class, then B.class.
    EXPECT_EQ(run("fastjar tf lib.jar", tmp.path()).out, "A.class\nB.class\n");
    EXPECT_EQ(run("unzip -tq lib.jar", tmp.path()).status, 0);
}

TEST(ZipWriter, DeletingTheFirstOfThreeMovesTheOthersByItsBytes) {
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    writeFile(tmp / "in" / "one.txt", sampleText(7000, 1));
    writeFile(tmp / "in" / "two.txt", sampleText(8000, 2));
    writeFile(tmp / "in" / "three.txt", sampleText(9000, 3));
    // One run per file, with its name as the mask, so each run appends an entry and the archive's
    // order is one, two, three.
    for (const char* n : {"one.txt", "two.txt", "three.txt"}) {
        TZip w;
        Events r;
        ASSERT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r, n), 1);
    }
    const auto before = centralOf(readBytes(tmp / "x.zip"));
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[0].name, "one.txt");
    // A local record counted as the 30-byte header, the name and the data, with no local extra
    // field and no descriptor: for one.txt that is 37 bytes plus its packed size.
    const uint64_t removed = 30 + before[0].name.size() + before[0].h.packedSize;

    TZip d;
    Events r;
    wire(d, r);
    d.SetArchiveFile((tmp / "x.zip").string());
    // With swDelete the file specs are entry names inside the archive, not paths on disk.
    d.Switch = swDelete;
    d.SetFileSpecPaths({"one.txt"});
    ASSERT_EQ(d.Compress(), 1);
    const auto after = centralOf(readBytes(tmp / "x.zip"));
    ASSERT_EQ(after.size(), 2u);
    // The two remaining entries keep their order, and each local offset falls by exactly the
    // removed bytes.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].name, before[i + 1].name);
        EXPECT_EQ(after[i].h.localOffset, before[i + 1].h.localOffset - removed);
    }
    EXPECT_EQ(run("unzip -tq x.zip", tmp.path()).status, 0);

    // Deleting what is left removes the archive; deleting from nothing is "Nothing to do".
    TZip all;
    // r is reused, so its maps and lists keep what the earlier runs reported.
    wire(all, r);
    all.SetArchiveFile((tmp / "x.zip").string());
    all.Switch = swDelete;
    all.SetFileSpecPaths({"*.txt"});
    EXPECT_EQ(all.Compress(), 2);
    EXPECT_FALSE(fs::exists(tmp / "x.zip"));
    // The same object runs again after the archive is gone, and that run throws.
    EXPECT_THROW(all.Compress(), E_RAISE);
}

TEST(ZipWriter, UpdatesAnArchiveOfZipWithExtraFieldsAndComments) {
    PV_REQUIRE_PEER("zip");
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    writeFile(tmp / "src" / "dir" / "a.txt", sampleText(20000, 1));
    writeFile(tmp / "src" / "dir" / "b.bin",
              std::string(reinterpret_cast<const char*>(randomBytes(5000).data()), 5000));
    // zip -z reads the archive comment from stdin; -r adds dir recursively.
    ASSERT_EQ(run("printf 'the archive comment\\n' | zip -q -r -z x.zip dir", tmp / "src").status, 0);
    // zip -c reads the entry comment for dir/a.txt from stdin.
    ASSERT_EQ(run("printf 'entry note\\n' | zip -q -c x.zip dir/a.txt", tmp / "src").status, 0);
    // Taken before the update, for the record-by-record comparison after it.
    const auto old = centralOf(readBytes(tmp / "src" / "x.zip"));
    writeFile(tmp / "new" / "c.txt", sampleText(3000, 5));

    TZip w;
    Events r;
    ASSERT_EQ(addFiles(w, tmp / "src" / "x.zip", tmp / "new", r), 1);
    const auto t = run("unzip -t x.zip", tmp / "src");
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(run("zip -T x.zip", tmp / "src").status, 0);
    EXPECT_EQ(run("unzip -z x.zip", tmp / "src").out, "Archive:  x.zip\nthe archive comment\n");
    EXPECT_EQ(run("unzip -p x.zip dir/a.txt", tmp / "src").out, readFile(tmp / "src" / "dir" / "a.txt"));
    EXPECT_EQ(run("unzip -p x.zip c.txt", tmp / "src").out, readFile(tmp / "new" / "c.txt"));
    // Kept entries keep their central extra fields and comments as they were.
    const auto now = centralOf(readBytes(tmp / "src" / "x.zip"));
    ASSERT_EQ(now.size(), old.size() + 1);
    // The old records come first, in their old order; the one new entry follows them.
    for (size_t i = 0; i < old.size(); ++i) {
        EXPECT_EQ(now[i].name, old[i].name);
        EXPECT_EQ(now[i].extra, old[i].extra);
        EXPECT_EQ(now[i].h.commentLength, old[i].h.commentLength);
    }
    // The entry comment's text still shows in the verbose listing.
    EXPECT_NE(run("unzip -l -v x.zip", tmp / "src").out.find("entry note"), std::string::npos);
}

// A central directory larger than the piece the writer reads at a time, with records of
// every length (names, extra fields and comments of varying sizes) so that records straddle
// the pieces' borders: an add and a delete keep every other record as it was.
TEST(ZipWriter, KeepsEveryRecordOfACentralDirectoryOfSeveralMegabytes) {
    PV_REQUIRE_PEER("python3");
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    // 9000 entries in 50 folders, with names padded by 0 to 229 "n"s, an extra field with header
    // id 0x9999 whose declared length matches its data, and a repeated comment; for i = 100 that
    // is a 113-byte name, a 44-byte extra field and the comment "c100".
    writeFile(tmp / "make.py", R"(import zipfile
with zipfile.ZipFile("x.zip", "w") as z:
    for i in range(9000):
        info = zipfile.ZipInfo("f%02d/" % (i % 50) + "n" * (i % 230) + "%05d.txt" % i, (2020, 1, 2, 3, 4, 6))
        info.extra = bytes([0x99, 0x99, i % 60, 0]) + bytes([i % 251]) * (i % 60)
        info.comment = b"c%d" % i * (i % 9)
        z.writestr(info, b"data %d" % i)
)");
    ASSERT_EQ(run("python3 make.py", tmp.path()).status, 0);
    const auto old = centralOf(readBytes(tmp / "x.zip"));
    ASSERT_EQ(old.size(), 9000u);
    // Over 2 MiB, which the records' lengths reach.
    ASSERT_GT(fs::file_size(tmp / "x.zip"), 2u << 20);
    writeFile(tmp / "new" / "added.txt", "one more");

    TZip w;
    Events r;
    ASSERT_EQ(addFiles(w, tmp / "x.zip", tmp / "new", r), 1);
    TZip d;
    wire(d, r);
    d.SetArchiveFile((tmp / "x.zip").string());
    d.Switch = swDelete;
    // An entry from the middle of the directory, deleted by its name.
    d.SetFileSpecPaths({old[4321].name});
    ASSERT_EQ(d.Compress(), 1);
    EXPECT_TRUE(r.errors.empty());

    const auto now = centralOf(readBytes(tmp / "x.zip"));
    // One entry added and one deleted, so the count is back where it was.
    ASSERT_EQ(now.size(), old.size());
    // i walks the old records and k the new ones; after the deleted index is skipped, k trails i
    // by one.
    for (size_t i = 0, k = 0; i < old.size(); ++i) {
        if (i == 4321) continue;
        SCOPED_TRACE(old[i].name);
        EXPECT_EQ(now[k].name, old[i].name);
        EXPECT_EQ(now[k].extra, old[i].extra);
        EXPECT_EQ(now[k].h.commentLength, old[i].h.commentLength);
        EXPECT_EQ(now[k].h.crc32, old[i].h.crc32);
        if (now[k].name != old[i].name) break; // one report, not thousands
        ++k;
    }
    // The added entry comes after every kept record.
    EXPECT_EQ(now.back().name, "added.txt");
    const auto t = run("unzip -tq x.zip", tmp.path());
    EXPECT_EQ(t.status, 0) << t.out;
    // The last of the old entries still extracts to its data.
    EXPECT_EQ(run("unzip -p x.zip " + old[8999].name, tmp.path()).out, "data 8999");
}

// An old archive laid out by hand: stored entries whose local records stand in any order,
// with foreign bytes in front of any of them and a descriptor after any of them.
struct HandEntry {
    std::string name;
    std::vector<uint8_t> data;
    size_t gapBefore = 0; // foreign bytes in front of the local header
    // True: flag bit 3 is set, the local CRC and sizes stay zero, and a 16-byte signed descriptor
    // follows the data.
    bool descriptor = false;
};
struct HandZip {
    // The whole archive: the local records with their gaps, then the directory, then the end
    // record.
    std::vector<uint8_t> bytes;
    std::map<std::string, std::vector<uint8_t>> local; // each entry's whole local record
};
// Lays out the entries in vector order, each after its gap, then writes central records in
// centralOrder, which may differ from the local order, then the end record; every entry is stored
// (the method field stays zero), so packed and unpacked sizes are equal.
HandZip handZip(const std::vector<HandEntry>& entries, const std::vector<size_t>& centralOrder) {
    HandZip z;
    std::vector<uint32_t> offsets, crcs;
    for (const HandEntry& e : entries) {
        // The gap comes before the entry's offset is taken, so the offset points at the local
        // header and not at the foreign bytes.
        z.bytes.insert(z.bytes.end(), e.gapBefore, 0xA5);
        offsets.push_back(static_cast<uint32_t>(z.bytes.size()));
        // zlib's crc32 started from 0 over the data alone: the CRC of a stored entry.
        crcs.push_back(static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size()))));
        // Zero-initialised: the method, time and extra-length fields that are not set below stay
        // zero.
        std::vector<uint8_t> l(30);
        put32(l.data(), 0x04034B50);
        put16(l.data() + 4, 10);
        put16(l.data() + 6, e.descriptor ? 8 : 0);
        put32(l.data() + 10, 0x00210000); // 1980-01-01: any file is newer
        // With a descriptor the local CRC and sizes stay zero, and the real values follow the
        // data.
        if (!e.descriptor) {
            put32(l.data() + 14, crcs.back());
            put32(l.data() + 18, static_cast<uint32_t>(e.data.size()));
            put32(l.data() + 22, static_cast<uint32_t>(e.data.size()));
        }
        put16(l.data() + 26, static_cast<uint32_t>(e.name.size()));
        l.insert(l.end(), e.name.begin(), e.name.end());
        l.insert(l.end(), e.data.begin(), e.data.end());
        if (e.descriptor) {
            uint8_t d[16];
            put32(d, 0x08074B50);
            put32(d + 4, crcs.back());
            put32(d + 8, static_cast<uint32_t>(e.data.size()));
            put32(d + 12, static_cast<uint32_t>(e.data.size()));
            l.insert(l.end(), d, d + 16);
        }
        z.bytes.insert(z.bytes.end(), l.begin(), l.end());
        // Kept for a byte comparison later: header, name, data and any descriptor, but not the gap
        // in front.
        z.local[e.name] = std::move(l);
    }
    const size_t cd = z.bytes.size();
    for (const size_t i : centralOrder) {
        const HandEntry& e = entries[i];
        // Zeroed, so extra length, comment length, disk number and attributes are all zero.
        uint8_t c[46] = {};
        put32(c, 0x02014B50);
        put16(c + 4, 20);
        put16(c + 6, 10);
        put16(c + 8, e.descriptor ? 8 : 0);
        put32(c + 12, 0x00210000);
        put32(c + 16, crcs[i]);
        put32(c + 20, static_cast<uint32_t>(e.data.size()));
        put32(c + 24, static_cast<uint32_t>(e.data.size()));
        put16(c + 28, static_cast<uint32_t>(e.name.size()));
        put32(c + 42, offsets[i]);
        z.bytes.insert(z.bytes.end(), c, c + 46);
        z.bytes.insert(z.bytes.end(), e.name.begin(), e.name.end());
    }
    uint8_t end[22] = {};
    put32(end, 0x06054B50);
    // Entries on this disk and in total, both the number of central records written.
    put16(end + 8, static_cast<uint32_t>(centralOrder.size()));
    put16(end + 10, static_cast<uint32_t>(centralOrder.size()));
    // The directory's size, then its offset; the comment length at +20 stays zero.
    put32(end + 12, static_cast<uint32_t>(z.bytes.size() - cd));
    put32(end + 16, static_cast<uint32_t>(cd));
    z.bytes.insert(z.bytes.end(), end, end + 22);
    return z;
}

// Kept entries go over whole, each where the new directory says, however their old places
// lie: side by side, apart, in another order than the directory's, around a deleted or a
// replaced entry, and more of them than one copy takes.
TEST(ZipWriter, KeptEntriesGoOverWholeWhereverTheyStood) {
    PV_REQUIRE_PEER("unzip");
    // Builds entries named e0.bin, e1.bin, ... whose random data is seeded by index + 1, with the
    // gap and the descriptor setting for each index.
    const auto entries = [](std::vector<size_t> sizes, std::vector<size_t> gaps,
                            std::vector<bool> descriptors) {
        std::vector<HandEntry> v;
        for (size_t i = 0; i < sizes.size(); ++i)
            v.push_back({"e" + std::to_string(i) + ".bin",
                         randomBytes(sizes[i], static_cast<uint32_t>(i + 1)), gaps[i], descriptors[i]});
        return v;
    };
    // Includes an empty entry (e2) and one of 70000 bytes.
    const std::vector<size_t> five{3000, 10, 0, 70000, 5};
    // Each case sets exactly one of deleted and replaced.
    const struct {
        const char* what;
        std::vector<HandEntry> entries;
        std::vector<size_t> centralOrder;
        const char* deleted;  // or
        const char* replaced; // the entry changed
    } cases[] = {
        {"side by side, one deleted",
         entries(five, {0, 0, 0, 0, 0}, {false, true, false, true, false}),
         {0, 1, 2, 3, 4},
         "e2.bin",
         nullptr},
        {"side by side, one replaced",
         entries(five, {0, 0, 0, 0, 0}, {false, true, false, true, false}),
         {0, 1, 2, 3, 4},
         nullptr,
         "e2.bin"},
        {"bytes between them",
         entries(five, {7, 0, 100, 1, 0}, {true, false, false, true, true}),
         {0, 1, 2, 3, 4},
         "e4.bin",
         nullptr},
        {"directory in another order",
         entries(five, {0, 0, 0, 0, 0}, {false, false, true, false, true}),
         {3, 4, 0, 2, 1},
         "e0.bin",
         nullptr},
        {"another order, one replaced",
         entries(five, {0, 3, 0, 0, 0}, {false, false, true, false, true}),
         {4, 3, 2, 1, 0},
         nullptr,
         "e3.bin"},
        {"longer than one copy",
         entries({7 << 20, 100, 7 << 20, 7 << 20, 200}, {0, 0, 0, 0, 0}, {false, true, false, false, true}),
         {0, 1, 2, 3, 4},
         "e1.bin",
         nullptr},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HandZip old = handZip(c.entries, c.centralOrder);
        const fs::path zip = tmp / "x.zip";
        // Every case overwrites the same x.zip.
        writeBytes(zip, old.bytes);
        Events r;
        TZip w;
        if (c.deleted) {
            wire(w, r);
            w.SetArchiveFile(zip.string());
            w.Switch = swDelete;
            w.SetFileSpecPaths({c.deleted});
            ASSERT_EQ(w.Compress(), 1);
        } else {
            // The new file's time is newer than the 1980 date in the old headers, so it replaces
            // the entry; it is removed afterwards so later cases start without it.
            writeFile(tmp / "new" / c.replaced, "the new one");
            ASSERT_EQ(addFiles(w, zip, tmp / "new", r, c.replaced), 1);
            fs::remove(tmp / "new" / c.replaced);
        }
        EXPECT_TRUE(r.errors.empty());

        // In the directory's order, nothing between them.
        const std::vector<uint8_t> now = readBytes(zip);
        const auto records = centralOf(now);
        std::vector<std::string> names;
        // The expected names in the directory's order, without the deleted one.
        for (const size_t i : c.centralOrder)
            if (!c.deleted || c.entries[i].name != c.deleted) names.push_back(c.entries[i].name);
        ASSERT_EQ(records.size(), names.size());
        // Bytes in front of the first entry are a program part: they stay in front.
        uint64_t at = c.entries[0].gapBefore;
        ASSERT_GE(now.size(), at);
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<ptrdiff_t>(at), old.bytes.begin()));
        for (size_t k = 0; k < records.size(); ++k) {
            const Central& e = records[k];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.name, names[k]);
            EXPECT_EQ(e.h.localOffset, at);
            // A replaced entry is measured as header, name and data; a kept entry as its exact old
            // record, descriptor included.
            uint64_t length = 30 + e.name.size() + e.h.packedSize;
            if (c.replaced && e.name == c.replaced) {
                ASSERT_LE(at + length, now.size());
            } else {
                const std::vector<uint8_t>& want = old.local.at(e.name);
                length = want.size();
                ASSERT_LE(at + length, now.size());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), now.begin() + static_cast<ptrdiff_t>(at)));
            }
            // Each record must start where the previous one ends, in the directory's order.
            at += length;
        }
        const auto t = run("unzip -tq x.zip", tmp.path());
        EXPECT_EQ(t.status, 0) << t.out;
    }
}

TEST(ZipWriter, ReplacesAnEntryByANewerFile) {
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    writeFile(tmp / "in" / "a.txt", "first");
    writeFile(tmp / "in" / "b.txt", "other");
    TZip w;
    Events r;
    ASSERT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r), 2);
    // The rewritten a.txt is newer; wire's OnReplaceFile lets it replace the entry.
    writeFile(tmp / "in" / "a.txt", "second, longer");
    TZip u;
    ASSERT_EQ(addFiles(u, tmp / "x.zip", tmp / "in", r, "a.txt"), 1);
    EXPECT_EQ(run("unzip -p x.zip a.txt", tmp.path()).out, "second, longer");
    EXPECT_EQ(run("unzip -p x.zip b.txt", tmp.path()).out, "other");
    // Still two entries: the entry was replaced, not appended.
    EXPECT_EQ(centralOf(readBytes(tmp / "x.zip")).size(), 2u);
}

TEST(ZipWriter, ReportsTheEntriesItAddedAndListsAnArchive) {
    TempDir tmp;
    writeFile(tmp / "in" / "a.txt", sampleText(9000, 1));
    writeFile(tmp / "in" / "b.txt", "bee");
    TZip w;
    w.Password = "pw";
    Events r;
    std::vector<std::tuple<std::string, int64_t, bool, int64_t>> read;
    // Records the name, the offset, the encryption flag and the unpacked size from the engine's
    // state at each call.
    const auto onRead = [&](TZipCommon& s, int64_t offset, int) {
        read.emplace_back(s.FileName, offset, s.Encrypted, s.UnpackedSize);
    };
    w.OnRead = onRead;
    ASSERT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r), 2);
    ASSERT_EQ(read.size(), 2u);
    // The first entry starts at offset 0, is encrypted, and holds all 9000 bytes.
    EXPECT_EQ(read[0], std::make_tuple(std::string("a.txt"), int64_t{0}, true, int64_t{9000}));
    EXPECT_EQ(std::get<0>(read[1]), "b.txt");
    // 9000 bytes of a.txt plus the 3 bytes of "bee".
    EXPECT_EQ(w.TotalUnpackedSize, 9003);

    // Listing (swRead) walks the central directory.
    read.clear();
    TZip l;
    // swRead lists the archive: Compress writes nothing and returns 0, and each central record is
    // reported through OnRead.
    l.Switch = swRead;
    l.OnRead = onRead;
    l.SetArchiveFile((tmp / "x.zip").string());
    EXPECT_EQ(l.Compress(), 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(std::get<0>(read[1]), "b.txt");
    EXPECT_EQ(std::get<3>(read[1]), 3);
}

TEST(ZipWriter, AProgramPartInFrontOfTheArchiveStays) {
    PV_REQUIRE_PEER("zip");
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    writeFile(tmp / "a.txt", sampleText(4000, 1));
    writeFile(tmp / "b.txt", sampleText(4000, 2));
    ASSERT_EQ(run("zip -q plain.zip a.txt", tmp.path()).status, 0);
    const std::string stub = sampleText(7000, 9);      // stands for a self-extractor's program
    for (const char* adjust : {"", "zip -qA x.exe"}) { // offsets from the zip's or the file's start
        SCOPED_TRACE(adjust);
        // Without zip -A the offsets inside still count from the zip's own start, 7000 bytes short
        // of their file positions; with -A they count from the file's start.
        writeFile(tmp / "x.exe", stub + readFile(tmp / "plain.zip"));
        if (*adjust) {
            ASSERT_EQ(run(adjust, tmp.path()).status, 0);
        }
        TZip w;
        Events r;
        ASSERT_EQ(addFiles(w, tmp / "x.exe", tmp.path(), r, "b.txt"), 1);
        // The 7000 stub bytes are still at the front, unchanged.
        EXPECT_EQ(readFile(tmp / "x.exe").substr(0, stub.size()), stub);
        const auto t = run("unzip -t x.exe", tmp.path());
        EXPECT_EQ(t.status, 0) << t.out;
        EXPECT_EQ(run("unzip -p x.exe a.txt", tmp.path()).out, readFile(tmp / "a.txt"));
    }
}

// ---- bad input ----

std::vector<uint8_t> goodZip(const fs::path& dir) {
    writeFile(dir / "in" / "a.txt", sampleText(3000, 1));
    writeFile(dir / "in" / "bb.txt", sampleText(3000, 2));
    TZip w;
    Events r;
    // Builds good.zip from two 3000-byte files and returns its bytes.
    addFiles(w, dir / "good.zip", dir / "in", r);
    return readBytes(dir / "good.zip");
}

TEST(ZipWriter, BadOldArchivesAreRefusedAndLeftAsTheyAre) {
    TempDir tmp;
    const auto good = goodZip(tmp.path());
    // The central directory's offset, read at +16 of an end record taken as the last 22 bytes.
    const size_t cd = le32(&good[good.size() - 22 + 16]);
    struct Bad {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Bad> cases;
    cases.push_back({"no end record", bytesOf(sampleText(5000, 3))});
    cases.push_back({"shorter than an end record", bytesOf("PK\x05\x06")});
    auto outside = good;
    // +42 of the first central record is its local header offset, moved 100 bytes past the end.
    put32(&outside[cd + 42], static_cast<uint32_t>(good.size() + 100)); // local header past the end
    cases.push_back({"entry outside the file", outside});
    auto longName = good;
    // +28 is the first record's name length, set far past the directory's end.
    put16(&longName[cd + 28], 60000); // the name runs past the directory
    cases.push_back({"name past its header", longName});
    auto cdOutside = good;
    // The directory's offset is set to the file's size, so it would start at the end of the file.
    put32(&cdOutside[good.size() - 22 + 16], static_cast<uint32_t>(good.size()));
    cases.push_back({"directory outside the file", cdOutside});
    writeFile(tmp / "new.txt", "new");
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.name);
        writeBytes(tmp / "x.zip", b.bytes);
        TZip w;
        Events r;
        wire(w, r);
        w.SetArchiveFile((tmp / "x.zip").string());
        w.SetFileSpecPaths({(tmp / "new.txt").string()});
        try {
            w.Compress();
            ADD_FAILURE() << "no error";
        } catch (const E_RAISE& e) {
            // Every one of these cases gives the same code.
            EXPECT_EQ(e.ECode, kMsgBadFileHeader);
        }
        EXPECT_EQ(readBytes(tmp / "x.zip"), b.bytes);
        // tmp holds good.zip, in, new.txt and x.zip, and nothing else.
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator{}), 4)
            << "a temporary file was left";
    }
    // An empty file starts a new archive.
    writeBytes(tmp / "x.zip", {});
    TZip w;
    Events r;
    wire(w, r);
    w.SetArchiveFile((tmp / "x.zip").string());
    w.SetFileSpecPaths({(tmp / "new.txt").string()});
    // The empty file becomes a new archive of one entry.
    EXPECT_EQ(w.Compress(), 1);
}

TEST(ZipWriter, AFailingSourceFailsItsEntryOnlyAndAMoveKeepsIt) {
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    struct Fault {
        const char* name;
        const char* password;
        std::function<void(const fs::path&)> act; // done to the file just before it is read
    };
    const std::vector<Fault> faults = {
        {"vanishes", "", [](const fs::path& p) { fs::remove(p); }},
        {"shrinks", "", [](const fs::path& p) { fs::resize_file(p, 1000); }},
        {"shrinks_encrypted", "pw", [](const fs::path& p) { fs::resize_file(p, 1000); }},
        {"unreadable", "", [](const fs::path& p) { ::chmod(p.c_str(), 0); }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        if (std::string(f.name) == "unreadable" && ::geteuid() == 0) continue; // root reads anything
        const fs::path in = tmp / f.name;
        writeFile(in / "a.txt", sampleText(200000, 1));
        writeFile(in / "b.txt", sampleText(200000, 2));
        writeFile(in / "c.txt", sampleText(200000, 3));
        TZip w;
        w.Password = f.password;
        // Moving with doFinal: the checks below expect added sources deleted and the failed one
        // kept.
        w.Switch = swMove;
        w.DeleteOptions = doFinal;
        Events r;
        wire(w, r);
        // OnBegin fires for b.txt before its data is read, so the fault hits it at that point.
        w.OnBegin = [&](TZipCommon&, const std::string& fn, int, bool&) {
            if (fn == "b.txt") f.act(in / "b.txt");
        };
        w.SetArchiveFile((tmp / (std::string(f.name) + ".zip")).string());
        w.SetFileSpecPaths({(in / "*").string()});
        // 2: a.txt and c.txt are written, b.txt is not.
        EXPECT_EQ(w.Compress(), 2);
        EXPECT_FALSE(r.ends["b.txt"]);
        EXPECT_FALSE(r.errors.empty());
        EXPECT_FALSE(fs::exists(in / "a.txt")); // moved
        if (std::string(f.name) != "vanishes") {
            EXPECT_TRUE(fs::exists(in / "b.txt")); // kept
        }
        const auto zip = std::string(f.name) + ".zip";
        // -Z1 prints only the names, one per line.
        EXPECT_EQ(run("unzip -Z1 " + zip, tmp.path()).out, "a.txt\nc.txt\n");
        // The same -P works for the unencrypted archives, since their entries need no password.
        EXPECT_EQ(run("unzip -tq -P pw " + zip, tmp.path()).status, 0);
        // Gives b.txt its permissions back after the unreadable case.
        if (fs::exists(in / "b.txt")) ::chmod((in / "b.txt").c_str(), 0644);
    }
}

TEST(ZipWriter, AFileChangedBetweenTheEncryptionPassesIsNotWritten) {
    PV_REQUIRE_PEER("unzip");
    TempDir tmp;
    writeFile(tmp / "in" / "a.txt", sampleText(3000000, 1));
    writeFile(tmp / "in" / "b.txt", sampleText(3000, 2));
    TZip w;
    w.Password = "pw";
    Events r;
    bool changed = false;
    // The change is made once, at the first report with a nonzero byFile.
    w.OnProgress = [&](TZipCommon&, uint8_t byFile, uint8_t) {
        if (changed || byFile == 0) return; // while the data pass runs
        // Same size, other bytes at the end: only the CRC of the two passes tells.
        changed = true;
        std::string s = readFile(tmp / "in" / "a.txt");
        s.replace(s.size() - 10, 10, "0123456789");
        writeFile(tmp / "in" / "a.txt", s);
    };
    // Only b.txt is written; a.txt is dropped with a read error.
    EXPECT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r), 1);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(r.ends["a.txt"]);
    EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), kMsgReadError), r.errors.end());
    EXPECT_EQ(run("unzip -Z1 x.zip", tmp.path()).out, "b.txt\n");
    EXPECT_EQ(run("unzip -tq -P pw x.zip", tmp.path()).status, 0);
}

TEST(ZipWriter, CancelLeavesTheArchiveByteIdentical) {
    TempDir tmp;
    const auto good = goodZip(tmp.path());
    writeFile(tmp / "more" / "big.txt", sampleText(2000000, 5));
    TZip w;
    Events r;
    // Cancels at the first progress report.
    w.OnProgress = [](TZipCommon& s, uint8_t, uint8_t) { s.SetCancel(true); };
    try {
        addFiles(w, tmp / "good.zip", tmp / "more", r);
        ADD_FAILURE() << "no error";
    } catch (const E_RAISE& e) {
        EXPECT_EQ(e.ECode, kMsgUserCanceled);
    }
    EXPECT_EQ(readBytes(tmp / "good.zip"), good);
    // tmp holds only in, more and good.zip: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator{}), 3);
}

TEST(ZipWriter, FilesOf4GiBAreRefusedWithAClearMessage) {
    TempDir tmp;
    writeFile(tmp / "in" / "small.txt", "small");
    { std::ofstream huge(tmp / "in" / "huge.bin"); }
    std::error_code ec;
    fs::resize_file(tmp / "in" / "huge.bin", 0x100000000ull, ec); // sparse: nothing is written
    if (ec) GTEST_SKIP() << "no sparse 4 GiB file here: " << ec.message();
    TZip w;
    Events r;
    // 1: only small.txt is written.
    EXPECT_EQ(addFiles(w, tmp / "x.zip", tmp / "in", r), 1);
    ASSERT_FALSE(r.errorTexts.empty());
    // The first error text names the file and its limit.
    EXPECT_NE(r.errorTexts[0].find("huge.bin"), std::string::npos);
    EXPECT_NE(r.errorTexts[0].find("4 GiB"), std::string::npos);
    const auto c = centralOf(readBytes(tmp / "x.zip"));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "small.txt");
}

TEST(ZipWriter, MoreThan65535EntriesAreRefusedWithAClearMessage) {
    // An archive of 65,535 empty entries, made here: one more does not fit without Zip64.
    TempDir tmp;
    std::vector<uint8_t> z, cd;
    const auto u16 = [](std::vector<uint8_t>& v, unsigned x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    const auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    // Names "00000" to "65534": each local record is 30 + 5 = 35 bytes and each central record 46
    // + 5 = 51 bytes, so the directory starts at 35 × 65535 = 2,293,725 and is 3,342,285 bytes
    // long.
    for (unsigned i = 0; i < 65535; ++i) {
        char name[8];
        // Five digits and the terminating NUL fit in 8 bytes.
        std::snprintf(name, sizeof name, "%05u", i);
        const uint32_t at = static_cast<uint32_t>(z.size());
        u32(z, aehdr::kZipLocalSig);
        // Version needed, flags, method, time, then date.
        for (unsigned k : {10u, 0u, 0u, 0u, 0x5821u}) u16(z, k);
        // CRC and both sizes zero: empty entries.
        for (int k = 0; k < 3; ++k) u32(z, 0);
        u16(z, 5);
        u16(z, 0);
        z.insert(z.end(), name, name + 5);
        u32(cd, aehdr::kZipCentralSig);
        // Version made by and needed, flags, method, time, date.
        for (unsigned k : {10u, 10u, 0u, 0u, 0u, 0x5821u}) u16(cd, k);
        for (int k = 0; k < 3; ++k) u32(cd, 0);
        // Name length 5; extra, comment, start disk and internal attributes zero.
        for (unsigned k : {5u, 0u, 0u, 0u, 0u}) u16(cd, k);
        u32(cd, 0);
        // The entry's local header offset.
        u32(cd, at);
        cd.insert(cd.end(), name, name + 5);
    }
    const uint32_t cdAt = static_cast<uint32_t>(z.size());
    z.insert(z.end(), cd.begin(), cd.end());
    u32(z, aehdr::kZipEndSig);
    // Both disk numbers 0, then 65535 entries on this disk and in total: the largest 16-bit count.
    for (unsigned k : {0u, 0u, 65535u, 65535u}) u16(z, k);
    u32(z, static_cast<uint32_t>(cd.size()));
    u32(z, cdAt);
    u16(z, 0);
    writeBytes(tmp / "x.zip", z);
    writeFile(tmp / "in" / "one.txt", "one more");
    TZip w;
    Events r;
    try {
        addFiles(w, tmp / "x.zip", tmp / "in", r);
        ADD_FAILURE() << "no error";
    } catch (const E_RAISE& e) {
        // The message gives the limit as "65,535".
        EXPECT_NE(std::string(e.what()).find("65,535"), std::string::npos) << e.what();
    }
    // The refused archive is left byte for byte as it was.
    EXPECT_EQ(readBytes(tmp / "x.zip"), z);
}

} // namespace
