// The convert and encode dialogs: their decisions on a bare window state, conversions of a
// peer-made zip into every kind checked by the peers, the overwrite question, the source
// going to the trash only after success, and UU output decoded by uudecode; then each
// dialog through its widgets with a screenshot in the build folder.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/dialogs/ArcConvertUnit.h"
#include "app/core/MainCore.h"
#include "app/dialogs/UUEncodeUnit.h"
#include "platform/fileio.h"
#include "platform/trash.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;
using platform::ModalResult;
using pvtest::q;
using pvtest::run;

namespace {

// Each test gets an isolated home, scripted message boxes and a core built from two null pointers.
// SetUp only writes the source tree, so any test that uses the zip or state() must call makeZip
// first.
struct ConvertFixture : ::testing::Test {
    IsolatedHome home;
    ScriptedBoxes boxes;
    TMainCore core{nullptr, nullptr};
    fs::path src, arc;
    std::string zip;

    // The tree has three cases: a 300000-byte random file that hardly compresses, a text file one
    // folder down, and an empty file.
    void SetUp() override {
        src = home.dir / "src";
        arc = home.dir / "arc";
        fs::create_directories(arc);
        auto big = pvtest::randomBytes(300000, 9);
        pvtest::writeFile(src / "big.bin", std::string(big.begin(), big.end()));
        pvtest::writeFile(src / "docs/readme.txt", pvtest::sampleText(70000, 4));
        pvtest::writeFile(src / "empty.txt", "");
    }
    // A zip of the three files made by the zip peer.
    void makeZip() {
        zip = (arc / "src.zip").string();
        // Running inside src keeps the stored paths relative: big.bin, docs/readme.txt and
        // empty.txt. -r descends into docs, and -X leaves out extra file attributes.
        auto r = run("zip -q -X -r " + q(zip) + " big.bin docs empty.txt", src);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // Builds the state a filled-in dialog would hold. The target sits in arc/out, which does not
    // exist yet, and takes the row's extension; for row 2 that is arc/out/src.tar.gz. OK starts
    // enabled.
    TArcConvertState state(int row) {
        TArcConvertState s;
        s.KindRow = row;
        s.Source = zip;
        s.Target = (arc / "out" / (std::string("src") + kConvertKinds[row].ext)).string();
        s.OkEnabled = true;
        return s;
    }
    // Joins every shown box as a "[caption] text" line, used only in failure messages.
    std::string boxTexts() const {
        std::string all;
        for (auto& b : boxes.shown) all += "[" + b.caption + "] " + b.text + "\n";
        return all;
    }
    // Where the desktop trash keeps a trashed file: the "files" folder under the home trash dir.
    fs::path trashed(const std::string& name) const {
        return fs::path(platform::homeTrashDir()) / "files" / name;
    }
};

} // namespace

// The cases fix each row's extension: 0 .bh, 1 .cab, 2 .tar.gz, 3 .lzh, 4 .tar, 5 .zip.
// "/a/x.TAR.GZ" becoming "/a/x.bh" shows the double extension is matched whatever its case.
// "/a.b/x" gaining ".cab" shows that a dot in a folder name is no extension.
TEST(ConvertTarget, KindRowsChangeTheExtension) {
    struct Case {
        const char* target;
        int row;
        const char* want;
    } cases[] = {
        {"/a/x.tar.gz", 5, "/a/x.zip"},     {"/a/x.TAR.GZ", 0, "/a/x.bh"}, {"/a/x.zip", 3, "/a/x.lzh"},
        {"/a/x.zip", 2, "/a/x.tar.gz"},     {"/a/x", 4, "/a/x.tar"},       {"/a.b/x", 1, "/a.b/x.cab"},
        {"/a/x.tar.gz.old", 5, "/a/x.zip"}, // the double extension goes wherever it stands
    };
    for (const Case& c : cases) {
        TArcConvertState s;
        s.Source = "/a/src.arj";
        s.Target = c.target;
        // KindClick stores the row and, when a Source is set, rewrites only the extension of
        // Target.
        s.KindClick(c.row);
        EXPECT_EQ(s.Target, c.want) << c.target << " row " << c.row;
        EXPECT_EQ(s.KindRow, c.row);
    }
    // Without a source the target is left alone.
    TArcConvertState s;
    s.Target = "/a/x.zip";
    s.KindClick(0);
    EXPECT_EQ(s.Target, "/a/x.zip");
}

TEST_F(ConvertFixture, ShowProposesTheOpenArchiveAndRefusesBadSources) {
    // An open archive in the core is proposed as the source. The convert target takes row 0's .bh
    // and the encode target takes .uue.
    core.FArchiveOpen = true;
    core.FArchiveFile = "/data/tools.zip";
    TArcConvertState s;
    s.FormShow(core);
    EXPECT_EQ(s.Source, "/data/tools.zip");
    EXPECT_EQ(s.Target, "/data/tools.bh");
    TUUEncodeState u;
    u.FormShow(core);
    EXPECT_EQ(u.Target, "/data/tools.uue");

    // junk has an archive name but no archive inside. link is a symlink to same, so a target that
    // only resolves to the source must be refused too.
    const fs::path junk = arc / "junk.zip";
    pvtest::writeFile(junk, "this is no archive at all");
    const fs::path same = arc / "same.zip";
    pvtest::writeFile(same, "x");
    fs::create_symlink(same, arc / "link.zip");
    struct Case {
        std::string source, target, box;
    } cases[] = {
        {(arc / "missing.zip").string(), (arc / "out.bh").string(), "The source archive does not exist !"},
        {junk.string(), (arc / "out.bh").string(), "The source archive is not valid !"},
        {same.string(), same.string(), "The target is the source archive itself !"},
        {same.string(), (arc / "link.zip").string(), "The target is the source archive itself !"},
    };
    // Each refusal returns false and shows exactly one Error box, whose text gets "\n\rProcess
    // canceled." appended. It also disables OK and writes no output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        boxes.shown.clear();
        TArcConvertState cs;
        cs.Source = c.source;
        cs.Target = c.target;
        cs.OkEnabled = true;
        EXPECT_FALSE(cs.OkClick(core));
        ASSERT_EQ(boxes.shown.size(), 1u) << boxTexts();
        EXPECT_EQ(boxes.shown[0].caption, "Error");
        EXPECT_EQ(boxes.shown[0].text, c.box + "\n\rProcess canceled.");
        EXPECT_FALSE(cs.OkEnabled);
        EXPECT_FALSE(fs::exists(arc / "out.bh"));
        cs.TargetEdited(c.target); // editing the target again enables OK
        EXPECT_TRUE(cs.OkEnabled);
        // The encoder refuses the same sources (an invalid one only for the engine's archives).
        if (c.box.find("not valid") != std::string::npos) core.FHandlerKind = hkLister;
        boxes.shown.clear();
        TUUEncodeState us;
        us.Source = c.source;
        // The encoder gets out.uue in place of out.bh, so the existence check below has a path.
        // Targets equal to the source are kept, so the encoder also meets the same-file cases.
        us.Target = c.target == (arc / "out.bh").string() ? (arc / "out.uue").string() : c.target;
        EXPECT_FALSE(us.OkClick(core));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.box + "\n\rProcess canceled.");
        EXPECT_FALSE(fs::exists(arc / "out.uue"));
        // The one-byte file keeps its content through both refusals, so neither dialog wrote into
        // its own source.
        EXPECT_EQ(pvtest::readFile(same), "x");
        core.FHandlerKind = hkNone;
    }
}

