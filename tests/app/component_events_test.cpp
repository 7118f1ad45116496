// The window's answers to the components' questions, over the real zip front-end (with the
// library stand-ins) and the engine on archives the peers make at test time: passwords asked
// and given up, a further volume located by hand, a damaged entry, the packers' progress
// window; and re-writing the open zip archive as a spanned set.
#include <map>
#include <optional>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/core/MainCore.h"
#include "app/window/MainUnit.h"
#include "app/dialogs/PWord1Unit.h"
#include "app/dialogs/UserSpanUnit.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;
using pvtest::q;
using pvtest::run;

namespace {

// Message boxes, password questions and text questions answered from scripts.
struct Script {
    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes;
    // Each password answer is used up once, in order; a nullopt, or an empty list, makes the
    // question report cancel.
    std::vector<std::optional<std::string>> passwords; // in order; nullopt cancels; then cancel
    std::vector<std::string> passwordCaptions;
    // Text questions: the prompt and the value offered; the answer replaces the value.
    std::vector<std::pair<std::string, std::string>> asked;
    std::function<bool(const std::string& prompt, std::string& value)> text;
    // The hooks are installed for as long as the Script exists and capture its address, so the
    // fixture keeps it behind a unique_ptr and never moves it.
    platform::ScopedUiHooks hooks;

    Script() : hooks(make(this)) {}
    static platform::UiHooks make(Script* s) {
        platform::UiHooks h;
        // Every box is recorded; the answer is Ok when the buttons include OK, and No otherwise.
        h.messageBox = [s](const std::string& c, const std::string& t, platform::MsgType, unsigned b) {
            s->boxes.push_back({c, t});
            return (b & platform::mbOK) ? platform::ModalResult::Ok : platform::ModalResult::No;
        };
        // Every question's caption is recorded before it is answered, so a cancelled question
        // still counts.
        h.askPassword = [s](const platform::PasswordQuestion& pq, std::string& value) {
            s->passwordCaptions.push_back(pq.caption);
            if (s->passwords.empty()) return false;
            auto a = s->passwords.front();
            s->passwords.erase(s->passwords.begin());
            if (!a) return false;
            value = *a;
            return true;
        };
        // The offered value is recorded before the `text` callback may overwrite it; without a
        // callback every question is cancelled.
        h.askText = [s](const std::string&, const std::string& prompt, std::string& value, bool) {
            s->asked.push_back({prompt, value});
            return s->text ? s->text(prompt, value) : false;
        };
        return h;
    }
    bool boxSays(const std::string& part) const {
        for (auto& b : boxes)
            if (b.text.find(part) != std::string::npos) return true;
        return false;
    }
};

// Maps each regular file under dir, by its path relative to dir, to its contents; a missing dir
// gives an empty map, so "nothing extracted" compares as empty.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = pvtest::readFile(e.path());
    return out;
}

struct EventsFixture : ::testing::Test {
    IsolatedHome home;
    std::unique_ptr<Script> script;
    std::unique_ptr<TMainCore> core;
    fs::path src;
    std::map<std::string, std::string> files;

    void SetUp() override {
        // The script is made before the core, so its hooks are already installed while the core is
        // built.
        script = std::make_unique<Script>();
        core = std::make_unique<TMainCore>(CreateLiveZip(), CreateLiveLister());
        core->FormCreate((pvtest::binDir() / "parvex").string());
        // Drops any boxes raised while the core was being created.
        script->boxes.clear();
        src = home.dir / "src";
        auto big = pvtest::randomBytes(150000, 5);
        files = {{"a.txt", "hello\n"},
                 {"b.txt", pvtest::sampleText(70000, 3)},
                 {"big.bin", std::string(big.begin(), big.end())}};
        for (auto& [name, data] : files) pvtest::writeFile(src / name, data);
    }
    // The core goes first, so anything it asks while being destroyed still reaches the installed
    // hooks.
    void TearDown() override {
        core.reset();
        script.reset();
    }
    std::string status() const { return core->StatusPanels.empty() ? "" : core->StatusPanels[0]; }
    // An archive of the three files: `cmd` is the peer's command up to the archive name.
    fs::path make(const std::string& cmd, const std::string& name) {
        fs::path out = home.dir / "arc" / name;
        fs::create_directories(out.parent_path());
        // Run inside src so the entries are stored as bare names; the peer's output is discarded
        // and only its status checked.
        auto r = run(cmd + " " + q(out.string()) + " a.txt b.txt big.bin >/dev/null", src);
        EXPECT_EQ(r.status, 0) << r.out;
        return out;
    }
};

} // namespace

