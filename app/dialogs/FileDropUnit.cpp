/*
 * Runs the dialog shown when files are dropped on the main window. It picks the archive to add to,
 * new or existing, and the add options, then hands them to the core. FormShow sets the starting
 * archive from the core's open archive or from the first dropped file, and FillTypeOptions fills
 * the combo boxes and shows the option group for zip or for a packer. HandlerKind (1 zip, 2
 * packer), ArchiveKind and NewArchive are state set by FormShow, New and Open and read by OkClick,
 * PackerId and Choice. The registered seam fills FShellFiles, shows the dialog, and after an OK
 * passes Choice to AddChosen.
 */
#include "app/dialogs/FileDropUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/AddUnit.h"
#include "app/desktop/FileTypes.h"
#include "app/dialogs/DialogSeams.h"
#include "app/dialogs/PWord1Unit.h"
#include "app/dialogs/UserSpanUnit.h"
#include "common/PathParts.h"
#include "platform/fileio.h"
#include "platform/ui_hooks.h"

namespace {

// Built once, at static initialisation, into kDropFilters; a filter's index in this list plus one
// is the row that New and Open pass on.
QStringList newArchiveFilters() {
    QStringList filters;
    for (const char* f : kNewArchiveFilters) filters << f;
    return filters;
}

const QStringList kDropFilters = newArchiveFilters();
constexpr const char* kMissing = "This Archive doesn't exist. Do you want to create it now ?";

// Paths are held as local 8-bit bytes: shown decodes them, and the handlers below encode back with
// toLocal8Bit.
QString shown(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

// Clearing and refilling emits currentIndexChanged, so for cbAction the OK caption lambda runs
// here too; chosen selects the row named by the rows struct.
void fill(QComboBox* box, const std::vector<std::string>& rows, int chosen) {
    box->clear();
    for (const std::string& r : rows) box->addItem(QString::fromStdString(r));
    box->setCurrentIndex(chosen);
}

// The window's archive kind of a packer (TPackerId numbers): bh 2, cab 3, lha 4, jar 5,
// tar 6, gzip 7.
int kindOfPacker(int packer) {
    // The reverse of PackerId's table, so kindOfPacker followed by PackerId gives back the same
    // packer; any other packer gives 0, which PackerId maps to None.
    switch (TPackerId(packer)) {
    case TPackerId::Bh:
        return 2;
    case TPackerId::Cab:
        return 3;
    case TPackerId::Lha:
        return 4;
    case TPackerId::Jar:
        return 5;
    case TPackerId::Tar:
        return 6;
    case TPackerId::GZip:
        return 7;
    default:
        return 0;
    }
}

// Examples: "/home/a/report.txt" gives "/home/a/report.zip"; "/home/a/dir/" gives
// "/home/a/dir.zip" through the trimmed-slash branch; "/home/a.b/file" has its last dot before its
// last slash, so ".zip" is appended: "/home/a.b/file.zip".
std::string withZipExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back(); // a dropped folder
    // Taken only when slashes were trimmed; dot and slash were found in the untrimmed path, so
    // this branch does not use them.
    if (p.size() != path.size()) return p + ".zip";
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".zip";
    return path.substr(0, dot) + ".zip";
}

} // namespace

