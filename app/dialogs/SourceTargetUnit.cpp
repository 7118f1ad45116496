/*
 * Shared by the dialogs that turn one archive file into another. TSourceTargetState holds the
 * source, the target and whether OK is enabled. A subclass supplies TargetExt and calls
 * SourceAndTargetUsable before its run. TSourceTargetForm builds the two rows and the buttons and
 * pushes user edits into the state. FromState copies the state back, and FSyncing keeps those
 * writes from being taken as edits. RunOk copies both edit boxes into the state, runs the work
 * under a wait cursor and closes the dialog only when the work reports success. The free functions
 * cover the Open dialog, Return on a typed folder, swapping an extension and testing whether two
 * paths name one file.
 */
#include "app/dialogs/SourceTargetUnit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/dialogs/DirSelUnit.h"
#include "app/desktop/FileTypes.h"
#include "app/desktop/FileUtil.h"
#include "app/core/MainCore.h"
#include "common/PathParts.h"
#include "controls/DirTree.h"
#include "platform/fileio.h"
#include "platform/ui_hooks.h"

namespace {

// Watches the dialog until its name line exists, then the line for Return.
class TTypedFolderFilter : public QObject {
public:
    // The filter is a child of the dialog and dies with it. It watches the dialog's Show as well,
    // because the name line may not exist yet at this point.
    explicit TTypedFolderFilter(QFileDialog* dlg) : QObject(dlg), FDialog(dlg) {
        dlg->installEventFilter(this);
        Attach();
    }

protected:
    // Every event it does not handle is passed on (false). Only Return or Enter, with non-blank
    // text that resolves to an existing directory, is consumed. For example, in "/home/u" the text
    // "sub" resolves to "/home/u/sub", and "~/src" resolves under the home path; an absolute path
    // resolves to itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FDialog && event->type() == QEvent::Show) Attach();
        if (watched != FEdit || event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        QString typed = FEdit->text().trimmed();
        if (typed.isEmpty()) return false;
        // Only a lone "~" or a leading "~/" is expanded; "~name" is left as it is.
        if (typed == "~" || typed.startsWith("~/")) typed.replace(0, 1, QDir::homePath());
        const QFileInfo info(QDir(FDialog->directory()).absoluteFilePath(typed));
        if (!info.isDir()) return false;
        FDialog->setDirectory(info.absoluteFilePath());
        FEdit->clear();
        // The line is cleared so the folder name is not kept as a file name, and the key is
        // swallowed so the dialog does not try to accept.
        return true;
    }

private:
    void Attach() {
        // Attaching happens once; when no child has that name, only Show events are watched.
        if (FEdit) return;
        FEdit = FDialog->findChild<QLineEdit*>("fileNameEdit");
        if (FEdit) FEdit->installEventFilter(this);
    }
    QFileDialog* FDialog;
    QLineEdit* FEdit = nullptr;
};

} // namespace

void OpenTypedFolders(QFileDialog& dlg) {
    // The filter needs no owner here: the dialog, as its parent, deletes it.
    new TTypedFolderFilter(&dlg);
}

std::string ChooseArchiveFile(QWidget* parent, const TMainCore& main) {
    QFileDialog dlg(parent, "Open Archiv");
    OpenTypedFolders(dlg);
    // Without FOpenLast the dialog starts wherever it starts by default.
    if (main.FOpenLast) dlg.setDirectory(QString::fromStdString(main.FOpenFolder));
    dlg.setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    for (const char* f : kArchiveOpenFilters) filters << f;
    dlg.setNameFilters(filters);
    // A cancel or an empty selection gives "", which SourceChosen ignores.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first().toStdString();
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    const std::string old = pvcommon::ExtensionOf(path);
    // The last old.size() characters are cut and `ext` is appended, so this relies on ExtensionOf
    // returning the path's own trailing part.
    return path.substr(0, path.size() - old.size()) + ext;
}

bool SameArchiveFile(const std::string& source, const std::string& target) {
    // Equal strings answer at once without the disk; otherwise a target that does not exist is
    // never the same file.
    if (source == target) return true;
    return platform::pathExists(target) && platform::sameFile(source, target);
}

// ---------------------------------------------------------------- the state

void TSourceTargetState::FormShow(const TMainCore& main) {
    // The target is proposed beside the source, with the same name and TargetExt(); with no
    // archive open both are empty and OK stays off.
    if (main.FArchiveOpen) {
        Source = main.FArchiveFile;
        Target = ChangeFileExt(Source, TargetExt());
    } else {
        Source.clear();
        Target.clear();
    }
    OkEnabled = !Target.empty();
}

void TSourceTargetState::SourceChosen(const std::string& path) {
    // A cancelled Open dialog changes nothing.
    if (path.empty()) return;
    // The box only has OK, and the state is left unchanged after it.
    if (!platform::fileExists(path)) {
        platform::messageBox("Parvex 2000", "This Archive doesn't exist. Do you want to create it now ?",
                             platform::MsgType::Information, platform::mbOK);
        return;
    }
    Source = path;
    // Going through TargetEdited enables OK; choosing a source replaces any target typed before.
    TargetEdited(ChangeFileExt(path, TargetExt()));
}

