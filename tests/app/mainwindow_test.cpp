// The Qt main window over the core: start-up defaults, settings written at exit and read
// at the next start, what the widgets show, and a screenshot for checking the look.
#include "app/window/MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QIcon>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include "app/core/ListFormat.h"
#include "app/window/LocaleDate.h"
#include "controls/TBPvCtls.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Builds the form over a FakeZip and a FakeLister without showing it; the optional out-pointer
// hands back the lister so a test can fill its entries before an archive is listed, and params are
// given as the form's command line.
std::unique_ptr<TMainForm> makeForm(const IsolatedHome& home, FakeLister** lister = nullptr,
                                    std::vector<std::string> params = {}) {
    auto l = std::make_unique<FakeLister>();
    // Taken before the move below, because l is empty once it has been moved into the form.
    if (lister) *lister = l.get();
    fs::create_directories(home.dir / "bin");
    return std::make_unique<TMainForm>(std::make_unique<FakeZip>(), std::move(l),
                                       (home.dir / "bin" / "parvex").string(), std::move(params));
}

// Display text of one cell through the default role; an index outside the model yields an empty
// string.
QString cell(QTreeView* v, int row, int col) {
    return v->model()->index(row, col).data().toString();
}

} // namespace

// A first start with no settings file checks the defaults; the scope's end writes the settings,
// and a second form reads them back.
TEST(MainWindow, FirstStartDefaultsAndSettingsReadBackAtTheNextStart) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    {
        auto form = makeForm(home);
        form->show();
        app().processEvents();
        // With an empty isolated home, these size and position values come from the form itself.
        EXPECT_EQ(form->windowTitle(), "Parvex 2000");
        EXPECT_EQ(form->width(), 593);
        EXPECT_EQ(form->height(), 471);
        EXPECT_EQ(form->pos(), QPoint(100, 100));
        for (int c = 0; c < 8; ++c) EXPECT_FALSE(form->ZipList()->isColumnHidden(c)) << c;
        // No history yet, so every history item is hidden.
        for (QAction* a : form->OpenHistoryMenu()->actions()) EXPECT_FALSE(a->isVisible());
        EXPECT_EQ(form->StatusPanel(0)->text(), "Welcome to Parvex 2000");
        // Extract stays disabled while no archive is open.
        EXPECT_FALSE(form->ActionsFor(cmd::Extract).front()->isEnabled());

        // Changed after show so that shut-down writes these values rather than the defaults.
        form->resize(700, 520);
        form->move(40, 60);
        form->FGridLines = true;
        form->FOptTest = false;
        form->FMailHost = "smtp.example.org";
        form->FCheckNewVersion = false;
        // History slot 1 comes back below as the first menu item (index 0), so slot 1 maps to menu
        // position 0.
        form->FOpenHistory[1] = "/some/where.zip";
        form->WriteEDir();
        app().processEvents();
    } // shut-down writes the settings

    TIniFile ini(home.settingsFile());
    // Booleans are written as "1" and "0", and numbers as plain decimal text.
    EXPECT_EQ(ini.ReadString("AppOpt", "Width", ""), "700");
    EXPECT_EQ(ini.ReadString("Visual", "GridLines", ""), "1");
    EXPECT_EQ(ini.ReadString("Settings", "optTest", ""), "0");
    EXPECT_EQ(ini.ReadString("Update", "CheckNewVersion", ""), "0");
    // Keys written by other dialogs survive the writes at exit.
    TIniFile(home.settingsFile()).WriteString("ZipList", "CRC", "0");
    TIniFile(home.settingsFile()).WriteString("Settings", "Packrate", "3");

    auto form = makeForm(home);
    form->show();
    app().processEvents();
    EXPECT_EQ(form->width(), 700);
    EXPECT_EQ(form->height(), 520);
    EXPECT_EQ(form->pos(), QPoint(40, 60));
    EXPECT_TRUE(form->FGridLines);
    EXPECT_FALSE(form->FOptTest);
    EXPECT_EQ(form->FMailHost, "smtp.example.org");
    EXPECT_FALSE(form->FCheckNewVersion);
    // The key is spelled "Packrate", and its value 3 arrives in FPackRate.
    EXPECT_EQ(form->FPackRate, 3);
    // Only column 6 (CRC) was switched off; its neighbour stays shown.
    EXPECT_TRUE(form->ZipList()->isColumnHidden(6)); // CRC
    EXPECT_FALSE(form->ZipList()->isColumnHidden(5));
    QAction* item1 = form->OpenHistoryMenu()->actions().at(0);
    EXPECT_TRUE(item1->isVisible());
    EXPECT_EQ(item1->text(), "/some/where.zip");
}

