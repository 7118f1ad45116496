/*
 * Checks and applies a new name for the first selected row of the main core's list. Refusal does
 * the checking without widgets and returns "" when the name may be used, otherwise the message to
 * show. The form fills its line from the selected row when it shows. OK runs Refusal and either
 * shows the message and stays open, or writes FNewItemName, clears FCancelled and closes. Any
 * other way of closing sets FCancelled. The dialog is put into the window's seam during static
 * initialisation, and a new one is built and run modally for each request.
 */
#include "app/dialogs/ItemRenameUnit.h"
#include "app/dialogs/DialogSeams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/MainCore.h"
#include "common/PathParts.h"
#include "platform/ui_hooks.h"

namespace {
// Rows are walked in order, so when several are selected the first one wins; nullptr when none is,
// a case both Refusal and showEvent handle.
const TListRow* selectedRow(const TMainCore& main) {
    for (const TListRow& r : main.Rows)
        if (r.Selected) return &r;
    return nullptr;
}
} // namespace

// The checks run in order and the first failing one gives the message. The target keeps the entry
// in its folder: a stored name "docs/a.txt" with the name "b.txt" gives "docs/b.txt". The
// comparisons are exact, so they are case-sensitive.
std::string renamecore::Refusal(const TMainCore& main, const std::string& name) {
    const TListRow* row = selectedRow(main);
    if (!row) return "No entry is selected.";
    if (name.empty()) return "The new name is empty.";
    for (char c : name) {
        if (c == '/' || c == '\\') return "The new name may not hold \"/\" or \"\\\".";
        // The cast makes bytes of 0x80 and above (UTF-8 sequences) count as large, so only real
        // control bytes are refused.
        if (static_cast<unsigned char>(c) < 0x20) return "The new name may not hold control characters.";
    }
    if (name == "." || name == "..") return "The new name may not be \"" + name + "\".";
    const std::string target = pvcommon::FolderPart(row->StoredName()) + name;
    // This comes before the duplicate loop, which would otherwise find the entry itself and report
    // "another entry".
    if (target == row->StoredName()) return "The entry already has this name.";
    for (const TListRow& r : main.Rows)
        if (r.StoredName() == target) return "Another entry is already named \"" + name + "\".";
    return {};
}

TItemRenameForm::TItemRenameForm(TMainCore& main, QWidget* parent) : QDialog(parent), FMain(main) {
    setWindowTitle("Rename file of this archive");
    lNewName = new QLabel("New filename:", this);
    oeNewName = new QLineEdit(this);
    btnOk = new QPushButton("&OK", this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lNewName);
    layout->addWidget(oeNewName);
    layout->addLayout(buttons);
    resize(340, 110);
    connect(btnOk, &QPushButton::clicked, this, &TItemRenameForm::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TItemRenameForm::reject);
}

void TItemRenameForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // With no selection the line keeps whatever text it had; selectAll lets typing replace the
    // proposal at once.
    if (const TListRow* row = selectedRow(FMain)) oeNewName->setText(QString::fromStdString(row->Caption()));
    oeNewName->setFocus();
    oeNewName->selectAll();
}

void TItemRenameForm::OkClick() {
    // Refusal checks bytes, so the UTF-8 form is what it sees and what is stored.
    const QByteArray utf8 = oeNewName->text().toUtf8();
    const std::string name(utf8.constData(), size_t(utf8.size()));
    const std::string why = renamecore::Refusal(FMain, name);
    if (!why.empty()) {
        platform::messageBox("Error", why, platform::MsgType::Error, platform::mbOK);
        return;
    }
    // These are written only after the name passed, so a refused name never reaches the core.
    FMain.FNewItemName = name;
    FMain.FCancelled = false;
    accept();
}

// Esc and the window's close box also end up here, so they count as cancelled too.
void TItemRenameForm::reject() {
    FMain.FCancelled = true;
    QDialog::reject();
}

// The window opens this dialog through its seam.
static const bool registered = FillDialogSeam([](TDialogSeams& s) {
    // The dialog lives on the stack for one modal run; its answer is left in the core's fields.
    s.ItemRename = [](TDialogHost& host) {
        TItemRenameForm dlg(host.Core(), host.Window());
        dlg.exec();
    };
});
