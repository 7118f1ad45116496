// What the engine says of zips it does not extract: each Zip64 entry by name, a split set as
// what it is, and a converter's refusal by the entry's own name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"
#include "thirdparty.h"

namespace {

using namespace pvtest;

// env is put in front of the command, so any "VAR=value " assignments in it apply only to the
// aetool process.
RunResult Aetool(const std::string& args, const std::string& env = "") {
    return run(env + q(aetool().string()) + " " + args);
}

TEST(ZipEngineReports, EveryZip64EntryIsNamedAndCounted) {
    PV_NEED_THIRD_PARTY(dir, "zip");
    const std::string zip = (dir / "Zip.zip64.zip").string();
    for (const char* verb : {"test ", "extract "}) {
        TempDir out;
        // Only extract takes an output folder, and each verb gets a fresh one.
        const RunResult r = Aetool(verb + q(zip) + (std::string(verb) == "test " ? "" : " " + q(out.str())));
        // Status 1 is expected because the entries fail.
        EXPECT_EQ(r.status, 1) << r.out;
        for (const char* name : {"тест.txt", "exe/test.exe", "jpg/test.jpg"})
            EXPECT_NE(r.out.find(std::string(name) + ": Unsupported compression method (Zip64 entry)"),
                      std::string::npos)
                << verb << name << "\n"
                << r.out;
        // All three entries are counted in the summary line.
        EXPECT_NE(r.out.find("3 entries failed"), std::string::npos) << r.out;
    }
}

TEST(ZipEngineReports, ASplitSetIsNamedAsOneAndSentToTheZipFrontEnd) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeBytes(t / "noise.bin", randomBytes(200000, 7));
    ASSERT_EQ(run("cd " + q(t.str()) + " && zip -q -s 64k split.zip noise.bin").status, 0);
    // split.z01 shows the set really was split, so split.zip is only its last part.
    ASSERT_TRUE(fs::exists(t / "split.z01"));
    const RunResult r = Aetool("extract " + q((t / "split.zip").string()) + " " + q((t / "out").string()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("a zip split over several files"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zip-extract"), std::string::npos) << r.out;
    // The set must not be reported as an unknown file.
    EXPECT_EQ(r.out.find("not an archive"), std::string::npos) << r.out;
}

TEST(ZipEngineReports, AConverterRefusalNamesTheEntryNotItsPrivateFolder) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    // The name is 14 + 120 + 4 = 138 characters long.
    const std::string longName = "compress-test/" + std::string(120, 'n') + ".txt";
    writeFile(t / longName, "hi\n");
    ASSERT_EQ(run("cd " + q(t.str()) + " && zip -qr in.zip compress-test").status, 0);
    fs::create_directory(t / "tmp");
    const RunResult r =
        Aetool("convert " + q((t / "in.zip").string()) + " " + q((t / "out.tar").string()) + " -to tar",
               "TMPDIR=" + q((t / "tmp").string()) + " ");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("aetool: " + longName + ": Invalid file name"), std::string::npos) << r.out;
    // The message may name the entry, but never the temporary folder the converter worked in.
    EXPECT_EQ(r.out.find((t / "tmp").string()), std::string::npos) << r.out;
}

} // namespace
