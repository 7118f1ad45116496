// The file list of the explorer widgets (declared in ShellExplorer.h).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>

#include "common/Wildcard.h"
#include "controls/ShellExplorer.h"
#include "controls/ShellPaths.h"
#include "platform/fileio.h"
#include "platform/qt/MimeIcons.h"
#include "platform/ui_hooks.h"

using namespace shellpaths;

namespace {

// Per-row data kept in column 0; RowPath, RowKind, IsParentRow and SortRows read back exactly what
// AddFileRow and FillDrives store under these roles.
constexpr int kPathRole = Qt::UserRole + 1; // QByteArray: full path
constexpr int kKindRole = Qt::UserRole + 2; // "dir", "file", "drv"
constexpr int kSizeRole = Qt::UserRole + 3; // qint64 bytes (files)
constexpr int kTimeRole = Qt::UserRole + 4; // qint64 seconds since 1970
// Bool, true only on the ".." row; rename, delete and attributes skip that row, and opening it
// goes one level up.
constexpr int kParentRole = Qt::UserRole + 5;

// The leading space puts this caption ahead of folder names that start with a letter or digit in
// an ascending name sort.
const char* const kParentCaption = " Parent";

void box(const std::string& caption, const std::string& text, platform::MsgType type) {
    platform::messageBox(caption, text, type, platform::mbOK);
}

// The cast to unsigned char keeps bytes above 127 out of the negative range, where toupper's
// behaviour is undefined.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Upper-cased extension with its dot, or empty when there is no dot or the last dot sits in a
// folder part: "/x/notes.txt" gives ".TXT", "/a.b/readme" gives empty.
std::string extensionOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                   : upper(name.substr(dot));
}

// What View opens, by upper-cased extension: text files as text, the others with the
// desktop's default application for them.
bool viewable(const std::string& ext, bool* asText = nullptr) {
    static const std::set<std::string> text = {".C",   ".CPP", ".DPK", ".DPR", ".H",
                                               ".INF", ".INI", ".PAS", ".PRG", ".TXT"};
    static const std::set<std::string> other = {".DOC", ".RTF", ".WRI", ".BMP"};
    // asText is optional; callers that only ask whether View applies pass nothing.
    if (asText) *asText = text.count(ext) > 0;
    return text.count(ext) || other.count(ext);
}

// A name for a new or renamed item: not empty, no '/' or NUL, not "." or "..".
bool soundName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Letters always come in the order A, R, H, S; RenameSelected reads this column's text when it
// checks for read-only.
std::string attrLetters(uint32_t attrs) {
    std::string out;
    if (attrs & platform::faArchive) out += 'A';
    if (attrs & platform::faReadOnly) out += 'R';
    if (attrs & platform::faHidden) out += 'H';
    if (attrs & platform::faSysFile) out += 'S';
    return out;
}

std::string driveTypeText(platform::DriveKind kind) {
    static const char* const texts[] = {"Unknown",      "Not exist",   "Removable Disk", "Fixed Disk",
                                        "Network Disk", "CD-ROM Disk", "RAM Disk"};
    const auto i = static_cast<size_t>(kind);
    // Indexes the table by the enumerator's underlying value; any value from 7 up shows the first
    // text.
    return i < 7 ? texts[i] : texts[0];
}

// KB / 1000 as "###,###,### Mb"; below 1 "0 Mb".
std::string megabytes(int64_t kb) {
    const int64_t mb = kb / 1000;
    if (mb < 1) return "0 Mb";
    // Groups digits in threes from the right: 12345678 KB gives 12345 MB, digits "12345", a comma
    // before index 2, so "12,345 Mb".
    std::string digits = std::to_string(mb), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + " Mb";
}

} // namespace

// Unlisted values, df_Customize included, fall through to the locale's short date format.
QString DateFormatPattern(TDTFormat format) {
    switch (format) {
    case df_MMddyyyy:
        return "MM/dd/yyyy";
    case df_MMddyy:
        return "MM/dd/yy";
    case df_ddMMyyyy:
        return "dd/MM/yyyy";
    case df_ddMMyy_GB:
        return "dd/MM/yy";
    case df_ddMMyy_DE:
        return "dd.MM.yy";
    case df_ddMMyy_IT:
        return "dd-MM-yy";
    case df_yyyyMMdd:
        return "yyyy-MM-dd";
    case df_yyMMdd:
        return "yy-MM-dd";
    case df_Customize:
        break;
    }
    return QLocale().dateFormat(QLocale::ShortFormat);
}

// ================================================================ creation and links

TShFileListViewPopUp::TShFileListViewPopUp(QWidget* parent) : QMenu(parent) {
    setObjectName("TShFileListViewPopUp");
    // Object names are the keys that MenuClick, UpdateMenu and MenuItem use to find each action,
    // so they must stay in step with those functions.
    auto add = [this](const char* text, const char* name) { addAction(text)->setObjectName(name); };
    add("&Open", "ItemOpen");
    add("&View", "ItemView");
    addSeparator();
    // The list fills this submenu itself through FillSendTo.
    FSendMenu = new QMenu("Se&nd To", this);
    FSendMenu->menuAction()->setObjectName("SubMenuSend");
    addMenu(FSendMenu);
    addSeparator();
    add("Cu&t", "ItemOpCut");
    add("&Copy", "ItemOpCopy");
    add("&Paste", "ItemOpPaste");
    addSeparator();
    add("&Rename", "ItemRename");
    add("&Delete", "ItemDelete");
    addSeparator();
    add("&Attributes ...", "ItemFileAttr");
    addSeparator();
    add("&New Folder ...", "ItemFolder");
}

