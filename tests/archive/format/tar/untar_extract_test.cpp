// TUnTAR against archives written at test time by tar (v7, ustar, GNU long names, pax) and
// hand-made blocks: damaged headers, member sizes around the block size, folders, links
// and hostile names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "archive/aeMsgs.h"
#include "archive/format/tar/aeUnTAR.h"
#include "extract_outcome.h"
#include "samples.h"
#include "testutil.h"
#include "tests/archive/lister_util.h"

using namespace pvtest;

namespace {

using Outcome = ExtractOutcome;

Outcome runTar(const fs::path& archive, const fs::path& out, bool test = false) {
    TUnTAR u;
    Outcome o;
    o.listen(u);
    o.run(u, archive, out, test);
    return o;
}

// One header block (v7 layout with ustar magic), checksum filled in.
std::vector<uint8_t> header(const std::string& name, uint64_t size, char type = '0',
                            const std::string& link = {}) {
    std::vector<uint8_t> h(512, 0);
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(&h[100]), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(&h[108]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(&h[116]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(&h[124]), 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(reinterpret_cast<char*>(&h[136]), 12, "%011o", 1600000000);
    h[156] = static_cast<uint8_t>(type);
    std::memcpy(&h[157], link.data(), std::min<size_t>(link.size(), 100));
    std::memcpy(&h[257], "ustar", 6);
    h[263] = '0';
    h[264] = '0';
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (uint8_t c : h) sum += c;
    std::snprintf(reinterpret_cast<char*>(&h[148]), 8, "%06o", sum);
    return h;
}

void append(std::vector<uint8_t>& tar, const std::string& name, const std::vector<uint8_t>& data,
            char type = '0', const std::string& link = {}) {
    const auto h = header(name, data.size(), type, link);
    tar.insert(tar.end(), h.begin(), h.end());
    tar.insert(tar.end(), data.begin(), data.end());
    tar.resize((tar.size() + 511) / 512 * 512, 0);
}

void finish(std::vector<uint8_t>& tar) {
    tar.resize(tar.size() + 1024, 0);
}

class UnTarPeer : public ::testing::TestWithParam<const char*> {};

TEST_P(UnTarPeer, ExtractsAndTestsByteExact) {
    PV_REQUIRE_PEER("tar");
    const std::string format = GetParam();
    TempDir t;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"a.txt", bytesOf("hello\n")},
        {"sub/b.bin", randomBytes(70000, 3)},
        {"sub/exact512", randomBytes(512, 4)},
        {"empty", {}},
    };
    // A name longer than 100 bytes, with a folder part (ustar prefix) and as one long
    // component (GNU long-name record / pax path).
    if (format != "v7") {
        files.emplace_back(std::string(80, 'p') + "/" + std::string(60, 'q') + ".txt", bytesOf("prefix"));
        if (format != "ustar") files.emplace_back(std::string(150, 'n') + ".txt", bytesOf("long"));
    }
    std::string list;
    for (const auto& [name, data] : files) {
        writeBytes(t / "in" / name, data);
        list += " " + q(name);
    }
    // Link targets longer than 100 bytes (GNU long-link record / pax linkpath), symbolic and hard.
    int links = 0;
    const std::string longTarget = std::string(150, 'n') + ".txt";
    if (format == "gnu" || format == "posix") {
        fs::create_symlink(longTarget, t / "in" / "longlink");
        fs::create_hard_link(t / "in" / longTarget, t / "in" / (std::string(120, 'h') + ".txt"));
        list += " longlink " + std::string(120, 'h') + ".txt";
        links = 2;
    }
    fs::create_directories(t / "in" / "emptyd");
    ASSERT_EQ(run("tar --format=" + format + " -cf ../x.tar" + list + " emptyd", t / "in").status, 0);
    const Outcome x = runTar(t / "x.tar", t / "out");
    EXPECT_FALSE(x.failed());
    EXPECT_EQ(x.passed(), static_cast<int>(files.size()) + links);
    for (const auto& [name, data] : files) EXPECT_EQ(readBytes(t / "out" / name), data) << name;
    if (links) {
        EXPECT_EQ(fs::read_symlink(t / "out" / "longlink").string(), longTarget);
        EXPECT_EQ(readBytes(t / "out" / (std::string(120, 'h') + ".txt")), bytesOf("long"));
    }
    EXPECT_TRUE(fs::is_directory(t / "out" / "emptyd")); // kept, as a folder

    const Outcome tested = runTar(t / "x.tar", t / "tested", true);
    EXPECT_FALSE(tested.failed());
    EXPECT_EQ(tested.passed(), static_cast<int>(files.size()) + links);
    EXPECT_FALSE(fs::exists(t / "tested"));
}

INSTANTIATE_TEST_SUITE_P(UnTarFormats, UnTarPeer, ::testing::Values("v7", "ustar", "gnu", "posix"));

TEST(UnTarBlocks, BadSecondHeaderStillExtractsTheThirdAnd513ByteMember) {
    TempDir t;
    std::vector<uint8_t> tar;
    const auto big = randomBytes(513, 1);
    append(tar, "one.bin", big);
    EXPECT_EQ(tar.size(), 512u + 1024u); // the next header 1024 bytes after this header's end
    const size_t second = tar.size();
    append(tar, "two.txt", bytesOf("two"));
    tar[second + 148] ^= 1; // its checksum no longer fits
    append(tar, "three.txt", bytesOf("three"));
    finish(tar);
    writeBytes(t / "x.tar", tar);
    const Outcome x = runTar(t / "x.tar", t / "out");
    EXPECT_EQ(filesIn(t / "out"), (std::vector<std::string>{"one.bin", "three.txt"}));
    EXPECT_EQ(readBytes(t / "out" / "one.bin"), big);
    EXPECT_EQ(readFile(t / "out" / "three.txt"), "three");
    EXPECT_FALSE(x.errors.empty()); // the damaged header is reported
}

TEST(UnTarBlocks, TruncatedMemberFailsAtEveryCut) {
    TempDir t;
    std::vector<uint8_t> tar;
    append(tar, "a.txt", bytesOf("first"));
    append(tar, "b.bin", randomBytes(1500, 2));
    finish(tar);
    for (size_t n = 0; n < 512 * 3 + 1500; n += 61) {
        writeBytes(t / "cut.tar",
                   std::vector<uint8_t>(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(n)));
        fs::remove_all(t / "out");
        const Outcome x = runTar(t / "cut.tar", t / "out");
        for (const auto& name : filesIn(t / "out")) EXPECT_EQ(name, "a.txt") << "cut at " << n;
        if (n > 1024 && n < 1024 + 512 + 1500) {
            EXPECT_TRUE(x.failed()) << "cut at " << n;
        }
    }
}

TEST(UnTarBlocks, ArchiveCutInsideAStoredTarYieldsNoneOfItsMembers) {
    // The outer archive ends inside a member that is itself a tar: the inner headers are
    // data, and taking them for members would extract files this archive does not hold.
    TempDir t;
    std::vector<uint8_t> inner;
    append(inner, "hidden.bin", randomBytes(3000, 3));
    append(inner, "secret.txt", bytesOf("secret"));
    finish(inner);
    inner.resize(10240, 0);
    std::vector<uint8_t> tar;
    append(tar, "outer.txt", bytesOf("outer"));
    append(tar, "inner.tar", inner);
    finish(tar);
    for (const size_t cut : {512u * 3 + 100, 512u * 3 + 4000, 512u * 3 + 9000}) {
        writeBytes(t / "cut.tar",
                   std::vector<uint8_t>(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(cut)));
        for (const bool test : {false, true}) {
            fs::remove_all(t / "out");
            const Outcome x = runTar(t / "cut.tar", t / "out", test);
            EXPECT_TRUE(x.failed()) << "cut at " << cut;
            for (const auto& [name, pass] : x.ends) {
                EXPECT_EQ(name.find("hidden"), std::string::npos) << name;
                EXPECT_EQ(name.find("secret"), std::string::npos) << name;
            }
            if (!test) {
                EXPECT_EQ(filesIn(t / "out"), (std::vector<std::string>{"outer.txt"})) << "cut at " << cut;
            }
        }
    }
}

// An extended record before a member: GNU 'L' holds the long name, pax 'x' "key=value" records.
void appendRecord(std::vector<uint8_t>& tar, char type, const std::string& body) {
    append(tar, "././@Extended", std::vector<uint8_t>(body.begin(), body.end()), type);
}

std::string paxRecord(const std::string& key, const std::string& value) {
    // The length counts the whole record, its own digits too.
    const std::string tail = " " + key + "=" + value + "\n";
    size_t n = tail.size() + 1;
    while (std::to_string(n).size() + tail.size() != n) n = std::to_string(n).size() + tail.size();
    return std::to_string(n) + tail;
}

// The lister and the extractor read the headers by one set of rules: the members one lists are
// the files the other writes, whatever records sit between them.
TEST(UnTarBlocks, ListerAndExtractorTakeTheSameMembers) {
    const std::string longName = std::string(120, 'n') + ".txt";
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> build;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"a member without a name does not end the archive",
         [](std::vector<uint8_t>& tar) {
             append(tar, "a.txt", bytesOf("a"));
             append(tar, "", bytesOf("nameless"));
             append(tar, "b.txt", bytesOf("b"));
         },
         {"a.txt", "b.txt"}},
        {"a GNU long name",
         [&](std::vector<uint8_t>& tar) {
             appendRecord(tar, 'L', longName);
             append(tar, longName.substr(0, 99), bytesOf("long"));
             append(tar, "c.txt", bytesOf("c"));
         },
         {"c.txt", longName}},
        {"pax path and size records",
         [](std::vector<uint8_t>& tar) {
             appendRecord(tar, 'x', paxRecord("path", "dir/pax.txt") + paxRecord("size", "5"));
             auto h = header("short", 0); // the pax size stands for the data
             tar.insert(tar.end(), h.begin(), h.end());
             const auto data = bytesOf("fives");
             tar.insert(tar.end(), data.begin(), data.end());
             tar.resize((tar.size() + 511) / 512 * 512, 0);
             append(tar, "d.txt", bytesOf("d"));
         },
         {"d.txt", "dir/pax.txt"}},
        {"a volume label first",
         [](std::vector<uint8_t>& tar) {
             append(tar, "LABEL", {}, 'V');
             append(tar, "e.txt", bytesOf("e"));
         },
         {"e.txt"}},
        // Links, devices and folders have no data, whatever their size fields say.
        {"a folder whose size field says 1",
         [](std::vector<uint8_t>& tar) {
             const auto h = header("d/", 1, '5');
             tar.insert(tar.end(), h.begin(), h.end());
             append(tar, "d/f.txt", bytesOf("f"));
         },
         {"d/f.txt"}},
        {"a hard link that states its target's size",
         [](std::vector<uint8_t>& tar) {
             append(tar, "a.txt", bytesOf("aaa"));
             const auto h = header("l.txt", 3, '1', "a.txt");
             tar.insert(tar.end(), h.begin(), h.end());
             append(tar, "c.txt", bytesOf("ccc"));
         },
         {"a.txt", "c.txt", "l.txt"}},
        {"a size field that starts with a zero byte is 0",
         [](std::vector<uint8_t>& tar) {
             auto h = header("z.txt", 0);
             const char field[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, '1', '6', 0};
             std::memcpy(&h[124], field, sizeof field);
             std::memset(&h[148], ' ', 8);
             unsigned sum = 0;
             for (uint8_t c : h) sum += c;
             std::snprintf(reinterpret_cast<char*>(&h[148]), 8, "%06o", sum);
             tar.insert(tar.end(), h.begin(), h.end());
             append(tar, "g.txt", bytesOf("g"));
         },
         {"g.txt", "z.txt"}},
        {"a Solaris access-control list before its member",
         [](std::vector<uint8_t>& tar) {
             append(tar, "h.txt", bytesOf("user::rw-,group::r--,other::r--"), 'A');
             append(tar, "h.txt", bytesOf("h"));
         },
         {"h.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::vector<uint8_t> tar;
        c.build(tar);
        finish(tar);
        writeBytes(t / "x.tar", tar);
        const listertest::Listing l = listertest::listArchive((t / "x.tar").string());
        ASSERT_TRUE(l.ok);
        EXPECT_TRUE(l.errors.empty());
        std::vector<std::string> listed;
        for (const auto& e : l.entries) listed.push_back(e.name);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.files);
        const Outcome x = runTar(t / "x.tar", t / "out");
        EXPECT_FALSE(x.failed());
        EXPECT_EQ(filesIn(t / "out"), c.files);
    }
}

