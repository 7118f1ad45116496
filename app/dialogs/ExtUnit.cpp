/*
 * Shows the extract dialog and turns its answers into the extraction settings on TMainCore. The
 * constructor builds the widgets, opens the folder tree at the last extract folder and starts a
 * 100 ms timer that refreshes the free-space panel. A tree selection is copied into the target
 * line, but the typed line decides which disk is measured. Extract runs the static Accept, which
 * checks the folder, asks about space, makes the target and writes the FExt fields. done stores
 * the tree folder for the next dialog and marks any close other than accept as cancelled.
 */
#include "app/dialogs/ExtUnit.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/MainCore.h"
#include "app/dialogs/NewFldrUnit.h"
#include "controls/DirTree.h"
#include "controls/OfficeEdit.h"
#include "controls/Win2KButton.h"
#include "platform/fileio.h"
#include "platform/ui_hooks.h"

namespace {

// Two decimals for the status panels: 3145728 bytes divided by kMB gives "3.00".
QString mb(double v) {
    return QString::asprintf("%.2f", v);
}

// Both conversions use Qt's file-name encoding, so a path taken from the core, shown in the line
// edit and read back with spath gives the same bytes.
QString qpath(const std::string& p) {
    return QFile::decodeName(QByteArray::fromStdString(p));
}

std::string spath(const QString& p) {
    return QFile::encodeName(p).toStdString();
}

constexpr double kMB = 1048576.0;

} // namespace

TExtForm::TExtForm(TMainCore& main, QWidget* parent) : QDialog(parent), FMain(main) {
    setObjectName("ExtForm");
    setWindowTitle("Extract files");
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel("Destination Dir:", this);
    layout->addWidget(Label1);
    auto* target = new QHBoxLayout;
    InstDir = new TOfficeEdit(this);
    InstDir->setObjectName("InstDir");
    btnNewDir = new TWin2KButton("<= &New Folder", this);
    btnNewDir->setAutoDefault(false);
    target->addWidget(InstDir, 1);
    target->addWidget(btnNewDir);
    layout->addLayout(target);

    auto* row = new QHBoxLayout;
    Dir = new TDirTree(this);
    Dir->setObjectName("Dir");
    Dir->SetDirTypes(dtReadOnly | dtHidden | dtSystem | dtArchive | dtNormal | dtAll);
    Dir->SetGoBelowRecycleBin(true);
    Dir->SetDriveTypes(drtUnknown | drtRemovable | drtFixed | drtRemote | drtRamDisk);
    Dir->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Dir->setMinimumSize(260, 260);
    row->addWidget(Dir, 1);

    auto* right = new QVBoxLayout;
    auto* files = new QGroupBox("Files", this);
    auto* fl = new QVBoxLayout(files);
    FAll = new QRadioButton("All files", files);
    FSelected = new QRadioButton("Selected files", files);
    fl->addWidget(FAll);
    fl->addWidget(FSelected);
    right->addWidget(files);
    ZIPDirs = new QCheckBox("Use folder names", this);
    ZIPDirs->setChecked(true);
    Overwrite = new QCheckBox("Overwrite existing files", this);
    UpdateCB = new QCheckBox("Skip older files", this);
    right->addWidget(ZIPDirs);
    right->addWidget(Overwrite);
    right->addWidget(UpdateCB);
    right->addStretch(1);
    btnExt = new TWin2KButton("&Extract", this);
    btnCancel = new TWin2KButton("&Cancel", this);
    btnExt->setDefault(true);
    btnCancel->setAutoDefault(false);
    right->addWidget(btnExt);
    right->addWidget(btnCancel);
    row->addLayout(right);
    layout->addLayout(row, 1);

    sbExt = new QStatusBar(this);
    sbExt->setSizeGripEnabled(false);
    for (auto*& panel : FPanels) {
        panel = new QLabel(this);
        panel->setFixedWidth(120);
        sbExt->addWidget(panel);
    }
    layout->addWidget(sbExt);

    // "?" is the selected path the tree reports when it holds no folder, and every check below
    // compares with it; an empty FExtractFolder is passed as "?" rather than as an empty path.
    Dir->OpenPath(FMain.FExtractFolder.empty() ? "?" : FMain.FExtractFolder);
    // When the tree could not select a folder, the stored extract folder is shown as typed text so
    // the user still sees it.
    InstDir->setText(qpath(Dir->GetSelectedPath() == "?" ? FMain.FExtractFolder : Dir->GetSelectedPath()));
    FAll->setChecked(true);
    // The archive's unpacked total, whichever back end listed it.
    RequiredMB = double(std::max(FMain.FTotalSize, FMain.FArchiveSize)) / kMB;
    FPanels[0]->setText("required: " + mb(RequiredMB) + " MB");
    // FreeMB stays 0 until the first timer tick, so the panel reads "free: 0.00 MB" for up to 100
    // ms.
    FPanels[1]->setText("free: " + mb(FreeMB) + " MB");

    // Picking a folder overwrites the typed target; a selection with no folder keeps what was
    // typed.
    connect(Dir, &QTreeWidget::currentItemChanged, this, [this] {
        if (Dir->GetSelectedPath() != "?") InstDir->setText(qpath(Dir->GetSelectedPath()));
    });
    connect(btnExt, &QPushButton::clicked, this, [this] { ExtClick(); });
    connect(btnNewDir, &QPushButton::clicked, this, [this] { btnNewDirClick(); });
    // done sets FCancelled again for any result other than Accepted, so Escape and closing the
    // window end the same way as this button.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        FMain.FCancelled = true;
        reject();
    });
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TExtForm::Timer1Timer);
    Timer1->start();
}

