// Files dropped on the window: one archive may be opened, anything else is added to an
// archive that the file-drop dialog chooses.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/core/MainCore.h"
#include "common/PathParts.h"
#include "common/ScopeExit.h"
#include "platform/ui_hooks.h"

// Compares the lower-cased extension with a fixed list, so "Pack.ZIP" matches; a name whose
// extension is not in the list gives false.
bool TMainCore::IsArchiveExt(const std::string& name) {
    static const char* const exts[] = {".ace", ".arc", ".arj", ".bh",  ".cab", ".gz",  ".lha", ".lzh", ".jar",
                                       ".pak", ".pk3", ".rar", ".tar", ".uue", ".xxe", ".z",   ".zip"};
    const std::string ext = pvcommon::LowerAscii(pvcommon::ExtensionOf(name));
    return std::any_of(std::begin(exts), std::end(exts), [&](const char* e) { return ext == e; });
}

void TMainCore::DropFiles(const std::vector<std::string>& names) {
    // Names left over from an earlier drop or shell request must not be added with this one.
    FShellFiles.clear();
    for (const std::string& name : names) {
        // Only a lone dropped name is offered for opening. With two or more names, archives are
        // added like any other file, and so is a lone archive when the answer is No.
        if (names.size() == 1 && IsArchiveExt(name) &&
            platform::messageBox("Question", "The file you dragged is an archive, do you want to open it ?",
                                 platform::MsgType::Confirmation,
                                 platform::mbYes | platform::mbNo) == platform::ModalResult::Yes) {
            OpenArchive(name);
            return;
        }
        FShellFiles.push_back(name);
    }
    AddDroppedFiles();
}

bool TMainCore::AddDroppedFiles() {
    // Clears the list on every return, the early ones included, so these names never reach a later
    // add.
    auto empty = pvcommon::OnScopeExit([&] { FShellFiles.clear(); });
    // ShowFileDropForm sets FCancelled when its question is answered No; a stale value from an
    // earlier dialog would otherwise stop this add.
    FCancelled = false;
    const TFileDropChoice choice = ShowFileDropForm();
    if (!choice.accepted || FCancelled) return false;
    // ShowFileDropForm accepts an empty list without asking, so that case is reported here.
    if (FShellFiles.empty()) {
        platform::messageBox("Error", "No files selected", platform::MsgType::Error, platform::mbOK);
        return false;
    }
    int action = 0, level = 0;
    if (FHandlerKind == hkZipFront) {
        // Only the zip front end takes an action and a level. An out-of-range FAddAction such as
        // -1 falls back to 3; other handlers get 0 for both.
        action = FAddAction >= 0 && FAddAction <= 2 ? FAddAction : 3;
        level = LevelFromIndex(choice.levelIndex);
    }
    // Without password use, an earlier archive's password is dropped so it is not applied to these
    // files.
    if (!FUsePassword) FArchivePassword.clear();
    FAddFiles = FShellFiles;
    return AddCore({.action = action,
                    .span = choice.span,
                    .password = FArchivePassword,
                    .forceDOS = choice.forceDOS,
                    .fullPaths = choice.fullPaths,
                    .level = level});
}

TMainCore::TFileDropChoice TMainCore::ShowFileDropForm() {
    TFileDropChoice choice;
    if (FShellFiles.empty()) {
        choice.accepted = true; // the caller says that nothing was selected
        return choice;
    }
    const std::string& first = FShellFiles.front();
    // With no archive open, the target sits beside the first name, e.g. "/home/u/notes.txt" gives
    // "/home/u/notes.zip".
    const std::string target = FArchiveOpen
                                   ? FArchiveFile
                                   : pvcommon::FolderPart(first) +
                                         pvcommon::WithoutExtension(pvcommon::FileNamePart(first)) + ".zip";
    const std::string text = "Add the dropped files to " + target + " ?";
    if (platform::messageBox("Question", text, platform::MsgType::Confirmation,
                             platform::mbYes | platform::mbNo) != platform::ModalResult::Yes) {
        FCancelled = true;
        return choice;
    }
    if (!FArchiveOpen) {
        FHandlerKind = hkZipFront;
        CreateArchive(target, 1);
    }
    // CreateArchive may fail; `accepted` then stays false and the add ends without a box.
    choice.accepted = FArchiveOpen;
    choice.levelIndex = 1;
    choice.recurse = true;
    return choice;
}

// ---------------------------------------------------------------- dragging rows out

std::vector<std::string> TMainCore::BeginDragOut() {
    FDragFolder.clear();
    std::vector<std::string> files;
    if (!FArchiveOpen || SelectedCount() == 0) return files;
    // A folder of its own per drag: what was dragged before is never offered again, and
    // nothing of another drag is overwritten.
    std::string pattern = AppendSlash(PrivateTempFolder()) + "drag-XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return files;
    FDragFolder = AppendSlash(buf.data());
    for (const TListRow& row : Rows) {
        if (!row.Selected) continue;
        std::string path;
        if (!row.Path().empty() && FOptZipDirs) {
            std::string first = row.Path().substr(0, row.Path().find('/'));
            // "." and ".." would name the drag folder or its parent, so they are skipped.
            if (first.empty() || first == "." || first == "..") continue;
            path = FDragFolder + first;
        } else {
            const std::string name = pvcommon::FileNamePart(row.StoredName());
            if (name.empty() || name == "." || name == "..") continue;
            path = FDragFolder + name;
        }
        if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    }
    return files;
}

bool TMainCore::dsMainDragDrop() {
    // Needs a folder from BeginDragOut. The lister kind must also select an extractor before
    // anything can be written there.
    if (FDragFolder.empty() || !FArchiveOpen) return false;
    if (FHandlerKind == hkLister && !SelectUnpacker()) return false;
    return ExtractCore({.folder = FDragFolder,
                        .selectedOnly = true,
                        .dirNames = FOptZipDirs,
                        .skipOlder = FOptUpdate,
                        .overwrite = FOptOverwrite});
}
