/*
 * Checks the archive layer's shared helpers against fixed expectations: path tails and slash
 * forms, name conversion between single-byte names and UTF-8, arithmetic and string helpers,
 * folder creation, file existence tests and the message table. Each test is independent. Only
 * CreateDirPath's test changes the working directory, and it restores that directory before its
 * own next step.
 */
#include "archive/aeCommon.h"

#include "archive/aeMsgs.h"
#include "platform/fileio.h"

#include "support/testutil.h"

#include <unistd.h>

#include <tuple>

TEST(AeCommonPaths, DirTailsAndSlashes) {
    EXPECT_EQ(AppendDirTail(""), "");
    EXPECT_EQ(AppendDirTail("a"), "a/");
    EXPECT_EQ(AppendDirTail("a/"), "a/");
    EXPECT_EQ(RemoveDirTail("a//"), "a/");
    EXPECT_EQ(RemoveDirTail("a"), "a");
    EXPECT_EQ(SlashToBackslash("a/b/c"), "a\\b\\c");
    EXPECT_EQ(BackslashToSlash("a\\b\\c"), "a/b/c");
    EXPECT_EQ(ExtractFileNamePart("a/b\\c.txt"), "c.txt");
    // The folder part keeps its trailing separator, whichever slash kind it is, and it may mix
    // both kinds.
    EXPECT_EQ(ExtractDirPart("a/b\\c.txt"), "a/b\\");
    EXPECT_TRUE(IsUncPath("//server/share"));
    EXPECT_TRUE(IsUncPath("\\\\server"));
    // Two leading slashes with no server name after them do not count as a UNC path.
    EXPECT_FALSE(IsUncPath("//"));
    EXPECT_FALSE(IsUncPath("/a/b"));
    // A file waits beside its target under a hidden name that still tells the target.
    for (const auto& [target, dir, prefix] :
         {std::tuple{"out/sub/f.txt", "out/sub/", ".f.txt."}, std::tuple{"f.txt", ".", ".f.txt."}}) {
        // A bare name with no folder gets "." as its folder, not an empty string.
        const TPartPlace place = PartPlaceFor(target);
        EXPECT_EQ(place.Dir, dir) << target;
        EXPECT_EQ(place.Prefix, prefix) << target;
    }
}

TEST(AeCommonPaths, NameConversionUsesCodePage437) {
    EXPECT_EQ(OemToAnsiName(""), "");
    // Backslashes also become forward slashes, so one call converts both the characters and the
    // separators.
    EXPECT_EQ(OemToAnsiName("DIR\\R\x82SUM\x82.TXT"), "DIR/R\xC3\xA9SUM\xC3\xA9.TXT");
    EXPECT_EQ(OemToAnsiName("caf\xC3\xA9"), "caf\xC3\xA9"); // already UTF-8: kept
    EXPECT_EQ(AnsiToOemName("dir\\caf\xC3\xA9"), "dir/caf\x82");
    // A character with no single-byte counterpart becomes "_" rather than being dropped.
    EXPECT_EQ(AnsiToOemName("\xE6\x97\xA5"), "_");
}

TEST(AeCommonPaths, SmallHelpers) {
    // Only the text before the first dot counts, so "archive.tar.gz" gives 7.
    EXPECT_EQ(BaseNameLength("archive.tar.gz"), 7u);
    EXPECT_EQ(BaseNameLength("README"), 6u);
    EXPECT_EQ(LastCharPtr("ab"), 1u);
    EXPECT_EQ(LastCharPtr("a\xC3\xA9"), 1u); // the first byte of the last character
    EXPECT_EQ(LastCharPtr(""), std::string::npos);
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_EQ(SwapWords(0x12345678u), 0x56781234u);
    EXPECT_EQ(MinCardinal(3, 7), 3u);
    // Every accepted word has 0x1F in its low byte, and changing that byte, as 0x8B1E does, is
    // rejected.
    for (uint16_t w : std::initializer_list<uint16_t>{0x1E1F, 0x8B1F, 0x9D1F, 0x9E1F, 0xA01F})
        EXPECT_TRUE(IsGzipMagic(w)) << w;
    EXPECT_FALSE(IsGzipMagic(0x8B1E));

    // Results round to the nearest whole number: 2/3 is 66.7, giving 67, and 199/200 is 99.5,
    // giving 100.
    EXPECT_EQ(Percent(1, 3), 33);
    EXPECT_EQ(Percent(2, 3), 67);
    EXPECT_EQ(Percent(1, 2), 50);
    // A zero total, or a part negative against a positive total, gives 0. Results above 100 are
    // capped, as 300 of 100 shows.
    EXPECT_EQ(Percent(5, 0), 0);
    EXPECT_EQ(Percent(-1, 3), 0);
    // Whole, nothing, and values beyond the 64-bit short way.
    EXPECT_EQ(Percent(7, 7), 100);
    EXPECT_EQ(Percent(-5, -5), 100);
    EXPECT_EQ(Percent(0, 9), 0);
    EXPECT_EQ(Percent((int64_t{1} << 60) + 1, int64_t{1} << 61), 50);
    EXPECT_EQ(Percent(int64_t{1} << 62, (int64_t{1} << 62) / 3), 100);
    EXPECT_EQ(Percent(199, 200), 100);
    EXPECT_EQ(Percent(1, 201), 0);
    EXPECT_EQ(Percent(300, 100), 100);
    EXPECT_EQ(Percent(INT64_MAX / 2, INT64_MAX), 50); // no overflow in A * 100

    std::string s = "a;b;;c";
    // The returned piece is the text before the first separator, and the string keeps only what
    // follows that separator.
    EXPECT_EQ(SplitAt(s, ";"), "a");
    EXPECT_EQ(s, "b;;c");
    EXPECT_EQ(SplitAt(s, ";;"), "b");
    // With no separator left, the whole remainder is returned and the string is emptied.
    EXPECT_EQ(SplitAt(s, ";"), "c");
    EXPECT_EQ(s, "");

    std::vector<std::string> specs = {"", "a/b/c.txt", "", "x\\y\\*.doc", "dir/"};
    NormaliseSpecList(specs);
    // Empty specs, and specs ending in a slash with no name after it, are dropped. The others keep
    // only their name part.
    EXPECT_EQ(specs, (std::vector<std::string>{"c.txt", "*.doc"}));
}

