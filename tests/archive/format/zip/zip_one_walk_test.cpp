// The engine reads a zip's headers by one set of rules: the lister, the extractor and the
// writer name an entry the same way (the Unicode path field counts only for the stored name
// it was written for, and only when it names something), and a zip without its directory is
// walked by its local headers the same way for listing and for extracting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ZipDirectory.h"
#include "common/ZipUnicodeName.h"
#include "testutil.h"
#include "tests/archive/lister_util.h"

namespace {

using namespace pvtest;
namespace zip = pvcommon::zip;

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
// One 0x7075 block: version 1, the CRC-32 of the name it was written for, the UTF-8 name.
std::string unicodeBlock(const std::string& forName, const std::string& utf8) {
    return le16(0x7075) + le16(static_cast<unsigned>(5 + utf8.size())) + '\x01' +
           le32(zip::nameCrc32(forName)) + utf8;
}

struct StoredEntry {
    std::string rawName, extra, data;
};

// A zip of stored entries whose central records carry the given extra fields.
std::string storedZip(const std::vector<StoredEntry>& entries) {
    std::string out, central;
    for (const StoredEntry& e : entries) {
        const std::uint32_t crc = zip::nameCrc32(e.data);
        zip::ZipLocalHeader lh;
        lh.versionNeeded = 10;
        lh.dosDateTime = 0x58A10000; // 2024-05-01
        lh.crc32 = crc;
        lh.packedSize = lh.size = static_cast<std::uint32_t>(e.data.size());
        lh.nameLength = static_cast<std::uint16_t>(e.rawName.size());
        zip::ZipCentralHeader ch;
        ch.versionMadeBy = ch.versionNeeded = 10;
        ch.dosDateTime = lh.dosDateTime;
        ch.crc32 = crc;
        ch.packedSize = ch.size = lh.size;
        ch.nameLength = lh.nameLength;
        ch.extraLength = static_cast<std::uint16_t>(e.extra.size());
        ch.externalAttr = 0x20;
        ch.localOffset = out.size();
        std::string h(zip::ZipCentralHeader::kSize, '\0');
        zip::putZipCentral(ch, reinterpret_cast<std::uint8_t*>(h.data()));
        central += h + e.rawName + e.extra;
        h.assign(zip::ZipLocalHeader::kSize, '\0');
        zip::putZipLocal(lh, reinterpret_cast<std::uint8_t*>(h.data()));
        out += h + e.rawName + e.data;
    }
    zip::ZipEndRecord end;
    end.entriesThisDisk = end.entries = static_cast<std::uint16_t>(entries.size());
    end.centralSize = static_cast<std::uint32_t>(central.size());
    end.centralOffset = static_cast<std::uint32_t>(out.size());
    std::string e(zip::ZipEndRecord::kSize, '\0');
    zip::putZipEnd(end, reinterpret_cast<std::uint8_t*>(e.data()));
    return out + central + e;
}

RunResult Aetool(const std::string& args) {
    return run(q(aetool().string()) + " " + args);
}

TEST(ZipOneWalk, ListerExtractorAndWriterNameEntriesAlike) {
    const std::string utf8 = "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"; // "тест.txt"
    struct Case {
        const char* what;
        StoredEntry entry;
        std::string name; // the name every part of the engine gives it
    };
    const std::vector<Case> cases = {
        {"no field", {"plain.txt", "", "p"}, "plain.txt"},
        {"a field for its own name", {"own.txt", unicodeBlock("own.txt", utf8), "o"}, utf8},
        {"a field written for another name",
         {"renamed.txt", unicodeBlock("old.txt", "x.txt"), "r"},
         "renamed.txt"},
        {"an empty name in the field", {"kept.txt", unicodeBlock("kept.txt", ""), "k"}, "kept.txt"},
        {"backslashes", {"dir\\b.txt", "", "b"}, "dir/b.txt"},
        {"backslashes in the field", {"u.txt", unicodeBlock("u.txt", "sub\\u.txt"), "u"}, "sub/u.txt"},
    };
    std::vector<StoredEntry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    TempDir t;
    const fs::path arc = t / "names.zip";
    writeFile(arc, storedZip(entries));

    const listertest::Listing l = listertest::listArchive(arc.string());
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(l.entries[i].name, cases[i].name) << cases[i].what;

    const RunResult x = Aetool("extract " + q(arc.string()) + " " + q((t / "out").string()));
    ASSERT_EQ(x.status, 0) << x.out;
    for (const Case& c : cases) EXPECT_EQ(readFile(t / "out" / c.name), c.entry.data) << c.what;

    // The writer matches the names listed: each deleted by its listed name, the others kept
    // as they were stored.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const fs::path copy = t / ("del" + std::to_string(i) + ".zip");
        fs::copy_file(arc, copy);
        const RunResult d = Aetool("delete " + q(copy.string()) + " " + q(cases[i].name));
        ASSERT_EQ(d.status, 0) << d.out;
        const listertest::Listing after = listertest::listArchive(copy.string());
        ASSERT_TRUE(after.ok);
        std::vector<std::string> want, got;
        for (size_t k = 0; k < cases.size(); ++k)
            if (k != i) want.push_back(cases[k].name);
        for (const auto& e : after.entries) got.push_back(e.name);
        EXPECT_EQ(got, want);
    }
}

TEST(ZipOneWalk, WithoutItsDirectoryAStreamedZipListsWhatExtracts) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeFile(t / "in" / "a.txt", sampleText(5000, 1));
    writeFile(t / "in" / "b.bin", std::string(3000, '\0'));
    writeFile(t / "in" / "c.txt", "");
    writeFile(t / "in" / "d.txt", sampleText(70, 4));
    // Streamed: every entry's sizes follow its data in a descriptor.
    ASSERT_EQ(run("zip -q - a.txt b.bin c.txt d.txt | cat > ../s.zip", t / "in").status, 0);
    std::string raw = readFile(t / "s.zip");
    const size_t central = raw.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    raw.resize(central);
    // Also behind the marker a spanned set starts with: no entry, passed over.
    for (const std::string& front : {std::string(), std::string("PK\x07\x08")}) {
        SCOPED_TRACE(front.empty() ? "plain" : "behind the marker");
        const fs::path arc = t / (front.empty() ? "plain.zip" : "marked.zip");
        writeFile(arc, front + raw);
        const listertest::Listing l = listertest::listArchive(arc.string());
        ASSERT_TRUE(l.ok);
        std::vector<std::string> names;
        for (const auto& e : l.entries) names.push_back(e.name + " " + std::to_string(e.size));
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt 5000", "b.bin 3000", "c.txt 0", "d.txt 70"}));

        const fs::path out = t / ("out-" + arc.stem().string());
        const RunResult x = Aetool("extract " + q(arc.string()) + " " + q(out.string()));
        ASSERT_EQ(x.status, 0) << x.out;
        for (const char* f : {"a.txt", "b.bin", "c.txt", "d.txt"})
            EXPECT_EQ(readFile(out / f), readFile(t / "in" / f)) << f;
    }
}

} // namespace
