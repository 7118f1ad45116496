// Every kind the New command offers is written by the real window: a new archive of the kind,
// files added to it, one deleted from it, each result read back by a peer (or by our lister
// where no peer reads the format). An archive a peer made takes Add and Delete the same way.
#include <algorithm>
#include <sstream>

#include "app/window/MainUnit.h"
#include "apptest.h"
#include "formtest.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// The names an archive holds, one a line, as a reader other than the window sees them.
struct Reader {
    const char* peer; // the program that must be there ("" none)
    std::function<std::string(const std::string& arc)> names;
    std::function<int(const std::string& arc)> test;
};

std::string sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The stored names out of a listing whose name is the last tab- or space-separated field of
// the lines that carry one of `known`.
std::string pickNames(const std::string& listing, const std::vector<std::string>& known) {
    std::string out;
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);)
        for (const auto& k : known) {
            if (!l.ends_with(k)) continue;
            const char before = l.size() == k.size() ? ' ' : l[l.size() - k.size() - 1];
            if (before == ' ' || before == '\t' || before == '/') out += k + "\n";
        }
    return sortedLines(out);
}

const std::vector<std::string> kNames{"a.txt", "b.txt", "c.txt"};

Reader readerFor(int kind) {
    using pvtest::q;
    using pvtest::run;
    const std::string aetool = q(pvtest::aetool().string());
    switch (kind) {
    case 1:
    case 5:
        return {"unzip", [](const std::string& a) { return sortedLines(run("unzip -Z1 " + q(a)).out); },
                [](const std::string& a) { return run("unzip -tq " + q(a)).status; }};
    case 2: // no Linux tool reads BH: our own lister (the name is a line's first field) and tester
        return {"",
                [aetool](const std::string& a) {
                    std::string out;
                    std::istringstream in(run(aetool + " list " + q(a)).out);
                    for (std::string l; std::getline(in, l);)
                        if (const std::string name = l.substr(0, l.find('\t'));
                            std::find(kNames.begin(), kNames.end(), name) != kNames.end())
                            out += name + "\n";
                    return sortedLines(out);
                },
                [aetool](const std::string& a) { return run(aetool + " test " + q(a)).status; }};
    case 3:
        return {"cabextract",
                [](const std::string& a) { return pickNames(run("cabextract -l " + q(a)).out, kNames); },
                [](const std::string& a) { return run("cabextract -t " + q(a)).status; }};
    case 4:
        return {"lha", [](const std::string& a) { return pickNames(run("lha l " + q(a)).out, kNames); },
                [](const std::string& a) { return run("lha t " + q(a)).status; }};
    case 6:
        return {"tar", [](const std::string& a) { return sortedLines(run("tar -tf " + q(a)).out); },
                [](const std::string& a) { return run("tar -tf " + q(a) + " >/dev/null").status; }};
    default: // gzip: each file its own stream; the name in it is the file's
        return {"gzip", [](const std::string& a) { return run("gzip -lN " + q(a)).out; },
                [](const std::string& a) { return run("gzip -t " + q(a)).status; }};
    }
}

} // namespace