TEST(MainWindow, ListStatusBarAndSortingThroughTheWidgets) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    FakeLister* lister = nullptr;
    auto path = (home.dir / "w.tar").string();
    pvtest::writeFile(path, "x");
    // The archive is given on the command line and is listed at first show, so the entries can
    // still be filled after construction.
    auto form = makeForm(home, &lister, {path}); // opened from the command line at first show
    lister->entries = {entry("b/big.bin", 1000, 10, EncodeListDate(2020, 1, 1, 0, 0, 0)),
                       entry("a/small.txt", 999, 900, EncodeListDate(2021, 1, 1, 0, 0, 0))};
    form->show();
    app().processEvents();
    QTreeView* v = form->ZipList();
    EXPECT_EQ(form->windowTitle(), "Parvex 2000 - w.tar");
    ASSERT_EQ(v->model()->rowCount(), 2);
    EXPECT_EQ(v->model()->headerData(7, Qt::Horizontal).toString(), "Attributs");
    // The name column drops the folder part: "b/big.bin" shows as "big.bin".
    EXPECT_EQ(cell(v, 0, 0), "big.bin");
    EXPECT_EQ(cell(v, 0, 1), "1,000");
    // Ratio of the packed size to the full size: 10 of 1000 shows as "99% ", including the
    // trailing space.
    EXPECT_EQ(cell(v, 0, 3), "99% ");
    EXPECT_EQ(form->statusBar()->findChildren<QLabel*>().size(), 3);
    // 1999 bytes unpacked, 1999/1024 ≈ 1.95, rounds to 2 KB; 910 packed bytes, ≈ 0.89, rounds to 1
    // KB.
    EXPECT_EQ(form->StatusPanel(2)->text(), "Total 2 files, 2 KB [1 KB]");
    EXPECT_TRUE(form->ActionsFor(cmd::Extract).front()->isEnabled());

    // A click on the Size header sorts up, the next one down.
    v->header()->sectionClicked(1);
    // The first click sorts ascending, so 999 comes ahead of 1,000.
    EXPECT_EQ(cell(v, 0, 1), "999");
    v->header()->sectionClicked(1);
    EXPECT_EQ(cell(v, 0, 1), "1,000");

    // Selecting through the view updates the selection totals; the selection follows
    // its rows through a sort.
    v->selectionModel()->select(v->model()->index(0, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // One row of 1000 bytes: 1000/1024 ≈ 0.98 rounds to 1 KB.
    EXPECT_EQ(form->StatusPanel(1)->text(), "1 file(s) selected, 1 KB");
    v->header()->sectionClicked(0);
    EXPECT_EQ(form->SelectedCount(), 1);
    // The selected row is looked up again rather than assumed, because sorting by name may have
    // moved it.
    auto sel = v->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(cell(v, sel[0].row(), 0), "big.bin");
    form->mmiSelAllClick();
    EXPECT_EQ(v->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(form->StatusPanel(1)->text(), "2 file(s) selected, 2 KB");

    // Closing empties the list and the title, and panel 1 is then no longer there at all.
    form->mmiCloseClick();
    EXPECT_EQ(form->windowTitle(), "Parvex 2000");
    EXPECT_EQ(v->model()->rowCount(), 0);
    EXPECT_EQ(form->StatusPanel(0)->text(), "Ready");
    EXPECT_EQ(form->StatusPanel(1), nullptr);
}

// Writes mainwindow.png into the build folder: the window with a real archive open.
// A window saved beyond the screen opens on it; one the screen still shows stays put.
TEST(MainWindow, SavedOffTheScreenItOpensOnIt) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The first three are far off the screen; the last two still show part of the window (50
    // pixels at the right edge, or all but 200 pixels at the left), so they keep their saved
    // place.
    const struct {
        int left, top;
        bool kept;
    } cases[] = {{5000, 5000, false},
                 {-5000, 100, false},
                 {100, -3000, false},
                 {work.right() - 50, 80, true},
                 {-200, 50, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
        fs::create_directories(fs::path(home.settingsFile()).parent_path());
        {
            TIniFile ini(home.settingsFile());
            ini.WriteInteger("AppOpt", "Left", c.left);
            ini.WriteInteger("AppOpt", "Top", c.top);
        }
        auto form = makeForm(home);
        form->show();
        app().processEvents();
        // The frame includes the title bar, so the containment check covers the whole window.
        const QRect frame = form->frameGeometry();
        // Only Left and Top are saved, so every pass keeps the default 593 by 471.
        EXPECT_EQ(form->size(), QSize(593, 471));
        if (c.kept) {
            EXPECT_EQ(form->pos(), QPoint(c.left, c.top));
        } else {
            EXPECT_TRUE(work.contains(frame)) << frame.x() << "," << frame.y();
        }
    }
}

TEST(MainWindow, Screenshot) {
    PV_REQUIRE_PEER("zip");
    IsolatedHome home;
    ScriptedBoxes boxes;
    auto src = home.dir / "src";
    pvtest::writeFile(src / "README.TXT", pvtest::sampleText(1800, 1));
    pvtest::writeFile(src / "docs" / "manual.html", pvtest::sampleText(24000, 2));
    pvtest::writeFile(src / "docs" / "notes.txt", pvtest::sampleText(5300, 3));
    pvtest::writeBytes(src / "data" / "table.bin", pvtest::randomBytes(70000, 4));
    pvtest::writeFile(src / "src" / "main.cpp", pvtest::sampleText(12000, 5));
    pvtest::writeFile(src / "setup.exe", pvtest::sampleText(3000, 6));
    auto zipPath = (home.dir / "Sample Project.zip").string();
    // Run inside src with ".", so the six entries are stored relative to it; this gives the 6 rows
    // checked below.
    auto r = pvtest::run("zip -q -r " + pvtest::q(zipPath) + " .", src);
    ASSERT_EQ(r.status, 0) << r.out;

    // Uses the live zip and lister instead of fakes, and opens the new archive from the command
    // line.
    TMainForm form(CreateLiveZip(), CreateLiveLister(), (pvtest::binDir() / "parvex").string(), {zipPath});
    form.resize(760, 420);
    form.show();
    app().processEvents();
    // Resized again after show, because show applies the form's own start-up size (593 by 471, as
    // the first test checks).
    form.resize(760, 420);
    ASSERT_EQ(form.ZipList()->model()->rowCount(), 6);
    form.ZipList()->selectionModel()->select(form.ZipList()->model()->index(1, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    app().processEvents();
    auto out = fs::path(PV_BUILD_DIR) / "mainwindow.png";
    ASSERT_TRUE(form.grab().save(QString::fromStdString(out.string())));
    // A size over 1000 bytes is taken to mean the image has content.
    EXPECT_GT(fs::file_size(out), 1000u);
}

TEST(MainWindow, HistoryMenuOpensAndDisableAllLocksTheWindow) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    FakeLister* lister = nullptr;
    auto form = makeForm(home, &lister);
    auto older = (home.dir / "older.tar").string(), newer = (home.dir / "newer.tar").string();
    pvtest::writeFile(older, "x");
    pvtest::writeFile(newer, "x");
    lister->entries = {entry("one.txt", 1, 1)};
    form->OpenArchive(older);
    form->OpenArchive(newer);
    QList<QAction*> items = form->OpenHistoryMenu()->actions();
    // The most recently opened archive comes first.
    EXPECT_EQ(items.at(0)->text().toStdString(), newer);
    EXPECT_EQ(items.at(1)->text().toStdString(), older);
    // Only two archives have been opened, so the third slot stays hidden.
    EXPECT_FALSE(items.at(2)->isVisible());
    items.at(1)->trigger();
    EXPECT_EQ(form->windowTitle(), "Parvex 2000 - older.tar");
    // Reopening an archive that is already listed does not reorder the history.
    EXPECT_EQ(items.at(0)->text().toStdString(), newer); // already listed: stays where it is

    // Every toolbar button is disabled, including New, which needs no archive; EnableAll restores
    // New as well.
    form->DisableAll();
    EXPECT_FALSE(form->ZipList()->isEnabled());
    EXPECT_FALSE(form->menuBar()->actions().at(0)->isEnabled());
    for (TToolbarButtonPv* b : form->ToolbarButtons())
        EXPECT_FALSE(b->isEnabled()) << b->Caption().toStdString();
    form->EnableAll();
    EXPECT_TRUE(form->ZipList()->isEnabled());
    EXPECT_TRUE(form->ActionsFor(cmd::Extract).back()->isEnabled());
    EXPECT_TRUE(form->tbExt->isEnabled());
    EXPECT_TRUE(form->tbNew->isEnabled());
}

TEST(MainWindow, LargeListSortsAndSelectsAsAWhole) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    FakeLister* lister = nullptr;
    auto form = makeForm(home, &lister);
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        lister->entries.push_back(
            entry("d" + std::to_string(i % 37) + "/f" + std::to_string(i) + ".txt", (i * 7919) % 100000, 1));
    auto path = (home.dir / "big.tar").string();
    pvtest::writeFile(path, "x");
    form->OpenArchive(path);
    QTreeView* v = form->ZipList();
    ASSERT_EQ(v->model()->rowCount(), n);
    v->header()->sectionClicked(1);
    // The check runs on the form's own Rows, not on the view, and confirms they are in ascending
    // size order after one click.
    for (int i = 1; i < n; ++i) ASSERT_LE(form->Rows[size_t(i - 1)].Size(), form->Rows[size_t(i)].Size());
    form->mmiSelAllClick();
    EXPECT_EQ(v->selectionModel()->selectedRows().size(), n);
    int64_t total = 0;
    for (auto& e : lister->entries) total += e.UnpackedSize;
    EXPECT_EQ(form->FSelectedSize, total);
    // The same rounding as the status text: RoundEven of the total divided by 1024.
    EXPECT_EQ(form->StatusPanels[1], std::to_string(n) + " file(s) selected, " +
                                         std::to_string(RoundEven(double(total) / 1024.0)) + " KB");
    v->selectionModel()->select(v->model()->index(5, 0),
                                QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // Row 5 was the only unselected row, so inverting leaves it alone selected; Rows[5] matches
    // view row 5.
    form->mmiInvSelClick();
    EXPECT_EQ(form->SelectedCount(), 1);
    EXPECT_TRUE(form->Rows[5].Selected);
    EXPECT_EQ(v->selectionModel()->selectedRows().size(), 1);
}

// Dates and sizes read the same in every row, whatever the format (the locale's short date
// and time, its thousands separator), and an lzh archive's folder entries show their
// names. Writes mainwindow_lzh_folders.png.
TEST(MainWindow, OneFormatForEveryArchiveAndLzhFolderRows) {
    PV_REQUIRE_PEER("zip");
    PV_REQUIRE_PEER("jlha");
    IsolatedHome home;
    ScriptedBoxes boxes;
    const fs::path src = home.dir / "src";
    // A 1234567-byte file is large enough to show two thousands separators: "1,234,567".
    pvtest::writeFile(src / "docs" / "manual.txt", pvtest::sampleText(1234567, 1));
    pvtest::writeFile(src / "docs" / "sub" / "notes.txt", pvtest::sampleText(5300, 2));
    pvtest::writeBytes(src / "table.bin", pvtest::randomBytes(7000, 3));
    const std::string zip = (home.dir / "Project.zip").string(), lzh = (home.dir / "Project.lzh").string();
    ASSERT_EQ(pvtest::run("zip -q -r " + pvtest::q(zip) + " docs table.bin", src).status, 0);
    // jlha's listing output is thrown away; only its exit status is checked.
    auto r = pvtest::run("jlha a " + pvtest::q(lzh) + " docs table.bin >/dev/null", src);
    ASSERT_EQ(r.status, 0) << r.out;

    // No command-line archive; each kind is opened in the loop below.
    TMainForm form(CreateLiveZip(), CreateLiveLister(), (pvtest::binDir() / "parvex").string(), {});
    form.resize(760, 360);
    form.show();
    app().processEvents();
    QTreeView* v = form.ZipList();
    for (const std::string& path : {zip, lzh}) {
        SCOPED_TRACE(path);
        form.OpenArchive(path);
        app().processEvents();
        ASSERT_TRUE(form.FArchiveOpen);
        int manual = -1;
        for (int row = 0; row < v->model()->rowCount(); ++row) {
            EXPECT_FALSE(cell(v, row, 0).isEmpty()) << row; // every row has a name
            if (cell(v, row, 0) == "manual.txt") manual = row;
        }
        ASSERT_GE(manual, 0);
        EXPECT_EQ(cell(v, manual, 1), "1,234,567");
        const TListRow* row = nullptr;
        // The row is found by Caption in Rows, so its raw date can be formatted the same way the
        // view formats it.
        for (const TListRow& candidate : form.Rows)
            if (candidate.Caption() == "manual.txt") row = &candidate;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(cell(v, manual, 4).toStdString(), LocaleShortDateTime(QLocale(), row->Date()));
    }
    // The lzh archive's folders: "docs" at the top, "sub" in "docs/".
    auto rowOf = [&](const QString& name) {
        for (int row = 0; row < v->model()->rowCount(); ++row)
            if (cell(v, row, 0) == name) return row;
        return -1;
    };
    ASSERT_GE(rowOf("docs"), 0);
    ASSERT_GE(rowOf("sub"), 0);
    // Column 5 holds the folder path: empty at the top level, and "docs/" for the nested folder.
    EXPECT_EQ(cell(v, rowOf("docs"), 5), "");
    EXPECT_EQ(cell(v, rowOf("sub"), 5), "docs/");
    // Folder rows carry the folder image, file rows another one.
    auto icon = [&](int row) { return v->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>(); };
    // Falls back to the style's folder icon when the theme has none, so the expected image matches
    // whichever one is in use.
    const QIcon folderIcon = QIcon::fromTheme("folder", form.style()->standardIcon(QStyle::SP_DirIcon));
    EXPECT_EQ(icon(rowOf("docs")).pixmap(16).toImage(), folderIcon.pixmap(16).toImage());
    EXPECT_EQ(icon(rowOf("sub")).pixmap(16).toImage(), folderIcon.pixmap(16).toImage());
    EXPECT_NE(icon(rowOf("manual.txt")).pixmap(16).toImage(), folderIcon.pixmap(16).toImage());
    // The totals are grouped as the columns are.
    EXPECT_TRUE(form.StatusPanel(2)->text().contains(QRegularExpression(", 1,[0-9]{3} KB \\[")))
        << form.StatusPanel(2)->text().toStdString();
    // The date column shows its dates whole at the default size.
    const int manualRow = rowOf("manual.txt");
    // Requires room for the whole date plus about two characters of margin.
    EXPECT_GE(v->columnWidth(4), v->fontMetrics().horizontalAdvance(cell(v, manualRow, 4)) +
                                     2 * v->fontMetrics().averageCharWidth())
        << cell(v, manualRow, 4).toStdString();
    const auto out = fs::path(PV_BUILD_DIR) / "mainwindow_lzh_folders.png";
    ASSERT_TRUE(form.grab().save(QString::fromStdString(out.string())));
}

// New Archive through the window's own file dialog: it offers the six kinds it can make,
// and the kind chosen there decides the archive (its packer and its extension).
TEST(MainWindow, NewArchiveDialogOffersTheKindsAndTheChosenOneIsMade) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    auto form = makeForm(home);
    form->show();
    const QStringList kinds{"Zip file (*.zip)",       "BlakHole file (*.bh)", "Cabinet file (*.cab)",
                            "Lha file (*.lzh *.lha)", "Jar file (*.jar)",     "Tar file (*.tar)"};
    bool seen = false;
    // A zero-delay timer fires only once trigger() below has entered the dialog's modal loop, so
    // the dialog can be inspected and answered from inside it.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        seen = true;
        EXPECT_EQ(dlg->nameFilters(), kinds);
        dlg->setOption(QFileDialog::DontUseNativeDialog, true);
        // Index 3 is the Lha filter; the form records it as kind 4, so kinds are counted from 1.
        dlg->selectNameFilter(kinds.at(3));
        dlg->selectFile(QString::fromStdString((home.dir / "made").string()));
        // accept is called by name through the meta-object system.
        QMetaObject::invokeMethod(dlg, "accept");
    });
    form->tbNew->Action()->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(form->FNewArchiveKind, 4);
    // The name without an extension receives ".lha" from the chosen Lha filter.
    EXPECT_EQ(form->FArchiveFile, (home.dir / "made.lha").string());
}
