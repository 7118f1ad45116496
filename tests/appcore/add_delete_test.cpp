// Writing into the open archive from the window: adding and deleting through the real zip
// front-end (with the library stand-ins) checked by the peers, through a scripted packer for
// the engine's writers; self-extractor conversion both ways, renaming an entry and the
// archive, moving the archive to the trash.
#include <map>

#include "app/core/MainCore.h"
#include "coretest.h"

using namespace apptest;
namespace fs = std::filesystem;
using pvtest::q;
using pvtest::run;

namespace {

// Collects the text of every message box the core shows and answers each one, so a test can check
// what was said without a real dialog.
struct Boxes {
    std::vector<std::string> texts;
    // The answer given to boxes that offer a Yes button; a test sets it to No to decline a
    // confirmation.
    platform::ModalResult answer = platform::ModalResult::Yes;
    // Built from make(this) in the constructor, so the hook lambdas hold this object's address and
    // a Boxes must stay where it was built; the fixture keeps it behind a unique_ptr.
    platform::ScopedUiHooks hooks;
    Boxes() : hooks(make(this)) {}
    static platform::UiHooks make(Boxes* s) {
        platform::UiHooks h;
        h.messageBox = [s](const std::string&, const std::string& t, platform::MsgType, unsigned b) {
            s->texts.push_back(t);
            // Only a box with a Yes button gets the scripted answer; any other box counts as
            // acknowledged with Ok, so an information box never reads as a refusal.
            if (b & platform::mbYes) return s->answer;
            return platform::ModalResult::Ok;
        };
        // Every text prompt is declined, so a command that would ask for a name or a password goes
        // on without one.
        h.askText = [](const std::string&, const std::string&, std::string&, bool) { return false; };
        return h;
    }
    // True when any recorded box text holds part anywhere in it, so a test can match a phrase
    // without the full wording.
    bool said(const std::string& part) const {
        for (auto& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

// A zip backend that records the add and delete requests and does nothing else.
class RecordingZip : public FakeZip {
public:
    // Each Add request is kept whole so a test can inspect the options the core derived; the
    // returned count is the number of specs, which the core reports as the files added.
    std::vector<AddRequest> adds;
    std::vector<std::vector<std::string>> deletes;
    int Add(const AddRequest& r) override {
        adds.push_back(r);
        return int(r.specs.size());
    }
    // Delete keeps the list of stored names it was asked to remove; returning their count stands
    // for all of them deleted.
    int Delete(const std::vector<std::string>& s) override {
        deletes.push_back(s);
        return int(s.size());
    }
};

// A packer that records what the window sets.
struct PackerLog {
    int kind = 0;
    std::string archive, defaultDir, password;
    std::vector<std::string> specs, excludes;
    // Fields start at -1 so a value the window never set can be told apart from 0; for example
    // deflate stays -1 for packers that get no deflate type.
    int method = -1, deflate = -1, dirNames = -1, sw = -1;
    bool recurse = false;
    int runs = 0;
};

class ScriptedPacker : public TPackerBackend {
public:
    // Each packer made resets the shared log before it records its kind, so what a test reads
    // comes only from the last packer the core built.
    ScriptedPacker(int kind, PackerLog& log) : log_(log) { log_ = PackerLog{}, log_.kind = kind; }
    int Kind() const override { return log_.kind; }
    void SetArchiveFile(const std::string& p) override { log_.archive = p; }
    void SetFileSpec(const std::vector<std::string>& s) override { log_.specs = s; }
    void SetExcludeSpec(const std::vector<std::string>& s) override { log_.excludes = s; }
    void SetDefaultDir(const std::string& d) override { log_.defaultDir = d; }
    void SetCompressMethod(int m) override { log_.method = m; }
    void SetDeflateType(int t) override { log_.deflate = t; }
    void SetPassword(const std::string& p) override { log_.password = p; }
    void SetRecurseDirs(bool on) override { log_.recurse = on; }
    void SetStoredDirNames(int m) override { log_.dirNames = m; }
    void SetSwitch(int s) override { log_.sw = s; }
    // Compress counts its runs and writes a small file at the archive path, so the core finds an
    // archive after the run; it reports every spec as packed.
    int Compress() override {
        ++log_.runs;
        pvtest::writeFile(log_.archive, "packed");
        return int(log_.specs.size());
    }
    int64_t TotalPackedSize() const override { return 0; }
    int64_t TotalUnpackedSize() const override { return 0; }
    void SetCancel(bool) override {}

private:
    PackerLog& log_;
};

// Splits text into lines, drops empty ones and sorts the rest, so a listing compares equal
// whatever order the archive stores its entries in; "b\na\n\n" gives {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A last line without a newline still counts.
        if (nl == std::string::npos) nl = text.size();
        if (nl > start) out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Fixture over the real zip front-end and lister: a home of its own, the box hooks, and a source
// tree with a tiny file, a compressible text, a 300,000-byte random file and a nested file.
struct WriteFixture : ::testing::Test {
    CoreHome home;
    std::unique_ptr<Boxes> boxes;
    std::unique_ptr<TMainCore> core;
    fs::path src;

    void SetUp() override {
        // The box hooks go in before the core is made, so any box the core shows from FormCreate
        // on is caught.
        boxes = std::make_unique<Boxes>();
        core = std::make_unique<TMainCore>(CreateLiveZip(), CreateLiveLister());
        core->FormCreate((pvtest::binDir() / "parvex").string());
        src = home.dir / "src";
        pvtest::writeFile(src / "x" / "1.txt", "one\n");
        // 90,000 bytes of sample text compress well, which the level test relies on; the random
        // bytes in big.bin hardly compress.
        pvtest::writeFile(src / "y" / "2.txt", pvtest::sampleText(90000, 2));
        auto big = pvtest::randomBytes(300000, 4);
        pvtest::writeFile(src / "tree" / "big.bin", std::string(big.begin(), big.end()));
        pvtest::writeFile(src / "tree" / "sub" / "c.txt", "c\n");
    }
    void TearDown() override {
        // The core goes first so it never outlives the hooks that answer its boxes.
        core.reset();
        boxes.reset();
    }
    std::string names(const fs::path& zip) { return run("unzip -Z1 " + q(zip.string())).out; }
    // unzip must pass the archive; 7zz, when installed, gives a second check by another program.
    void expectTests(const fs::path& zip) {
        auto r = run("unzip -tq " + q(zip.string()));
        EXPECT_EQ(r.status, 0) << r.out;
        if (pvtest::havePeer("7zz")) {
            auto s = run("7zz t " + q(zip.string()));
            EXPECT_EQ(s.status, 0) << s.out;
        }
    }
    // Creates a zip (kind 1) under arc and leaves it as the open archive, so the next AddCore
    // writes into it.
    fs::path newZip(const std::string& name) {
        fs::path p = home.dir / "arc" / name;
        fs::create_directories(p.parent_path());
        core->CreateArchive(p.string(), 1);
        return p;
    }
};

} // namespace

TEST(AddMapping, LevelTableAndCommonRootFolderByFolder) {
    // Each pair is a combo index and its level: 0 gives 9, 1 gives 7, 2 gives 5, 3 gives 3, 4
    // gives 0 (stored); indexes outside 0..4, such as 7 or -1, give 0.
    const int levels[][2] = {{0, 9}, {1, 7}, {2, 5}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}};
    for (auto& l : levels) EXPECT_EQ(TMainCore::LevelFromIndex(l[0]), l[1]) << l[0];

    CoreHome home;
    Boxes boxes;
    TMainCore core(std::make_unique<FakeZip>(), std::make_unique<FakeLister>());
    // The root is the deepest folder, ending in a slash, that holds every file; a relative name
    // beside an absolute one leaves no common root, and so does an empty list.
    struct Case {
        std::vector<std::string> files;
        std::string root;
    } cases[] = {
        {{"/a/x/1.txt", "/a/y/2.txt"}, "/a/"},
        {{"/a/x/1.txt", "/b/a/x/2.txt"}, "/"},
        {{"/a/xy/1.txt", "/a/x/2.txt"}, "/a/"}, // a shared start of a name is no folder
        {{"/a/x/1.txt", "/a/x/2.txt", "/a/x/s/3.txt"}, "/a/x/"},
        {{"/a/x/1.txt"}, "/a/x/"},
        {{"1.txt", "/a/2.txt"}, ""},
        {{}, ""},
    };
    // For example "/a/x/1.txt" and "/a/y/2.txt" share "/a/" and part below it, so the root is
    // "/a/"; a single file's root is its own folder.
    for (auto& c : cases) {
        core.FAddFiles = c.files;
        EXPECT_EQ(core.CommonRootDir(), c.root) << (c.files.empty() ? "" : c.files.back());
    }

    // Masks compare without case and against the whole name: "*.txt" does not match "a.txt.bak",
    // "*.*" matches a name with no dot, "?" stands for exactly one character, and "*" matches an
    // empty name.
    const struct {
        const char *name, *mask;
        bool match;
    } masks[] = {{"a.txt", "*.txt", true}, {"a.TXT", "*.txt", true}, {"a.txt.bak", "*.txt", false},
                 {"readme", "*.*", true},  {"a.b", "?.b", true},     {"ab.b", "?.b", false},
                 {"a.txt", "a*t", true},   {"", "*", true}};
    // Rows come from a TListEntries so RowMatchesMask sees the same row type the list uses.
    TListEntries entries;
    for (auto& m : masks) {
        TListEntry e;
        e.FileName = m.name;
        const TListRow row = entries.Add(e);
        EXPECT_EQ(TMainCore::RowMatchesMask(row, m.mask), m.match) << m.name << " " << m.mask;
    }
}

TEST(AddMapping, OptionsReachTheZipFrontEnd) {
    CoreHome home;
    Boxes boxes;
    // The raw pointer stays usable after the core takes ownership, so the test can read the
    // recorded requests.
    auto* zip = new RecordingZip;
    TMainCore core(std::unique_ptr<TZipBackend>(zip), std::make_unique<FakeLister>());
    core.CreateArchive((home.dir / "n.zip").string(), 1);
    fs::create_directories(home.dir / "d" / "sub");
    pvtest::writeFile(home.dir / "d" / "f.txt", "f");
    const std::string d = (home.dir / "d").string(), f = (home.dir / "d" / "f.txt").string();

    // Action and span tables, the level, the password (cut at 255), hidden and 8.3.
    struct Case {
        // Per case, the action and span indexes and the request flags they set: action 1 update, 2
        // freshen, 3 move, 0 and 5 none; span 1 spans disks, span 2 erases while spanning, 0 and 3
        // neither.
        int action, span;
        bool update, freshen, move, diskSpan, erase;
    } cases[] = {{0, 0, false, false, false, false, false},
                 {1, 0, true, false, false, false, false},
                 {2, 1, false, true, false, true, false},
                 {3, 2, false, false, true, false, true},
                 {5, 3, false, false, false, false, false}};
    // The file list is set again each round because a finished add empties FAddFiles.
    for (auto& c : cases) {
        core.FAddFiles = {f};
        core.AddCore({.action = c.action, .span = c.span, .level = 5});
        ASSERT_FALSE(zip->adds.empty());
        auto& r = zip->adds.back();
        EXPECT_EQ(r.update, c.update) << c.action;
        EXPECT_EQ(r.freshen, c.freshen) << c.action;
        EXPECT_EQ(r.move, c.move) << c.action;
        EXPECT_EQ(r.diskSpan, c.diskSpan) << c.span;
        EXPECT_EQ(r.diskSpanErase, c.erase) << c.span;
        EXPECT_EQ(r.level, 5);
        EXPECT_FALSE(r.encrypt);
        EXPECT_FALSE(r.dirNames);
        EXPECT_TRUE(core.FAddFiles.empty());
        EXPECT_EQ(core.StatusPanels[0], "1 files(s) added");
    }
    core.FAddFiles = {f};
    // A 300-character password is cut to 255; giving one turns encryption on.
    core.AddCore({.password = std::string(300, 'p'), .forceDOS = true, .hidden = true});
    EXPECT_TRUE(zip->adds.back().encrypt);
    EXPECT_EQ(zip->adds.back().password, std::string(255, 'p'));
    EXPECT_TRUE(zip->adds.back().hidden);
    EXPECT_TRUE(zip->adds.back().forceDOS);

    // One folder: it is the root, the line "*.*", names and recursion on.
    core.FAddFiles = {d};
    // A lone folder becomes the root (with a trailing slash), the spec a single "*.*", with stored
    // folder names and recursion on.
    core.AddCore({});
    EXPECT_EQ(zip->adds.back().rootDir, d + "/");
    EXPECT_EQ(zip->adds.back().specs, std::vector<std::string>{"*.*"});
    EXPECT_TRUE(zip->adds.back().dirNames && zip->adds.back().recurse);
    // A folder among files: the lines unchanged, the common folder the root.
    core.FAddFiles = {f, (home.dir / "d" / "sub").string()};
    core.FExcludeSpecs = {"*.bak"};
    // A file and a subfolder of d: the specs stay the two given paths, their common folder d is
    // the root, and the exclude list passes through unchanged.
    core.AddCore({});
    EXPECT_EQ(zip->adds.back().rootDir, d + "/");
    EXPECT_EQ(zip->adds.back().specs.size(), 2u);
    EXPECT_EQ(zip->adds.back().excludeSpecs, std::vector<std::string>{"*.bak"});
    EXPECT_TRUE(zip->adds.back().dirNames && zip->adds.back().recurse);

    // The dialog's road: the password only with its box, the level from the combo.
    core.FArchivePassword = "pw";
    core.FUsePassword = false;
    // With FUsePassword off the stored password is not used; combo index 2 gives level 5 by the
    // table above, and action 1 sets update.
    core.AddChosen({{f}, 1, 2, 0, false, true, false});
    EXPECT_FALSE(zip->adds.back().encrypt);
    EXPECT_EQ(zip->adds.back().level, 5);
    EXPECT_TRUE(zip->adds.back().update);
    core.FUsePassword = true;
    // Action 9 is out of range and falls back to 0, so update stays off while the checked box now
    // encrypts.
    core.AddChosen({{f}, 9, 0, 0, false, true, false});
    EXPECT_TRUE(zip->adds.back().encrypt);
    EXPECT_FALSE(zip->adds.back().update); // an action out of range is 0
    const size_t before = zip->adds.size();
    // An empty choice sends nothing to the back end and shows a box instead.
    core.AddChosen({{}, 0, 0, 0, false, true, false});
    EXPECT_EQ(zip->adds.size(), before);
    EXPECT_TRUE(boxes.said("No files selected to extract"));

    // Delete: selected, all, by mask, acting on the stored names.
    zip->entries = {entry("Docs/A.txt", 1, 1), entry("b.TXT", 1, 1), entry("c.bin", 1, 1)};
    // Marks the zip front-end as the handler and sets the fake's file name, after which the core's
    // list holds the three entries.
    core.FHandlerKind = hkZipFront;
    zip->SetZipFileName(zip->name);
    ASSERT_EQ(core.Rows.size(), 3u);
    // Delete mode 3 deletes by mask; FCancelled is cleared so the run goes ahead.
    core.FDeleteMode = 3;
    core.FCancelled = false;
    // "*.txt" matches "Docs/A.txt" and "b.TXT" whatever their case and folder, and the stored
    // names are what reach the back end; sorting makes the check independent of order.
    core.DeleteCore(false, "*.txt");
    std::vector<std::string> want = {"Docs/A.txt", "b.TXT"};
    std::vector<std::string> got = zip->deletes.back();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(core.FAddFiles.empty());
    core.pmiDeleteAllClick();
    EXPECT_EQ(zip->deletes.back().size(), 3u);
    // A cancelled delete dialog sends no request at all.
    core.FCancelled = true;
    const size_t dels = zip->deletes.size();
    core.DeleteCore(false, "*.*");
    EXPECT_EQ(zip->deletes.size(), dels);
}

TEST(AddMapping, PackerPropertiesAndDeleteSwitch) {
    CoreHome home;
    Boxes boxes;
    // Kept as a raw pointer to count activations (listings) and to set entries after the core owns
    // it.
    auto* lister = new FakeLister;
    TMainCore core(std::make_unique<FakeZip>(), std::unique_ptr<TListerBackend>(lister));
    PackerLog log;
    // The factory makes a scripted packer for every kind but 1, for which it gives none.
    core.PackerFactory = [&log](int kind) -> std::unique_ptr<TPackerBackend> {
        if (kind == 1) return nullptr; // no writer for this kind yet
        return std::make_unique<ScriptedPacker>(kind, log);
    };
    pvtest::writeFile(home.dir / "in" / "a.txt", "a");
    const std::string a = (home.dir / "in" / "a.txt").string();
    struct Case {
        int archiveKind, packerKind;
        bool deflate;
    } cases[] = {{6, 6, false}, {5, 4, true}, {7, 3, true}, {4, 5, false}, {3, 2, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.archiveKind);
        const std::string arc = (home.dir / ("n" + std::to_string(c.archiveKind))).string();
        // Each new archive of these kinds selects handler kind 2, so adds go through a packer.
        core.NewArchiveChosen(arc, c.archiveKind);
        ASSERT_EQ(core.FHandlerKind, 2);
        core.FCompressMethod = 2;
        core.FDeflateType = 1;
        core.FAddFolderWildcard = true;
        core.FExcludeSpecs = {"*.o"};
        const int activations = lister->activations;
        core.FAddFiles = {a};
        // Action 3 maps to the move switch and fullPaths to absolute names without a drive; level
        // 0 still lets compression method 2 through.
        core.AddCore({.action = 3, .password = "pw", .fullPaths = true, .level = 0});
        EXPECT_EQ(log.kind, c.packerKind);
        EXPECT_EQ(log.archive, core.FArchiveFile);
        EXPECT_EQ(log.method, 2);
        EXPECT_EQ(log.deflate, c.deflate ? 1 : -1);
        EXPECT_TRUE(log.recurse);
        EXPECT_EQ(log.dirNames, TPackerBackend::pdAbsoluteNoDrv);
        EXPECT_EQ(log.sw, TPackerBackend::psMove);
        EXPECT_EQ(log.password, "pw");
        EXPECT_EQ(log.specs, std::vector<std::string>{a});
        EXPECT_EQ(log.excludes, std::vector<std::string>{"*.o"});
        // The default folder is the added file's folder with a trailing slash.
        EXPECT_EQ(log.defaultDir, (home.dir / "in").string() + "/");
        // A finished add lists the archive again, which shows as more activations.
        EXPECT_GT(lister->activations, activations); // re-listed
        EXPECT_TRUE(core.FAddFiles.empty());
        core.FAddFiles = {a};
        // Without fullPaths or an action the packer gets relative names and the plain add switch.
        core.AddCore({.level = 0});
        EXPECT_EQ(log.dirNames, TPackerBackend::pdRelative);
        EXPECT_EQ(log.sw, TPackerBackend::psAdd);
    }
    // A packer the engine does not have yet says so.
    core.NewArchiveChosen((home.dir / "n.bh").string(), 2);
    core.FAddFiles = {a};
    boxes.texts.clear();
    // No packer can be made for this archive, so the add fails and says so in a box.
    EXPECT_FALSE(core.AddCore({.level = 0}));
    EXPECT_TRUE(boxes.said("Compression not supported for this archive"));

    // Delete on an opened tar: the lister's packer, the swDelete switch, a re-listing.
    lister->entries = {entry("a.txt", 1, 1), entry("b.txt", 1, 1)};
    pvtest::writeFile(home.dir / "t.tar", "x");
    // Opening the .tar picks handler kind 2; its rows come from the fake lister's two entries.
    core.OpenArchive((home.dir / "t.tar").string());
    ASSERT_EQ(core.FHandlerKind, 2);
    ASSERT_EQ(core.Rows.size(), 2u);
    const int activations = lister->activations;
    core.FDeleteMode = 3;
    core.FCancelled = false;
    // "b.*" matches only b.txt; the delete runs a packer of the tar's kind 6 with the delete
    // switch and lists the archive again afterwards.
    core.DeleteCore(false, "b.*");
    EXPECT_EQ(log.kind, 6);
    EXPECT_EQ(log.sw, TPackerBackend::psDelete);
    EXPECT_EQ(log.specs, std::vector<std::string>{"b.txt"});
    EXPECT_GT(lister->activations, activations);
}

TEST_F(WriteFixture, AddFilesAndFoldersToNewAndOpenZip) {
    PV_REQUIRE_PEER("unzip");
    // Two files in two folders: their common folder is the root.
    fs::path zip = newZip("two.zip");
    // The two files sit in x and y under src, so their common folder src is the root.
    core->FAddFiles = {(src / "x" / "1.txt").string(), (src / "y" / "2.txt").string()};
    ASSERT_TRUE(core->AddCore({})) << core->StatusPanels[0];
    expectTests(zip);
    EXPECT_EQ(core->StatusPanels[0], "2 files(s) added");
    EXPECT_EQ(core->Rows.size(), 2u);

    // One folder into the open archive: relative names, recursed.
    core->FAddFiles = {(src / "tree").string()};
    // Adding the tree folder stores its contents relative to the folder itself: big.bin and
    // sub/c.txt, with no tree/ in front.
    ASSERT_TRUE(core->AddCore({.level = 0}));
    expectTests(zip);
    auto got = lines(names(zip));
    EXPECT_TRUE(std::find(got.begin(), got.end(), "big.bin") != got.end()) << names(zip);
    EXPECT_TRUE(std::find(got.begin(), got.end(), "sub/c.txt") != got.end()) << names(zip);
    // The row count must equal what unzip lists, which shows the list was refreshed after the add.
    EXPECT_EQ(core->Rows.size(), got.size());

    // Level 9 against stored (level 0): the text file shrinks only with compression.
    fs::path z0 = newZip("stored.zip");
    core->FAddFiles = {(src / "y" / "2.txt").string()};
    // Index 4 is level 0, so the entry is stored and its packed size equals its size.
    ASSERT_TRUE(core->AddCore({.level = TMainCore::LevelFromIndex(4)}));
    ASSERT_EQ(core->Rows.size(), 1u);
    EXPECT_EQ(core->Rows[0].Packed(), core->Rows[0].Size());
    fs::path z9 = newZip("deflated.zip");
    core->FAddFiles = {(src / "y" / "2.txt").string()};
    // Index 0 is level 9; the 90,000-byte text packs to under half its size.
    ASSERT_TRUE(core->AddCore({.level = TMainCore::LevelFromIndex(0)}));
    ASSERT_EQ(core->Rows.size(), 1u);
    EXPECT_LT(core->Rows[0].Packed(), core->Rows[0].Size() / 2);
    expectTests(z0);
    expectTests(z9);
}

TEST_F(WriteFixture, EncryptedMoveAndFreshen) {
    PV_REQUIRE_PEER("unzip");
    fs::path zip = newZip("enc.zip");
    core->FAddFiles = {(src / "y" / "2.txt").string()};
    // The password encrypts the entry: unzip with it gives the text back exactly, and a wrong one
    // fails.
    ASSERT_TRUE(core->AddCore({.password = "Secret9"}));
    auto r = run("unzip -p -P Secret9 " + q(zip.string()) + " 2.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == pvtest::readFile(src / "y" / "2.txt"));
    EXPECT_NE(run("unzip -p -P wrong " + q(zip.string()) + " 2.txt").status, 0);

    // Move: only the file added goes from the disk.
    fs::path moved = newZip("move.zip");
    pvtest::writeFile(src / "m" / "go.txt", "go");
    pvtest::writeFile(src / "m" / "stay.txt", "stay");
    core->FAddFiles = {(src / "m" / "go.txt").string()};
    // Action 3 moves: go.txt leaves the disk once added, while its neighbour stays.
    ASSERT_TRUE(core->AddCore({.action = 3}));
    EXPECT_FALSE(fs::exists(src / "m" / "go.txt"));
    EXPECT_TRUE(fs::exists(src / "m" / "stay.txt"));
    EXPECT_EQ(lines(names(moved)), std::vector<std::string>{"go.txt"});

    // Freshen: only entries the archive has, and only when newer.
    pvtest::writeFile(src / "m" / "go.txt", "newer content");
    // The file's time is set an hour ahead so it is certainly newer than the stored entry.
    fs::last_write_time(src / "m" / "go.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    core->FAddFiles = {(src / "m" / "go.txt").string(), (src / "m" / "stay.txt").string()};
    // Freshen (action 2) replaces go.txt but does not add stay.txt, which the archive lacks.
    core->AddCore({.action = 2});
    EXPECT_EQ(lines(names(moved)), std::vector<std::string>{"go.txt"});
    EXPECT_EQ(run("unzip -p " + q(moved.string()) + " go.txt").out, "newer content");
    // Update adds what is missing.
    core->FAddFiles = {(src / "m" / "stay.txt").string()};
    // Update (action 1) adds stay.txt because the archive does not have it.
    core->AddCore({.action = 1});
    EXPECT_EQ(lines(names(moved)), (std::vector<std::string>{"go.txt", "stay.txt"}));
    expectTests(moved);
}

TEST_F(WriteFixture, DeleteSelectedAllAndMaskKeepsTheOthersRaw) {
    PV_REQUIRE_PEER("zip");
    PV_REQUIRE_PEER("unzip");
    pvtest::writeFile(src / "d" / "a.txt", "a\n");
    pvtest::writeFile(src / "d" / "b.TXT", pvtest::sampleText(20000, 7));
    pvtest::writeFile(src / "d" / "c.bin", "ccc");
    pvtest::writeFile(src / "d" / "d.txt.bak", "d");
    fs::path zip = home.dir / "arc" / "del.zip";
    fs::create_directories(zip.parent_path());
    // -X leaves out extra fields, and the names carry no folder because zip runs inside src/d.
    ASSERT_EQ(run("zip -q -X " + q(zip.string()) + " a.txt b.TXT c.bin d.txt.bak", src / "d").status, 0);
    core->OpenArchive(zip.string());
    ASSERT_EQ(core->Rows.size(), 4u);
    auto member = [&](const std::string& n) { return run("unzip -p " + q(zip.string()) + " " + q(n)).out; };
    // c.bin's content is kept so later checks show the deletes leave the other entries' data
    // untouched.
    const std::string binBefore = member("c.bin");

    core->FDeleteMode = 3;
    core->FCancelled = false;
    // "*.txt" takes a.txt and b.TXT (case ignored) but not d.txt.bak, since the mask must match
    // the whole name.
    core->DeleteCore(false, "*.txt");
    EXPECT_EQ(lines(names(zip)), (std::vector<std::string>{"c.bin", "d.txt.bak"}));
    EXPECT_EQ(core->Rows.size(), 2u);
    EXPECT_EQ(member("c.bin"), binBefore);
    expectTests(zip);

    // Only c.bin is selected before the selected-files delete.
    for (auto& row : core->Rows) row.Selected = row.StoredName() == "c.bin";
    core->pmiDeleteSelectedClick();
    EXPECT_EQ(lines(names(zip)), std::vector<std::string>{"d.txt.bak"});
    EXPECT_EQ(core->Rows.size(), 1u);

    // Deleting everything empties the list but keeps the archive open.
    core->pmiDeleteAllClick();
    EXPECT_TRUE(core->Rows.empty());
    EXPECT_TRUE(core->FArchiveOpen);
}

TEST_F(WriteFixture, AddWithSpanExistingOpensTheLastPart) {
    PV_REQUIRE_PEER("unzip");
    // 1500 KB of random bytes barely compress, so at level 0 and 720 KB parts the set needs three
    // parts.
    auto data = pvtest::randomBytes(1500 * 1024, 21);
    pvtest::writeFile(src / "s" / "big.bin", std::string(data.begin(), data.end()));
    fs::path zip = newZip("span.zip");
    core->FSpanExisting = true;
    core->FSpanSizeKB = 720;
    core->FAddFiles = {(src / "s" / "big.bin").string()};
    ASSERT_TRUE(core->AddCore({.level = 0}));
    int parts = 0;
    while (fs::exists(TMainCore::SpanPartName(zip.string(), parts + 1))) ++parts;
    EXPECT_EQ(parts, 3);
    // After a spanned add the core opens the last part.
    EXPECT_EQ(core->FArchiveFile, TMainCore::SpanPartName(zip.string(), parts));
    EXPECT_TRUE(core->FArchiveOpen);
    EXPECT_EQ(core->Rows.size(), 1u);
    if (pvtest::havePeer("7zz") && parts == 3) {
        const fs::path set = home.dir / "set";
        fs::create_directories(set);
        // 7zz tests the set under the split naming .z01 and .z02, with .zip for the last part.
        fs::copy_file(TMainCore::SpanPartName(zip.string(), 1), set / "x.z01");
        fs::copy_file(TMainCore::SpanPartName(zip.string(), 2), set / "x.z02");
        fs::copy_file(TMainCore::SpanPartName(zip.string(), 3), set / "x.zip");
        auto r = run("7zz t " + q((set / "x.zip").string()));
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

TEST_F(WriteFixture, MakeExeThenExeToZipAndRenames) {
    PV_REQUIRE_PEER("unzip");
    fs::path zip = newZip("self.zip");
    core->FAddFiles = {(src / "x" / "1.txt").string(), (src / "y" / "2.txt").string()};
    ASSERT_TRUE(core->AddCore({}));
    const std::string original = pvtest::readFile(zip);

    // MakeExeCore turns self.zip into self.exe beside it and opens that; on failure the last box
    // text is printed.
    ASSERT_TRUE(core->MakeExeCore({})) << (boxes->texts.empty() ? "" : boxes->texts.back());
    const fs::path exe = home.dir / "arc" / "self.exe";
    EXPECT_EQ(core->FArchiveFile, exe.string());
    // The new exe takes index 1 in the open history.
    EXPECT_EQ(core->FOpenHistory[1], exe.string());
    EXPECT_NE(core->Caption.find("self.exe"), std::string::npos) << core->Caption;
    EXPECT_EQ(run("unzip -tq " + q(exe.string())).status, 0);
    const fs::path out = home.dir / "sfxout";
    // The self-extractor runs with -d into a folder; stdin from /dev/null keeps it from waiting on
    // a prompt.
    auto r = run(q(exe.string()) + " -d " + q(out.string()) + " </dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(pvtest::readFile(out / "1.txt"), "one\n");

    fs::remove(zip);
    // With the zip removed, ExeToZipCore writes it back byte for byte and makes it the open
    // archive.
    ASSERT_TRUE(core->ExeToZipCore());
    EXPECT_EQ(core->FArchiveFile, zip.string());
    EXPECT_TRUE(pvtest::readFile(zip) == original);

    // Rename one entry among look-alikes: only it changes.
    fs::path ren = home.dir / "arc" / "ren.zip";
    pvtest::writeFile(src / "r" / "docs" / "a.txt", "A");
    pvtest::writeFile(src / "r" / "docs" / "a.txt.bak", "B");
    pvtest::writeFile(src / "r" / "data.txt", "D");
    PV_REQUIRE_PEER("zip");
    ASSERT_EQ(run("zip -q -X " + q(ren.string()) + " docs/a.txt data.txt docs/a.txt.bak", src / "r").status,
              0);
    core->OpenArchive(ren.string());
    for (auto& row : core->Rows) row.Selected = row.StoredName() == "docs/a.txt";
    const std::string before = pvtest::readFile(ren);
    // Each bad name is refused and leaves the file unchanged: empty, with a slash or backslash,
    // "..", or a name docs/ already holds.
    for (const char* bad : {"", "x/y", "x\\y", "..", "a.txt.bak"}) {
        // The selection is set again before each try so every attempt targets docs/a.txt.
        for (auto& row : core->Rows) row.Selected = row.StoredName() == "docs/a.txt";
        EXPECT_FALSE(core->RenameEntryCore(bad)) << bad;
        EXPECT_TRUE(pvtest::readFile(ren) == before) << bad;
    }
    for (auto& row : core->Rows) row.Selected = row.StoredName() == "docs/a.txt";
    // A rename keeps the entry's folder: docs/a.txt becomes docs/b.txt with the same content, and
    // docs/a.txt.bak is untouched.
    ASSERT_TRUE(core->RenameEntryCore("b.txt"));
    EXPECT_EQ(lines(names(ren)), (std::vector<std::string>{"data.txt", "docs/a.txt.bak", "docs/b.txt"}));
    EXPECT_EQ(run("unzip -p " + q(ren.string()) + " docs/b.txt").out, "A");
    expectTests(ren);

    // Renaming the archive: an existing name is refused, a free one reopens it.
    pvtest::writeFile(home.dir / "arc" / "taken.zip", "t");
    // A name already taken in the folder is refused, and that file's content is kept.
    EXPECT_FALSE(core->RenameArchiveCore("taken.zip"));
    EXPECT_EQ(pvtest::readFile(home.dir / "arc" / "taken.zip"), "t");
    EXPECT_EQ(core->FArchiveFile, ren.string());
    // A free name moves the file and reopens it, still with three rows.
    ASSERT_TRUE(core->RenameArchiveCore("renamed.zip"));
    EXPECT_FALSE(fs::exists(ren));
    EXPECT_EQ(core->FArchiveFile, (home.dir / "arc" / "renamed.zip").string());
    EXPECT_EQ(core->Rows.size(), 3u);

    // To the trash: declined keeps it, confirmed moves it and closes.
    boxes->answer = platform::ModalResult::No;
    EXPECT_FALSE(core->DeleteArchiveCore());
    EXPECT_TRUE(fs::exists(home.dir / "arc" / "renamed.zip"));
    boxes->answer = platform::ModalResult::Yes;
    // With Yes the archive goes to the trash under the data folder, in the Trash/files layout of
    // the freedesktop trash, and is closed.
    EXPECT_TRUE(core->DeleteArchiveCore());
    EXPECT_FALSE(fs::exists(home.dir / "arc" / "renamed.zip"));
    EXPECT_FALSE(core->FArchiveOpen);
    EXPECT_TRUE(fs::exists(fs::path(home.data) / "Trash" / "files" / "renamed.zip"));
}

// Cancel in the progress window and a failing run leave the archive byte for byte as it was,
// open and listed: zip through the front-end, tar through the engine's packer.
TEST_F(WriteFixture, CancelledOrFailedAddAndDeleteKeepTheArchive) {
    PV_REQUIRE_PEER("unzip");
    // Twelve 1 MiB random files make an add long enough to be cancelled midway.
    auto big = pvtest::randomBytes(1 << 20, 9);
    for (int i = 0; i < 12; ++i)
        pvtest::writeFile(src / "many" / ("f" + std::to_string(i) + ".bin"),
                          std::string(big.begin(), big.end()));
    // One zip through the front-end and one tar (kind 6) through the engine's packer.
    struct Kind {
        const char* name;
        int archiveKind;
    } kinds[] = {{"c.zip", 1}, {"c.tar", 6}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        fs::path arc = home.dir / "arc" / k.name;
        fs::create_directories(arc.parent_path());
        core->CreateArchive(arc.string(), k.archiveKind);
        core->FAddFiles = {(src / "x" / "1.txt").string(), (src / "y" / "2.txt").string()};
        // Span 3 is no spanning.
        ASSERT_TRUE(core->AddCore({.span = 3}));
        EXPECT_EQ(core->StatusPanels[0], "2 files(s) added");
        const std::string before = pvtest::readFile(arc);
        const size_t rows = core->Rows.size();
        ASSERT_EQ(rows, 2u);

        // Cancel while the add runs.
        int pumps = 0;
        // Cancel once the run is into its second file.
        platform::uiHooks().processMessages = [&] {
            // The hook runs whenever the core lets messages through; it cancels once, while the
            // progress window shows and the second file is under way, with pumps keeping it to one
            // click.
            if (core->StatForm.Visible && core->FCurrentFileNo >= 2 && pumps++ == 0) core->StatCancelClick();
        };
        core->FAddFiles = {(src / "many").string()};
        core->AddCore({.span = 3});
        EXPECT_GE(pumps, 1);
        // A cancelled add reports the cancel, the archive bytes are unchanged, and the list and
        // commands come back.
        EXPECT_EQ(core->StatusPanels[0], "User canceled"); // not "0 files(s) added"
        EXPECT_TRUE(pvtest::readFile(arc) == before);
        EXPECT_TRUE(core->FArchiveOpen);
        EXPECT_EQ(core->Rows.size(), rows);
        EXPECT_TRUE(core->AllEnabled);

        // Cancel while a delete runs.
        pumps = 0;
        // For the delete, the first pump with the progress window visible cancels.
        platform::uiHooks().processMessages = [&] {
            if (core->StatForm.Visible && pumps++ == 0) core->StatCancelClick();
        };
        core->FDeleteMode = dmAll;
        core->pmiDeleteAllClick();
        EXPECT_EQ(core->StatusPanels[0], "User canceled");
        EXPECT_TRUE(pvtest::readFile(arc) == before);
        EXPECT_EQ(core->Rows.size(), rows);
        // The hook is cleared so later runs are not cancelled.
        platform::uiHooks().processMessages = nullptr;

        // A file that vanished before the run.
        core->FAddFiles = {(src / "gone.txt").string()};
        // A missing file fails the add and leaves the archive and its rows as they were.
        EXPECT_FALSE(core->AddCore({.span = 3}));
        EXPECT_TRUE(pvtest::readFile(arc) == before);
        EXPECT_TRUE(core->FArchiveOpen);
        EXPECT_EQ(core->Rows.size(), rows);
    }
}

// The status bar tells what the last command did: an extraction's count does not stay up
// after a delete.
TEST_F(WriteFixture, EachCommandSaysItsOwnResult) {
    struct Kind {
        const char* name;
        int archiveKind;
    } kinds[] = {{"s.zip", 1}, {"s.tar", 6}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path arc = home.dir / "st" / k.name;
        fs::create_directories(arc.parent_path());
        core->CreateArchive(arc.string(), k.archiveKind);
        core->FAddFiles = {(src / "x" / "1.txt").string(), (src / "y" / "2.txt").string()};
        ASSERT_TRUE(core->AddCore({.span = 3}));
        EXPECT_EQ(core->StatusPanels[0], "2 files(s) added");
        ASSERT_TRUE(core->ExtractCore(
            {.folder = (home.dir / "st" / "out").string(), .dirNames = true, .overwrite = true}));
        EXPECT_EQ(core->StatusPanels[0], "2 file(s) successfully extracted !");
        // Selects only the first row, so the delete takes one entry.
        for (size_t i = 0; i < core->Rows.size(); ++i) core->ZipListSelectItem(int(i), i == 0);
        core->pmiDeleteSelectedClick();
        EXPECT_EQ(core->Rows.size(), 1u);
        // The delete's own count replaces the extraction's message.
        EXPECT_EQ(core->StatusPanels[0], "1 file(s) deleted");
    }
}

// Adding to a tar or a jar keeps the archive's rows in the list while the packer runs (the
// window paints them whenever it lets messages through), shows the new ones after, and the
// old ones after a cancelled add; the list's update brackets are balanced at the end.
TEST_F(WriteFixture, ListKeepsItsRowsWhileAPackerAdds) {
    // Six 1 MiB files make an add long enough to be cancelled.
    auto big = pvtest::randomBytes(1 << 20, 3);
    for (int i = 0; i < 6; ++i)
        pvtest::writeFile(src / "many" / ("f" + std::to_string(i) + ".bin"),
                          std::string(big.begin(), big.end()));
    struct Kind {
        const char* name;
        int archiveKind;
    } kinds[] = {{"k.tar", 6}, {"k.jar", 5}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        fs::path arc = home.dir / "arc" / k.name;
        fs::create_directories(arc.parent_path());
        core->CreateArchive(arc.string(), k.archiveKind);
        core->FAddFiles = {(src / "x" / "1.txt").string(), (src / "y" / "2.txt").string()};
        ASSERT_TRUE(core->AddCore({.span = 3}));
        ASSERT_EQ(core->Rows.size(), 2u);

        // An add that runs to its end: the two rows stay visible throughout, then three.
        std::vector<size_t> seen;
        // Records the row count at every pump while the progress window shows, which is when the
        // window could paint.
        platform::uiHooks().processMessages = [&] {
            if (core->StatForm.Visible) seen.push_back(core->Rows.size());
        };
        core->FAddFiles = {(src / "tree" / "big.bin").string()};
        ASSERT_TRUE(core->AddCore({.span = 3}));
        ASSERT_FALSE(seen.empty());
        for (size_t n : seen) ASSERT_EQ(n, 2u);
        EXPECT_EQ(core->Rows.size(), 3u);
        // Zero means every update bracket opened on the list was closed.
        EXPECT_EQ(core->ListUpdateDepth(), 0);

        // A cancelled add: the rows never go, and the archive is as it was.
        const std::string before = pvtest::readFile(arc);
        seen.clear();
        int pumps = 0;
        platform::uiHooks().processMessages = [&] {
            if (!core->StatForm.Visible) return;
            seen.push_back(core->Rows.size());
            // Cancels once, when the second file is under way.
            if (core->FCurrentFileNo >= 2 && pumps++ == 0) core->StatCancelClick();
        };
        core->FAddFiles = {(src / "many").string()};
        core->AddCore({.span = 3});
        platform::uiHooks().processMessages = nullptr;
        EXPECT_GE(pumps, 1);
        // The three rows from before stay throughout the run and after the cancel.
        for (size_t n : seen) ASSERT_EQ(n, 3u);
        EXPECT_EQ(core->Rows.size(), 3u);
        EXPECT_TRUE(pvtest::readFile(arc) == before);
        EXPECT_EQ(core->ListUpdateDepth(), 0);
    }
}

// "Move files" of an engine archive moves (the dialog's switch reaches the packer); a span
// request that was not taken up stays out of the next add.
TEST_F(WriteFixture, MoveIntoATarAndNoSpanLeftPending) {
    PV_REQUIRE_PEER("tar");
    fs::path tar = home.dir / "arc" / "m.tar";
    fs::create_directories(tar.parent_path());
    core->CreateArchive(tar.string(), 6);
    // A tar goes to the lister handler and the engine's packer.
    ASSERT_EQ(core->FHandlerKind, hkLister);
    pvtest::writeFile(src / "mv" / "gone.txt", "moved\n");
    pvtest::writeFile(src / "mv" / "stays.txt", "kept\n");
    // Packer switch 3, as the dialog would set it, asks for a move.
    core->FPackerSwitch = 3;
    TMainCore::TAddChoice c;
    c.files = {(src / "mv" / "gone.txt").string()};
    // A default TAddChoice carrying only the file.
    core->AddChosen(c);
    EXPECT_FALSE(fs::exists(src / "mv" / "gone.txt"));
    EXPECT_TRUE(fs::exists(src / "mv" / "stays.txt"));
    EXPECT_EQ(run("tar -xOf " + q(tar.string()) + " gone.txt").out, "moved\n");
    ASSERT_EQ(core->Rows.size(), 1u);

    PV_REQUIRE_PEER("unzip");
    fs::path zip = newZip("nospan.zip");
    // A span answer left over from before; span 3 in the choice must clear it.
    core->FSpanExisting = true; // an earlier span dialog's answer
    core->FSpanSizeKB = 720;
    auto data = pvtest::randomBytes(1500 * 1024, 5);
    pvtest::writeFile(src / "s" / "big.bin", std::string(data.begin(), data.end()));
    TMainCore::TAddChoice z;
    z.files = {(src / "s" / "big.bin").string()};
    z.span = 3; // "No spanning"
    core->AddChosen(z);
    // The flag is cleared, the open archive stays the plain zip, and no part file is written.
    EXPECT_FALSE(core->FSpanExisting);
    EXPECT_EQ(core->FArchiveFile, zip.string());
    EXPECT_FALSE(fs::exists(TMainCore::SpanPartName(zip.string(), 1)));
    expectTests(zip);
}