TEST(AeCommonPaths, CreateDirPathMakesEveryLevel) {
    pvtest::TempDir dir;
    const std::string deep = dir.str() + "/one/two/three/";
    CreateDirPath(deep);
    EXPECT_TRUE(DirExists(dir.str() + "/one/two/three"));
    CreateDirPath(deep); // existing: nothing to do
    // Relative, and deeper than the system takes: the folders it can make are made.
    const std::string before = platform::currentDir();
    // Moving into the temp folder makes the relative path land there. It must be undone before any
    // assertion could end the test early.
    ASSERT_EQ(::chdir(dir.str().c_str()), 0);
    std::string absurd = "rel";
    for (int i = 0; i < 100000; ++i) absurd += "/a";
    CreateDirPath(absurd);
    EXPECT_TRUE(DirExists("rel/a/a/a"));
    // Creation stops once the system refuses a path, and no error is raised for that.
    EXPECT_FALSE(DirExists(absurd));
    ASSERT_EQ(::chdir(before.c_str()), 0);
    try {
        CreateDirPath("");
        FAIL() << "an empty folder name must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
}

TEST(AeCommonPaths, ExistenceAndPlainFiles) {
    pvtest::TempDir dir;
    pvtest::writeFile(dir / "plain.txt", "x");
    pvtest::writeFile(dir / "ro.txt", "x");
    pvtest::writeFile(dir / ".hidden", "x");
    platform::setFileAttributes((dir / "ro.txt").string(), platform::faReadOnly);
    std::filesystem::create_symlink("plain.txt", dir / "link");
    EXPECT_TRUE(IsPlainFile((dir / "plain.txt").string()));
    // A read-only file, a name starting with a dot, a folder, a symlink and a missing path all
    // fail the test.
    EXPECT_FALSE(IsPlainFile((dir / "ro.txt").string()));
    EXPECT_FALSE(IsPlainFile((dir / ".hidden").string()));
    EXPECT_FALSE(IsPlainFile(dir.str()));
    EXPECT_FALSE(IsPlainFile((dir / "link").string())); // never written through
    EXPECT_FALSE(IsPlainFile((dir / "missing").string()));
    EXPECT_TRUE(FileOrDirExists(dir.str()));
    EXPECT_TRUE(FileOrDirExists((dir / "plain.txt").string()));
    EXPECT_FALSE(FileOrDirExists((dir / "missing").string()));
    EXPECT_FALSE(DirExists((dir / "plain.txt").string()));
    EXPECT_EQ(SystemTempDir().back(), '/');
}

TEST(AeCommonMsgs, TableHoldsTheExactTexts) {
    EXPECT_EQ(AeMessageText(25236), "Error reading file or unexpected end of file");
    EXPECT_EQ(AeMessageText(25248), "Inconsistant local header"); // spelling as users know it
    EXPECT_EQ(AeMessageText(26899), "Directory does not exist... Create?");
    EXPECT_EQ(AeMessageText(25110), "Bad file header");
    EXPECT_EQ(AeMessageText(25449), "User canceled");
    // A number listed in the table may still have no text. AeMessageString falls back to "Error "
    // plus the number.
    EXPECT_TRUE(AeMessageText(25112).empty());
    EXPECT_FALSE(AeHasMessage(0));
    EXPECT_EQ(AeMessageString(12345), "Error 12345");
    EXPECT_EQ(AeMessageText(27601), "Sparse files are not supported");
    EXPECT_EQ(AeMessages().size(), 52u);
    for (const auto& m : AeMessages()) EXPECT_FALSE(m.Text.empty()) << m.Number;
}