// All six kinds are made from the same zip. Each run must end with one Information box and leave
// "Removing tempfile..." as the last status in Panel0.
TEST_F(ConvertFixture, EveryKindIsReadByItsPeer) {
    PV_REQUIRE_PEER("zip");
    makeZip();
    struct Case {
        int row;
        const char* peer;
        const char* check; // %s: the target
    } cases[] = {
        {0, "", ""}, // bh: no peer reads it; our own lister below
        {1, "cabextract", "cabextract -t %s"},
        {2, "tar", "tar -tzf %s"},
        {3, "lhasa", "lhasa t %s"},
        {4, "tar", "tar -tf %s"},
        {5, "unzip", "unzip -t %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kConvertKinds[c.row].text);
        boxes.shown.clear();
        TArcConvertState s = state(c.row);
        ASSERT_TRUE(s.OkClick(core)) << boxTexts();
        ASSERT_EQ(boxes.shown.size(), 1u) << boxTexts();
        EXPECT_EQ(boxes.shown[0].caption, "Information");
        EXPECT_EQ(boxes.shown[0].text, "The archive was succesfully converted.");
        EXPECT_EQ(s.Panel0, "Removing tempfile...");
        std::string cmd = c.check;
        // Row 0 has an empty check, so its output is listed by the project's own tool instead of a
        // peer.
        if (cmd.empty()) {
            auto r = run(q(pvtest::aetool().string()) + " list " + q(s.Target));
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("big.bin"), std::string::npos) << r.out;
            continue;
        }
        // A missing peer is reported and skipped rather than failing the test.
        if (!pvtest::havePeer(c.peer)) {
            std::printf("not checked: peer tool '%s' is not installed\n", c.peer);
            continue;
        }
        // The single %s becomes the quoted target. stderr is merged so a failing peer's message
        // shows in r.out.
        cmd.replace(cmd.find("%s"), 2, q(s.Target));
        auto r = run(cmd + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        // readme.txt lives in docs, so finding it shows the subfolder entry survived conversion.
        EXPECT_NE(r.out.find("readme.txt"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::exists(zip)); // no "Delete source file": the source stays
}

TEST_F(ConvertFixture, CancelAtTheOverwriteQuestionKeepsTheOldTarget) {
    PV_REQUIRE_PEER("zip");
    makeZip();
    TArcConvertState s = state(4);
    pvtest::writeFile(s.Target, "old target");
    // Cancel and No must act the same on one reused state. There is one Question box and the old
    // target is untouched. The source stays although DelSource is set, and Panel0 is empty because
    // the question comes before any extraction.
    for (ModalResult answer : {ModalResult::Cancel, ModalResult::No}) {
        boxes.shown.clear();
        boxes.answers = {answer};
        s.DelSource = true;
        EXPECT_FALSE(s.OkClick(core));
        ASSERT_EQ(boxes.shown.size(), 1u) << boxTexts();
        EXPECT_EQ(boxes.shown[0].caption, "Question");
        EXPECT_EQ(boxes.shown[0].text, "File " + s.Target + " already exists. Overwrite it?");
        EXPECT_EQ(pvtest::readFile(s.Target), "old target");
        EXPECT_TRUE(fs::exists(zip)); // no success: the source stays where it is
        EXPECT_EQ(s.Panel0, "");      // nothing was extracted
    }
    boxes.shown.clear();
    // Yes lets the same state overwrite; DelSource is cleared so the zip stays for later checks.
    boxes.answers = {ModalResult::Yes};
    s.DelSource = false;
    EXPECT_TRUE(s.OkClick(core)) << boxTexts();
    EXPECT_EQ(run("tar -tf " + q(s.Target) + " >/dev/null").status, 0);
}

TEST_F(ConvertFixture, SourceGoesToTheTrashOnlyAfterSuccess) {
    PV_REQUIRE_PEER("zip");
    makeZip();
    // A damaged source: the run fails, nothing is trashed, no success box.
    const std::string good = pvtest::readFile(zip);
    // XOR with the nonzero mask 0x77 always changes the byte at index size/3, which damages the
    // zip.
    std::string bad = good;
    bad[bad.size() / 3] = char(bad[bad.size() / 3] ^ 0x77);
    pvtest::writeFile(zip, bad);
    TArcConvertState s = state(5);
    s.DelSource = true;
    EXPECT_FALSE(s.OkClick(core));
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(trashed("src.zip")));
    EXPECT_FALSE(fs::exists(s.Target));
    // The failed entry is told, once; never the success box.
    ASSERT_EQ(boxes.shown.size(), 1u) << boxTexts();
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    // A single failed entry gives the count "1 file(s)" in the one Error box.
    EXPECT_EQ(boxes.shown[0].text, "1 file(s) could not be converted.\n\rProcess canceled.");

    pvtest::writeFile(zip, good);
    boxes.shown.clear();
    core.FArchiveOpen = true; // the window closes its archive first
    core.FArchiveFile = zip;
    EXPECT_TRUE(s.OkClick(core)) << boxTexts();
    // A successful run with DelSource closes the archive the core had open before trashing it.
    EXPECT_FALSE(core.FArchiveOpen);
    EXPECT_FALSE(fs::exists(zip));
    // The trashed copy must equal the undamaged bytes, not merely exist.
    EXPECT_TRUE(pvtest::readFile(trashed("src.zip")) == good);
    EXPECT_EQ(run("unzip -t " + q(s.Target) + " >/dev/null").status, 0);
}

// A failure the converter raises reaches the user once: through OnError, never again as a
// second box of the converter's own.
TEST_F(ConvertFixture, OneFailureShowsOneBox) {
    PV_REQUIRE_PEER("zip");
    makeZip();
    // A plain file named blocked stands where the target's folder must be created, so the write
    // fails. The error names that path, and the blocking file's content is unchanged.
    pvtest::writeFile(arc / "blocked", "a file where the target's folder should be");
    TArcConvertState s = state(5);
    s.Target = (arc / "blocked" / "out.zip").string();
    EXPECT_FALSE(s.OkClick(core));
    ASSERT_EQ(boxes.shown.size(), 1u) << boxTexts();
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    EXPECT_NE(boxes.shown[0].text.find((arc / "blocked").string()), std::string::npos) << boxTexts();
    EXPECT_EQ(pvtest::readFile(arc / "blocked"), "a file where the target's folder should be");
    EXPECT_TRUE(fs::exists(zip));

    // Without an OnError handler the converter's own box is the one report.
    boxes.shown.clear();
    // The converter is driven without the dialog or any OnError handler. It is set up with the
    // zip, the output path, row 5's type and the core's private temp folder.
    TArc2Arc conv;
    conv.SetArchiveFile(zip);
    conv.OutArchiveFile = s.Target;
    conv.OutArcType = kConvertKinds[5].type;
    conv.SetTempDir(core.PrivateTempFolder());
    conv.Convert();
    EXPECT_FALSE(conv.Succeeded());
    ASSERT_EQ(boxes.shown.size(), 1u) << boxTexts();
}

// Encoding then decoding with uudecode must give back the zip byte for byte.
TEST_F(ConvertFixture, UuOutputDecodesByteExact) {
    PV_REQUIRE_PEER("uudecode");
    PV_REQUIRE_PEER("zip");
    makeZip();
    TUUEncodeState s;
    s.Source = zip;
    s.Target = (arc / "out.uue").string();
    ASSERT_TRUE(s.OkClick(core)) << boxTexts();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "The archive was succesfully encoded.");
    const fs::path dec = home.dir / "dec";
    fs::create_directories(dec);
    auto r = run("uudecode -o " + q((dec / "back.zip").string()) + " " + q(s.Target), dec);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(pvtest::readFile(dec / "back.zip") == pvtest::readFile(zip));

    // "No" at the overwrite question leaves the old text and shows no success.
    pvtest::writeFile(s.Target, "old");
    boxes.shown.clear();
    // The encoder asks with a "Confirmation" caption, where the converter asks with "Question".
    boxes.answers = {ModalResult::No};
    EXPECT_FALSE(s.OkClick(core));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Confirmation");
    EXPECT_EQ(pvtest::readFile(s.Target), "old");
}

// With an archive open, the dialog proposes the .bh target and has the integrity check ticked.
// Clicking button 5 turns the typed x.tar.gz into x.zip.
TEST_F(ConvertFixture, ConvertDialogThroughItsWidgets) {
    PV_REQUIRE_PEER("zip");
    makeZip();
    core.FArchiveOpen = true;
    core.FArchiveFile = zip;
    TArcConvertForm form(core);
    EXPECT_EQ(form.windowTitle(), "Convert archive...");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.oeTargetFile->text().toStdString(), ChangeFileExt(zip, ".bh"));
    EXPECT_TRUE(form.cbIntegCheck->isChecked());
    form.oeTargetFile->setText(QString::fromStdString((arc / "x.tar.gz").string()));
    QTest::mouseClick(form.rgArcType->button(5), Qt::LeftButton);
    EXPECT_EQ(form.oeTargetFile->text().toStdString(), (arc / "x.zip").string());
    // The percentage panel holds its longest text whole.
    form.lPercent->setText("100% done");
    // Processing events lets the label lay out its new text before its width is measured against
    // the text's advance.
    QApplication::processEvents();
    EXPECT_GE(form.lPercent->contentsRect().width(),
              form.lPercent->fontMetrics().horizontalAdvance("100% done"));
    // The screenshot is taken while the label shows its longest text, and the label is cleared
    // before OK.
    form.grab().save(QString::fromStdString((fs::path(PV_BUILD_DIR) / "convert_dialog.png").string()));
    form.lPercent->clear();
    // Clicking OK accepts the dialog, leaves a zip that unzip tests cleanly and keeps the source.
    QTest::mouseClick(form.btnOk, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted) << boxTexts();
    EXPECT_EQ(run("unzip -t " + q((arc / "x.zip").string()) + " >/dev/null").status, 0);
    EXPECT_TRUE(fs::exists(zip));
}

