// A multi-extraction through the real window over seven archives that peers make, a truncated
// one third and a zip with two damaged entries sixth: every archive is run, and one box at
// the end names the failures archive by archive, the damaged entries among them.
#include "app/dialogs/StatUnit.h"
#include "app/window/MainUnit.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;
using pvtest::q;
using pvtest::run;

TEST(MultiExtractFailures, EveryArchiveRunsAndOneBoxNamesTheFailures) {
    for (const char* peer : {"zip", "lha", "arj", "gcab", "tar"}) PV_REQUIRE_PEER(peer);
    IsolatedHome home;
    ScriptedBoxes boxes;
    const fs::path src = home.dir / "src";
    pvtest::writeFile(src / "a.txt", pvtest::sampleText(40000, 1));
    pvtest::writeFile(src / "b.txt", pvtest::sampleText(40000, 2));
    pvtest::writeFile(src / "c.txt", pvtest::sampleText(40000, 3));
    const fs::path arc = home.dir / "arc";
    fs::create_directories(arc);
    auto make = [&](const std::string& name, const std::string& cmd) {
        const fs::path out = arc / name;
        EXPECT_EQ(run(cmd + " " + q(out.string()) + " a.txt b.txt c.txt >/dev/null", src).status, 0) << name;
        return out;
    };
    const fs::path one = make("one.zip", "zip -q -X");
    const fs::path two = make("two.lzh", "lha -aq");
    const fs::path three = make("three.arj", "arj a -y");
    const fs::path four = make("four.cab", "gcab -c -z");
    const fs::path five = make("five.tar", "tar -cf");
    const fs::path six = make("six.zip", "zip -q -X -0");
    const fs::path seven = make("seven.arj", "arj a -y");
    // Three ends in the middle of its data; six has a.txt and b.txt damaged (stored: the
    // damage shows as a failed check).
    fs::resize_file(three, fs::file_size(three) / 2);
    std::string data = pvtest::readFile(six);
    for (const char* name : {"a.txt", "b.txt"}) {
        const size_t at = data.find(name);
        ASSERT_NE(at, std::string::npos);
        data[at + 1000] ^= 0x55;
    }
    pvtest::writeFile(six, data);

    TMainForm form(CreateLiveZip(), CreateLiveLister(), (pvtest::binDir() / "parvex").string());
    form.show();
    const fs::path dest = home.dir / "dest";
    form.FMultiExtFolder = dest.string();
    form.FMultiExtMode = 1; // one folder per archive below the destination
    form.FMultiExtDirNames = true;
    form.FMultiExtOverwrite = true;
    form.FMultiExtSkipOlder = false;
    boxes.shown.clear();
    const std::vector<fs::path> all = {one, two, three, four, five, six, seven};
    std::vector<std::string> paths;
    for (const fs::path& p : all) paths.push_back(p.string());
    form.MultiExtract(paths);

    // Every archive was run: the good ones came out whole, the last one too.
    for (const char* good : {"one", "two", "four", "five", "seven"})
        for (const char* f : {"a.txt", "b.txt", "c.txt"})
            EXPECT_TRUE(fs::exists(dest / good / f)) << good << "/" << f;
    EXPECT_TRUE(fs::exists(dest / "six" / "c.txt"));
    // One box, naming each archive that failed and why, the damaged entries by name.
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.shown.back().text;
    const std::string& text = boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    EXPECT_EQ(text.rfind("2 of 7 archives failed:", 0), 0u) << text;
    const size_t at3 = text.find(three.string()), at6 = text.find(six.string());
    ASSERT_NE(at3, std::string::npos) << text;
    ASSERT_NE(at6, std::string::npos) << text;
    EXPECT_LT(at3, at6) << text;
    for (const fs::path& good : {one, two, four, five, seven})
        EXPECT_EQ(text.find(good.string()), std::string::npos) << text;
    const std::string sixPart = text.substr(at6);
    EXPECT_NE(sixPart.find("a.txt"), std::string::npos) << text;
    EXPECT_NE(sixPart.find("b.txt"), std::string::npos) << text;
    EXPECT_EQ(sixPart.find("c.txt"), std::string::npos) << text;
    EXPECT_FALSE(form.FMultiExtRunning);
    EXPECT_FALSE(form.StatWindow()->isVisible());
    EXPECT_TRUE(form.AllEnabled);
    EXPECT_NE(form.StatusPanels[0].find("2 of 7 archives failed"), std::string::npos) << form.StatusPanels[0];
}
