// The file pickers of the Open command and the multi-extract dialog, through their widgets:
// a folder path typed into the name line and Return change the folder shown.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/dialogs/MultiExtUnit.h"
#include "app/dialogs/SourceTargetUnit.h"
#include "apptest.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Once the picker is up: types `folder` and Return, notes the folder it then shows, and
// cancels it.
struct TTypeFolder {
    QString typed, shown, title;
    bool seen = false;
    explicit TTypeFolder(const fs::path& folder) : typed(QString::fromStdString(folder.string())) {
        QTimer::singleShot(0, [this] { Act(); });
    }
    void Act() {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            QTimer::singleShot(10, [this] { Act(); });
            return;
        }
        seen = true;
        title = dlg->windowTitle();
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        if (edit) {
            // Typed key by key, as a user does: the name line's completer comes up meanwhile.
            dlg->activateWindow();
            edit->setFocus();
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, Qt::Key_Return);
            QApplication::processEvents();
        }
        shown = dlg->directory().absolutePath();
        const bool stillOpen = dlg->isVisible();
        if (stillOpen) dlg->reject();
    }
};

} // namespace

TEST(Pickers, ATypedFolderAndReturnChangeTheFolder) {
    IsolatedHome home;
    TMainCore core(std::make_unique<FakeZip>(), std::make_unique<FakeLister>());
    const fs::path start = home.dir / "start";
    const fs::path there = home.dir / "elsewhere" / "archives";
    fs::create_directories(start);
    fs::create_directories(there);
    pvtest::writeFile(there / "a.zip", "PK");
    core.FOpenLast = true;
    core.FOpenFolder = start.string();
    {
        TTypeFolder typing(there);
        EXPECT_EQ(ChooseArchiveFile(nullptr, core), "");
        EXPECT_TRUE(typing.seen);
        EXPECT_EQ(typing.title, "Open Archiv");
        EXPECT_EQ(typing.shown.toStdString(), there.string());
    }
    {
        TMultiExtForm dlg(core);
        TTypeFolder typing(there);
        dlg.AddFilesClick();
        EXPECT_TRUE(typing.seen);
        EXPECT_EQ(typing.title, "Select the files for extract");
        EXPECT_EQ(typing.shown.toStdString(), there.string());
    }
}
