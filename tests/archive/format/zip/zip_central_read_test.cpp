// What the zip extractor, the tester and the lister take from the central directory: found
// behind an archive comment of any length (up to 65,535 bytes), also with a program in front;
// the Unix modes it stores, its names over the local headers', the file type of a Unix mode
// over the DOS attribute byte, a folder's mode; an entry without a name; and a deflate stream
// that runs past the size its header states.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "archive/aeMsgs.h"
#include "archive/aeZipCheck.h"
#include "archive/format/zip/aeUnZIP.h"
#include "lister_util.h"
#include "testutil.h"
#include "zlibutil.h"

using namespace pvtest;

// Entries are spelled with aggregate initializers naming only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// A stored zip made by hand, with what the peers' zips carry: a Unix "version made by" and
// its mode in the external attributes, an archive comment, bytes in front.
struct HandEntry {
    std::string name;
    std::string data;
    uint32_t mode = 0100644; // st_mode; 0 with dosAttr alone: made on MS-DOS
    uint8_t dosAttr = 0;
    std::string localName; // the local header's name when it differs
    uint16_t method = 0;   // 8: data holds raw deflate bytes
    uint32_t size = 0;     // with method 8: the size the headers state
    uint32_t crc = 0;      // with method 8: the CRC the headers state
};

struct HandZip {
    std::vector<HandEntry> entries;
    std::string comment;
    std::string prefix;       // bytes in front (a self-extractor's program)
    bool offsetsMoved = true; // the offsets count the prefix (as zip -A leaves them)

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> z(prefix.begin(), prefix.end());
        const uint32_t bias = offsetsMoved ? 0 : static_cast<uint32_t>(prefix.size());
        auto u16 = [&](unsigned v) {
            z.push_back(static_cast<uint8_t>(v));
            z.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        auto str = [&](const std::string& s) { z.insert(z.end(), s.begin(), s.end()); };
        std::vector<uint32_t> offsets;
        auto common = [&](const HandEntry& e, const std::string& name) {
            u16(20);
            u16(0);
            u16(e.method);
            u16(0);
            u16(0x5821);
            const uint32_t crc = e.method == 8 ? e.crc : Crc32Of(e.data.data(), e.data.size());
            u32(crc);
            u32(static_cast<uint32_t>(e.data.size()));
            u32(e.method == 8 ? e.size : static_cast<uint32_t>(e.data.size()));
            u16(static_cast<unsigned>(name.size()));
            u16(0);
        };
        for (const HandEntry& e : entries) {
            offsets.push_back(static_cast<uint32_t>(z.size()) - bias);
            u32(0x04034b50);
            const std::string& local = e.localName.empty() ? e.name : e.localName;
            common(e, local);
            str(local);
            str(e.data);
        }
        const auto cd = static_cast<uint32_t>(z.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const HandEntry& e = entries[i];
            u32(0x02014b50);
            u16(e.mode ? 0x0314 : 0x0014); // made by Unix or MS-DOS, version 2.0
            common(e, e.name);
            u16(0);
            u16(0);
            u16(0);
            u32(e.mode << 16 | e.dosAttr);
            u32(offsets[i]);
            str(e.name);
        }
        const auto cdSize = static_cast<uint32_t>(z.size()) - cd;
        u32(0x06054b50);
        u16(0);
        u16(0);
        u16(static_cast<unsigned>(entries.size()));
        u16(static_cast<unsigned>(entries.size()));
        u32(cdSize);
        u32(cd - bias);
        u16(static_cast<unsigned>(comment.size()));
        str(comment);
        return z;
    }
};

struct Outcome {
    std::vector<std::pair<std::string, bool>> ends;
    std::vector<std::pair<int, std::string>> errors; // code, MsgEx
    int raised = 0;
    bool hasError(int code, const std::string& text = {}) const {
        return std::any_of(errors.begin(), errors.end(), [&](const auto& e) {
            return e.first == code && e.second.find(text) != std::string::npos;
        });
    }
    int passed() const {
        return static_cast<int>(
            std::count_if(ends.begin(), ends.end(), [](const auto& e) { return e.second; }));
    }
};

