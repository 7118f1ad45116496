// An extraction in which entries fail is said once, at its end: how many failed and why, with
// the folders the run made and left empty taken away again.
#include "app/core/MainCore.h"
#include "coretest.h"

#include <stdexcept>

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// An extractor whose run is a script: per entry, a failure reason ("" passes); an entry
// that passes is written below the run's folder.
class ScriptedExtractor : public TExtractorBackend {
public:
    std::vector<std::pair<std::string, std::string>> script;
    std::string throwAtEnd; // a run-ending error after the entries
    std::string dir;
    bool storedDirs = false;

    void SetArchiveFile(const std::string&) override {}
    void SetExtractDir(const std::string& d) override { dir = d; }
    void SetUseStoredDirs(bool on) override { storedDirs = on; }
    void SetConfirmOverwrites(bool) override {}
    void SetFileSpec(const std::vector<std::string>&) override {}
    void SetCancel(bool) override {}
    int Extract() override {
        if (OnActivate) OnActivate();
        int begun = 0;
        for (const auto& [name, reason] : script) {
            ++begun;
            if (OnBegin) OnBegin(name);
            if (!reason.empty()) {
                if (OnError) OnError(name, 25118, reason);
                // An entry that failed also ends as failed, as the engine's do.
                if (OnEnd) OnEnd(name, false);
                continue;
            }
            pvtest::writeFile(fs::path(dir) / (storedDirs ? name : fs::path(name).filename().string()), "x");
            if (OnEnd) OnEnd(name, true);
        }
        if (!throwAtEnd.empty()) {
            if (OnError) OnError("", 25110, throwAtEnd);
            throw std::runtime_error(throwAtEnd);
        }
        if (OnDeactivate) OnDeactivate();
        return begun;
    }
};

struct FailFixture : FakeCoreFixture {
    std::vector<std::pair<std::string, std::string>> script;
    std::string throwAtEnd;

    void SetUp() override {
        FakeCoreFixture::SetUp();
        core->ExtractorFactory = [this](int) {
            auto e = std::make_unique<ScriptedExtractor>();
            e->script = script;
            e->throwAtEnd = throwAtEnd;
            return std::unique_ptr<TExtractorBackend>(std::move(e));
        };
    }
    void open(const std::vector<std::string>& names) {
        lister->entries.clear();
        for (const auto& n : names) lister->entries.push_back(entry(n, 10, 5));
        const fs::path arc = home.dir / "arc.tar";
        pvtest::writeFile(arc, "x");
        core->OpenArchive(arc.string());
        boxes.shown.clear();
    }
};

} // namespace

TEST(RunFailureText, CountsNamesTheFirstFewAndSaysTheRest) {
    using F = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        int count;
        F failures;
        std::string text;
    } cases[] = {
        {1,
         {{"a.txt", "Write error (No space left on device)"}},
         "1 entry failed:\n\na.txt  -  Write error (No space left on device)"},
        {2,
         {{"a", "Wrong password"}, {"b/c", "Unsupported method"}},
         "2 entries failed:\n\na  -  Wrong password\nb/c  -  Unsupported method"},
        // A failure of the run itself, alone, is said as it is.
        {1, {{"", "Bad file header"}}, "Bad file header"},
        {7,
         {{"1", "r"}, {"2", "r"}, {"3", "r"}, {"4", "r"}, {"5", "r"}, {"6", "r"}, {"", "Bad file header"}},
         "7 entries failed:\n\n1  -  r\n2  -  r\n3  -  r\n4  -  r\n5  -  r\n... and 2 more"},
    };
    for (const auto& c : cases) EXPECT_EQ(TMainCore::RunFailureText(c.count, c.failures), c.text);
    EXPECT_EQ(TMainCore::RunFailureText(3, {{"x", "r"}, {"y", "r"}, {"z", "r"}}, 1),
              "3 entries failed:\n\nx  -  r\n... and 2 more");
}

TEST_F(FailFixture, OneBoxAfterTheRunAndEmptyFoldersGo) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> script;
        std::string throwAtEnd;
        bool dirNames;
        int boxes;          // boxes shown after the run
        std::string inBox;  // a piece of the box's text
        bool targetRemains; // the target folder is still there afterwards
    } cases[] = {
        {"all pass", {{"a.txt", ""}, {"d/b.txt", ""}}, "", true, 0, "", true},
        {"every entry fails",
         {{"d/a.txt", "Write error (No space left on device)"}, {"d/e/b.txt", "Wrong password"}},
         "",
         true,
         1,
         "2 entries failed:\n\nd/a.txt  -  Write error (No space left on device)\nd/e/b.txt  -  Wrong "
         "password",
         false},
        {"one of two fails",
         {{"a.txt", ""}, {"e/b.txt", "Unsupported compression method"}},
         "",
         true,
         1,
         "1 entry failed:\n\ne/b.txt  -  Unsupported compression method",
         true},
        {"the run breaks off",
         {{"a.txt", "CRC error"}},
         "Bad file header",
         false,
         1,
         "2 entries failed",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> names;
        for (const auto& s : c.script) names.push_back(s.first);
        open(names);
        script = c.script;
        throwAtEnd = c.throwAtEnd;
        const fs::path out = home.dir / "out" / c.label / "made";
        const bool ok =
            core->ExtractCore({.folder = out.string(), .dirNames = c.dirNames, .overwrite = true});
        EXPECT_EQ(ok, c.boxes == 0);
        ASSERT_EQ(int(boxes.shown.size()), c.boxes);
        if (c.boxes) {
            EXPECT_NE(boxes.shown[0].text.find(c.inBox), std::string::npos) << boxes.shown[0].text;
            EXPECT_EQ(boxes.shown[0].caption, "Error");
            EXPECT_EQ(core->StatusPanels[0].find("successfully"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(out), c.targetRemains);
        // The folder above the run's own, made by it too, goes with it when empty.
        EXPECT_EQ(fs::exists(out.parent_path()), c.targetRemains);
        if (c.targetRemains && c.boxes) {
            EXPECT_TRUE(fs::exists(out / "a.txt"));
            EXPECT_FALSE(fs::exists(out / "e")); // made for the failed entry only
        }
        EXPECT_TRUE(core->AllEnabled);
    }
}

TEST_F(FailFixture, AnEntryThatFailedAndEndedIsCountedOnce) {
    open({"a.txt", "b.txt"});
    script = {{"a.txt", "Wrong password"}, {"b.txt", ""}};
    EXPECT_FALSE(core->ExtractCore({.folder = (home.dir / "o").string(), .overwrite = true}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "1 entry failed:\n\na.txt  -  Wrong password");
    EXPECT_TRUE(fs::exists(home.dir / "o" / "b.txt"));
}
