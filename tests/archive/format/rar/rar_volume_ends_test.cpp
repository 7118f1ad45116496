// Where a RAR volume set ends, what a later volume opened alone says of the entry that began
// before it, and an archive whose headers are encrypted.
#include <gtest/gtest.h>

#include <string>

#include "archive/format/rar/aeRarWalk.h"
#include "samples.h"
#include "testutil.h"
#include "thirdparty.h"

namespace {

using namespace pvtest;

struct TVolumeCase {
    const char* Verb;   // "extract", "test" or "list"
    const char* Sample; // under samples/rar/
    int Status;
    int Files;        // files written by an extraction
    const char* Said; // text the run prints ("" for none)
    const char* Not;  // text it must not print
};

class RarVolumeEnds : public ::testing::TestWithParam<TVolumeCase> {};

TEST_P(RarVolumeEnds, EndsWhereTheSetEndsAndSaysWhatIsMissing) {
    const TVolumeCase& c = GetParam();
    PV_NEED_THIRD_PARTY(dir, "rar");
    TempDir out;
    const std::string verb = c.Verb;
    const RunResult r = run(q(aetool().string()) + " " + verb + " " + q((dir / c.Sample).string()) +
                            (verb == "extract" ? " " + q(out.str()) : ""));
    EXPECT_EQ(r.status, c.Status) << r.out;
    if (verb == "extract") {
        EXPECT_EQ(countFiles(out.path()), static_cast<size_t>(c.Files)) << r.out;
    }
    EXPECT_NE(r.out.find(c.Said), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(c.Not), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RarVolumeEnds,
    ::testing::Values(
        // Old numbering without end blocks: the last file says nothing continues, so the set
        // ends at .r05 and no .r06 is asked for.
        TVolumeCase{"extract", "volumes/Rar2.multi.rar", 0, 3, "total\t3\t3\t0", "r06"},
        TVolumeCase{"test", "volumes/Rar2.multi.rar", 0, 0, "total\t3\t3\t0", "r06"},
        // The last volume alone: its one entry began in the first volume.
        TVolumeCase{"extract", "volumes/Rar4.multi.part07.rar", 1, 0,
                    "тест.txt: Broken multi-volume chain (it begins in an earlier volume; open "
                    "Rar4.multi.part01.rar to extract it)",
                    "total\t0\t0\t0\naetool: 1"},
        TVolumeCase{"test", "volumes/Rar4.multi.part07.rar", 1, 0, "open Rar4.multi.part01.rar",
                    "next volume"},
        // Encrypted headers are said as such, not as a cut archive.
        TVolumeCase{"extract", "libarchive/test_read_format_rar_encryption_header.rar", 1, 0,
                    "its headers are encrypted, which is not supported", "unexpected end of file"},
        TVolumeCase{"list", "libarchive/test_read_format_rar_encryption_header.rar", 1, 0,
                    "its headers are encrypted, which is not supported", "unexpected end of file"}));

TEST(RarVolumeNames, TheFirstVolumeOfASet) {
    const struct {
        const char* Path;
        bool NewNumbering;
        const char* First;
    } cases[] = {
        {"/a/x.part07.rar", true, "/a/x.part01.rar"},
        {"/a/x.part7.rar", true, "/a/x.part1.rar"},
        {"/a/x.part0004.rar", true, "/a/x.part0001.rar"},
        {"/a/x.r05", false, "/a/x.rar"},
        {"/a/X.R12", false, "/a/X.RAR"},
        {"/a/x.rar", false, "/a/x.rar"},
    };
    for (const auto& c : cases) EXPECT_EQ(RarFirstVolumeName(c.Path, c.NewNumbering), c.First) << c.Path;
}

} // namespace