// Extracts (or tests) the way a caller that shows no comment does: the component's comment
// buffer left as it is when the archive is set.
Outcome extract(const fs::path& archive, const fs::path& out, bool test = false) {
    TUnZIP u;
    Outcome o;
    u.OnEnd = [&](TZipCommon&, const std::string& fn, bool pass) { o.ends.emplace_back(fn, pass); };
    u.OnError = [&](TZipCommon&, const std::string&, const std::string& ex, const std::string&, int code) {
        o.errors.emplace_back(code, ex);
    };
    u.SetArchiveFile(archive.string());
    u.SetExtractDir(out.string());
    u.SetFileSpec({"*.*"});
    u.UseStoredDirs = true;
    try {
        test ? u.Test() : u.Extract();
    } catch (const E_RAISE& e) {
        o.raised = e.ECode;
    }
    return o;
}

int modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A fake end record inside a comment: its comment length does not reach the end of the file.
std::string fakeEndRecord() {
    std::string s("PK\x05\x06", 4);
    s += std::string(16, '\0');
    s += std::string("\x10\x00", 2);
    return s;
}

struct CommentCase {
    const char* title;
    std::string comment;
    size_t prefix;
    bool offsetsMoved;
};

std::vector<CommentCase> CommentCases() {
    return {
        {"no comment (the reference)", "", 0, true},
        {"one byte", "c", 0, true},
        {"32,767 bytes", std::string(32767, 'x'), 0, true},
        {"40,000 bytes", std::string(40000, 'y'), 0, true},
        {"65,535 bytes", std::string(65535, 'z'), 0, true},
        {"a comment holding an end signature", "note " + fakeEndRecord() + " end", 0, true},
        {"a program in front, offsets moved", "self-extractor", 70000, true},
        {"a program in front, offsets not moved", std::string(65535, 'w'), 5000, false},
    };
}

TEST(ZipCentralRead, CommentedArchivesAreReadFromTheirDirectory) {
    for (const CommentCase& c : CommentCases()) {
        SCOPED_TRACE(c.title);
        TempDir t;
        HandZip z;
        z.entries = {{"secret.txt", "only mine\n", 0100600},
                     {"tool.sh", "#!/bin/sh\necho hi\n", 0100755},
                     {"named.txt", "named by the directory\n", 0100640, 0, "other.txt"}};
        z.comment = c.comment;
        z.prefix = std::string(c.prefix, 'M');
        z.offsetsMoved = c.offsetsMoved;
        const fs::path arc = t / (c.prefix ? "x.exe" : "x.zip");
        writeBytes(arc, z.bytes());

        const Outcome x = extract(arc, t / "out");
        EXPECT_EQ(x.raised, 0);
        EXPECT_EQ(x.passed(), 3);
        EXPECT_EQ(readFile(t / "out/secret.txt"), "only mine\n");
        EXPECT_EQ(modeOf(t / "out/secret.txt"), 0600);
        EXPECT_EQ(modeOf(t / "out/tool.sh"), 0755);
        EXPECT_EQ(modeOf(t / "out/named.txt"), 0640);
        EXPECT_TRUE(fs::exists(t / "out/named.txt"));
        EXPECT_FALSE(fs::exists(t / "out/other.txt"));

        const Outcome tested = extract(arc, t / "none", true);
        EXPECT_EQ(tested.raised, 0);
        EXPECT_EQ(tested.passed(), 3);
        EXPECT_FALSE(fs::exists(t / "none"));

        TZipCheck check;
        int passed = 0, failed = 0;
        check.OnStatus = [&](TZipCommon&, const std::string&, bool pass) { ++(pass ? passed : failed); };
        check.SetArchiveFile(arc.string());
        check.Run();
        EXPECT_EQ(passed, 3);
        EXPECT_EQ(failed, 0);

        const listertest::Listing l = listertest::listArchive(arc.string());
        EXPECT_TRUE(l.ok);
        ASSERT_EQ(l.entries.size(), 3u);
        EXPECT_EQ(l.entries[2].name, "named.txt");
        EXPECT_EQ(l.archiveComment.substr(0, 4), c.comment.substr(0, 4));
    }
}

