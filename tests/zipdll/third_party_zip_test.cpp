// Zips other programs made, through the zip front-end and its stand-ins (aetool's zip verbs):
// every PKZIP 1.x method extracts and tests byte-exact, and a name kept in the Unicode path
// extra field is the name listed, extracted and tested.
#include "support/zip_samples.h"
#include "ziptest.h"

#include <sstream>

using namespace pvtest;
using namespace ziptest;

namespace {

RunResult tool(const std::string& args, const fs::path& cwd = {}) {
    return run(q(aetool().string()) + " " + args, cwd);
}

// The first field of each record zip-list prints.
std::vector<std::string> listedNames(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (auto tab = line.find('\t'); tab != std::string::npos) names.push_back(line.substr(0, tab));
    return names;
}

} // namespace

TEST(ThirdPartyZip, EveryOldMethodAndTheUnicodePathThroughTheFrontEnd) {
    PV_NEED_THIRD_PARTY(samples, "zip");
    PV_REQUIRE_PEER("unzip");
    PV_REQUIRE_PEER("zip");
    ForEachZipSample(samples, [&](const ZipSampleCase& c, const auto& want, const fs::path& t) {
        const std::string zip = q((samples / c.archive).string());

        auto r = tool("zip-list " + zip);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(listedNames(r.out), c.names) << r.out;

        r = tool("zip-test " + zip);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("tested\t" + std::to_string(c.names.size())), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("not supported"), std::string::npos) << r.out;

        r = tool("zip-extract " + zip + " " + q((t / "out").string()));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(tree(t / "out"), want);

        // One entry chosen by the name it lists.
        const std::string& last = c.names.back();
        r = tool("zip-extract -nopaths " + zip + " " + q((t / "one").string()) + " " + q(last));
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string base = fs::path(last).filename().string();
        EXPECT_EQ(tree(t / "one"), (std::map<std::string, std::string>{{base, want.at(last)}}));
    });
}

// A damaged shrunk or imploded stream is an error for that entry, never a crash or a file.
TEST(ThirdPartyZip, DamagedOldMethodDataFailsTheEntry) {
    PV_NEED_THIRD_PARTY(samples, "zip");
    for (const char* name : {"SHRUNK.ZIP", "Zip.implode.zip"}) {
        SCOPED_TRACE(name);
        TempDir t;
        std::string bytes = readFile(samples / name);
        // Every byte of the first entry's data past its first ten turned into 0xFF.
        const size_t nameLen = le16(bytes, 26), extraLen = le16(bytes, 28), packed = le32(bytes, 18);
        const size_t data = 30 + nameLen + extraLen;
        for (size_t i = data + 10; i < data + packed; ++i) bytes[i] = '\xFF';
        writeFile(t / "bad.zip", bytes);
        auto r = tool("zip-test " + q((t / "bad.zip").string()));
        EXPECT_EQ(r.status, 1) << r.out;
        r = tool("zip-extract -nopaths " + q((t / "bad.zip").string()) + " " + q((t / "out").string()));
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string first = bytes.substr(30, nameLen);
        const std::string firstBase = first.substr(first.find_last_of('/') + 1);
        EXPECT_FALSE(fs::exists(t / "out" / firstBase)) << r.out;
    }
}

// The Unicode path field counts only for the name it was written for (its CRC-32 says
// which); one left behind by a tool that renamed the entry is ignored.
TEST(ThirdPartyZip, UnicodePathFieldNamesOnlyTheNameItWasWrittenFor) {
    PV_REQUIRE_PEER("unzip");
    TempDir t;
    auto p = python(
        "import zipfile, zlib, struct\n"
        "def field(stored, utf8):\n"
        "    u = utf8.encode()\n"
        "    crc = zlib.crc32(stored.encode())\n"
        "    return struct.pack('<HHBI', 0x7075, 5 + len(u), 1, crc) + u\n"
        "with zipfile.ZipFile('u.zip', 'w') as z:\n"
        "    i = zipfile.ZipInfo('plain_a.txt'); i.extra = field('plain_a.txt', 'd\\u00e9j\\u00e0/a.txt')\n"
        "    z.writestr(i, 'first\\n')\n"
        "    i = zipfile.ZipInfo('renamed_b.txt'); i.extra = field('old_b.txt', '\\u0431.txt')\n"
        "    z.writestr(i, 'second\\n')\n",
        t.path());
    ASSERT_EQ(p.status, 0) << p.out;
    const std::string zip = q((t / "u.zip").string());
    auto r = tool("zip-list " + zip);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listedNames(r.out), (std::vector<std::string>{"d\xC3\xA9j\xC3\xA0/a.txt", "renamed_b.txt"}))
        << r.out;
    EXPECT_EQ(tool("zip-test " + zip).status, 0);
    r = tool("zip-extract " + zip + " " + q((t / "out").string()));
    EXPECT_EQ(r.status, 0) << r.out;
    const std::map<std::string, std::string> want{{"d\xC3\xA9j\xC3\xA0/a.txt", "first\n"},
                                                  {"renamed_b.txt", "second\n"}};
    EXPECT_EQ(tree(t / "out"), want);
    // unzip gives the same names (and warns about the stale field).
    run("unzip -q " + zip + " -d " + q((t / "peer").string()));
    EXPECT_EQ(tree(t / "peer"), want);

    // The listed name is the one a delete spec names.
    r = tool("zip-delete " + zip + " " + q("d\xC3\xA9j\xC3\xA0/a.txt"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listedNames(tool("zip-list " + zip).out), (std::vector<std::string>{"renamed_b.txt"}));
}