TShFilelistView::TShFilelistView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With no edit triggers, a row goes into editing only through RenameSelected's editItem call.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own sorting stays off; SortRows reorders the rows itself so that folder rows are
    // grouped apart from files.
    setSortingEnabled(false);
    setUniformRowHeights(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int c) { ColumnClick(c); });
    // itemChanged fires for any change to any row; only a commit to the name cell of the row that
    // RenameSelected put into editing leads to a rename.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        if (row != FEditing || column != 0) return;
        // Cleared before renaming, so a further change to the same row is not taken for a second
        // edit.
        FEditing = nullptr;
        RenameRow(row, spath(row->text(0)));
    });
    FMenu = new TShFileListViewPopUp(this);
    FSendMenu = FMenu->SendMenu();
    // Only actions named Item... are hooked here; the submenu's own action (SubMenuSend) is
    // skipped, and the send actions are hooked in FillSendTo.
    for (QAction* a : FMenu->actions())
        if (a->objectName().startsWith("Item"))
            connect(a, &QAction::triggered, this, [this, a] { MenuClick(a); });
    FillSendTo();
    Refill();
}

TShFilelistView::~TShFilelistView() {
    // Each partner is unlinked only while it still points at this list, so a partner already moved
    // to another list keeps its link.
    if (FCombo && FCombo->FileList() == this) FCombo->SetFileList(nullptr);
    if (FTree && FTree->FileList() == this) FTree->SetFileList(nullptr);
}

TShDirTreeCombo* TShFilelistView::DirTreeCombo() const {
    return FCombo.data();
}

void TShFilelistView::SetDirTreeCombo(TShDirTreeCombo* combo) {
    // The early return and the FileList() checks stop the two setters from calling each other
    // without end when they link both ways.
    if (combo == FCombo.data()) return;
    TShDirTreeCombo* old = FCombo.data();
    FCombo = combo;
    if (old && old->FileList() == this) old->SetFileList(nullptr);
    if (combo && combo->FileList() != this) combo->SetFileList(this);
}

TShDirTree* TShFilelistView::DirTree() const {
    return FTree.data();
}

void TShFilelistView::SetDirTree(TShDirTree* tree) {
    // Same two-way linking as SetDirTreeCombo, for the directory tree.
    if (tree == FTree.data()) return;
    TShDirTree* old = FTree.data();
    FTree = tree;
    if (old && old->FileList() == this) old->SetFileList(nullptr);
    if (tree && tree->FileList() != this) tree->SetFileList(this);
}

void TShFilelistView::SetPopUpMenuEnabled(bool enabled) {
    FPopUpMenuEnabled = enabled;
}

// ================================================================ properties

bool TShFilelistView::IsDriveView() const {
    // The drive list is the pseudo directory "DRIVES", matched without regard to case, so
    // OneLevelUp's "Drives" counts.
    return upper(FDirectory) == "DRIVES";
}

void TShFilelistView::SetDirectory(const std::string& dir) {
    if (dir == FDirectory) return;
    // The drive view name is stored as given, with no slash and no existence check.
    if (upper(dir) == "DRIVES") {
        FDirectory = dir;
        Refill();
        return;
    }
    // Other directories must be absolute and must exist; anything else is ignored without a
    // message, and the listing stays.
    if (dir.empty() || dir[0] != '/' || !platform::dirExists(dir)) return;
    // Compared in slash-ended form, so that setting "/home" while "/home/" is listed does not
    // refill.
    if (AddSlash(dir) == FDirectory) return;
    FDirectory = AddSlash(dir);
    Refill();
}

void TShFilelistView::SetMask(const std::string& mask) {
    if (mask == FMask) return;
    FMask = mask;
    Refill();
}

void TShFilelistView::SetFileType(TShFileTypes types) {
    if (types == FFileType) return;
    FFileType = types;
    Refill();
}

void TShFilelistView::SetShowFolders(bool show) {
    if (show == FShowFolders) return;
    FShowFolders = show;
    Refill();
}

// -1 marks the drive view, where no single folder has free space.
int64_t TShFilelistView::DriveFreeSpace() const {
    return IsDriveView() ? -1 : DiskFreeKB(FDirectory);
}

std::vector<QTreeWidgetItem*> TShFilelistView::SelectedRows() const {
    // Rows come in list order, not in the order they were selected; callers that use rows[0] get
    // the topmost selected row.
    std::vector<QTreeWidgetItem*> out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) out.push_back(topLevelItem(i));
    return out;
}

int TShFilelistView::SelectedNumber() const {
    const auto n = SelectedRows().size();
    // With nothing selected, the count is every row in the list.
    return n ? int(n) : topLevelItemCount();
}

int64_t TShFilelistView::SelectedSize() const {
    int64_t total = 0;
    if (IsDriveView()) return 0;
    for (QTreeWidgetItem* row : SelectedRows()) {
        const int64_t size = platform::fileSize(FDirectory + nameOf(RowPath(row)));
        // Only rows of kind file count, and only sizes above zero, so folders and failed size
        // lookups add nothing.
        if (size > 0 && RowKind(row) == "file") total += size;
    }
    return total;
}

std::string TShFilelistView::RowPath(const QTreeWidgetItem* row) {
    // The path travels as QByteArray, so the file name's raw bytes come back unchanged whatever
    // their encoding.
    return row ? row->data(0, kPathRole).toByteArray().toStdString() : std::string();
}

std::string TShFilelistView::RowKind(const QTreeWidgetItem* row) {
    return row ? row->data(0, kKindRole).toString().toStdString() : std::string();
}

bool TShFilelistView::IsParentRow(const QTreeWidgetItem* row) {
    return row && row->data(0, kParentRole).toBool();
}

QTreeWidgetItem* TShFilelistView::Row(const std::string& caption) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (spath(topLevelItem(i)->text(0)) == caption) return topLevelItem(i);
    return nullptr;
}

// ================================================================ refill