// What a central record's attributes say it is: a Unix mode's file type over the DOS byte;
// without one, the DOS bits.
TEST(ZipCentralRead, EntryKindsFolderModesAndNamelessEntries) {
    TempDir t;
    HandZip z;
    z.entries = {
        {"ff.txt", "a Unix file whose DOS byte is 0xFF\n", 0100644, 0xFF},
        {"priv/", "", 040700, 0x10},
        {"priv/inside.txt", "in a private folder\n", 0100600},
        {"ro/", "", 040555, 0x10},
        {"ro/kept.txt", "in a folder stored read-only\n", 0100644},
        {"dosdir", "", 0, 0x10}, // a folder by its DOS bit alone: nothing is written
        {"", "nameless\n", 0100644},
        {"last.txt", "after the nameless one\n", 0100644},
    };
    const fs::path arc = t / "kinds.zip";
    writeBytes(arc, z.bytes());
    // A folder that is there before keeps its mode.
    fs::create_directories(t / "out/priv");
    fs::create_directories(t / "out2");
    ::chmod((t / "out/priv").c_str(), 0751);

    for (const fs::path& out : {t / "out", t / "out2"}) {
        SCOPED_TRACE(out.string());
        const Outcome x = extract(arc, out);
        EXPECT_EQ(readFile(out / "ff.txt"), "a Unix file whose DOS byte is 0xFF\n");
        EXPECT_EQ(readFile(out / "ro/kept.txt"), "in a folder stored read-only\n");
        EXPECT_EQ(readFile(out / "last.txt"), "after the nameless one\n");
        EXPECT_FALSE(fs::exists(out / "dosdir"));
        EXPECT_EQ(modeOf(out / "ro"), 0555);
        EXPECT_EQ(modeOf(out / "priv"), out == t / "out" ? 0751 : 0700);
        // The nameless entry fails, by a message that says why.
        EXPECT_TRUE(x.hasError(kMsgInvalidName, "an entry has no name"));
        EXPECT_EQ(std::count(x.ends.begin(), x.ends.end(), std::make_pair(std::string(), false)), 1);
        EXPECT_EQ(x.passed(), 4);
        ::chmod((out / "ro").c_str(), 0755); // for the clean-up
    }
    const Outcome tested = extract(arc, t / "none", true);
    EXPECT_TRUE(tested.hasError(kMsgInvalidName, "an entry has no name"));
    EXPECT_EQ(tested.passed(), 4);

    const listertest::Listing l = listertest::listArchive(arc.string());
    const auto listed = [&](const std::string& n) {
        return std::any_of(l.entries.begin(), l.entries.end(), [&](const auto& e) { return e.name == n; });
    };
    EXPECT_TRUE(listed("ff.txt"));
    EXPECT_FALSE(listed("dosdir"));
}

// Deflate data that decode to more than the header states: the header's size is what is
// wrong, and the message says so.
TEST(ZipCentralRead, DataLongerThanTheHeaderStatesSaySo) {
    TempDir t;
    const std::string text = sampleText(20000, 3);
    const std::vector<uint8_t> plain(text.begin(), text.end());
    const std::vector<uint8_t> packed = zlibDeflateRaw(plain, 6);
    HandZip z;
    HandEntry e{"long.txt", std::string(packed.begin(), packed.end()), 0100644};
    e.method = 8;
    e.size = 1000;
    e.crc = Crc32Of(plain.data(), plain.size());
    z.entries = {e};
    writeBytes(t / "long.zip", z.bytes());
    const Outcome x = extract(t / "long.zip", t / "out", true);
    EXPECT_EQ(x.passed(), 0);
    EXPECT_TRUE(x.hasError(kMsgBadFileHeader, "longer than the 1000 bytes its header states"));
    EXPECT_FALSE(x.hasError(25111)) << "not a bad block";
}

} // namespace