// ---------------------------------------------------------------- passwords

TEST_F(EventsFixture, ZipPasswordIsAskedAndTheTypedOneUsedCancelGivesUp) {
    PV_REQUIRE_PEER("zip");
    const fs::path arc = make("zip -q -X -P Secret7", "locked.zip");
    core->OpenArchive(arc.string());
    ASSERT_EQ(core->Rows.size(), 3u);

    // Asked with the window's own dialog in ask mode; the answer opens every entry.
    script->passwords = {std::string("Secret7"), std::string("Secret7"), std::string("Secret7")};
    const fs::path out = home.dir / "out";
    EXPECT_TRUE(core->ExtractCore({.folder = out.string(), .overwrite = true})) << status();
    EXPECT_TRUE(tree(out) == files);
    ASSERT_FALSE(script->passwordCaptions.empty());
    EXPECT_EQ(script->passwordCaptions[0], "Password needed");
    // The typed password is kept for later runs, and ask mode is switched off.
    EXPECT_EQ(core->FArchivePassword, "Secret7");
    EXPECT_FALSE(core->FAskPassword);

    // Cancel: no file, the failure said, and the password typed earlier is not tried.
    core->FArchivePassword = "Secret7";
    script->passwords.clear();
    script->passwordCaptions.clear();
    const fs::path none = home.dir / "none";
    EXPECT_FALSE(core->ExtractCore({.folder = none.string(), .overwrite = true}));
    EXPECT_FALSE(script->passwordCaptions.empty());
    EXPECT_TRUE(tree(none).empty());
    EXPECT_EQ(status().find("successfully"), std::string::npos) << status();
    EXPECT_FALSE(status().empty());
    // After the cancel the run is marked cancelled, the controls are enabled again and the
    // progress window is hidden.
    EXPECT_TRUE(core->FCancelled);
    EXPECT_TRUE(core->AllEnabled);
    EXPECT_FALSE(core->StatForm.Visible);
}

TEST_F(EventsFixture, ZipWrongPasswordIsReportedAndTheNewTextUsedAfterIt) {
    PV_REQUIRE_PEER("zip");
    const fs::path arc = make("zip -q -X -P right", "again.zip");
    core->OpenArchive(arc.string());
    // The first answer is wrong and the rest are right; only two questions follow, so the entry
    // given the wrong text is not asked for again.
    script->passwords = {std::string("wrong"), std::string("right"), std::string("right"),
                         std::string("right"), std::string("right")};
    const fs::path out = home.dir / "out";
    // The component tries each entry as often as it is set to (once): the entry the wrong
    // text was typed for is given up and named, the next ones use the new text.
    EXPECT_FALSE(core->ExtractCore({.folder = out.string(), .overwrite = true}));
    EXPECT_EQ(script->passwordCaptions.size(), 2u);
    auto want = files;
    want.erase("a.txt");
    EXPECT_TRUE(tree(out) == want);
    // The status names the one entry that was lost.
    EXPECT_NE(status().find("a.txt"), std::string::npos) << status();
}

TEST_F(EventsFixture, ArjPasswordThroughTheExtractorsQuestion) {
    PV_REQUIRE_PEER("arj");
    const fs::path arc = make("arj a -gSecret7 -y", "locked.arj");
    core->OpenArchive(arc.string());
    // Handler kind 2 means the archive is read through the lister rather than the zip component.
    ASSERT_EQ(core->FHandlerKind, 2);
    ASSERT_EQ(core->Rows.size(), 3u);

    script->passwords = {std::string("Secret7")};
    const fs::path out = home.dir / "out";
    EXPECT_TRUE(core->ExtractCore({.folder = out.string(), .overwrite = true})) << status();
    EXPECT_TRUE(tree(out) == files);
    // Exactly one question for the whole arj archive.
    EXPECT_EQ(script->passwordCaptions, std::vector<std::string>{"Password needed"});

    // Cancel: nothing written, the run fails and says so.
    script->passwords.clear();
    const fs::path none = home.dir / "none";
    EXPECT_FALSE(core->ExtractCore({.folder = none.string(), .overwrite = true}));
    EXPECT_TRUE(tree(none).empty());
    EXPECT_EQ(status().find("successfully"), std::string::npos) << status();
    EXPECT_TRUE(core->AllEnabled);
}

