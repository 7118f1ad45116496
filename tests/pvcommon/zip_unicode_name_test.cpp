// The Unicode path field as the layers without the engine read it: the name's CRC-32 and
// the rule that the field counts only for the stored name it was written for.
#include "common/ZipUnicodeName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pvcommon::zip;

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
// One 0x7075 block: version, CRC-32 of the stored name, UTF-8 name.
std::string unicodeBlock(unsigned version, std::uint32_t crc, const std::string& name) {
    return le16(0x7075) + le16(static_cast<unsigned>(5 + name.size())) + static_cast<char>(version) +
           le32(crc) + name;
}

} // namespace

TEST(ZipUnicodeName, NameCrcIsTheZipCrc32) {
    EXPECT_EQ(nameCrc32(""), 0u);
    EXPECT_EQ(nameCrc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(nameCrc32("a"), 0xE8B7BE43u);
}

TEST(ZipUnicodeName, TheFieldCountsOnlyForItsOwnName) {
    const std::string stored = "#U0442#U0435#U0441#U0442.txt";
    const std::string utf8 = "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt";
    const std::uint32_t crc = nameCrc32(stored);
    const std::string other = le16(0x5455) + le16(5) + std::string(5, '\x01'); // a time stamp block
    struct Case {
        const char* what;
        std::string extra;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"alone", unicodeBlock(1, crc, utf8), utf8},
        {"after another block", other + unicodeBlock(1, crc, utf8), utf8},
        {"written for another name", unicodeBlock(1, nameCrc32("old.txt"), utf8), std::nullopt},
        {"an unknown version", unicodeBlock(2, crc, utf8), std::nullopt},
        {"an empty name", unicodeBlock(1, crc, ""), std::nullopt},
        {"cut short", unicodeBlock(1, crc, utf8).substr(0, 8), std::nullopt},
        {"no field", other, std::nullopt},
        {"no extra at all", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipCentralRecord r;
        r.rawName = stored;
        r.extra = c.extra;
        EXPECT_EQ(zipUnicodeName(r), c.want);
    }
}