TExtForm::~TExtForm() = default;

// Any row other than 1 selects All files.
void TExtForm::SetFileOpt(int row) {
    (row == 1 ? FSelected : FAll)->setChecked(true);
}

int TExtForm::FileOpt() const {
    return FSelected->isChecked() ? 1 : 0;
}

// Indices other than 0 and 1 give an empty string instead of reading past the two panels.
QString TExtForm::PanelText(int panel) const {
    return panel == 0 || panel == 1 ? FPanels[panel]->text() : QString();
}

std::string TExtForm::FreeSpaceFolder(const std::string& typed, const std::string& treeDrive) {
    if (!typed.empty() && typed[0] == '/') {
        // The run makes what is missing below the nearest folder that exists.
        std::string at = typed;
        // Example: for "/data/new/sub/" where only /data exists, the trailing slash goes,
        // "/data/new/sub" becomes "/data/new", then "/data", which exists and is returned. A
        // missing "/x" gives "/", because a slash at index 0 leaves the root and the loop stops at
        // size 1.
        while (at.size() > 1 && !platform::dirExists(at)) {
            while (at.size() > 1 && at.back() == '/') at.pop_back();
            const size_t slash = at.find_last_of('/');
            at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
        }
        return at;
    }
    // A relative or empty target has no folder of its own, so the tree's drive is measured, or the
    // current folder when the tree has none.
    return treeDrive.empty() ? platform::currentDir() : treeDrive;
}

void TExtForm::Timer1Timer() {
    // Recomputed from the text on every tick, so typing a target on another disk changes the panel
    // within 100 ms.
    FreeMB = double(DriveFreeBytes(FreeSpaceFolder(spath(InstDir->text()), Dir->GetSelectedDrive()))) / kMB;
    FPanels[1]->setText("free: " + mb(FreeMB) + " MB");
}

void TExtForm::btnNewDirClick() {
    TNewFolderForm form(this);
    form.BaseFolder = Dir->GetSelectedPath();
    // The new folder is made under the tree's folder, or under the typed target when the tree has
    // none.
    if (form.BaseFolder == "?") form.BaseFolder = spath(InstDir->text());
    form.exec();
    // Cancel, or a reported path that does not exist, leaves the tree and the target as they were.
    if (form.Cancelled != 0 || !platform::dirExists(form.NewFolderPath)) return;
    // Reload comes first so the new folder is in the tree before OpenPath tries to select it.
    Dir->Reload();
    Dir->OpenPath(form.NewFolderPath);
    InstDir->setText(qpath(form.NewFolderPath));
}

void TExtForm::ExtClick() {
    const std::string target = spath(InstDir->text());
    // Measured now, not at the last tick: the timer may not have run since the last key.
    const double freeMB = double(DriveFreeBytes(FreeSpaceFolder(target, Dir->GetSelectedDrive()))) / kMB;
    // On false the dialog stays open with every choice intact.
    if (Accept(FMain, target, FileOpt(), ZIPDirs->isChecked(), Overwrite->isChecked(), UpdateCB->isChecked(),
               RequiredMB, freeMB))
        accept();
}

// accept, reject and closing all end here, so the folder is saved and FCancelled is set whatever
// closed the dialog.
void TExtForm::done(int r) {
    // The next dialog opens where this one left the tree, whichever way it closed.
    const std::string selected = Dir->GetSelectedPath();
    if (selected != "?") FMain.FExtractFolder = selected;
    if (r != QDialog::Accepted) FMain.FCancelled = true;
    QDialog::done(r);
}

bool TExtForm::Accept(TMainCore& main, const std::string& target, int fileOpt, bool zipDirs, bool overwrite,
                      bool update, double requiredMB, double freeMB) {
    // A folder that cannot be written fails every file: said at once, with the reason, and
    // the dialog stays for another choice. Free space that cannot be read is no shortage.
    if (!main.CheckTargetFolder(target)) return false;
    // Example: 3.00 MB required with 1.50 free asks the question, and No returns false; a negative
    // freeMB never asks.
    if (freeMB >= 0 && freeMB < requiredMB) {
        auto answer = platform::messageBox("Confirm", "Not enough free disk space. Continue extracting ?",
                                           platform::MsgType::Confirmation, platform::mbYes | platform::mbNo);
        if (answer != platform::ModalResult::Yes) return false;
    }
    // Cleared only after both checks pass; an earlier false return leaves FCancelled as it was.
    main.FCancelled = false;
    // A relative target would land wherever the program happens to stand.
    const bool absolute = !target.empty() && target[0] == '/';
    const bool existed = absolute && platform::dirExists(target);
    if (!absolute || (!existed && !platform::makeDir(target))) {
        platform::messageBox("Error", "Can\"t create directory !", platform::MsgType::Error, platform::mbOK);
        return false;
    }
    // FExtractTargetMade names the folder only when this call created it; an existing folder gives
    // an empty string.
    main.FExtractTargetMade = existed ? std::string() : target;
    main.FExtractTarget = target;
    // A fileOpt other than 0 or 1 leaves FExtSelectedOnly as it was.
    if (fileOpt == 0 || fileOpt == 1) main.FExtSelectedOnly = fileOpt == 1;
    main.FExtDirNames = zipDirs;
    main.FExtOverwrite = overwrite;
    main.FExtSkipOlder = update;
    return true;
}