void TSourceTargetState::TargetFolderChosen(const std::string& folder) {
    // The target keeps its file name and changes folder: Target "/a/x.tar" with folder "/b" gives
    // JoinFolder("/b", "x.tar").
    TargetEdited(JoinFolder(folder, pvcommon::FileNamePart(Target)));
}

void TSourceTargetState::TargetEdited(const std::string& text) {
    Target = text;
    // Text only turns OK on; clearing the text does not turn it off.
    if (!Target.empty()) OkEnabled = true;
}

void TSourceTargetState::Refuse(const std::string& what) {
    platform::messageBox("Error", what + "\n\rProcess canceled.", platform::MsgType::Error, platform::mbOK);
    // OK stays disabled until a target is edited again.
    OkEnabled = false;
}

bool TSourceTargetState::SourceAndTargetUsable() {
    // The source is checked first, so with both wrong only its box appears.
    if (Source.empty() || !platform::fileExists(Source)) {
        Refuse("The source archive does not exist !");
        return false;
    }
    // An empty target is refused with the same message as a target that is the source.
    if (Target.empty() || SameArchiveFile(Source, Target)) {
        Refuse("The target is the source archive itself !");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the form

TSourceTargetForm::TSourceTargetForm(TMainCore& main, TSourceTargetState& state, QWidget* parent)
    : QDialog(parent), FMain(main), FState(state) {}

// The target row listens to textChanged, which also fires on programmatic setText, hence the
// FSyncing guard. The source row listens to textEdited, which fires only on typing.
QPushButton* TSourceTargetForm::AddFileRows(QGridLayout* grid) {
    lSourceFile = new QLabel("Source:", this);
    oeSourceFile = new QLineEdit(this);
    btnGetSource = new QPushButton("...", this);
    lTargetFile = new QLabel("Target:", this);
    oeTargetFile = new QLineEdit(this);
    auto* btnGetTarget = new QPushButton("...", this);
    for (QPushButton* b : {btnGetSource, btnGetTarget}) b->setFixedWidth(28);
    grid->addWidget(lSourceFile, 0, 0);
    grid->addWidget(oeSourceFile, 0, 1);
    grid->addWidget(btnGetSource, 0, 2);
    grid->addWidget(lTargetFile, 1, 0);
    grid->addWidget(oeTargetFile, 1, 1);
    grid->addWidget(btnGetTarget, 1, 2);

    connect(btnGetSource, &QPushButton::clicked, this, [this] { GetSourceClick(); });
    connect(btnGetTarget, &QPushButton::clicked, this, [this] { GetTargetClick(); });
    connect(oeTargetFile, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (FSyncing) return;
        FState.TargetEdited(t.toStdString());
        // AddOkCancel may run after this, so btnOk can still be null when text first changes.
        if (btnOk) btnOk->setEnabled(FState.OkEnabled);
    });
    connect(oeSourceFile, &QLineEdit::textEdited, this,
            [this](const QString& t) { FState.Source = t.toStdString(); });
    return btnGetTarget;
}

QHBoxLayout* TSourceTargetForm::AddOkCancel() {
    btnOk = new QPushButton("&OK", this);
    // Enabled later from the state's OkEnabled.
    btnOk->setEnabled(false);
    btnCancel = new QPushButton("&Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    return buttons;
}

void TSourceTargetForm::GetSourceClick() {
    // The state decides; the widgets are then redrawn from it.
    FState.SourceChosen(ChooseArchiveFile(this, FMain));
    FromState();
}

void TSourceTargetForm::GetTargetClick() {
    std::string folder;
    {
        // DirTree1 belongs to the picker, so the folder is read before the picker leaves this
        // scope.
        TDirSelForm picker(FMain, this);
        picker.exec();
        if (!FMain.FCancelled) folder = picker.DirTree1->GetSelectedPath();
    }
    if (!FMain.FCancelled) {
        // The target is taken from the line first, so a name typed but not yet in the state keeps
        // its file name when the folder changes.
        FState.Target = oeTargetFile->text().toStdString();
        FState.TargetFolderChosen(folder);
    }
    FromState();
}

void TSourceTargetForm::FromState() {
    FSyncing = true;
    oeSourceFile->setText(QString::fromStdString(FState.Source));
    oeTargetFile->setText(QString::fromStdString(FState.Target));
    FSyncing = false;
    // OK follows the state after every sync.
    btnOk->setEnabled(FState.OkEnabled);
}

void TSourceTargetForm::RunOk(const std::function<bool()>& run) {
    // Nothing runs while OK is disabled.
    if (!btnOk->isEnabled()) return;
    FState.Source = oeSourceFile->text().toStdString();
    FState.Target = oeTargetFile->text().toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = run();
    QApplication::restoreOverrideCursor();
    // The run may have called Refuse, so OK is read again from the state.
    btnOk->setEnabled(FState.OkEnabled);
    // When the run returns false the dialog stays open with the user's entries.
    if (done) accept();
}