TFileDropForm::TFileDropForm(TMainCore& main, QWidget* parent, TPWordForm* pword, TUserSpanForm* span)
    : QDialog(parent), FMain(main), FPWord(pword), FSpan(span) {
    setObjectName("FileDropForm");
    setWindowTitle("Drag and Drop");
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    lFileInfo = new QLabel("File: ", this);
    lFileInfo->setObjectName("lFileInfo");
    lFileInfo->setFixedWidth(360);
    outer->addWidget(lFileInfo);
    gbArchive = new QGroupBox("Archive file", this);
    gbArchive->setObjectName("gbArchive");
    auto* ah = new QHBoxLayout(gbArchive);
    oeFilename = new QLineEdit(gbArchive);
    oeFilename->setObjectName("oeFilename");
    btnNew = new QPushButton("&New", gbArchive);
    btnNew->setObjectName("btnNew");
    btnOpen = new QPushButton("&Open", gbArchive);
    btnOpen->setObjectName("btnOpen");
    ah->addWidget(oeFilename, 1);
    ah->addWidget(btnNew);
    ah->addWidget(btnOpen);
    outer->addWidget(gbArchive);

    auto* g = new QGridLayout;
    // Each row's label is made the combo's buddy, so the label's mnemonic moves focus to the
    // combo.
    auto combo = [&](int row, QLabel*& l, QComboBox*& c, const char* ln, const char* lt, const char* cn) {
        c = new QComboBox(this);
        c->setObjectName(cn);
        l = new QLabel(lt, this);
        l->setObjectName(ln);
        l->setBuddy(c);
        g->addWidget(l, row, 0);
        g->addWidget(c, row, 1);
    };
    combo(0, lAction, cbAction, "lAction", "Action", "cbAction");
    combo(1, lCompression, cbCompLevel, "lCompression", "Compression", "cbCompLevel");
    combo(2, lSpan, cbSpan, "lSpan", "Multiple disk spanning", "cbSpan");
    auto group = [&](const char* name, const char* text) {
        auto* gb = new QGroupBox(text, this);
        gb->setObjectName(name);
        new QVBoxLayout(gb);
        return gb;
    };
    auto box = [](QGroupBox* gb, const char* name, const char* text, bool on) {
        auto* c = new QCheckBox(text, gb);
        c->setObjectName(name);
        c->setChecked(on);
        gb->layout()->addWidget(c);
        return c;
    };
    gbFolderOptions = group("gbFolderOptions", "Folder options");
    cbRecDirs = box(gbFolderOptions, "cbRecDirs", "Include subfolders", true);
    cbFullPath = box(gbFolderOptions, "cbFullPath", "Save full path info", true);
    gbFileOptions = group("gbFileOptions", "File options");
    cbHidden = box(gbFileOptions, "cbHidden", "Add hidden files", true);
    cbFormat83 = box(gbFileOptions, "cbFormat83", "Add in 8.3 format", false);
    gbArcListerOpt = group("gbArcListerOpt", "Adding options");
    cbArcListerHidden = box(gbArcListerOpt, "cbArcListerHidden", "Add hidden and system files", true);
    cbArcListerRelPath = box(gbArcListerOpt, "cbArcListerRelPath", "Save relative path info", true);
    cbArcListerFullPath = box(gbArcListerOpt, "cbArcListerFullPath", "Save full path info", false);
    g->addWidget(gbFolderOptions, 0, 2, 2, 1);
    g->addWidget(gbFileOptions, 2, 2, 2, 1);
    g->addWidget(gbArcListerOpt, 0, 3, 3, 1);
    btnPassword = new QPushButton("&Password", this);
    btnPassword->setObjectName("btnPassword");
    g->addWidget(btnPassword, 3, 1, Qt::AlignLeft);
    outer->addLayout(g);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton("&Add", this);
    btnOk->setObjectName("btnOk");
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);

    // OK is named after the action chosen (by its text: a packer's row 1 moves).
    connect(cbAction, &QComboBox::currentIndexChanged, this, [this](int row) {
        const QString t = cbAction->itemText(row);
        btnOk->setText(t == "Move files" ? "&Move" : QString::fromStdString(addcore::ActionCaption(row)));
    });
    connect(cbSpan, &QComboBox::activated, this, &TFileDropForm::cbSpanChange);
    connect(btnNew, &QPushButton::clicked, this, &TFileDropForm::NewClick);
    connect(btnOpen, &QPushButton::clicked, this, &TFileDropForm::OpenClick);
    // With no password form the button does nothing; FAskPassword is cleared before the form is
    // shown.
    connect(btnPassword, &QPushButton::clicked, this, [this] {
        if (!FPWord) return;
        FMain.FAskPassword = false;
        FPWord->ShowModal();
    });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (OkClick()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &TFileDropForm::reject);
    // The seam reads FCancelled after exec to decide whether to add, so it starts set, and reject
    // sets it again.
    FMain.FCancelled = true;
}

int TFileDropForm::PackerId() const {
    static const TPackerId ids[8] = {TPackerId::None, TPackerId::None, TPackerId::Bh,  TPackerId::Cab,
                                     TPackerId::Lha,  TPackerId::Jar,  TPackerId::Tar, TPackerId::GZip};
    // ArchiveKind holds a filter row or kindOfPacker's result: 2 to 7 map to Bh, Cab, Lha, Jar,
    // Tar and GZip, while 0, 1 and anything outside 0 to 7 give 0.
    return ArchiveKind >= 0 && ArchiveKind <= 7 ? int(ids[ArchiveKind]) : 0;
}

