// Through the real window: an extraction whose entries are damaged says it in one box at
// its end, and the folder made for the run does not stay behind empty.
#include "app/window/MainUnit.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;

TEST(RunFailuresWindow, DamagedEntriesAreSaidInOneBoxAndTheEmptyFolderGoes) {
    PV_REQUIRE_PEER("lha");
    IsolatedHome home;
    ScriptedBoxes boxes;
    const fs::path src = home.dir / "src";
    pvtest::writeFile(src / "one.txt", pvtest::sampleText(20000, 1));
    pvtest::writeFile(src / "two.txt", pvtest::sampleText(20000, 2));
    const fs::path lzh = home.dir / "bad.lzh";
    ASSERT_EQ(pvtest::run("lha -aq " + pvtest::q(lzh.string()) + " one.txt two.txt", src).status, 0);
    TMainForm form(CreateLiveZip(), CreateLiveLister(), (pvtest::binDir() / "parvex").string());
    form.show();
    form.OpenArchive(lzh.string());
    ASSERT_EQ(form.Rows.size(), 2u);
    // Damage the middle of each entry's packed data (it follows the entry's name).
    std::string data = pvtest::readFile(lzh);
    for (const auto& r : form.Rows) {
        const size_t at = data.find(r.Caption());
        ASSERT_NE(at, std::string::npos);
        data[at + 40 + size_t(r.Packed()) / 2] ^= 0x5A;
    }
    form.CloseArchive();
    pvtest::writeFile(lzh, data);
    form.OpenArchive(lzh.string());
    ASSERT_EQ(form.Rows.size(), 2u);
    boxes.shown.clear();

    const fs::path out = home.dir / "made" / "here";
    EXPECT_FALSE(form.ExtractCore({.folder = out.string(), .dirNames = true, .overwrite = true}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    const std::string& text = boxes.shown[0].text;
    EXPECT_EQ(text.rfind("2 entries failed:\n", 0), 0u) << text;
    EXPECT_NE(text.find("one.txt  -  "), std::string::npos) << text;
    EXPECT_NE(text.find("two.txt  -  "), std::string::npos) << text;
    EXPECT_EQ(form.StatusPanels[0].find("successfully"), std::string::npos);
    // Nothing came out, so neither folder the run made stays.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(home.dir / "made"));
    EXPECT_TRUE(form.AllEnabled);
}