// ---------------------------------------------------------------- volumes

TEST_F(EventsFixture, ArjVolumeRenamedIsLocatedByHand) {
    PV_REQUIRE_PEER("arj");
    // -v60K splits the archive into 60 KB volumes; set.a01 is then moved and renamed, so it cannot
    // be found by its name.
    const fs::path arc = make("arj a -v60K -y", "set.arj");
    ASSERT_TRUE(fs::exists(home.dir / "arc" / "set.a01"));
    const fs::path moved = home.dir / "elsewhere" / "second part";
    fs::create_directories(moved.parent_path());
    fs::rename(home.dir / "arc" / "set.a01", moved);

    // The first answer names a file that is not there: asked again, never guessed. The
    // parts after the moved one are named after it, so they are pointed at too.
    int asks = 0;
    // For volume IDs other than 1, the answer is set.a0 plus the digit after "(ID: ", so "(ID: 2)"
    // maps to set.a02. For ID 1, the first answer names a missing file and later answers name the
    // moved one.
    script->text = [&](const std::string& prompt, std::string& value) {
        if (prompt.find("(ID: 1)") == std::string::npos) {
            value = (home.dir / "arc" / ("set.a0" + prompt.substr(prompt.find("(ID: ") + 5, 1))).string();
            return true;
        }
        value = ++asks == 1 ? (home.dir / "nowhere.a01").string() : moved.string();
        return true;
    };
    core->OpenArchive(arc.string());
    ASSERT_EQ(core->Rows.size(), 3u) << status();
    // Opening may already have asked questions, so the counter and the record are reset before the
    // extraction.
    asks = 0;
    script->asked.clear();
    const fs::path out = home.dir / "out";
    EXPECT_TRUE(core->ExtractCore({.folder = out.string(), .overwrite = true})) << status();
    EXPECT_TRUE(tree(out) == files);
    ASSERT_GE(script->asked.size(), 2u);
    // The first question offers the expected path of set.a01; the second offers the wrong path
    // given before, which shows it was asked again rather than guessed.
    EXPECT_EQ(script->asked[0].first, "Insert next disk or locate the file: set.a01 (ID: 1)");
    EXPECT_EQ(fs::path(script->asked[0].second).filename(), "set.a01");
    EXPECT_EQ(script->asked[1].second, (home.dir / "nowhere.a01").string());
}

// ---------------------------------------------------------------- damaged entries

TEST_F(EventsFixture, ZipEntryWithADamagedCrcIsNotWrittenAndNamed) {
    PV_REQUIRE_PEER("zip");
    // -0 stores the entries uncompressed, so bytes in b.txt's data are its file bytes.
    const fs::path arc = make("zip -q -X -0", "bad.zip");
    std::string z = pvtest::readFile(arc);
    // b.txt is stored: one flipped byte in its data fails only its CRC.
    const size_t at = z.find("b.txt");
    ASSERT_NE(at, std::string::npos);
    z[at + 5 + 1000] ^= 0x55;
    pvtest::writeFile(arc, z);
    core->OpenArchive(arc.string());
    const fs::path out = home.dir / "out";
    // The run fails as a whole, but the undamaged entries are still written.
    EXPECT_FALSE(core->ExtractCore({.folder = out.string(), .overwrite = true}));
    auto got = tree(out);
    EXPECT_EQ(got.count("b.txt"), 0u);
    EXPECT_EQ(got["a.txt"], files["a.txt"]);
    EXPECT_EQ(got["big.bin"], files["big.bin"]);
    EXPECT_NE(status().find("b.txt"), std::string::npos) << status();
    EXPECT_TRUE(script->boxSays("b.txt"));
}

// ---------------------------------------------------------------- packers