void TShFilelistView::Refill() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Painting is held off while every row is rebuilt and sorted.
    setUpdatesEnabled(false);
    // clear() deletes the rows, so the pointer to the row being renamed must not outlive it.
    FEditing = nullptr;
    clear();
    if (IsDriveView())
        FillDrives();
    else
        FillFolder();
    // A refill sorts by name: ascending when the name was already the sort column.
    FDescending = FSortColumn != 0;
    // For example, after a sort by size a refill lists names descending; after a name sort it
    // lists them ascending.
    FSortColumn = 0;
    SortRows();
    setUpdatesEnabled(true);
    // The first row becomes current without being selected (NoUpdate), so SelectedRows stays
    // empty.
    if (topLevelItemCount() > 0 && SelectedRows().empty())
        setCurrentItem(topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    QApplication::restoreOverrideCursor();
    platform::processMessages();
}

void TShFilelistView::AddFileRow(const std::string& folder, const std::string& name, uint32_t attrs,
                                 int64_t size, int64_t time, bool parent) {
    const bool dir = (attrs & platform::faDirectory) != 0;
    // The parent row points one level above the listed folder, with no trailing slash; other rows
    // join the folder and the name.
    const std::string path = parent ? DelSlash(folderOf(DelSlash(folder))) : folder + name;
    auto* row = new QTreeWidgetItem(this);
    std::string caption = name;
    // Extensions are hidden only for files whose last dot is past the first character: "a.tar.gz"
    // shows "a.tar", while ".profile" stays whole.
    if (parent)
        caption = kParentCaption;
    else if (HideFileExt && !dir && name.find('.') != std::string::npos && name.find_last_of('.') > 0)
        caption = name.substr(0, name.find_last_of('.'));
    row->setText(0, qpath(caption));
    row->setText(1, QString::fromStdString(SizeInKB(size, dir ? "DIR" : "")));
    // The parent row has no type text, folders read "File Folder", and files get the desktop's
    // name for their type.
    row->setText(2, parent ? QString() : QString::fromStdString(dir ? "File Folder" : pvMimeTypeName(name)));
    // The parent row is added with time 0, so it shows the epoch instant in local time.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(time);
    // An empty TimeFormatStr means the locale's long time format.
    const QString timeFormat =
        TimeFormatStr.isEmpty() ? QLocale().timeFormat(QLocale::LongFormat) : TimeFormatStr;
    row->setText(3, t.toString(DateFormatPattern(DateFormat)) + " " + t.toString(timeFormat));
    row->setText(4, QString::fromStdString(attrLetters(attrs)));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setData(0, kPathRole, QByteArray::fromStdString(path));
    row->setData(0, kKindRole, dir ? "dir" : "file");
    row->setData(0, kSizeRole, qint64(size));
    // Sorting by the date column uses this number, so the displayed date format does not affect
    // the order.
    row->setData(0, kTimeRole, qint64(time));
    row->setData(0, kParentRole, parent);
    row->setIcon(0, parent ? style()->standardIcon(QStyle::SP_FileDialogToParent) : SmallIcon(path));
    // Needed for editItem to open an editor even though no edit trigger is set.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
}

void TShFilelistView::FillFolder() {
    // Headers and widths are set on every fill because the drive view uses different columns.
    setColumnCount(5);
    setHeaderLabels({"Name", "Size(KB)", "Type", "Modified", "Attr"});
    const int widths[] = {165, 75, 95, 115, 40};
    for (int c = 0; c < 5; ++c) setColumnWidth(c, widths[c]);
    headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    const auto entries = platform::listDir(FDirectory);
    // A folder that cannot be listed leaves an empty list under the headers.
    if (!entries) return;
    // Read-only, hidden and system entries show only when FFileType includes the matching type;
    // entries with none of these flags always show.
    auto allowed = [this](uint32_t attrs) {
        if ((attrs & platform::faReadOnly) && !(FFileType & ftReadOnly)) return false;
        if ((attrs & platform::faHidden) && !(FFileType & ftHidden)) return false;
        if ((attrs & platform::faSysFile) && !(FFileType & ftSystem)) return false;
        return true;
    };
    // Folders ignore the mask and appear only when FShowFolders is set; the parent row goes with
    // them.
    if (FShowFolders) {
        // The parent folder's row; a drive's root has none.
        if (DriveRootOf(ListDrives(), DelSlash(FDirectory)) != DelSlash(FDirectory))
            AddFileRow(FDirectory, "..", platform::faDirectory, 0, 0, true);
        for (const auto& e : *entries)
            if ((e.attrs & platform::faDirectory) && allowed(e.attrs))
                AddFileRow(FDirectory, e.name, e.attrs, 0, e.lastWrite, false);
    }
    // Each mask in turn; a file that two masks match is listed once.
    std::set<std::string> listed;
    size_t start = 0;
    // Walks the ';'-separated masks with spaces trimmed; the <= lets the last piece, even an empty
    // one, be read. An empty FMask gives one empty piece and therefore no files.
    while (start <= FMask.size()) {
        size_t end = FMask.find(';', start);
        if (end == std::string::npos) end = FMask.size();
        std::string part = FMask.substr(start, end - start);
        part.erase(0, part.find_first_not_of(' '));
        // A piece made only of spaces ends up empty: the first erase removes it all, and npos + 1
        // wraps to 0 in the second.
        part.erase(part.find_last_not_of(' ') + 1);
        start = end + 1;
        if (part.empty()) continue;
        for (const auto& e : *entries) {
            // listed keeps a file that two masks match from getting two rows.
            if ((e.attrs & platform::faDirectory) || !allowed(e.attrs) || listed.count(e.name)) continue;
            if (!pvcommon::WildcardMatch(part, e.name, true)) continue;
            listed.insert(e.name);
            AddFileRow(FDirectory, e.name, e.attrs, e.size, e.lastWrite, false);
        }
    }
    // The type and date columns are as wide as their longest text ("File Folder", the
    // desktop's names of types, the locale's dates), never narrower than their defaults.
    for (int c : {2, 3}) setColumnWidth(c, std::max(widths[c], sizeHintForColumn(c)));
}

