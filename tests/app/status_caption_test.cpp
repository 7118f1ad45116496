// What the window's status bar and caption say after a command, through the real window: an
// extraction of many files is said whole at the window's size, a long message loses its end
// (never its middle), a path its middle; a rename says it renamed.
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QStatusBar>

#include "app/window/MainUnit.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// A zip back end whose extraction says it brought out 20,000 files and whose rename works.
class ManyFilesZip : public FakeZip {
public:
    int Extract(const ExtractRequest&) override { return 20000; }
    int Rename(const std::vector<RenameItem>& items) override {
        for (const RenameItem& i : items)
            for (TListEntry& e : entries)
                if (e.FileName == i.source) e.FileName = i.dest;
        return 0;
    }
};

} // namespace

TEST(StatusBar, ManyFilesRenameAndTheCutOfLongTexts) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    auto zip = std::make_unique<ManyFilesZip>();
    zip->entries = {entry("docs/a.txt", 10, 8), entry("b.txt", 20, 9)};
    fs::create_directories(home.dir / "bin");
    TMainForm form(std::move(zip), std::make_unique<FakeLister>(), (home.dir / "bin" / "parvex").string());
    form.show();
    const fs::path arc = home.dir / "many.zip";
    pvtest::writeFile(arc, "PK");
    form.OpenArchive(arc.string());
    ASSERT_EQ(form.Rows.size(), 2u);

    ASSERT_TRUE(form.ExtractCore({.folder = (home.dir / "out").string(), .overwrite = true}));
    QApplication::processEvents();
    EXPECT_EQ(form.StatusPanel(0)->text(), "20000 file(s) successfully extracted !");
    form.statusBar()->grab().save(
        QString::fromStdString((fs::path(PV_BUILD_DIR) / "status_bar.png").string()));

    // Narrower: a message keeps its start and loses its end; a path keeps its start and its
    // file name and loses its middle.
    const QString full = "20000 file(s) successfully extracted !";
    std::string path = "/home";
    for (int i = 0; i < 12; ++i) path += "/a-rather-long-folder-name";
    path += "/archive-of-the-week.zip";
    for (int width : {420, 300}) {
        form.StatusPanels[0] = full.toStdString();
        form.resize(width, form.height());
        QApplication::processEvents();
        const QString cut = form.StatusPanel(0)->text();
        SCOPED_TRACE(cut.toStdString());
        EXPECT_TRUE(cut == full || (cut.endsWith(QChar(0x2026)) && full.startsWith(cut.chopped(1))));
        form.StatusPanels[0] = path;
        form.resize(width + 1, form.height()); // shows the panels again
        QApplication::processEvents();
        const QString shownPath = form.StatusPanel(0)->text();
        EXPECT_TRUE(shownPath.startsWith("/home")) << shownPath.toStdString();
        EXPECT_TRUE(shownPath.endsWith("week.zip")) << shownPath.toStdString();
        EXPECT_TRUE(shownPath.contains(QChar(0x2026))) << shownPath.toStdString();
    }

    // A rename says so, not what the last extraction did.
    form.resize(760, 500);
    for (size_t i = 0; i < form.Rows.size(); ++i)
        if (form.Rows[i].Caption() == "b.txt") form.ZipListSelectItem(int(i), true);
    ASSERT_TRUE(form.RenameEntryCore("c.txt"));
    QApplication::processEvents();
    EXPECT_EQ(form.StatusPanels[0], "b.txt renamed to c.txt");
    EXPECT_EQ(form.StatusPanel(0)->text(), "b.txt renamed to c.txt");
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
}

// At 760 pixels every column of the list is within the window, the last caption whole.
TEST(StatusBar, EveryColumnCaptionFitsAt760) {
    IsolatedHome home;
    fs::create_directories(home.dir / "bin");
    TMainForm form(std::make_unique<FakeZip>(), std::make_unique<FakeLister>(),
                   (home.dir / "bin" / "parvex").string());
    form.show();
    form.resize(760, 500);
    QApplication::processEvents();
    ASSERT_EQ(form.width(), 760);
    form.FitColumns(); // as the first show does at the saved size
    QHeaderView* header = form.ZipList()->header();
    const int room = form.ZipList()->viewport()->width();
    const QFontMetrics fm = header->fontMetrics();
    for (int c = 0; c < 8; ++c) {
        if (header->isSectionHidden(c)) continue;
        const QString caption = form.ZipList()->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_LE(header->sectionPosition(c) + header->sectionSize(c), room) << caption.toStdString();
        EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(caption)) << caption.toStdString();
    }
    form.grab().save(QString::fromStdString((fs::path(PV_BUILD_DIR) / "main_window_760.png").string()));
}
