// TUnZIP on removable disks: a set spanned over emulated floppies: the parts of a split zip, each the
// file x.zip on a disk labelled "PKBACK# 00N" (the extractor asks for the last disk, the
// directory, then for the first, and the decoders for each next one), and the room check.
#include <gtest/gtest.h>

#include <optional>

#include "archive/format/zip/aeUnZIP.h"
#include "env.h"
#include "platform/volumes.h"
#include "testutil.h"

using namespace pvtest;

namespace {

class UnZipSpanned : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePeer("zip")) GTEST_SKIP() << "peer tool 'zip' is not installed";
        // The parts are numbered from 1 until a number is missing, so they come in the order zip
        // wrote them.
        writeBytes(dir / "src" / "big.bin", randomBytes(200000, 5));
        writeFile(dir / "src" / "a.txt", sampleText(3000, 1));
        writeFile(dir / "src" / "z.txt", "last");
        ASSERT_EQ(run("zip -q -s 64k x.zip big.bin a.txt z.txt", dir / "src").status, 0);
        std::vector<fs::path> parts;
        for (int n = 1; fs::exists(dir / "src" / ("x.z0" + std::to_string(n))); ++n)
            parts.push_back(dir / "src" / ("x.z0" + std::to_string(n)));
        // x.zip is the last part of the set, so it goes on the last disk.
        parts.push_back(dir / "src" / "x.zip");
        // The 200000 random bytes at 64k a part give at least three parts, so there is at least
        // one middle disk between the first and the last.
        ASSERT_GE(parts.size(), 3u);
        // This is the number of the last disk; OnGetZipLastDisk inserts it by this name.
        disks = parts.size();
        drive = (dir / "floppy").string();
        // The medium is held in an optional so that it is built only after the skip check and once
        // drive is known.
        media.emplace(drive, "label=PKBACK# 001");
        for (size_t i = 0; i < parts.size(); ++i) {
            char label[32];
            // Labels are numbered from 1 with three digits: for i = 0 the label is "PKBACK# 001",
            // and for i = 2 it is "PKBACK# 003".
            std::snprintf(label, sizeof label, "PKBACK# %03zu", i + 1);
            // Each part gets its own medium, named by its 1-based number, and is copied onto it as
            // x.zip.
            ASSERT_TRUE(platform::insertMedium(drive, std::to_string(i + 1), true, label));
            fs::copy_file(parts[i], fs::path(drive) / "x.zip", fs::copy_options::overwrite_existing);
        }
        // Disk 1 goes back into the drive, so the run opens the first disk and has to ask for the
        // last one.
        ASSERT_TRUE(platform::insertMedium(drive, "1"));
    }

    TempDir dir;
    std::string drive;
    size_t disks = 0;
    std::optional<ScopedMedia> media;
};

TEST_F(UnZipSpanned, ExtractsOverEveryDisk) {
    TUnZIP u;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, bool>> ends;
    std::vector<int> errors;
    u.OnGetZipLastDisk = [&](TZipCommon&, bool& cancel) {
        asked.push_back("last");
        // A failed insert cancels the run instead of letting it read from the wrong disk.
        cancel = !platform::insertMedium(drive, std::to_string(disks));
    };
    u.OnGetZipFirstDisk = [&](TZipCommon&, bool& cancel) {
        asked.push_back("first");
        cancel = !platform::insertMedium(drive, "1");
    };
    // The disk string is used as the medium name, since the media were named with std::to_string(i
    // + 1).
    u.OnGetZipNextDisk = [&](TZipCommon&, const std::string& disk, bool& cancel) {
        asked.push_back(disk);
        cancel = !platform::insertMedium(drive, disk);
    };
    u.OnEnd = [&](TZipCommon&, const std::string& fn, bool pass) { ends.emplace_back(fn, pass); };
    u.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int code) {
        errors.push_back(code);
    };
    u.SetArchiveFile(drive + "/x.zip");
    ASSERT_EQ(u.ArcType(), atZipMV);
    u.SetExtractDir((dir / "out").string());
    u.SetFileSpec({"*.*"});
    u.Extract();
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(ends.size(), 3u);
    for (const auto& e : ends) EXPECT_TRUE(e.second) << e.first;
    for (const char* n : {"big.bin", "a.txt", "z.txt"})
        EXPECT_EQ(readFile(dir / "out" / n), readFile(dir / "src" / n)) << n;
    // The last disk is asked for first, then the first disk, then at least one more disk for the
    // decoders.
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked.front(), "last");
    EXPECT_EQ(asked[1], "first");
}