TEST(PackerKinds, NewAddAndDeleteOfEveryKindThroughTheWindow) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    const fs::path src = home.dir / "src";
    pvtest::writeFile(src / "a.txt", "alpha\n");
    pvtest::writeFile(src / "b.txt", pvtest::sampleText(60000, 7));
    TMainForm form(CreateLiveZip(), CreateLiveLister(), (pvtest::binDir() / "parvex").string());
    form.show();
    const char* exts[] = {"", ".zip", ".bh", ".cab", ".lha", ".jar", ".tar", ".gz"};
    for (int kind = 1; kind <= 7; ++kind) {
        SCOPED_TRACE(exts[kind]);
        const Reader reader = readerFor(kind);
        if (*reader.peer && !pvtest::havePeer(reader.peer)) {
            ADD_FAILURE() << "peer " << reader.peer << " missing";
            continue;
        }
        const std::string arc = (home.dir / ("made" + std::to_string(kind))).string() + exts[kind];
        boxes.shown.clear();
        form.NewArchiveChosen(arc, kind);
        ASSERT_EQ(form.FArchiveFile, arc);
        EXPECT_TRUE(form.IsEnabled(cmd::Add));
        const bool gz = kind == 7;
        form.FAddFiles = gz ? std::vector<std::string>{(src / "b.txt").string()}
                            : std::vector<std::string>{(src / "a.txt").string(), (src / "b.txt").string()};
        form.AddCore({});
        for (const auto& b : boxes.shown) ADD_FAILURE() << b.caption << ": " << b.text;
        if (gz) {
            // gzip compresses each file beside the archive's name, under the file's own name.
            const std::string out = (home.dir / "b.txt.gz").string();
            ASSERT_TRUE(fs::exists(out));
            EXPECT_EQ(reader.test(out), 0);
            EXPECT_NE(reader.names(out).find("b.txt"), std::string::npos) << reader.names(out);
            EXPECT_EQ(pvtest::run("gzip -dc " + pvtest::q(out)).out, pvtest::readFile(src / "b.txt"));
            continue;
        }
        ASSERT_TRUE(fs::exists(arc));
        EXPECT_EQ(reader.test(arc), 0);
        EXPECT_EQ(reader.names(arc), "a.txt\nb.txt\n");
        ASSERT_EQ(form.Rows.size(), 2u);
        EXPECT_TRUE(form.IsEnabled(cmd::Delete));

        SelectStored(form, "a.txt");
        DeleteSelected(form);
        for (const auto& b : boxes.shown) ADD_FAILURE() << b.caption << ": " << b.text;
        EXPECT_EQ(reader.test(arc), 0);
        EXPECT_EQ(reader.names(arc), "b.txt\n");
        EXPECT_EQ(form.Rows.size(), 1u);
    }
}

// The reported case: an .lzh that lha made takes Add and Delete as aetool's verbs do.
TEST(PackerKinds, AnLzhMadeByLhaTakesAddAndDelete) {
    PV_REQUIRE_PEER("lha");
    IsolatedHome home;
    ScriptedBoxes boxes;
    const fs::path src = home.dir / "src";
    pvtest::writeFile(src / "a.txt", "alpha\n");
    pvtest::writeFile(src / "b.txt", "beta\n");
    pvtest::writeFile(src / "c.txt", pvtest::sampleText(30000, 2));
    const fs::path lzh = home.dir / "peer.lzh";
    ASSERT_EQ(pvtest::run("lha -aq " + pvtest::q(lzh.string()) + " a.txt b.txt", src).status, 0);
    TMainForm form(CreateLiveZip(), CreateLiveLister(), (pvtest::binDir() / "parvex").string());
    form.show();
    form.OpenArchive(lzh.string());
    ASSERT_EQ(form.Rows.size(), 2u);
    EXPECT_TRUE(form.IsEnabled(cmd::Add));
    EXPECT_TRUE(form.IsEnabled(cmd::Delete));
    const Reader reader = readerFor(4);

    form.FAddFiles = {(src / "c.txt").string()};
    form.AddCore({});
    for (const auto& b : boxes.shown) ADD_FAILURE() << b.caption << ": " << b.text;
    EXPECT_EQ(reader.test(lzh.string()), 0);
    EXPECT_EQ(reader.names(lzh.string()), "a.txt\nb.txt\nc.txt\n");
    EXPECT_EQ(form.Rows.size(), 3u);

    SelectStored(form, "b.txt");
    DeleteSelected(form);
    for (const auto& b : boxes.shown) ADD_FAILURE() << b.caption << ": " << b.text;
    EXPECT_EQ(reader.test(lzh.string()), 0);
    EXPECT_EQ(reader.names(lzh.string()), "a.txt\nc.txt\n");
    EXPECT_EQ(form.Rows.size(), 2u);
}