void TShFilelistView::FillDrives() {
    setColumnCount(5);
    setHeaderLabels({"Name", "Type", "Disk Size", "Free Space", "Attributes"});
    const int widths[] = {160, 110, 90, 90, 40};
    for (int c = 0; c < 5; ++c) setColumnWidth(c, widths[c]);
    for (const auto& d : ListDrives()) {
        auto* row = new QTreeWidgetItem(this);
        // A non-empty label gets a trailing space, so the caption reads " (root)  label ".
        const std::string label = d.Label.empty() ? std::string() : d.Label + " ";
        row->setText(0, qpath(" (" + d.Root + ")  " + label));
        row->setText(1, QString::fromStdString(driveTypeText(d.Kind)));
        // Removable and CD-ROM drives are not queried for their size and show "0 Mb" in both
        // columns.
        const bool measured =
            d.Kind != platform::DriveKind::Removable && d.Kind != platform::DriveKind::CdRom;
        row->setText(2, QString::fromStdString(megabytes(measured ? DiskSizeKB(d.Root) : 0)));
        row->setText(3, QString::fromStdString(megabytes(measured ? DiskFreeKB(d.Root) : 0)));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        // Stored slash-ended, the form that SetDirectory keeps for folders.
        row->setData(0, kPathRole, QByteArray::fromStdString(AddSlash(d.Root)));
        // Drive rows set no size, time or parent role, so IsParentRow reads false for them.
        row->setData(0, kKindRole, "drv");
        row->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    }
}

// ================================================================ sorting

