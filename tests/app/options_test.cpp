// The preferences dialog: what it shows, what OK writes (fields, settings keys and the
// file-type registration, scripted here), that Cancel changes nothing, and its road from
// the window's menu.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <set>
#include <vector>

#include "app/window/MainUnit.h"
#include "app/dialogs/Optionsunit.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Records file-type registration in memory: `associated` holds the extensions currently
// registered, and `calls` logs each register as "+ext" and each unregister as "-ext", in call
// order.
struct Registered {
    std::set<std::string> associated;
    std::vector<std::string> calls;
    // The returned registry has three callbacks (query, register, unregister), and each one
    // captures `this`. The Registered object must therefore outlive every registry built from it,
    // including the one handed to the dialog further down.
    optcore::TRegistry registry() {
        return {[this](const std::string& e) { return associated.count(e) > 0; },
                [this](const std::string& e) {
                    calls.push_back("+" + e);
                    associated.insert(e);
                },
                [this](const std::string& e) {
                    calls.push_back("-" + e);
                    associated.erase(e);
                }};
    }
};

// Builds a window over FakeZip and FakeLister. Its program path lies in the home's bin folder,
// which is created first.
std::unique_ptr<TMainForm> makeForm(const IsolatedHome& home) {
    fs::create_directories(home.dir / "bin");
    return std::make_unique<TMainForm>(std::make_unique<FakeZip>(), std::make_unique<FakeLister>(),
                                       (home.dir / "bin" / "parvex").string());
}

} // namespace

// The exact levels 0, 3, 5, 7 and 9 pick rows 0 to 4, and surrounding spaces are ignored (" 7 "
// gives row 3). Any other number, such as 6 or -1, lands on row 4. Text that is not a whole
// number, or that overflows, gives -1.
TEST(OptionsDecisions, PackrateRowsAndOkWritesThePartsKeysOnly) {
    struct Case {
        const char* text;
        int row;
    } cases[] = {{"0", 0},
                 {"3", 1},
                 {"5", 2},
                 {" 7 ", 3},
                 {"9", 4},
                 {"6", 4},
                 {"-1", 4},
                 {"abc", -1},
                 {"", -1},
                 {"7x", -1},
                 {"99999999999999999999", -1}};
    for (const Case& c : cases) EXPECT_EQ(optcore::RowForPackrate(c.text), c.row) << c.text;

    IsolatedHome home;
    ScriptedBoxes boxes;
    TMainCore m{std::make_unique<FakeZip>(), std::make_unique<FakeLister>()};
    fs::create_directories(home.dir / "bin");
    m.FormCreate((home.dir / "bin" / "parvex").string());
    // `ini` refers to the core's own settings object, so the reads below see what Ok wrote without
    // reopening the file.
    TIniFile& ini = *m.Settings();
    // An unreadable level makes FormShow report row -1 instead of failing.
    ini.WriteString("Settings", "Packrate", "abc");
    optcore::TValues v = optcore::FormShow(m);
    EXPECT_EQ(v.compRow, -1); // never raises
    // A snapshot of the file taken before Ok, so the end of this block can prove Ok rewrote it.
    const std::string before = pvtest::readFile(home.settingsFile());
    // No row chosen: the level stays.
    v.compRow = -1;
    v.notepad = false;
    v.otherProg = "/usr/bin/less";
    v.lastDir = false;
    v.start = "/srv/in";
    v.defaultTemp = false;
    v.temp = "/srv/tmp";
    v.columns = {true, false, true, true, false, true, true};
    Registered reg;
    // The level is set just before Ok, so the check after it shows that row -1 leaves both the
    // field and the Packrate key untouched.
    m.FPackRate = 5;
    optcore::Ok(m, v, reg.registry());
    EXPECT_EQ(m.FPackRate, 5);
    EXPECT_EQ(ini.ReadString("Settings", "Packrate", ""), "abc");
    EXPECT_EQ(m.FViewerKind, vkProgram);
    EXPECT_EQ(m.FViewerProgram, "/usr/bin/less");
    EXPECT_EQ(ini.ReadString("Settings", "View", ""), "3");
    EXPECT_EQ(ini.ReadString("Settings", "OpenLast", ""), "0");
    EXPECT_EQ(ini.ReadString("Directories", "Open", ""), "/srv/in");
    EXPECT_EQ(m.FOpenFolder, "/srv/in");
    EXPECT_FALSE(m.FDefaultTemp);
    EXPECT_EQ(m.FTempFolder, "/srv/tmp");
    EXPECT_EQ(ini.ReadString("Directories", "Temp", ""), "/srv/tmp");
    EXPECT_EQ(ini.ReadString("ZipList", "Packed", ""), "0");
    EXPECT_EQ(ini.ReadString("ZipList", "CRC", ""), "0");
    EXPECT_EQ(ini.ReadString("ZipList", "Path", ""), "1");
    EXPECT_EQ(ini.ReadString("Settings", "StartUp", ""), "1");
    EXPECT_EQ(m.FColumnShown, v.columns);
    EXPECT_TRUE(reg.calls.empty()); // the page was never shown
    EXPECT_NE(pvtest::readFile(home.settingsFile()), before);

    // Row 1 stands for level 3, which Ok writes both to FPackRate and to the Packrate key.
    v.compRow = 1;
    // With one flag per known type, Ok makes one registry call per type: "+" for checked and "-"
    // for unchecked. That holds even for types that were never associated, which is why entry 6 is
    // a removal.
    v.fileTypes.assign(optcore::kFileTypes.size(), false);
    v.fileTypes[0] = true;
    optcore::Ok(m, v, reg.registry());
    EXPECT_EQ(m.FPackRate, 3);
    EXPECT_EQ(ini.ReadString("Settings", "Packrate", ""), "3");
    ASSERT_EQ(reg.calls.size(), optcore::kFileTypes.size());
    EXPECT_EQ(reg.calls[0], "+.ace");
    EXPECT_EQ(reg.calls[6], "-.lha,.lzh");
}