// Must run before exec; the seam calls it right after construction.
void TFileDropForm::FormShow() {
    if (FMain.FArchiveOpen && !FMain.FArchiveFile.empty()) {
        // An open archive is reused: a lister handler means packer (2), any other handler means
        // zip (1).
        HandlerKind = FMain.FHandlerKind == hkLister ? 2 : 1;
        // Every packer's kind follows the open archive, as in the add wizard.
        if (HandlerKind == 2) ArchiveKind = kindOfPacker(addcore::PackerOf(FMain));
        oeFilename->setText(shown(FMain.FArchiveFile));
        NewArchive = 0;
    } else {
        HandlerKind = 1;
        NewArchive = 1;
        // With no open archive, a new zip is proposed beside the first dropped file, so
        // "/home/a/report.txt" becomes "/home/a/report.zip".
        oeFilename->setText(FMain.FShellFiles.empty() ? QString()
                                                      : shown(withZipExtension(FMain.FShellFiles.front())));
    }
    FillTypeOptions();
    FillFileInfo();
}

void TFileDropForm::FillFileInfo() {
    // Two or more files show only a count; one file shows its path, and no files show an empty
    // line.
    if (FMain.FShellFiles.size() >= 2) {
        lFileInfo->setText("Files to add: " + QString::number(FMain.FShellFiles.size()));
        return;
    }
    const QString path = FMain.FShellFiles.empty() ? QString() : shown(FMain.FShellFiles.front());
    // The width was fixed at 360 in the constructor, so eliding works before the dialog is shown;
    // the middle is cut so the start and end of the path stay visible.
    lFileInfo->setText(lFileInfo->fontMetrics().elidedText(path, Qt::ElideMiddle, lFileInfo->width() - 5));
}

void TFileDropForm::FillTypeOptions() {
    // The zip handler shows the folder and file groups; packers show only the adding options
    // group.
    const bool zip = HandlerKind != 2;
    gbFolderOptions->setVisible(zip);
    gbFileOptions->setVisible(zip);
    gbArcListerOpt->setVisible(!zip);
    const addcore::TRows rows = zip ? addcore::ZipRows(FMain.FPackRate) : addcore::PackerRows(PackerId());
    fill(cbAction, rows.action, rows.actionRow);
    // A packer whose PackerId is 0 keeps the compression box as it was.
    if (zip || PackerId() != 0) fill(cbCompLevel, rows.level, rows.levelRow);
    fill(cbSpan, rows.span, rows.spanRow);
    cbSpan->setEnabled(rows.spanEnabled);
    btnOk->setText(cbAction->currentText() == "Move files"
                       ? QString("&Move")
                       : QString::fromStdString(addcore::ActionCaption(cbAction->currentIndex())));
}

void TFileDropForm::NewChosen(const std::string& path, int filterRow) {
    // An empty path changes nothing.
    if (path.empty()) return;
    // Answering No leaves the former archive and options in place.
    if (platform::pathExists(path) &&
        platform::messageBox("Confirm", "Overwrite Archiv :\r\r" + path + "?",
                             platform::MsgType::Confirmation,
                             platform::mbYes | platform::mbNo) != platform::ModalResult::Yes)
        return;
    // Nothing is deleted now: the window's New moves the old file aside at OK and puts it
    // back when no archive takes its place.
    oeFilename->setText(shown(path));
    NewArchive = 1;
    // Filter row 1 (the first filter) or 0 (filter not found) means zip; higher rows are packer
    // kinds and become ArchiveKind, read through PackerId.
    HandlerKind = filterRow <= 1 ? 1 : 2;
    ArchiveKind = filterRow <= 1 ? 0 : filterRow;
    FillTypeOptions();
}

void TFileDropForm::OpenChosen(const std::string& path, int filterRow) {
    if (path.empty()) return;
    // The file must exist; after the error the former archive stays chosen.
    if (!platform::fileExists(path)) {
        platform::messageBox("Error", kMissing, platform::MsgType::Error, platform::mbOK);
        return;
    }
    oeFilename->setText(shown(path));
    NewArchive = 0;
    HandlerKind = filterRow <= 1 ? 1 : 2;
    ArchiveKind = filterRow <= 1 ? 0 : filterRow;
    FillTypeOptions();
}

void TFileDropForm::NewClick() {
    QFileDialog dlg(this, "Create new Archive");
    if (FMain.FOpenLast) dlg.setDirectory(shown(FMain.FOpenFolder));
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // NewChosen asks its own overwrite question, so Qt's is turned off and the user is asked once.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setNameFilters(kDropFilters);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    // indexOf gives -1 for an unknown filter, so the row becomes 0 and counts as zip.
    NewChosen(dlg.selectedFiles().first().toLocal8Bit().toStdString(),
              int(kDropFilters.indexOf(dlg.selectedNameFilter())) + 1);
}

