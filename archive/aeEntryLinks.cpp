#include "archive/aeEntryLinks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "archive/aeMsgs.h"
#include "archive/aeUnBase.h"
#include "common/SafePath.h"
#include "platform/fileio.h"

// The entry reached by a link stored in entry Name: for a symbolic link Target is relative
// to Name's folder (absolute targets are refused), for a hard link it is an archive name.
// std::nullopt when it would lead out of the extraction folder.
std::optional<std::string> LinkDestination(const std::string& Name, char Type, const std::string& Target) {
    if (Target.empty()) return std::nullopt;
    std::string joined;
    if (Type == '2') {
        if (Target.front() == '/' || Target.front() == '\\' || (Target.size() >= 2 && Target[1] == ':'))
            return std::nullopt;
        const size_t slash = Name.find_last_of('/');
        joined = (slash == std::string::npos ? std::string{} : Name.substr(0, slash + 1)) + Target;
    } else {
        joined = Target;
    }
    // Resolve "." and ".." lexically; climbing above the folder refuses the link.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= joined.size()) {
        size_t next = joined.find_first_of("/\\", pos);
        if (next == std::string::npos) next = joined.size();
        const std::string part = joined.substr(pos, next - pos);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    if (parts.empty()) return std::nullopt;
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

namespace {
// No folder between ExtractDir and Path may be a symlink.
bool NoSymlinkOnTheWay(TUnBase& Ex, const std::string& Path) {
    const std::string base = AppendDirTail(Ex.ExtractDir());
    if (Path.compare(0, base.size(), base) != 0) return true;
    return !pvcommon::LinkOnTheWay(Path, base.size());
}
} // namespace

void MakeEntryFolder(TUnBase& Ex, const std::string& Path, int Mode) {
    if (Ex.WriteMode != TWriteTo::Handle || Path.empty()) return;
    const std::string dir = RemoveDirTail(Path);
    if (!NoSymlinkOnTheWay(Ex, dir + "/") || platform::isSymlink(dir)) {
        Ex.ReportError(Path, "", "0", kMsgInvalidName);
        return;
    }
    const bool existed = platform::dirExists(dir);
    try {
        CreateDirPath(dir);
    } catch (const std::exception&) {
        Ex.ReportError(Path, "", "0", kMsgCannotCreateDir);
        return;
    }
    if (!existed && !platform::dirExists(dir)) {
        // Made once more for the reason: a name too long, a file in the way, no permission.
        const int err = platform::makeDir(dir) ? 0 : errno;
        if (err != 0) {
            Ex.ReportError(Path, std::strerror(err), "0", kMsgCannotCreateDir);
            return;
        }
    }
    // A folder that was there keeps its mode, as a user may have set it.
    if (!existed && Mode >= 0) Ex.KeepFolderMode(dir, Mode);
}

bool MakeSymlinkEntry(TUnBase& Ex, const std::string& Name, const std::string& Target,
                      const std::string& Output) {
    if (!LinkDestination(Name, '2', Target) || Target.find('\0') != std::string::npos) {
        Ex.ReportError(Name, "symbolic link to " + Target + " points outside the folder, not extracted", "0",
                       kMsgInvalidName);
        return false;
    }
    if (Ex.WriteMode != TWriteTo::Handle) return true; // a test run makes nothing
    return MakeEntryLink(Ex, Output, '2', Target);
}

bool MakeEntryLink(TUnBase& Ex, const std::string& Output, char Type, const std::string& Target) {
    // No folder on the way may be a symlink (an earlier link entry could be one).
    if (!NoSymlinkOnTheWay(Ex, Output)) {
        Ex.ReportError(Output, "", "0", kMsgInvalidName);
        return false;
    }
    const std::string dir = ExtractDirPart(Output);
    try {
        if (!dir.empty()) CreateDirPath(dir);
    } catch (const std::exception&) {
        Ex.ReportError(Output, "", "0", kMsgOpenError);
        return false;
    }
    // Replace what is there (BeginFile allowed it); never write through it.
    if (platform::isSymlink(Output) || platform::fileExists(Output)) platform::removeFile(Output);
    Ex.ForgetSafeFolder();
    std::error_code ec;
    if (Type == '2')
        std::filesystem::create_symlink(Target, Output, ec);
    else
        std::filesystem::create_hard_link(Target, Output, ec);
    if (ec) {
        Ex.ReportError(Output, ec.message(), "0", kMsgOpenError);
        return false;
    }
    return true;
}