void TShFilelistView::SortRows() {
    QList<QTreeWidgetItem*> rows;
    while (topLevelItemCount() > 0) rows.push_back(takeTopLevelItem(0));
    const int column = FSortColumn;
    const bool desc = FDescending;
    auto compare = [column](QTreeWidgetItem* a, QTreeWidgetItem* b) -> int {
        // Folders come before everything else when ascending; because descending only flips the
        // result, files come before folders there.
        const bool da = RowKind(a) == "dir", db = RowKind(b) == "dir";
        if (da != db) return da ? -1 : 1;
        if (column == 0) {
            const std::string x = upper(spath(a->text(0))), y = upper(spath(b->text(0)));
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // The size column is compared as integers parsed from its text; text that does not parse
        // as one counts as 0. In the drive view, column 1 is the type and falls through to the
        // text comparison.
        if (column == 1 && RowKind(a) != "drv") {
            const qint64 x = a->text(1).trimmed().toLongLong(), y = b->text(1).trimmed().toLongLong();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // Dates compare by the stored seconds rather than by their text.
        if (column == 3 && RowKind(a) != "drv") {
            const qint64 x = a->data(0, kTimeRole).toLongLong(), y = b->data(0, kTimeRole).toLongLong();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // Any other column, and the drive view's columns after the first, compare as text
        // regardless of case.
        return a->text(column).compare(b->text(column), Qt::CaseInsensitive);
    };
    // stable_sort keeps rows that compare equal in their previous order.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int r = compare(a, b);
        return desc ? r > 0 : r < 0;
    });
    addTopLevelItems(rows);
    header()->setSortIndicator(column, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TShFilelistView::ColumnClick(int column) {
    if (IsDriveView()) {
        // The drive view is not re-sorted; the header's indicator is set back to the order
        // actually shown.
        header()->setSortIndicator(FSortColumn, FDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
        return;
    }
    if (column == FSortColumn)
        FDescending = !FDescending;
    else {
        FSortColumn = column;
        // A newly chosen column starts descending; clicking it again flips it to ascending.
        FDescending = true;
    }
    SortRows();
}

// ================================================================ operations

void TShFilelistView::MoveLinksTo(const std::string& path) {
    if (FCombo) FCombo->OpenPath(path);
    if (FTree) FTree->SelectPath(path);
}

void TShFilelistView::ReloadLinks(const std::string& select) {
    // The combo wins: the tree is reloaded only when no combo is linked.
    if (FCombo) {
        FCombo->ResetTree();
        FCombo->OpenPath(select);
    } else if (FTree) {
        FTree->Reload();
        FTree->SelectPath(select);
    }
}

void TShFilelistView::OneLevelUp() {
    if (IsDriveView()) return;
    const std::string dir = DelSlash(FDirectory);
    // At a drive root the list switches to the drive view, and each linked view chooses its first
    // top-level node.
    if (DriveRootOf(ListDrives(), dir) == dir) {
        if (FCombo && FCombo->Tree->topLevelItem(0)) FCombo->ChooseNode(FCombo->Tree->topLevelItem(0));
        if (FTree && FTree->topLevelItem(0)) FTree->ChooseNode(FTree->topLevelItem(0));
        SetDirectory("Drives");
        return;
    }
    const std::string parent = DelSlash(folderOf(dir));
    // An empty parent is taken as the root "/".
    SetDirectory(parent.empty() ? "/" : parent);
    MoveLinksTo(parent.empty() ? "/" : parent);
}

void TShFilelistView::OpenRow(QTreeWidgetItem* row) {
    if (!row) return;
    if (IsParentRow(row)) return OneLevelUp();
    const std::string path = RowPath(row), kind = RowKind(row);
    if (kind == "file") {
        // Files go to the desktop opener, with their own folder as the working folder.
        ShellOpenFile("open", path, {}, folderOf(path), 5);
        return;
    }
    // A removable drive must be ready first; otherwise the listing stays.
    if (kind == "drv" && platform::driveKind(path) == platform::DriveKind::Removable &&
        !CheckDriveReady(DelSlash(path), true))
        return;
    // Folders and drives are entered, and then the linked views follow.
    SetDirectory(AddSlash(path));
    MoveLinksTo(path);
}

void TShFilelistView::OpenSelected() {
    // The current row is used when it is selected; otherwise the topmost selected row, or nothing.
    OpenRow(currentItem() && currentItem()->isSelected()
                ? currentItem()
                : (SelectedRows().empty() ? nullptr : SelectedRows()[0]));
}

void TShFilelistView::ViewSelected() {
    const auto rows = SelectedRows();
    // Only the topmost selected row is viewed, and only when it is a file.
    if (rows.empty() || RowKind(rows[0]) != "file") return;
    const std::string path = RowPath(rows[0]);
    bool asText = false;
    if (!viewable(extensionOf(path), &asText)) return;
    // Text extensions are passed with the text/plain type, and other extensions with an empty
    // type.
    ShellOpenFile("view", path, asText ? "text/plain" : "", folderOf(path), 1);
}

bool TShFilelistView::NewFolder() {
    if (IsDriveView()) return false;
    std::string name;
    if (!platform::askText("Add New Folder", "Enter new folder name", name, false)) return false;
    return NewFolder(name);
}

bool TShFilelistView::NewFolder(const std::string& name) {
    if (IsDriveView()) return false;
    // Checked first: a name with '/' or one of "." and ".." would not name a new entry inside the
    // listed folder.
    if (!soundName(name)) {
        box("Error", "ERROR - Folder Name contains invalid characters", platform::MsgType::Error);
        return false;
    }
    const std::string path = FDirectory + name;
    if (NameExists(path, name)) {
        box("Error", path + " already exists", platform::MsgType::Error);
        return false;
    }
    if (!platform::makeDir(path)) {
        box("Error", "Can\"t create directory !", platform::MsgType::Error);
        return false;
    }
    // Refill first so the new folder has a row, then reload the linked views and select the new
    // row alone; folder captions never hide an extension, so Row(name) finds it.
    Refill();
    ReloadLinks(path);
    if (QTreeWidgetItem* row = Row(name)) {
        clearSelection();
        setCurrentItem(row);
        row->setSelected(true);
    }
    return true;
}

void TShFilelistView::RenameSelected() {
    const auto rows = SelectedRows();
    // Only a single selected file or folder can be renamed; the parent row and drives cannot.
    if (rows.size() != 1 || IsParentRow(rows[0]) || RowKind(rows[0]) == "drv") return;
    // The rename stops only when the attribute text is exactly "R".
    if (upper(rows[0]->text(4).toStdString()) == "R") {
        box("Information", "It's ReadOnly", platform::MsgType::Information);
        return;
    }
    // Edit the full name, extension included.
    QSignalBlocker quiet(this);
    // Shows the full name, since with HideFileExt the caption lacks the extension; the signal
    // blocker keeps this swap from counting as an edit.
    rows[0]->setText(0, qpath(nameOf(RowPath(rows[0]))));
    // Marks the row whose next committed name change the itemChanged handler turns into a rename.
    FEditing = rows[0];
    editItem(rows[0], 0);
}

bool TShFilelistView::RenameRow(QTreeWidgetItem* row, const std::string& name) {
    if (!row) return false;
    const std::string oldPath = RowPath(row);
    const bool folder = RowKind(row) == "dir";
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool done = false;
    if (!soundName(name)) {
        box("Error", "ERROR - Folder Name contains invalid characters", platform::MsgType::Error);
    } else if (name != nameOf(oldPath)) {
        const std::string newPath = folderOf(oldPath) + name;
        if (!NameExists(newPath, name)) done = ShellFileOperation(TShellOp::Rename, {oldPath}, newPath);
    }
    // Refills in every case, which also restores the caption after an edit that renamed nothing.
    Refill();
    // A renamed folder changes the directory tree, so the linked views reload at its new path.
    if (done && folder) ReloadLinks(DelSlash(FDirectory) + "/" + name);
    QApplication::restoreOverrideCursor();
    return done;
}

bool TShFilelistView::FolderEnterable() const {
    return !IsDriveView() && platform::dirExists(FDirectory);
}

void TShFilelistView::DeleteSelected() {
    if (!FolderEnterable()) return;
    // ClipList serves as the list of paths to delete, so any pending cut or copy is lost, and
    // ClipOp is reset below.
    ClipList.clear();
    for (QTreeWidgetItem* row : SelectedRows())
        if (!IsParentRow(row)) ClipList.push_back(RowPath(row));
    if (!ClipList.empty()) ShellFileOperation(TShellOp::Delete, ClipList);
    Refill();
    ClipList.clear();
    ClipOp = -1;
    // The linked views reload at the current folder, since deleted folders may have left the tree.
    ReloadLinks(DelSlash(FDirectory));
}

void TShFilelistView::CutCopy(bool cut) {
    ClipList.clear();
    for (QTreeWidgetItem* row : SelectedRows()) {
        // Only files enter the clip list; each selected folder shows its own error and is skipped.
        if (RowKind(row) == "file") {
            ClipList.push_back(RowPath(row));
        } else if (RowKind(row) == "dir") {
            box("Error",
                "ERROR - Folders can't be cut or copied \r"
                "                in this component",
                platform::MsgType::Error);
        }
    }
    // 2 marks a cut; Paste moves for 2 and copies for anything else; -1 is set after a paste or a
    // delete.
    ClipOp = cut ? 2 : 0;
}

void TShFilelistView::Paste() {
    if (!FolderEnterable()) return;
    if (ClipList.empty()) {
        box("Information", "No file(s) selected", platform::MsgType::Information);
        return;
    }
    std::vector<std::string> sources;
    for (const auto& src : ClipList) {
        if (FDirectory + nameOf(src) == src)
            NameExists(src, nameOf(src)); // onto itself: refused
        else
            sources.push_back(src);
    }
    if (!sources.empty())
        ShellFileOperation(ClipOp == 2 ? TShellOp::Move : TShellOp::Copy, sources, FDirectory);
    Refill();
    // The clip list lasts for one paste only.
    ClipList.clear();
    ClipOp = -1;
}

bool TShFilelistView::ApplyAttributes(const std::string& path, bool readOnly) {
    const uint32_t attrs = platform::fileAttributes(path);
    // Returns false both when the attributes cannot be read and when the read-only bit is already
    // as asked, so false does not always mean an error.
    if (attrs == platform::kInvalidAttributes) return false;
    const bool was = (attrs & platform::faReadOnly) != 0;
    if (was == readOnly) return false;
    // Only the read-only bit changes; the other bits are written back as they were read.
    return platform::setFileAttributes(path, readOnly ? (attrs | platform::faReadOnly)
                                                      : (attrs & ~uint32_t(platform::faReadOnly)));
}

void TShFilelistView::AttributesSelected() {
    const auto rows = SelectedRows();
    // Works on the topmost selected row only; the parent row and drives get no dialog.
    if (rows.empty() || IsParentRow(rows[0]) || RowKind(rows[0]) == "drv") return;
    const std::string path = RowPath(rows[0]);
    const uint32_t attrs = platform::fileAttributes(path);
    QDialog dlg(this);
    dlg.setObjectName("AttrDialog");
    dlg.setWindowTitle("Set Attributes");
    dlg.resize(266, 172);
    // The widgets are children of the dialog on the stack and go with it when the function
    // returns.
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(qpath(nameOf(path)), &dlg));
    auto* readOnly = new QCheckBox("ReadOnly", &dlg);
    readOnly->setObjectName("ReadOnly");
    readOnly->setChecked(attrs & platform::faReadOnly);
    layout->addWidget(readOnly);
    // These flags mean nothing to this file system: shown as they are, not changed.
    const std::pair<const char*, uint32_t> fixed[] = {
        {"Archive", platform::faArchive}, {"Hidden", platform::faHidden}, {"System", platform::faSysFile}};
    for (const auto& [text, bit] : fixed) {
        auto* cb = new QCheckBox(text, &dlg);
        cb->setObjectName(text);
        cb->setChecked(attrs & bit);
        cb->setEnabled(false);
        layout->addWidget(cb);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Cancel leaves the file and the list unchanged.
    if (dlg.exec() != QDialog::Accepted) return;
    ApplyAttributes(path, readOnly->isChecked());
    Refill();
}

// ================================================================ Send To

std::string TShFilelistView::SendToFolder() {
    // The folder that FillSendTo scans for .desktop entries, under the XDG data home.
    return platform::xdgDataHome() + "/parvex/SendTo";
}

namespace {

struct DesktopEntry {
    std::string name, type, exec, url, icon;
};

DesktopEntry readDesktopEntry(const std::string& file) {
    DesktopEntry e;
    std::ifstream in(file);
    bool inGroup = false;
    // Only keys inside the [Desktop Entry] group are read, and any other group header ends it; a
    // repeated key keeps its last value.
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing CR, so files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inGroup || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Spaces around '=' are trimmed: the key's trailing spaces and the value's leading ones.
        key.erase(key.find_last_not_of(' ') + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Name")
            e.name = value;
        else if (key == "Type")
            e.type = value;
        else if (key == "Exec")
            e.exec = value;
        else if (key == "URL")
            e.url = value;
        else if (key == "Icon")
            e.icon = value;
    }
    return e;
}

// The Exec line split into arguments by the Desktop Entry rules: double quotes group,
// backslash escapes `"`, '`', '$' and '\' inside them; field codes %f %F %u %U take the
// files, %% is a '%', other codes are dropped; without a file code the files go last.
// Nothing when the line cannot be parsed (an open quote, a reserved character outside
// quotes).
std::optional<std::vector<std::string>> execArguments(const std::string& exec,
                                                      const std::vector<std::string>& files) {
    std::vector<std::string> args;
    std::string cur;
    // quoted means inside double quotes; any means the current argument has begun, so "" still
    // yields an empty argument; used means a file code was seen.
    bool quoted = false, any = false, used = false;
    auto finish = [&] {
        if (!any) return;
        args.push_back(cur);
        cur.clear();
        any = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < exec.size() &&
                     std::string("\"`$\\").find(exec[i + 1]) != std::string::npos)
                cur += exec[++i];
            else
                cur += c;
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ' ' || c == '\t') {
            finish();
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                cur += '%';
                any = true;
            } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                // A file code ends the current word: "--file=%f" gives "--file=" and the file as
                // two arguments.
                finish();
                // %f and %u take at most the first file, while %F and %U take them all; with files
                // {a, b}, "app %F" gives {app, a, b}.
                const size_t n =
                    (code == 'f' || code == 'u') ? std::min<size_t>(1, files.size()) : files.size();
                for (size_t k = 0; k < n; ++k) args.push_back(files[k]);
                used = true;
            }
        } else if (std::string("`$<>|;&*?#()'").find(c) != std::string::npos) {
            // A reserved character outside quotes rejects the whole line.
            return std::nullopt;
        } else {
            cur += c;
            any = true;
        }
    }
    if (quoted) return std::nullopt;
    finish();
    // An empty result is refused too, so callers can always take the first argument as the
    // program.
    if (args.empty()) return std::nullopt;
    // With no file code, the files follow as separate arguments.
    if (!used) args.insert(args.end(), files.begin(), files.end());
    return args;
}

std::string localPathOfUrl(const std::string& url) {
    if (url.rfind("file://", 0) == 0) return spath(QUrl(QString::fromStdString(url)).toLocalFile());
    return url;
}

bool desktopEntryUsable(const DesktopEntry& e) {
    // A link is offered only when its target is an existing local folder.
    if (e.type == "Link") return !e.url.empty() && platform::dirExists(localPathOfUrl(e.url));
    // An application is offered when its Exec line parses; the dummy file "x" serves only for that
    // check.
    if (e.type == "Application") return execArguments(e.exec, {"x"}).has_value();
    return false;
}

} // namespace