TEST_F(ConvertFixture, EncodeDialogThroughItsWidgets) {
    PV_REQUIRE_PEER("zip");
    makeZip();
    TUUEncodeForm form(core);
    EXPECT_EQ(form.windowTitle(), "UUEncode or XXEncode archive...");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // OK starts disabled and is enabled once both the source and target fields hold text.
    EXPECT_FALSE(form.btnOk->isEnabled());
    form.oeSourceFile->setText(QString::fromStdString(zip));
    form.oeTargetFile->setText(QString::fromStdString((arc / "enc.xxe").string()));
    EXPECT_TRUE(form.btnOk->isEnabled());
    // The second action is chosen, with an .xxe target.
    form.cbAction->setCurrentIndex(1);
    form.grab().save(QString::fromStdString((fs::path(PV_BUILD_DIR) / "uuencode_dialog.png").string()));
    QTest::keyClick(form.oeTargetFile, Qt::Key_Return); // Enter in the target acts as OK
    EXPECT_EQ(form.result(), QDialog::Accepted) << boxTexts();
    const std::string text = pvtest::readFile(arc / "enc.xxe");
    // rfind from position 0 checks that the text starts with "begin ". The project's tool must
    // still list the encoded file as an archive.
    EXPECT_EQ(text.rfind("begin ", 0), 0u) << text.substr(0, 40);
    auto r = run(q(pvtest::aetool().string()) + " list " + q((arc / "enc.xxe").string()));
    EXPECT_EQ(r.status, 0) << r.out;
}