void TFileDropForm::OpenClick() {
    QFileDialog dlg(this, "Open Archiv");
    if (FMain.FOpenLast) dlg.setDirectory(shown(FMain.FOpenFolder));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters(kDropFilters);
    dlg.selectNameFilter(kDropFilters.front());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    OpenChosen(dlg.selectedFiles().first().toLocal8Bit().toStdString(),
               int(kDropFilters.indexOf(dlg.selectedNameFilter())) + 1);
}

// Connected to activated, which fires only on a user's choice, so the setCurrentIndex calls here
// do not re-enter this method.
void TFileDropForm::cbSpanChange(int row) {
    // Packers ignore the span box; Choice passes 3 for them.
    if (HandlerKind == 2) return;
    if (row == 0) {
        // Row 0 opens the span form; with no form, or when the form is cancelled, the box falls
        // back to row 3.
        if (!FSpan) {
            cbSpan->setCurrentIndex(3);
            return;
        }
        FSpan->ShowModal(0);
        if (FSpan->State().Cancelled != 0) cbSpan->setCurrentIndex(3);
    } else if (row == 1 || row == 2) {
        // Rows 1 and 2 need the archive name to pass AutoSpanAllowed, or the box goes back to row
        // 3.
        if (!addcore::AutoSpanAllowed(oeFilename->text().toLocal8Bit().toStdString()))
            cbSpan->setCurrentIndex(3);
    }
}

bool TFileDropForm::OkClick() {
    const std::string path = oeFilename->text().toLocal8Bit().toStdString();
    // An empty name keeps the dialog open without a message.
    if (path.empty()) return false;
    if (NewArchive == 1) {
        // Over an existing file the answer was given at New.
        FMain.NewArchiveChosen(path, HandlerKind == 1 ? 1 : ArchiveKind, true);
        if (!FMain.FArchiveOpen) return false;
    } else if (platform::fileExists(path)) {
        // Opens only when the name differs from the open archive or no archive is open, so an
        // archive already open is not reloaded.
        if (FMain.FArchiveFile != path || !FMain.FArchiveOpen) FMain.OpenArchive(path);
        if (!FMain.FArchiveOpen) return false;
    } else {
        platform::messageBox("Error", kMissing, platform::MsgType::Error, platform::mbOK);
        return false;
    }
    // Receives the zip flag, the packer, the action and level rows and the dropped files.
    addcore::Accept(FMain, HandlerKind != 2, PackerId(), cbAction->currentIndex(),
                    cbCompLevel->currentIndex(), FMain.FShellFiles);
    return true;
}

// Read by the seam after exec and before the dialog is destroyed, since it reads the widgets.
TMainCore::TAddChoice TFileDropForm::Choice() const {
    TMainCore::TAddChoice c;
    c.files = FMain.FShellFiles;
    c.action = FMain.FAddAction;
    c.level = cbCompLevel->currentIndex();
    // For packers the span is fixed at 3, and full paths come from the adding options group that
    // is shown for them.
    c.span = HandlerKind == 2 ? 3 : cbSpan->currentIndex();
    c.fullPaths = HandlerKind == 2 ? cbArcListerFullPath->isChecked() : cbFullPath->isChecked();
    // Read from cbRecDirs for packers too, where that group is hidden.
    c.recurse = cbRecDirs->isChecked();
    c.forceDOS = HandlerKind != 2 && cbFormat83->isChecked();
    return c;
}

// QDialog's Escape and close call reject as well, so they also set FCancelled.
void TFileDropForm::reject() {
    FMain.FCancelled = true;
    QDialog::reject();
}

// Files dropped on the window: this dialog, then the add.
static const bool registered = FillDialogSeam([](TDialogSeams& s) {
    // FShellFiles is filled before the dialog because FormShow, FillFileInfo and OkClick read it.
    s.FileDrop = [](TDialogHost& host, const std::vector<std::string>& paths) {
        TMainCore& main = host.Core();
        main.FShellFiles = paths;
        TMainCore::TAddChoice choice;
        {
            // The enclosing block destroys the dialog before AddChosen runs.
            TFileDropForm dlg(main, host.Window(), host.PWordForm(), host.UserSpanForm());
            dlg.FormShow();
            dlg.exec();
            // A cancel returns before the add.
            if (main.FCancelled) return;
            choice = dlg.Choice();
        }
        main.AddChosen(choice);
        main.FShellFiles.clear();
    };
});