TEST_F(UnZipSpanned, WithoutTheDiskEventsTheRunSaysWhichIsMissing) {
    TUnZIP u;
    std::vector<std::string> missing;
    u.OnError = [&](TZipCommon&, const std::string&, const std::string& ex, const std::string&, int code) {
        // Only errors with code 25270 are kept, and the test expects exactly one, whose second
        // text names the unset event.
        if (code == 25270) missing.push_back(ex);
    };
    u.SetArchiveFile(drive + "/x.zip");
    u.SetExtractDir((dir / "out").string());
    u.SetFileSpec({"*.*"});
    u.Extract();
    EXPECT_EQ(missing, std::vector<std::string>{"OnGetZipLastDisk"});
    EXPECT_FALSE(fs::exists(dir / "out" / "big.bin"));
}

TEST_F(UnZipSpanned, CancellingTheLastDiskEndsTheRun) {
    TUnZIP u;
    int asked = 0;
    // The handler leaves cancel as it was given.
    u.OnGetZipLastDisk = [&](TZipCommon&, bool&) { ++asked; }; // Cancel stays True
    u.SetArchiveFile(drive + "/x.zip");
    u.SetExtractDir((dir / "out").string());
    u.SetFileSpec({"*.*"});
    // Extract returns 0 and the last disk is asked for only once, so nothing is read past the
    // cancel.
    EXPECT_EQ(u.Extract(), 0);
    EXPECT_EQ(asked, 1);
}

// Extracting to a removable disk: an entry larger than the free space ends the run before
// anything is written, unless it replaces a file big enough to make the room.
TEST(UnZipRoom, RemovableTargetMustHoldTheEntry) {
    PV_REQUIRE_PEER("zip");
    TempDir dir;
    writeBytes(dir / "src" / "big.bin", randomBytes(120000, 2));
    ASSERT_EQ(run("zip -q0 ../x.zip big.bin", dir / "src").status, 0);
    const std::string drive = (dir / "floppy").string();
    ScopedMedia media(drive, "capacity=150000");
    auto extract = [&](std::vector<int>& errors) {
        TUnZIP u;
        // Overwrites are not confirmed, so replacing big.bin in the second run needs no prompt
        // event.
        u.ConfirmOverwrites = false;
        u.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int code) {
            errors.push_back(code);
        };
        u.SetArchiveFile((dir / "x.zip").string());
        u.SetExtractDir(drive);
        u.SetFileSpec({"*.*"});
        // The room failure may end Extract with E_RAISE; it is caught so that the error list can
        // still be checked.
        try {
            u.Extract();
        } catch (const E_RAISE&) {
        }
    };
    // 60000 bytes taken by another file: 90000 free.
    writeBytes(fs::path(drive) / "other.bin", randomBytes(60000, 4));
    std::vector<int> errors;
    extract(errors);
    EXPECT_EQ(errors, std::vector<int>{25155});
    EXPECT_FALSE(fs::exists(fs::path(drive) / "big.bin"));

    // The same 60000 bytes in the file the entry replaces count as room.
    fs::remove(fs::path(drive) / "other.bin");
    // With capacity 150000 and this 60000-byte file, 90000 bytes are free; the replaced file adds
    // its 60000, giving 150000, which holds the 120000 stored bytes.
    writeBytes(fs::path(drive) / "big.bin", randomBytes(60000, 3));
    errors.clear();
    extract(errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readBytes(fs::path(drive) / "big.bin"), readBytes(dir / "src" / "big.bin"));
}

} // namespace