TEST(UnTarHostile, NamesAndLinksStayInside) {
    TempDir t;
    std::vector<uint8_t> tar;
    append(tar, "../up.txt", bytesOf("up"));
    append(tar, "/abs.txt", bytesOf("abs"));
    append(tar, "ok.txt", bytesOf("ok"));
    append(tar, "out-link", {}, '2', "../../outside");
    append(tar, "abs-link", {}, '2', "/etc/passwd");
    append(tar, "in-link", {}, '2', "ok.txt");
    append(tar, "hard", {}, '1', "ok.txt");
    append(tar, "hard-out", {}, '1', "../../x");
    append(tar, "in-link/../x.txt", bytesOf("x"));
    append(tar, "dev", {}, '3');
    finish(tar);
    writeBytes(t / "x.tar", tar);
    const fs::path out = t / "a" / "out";
    const Outcome x = runTar(t / "x.tar", out);
    EXPECT_FALSE(x.errors.empty());
    EXPECT_FALSE(fs::exists(t / "a" / "up.txt"));
    EXPECT_EQ(readFile(out / "abs.txt"), "abs");
    EXPECT_EQ(readFile(out / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(out / "out-link") || fs::is_symlink(out / "out-link"));
    EXPECT_FALSE(fs::is_symlink(out / "abs-link"));
    EXPECT_TRUE(fs::is_symlink(out / "in-link"));
    EXPECT_EQ(fs::read_symlink(out / "in-link").string(), "ok.txt");
    EXPECT_EQ(readFile(out / "hard"), "ok");
    EXPECT_FALSE(fs::exists(out / "hard-out"));
    EXPECT_FALSE(fs::exists(out / "dev"));
    for (const auto& e : fs::recursive_directory_iterator(t / "a"))
        EXPECT_EQ(e.path().string().rfind(out.string(), 0), 0u) << e.path();
}

TEST(UnTarHostile, NothingIsWrittenThroughALinkMember) {
    TempDir t;
    std::vector<uint8_t> tar;
    fs::create_directories(t / "a" / "out" / "real");
    append(tar, "d", {}, '2', "real");    // stays inside: made
    append(tar, "d/x.txt", bytesOf("x")); // would go through it: refused
    finish(tar);
    writeBytes(t / "x.tar", tar);
    const Outcome x = runTar(t / "x.tar", t / "a" / "out");
    EXPECT_TRUE(x.failed());
    EXPECT_FALSE(fs::exists(t / "a" / "out" / "real" / "x.txt"));
}

} // namespace

