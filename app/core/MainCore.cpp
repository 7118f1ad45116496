/*
 * Holds the window's state and logic apart from any toolkit: settings and history kept in an ini
 * file, the enabled-command map, status panels, the row list with its images, sorting and
 * selection, and the paths that open, create and close archives. OpenArchive sends .zip and .exe
 * files to the zip front-end and everything else to the lister; the zip front-end's directory
 * updates rebuild Rows through GridDel, GridAdd and GetImgList, while a lister run goes Activate,
 * one Read per entry, Totals, Deactivate. Each row is a TListRow pointing into FListEntries, which
 * either reads the zip back end's names directly or owns copied entries, so its Reset unseats
 * every row. Changes reach the window only through the Changed notifications, and FormCreate must
 * run before settings and history are used.
 */
#include "app/core/MainCore.h"

#include <algorithm>
#include <new>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/Launcher.h"
#include "app/core/ListFormat.h"
#include "archive/aeMsgs.h"
#include "zipdll/ZipMsgs.h"
#include "platform/fileio.h"
#include "platform/ui_hooks.h"
#include "common/PathParts.h"
#include "common/SafePath.h"

using pvcommon::ExtensionOf;
using pvcommon::FileNamePart;
using pvcommon::FolderPart;
using pvcommon::LowerAscii;

namespace fs = std::filesystem;