void TShFilelistView::FillSendTo() {
    // Rebuilt from scratch; the counter n names the actions Send_To0, Send_To1, and so on in the
    // order added, and MenuClick keys on these names.
    FSendMenu->clear();
    int n = 0;
    auto add = [&](const QString& text) {
        QAction* a = FSendMenu->addAction(text);
        a->setObjectName("Send_To" + QString::number(n++));
        connect(a, &QAction::triggered, this, [this, a] { MenuClick(a); });
        return a;
    };
    // The first three actions are fixed and carry no data; MenuClick tells them apart from the
    // entries by that.
    add("Any Folder ...");
    add("Clipboard as Contents");
    add("Clipboard as FileName");
    FSendMenu->addSeparator();
    auto entries = platform::listDir(SendToFolder());
    if (!entries) return;
    // Entries are listed by file name, compared byte by byte.
    std::sort(entries->begin(), entries->end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    for (const auto& f : *entries) {
        // Needs at least one character before ".desktop".
        if (f.name.size() < 9 || f.name.compare(f.name.size() - 8, 8, ".desktop") != 0) continue;
        const std::string file = SendToFolder() + "/" + f.name;
        const DesktopEntry e = readDesktopEntry(file);
        if (!desktopEntryUsable(e)) continue; // an entry we cannot carry out is left out
        QAction* a =
            add(QString::fromStdString(e.name.empty() ? f.name.substr(0, f.name.size() - 8) : e.name));
        // The .desktop path rides on the action, for SendToEntry.
        a->setData(qpath(file));
        if (!e.icon.empty()) a->setIcon(QIcon::fromTheme(QString::fromStdString(e.icon)));
    }
}

bool AskSendToFolder(QWidget* parent, std::string& folder) {
    // Each pass builds a fresh dialog; Browse closes it, and the loop reopens it with the chosen
    // folder filled in.
    for (;;) {
        QDialog dlg(parent);
        dlg.setObjectName("SendToAnyFolder");
        dlg.setWindowTitle("Send to any folder");
        dlg.resize(333, 135);
        auto* layout = new QVBoxLayout(&dlg);
        layout->addWidget(new QLabel("Please enter the send to path", &dlg));
        auto* edit = new QLineEdit(qpath(folder), &dlg);
        edit->setObjectName("Path");
        edit->setMaxLength(285);
        edit->selectAll();
        layout->addWidget(edit);
        auto* buttons = new QDialogButtonBox(&dlg);
        QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
        buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
        QPushButton* browse = buttons->addButton("Browse", QDialogButtonBox::ActionRole);
        ok->setDefault(true);
        layout->addWidget(buttons);
        bool browsing = false;
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        QObject::connect(browse, &QPushButton::clicked, &dlg, [&] {
            browsing = true;
            dlg.reject();
        });
        const bool accepted = dlg.exec() == QDialog::Accepted;
        // The edit's text is written back even on Cancel, so the caller's folder changes either
        // way; only the return value says whether to send.
        folder = spath(edit->text());
        // True only for OK with a non-empty path.
        if (!browsing) return accepted && !folder.empty();
        // Browse: the chooser, then the dialog again with what was chosen.
        const std::string chosen = BrowseForFolder(parent);
        // A cancelled chooser keeps what was typed.
        if (!chosen.empty()) folder = chosen;
    }
}

void TShFilelistView::SendToAnyFolder(const std::string& folder) {
    if (folder.empty()) return;
    // Each selected file is copied on its own into the folder under its own name; folders are
    // skipped.
    for (QTreeWidgetItem* row : SelectedRows())
        if (RowKind(row) == "file")
            ShellFileOperation(TShellOp::Copy, {RowPath(row)}, AddSlash(folder) + nameOf(RowPath(row)));
}

bool TShFilelistView::SendToEntry(const std::string& desktopFile) {
    const DesktopEntry e = readDesktopEntry(desktopFile);
    std::vector<std::string> files;
    for (QTreeWidgetItem* row : SelectedRows())
        if (RowKind(row) == "file") files.push_back(RowPath(row));
    // Nothing is sent when no file is selected.
    if (files.empty()) return false;
    if (e.type == "Link") {
        const std::string target = localPathOfUrl(e.url);
        const std::string root = DriveRootOf(ListDrives(), target);
        // A removable target must be ready before any copy.
        if (platform::driveKind(target) == platform::DriveKind::Removable && !CheckDriveReady(root, true))
            return false;
        bool all = true;
        for (const auto& f : files)
            all = ShellFileOperation(TShellOp::Copy, {f}, AddSlash(target) + nameOf(f)) && all;
        return all;
    }
    // A program that takes one file (%f, %u) runs once per file.
    const bool single = e.exec.find("%f") != std::string::npos || e.exec.find("%u") != std::string::npos;
    // single is judged by a plain search of the Exec text; each run then gets either one file or
    // all of them.
    std::vector<std::vector<std::string>> runs;
    if (single)
        for (const auto& f : files) runs.push_back({f});
    else
        runs.push_back(files);
    bool all = true;
    for (const auto& run : runs) {
        const auto args = execArguments(e.exec, run);
        // A line that does not parse stops the sending; runs already started are not undone.
        if (!args) return false;
        // The first argument is the program, and the rest are passed to it, started in the first
        // file's folder.
        const std::vector<std::string> rest(args->begin() + 1, args->end());
        all = ShellStartProgram(args->front(), rest, folderOf(run.front())) && all;
    }
    return all;
}

// ================================================================ menu and keys

QAction* TShFilelistView::MenuItem(const QString& name) const {
    return FMenu->Item(name);
}

void TShFilelistView::UpdateMenu() {
    // The menu states follow the selection at the time the menu opens.
    const auto rows = SelectedRows();
    const bool any = !rows.empty();
    for (const char* name :
         {"ItemOpen", "SubMenuSend", "ItemOpCut", "ItemOpCopy", "ItemDelete", "ItemFileAttr"})
        if (QAction* a = MenuItem(name)) a->setEnabled(any);
    // View and send-as-contents judge by the topmost selected row's extension.
    const std::string ext = any ? extensionOf(RowPath(rows[0])) : std::string();
    MenuItem("ItemView")->setEnabled(any && viewable(ext));
    // Paste depends on the clip list only, not on the selection.
    MenuItem("ItemOpPaste")->setEnabled(!ClipList.empty());
    MenuItem("ItemRename")->setEnabled(rows.size() == 1);
    MenuItem("ItemFolder")->setEnabled(!IsDriveView());
    // Send_To1 is clipboard-as-contents: it is enabled for one row that View handles, or for a
    // .WMF.
    if (QAction* contents = FSendMenu->findChild<QAction*>("Send_To1"))
        contents->setEnabled(rows.size() == 1 && (viewable(ext) || ext == ".WMF"));
}

void TShFilelistView::MenuClick(QAction* item) {
    const QString name = item->objectName();
    if (name == "ItemOpen")
        OpenSelected();
    else if (name == "ItemView")
        ViewSelected();
    else if (name == "ItemOpCut")
        CutCopy(true);
    else if (name == "ItemOpCopy")
        CutCopy(false);
    else if (name == "ItemOpPaste")
        Paste();
    else if (name == "ItemRename")
        RenameSelected();
    else if (name == "ItemDelete")
        DeleteSelected();
    else if (name == "ItemFileAttr")
        AttributesSelected();
    else if (name == "ItemFolder")
        NewFolder();
    else if (name == "Send_To0") {
        std::string folder = FDirectory;
        if (AskSendToFolder(this, folder)) SendToAnyFolder(folder);
    } else if (name == "Send_To1") {
        const auto rows = SelectedRows();
        if (rows.size() != 1) return;
        const std::string path = RowPath(rows[0]), ext = extensionOf(path);
        auto* mime = new QMimeData;
        // .BMP and .WMF go to the clipboard as an image; other files go as their bytes read as
        // UTF-8 text, or as nothing when the file cannot be read.
        if (ext == ".BMP" || ext == ".WMF")
            mime->setImageData(QImage(qpath(path)));
        else if (auto bytes = platform::readWholeFile(path))
            mime->setText(
                QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
        // The clipboard takes ownership of the mime data.
        QApplication::clipboard()->setMimeData(mime);
    } else if (name == "Send_To2") {
        QStringList names;
        // The full paths of all selected rows, folders included, one per line.
        for (QTreeWidgetItem* row : SelectedRows()) names << qpath(RowPath(row));
        QApplication::clipboard()->setText(names.join("\n"));
    } else if (name.startsWith("Send_To") && item->data().isValid()) {
        SendToEntry(spath(item->data().toString()));
    }
}

void TShFilelistView::contextMenuEvent(QContextMenuEvent* e) {
    if (!FPopUpMenuEnabled) return;
    // Sets the menu items for the current selection before showing the menu.
    UpdateMenu();
    FMenu->PopUpAt(e->globalPos());
}

void TShFilelistView::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeWidgetItem* row = itemAt(e->position().toPoint());
    // A double click on empty space keeps the tree's default handling.
    if (!row) return QTreeWidget::mouseDoubleClickEvent(e);
    // With DblClickToOpen off, only the parent row still moves up; other rows go to the OnDblClick
    // callback.
    if (DblClickToOpen)
        OpenRow(row);
    else if (IsParentRow(row))
        OneLevelUp();
    else if (OnDblClick)
        OnDblClick(this);
}

void TShFilelistView::keyPressEvent(QKeyEvent* e) {
    // Only Shift, Ctrl and Alt count; the keypad and meta flags are masked off.
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == Qt::ControlModifier) {
        switch (e->key()) {
        case Qt::Key_C:
            // Ctrl+C keeps the clip list when nothing is selected, while Ctrl+X always rebuilds
            // it, leaving it empty with no selection.
            if (!SelectedRows().empty()) CutCopy(false);
            return;
        case Qt::Key_X:
            CutCopy(true);
            return;
        case Qt::Key_V:
            Paste();
            return;
        case Qt::Key_O:
            OpenSelected();
            return;
        case Qt::Key_F:
            ViewSelected();
            return;
        case Qt::Key_N:
            NewFolder();
            return;
        default:
            break;
        }
    }
    // Plain keys are handled only while no cell is being edited, so Return, Escape and F2 reach
    // the rename editor.
    if (mods == Qt::NoModifier && state() != QAbstractItemView::EditingState) {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenSelected();
            return;
        case Qt::Key_Backspace:
            OneLevelUp();
            return;
        case Qt::Key_Escape:
            if (FCombo && FCombo->DroppedDown()) FCombo->DropDown();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // OnClick runs before the base class moves the current row, since this case breaks
            // instead of returning.
            if (OnClick) OnClick(this);
            break;
        case Qt::Key_Delete:
            DeleteSelected();
            return;
        case Qt::Key_F2:
            RenameSelected();
            return;
        case Qt::Key_F3:
            // The desktop's search is not ours to start; the folder opens instead.
            if (!IsDriveView()) ShellOpenFile("find", DelSlash(FDirectory));
            return;
        case Qt::Key_F4:
            if (FCombo) {
                // F4 drops the combo down and, when it is open, gives focus to its tree.
                FCombo->DropDown();
                if (FCombo->DroppedDown()) FCombo->Tree->setFocus();
            }
            return;
        case Qt::Key_F5:
            Refill();
            return;
        default:
            break;
        }
    }
    // Keys not handled above, including other Ctrl keys, go to the tree's default handling.
    QTreeWidget::keyPressEvent(e);
}
