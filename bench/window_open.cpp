// Times the main window from the program's start to a filled list (offscreen when there is
// no display): the window is made and shown as the program does, the archive is opened, and
// the list is painted. With "-" for ARCHIVE the window only starts, which is the start-up
// that the open is compared without. The program ends at once after that, so the wall time of
// the whole run is what is measured (by bench/open100k.sh); the process's teardown is not.
// Usage: window_open PROGRAM_PATH ARCHIVE|- [ROWS]   (ROWS: the rows the list must show)
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/dialogs/DialogSeams.h"
#include "app/window/MainUnit.h"
#include "platform/qt/QtUiHooks.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: window_open PROGRAM_PATH ARCHIVE|- [ROWS]\n");
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::installQtUiHooks();
    // No one answers the start-up question about the zip association in a timed run.
    DialogSeams().Association = [](TDialogHost&) {};
    TMainForm form(CreateLiveZip(), CreateLiveLister(), argv[1], {});
    form.show();
    QApplication::processEvents();
    const std::string archive = argv[2];
    if (archive != "-") {
        form.OpenArchive(archive);
        QApplication::processEvents();
        if (!form.FArchiveOpen) {
            std::fprintf(stderr, "window_open: %s did not open\n", archive.c_str());
            _exit(1);
        }
        if (argc == 4 && form.Rows.size() != std::strtoull(argv[3], nullptr, 10)) {
            std::fprintf(stderr, "window_open: the list shows %zu rows, not %s\n", form.Rows.size(), argv[3]);
            _exit(1);
        }
    }
    std::fflush(stdout);
    _exit(0);
}