namespace {

// A file of that name in `folder`, whatever the case of its letters.
bool fileExistsNoCase(const std::string& folder, const std::string& name) {
    // An empty folder means the current directory.
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return false;
    bool found = false;
    std::string want = LowerAscii(name);
    while (dirent* e = ::readdir(d)) {
        // Names are compared lower-cased and the match must then be a file, not a folder; e.g.
        // folder "/opt/pv" with entry "ZipDll.DLL" checks "/opt/pv/ZipDll.DLL" and matches
        // "zipdll.dll".
        if (LowerAscii(e->d_name) == want &&
            platform::fileExists((folder.empty() || folder.back() == '/' ? folder : folder + "/") +
                                 e->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// HOME when set and non-empty, else the root; the result always ends in '/'.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "/";
    if (h.back() != '/') h += '/';
    return h;
}

// True only for the exact text "1": a stored "true" or "2" reads as false.
bool flag(const TIniFile& ini, const char* section, const char* key, const char* def) {
    return ini.ReadString(section, key, def) == "1";
}

} // namespace

// Either back end may be null: a null one is not bound, and every later use checks for it. All
// commands start disabled until an archive is opened or created.
TMainCore::TMainCore(std::unique_ptr<TZipBackend> zip, std::unique_ptr<TListerBackend> lister)
    : FZip(std::move(zip)), FLister(std::move(lister)) {
    if (FZip) BindComponentEvents(*FZip);
    ExtractorFactory = [](int arcType) { return CreateLiveExtractor(arcType); };
    PackerFactory = [](int packerKind) { return CreateLivePacker(packerKind); };
    if (FLister) BindComponentEvents(*FLister);
    EnableItems({.disableAll = true});
}

TMainCore::~TMainCore() {
    // The back ends must not call into a half-destroyed window.
    if (FZip) {
        FZip->OnDirUpdate = nullptr;
        FZip->OnMessage = nullptr;
        FZip->OnProgress = nullptr;
        FZip->OnExtractOverwrite = nullptr;
        FZip->OnPasswordError = nullptr;
        FZip->OnCRC32Error = nullptr;
        FZip->OnFileWritten = nullptr;
    }
    FCurrentUnpacker.reset();
    if (FLister) {
        FLister->OnActivate = nullptr;
        FLister->OnRead = nullptr;
        FLister->OnTotals = nullptr;
        FLister->OnDeactivate = nullptr;
        FLister->OnError = nullptr;
        FLister->OnNextVolume = nullptr;
    }
}

// An empty path stays empty rather than becoming "/".
std::string TMainCore::AppendSlash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

// ---------------------------------------------------------------- start-up and settings

void TMainCore::FormCreate(const std::string& programPath) {
    // The order matters: the settings are read before the folder checks below, because those
    // checks correct FTempFolder, FExtractFolder and FOpenFolder as loaded.
    FMultiExtRunning = FListBusy = FAskPassword = false;
    FHandlerKind = hkNone;
    FProgramFolder = AppendSlash(FolderPart(programPath));

    // The registry value that tells the desktop integration where the program lives.
    FRegistry = std::make_unique<TIniFile>(pvRegistryFile());
    FRegistry->WriteString(kRegistryAppKey, "App", programPath);

    FIni = std::make_unique<TIniFile>(pvConfigFolder() + "pvsettings.ini");
    LoadSettings();
    LoadHistory();

    FSpecialExtractRunning = false;
    FSortDescending = false;
    FSelectedSize = 0;
    FAddFiles.clear();
    FExcludeSpecs.clear();
    FPacker = TPackerId::None;
    FTestRunning = false;
    ExtIconCache.clear();

    // Temp folder: the configured one when it exists, else the system's.
    const char* tmp = std::getenv("TMPDIR");
    // E.g. with TMPDIR unset the work folder is "/tmp/"; a configured "/var/pv" that exists then
    // replaces it as "/var/pv/", while one that does not exist is overwritten in memory with
    // "/tmp/". AppendSlash makes "/tmp" and "/tmp/" compare equal.
    FWorkTempFolder = AppendSlash(tmp && *tmp ? tmp : "/tmp");
    if (AppendSlash(FTempFolder) != FWorkTempFolder) {
        if (platform::dirExists(FTempFolder))
            FWorkTempFolder = AppendSlash(FTempFolder);
        else
            FTempFolder = FWorkTempFolder;
    }
    // Missing folders fall back to the home folder, which is also the default for folder settings.
    if (!platform::dirExists(FExtractFolder)) FExtractFolder = homeFolder();
    if (!platform::dirExists(FOpenFolder)) FOpenFolder = homeFolder();

    // The zip libraries: beside the program when both are there, else in the program's
    // library folder (where an installed program keeps its private libraries).
    std::error_code ec;
    // weakly_canonical reports failure through ec and then gives an empty path, in which case the
    // plain joined string is used instead.
    fs::path libDir = fs::weakly_canonical(fs::path(FProgramFolder) / ".." / "lib" / "parvex", ec);
    FSystemFolder = AppendSlash(libDir.empty() ? FProgramFolder + "../lib/parvex" : libDir.string());
    // Both libraries must sit beside the program, in any letter case, for that folder to win; one
    // alone is not enough.
    if (fileExistsNoCase(FProgramFolder, "zipdll.dll") && fileExistsNoCase(FProgramFolder, "unzdll.dll"))
        FDllFolder = FProgramFolder;
    else
        FDllFolder = FSystemFolder;
    // The library folder is set before either library loads.
    if (FZip) {
        FZip->SetDLLDirectory(FDllFolder);
        FZip->LoadZipDll();
        FZip->LoadUnzDll();
    }
    ItemsChanged();
    StatusChanged();
    CaptionChanged();
}

// Each row binds a key to a member through a pointer, so LoadSettings and SaveStatesToReg both
// walk this one table and a new setting needs only a row here. The pointer's type must fit the
// kind: skFlag and skNumber take bool*, skInteger int*, skString and skFolder std::string*; any
// other pairing makes std::get throw.
std::vector<TSettingKey> TMainCore::SettingsTable() {
    using K = TSettingKey;
    // Keys written back at shut-down come first within their section, in the order they
    // are written; the others are only read.
    std::vector<TSettingKey> t = {
        {"Visual", "RowSelect", K::skFlag, "0", true, &FRowSelect},
        {"Visual", "GridLines", K::skFlag, "0", true, &FGridLines},
        {"Visual", "SingleClick", K::skFlag, "1", true, &FSingleClick},
        {"Visual", "MousePoint", K::skFlag, "1", true, &FMousePoint},
        {"Visual", "AlwaysUnder", K::skFlag, "0", true, &FAlwaysUnder},
        {"Directories", "Open", K::skFolder, "", true, &FOpenFolder},
        {"Directories", "Extract", K::skFolder, "", true, &FExtractFolder},
        // Unset, the temp folder is the system's (never the home folder itself).
        {"Directories", "Temp", K::skString, "", false, &FTempFolder},
        {"Directories", "optFavFolder", K::skFolder, "", false, &FFavFolder},
        {"Settings", "optZipDirs", K::skFlag, "1", true, &FOptZipDirs},
        {"Settings", "optOverwrite", K::skFlag, "1", true, &FOptOverwrite},
        {"Settings", "optUpdate", K::skFlag, "1", true, &FOptUpdate},
        {"Settings", "optTest", K::skFlag, "1", true, &FOptTest},
        {"Settings", "OpenLast", K::skFlag, "1", false, &FOpenLast},
        {"Settings", "ExtractLast", K::skFlag, "1", false, &FExtractLast},
        {"Settings", "DefaultTemp", K::skFlag, "1", false, &FDefaultTemp},
        {"Settings", "View", K::skInteger, "2", false, &FViewerKind},
        {"Settings", "ViewProg", K::skString, "", false, &FViewerProgram},
        {"Settings", "HexViewer", K::skString, "", false, &FHexViewer},
        {"Settings", "Packrate", K::skInteger, "7", false, &FPackRate},
        {"AppOpt", "Height", K::skInteger, "471", true, &FWindowHeight},
        {"AppOpt", "Width", K::skInteger, "593", true, &FWindowWidth},
        {"AppOpt", "Left", K::skInteger, "100", true, &FWindowLeft},
        {"AppOpt", "Top", K::skInteger, "100", true, &FWindowTop},
        {"Mail", "InternalMail", K::skFlag, "1", true, &FInternalMail},
        {"Mail", "MailHost", K::skString, "", true, &FMailHost},
        {"Mail", "MailUserID", K::skString, "", true, &FMailUserID},
        {"Mail", "MailName", K::skString, "", true, &FMailName},
        {"Mail", "MailAddress", K::skString, "", true, &FMailAddress},
        {"Toolbar", "tbVisible", K::skNumber, "1", true, &FToolbarShown},
        {"Toolbar", "sbVisible", K::skNumber, "1", true, &FStatusBarShown},
        {"Toolbar", "Docked", K::skString, "pvDockTop", false, &FToolbarDocked},
        {"Toolbar", "Left", K::skInteger, "0", false, &FToolbarLeft},
        {"Toolbar", "Top", K::skInteger, "0", false, &FToolbarTop},
        {"Toolbar", "Width", K::skInteger, "0", false, &FToolbarWidth},
        {"Update", "CheckNewVersion", K::skNumber, "1", true, &FCheckNewVersion},
    };
    // One key per shown column, named by position, so FColumnShown may have no more than seven
    // elements; these keys are read but never written back.
    static const char* const columns[7] = {"Size", "Packed", "Ratio", "Date", "CRC", "Attributes", "Path"};
    for (size_t i = 0; i < FColumnShown.size(); ++i)
        t.push_back({"ZipList", columns[i], K::skNumber, "1", false, &FColumnShown[i]});
    return t;
}

void TMainCore::LoadSettings() {
    const TIniFile& ini = *FIni;
    const std::string home = homeFolder();
    for (const TSettingKey& k : SettingsTable()) {
        switch (k.kind) {
        // skFlag needs the exact text "1", while skNumber below accepts any non-zero integer; both
        // are written back by WriteBool.
        case TSettingKey::skFlag:
            *std::get<bool*>(k.field) = flag(ini, k.section, k.key, k.def);
            break;
        case TSettingKey::skNumber:
            *std::get<bool*>(k.field) = ini.ReadInteger(k.section, k.key, std::atoll(k.def)) != 0;
            break;
        case TSettingKey::skInteger:
            *std::get<int*>(k.field) = int(ini.ReadInteger(k.section, k.key, std::atoll(k.def)));
            break;
        case TSettingKey::skString:
            *std::get<std::string*>(k.field) = ini.ReadString(k.section, k.key, k.def);
            break;
        // A folder's default is the home folder; the table's def text is not used.
        case TSettingKey::skFolder:
            *std::get<std::string*>(k.field) = ini.ReadString(k.section, k.key, home);
            break;
        }
    }
}

void TMainCore::LoadHistory() {
    // History slots run 1 to 5; slot 0 is never read or written here.
    for (int i = 1; i <= 5; ++i) {
        FOpenHistory[i] = FIni->ReadString("History", "Open" + std::to_string(i), "");
        FExtHistory[i] = FIni->ReadString("History", "Ext" + std::to_string(i), "");
    }
    HistoryChanged();
}

// Without an ini file, as before FormCreate, nothing is written; otherwise only rows marked saved
// are written, in table order.
void TMainCore::SaveStatesToReg() {
    if (!FIni) return;
    TIniFile& ini = *FIni;
    for (const TSettingKey& k : SettingsTable()) {
        if (!k.saved) continue;
        switch (k.kind) {
        case TSettingKey::skFlag:
        case TSettingKey::skNumber:
            ini.WriteBool(k.section, k.key, *std::get<bool*>(k.field));
            break;
        case TSettingKey::skInteger:
            ini.WriteInteger(k.section, k.key, *std::get<int*>(k.field));
            break;
        case TSettingKey::skString:
        case TSettingKey::skFolder:
            ini.WriteString(k.section, k.key, *std::get<std::string*>(k.field));
            break;
        }
    }
}

// All five slots are written, empty ones included, so every slot in the file matches memory.
void TMainCore::WriteEDir() {
    if (!FIni) return;
    for (int i = 1; i <= 5; ++i) {
        FIni->WriteString("History", "Open" + std::to_string(i), FOpenHistory[i]);
        FIni->WriteString("History", "Ext" + std::to_string(i), FExtHistory[i]);
    }
}

// Settings are saved before the archive closes; closing also settles a pending replacement of an
// overwritten archive, and the libraries are unloaded only after both.
void TMainCore::FormDestroy() {
    SaveStatesToReg();
    CloseArchive(); // also deletes the files extracted for viewing
    RemovePrivateTemp();
    if (FZip) FZip->UnloadDlls();
    ExtIconCache.clear();
}

// ---------------------------------------------------------------- history

void TMainCore::AddOpenHistory(const std::string& path) {
    // A path already listed leaves the order as it is rather than moving to the top. Otherwise
    // each entry shifts down and slot 5 falls off: [a,b,c,d,e] plus f gives [f,a,b,c,d].
    for (int i = 1; i <= 5; ++i)
        if (FOpenHistory[i] == path) return;
    for (int i = 5; i > 1; --i) FOpenHistory[i] = FOpenHistory[i - 1];
    FOpenHistory[1] = path;
    HistoryChanged();
}

void TMainCore::AddExtHistory(const std::string& path) {
    for (int i = 1; i <= 5; ++i)
        if (FExtHistory[i] == path) return;
    for (int i = 5; i > 1; --i) FExtHistory[i] = FExtHistory[i - 1];
    FExtHistory[1] = path;
    HistoryChanged();
}

// ---------------------------------------------------------------- status and captions

void TMainCore::SetCaptionFor(const std::string& name) {
    Caption = "Parvex 2000 - " + name;
    CaptionChanged();
}

// Adds two empty panels when fewer than two exist, so a list of one panel grows to three.
void TMainCore::EnsureStatusPanels() {
    if (StatusPanels.size() < 2) {
        StatusPanels.push_back("");
        StatusPanels.push_back("");
    }
    StatusChanged();
}

// An index beyond the panels is ignored without notifying.
void TMainCore::SetPanel(size_t index, const std::string& text) {
    if (index >= StatusPanels.size()) return;
    StatusPanels[index] = text;
    StatusChanged();
}

// Byte totals become KB by dividing by 1024 and passing the quotient to RoundEven before display.
std::string TMainCore::TotalsText(int64_t count, int64_t unpacked, int64_t packed) const {
    // Grouped as the list's columns are, so that the totals read like the rows above them.
    return "Total " + DisplaySize(count) + " files, " + DisplaySize(RoundEven(double(unpacked) / 1024.0)) +
           " KB [" + DisplaySize(RoundEven(double(packed) / 1024.0)) + " KB]";
}

void TMainCore::ClearInstaller() {
    FInstallerPresent = false;
    SetupShown = false;
    // The Install command is switched off directly here, outside EnableItems.
    ItemEnabled[cmd::Install] = false;
    SetupSeparatorWidth = 142;
}

// ---------------------------------------------------------------- enabling

bool TMainCore::IsEnabled(const std::string& item) const {
    // A command never entered in the map counts as disabled.
    auto it = ItemEnabled.find(item);
    return it != ItemEnabled.end() && it->second;
}

// Only the groups named by the flags are switched; other commands keep their state. Enabling runs
// before disableAll, so a state with both ends with those groups off, and created or opened then
// turns Properties and CreateShortcut back on. The Install entry is created as false if absent so
// later lookups find it.
void TMainCore::EnableItems(const TItemState& st) {
    static const char* const dItems[] = {
        cmd::Extract,      cmd::ExtractTo,   cmd::ExtractHere, cmd::ExtractFav,      cmd::MailArchive,
        cmd::FindFiles,    cmd::UUEncode,    cmd::Checkout,    cmd::OpenItem,        cmd::View,
        cmd::Test,         cmd::SelectAll,   cmd::DeselectAll, cmd::InvertSelection, cmd::DeleteArchive,
        cmd::CloseArchive, cmd::CopyArchive, cmd::MoveArchive, cmd::RenameArchive};
    static const char* const cItems[] = {cmd::ExeToZip, cmd::MakeExe, cmd::Comment, cmd::Rename,
                                         cmd::WriteZipSpan};
    static const char* const eItems[] = {cmd::Delete, cmd::Add};
    if (st.archiveItems) {
        for (const char* n : dItems) ItemEnabled[n] = true;
        if (st.zipTools) {
            // An .exe archive offers conversion back to zip; any other zip offers making an
            // executable.
            ItemEnabled[FIsExeArchive ? cmd::ExeToZip : cmd::MakeExe] = true;
            ItemEnabled[cmd::Comment] = ItemEnabled[cmd::Test] = ItemEnabled[cmd::Rename] = true;
            ItemEnabled[cmd::WriteZipSpan] = true;
        }
    }
    if (st.writable)
        for (const char* n : eItems) ItemEnabled[n] = true;
    if (st.disableAll) {
        for (const char* n : dItems) ItemEnabled[n] = false;
        for (const char* n : cItems) ItemEnabled[n] = false;
        for (const char* n : eItems) ItemEnabled[n] = false;
        ItemEnabled[cmd::Properties] = ItemEnabled[cmd::CreateShortcut] = false;
    }
    if (st.created || st.opened) ItemEnabled[cmd::Properties] = ItemEnabled[cmd::CreateShortcut] = true;
    if (!ItemEnabled.count(cmd::Install)) ItemEnabled[cmd::Install] = false;
    ItemsChanged();
}

// Only the AllEnabled flag changes; the per-command map is left intact, so EnableAll brings back
// exactly the earlier states.
void TMainCore::DisableAll() {
    AllEnabled = false;
    ItemsChanged();
}

void TMainCore::EnableAll() {
    AllEnabled = true;
    ItemsChanged();
}

void TMainCore::InitExtraMenus() {
    // The caption names the folder the command extracts to ("x.tar.gz" -> "x.tar/").
    ExtractToCaption = "Extract to " + ExtractToFolder();
    ExtractHereCaption = "Extract to " + FolderPart(FArchiveFile);
    ItemsChanged();
}

// ---------------------------------------------------------------- open, create, close

void TMainCore::OpenArchive(const std::string& path) {
    // The handler is chosen from the extension alone, in any case: ".zip" and ".exe" go to the zip
    // front-end, everything else, no extension included, to the lister.
    const std::string ext = LowerAscii(ExtensionOf(path));
    FIsExeArchive = ext == ".exe";
    FHandlerKind = (ext == ".zip" || ext == ".exe") ? hkZipFront : hkLister;
    FPacker = TPackerId::None;
    ClearInstaller();

    // The handler kind is set before the previous archive closes; CloseArchive empties both back
    // ends, so it does not depend on that kind.
    if (FArchiveOpen) CloseArchive();

    // A name that is no file cannot be listed: say so and leave the window as it is,
    // rather than showing an empty "archive" and putting it into the history.
    if (!path.empty() && !platform::fileExists(path)) {
        std::string why;
        if (FHandlerKind == hkZipFront)
            why = platform::dirExists(path) ? "Zip file could not be opened" : "Input file does not exist";
        else
            why = platform::dirExists(path) ? "Error opening file" : "File not found";
        platform::messageBox("Error", path + "  -  " + why, platform::MsgType::Error, platform::mbOK);
        FHandlerKind = hkNone;
        ItemsChanged();
        return;
    }

    std::error_code ec;
    if (!path.empty())
        fs::current_path(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path(), ec);
    EnsureStatusPanels();

    if (FHandlerKind == hkZipFront) {
        if (path.empty()) {
            CloseArchive();
            return;
        }
        // While FOpeningZip is set an invalid-zip message during the directory read only sets
        // FInvalidZipSeen (see pvZipFrontMessage), and the question is asked further down.
        FOpeningZip = true;
        FInvalidZipSeen = false;
        if (FZip) FZip->SetZipFileName(path);
        FOpeningZip = false;
        EnableItems({.opened = true, .zipTools = true, .archiveItems = true, .writable = true});
    } else {
        OpenWithLister(path);
    }
    FArchiveFile = path;
    FArchiveOpen = true;
    FArchiveName = FileNamePart(path);
    SetCaptionFor(FArchiveName);
    SetPanel(0, path);
    FOpenFolder = FolderPart(path);
    // FArchiveDrive is the path's first character.
    FArchiveDrive = path.substr(0, 1);

    AddOpenHistory(path);
    WriteEDir();
    InitExtraMenus();

    // Asked once the archive is open, not from inside the directory read, so that "Yes"
    // closes an archive that is fully open rather than one half-way through opening.
    if (FInvalidZipSeen) {
        FInvalidZipSeen = false;
        AskFixInvalidZip();
        return;
    }

    if (FHandlerKind == hkLister && FLister && FLister->TypeInfo().Encoded) {
        auto answer = platform::messageBox(
            "Question",
            "This is an encoded archive. \n\rDo you want to extract it to the temp foler and open it?",
            platform::MsgType::Confirmation, platform::mbYes | platform::mbNo);
        // Decoding needs a path still loaded in the lister, an extractor for its type and at least
        // one row, since the inner file's name comes from the first row.
        if (answer == platform::ModalResult::Yes && !FLister->ArchiveFile().empty() && SelectUnpacker() &&
            !Rows.empty()) {
            // Into a folder of this run's own, never a shared one with overwrite.
            std::string folder = PrivateTempFolder();
            // On an empty folder or a failed extraction the encoded archive stays open as it is.
            if (folder.empty() || !ExtractAllTo(folder)) return;
            // The decoded file keeps the name the encoded text carries, which need not be
            // the encoded file's own ("tz.uue" may hold "t.zip").
            const auto carried = pvcommon::SafeRelativePath(Rows.front().StoredName());
            // When the stored name gives no safe relative path, inner is the folder itself, and
            // the reopen below reports it as not a file.
            const std::string inner = folder + (carried ? FileNamePart(*carried) : std::string());
            CloseArchive();
            OpenArchive(inner);
        }
    }
}

void TMainCore::OpenWithLister(const std::string& path) {
    BeginListUpdate();
    FListErrorCode = 0;
    FListErrorText.clear();
    bool ok = true;
    if (FLister) {
        FLister->SetFileSpec("*.*");
        if (!path.empty()) {
            FLister->SetArchiveFile(path);
            // Activate may leave list updates begun without their end; remembering the depth lets
            // the loop below close exactly the surplus.
            const int depth = FListUpdateDepth;
            ok = FLister->Activate();
            // A run that failed before or without its deactivation still leaves the
            // list and the commands usable.
            while (FListUpdateDepth > depth) EndListUpdate();
            // A multi-extraction keeps everything disabled while its progress window stays.
            if (!AllEnabled && !(FMultiExtRunning && StatForm.Visible)) EnableAll();
        }
    } else if (!path.empty()) {
        // Without a lister any non-empty path fails with the unknown-type error.
        ok = false;
        RememberListError(kMsgUnknownType, "Unknown file type");
    }
    // Write commands follow the lister's type info; with no lister they stay off.
    bool writable = FLister && FLister->TypeInfo().Writable;
    EnableItems({.opened = true, .archiveItems = true, .writable = writable});
    ShowTotals();
    EndListUpdate();
    RowsChanged();
    // A listing that ended in an error would otherwise look like an empty archive.
    if ((!ok || FListOutOfMemory) && !path.empty()) {
        std::string text = FListErrorText.empty() ? std::string("Unknown file type") : FListErrorText;
        platform::messageBox("Error", path + "  -  " + text, platform::MsgType::Error, platform::mbOK);
    }
}

void TMainCore::CloseLister() {
    if (FLister) FLister->SetArchiveFile("");
}

// Only lister archives take totals here; the file count is the number of rows read, not a figure
// from the lister.
void TMainCore::ShowTotals() {
    if (FHandlerKind != hkLister) return;
    FArchivePacked = FLister ? FLister->TotalPackedSize() : 0;
    FArchiveSize = FLister ? FLister->TotalUnpackedSize() : 0;
    if (!FArchiveFile.empty()) {
        FArchiveName = FileNamePart(FArchiveFile);
        SetCaptionFor(FArchiveName);
        SetPanel(0, FArchiveFile);
    }
    SetPanel(2, TotalsText(int64_t(Rows.size()), FArchiveSize, FArchivePacked));
}

void TMainCore::CreateArchive(std::string path, int archiveKind) {
    CloseArchive();
    EnsureStatusPanels();
    // A zip is made when the current handler already is the zip front-end or kind 1 is asked for,
    // whatever the kind otherwise says.
    if (FHandlerKind == hkZipFront || archiveKind == 1) {
        FHandlerKind = hkZipFront;
        FPacker = TPackerId::None; // a zip archive has no packer
        // ".zip" anywhere in the lower-cased path counts: "A.ZIP" and "x.zip.bak" get nothing
        // appended, while "x" becomes "x.zip".
        if (LowerAscii(path).find(".zip") == std::string::npos) path += ".zip";
        if (FZip) FZip->SetZipFileName(path);
        FArchiveFile = path;
        FArchiveOpen = true;
        EnableItems({.created = true, .zipTools = true, .archiveItems = true, .writable = true});
    } else {
        struct KindInfo {
            const char* ext;
            int packerKind;
        };
        // Indexed by archiveKind, of which only 2 to 7 are used; e.g. kind 6 gives packer 6 and
        // appends ".tar" unless present. A kind outside that range leaves FPacker None and the
        // path unchanged.
        static const KindInfo kinds[8] = {{"", 0},     {".zip", 0}, {".bh", 1},  {".cab", 2},
                                          {".lha", 5}, {".jar", 4}, {".tar", 6}, {".gz", 3}};
        FPacker = TPackerId::None;
        FHandlerKind = hkLister;
        if (archiveKind >= 2 && archiveKind <= 7) {
            FPacker = TPackerId(kinds[archiveKind].packerKind);
            if (LowerAscii(path).find(kinds[archiveKind].ext) == std::string::npos)
                path += kinds[archiveKind].ext;
        }
        FArchiveFile = path;
        FArchiveOpen = true;
        EnableItems({.created = true, .archiveItems = true, .writable = true});
    }
    FOpenFolder = FolderPart(path);
    FArchiveDrive = path.substr(0, 1);
    // The name as the file system has it: the caption, a desktop link, a mail subject and a
    // rename all take it from here.
    FArchiveName = FileNamePart(path);
    SetCaptionFor(FArchiveName);
    InitExtraMenus();
    SetPanel(0, path);
}

// FListBusy is held for the whole close so selection and directory-update events raised meanwhile
// are ignored; files extracted for viewing are deleted first.
void TMainCore::CloseArchive() {
    FListBusy = true;
    for (const std::string& f : ViewList) ::unlink(f.c_str());
    ViewList.clear();
    // More than two panels are cut back to one, which EnsureStatusPanels later grows to three.
    if (StatusPanels.size() > 2) StatusPanels.resize(1);
    // Both back ends are emptied: the handler kind may already name the next archive's.
    if (FZip && !FZip->ZipFileName().empty()) FZip->SetZipFileName("");
    if (FLister && !FLister->ArchiveFile().empty()) CloseLister();
    // A pending replacement is settled before FArchiveFile is cleared.
    ReplaceLaterOrRestore();
    FArchiveFile.clear();
    FArchiveOpen = false;
    BeginListUpdate();
    GridDel();
    EndListUpdate();
    EnableItems({.disableAll = true});
    ClearInstaller();
    StatusPanels[0] = "Ready";
    StatusChanged();
    Caption = "Parvex 2000";
    CaptionChanged();
    RowsChanged();
    FListBusy = false;
}

// If the target exists again the new archive was written and the backup is deleted; otherwise the
// backup is renamed back. E.g. a replaced a.zip to which nothing was ever added does not exist, so
// the old a.zip returns.
void TMainCore::ReplaceLaterOrRestore() {
    if (FReplacedBackup.empty()) return;
    if (platform::pathExists(FReplacedFile))
        ::unlink(FReplacedBackup.c_str()); // the new archive took its place
    else
        std::rename(FReplacedBackup.c_str(), FReplacedFile.c_str());
    FReplacedBackup.clear();
    FReplacedFile.clear();
}

// The packer kind comes from the open lister archive's type info; kind 0, also used when nothing
// is loaded, means no packer and shows the error.
bool TMainCore::SelectPacker() {
    FPacker = TPackerId::None;
    const int kind = FLister && !FLister->ArchiveFile().empty() ? FLister->TypeInfo().PackerKind : 0;
    if (kind != 0) {
        FPacker = TPackerId(kind);
        return true;
    }
    platform::messageBox("Error", "Compression not supported for this archive", platform::MsgType::Error,
                         platform::mbOK);
    return false;
}

// Any earlier extractor is dropped first, so a failure leaves FCurrentUnpacker null.
bool TMainCore::SelectUnpacker() {
    FCurrentUnpacker.reset();
    if (!FLister || FLister->ArchiveFile().empty() || !ExtractorFactory) return false;
    FCurrentUnpacker = ExtractorFactory(FLister->TypeInfo().ArcType);
    return FCurrentUnpacker != nullptr;
}

// ---------------------------------------------------------------- commands

void TMainCore::OpenChosenFile(const std::string& path) {
    // For a missing file only an OK box is shown; nothing is created.
    if (platform::fileExists(path))
        OpenArchive(path);
    else
        platform::messageBox("Parvex 2000", "This Archive doesn't exist. Do you want to create it now ?",
                             platform::MsgType::Information, platform::mbOK);
}

void TMainCore::NewArchiveChosen(const std::string& path, int filterIndex, bool confirmed) {
    if (path.empty()) return;
    // Filter 1 means zip; every other filter goes to the lister and CreateArchive's kind table.
    FHandlerKind = filterIndex == 1 ? hkZipFront : hkLister;
    FNewArchiveKind = filterIndex;
    if (platform::pathExists(path)) {
        if (!confirmed &&
            platform::messageBox("Confirm", "Overwrite Archiv :\r\r" + path + "?",
                                 platform::MsgType::Confirmation,
                                 platform::mbYes | platform::mbNo) != platform::ModalResult::Yes)
            return;
        CloseArchive(); // settles an earlier replacement before this one starts
        // The old file is moved aside, not deleted: it is gone for good only once the new
        // archive has been written over its name.
        std::string tmpl = FolderPart(path) + "." + FileNamePart(path) + ".replaced-XXXXXX";
        // mkstemp creates a unique placeholder beside the target, so the rename stays within one
        // folder; the placeholder is closed and the old file renamed over it. If either step fails
        // the placeholder is removed and nothing is created.
        int fd = mkstemp(tmpl.data());
        if (fd < 0 || (::close(fd), std::rename(path.c_str(), tmpl.c_str()) != 0)) {
            if (fd >= 0) ::unlink(tmpl.c_str());
            platform::messageBox("Error", path + "  -  Error opening file", platform::MsgType::Error,
                                 platform::mbOK);
            return;
        }
        CreateArchive(path, FNewArchiveKind);
        // The replacement is recorded only after CreateArchive, because CreateArchive first closes
        // the archive and would otherwise settle this replacement at once.
        FReplacedFile = path;
        FReplacedBackup = tmpl;
        return;
    }
    CreateArchive(path, FNewArchiveKind);
}

void TMainCore::OpenHistoryItem(int index) {
    // Valid slots are 1 to 5 and must be non-empty.
    if (index < 1 || index > 5 || FOpenHistory[index].empty()) return;
    std::string name = FOpenHistory[index];
    // CreateArchive treats a zip handler as zip whatever the kind, so setting the lister kind
    // keeps kind 2 from becoming a zip; OpenArchive picks the handler again from the extension.
    FHandlerKind = hkLister;
    if (platform::fileExists(name)) {
        CloseArchive();
        OpenArchive(name);
        return;
    }
    auto answer = platform::messageBox("Error", "This Archive doesn't exist. Do you want to create it now ?",
                                       platform::MsgType::Information, platform::mbYes | platform::mbNo);
    // Kind 2 takes the ".bh" row of CreateArchive's table.
    if (answer == platform::ModalResult::Yes) CreateArchive(name, 2);
}

// ---------------------------------------------------------------- rows

namespace {

// Shared empty name returned by reference for missing entries; being static it outlives every
// caller.
const std::string kNoName;

// The shown name and folder of a stored name: the name without its folder (zip rows: its
// first letter as stored, the rest in lower case) and the folder with its trailing '/'. A
// folder entry ("docs/sub/") shows the folder's own name, as stored, in the folder that
// holds it.
void splitStoredName(std::string_view stored, bool zipCaptions, std::string* caption, std::string* path) {
    size_t slash = stored.rfind('/');
    std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : stored.substr(0, slash + 1);
    // Only the last '/' was split, so a trailing '/' leaves the name empty: the folder's own '/'
    // is dropped and it is split again, e.g. "docs/sub/" gives name "sub" and folder "docs/".
    if (name.empty() && !folder.empty()) {
        const std::string_view own = folder.substr(0, folder.size() - 1);
        slash = own.rfind('/');
        name = slash == std::string_view::npos ? own : own.substr(slash + 1);
        folder = slash == std::string_view::npos ? std::string_view() : own.substr(0, slash + 1);
        zipCaptions = false;
    }
    if (caption) {
        caption->assign(name);
        if (zipCaptions)
            for (size_t i = 1; i < caption->size(); ++i)
                if ((*caption)[i] >= 'A' && (*caption)[i] <= 'Z')
                    (*caption)[i] = char((*caption)[i] - 'A' + 'a');
    }
    if (path) path->assign(folder);
}

// The lower-case extension of a stored name's last part, with its dot ("" for none).
void lowerExtension(std::string_view stored, std::string& ext) {
    // Only a dot after the last '/' counts: "a/b.TAR.GZ" gives ".gz", while "dir.x/file" gives "".
    ext.clear();
    const size_t dot = stored.rfind('.');
    const size_t slash = stored.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return;
    ext.assign(stored.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

// The last part of the stored name is `lower` whatever the case of its letters.
bool lastPartIs(std::string_view stored, std::string_view lower) {
    // `lower` must already be lower case. The match must start the name or follow a '/':
    // "docs/SETUP.EXE" matches "setup.exe", "mysetup.exe" does not.
    if (stored.size() < lower.size()) return false;
    const size_t at = stored.size() - lower.size();
    if (at > 0 && stored[at - 1] != '/') return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = stored[at + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool isFolderRow(const TListRow& r) {
    const std::string& stored = r.StoredName();
    // A row is a folder when its stored name ends in either slash or its attribute bit 0x10 is
    // set.
    return (!stored.empty() && (stored.back() == '/' || stored.back() == '\\')) || (r.Attr() & 0x10) != 0;
}

} // namespace

// Swapping with an empty vector frees the copied entries' memory, not just their count; rows made
// before no longer name their old entries after this.
void TListEntries::Reset(const TZipBackend* zip, bool zipCaptions, int crcDigits) {
    FZip = zip;
    std::vector<TItem>().swap(FItems);
    FZipCaptions = zipCaptions;
    FCrcDigits = crcDigits;
}

// The row holds a pointer to this container and an index, so it names its entry only until the
// next Reset.
TListRow TListEntries::Add(const TListEntry& e) {
    FItems.push_back({e.FileName, {e.UnpackedSize, e.PackedSize, e.FileDate, e.FileCRC, e.FileAttr}});
    return {this, uint32_t(FItems.size() - 1)};
}

size_t TListEntries::Count() const {
    // A negative count from the zip back end is treated as zero.
    return FZip ? size_t(std::max(0, FZip->Count())) : FItems.size();
}

const std::string& TListEntries::Name(uint32_t index) const {
    if (FZip) {
        // A back end without name references yields the shared empty name.
        const std::string* name = FZip->EntryNameRef(int(index));
        return name ? *name : kNoName;
    }
    return index < FItems.size() ? FItems[index].Name : kNoName;
}

TListEntries::TFacts TListEntries::Facts(uint32_t index) const {
    if (FZip) {
        // Out-of-range indexes give zeroed facts in both modes.
        if (index >= Count()) return {};
        const TListEntry e = FZip->EntryFacts(int(index));
        return {e.UnpackedSize, e.PackedSize, e.FileDate, e.FileCRC, e.FileAttr};
    }
    return index < FItems.size() ? FItems[index].Facts : TFacts{};
}

const std::string& TListRow::StoredName() const {
    return Source ? Source->Name(Entry) : kNoName;
}

std::string TListRow::Caption() const {
    std::string caption;
    if (Source) splitStoredName(StoredName(), Source->ZipCaptions(), &caption, nullptr);
    return caption;
}

std::string TListRow::Path() const {
    std::string path;
    splitStoredName(StoredName(), false, nullptr, &path);
    return path;
}

int64_t TListRow::Size() const {
    return Source ? Source->Facts(Entry).Size : 0;
}

int64_t TListRow::Packed() const {
    return Source ? Source->Facts(Entry).Packed : 0;
}

double TListRow::Date() const {
    return Source ? Source->Facts(Entry).Date : 0;
}

uint32_t TListRow::CRC() const {
    return Source ? Source->Facts(Entry).CRC : 0;
}

uint32_t TListRow::Attr() const {
    return Source ? Source->Facts(Entry).Attr : 0;
}

// Column order: name, size, packed, ratio, date, path, CRC, attributes; columns 0 to 5 are the
// ones SortRows can sort.
std::string TListRow::CellText(int column) const {
    if (!Source) return {};
    const TListEntries::TFacts f = Source->Facts(Entry);
    switch (column) {
    case 0:
        return Caption();
    case 1:
        return DisplaySize(f.Size);
    case 2:
        return DisplaySize(f.Packed);
    case 3:
        return FormatRatio(f.Packed, f.Size);
    case 4:
        return DisplayDateTime(f.Date);
    case 5:
        return Path();
    case 6: {
        const int digits = Source->CrcDigits();
        // With four digits only the low 16 bits are shown, e.g. 0x1234ABCD gives the digits of
        // 0xABCD.
        return IntToHexPad(digits == 4 ? (f.CRC & 0xFFFF) : f.CRC, digits);
    }
    case 7:
        return FormatAttributes(f.Attr);
    default:
        return {};
    }
}

void TMainCore::GridAdd() {
    FTotalSize = FTotalPacked = 0;
    // Totals are reset even without a back end, so the panels then show zero.
    if (!FZip) return;
    const int count = std::max(0, FZip->Count());
    // The rows read the front-end's own directory; a back end that keeps no names to read
    // has its entries copied once. (GridDel has emptied the list before.)
    const bool direct = count > 0 && FZip->EntryNameRef(0) != nullptr;
    Rows.clear();
    FListEntries.Reset(direct ? FZip.get() : nullptr, true, 8);
    Rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const TListRow r = direct ? TListRow{&FListEntries, uint32_t(i)} : FListEntries.Add(FZip->Entry(i));
        const std::string& stored = FListEntries.Name(r.Entry);
        if (lastPartIs(stored, "install.exe") || lastPartIs(stored, "setup.exe")) {
            FInstallerPresent = true;
            SetupShown = true;
            ItemEnabled[cmd::Install] = true;
            SetupSeparatorWidth = 95;
            // FInstallerRow is taken before the push, so it is this row's index; with several
            // installers the last one wins.
            FInstallerRow = int(Rows.size());
        }
        const TListEntries::TFacts f = FListEntries.Facts(r.Entry);
        Rows.push_back(r);
        FTotalSize += f.Size;
        FTotalPacked += f.Packed;
    }
    ItemsChanged();
}

void TMainCore::GridDel() {
    BeginListUpdate();
    bool hadSelection = FSelectedCount > 0;
    Rows.clear();
    FListEntries.Reset(nullptr, false, 8);
    FSelectedSize = 0;
    FSelectedCount = 0;
    // The selection panel text is reset only when something was selected.
    if (hadSelection && StatusPanels.size() > 1) StatusPanels[1] = "0 file(s) selected, 0 KB";
    SImages.clear();
    EndListUpdate();
    ImagesChanged();
    RowsChanged();
}

std::string TMainCore::ExtensionImageKeyName(const std::string& ext) {
    return LaunchIconName("x" + ext);
}

// Adds one image for an extension and caches its index under the lower-cased extension: ".exe"
// gets the program image, an extension with an icon name gets the archive image when listed below
// or its themed icon otherwise, and an empty extension or one without an icon name keeps a
// default-constructed key. An extension already cached returns -1 and adds nothing;
// AssignRowImages consults the cache first.
int TMainCore::GetExtIconIndex(const std::string& ext) {
    const std::string lower = LowerAscii(ext);
    for (auto& [cached, image] : ExtIconCache)
        if (cached == lower) return -1;
    static const char* const archiveExts[] = {".arc", ".arj", ".ace", ".bh",  ".cab", ".gz",  ".lha",
                                              ".lzh", ".jar", ".pak", ".pk3", ".rar", ".tar", ".uue",
                                              ".uu",  ".enc", ".xxe", ".z",   ".zoo", ".zip"};
    TImageKey key;
    std::string icon = ext.empty() ? std::string() : ExtensionImageKeyName(ext);
    if (ext == ".exe")
        key.kind = TImageKey::Program;
    else if (!icon.empty()) {
        bool archive = std::any_of(std::begin(archiveExts), std::end(archiveExts),
                                   [&](const char* a) { return ext == a; });
        if (archive)
            key.kind = TImageKey::Archive;
        else {
            key.kind = TImageKey::Themed;
            key.iconName = icon;
        }
    }
    int index = int(SImages.size());
    ExtIconCache.emplace_back(lower, index);
    SImages.push_back(key);
    return index;
}

void TMainCore::AssignRowImages() {
    // One pass: each extension's image is made the first time a row shows it.
    std::unordered_map<std::string, int> byExt;
    // byExt is seeded from the cache so extensions imaged earlier are reused, and every row's
    // image is settled in this one loop.
    for (const auto& [cachedExt, image] : ExtIconCache) byExt[cachedExt] = image; // the last one wins
    int folderImage = -1;
    std::string ext;
    for (TListRow& r : Rows) {
        if (isFolderRow(r)) {
            // All folder rows share one image, made at the first folder row.
            if (folderImage < 0) {
                folderImage = int(SImages.size());
                SImages.push_back({TImageKey::Folder, {}});
            }
            r.ImageIndex = folderImage;
            continue;
        }
        lowerExtension(r.StoredName(), ext);
        auto it = byExt.find(ext);
        if (it == byExt.end()) it = byExt.emplace(ext, GetExtIconIndex(ext)).first;
        r.ImageIndex = it->second;
    }
    ImagesChanged();
}

void TMainCore::GetImgList() {
    // Both the cache and the images are cleared first, so indexes from an earlier list are never
    // reused.
    ExtIconCache.clear();
    SImages.clear();
    AssignRowImages();
}

// ---------------------------------------------------------------- sorting

namespace {

int sign3(int r) {
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Doubles that do not compare, such as NaN, give 0 here and the tie-break decides.
template <typename T> int compare3(const T& x, const T& y) {
    return x < y ? -1 : (y < x ? 1 : 0);
}

// Equal keys fall back to the stored name and then to the archive's order, so the order
// is strict and the two directions are exact mirrors of each other.
int tieBreak(const TListRow& a, const TListRow& b) {
    const int r = sign3(a.StoredName().compare(b.StoredName()));
    return r != 0 ? r : compare3(a.Entry, b.Entry);
}

} // namespace

// Sortable columns are 0 to 5; any other returns 0 without a tie-break. Text columns compare
// lower-cased ASCII. SortRows precomputes these same keys, so the two must stay in step.
int TMainCore::CompareFiles(const TListRow& a, const TListRow& b) const {
    int r = 0;
    switch (FSortColumn) {
    case 0:
        r = sign3(LowerAscii(a.Caption()).compare(LowerAscii(b.Caption())));
        break;
    case 1:
        r = compare3(a.Size(), b.Size());
        break;
    case 2:
        r = compare3(a.Packed(), b.Packed());
        break;
    case 3:
        r = compare3(RatioPercent(a.Packed(), a.Size()), RatioPercent(b.Packed(), b.Size()));
        break;
    case 4:
        r = compare3(a.Date(), b.Date());
        break;
    case 5:
        r = sign3(LowerAscii(a.Path()).compare(LowerAscii(b.Path())));
        break;
    default:
        return 0;
    }
    if (r == 0) r = tieBreak(a, b);
    return FSortDescending ? -r : r;
}

void TMainCore::SortRows() {
    if (FSortColumn < 0 || FSortColumn > 5) return; // CRC and attributes do not sort
    const size_t n = Rows.size();
    // Rows keep their selection while they move, so the index the installer sits at is
    // found again afterwards.
    const bool installer = FInstallerRow >= 0 && FInstallerRow < int(n);
    // Entry indexes are unique within one list, so the installer row is found again by its Entry
    // after the move.
    const uint32_t installerEntry = installer ? Rows[size_t(FInstallerRow)].Entry : 0;
    // The keys CompareFiles compares, made once per row for this sort only: rows keep no
    // sort keys between sorts.
    std::vector<std::string> texts;
    std::vector<double> numbers;
    const bool byText = FSortColumn == 0 || FSortColumn == 5;
    if (byText) {
        texts.resize(n);
        for (size_t i = 0; i < n; ++i)
            texts[i] = LowerAscii(FSortColumn == 0 ? Rows[i].Caption() : Rows[i].Path());
    } else {
        numbers.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const TListRow& r = Rows[i];
            const TListEntries::TFacts f = r.Source ? r.Source->Facts(r.Entry) : TListEntries::TFacts{};
            // Sizes are exact as doubles far beyond any archive's (below 2^53 bytes).
            switch (FSortColumn) {
            case 1:
                numbers[i] = double(f.Size);
                break;
            case 2:
                numbers[i] = double(f.Packed);
                break;
            case 3:
                numbers[i] = RatioPercent(f.Packed, f.Size);
                break;
            default:
                numbers[i] = f.Date;
                break;
            }
        }
    }
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    const bool descending = FSortDescending;
    // An index sort over the precomputed keys; the comparator is a strict order, as std::sort
    // requires, because tieBreak ends on Entry, which differs between any two rows.
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        int r = byText ? sign3(texts[x].compare(texts[y])) : compare3(numbers[x], numbers[y]);
        if (r == 0) r = tieBreak(Rows[x], Rows[y]);
        return (descending ? -r : r) < 0;
    });
    std::vector<TListRow> sorted;
    sorted.reserve(n);
    for (uint32_t i : order) sorted.push_back(Rows[i]);
    Rows.swap(sorted);
    if (installer)
        for (size_t i = 0; i < n; ++i)
            if (Rows[i].Entry == installerEntry) FInstallerRow = int(i);
    SortChanged();
}

void TMainCore::ZipListColumnClick(int column) {
    // The sort uses the current direction, which is then flipped: starting from ascending as
    // FormCreate sets it, clicks on one column sort it ascending, then descending, then ascending.
    // The flip happens on every click, even one on a new column.
    FSortColumn = column;
    SortRows();
    // Columns that do not sort uncheck every sort item.
    CheckedSortItem = (column >= 0 && column <= 5) ? column : -1;
    FSortDescending = !FSortDescending;
    ItemsChanged();
}

void TMainCore::SortItemClick(int item) {
    ZipListColumnClick(item);
}

// ---------------------------------------------------------------- selection

int TMainCore::SelectedCount() const {
    return FSelectedCount;
}

void TMainCore::ZipListSelectItem(int row, bool selected) {
    // Busy lists and out-of-range rows are ignored, and a row already in the wanted state changes
    // nothing, so the count and size never take a row twice.
    if (FListBusy || row < 0 || row >= int(Rows.size())) return;
    TListRow& r = Rows[size_t(row)];
    if (r.Selected == selected) return;
    r.Selected = selected;
    FSelectedCount += selected ? 1 : -1;
    const int64_t size = r.Size();
    FSelectedSize += selected ? size : -size;
    if (!FSelectionBatch) UpdateSelectionPanel();
}

void TMainCore::UpdateSelectionPanel() {
    // E.g. 3 rows totalling 3072 bytes give "3 file(s) selected, 3 KB".
    if (StatusPanels.size() > 1)
        SetPanel(1, std::to_string(FSelectedCount) + " file(s) selected, " +
                        std::to_string(RoundEven(double(FSelectedSize) / 1024.0)) + " KB");
}

// Only rows within both the list and `wanted` change; the panel is refreshed once at the end
// instead of per row.
void TMainCore::ApplySelection(const std::vector<bool>& wanted) {
    FSelectionBatch = true;
    for (size_t i = 0; i < Rows.size() && i < wanted.size(); ++i) ZipListSelectItem(int(i), wanted[i]);
    FSelectionBatch = false;
    UpdateSelectionPanel();
}

void TMainCore::mmiSelAllClick() {
    ApplySelection(std::vector<bool>(Rows.size(), true));
}

void TMainCore::mmiDeSelAllClick() {
    ApplySelection(std::vector<bool>(Rows.size(), false));
}

void TMainCore::mmiInvSelClick() {
    std::vector<bool> wanted(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i) wanted[i] = !Rows[i].Selected;
    ApplySelection(wanted);
}

// ---------------------------------------------------------------- component events

void TMainCore::pvZipFrontDirUpdate() {
    // Ignored during a multi-extraction and while the list is busy, as while an archive closes.
    if (FMultiExtRunning || FListBusy) return;
    BeginListUpdate();
    GridDel();
    bool hasName = FZip && !FZip->ZipFileName().empty();
    bool outOfMemory = false;
    // Rows are rebuilt only for a named zip opened through the zip front-end that has entries.
    if (hasName && FHandlerKind == hkZipFront && FZip->Count() > 0) {
        // A directory too big for the memory left leaves the list empty and says so; it
        // must not end the program (this runs inside the window's events).
        try {
            // The images are made in the same pass that gives every row its image.
            GridAdd();
            GetImgList();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            DropRowsForMemory();
        }
    }
    EndListUpdate();
    FArchivePacked = FTotalPacked;
    FArchiveSize = FTotalSize;
    // After running out of memory the count shows 0 to match the empty list.
    if (hasName) SetPanel(2, TotalsText(outOfMemory ? 0 : FZip->Count(), FTotalSize, FTotalPacked));
    RowsChanged();
    if (outOfMemory)
        platform::messageBox("Error", FZip->ZipFileName() + "  -  " + AeMessageString(kMsgOutOfMemory),
                             platform::MsgType::Error, platform::mbOK);
}

void TMainCore::DropRowsForMemory() {
    // Swapping with an empty vector releases the memory, which clear() alone would keep.
    std::vector<TListRow>().swap(Rows);
    FListEntries.Reset(nullptr, false, 8);
    FTotalSize = FTotalPacked = 0;
    FSelectedSize = 0;
    FSelectedCount = 0;
    ClearInstaller();
    FInstallerRow = -1;
}

void TMainCore::pvZipFrontMessage(int errCode, const std::string& message) {
    // The message's own code wins; with 0 the front-end's current ErrCode is used instead.
    int code = errCode != 0 ? errCode : (FZip ? FZip->ErrCode() : 0);
    if (FTestRunning) {
        TestOutput.push_back(message);
        if (errCode != 0) ++TestErrorCount;
    }
    // An error of a running extraction ends up in the status bar when the run is over.
    if (FSpecialExtractRunning && code != 0) NoteRunFailure("", message);
    // The libraries' own messages reach no box: a run without a window says them, all but
    // the skip of an entry whose password it could not give (said once for the run) and
    // the error of an entry whose CRC failure it has just said.
    if (errCode != 0) {
        // Both markers are cleared by every error message, so each hides at most the one message
        // that follows it.
        const std::string crcSaid = std::exchange(FBatchCrcSaid, std::string());
        const bool repeatsCrc = !crcSaid.empty() && message.ends_with(crcSaid);
        if (!std::exchange(FBatchPasswordRefused, false) && !repeatsCrc) BatchSay(message);
    }
    if (code != zipfront::DS_NoValidZip) return;
    // During opening the question waits for OpenArchive, which asks once the archive is fully
    // open.
    if (FOpeningZip)
        FInvalidZipSeen = true;
    else
        AskFixInvalidZip();
}

void TMainCore::AskFixInvalidZip() {
    // Without a window the invalid archive is reported and closed with no question.
    if (FCommandLineMode) {
        BatchSay(FArchiveFile + "  -  This archive is invalid.");
        CloseArchive();
        return;
    }
    auto answer =
        platform::messageBox("Error", "This archive is invalid. Do you want Parvex trying to fix it ?",
                             platform::MsgType::Error, platform::mbYes | platform::mbNo);
    // Yes only closes the archive here.
    if (answer == platform::ModalResult::Yes) CloseArchive();
}

void TMainCore::pvArcListerActivate() {
    BeginListUpdate();
    // The lister lets window messages through while it reads; nothing may start another
    // archive operation until it is done (its deactivation enables everything again).
    DisableAll();
    if (FMultiExtRunning) {
        if (StatForm.Visible) {
            StatForm.Caption = "Status... (File " + std::to_string(FMultiExtIndex) + " of " +
                               std::to_string(FMultiExtCount) + ")";
            StatChanged();
        }
    } else if (!FRunningPacker) {
        FListOutOfMemory = false;
        GridDel();
        SetPanel(0, "Reading archive information...");
    }
    // A packer writing into the open archive keeps its rows in the list while it runs (the
    // window paints them whenever messages go through); they are read again after the run.
}

void TMainCore::pvArcListerRead(const TListEntry& e) {
    // After running out of memory the rest of the listing is skipped until the next Activate
    // clears the flag.
    if (FMultiExtRunning || FListOutOfMemory) return;
    // The first row of a listing decides how its entries are kept and shown.
    if (Rows.empty() || FListEntries.ReadsZip()) {
        Rows.clear();
        FListEntries.Reset(nullptr, false, FLister ? FLister->TypeInfo().CrcDigits : 8);
    }
    try {
        Rows.push_back(FListEntries.Add(e));
    } catch (const std::bad_alloc&) {
        // As for the zip front-end's directory: an empty list and the error, not the end of
        // the program; the rest of the listing is let pass.
        FListOutOfMemory = true;
        DropRowsForMemory();
        RememberListError(kMsgOutOfMemory, AeMessageString(kMsgOutOfMemory));
    }
}

void TMainCore::pvArcListerTotals(int) {
    // Images are made before the totals, once all rows have been read.
    GetImgList();
    ShowTotals();
}

void TMainCore::pvArcListerDeactivate() {
    // A packer's run ends here too: its progress window goes, unless a multi-extraction
    // keeps it for the archives still to come.
    const bool keep = FMultiExtRunning && FMultiExtIndex != FMultiExtCount;
    if (StatForm.Visible && !keep) {
        StatForm.Gauge1 = StatForm.Gauge2 = 0;
        StatForm.Visible = false;
        StatChanged();
    }
    // Everything is enabled again unless a multi-extraction still shows its progress window for
    // archives to come.
    if (!(keep && StatForm.Visible)) EnableAll();
    EndListUpdate();
}

void TMainCore::RememberListError(int code, const std::string& text) {
    // Only the first error of a listing is kept; OpenWithLister clears the code before each run.
    if (FListErrorCode != 0) return;
    FListErrorCode = code;
    FListErrorText = text;
}

void TMainCore::pvError(const std::string&, int code, const std::string& text) {
    RememberListError(code, text);
}