// A sparse file is refused by name, saying what it is, under every layout (old GNU 'S' members,
// with map blocks after the header when the map has more than four pieces; pax GNU.sparse
// records of versions 0.0, 0.1 and 1.0) rather than written as its stored map and pieces;
// the lister shows it under its real name and size, and the rest extracts.
TEST(UnTarSparse, SparseMembersAreRefusedAndTheRestExtracts) {
    PV_REQUIRE_PEER("tar");
    const struct {
        const char* options;
        int pieces;
    } layouts[] = {
        {"--format=gnu", 2},
        {"--format=gnu", 12}, // 12 pieces: map blocks follow the header
        {"--format=posix --sparse-version=0.0", 12},
        {"--format=posix --sparse-version=0.1", 12},
        {"--format=posix --sparse-version=1.0", 12},
        {"--format=posix", 2},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(std::string(layout.options) + ", pieces " + std::to_string(layout.pieces));
        TempDir t;
        // A 3 MiB file with a few written bytes and holes around them.
        fs::create_directories(t / "in");
        {
            std::ofstream f(t / "in" / "holes.bin", std::ios::binary);
            for (int i = 0; i < layout.pieces; ++i) {
                f.seekp(100000 + i * 200000);
                f.put('m');
            }
            f.seekp(3 * 1024 * 1024 - 1);
            f.put('e');
        }
        writeBytes(t / "in" / "plain.txt", bytesOf("plain\n"));
        ASSERT_EQ(run("tar " + std::string(layout.options) + " -S -cf ../x.tar holes.bin plain.txt", t / "in")
                      .status,
                  0);
        if (fs::file_size(t / "x.tar") > 1024 * 1024) GTEST_SKIP() << "the file system here keeps no holes";
        const listertest::Listing l = listertest::listArchive((t / "x.tar").string());
        ASSERT_TRUE(l.ok);
        ASSERT_EQ(l.entries.size(), 2u);
        EXPECT_EQ(l.entries[0].name, "holes.bin");
        EXPECT_EQ(l.entries[0].size, 3 * 1024 * 1024);
        EXPECT_EQ(l.entries[1].name, "plain.txt");
        const Outcome x = runTar(t / "x.tar", t / "out");
        EXPECT_TRUE(x.hasError(kMsgSparseNotSupported));
        EXPECT_FALSE(x.hasError(kMsgBadFileHeader));
        EXPECT_EQ(x.passed(), 1);
        EXPECT_EQ(readBytes(t / "out" / "plain.txt"), bytesOf("plain\n"));
        // Nothing of the sparse member: neither its name nor the peer's stand-in folder.
        std::vector<std::string> names;
        for (const auto& p : fs::recursive_directory_iterator(t / "out"))
            names.push_back(fs::relative(p.path(), t / "out").string());
        EXPECT_EQ(names, std::vector<std::string>{"plain.txt"});
    }
}

