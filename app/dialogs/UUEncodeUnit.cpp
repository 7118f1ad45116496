/*
 * Runs the dialog that UUEncodes or XXEncodes an archive file into a target file. The form copies
 * its combo box and check box into TUUEncodeState. The state's OkClick checks the source and
 * target, sets up a TUUEncode over every entry, runs Compress and reports the outcome. Row picks
 * the encoding, where 1 means XXEncode and any other value means UUEncode. A static registration
 * fills the window's UUEncode seam so that the window opens this dialog modally.
 */
#include "app/dialogs/UUEncodeUnit.h"
#include "app/dialogs/DialogSeams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/core/MainCore.h"
#include "archive/aeMain.h"
#include "archive/format/uu/aeUUEncode.h"
#include "platform/fileio.h"
#include "platform/ui_hooks.h"

void TUUEncodeState::FormShow(const TMainCore& main) {
    // Row goes back to 0 before the base show runs, just as showEvent resets the combo box to its
    // first item.
    Row = 0;
    TSourceTargetState::FormShow(main);
}

bool TUUEncodeState::OkClick(const TMainCore& main) {
    if (!SourceAndTargetUsable()) return false;
    // Only in lister mode must the source's detected type be a known archive type; other handler
    // kinds skip this check.
    if (main.FHandlerKind == hkLister && !TZipCommon::IsArcTypeKnown(DetectFile(Source).ArcType)) {
        Refuse("The source archive is not valid !");
        return false;
    }
    TUUEncode enc;
    int errors = 0;
    bool passed = false;
    enc.SetCompressMethod(Row == 1 ? cmXXEncode : cmUUEncode);
    enc.SetDefaultExt(Ext(Row));
    enc.KBytesPerVolume = 0;
    enc.DeleteOptions = doAllowUndo;
    enc.OnError = [&errors](TZipCommon&, const std::string&, const std::string&, const std::string&, int) {
        // One box per run is enough: the run ends with the first error.
        if (errors++ == 0)
            platform::messageBox("Error", "An error occured while encoding archive. Process canceled.",
                                 platform::MsgType::Error, platform::mbOK);
    };
    enc.OnFileExists = [](TZipCommon&, const std::string& fn, TDateTime, TOverwriteMode& mode) {
        const auto answer =
            platform::messageBox("Confirmation", "File " + fn + " already exists. Overwrite it?",
                                 platform::MsgType::Confirmation, platform::mbYes | platform::mbNo);
        // Any answer other than Yes skips the file, including a box closed without choosing.
        mode = answer == platform::ModalResult::Yes ? omOverwrite : omSkip;
    };
    enc.OnEnd = [&passed](TZipCommon&, const std::string&, bool ok) { passed = ok; };
    enc.SetArchiveFile(Source);
    enc.SetOutFilename(Target);
    enc.WriteTableToFile = WriteTable;
    enc.SetFileSpec({"*.*"});
    const int written = enc.Compress();
    // All five conditions must hold: at least one item written, OnEnd reported ok, no error
    // callback fired, no cancel, and the output file exists. Otherwise the method returns false
    // with no message of its own.
    const bool ok =
        written > 0 && passed && errors == 0 && !enc.Cancel() && platform::fileExists(enc.OutFilename());
    if (!ok) return false;
    platform::messageBox("Information", "The archive was succesfully encoded.",
                         platform::MsgType::Information, platform::mbOK);
    return true;
}

// ---------------------------------------------------------------- the dialog

TUUEncodeForm::TUUEncodeForm(TMainCore& main, QWidget* parent) : TSourceTargetForm(main, State, parent) {
    setWindowTitle("UUEncode or XXEncode archive...");
    auto* grid = new QGridLayout;
    Win2KButton1 = AddFileRows(grid);
    lAction = new QLabel("Encoding:", this);
    cbAction = new QComboBox(this);
    cbAction->addItems({"UUEncode", "XXEncode"});
    cbWriteTable = new QCheckBox("Write table to file", this);
    QHBoxLayout* buttons = AddOkCancel();

    grid->addWidget(lAction, 2, 0);
    grid->addWidget(cbAction, 2, 1, Qt::AlignLeft);
    grid->addWidget(cbWriteTable, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(420, 170);

    oeSourceFile->installEventFilter(this);
    for (QWidget* w : std::initializer_list<QWidget*>{oeTargetFile, cbAction}) w->installEventFilter(this);
}

void TUUEncodeForm::GetSourceClick() {
    // Row is stored before the base handler runs, so State holds the combo box's current choice
    // when that handler runs.
    State.Row = cbAction->currentIndex();
    TSourceTargetForm::GetSourceClick();
}

bool TUUEncodeForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return or Enter in the source edit moves focus to the target. In the target edit or
            // the combo box it runs OK. The key is consumed in both cases.
            if (watched == oeSourceFile)
                oeTargetFile->setFocus();
            else
                OkClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TUUEncodeForm::showEvent(QShowEvent* e) {
    // The state is reset first and the combo box after it; FromState then copies the state into
    // the widgets.
    State.FormShow(FMain);
    cbAction->setCurrentIndex(0);
    FromState();
    QDialog::showEvent(e);
}

void TUUEncodeForm::OkClick() {
    State.Row = cbAction->currentIndex();
    State.WriteTable = cbWriteTable->isChecked();
    RunOk([this] { return State.OkClick(FMain); });
}

// The window opens this dialog through its seam.
static const bool registered = FillDialogSeam([](TDialogSeams& s) {
    s.UUEncode = [](TDialogHost& host) {
        // The dialog lives on the stack, and exec blocks until it closes.
        TUUEncodeForm dlg(host.Core(), host.Window());
        dlg.exec();
    };
});