namespace {

// Every setter does nothing and Compress reports 0, so only Kind varies and BindComponentEvents
// chooses its handlers by kind alone.
class FakePacker : public TPackerBackend {
public:
    explicit FakePacker(int kind) : kind_(kind) {}
    int Kind() const override { return kind_; }
    void SetArchiveFile(const std::string&) override {}
    void SetFileSpec(const std::vector<std::string>&) override {}
    void SetExcludeSpec(const std::vector<std::string>&) override {}
    void SetDefaultDir(const std::string&) override {}
    void SetCompressMethod(int) override {}
    void SetDeflateType(int) override {}
    void SetPassword(const std::string&) override {}
    void SetRecurseDirs(bool) override {}
    void SetStoredDirNames(int) override {}
    void SetSwitch(int) override {}
    int Compress() override { return 0; }
    int64_t TotalPackedSize() const override { return 0; }
    int64_t TotalUnpackedSize() const override { return 0; }
    void SetCancel(bool) override {}

private:
    int kind_;
};

} // namespace

TEST_F(EventsFixture, PackerRunsBracketTheProgressWindowAndAnswerAsTheirTableSays) {
    // For each kind, the table says whether the file-exists, password and next-cabinet handlers
    // are bound.
    struct Case {
        int kind;
        bool fileExists, password, cabinet;
    } cases[] = {{1, false, true, false}, {2, false, false, true},  {3, true, false, false},
                 {4, true, true, false},  {5, false, false, false}, {6, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FakePacker p(c.kind);
        core->BindComponentEvents(p);
        EXPECT_EQ(bool(p.OnFileExists), c.fileExists);
        EXPECT_EQ(bool(p.OnGetPassword), c.password);
        EXPECT_EQ(bool(p.OnGetNextCabinet), c.cabinet);
        EXPECT_FALSE(p.OnRenameCompressedFile);
        // Every kind gets the progress and error handlers, whatever its table row says.
        ASSERT_TRUE(p.OnActivate && p.OnDeactivate && p.OnBegin && p.OnProgress && p.OnError);
        p.OnActivate();
        // The window shows only the file name without its folder; progress sets both gauges
        // directly.
        p.OnBegin("folder/file.txt");
        p.OnProgress(40, 20);
        // Kind 5 shows the window as soon as these calls are made; the other kinds are checked
        // only for the disabled state.
        if (c.kind == 5) {
            // Its own road: the window comes up at once.
            EXPECT_TRUE(core->StatForm.Visible);
        }
        EXPECT_FALSE(core->AllEnabled);
        EXPECT_EQ(core->StatForm.Current, "file.txt");
        EXPECT_EQ(core->StatForm.Gauge1, 40);
        EXPECT_EQ(core->StatForm.Gauge2, 20);
        // Deactivate hides the window and enables the controls again, for every kind.
        p.OnDeactivate();
        EXPECT_FALSE(core->StatForm.Visible);
        EXPECT_TRUE(core->AllEnabled);
        if (c.password) {
            script->passwords = {std::string("pw")};
            std::string pw;
            bool again = true;
            // The answer is handed back through pw, and `again` is cleared so the packer does not
            // ask again.
            p.OnGetPassword("x", pw, again);
            EXPECT_EQ(pw, "pw");
            EXPECT_FALSE(again);
        }
    }
    // The bh packer's errors are said in words; the others' are the run's.
    FakePacker bh(1);
    core->BindComponentEvents(bh);
    script->boxes.clear();
    // Kind 1's errors become a box reading "file  -  message", with two spaces on each side of the
    // dash.
    bh.OnError("a.txt", 25110, "Bad file header");
    ASSERT_EQ(script->boxes.size(), 1u);
    EXPECT_EQ(script->boxes[0].text, "a.txt  -  Bad file header");
}

TEST_F(EventsFixture, LivePackersExistForEveryKindOfThePackerTable) {
    for (int kind : {1, 2, 3, 4, 5, 6}) {
        auto p = CreateLivePacker(kind);
        ASSERT_TRUE(p) << kind;
        EXPECT_EQ(p->Kind(), kind);
    }
    // Kinds outside 1..6 get no packer.
    for (int kind : {0, 7, -1}) EXPECT_FALSE(CreateLivePacker(kind)) << kind;

    // A tar written through the packer, with the window's answers bound.
    auto p = core->PackerFactory(6);
    ASSERT_TRUE(p);
    core->BindComponentEvents(*p);
    const fs::path tar = home.dir / "t.tar";
    p->SetArchiveFile(tar.string());
    p->SetFileSpec({(src / "a.txt").string(), (src / "b.txt").string()});
    p->SetStoredDirNames(TPackerBackend::pdNone);
    // Two files were given and Compress reports 2.
    EXPECT_EQ(p->Compress(), 2);
    // The bound handlers bracket the real run, so afterwards the window is hidden and the controls
    // are enabled.
    EXPECT_TRUE(core->AllEnabled);
    EXPECT_FALSE(core->StatForm.Visible);
    if (pvtest::havePeer("tar")) {
        auto r = run("tar -tf " + q(tar.string()));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("a.txt"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("b.txt"), std::string::npos) << r.out;
    }
}

// ---------------------------------------------------------------- spanning

namespace {

// The real zip front-end with a WriteSpan that can be made to fail.
class FailingSpanZip : public TZipBackend {
public:
    // Each event of the inner component is forwarded to whatever handler is set on the wrapper at
    // the time of the call, so handlers the core binds after construction still receive them.
    explicit FailingSpanZip(std::unique_ptr<TZipBackend> z) : z_(std::move(z)) {
        z_->OnDirUpdate = [this] {
            if (OnDirUpdate) OnDirUpdate();
        };
        z_->OnMessage = [this](int c, const std::string& m) {
            if (OnMessage) OnMessage(c, m);
        };
        z_->OnProgress = [this](int t, const std::string& n, int64_t s) {
            if (OnProgress) OnProgress(t, n, s);
        };
        z_->OnExtractOverwrite = [this](const std::string& f, bool o, bool& d) {
            if (OnExtractOverwrite) OnExtractOverwrite(f, o, d);
        };
    }
    // `fail` is switched on and off by the test; `writes` counts WriteSpan calls.
    bool fail = false;
    int writes = 0;
    void SetZipFileName(const std::string& p) override { z_->SetZipFileName(p); }
    std::string ZipFileName() const override { return z_->ZipFileName(); }
    int Count() const override { return z_->Count(); }
    TListEntry Entry(int i) const override { return z_->Entry(i); }
    int ErrCode() const override { return z_->ErrCode(); }
    void SetDLLDirectory(const std::string& d) override { z_->SetDLLDirectory(d); }
    void LoadZipDll() override { z_->LoadZipDll(); }
    void LoadUnzDll() override { z_->LoadUnzDll(); }
    void UnloadDlls() override { z_->UnloadDlls(); }
    void SetAddCompLevel(int l) override { z_->SetAddCompLevel(l); }
    void SetMaxVolumeSize(int64_t b) override { z_->SetMaxVolumeSize(b); }
    int64_t ArchiveSize() const override { return z_->ArchiveSize(); }
    int WriteSpan(const std::string& in, const std::string& out) override {
        ++writes;
        // On failure, part 1 is written with placeholder bytes and -1 is returned, leaving a part
        // behind for the core to handle.
        if (fail) {
            // As a full disk would: a first part is left behind.
            pvtest::writeFile(TMainCore::SpanPartName(out, 1), "partial");
            return -1;
        }
        return z_->WriteSpan(in, out);
    }
    int Extract(const ExtractRequest& r) override { return z_->Extract(r); }
    void SetCancel(bool on) override { z_->SetCancel(on); }

private:
    std::unique_ptr<TZipBackend> z_;
};

} // namespace

// The number is padded to three digits and grows when larger, and it goes before the last
// extension of the file name only; a dot in a folder name does not count.
TEST(SpanPartName, NumberBeforeTheExtension) {
    EXPECT_EQ(TMainCore::SpanPartName("/a/b.zip", 2), "/a/b002.zip");
    EXPECT_EQ(TMainCore::SpanPartName("/a/b.c/name", 4), "/a/b.c/name004");
    EXPECT_EQ(TMainCore::SpanPartName("/a/b.zip", 1234), "/a/b1234.zip");
}

TEST_F(EventsFixture, SpanExistingArchiveOpensItsLastPartAndAFailureLeavesItInPlace) {
    PV_REQUIRE_PEER("zip");
    PV_REQUIRE_PEER("unzip");
    // Two volumes' worth of incompressible data at 720 KB.
    auto data = pvtest::randomBytes(2 * 720 * 1024 - 400, 11);
    pvtest::writeFile(src / "two.bin", std::string(data.begin(), data.end()));
    fs::path arc = home.dir / "arc" / "span.zip";
    fs::create_directories(arc.parent_path());
    ASSERT_EQ(run("zip -q -X -0 " + q(arc.string()) + " two.bin a.txt", src).status, 0);
    const std::string original = pvtest::readFile(arc);

    // The raw pointer stays usable after the core takes ownership, because the test keeps using
    // the core; it lets the test switch `fail`.
    auto* zip = new FailingSpanZip(CreateLiveZip());
    core = std::make_unique<TMainCore>(std::unique_ptr<TZipBackend>(zip), CreateLiveLister());
    core->FormCreate((pvtest::binDir() / "parvex").string());

    // A file already named as the temporary one is never overwritten.
    pvtest::writeFile(home.dir / "arc" / "span.tmp", "someone's");

    // Failure: the archive is back under its name, open, and nothing else is lost.
    core->OpenArchive(arc.string());
    // Kind 1 is the zip component, the only kind GoUserSpan rewrites here.
    ASSERT_EQ(core->FHandlerKind, 1);
    core->FSpanSizeKB = 720;
    zip->fail = true;
    // On failure the archive is byte-exact, still open under its name with both rows, the
    // unrelated span.tmp is unchanged, and no span~1.tmp remains.
    EXPECT_EQ(core->GoUserSpan(), TMainCore::srNotWritten);
    EXPECT_TRUE(pvtest::readFile(arc) == original);
    EXPECT_TRUE(core->FArchiveOpen);
    EXPECT_EQ(core->FArchiveFile, arc.string());
    EXPECT_EQ(core->Rows.size(), 2u);
    EXPECT_EQ(pvtest::readFile(home.dir / "arc" / "span.tmp"), "someone's");
    EXPECT_FALSE(fs::exists(home.dir / "arc" / "span~1.tmp"));

    // Success: the parts exist and the window shows the last one.
    fs::remove(TMainCore::SpanPartName(arc.string(), 1));
    zip->fail = false;
    EXPECT_EQ(core->GoUserSpan(), TMainCore::srDone);
    int parts = 0;
    while (fs::exists(TMainCore::SpanPartName(arc.string(), parts + 1))) ++parts;
    EXPECT_GE(parts, 2);
    EXPECT_EQ(core->FArchiveFile, TMainCore::SpanPartName(arc.string(), parts));
    EXPECT_TRUE(core->FArchiveOpen);
    EXPECT_EQ(core->Rows.size(), 2u);
    EXPECT_FALSE(core->FSpanExisting);
    // The archive's original name no longer exists after a successful span.
    EXPECT_FALSE(fs::exists(arc));
    EXPECT_FALSE(fs::exists(home.dir / "arc" / "span~1.tmp"));
    EXPECT_EQ(pvtest::readFile(home.dir / "arc" / "span.tmp"), "someone's");
    // The set reads back whole.
    const fs::path out = home.dir / "out";
    EXPECT_TRUE(core->ExtractCore({.folder = out.string(), .overwrite = true})) << core->StatusPanels[0];
    EXPECT_TRUE(pvtest::readFile(out / "two.bin") == std::string(data.begin(), data.end()));
}

TEST_F(EventsFixture, SpanWhenTheArchiveCannotBeMovedSaysSoAndKeepsItOpen) {
    PV_REQUIRE_PEER("zip");
    fs::path arc = make("zip -q -X", "fixed.zip");
    core->OpenArchive(arc.string());
    core->FSpanSizeKB = 720;
    // The archive vanished behind the window's back: nothing to move.
    const fs::path hidden = home.dir / "hidden.zip";
    // Moving the archive away makes the core's own rename fail.
    fs::rename(arc, hidden);
    script->boxes.clear();
    // The result is srNotMoved, with one Error box saying so, and the archive stays open under its
    // old path.
    EXPECT_EQ(core->GoUserSpan(), TMainCore::srNotMoved);
    ASSERT_EQ(script->boxes.size(), 1u);
    EXPECT_EQ(script->boxes[0].caption, "Error");
    EXPECT_EQ(script->boxes[0].text, "Error renaming file.");
    EXPECT_TRUE(core->FArchiveOpen);
    EXPECT_EQ(core->FArchiveFile, arc.string());
}

// ---------------------------------------------------------------- the progress window's span

namespace {

// Notes every change of the progress window and of DisableAll/EnableAll, in order.
class RecordingCore : public TMainCore {
public:
    using TMainCore::TMainCore;
    struct Step {
        bool visible;
        std::string caption;
        bool allEnabled;
    };
    std::vector<Step> steps;

protected:
    // Both the status-window and the items notifications take a snapshot.
    void StatChanged() override { note(); }
    void ItemsChanged() override { note(); }

private:
    // A snapshot is added only when visibility, caption or enabled state differs from the last
    // one, so `steps` lists the distinct states in order.
    void note() {
        Step s{StatForm.Visible, StatForm.Caption, AllEnabled};
        if (steps.empty() || steps.back().visible != s.visible || steps.back().caption != s.caption ||
            steps.back().allEnabled != s.allEnabled)
            steps.push_back(s);
    }
};

} // namespace

TEST_F(EventsFixture, ProgressWindowStaysBetweenTheArchivesOfAMultiExtraction) {
    PV_REQUIRE_PEER("zip");
    PV_REQUIRE_PEER("arj");
    const fs::path zip = make("zip -q -X", "one.zip");
    const fs::path arj = make("arj a -y", "two.arj");
    const fs::path zip2 = make("zip -q -X", "three.zip");
    // The fixture's core is replaced by the recording core, which owns it from here; `rec` stays
    // usable alongside it.
    auto* rec = new RecordingCore(CreateLiveZip(), CreateLiveLister());
    core.reset(rec);
    core->FormCreate((pvtest::binDir() / "parvex").string());
    // With mode 1, each archive is extracted into a folder named after its stem, under
    // FMultiExtFolder.
    core->FMultiExtMode = 1;
    core->FMultiExtFolder = (home.dir / "multi").string();
    core->FMultiExtOverwrite = true;
    rec->steps.clear();
    core->MultiExtract({zip.string(), arj.string(), zip2.string()});
    for (const char* stem : {"one", "two", "three"})
        EXPECT_TRUE(tree(home.dir / "multi" / stem) == files) << stem;

    // One showing from the first run to the end, with everything disabled meanwhile; the
    // caption counts the archives.
    std::vector<std::string> captions;
    int shows = 0;
    bool wasVisible = false;
    // Each rise from hidden to visible counts as a showing; every visible state must have the
    // controls disabled, and repeated captions are folded into one.
    for (const auto& s : rec->steps) {
        if (s.visible && !wasVisible) ++shows;
        if (s.visible) {
            EXPECT_FALSE(s.allEnabled) << s.caption;
            if (captions.empty() || captions.back() != s.caption) captions.push_back(s.caption);
        }
        wasVisible = s.visible;
    }
    // A single showing across all three archives, whose caption counts through them.
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(captions, (std::vector<std::string>{"Status... (File 1 of 3)", "Status... (File 2 of 3)",
                                                  "Status... (File 3 of 3)"}));
    EXPECT_FALSE(core->StatForm.Visible);
    EXPECT_TRUE(core->AllEnabled);
}

TEST_F(EventsFixture, ZipProgressOfAnEmptyFileFillsItsBar) {
    // The first call shows the window and disables the controls; a name call sets the current file
    // without its folder.
    core->pvZipFrontProgress(4, "", 100);
    EXPECT_TRUE(core->StatForm.Visible);
    EXPECT_FALSE(core->AllEnabled);
    core->pvZipFrontProgress(0, "dir/empty.txt", 0);
    EXPECT_EQ(core->StatForm.Current, "empty.txt");
    // A file of zero bytes fills its bar to 100, with no division by its size.
    core->pvZipFrontProgress(1, "", 0);
    EXPECT_EQ(core->StatForm.Gauge1, 100);
    core->pvZipFrontProgress(0, "dir/half.bin", 100);
    core->pvZipFrontProgress(1, "", 50);
    // 50 bytes of a 100-byte file set both gauges to 51.
    EXPECT_EQ(core->StatForm.Gauge1, 51);
    EXPECT_EQ(core->StatForm.Gauge2, 51);
    // The closing call hides the window, enables the controls and resets the file counter to 0.
    core->pvZipFrontProgress(2, "", 0);
    EXPECT_FALSE(core->StatForm.Visible);
    EXPECT_TRUE(core->AllEnabled);
    EXPECT_EQ(core->FCurrentFileNo, 0);
}

TEST_F(EventsFixture, SpanDialogOkInWriteSpanModeRewritesTheOpenZipArchive) {
    PV_REQUIRE_PEER("zip");
    const fs::path arc = make("zip -q -X -0", "disk.zip");
    const fs::path hidden = home.dir / "hidden.zip";

    // Add mode: only the size is chosen.
    core->OpenArchive(arc.string());
    TUserSpanState s;
    // Starting from 0 KB, choosing the user size of 100 in add mode only records the size: the
    // archive stays and FSpanExisting is set.
    core->FSpanSizeKB = 0;
    s.FormShow(*core);
    s.Choose(TUserSpanState::szUser);
    s.UserSize = "100";
    EXPECT_TRUE(s.OkClick(*core));
    EXPECT_TRUE(fs::exists(arc));
    EXPECT_TRUE(core->FSpanExisting);

    // Write-span mode, the archive gone from under the window: said, and the dialog stays.
    s.WriteSpanMode = 1;
    // In write-span mode with the archive moved away, OkClick fails with the rename box and the
    // dialog stays; the file is then put back.
    fs::rename(arc, hidden);
    EXPECT_FALSE(s.OkClick(*core));
    EXPECT_TRUE(script->boxSays("Error renaming file."));
    fs::rename(hidden, arc);

    // Write-span mode: the set is written and its last part open.
    EXPECT_TRUE(s.OkClick(*core));
    EXPECT_FALSE(fs::exists(arc));
    EXPECT_TRUE(fs::exists(TMainCore::SpanPartName(arc.string(), 2)));
    EXPECT_EQ(fs::path(core->FArchiveFile).filename().string().substr(0, 4), "disk");
    EXPECT_NE(core->FArchiveFile, TMainCore::SpanPartName(arc.string(), 1));
    EXPECT_FALSE(core->FSpanExisting);
    EXPECT_EQ(core->Rows.size(), 3u);

    // An archive of the lister is not the zip component's to span: the dialog just closes.
    PV_REQUIRE_PEER("arj");
    const fs::path other = make("arj a -y", "other.arj");
    core->OpenArchive(other.string());
    ASSERT_EQ(core->FHandlerKind, 2);
    // An arj archive is opened through the lister, so OkClick just closes the dialog and leaves
    // the file untouched.
    EXPECT_TRUE(s.OkClick(*core));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(EventsFixture, MainWindowAsksForTheZipPasswordWithItsOwnDialog) {
    PV_REQUIRE_PEER("zip");
    const fs::path arc = make("zip -q -X -P Secret7", "window.zip");
    // The fixture's core is dropped, so only the real window runs against the hooks.
    core.reset();
    TMainForm form(CreateLiveZip(), CreateLiveLister(), (pvtest::binDir() / "parvex").string());
    form.OpenArchive(arc.string());
    ASSERT_EQ(form.Rows.size(), 3u);
    TPWordForm* dlg = form.PWordForm();
    ASSERT_NE(dlg, nullptr);
    // Answers each showing of the dialog: the text typed, then OK (or Cancel when empty).
    std::vector<QString> answers;
    std::vector<QString> titles;
    // The timer polls every 5 ms, and only acts while the modal dialog is showing. It types the
    // next answer and clicks OK, or clicks Cancel once the answers run out.
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!dlg->isVisible()) return;
        titles.push_back(dlg->windowTitle());
        const QString text = answers.empty() ? QString() : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        if (text.isEmpty()) {
            dlg->CancelBtn->click();
        } else {
            dlg->PWord->setText(text);
            dlg->OkBtn->click();
        }
    });
    answer.start();
    answers = {"Secret7", "Secret7", "Secret7"};
    const fs::path out = home.dir / "out";
    EXPECT_TRUE(form.ExtractCore({.folder = out.string(), .overwrite = true})) << form.StatusPanels[0];
    EXPECT_TRUE(tree(out) == files);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[0], "Password needed");

    // Cancel: nothing comes out and the status bar says the run failed.
    titles.clear();
    answers.clear();
    const fs::path none = home.dir / "none";
    EXPECT_FALSE(form.ExtractCore({.folder = none.string(), .overwrite = true}));
    EXPECT_FALSE(titles.empty());
    EXPECT_TRUE(tree(none).empty());
    EXPECT_EQ(form.StatusPanels[0].find("successfully"), std::string::npos);
    // Stopped before `answers` and `dlg` go out of use at the end of the test.
    answer.stop();
}