// A damaged header is passed over by the lister as by the extractor: the members after it are
// listed, so every file Extract writes can be picked.
TEST(UnTarBlocks, ListerGoesPastADamagedHeaderAsTheExtractorDoes) {
    TempDir t;
    std::vector<uint8_t> tar;
    append(tar, "a.txt", bytesOf("a"));
    const size_t second = tar.size();
    append(tar, "b.txt", bytesOf("b"));
    tar[second + 148] ^= 1;
    append(tar, "c.txt", bytesOf("c"));
    finish(tar);
    writeBytes(t / "x.tar", tar);
    const listertest::Listing l = listertest::listArchive((t / "x.tar").string());
    EXPECT_TRUE(l.ok);
    std::vector<std::string> listed;
    for (const auto& e : l.entries) listed.push_back(e.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "c.txt"}));
    runTar(t / "x.tar", t / "out");
    EXPECT_EQ(filesIn(t / "out"), listed);
}

// A tar holding only a volume label is an empty archive, as bsdtar reads it: detected as tar,
// listed empty, and nothing to extract.
TEST(UnTarBlocks, AVolumeLabelAloneIsAnEmptyArchive) {
    TempDir t;
    std::vector<uint8_t> tar;
    append(tar, "LABEL", {}, 'V');
    finish(tar);
    writeBytes(t / "x.tar", tar);
    const listertest::Listing l = listertest::listArchive((t / "x.tar").string());
    EXPECT_EQ(l.type, atTar);
    EXPECT_TRUE(l.ok);
    EXPECT_TRUE(l.entries.empty());
    const Outcome x = runTar(t / "x.tar", t / "out");
    EXPECT_FALSE(x.failed());
    EXPECT_EQ(countFiles(t / "out"), 0u);
}