TEST(OptionsForm, ThroughTheWindowCancelChangesNothingOkApplies) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    auto form = makeForm(home);
    form->show();
    app().processEvents();
    ASSERT_TRUE(form->statusBar()->isVisible());
    // Scans every top-level menu for the Preferences action. If several match, the last one is
    // kept.
    QAction* prefs = nullptr;
    for (QAction* top : form->menuBar()->actions())
        if (top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text() == "&Preferences") prefs = a;
    ASSERT_NE(prefs, nullptr);
    ASSERT_TRUE(prefs->isEnabled());
    Registered reg;
    // ".zip" starts out associated, so the dialog shows it checked and OK keeps it.
    reg.associated = {".zip"};

    // Cancel after changing things: the file and the fields stay.
    const int rate = form->FPackRate;
    const std::string settings = pvtest::readFile(home.settingsFile());
    bool seen = false;
    // trigger() blocks in the dialog's modal loop. A zero-delay timer runs this lambda inside that
    // loop, once the dialog is the active modal widget. `seen` proves the lambda found the dialog
    // and did not return early.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget());
        if (!dlg) return;
        seen = true;
        dlg->KompRows->button(0)->click();
        dlg->cbViewStatusBar->setChecked(false);
        dlg->rbTempOther->setChecked(true);
        dlg->oeTemp->setText("/elsewhere");
        dlg->CancelBtn->click();
    });
    prefs->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(form->FPackRate, rate);
    EXPECT_EQ(pvtest::readFile(home.settingsFile()), settings);
    EXPECT_TRUE(form->statusBar()->isVisible());

    // OK: the status bar goes, the file types shown are registered as checked; the columns
    // keep the widths that fit their texts.
    std::vector<int> widths;
    // The column widths are recorded before OK, so the check at the end can show that OK left them
    // alone.
    for (int c = 0; c < form->ZipList()->model()->columnCount(); ++c)
        widths.push_back(form->ZipList()->columnWidth(c));
    seen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget());
        if (!dlg) return;
        seen = true;
        // The scripted registry is installed on the dialog before OK, so registration lands in
        // `reg` rather than in the desktop's settings.
        dlg->Registry = reg.registry();
        EXPECT_EQ(dlg->windowTitle(), "Preferences");
        EXPECT_EQ(dlg->pcPrefs->count(), 7);
        EXPECT_EQ(dlg->KompRows->checkedId(), 3); // 7 from the settings
        dlg->cbViewStatusBar->setChecked(false);
        dlg->pcPrefs->setCurrentIndex(6);
        ASSERT_EQ(dlg->clbFiletypes->count(), int(optcore::kFileTypes.size()));
        EXPECT_EQ(dlg->clbFiletypes->item(14)->checkState(), Qt::Checked); // zip: associated
        EXPECT_EQ(dlg->clbFiletypes->item(0)->text(), "Ace archives (*.ace)");
        dlg->clbFiletypes->item(0)->setCheckState(Qt::Checked);
        dlg->pcPrefs->setCurrentIndex(0);
        // Every tab shows its whole caption: the bar fits, no tab is elided.
        QTabBar* tabs = dlg->pcPrefs->tabBar();
        EXPECT_LE(tabs->sizeHint().width(), dlg->pcPrefs->width());
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_TRUE(dlg->pcPrefs->rect().contains(tabs->tabRect(i).translated(tabs->pos()))) << i;
        // Saves a picture of the dialog into the build folder. The test only checks that saving
        // succeeded.
        const fs::path out = fs::path(PV_BUILD_DIR) / "OptionsForm.png";
        EXPECT_TRUE(dlg->grab().save(QString::fromStdString(out.string())));
        dlg->OkBtn->click();
    });
    prefs->trigger();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(form->statusBar()->isVisible());
    EXPECT_FALSE(form->FStatusBarShown);
    EXPECT_TRUE(reg.associated.count(".ace"));
    EXPECT_TRUE(reg.associated.count(".zip"));
    // A fresh TIniFile reads the value from disk. The level row was left at 3, so the stored 7 is
    // kept.
    EXPECT_EQ(TIniFile(home.settingsFile()).ReadString("Settings", "Packrate", ""), "7");
    for (int c = 0; c < int(widths.size()); ++c)
        if (!form->ZipList()->isColumnHidden(c)) {
            EXPECT_EQ(form->ZipList()->columnWidth(c), widths[size_t(c)]) << c;
        }
}
