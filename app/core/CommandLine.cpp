/*
 * Runs Parvex from its command line. A "-e" or "-a" batch command is parsed by the pure functions
 * here into a TBatchCommand, and CommandLineMode then either opens and extracts the archive or
 * creates it and adds to it. The /pvs… shell switches add files, either from one path or from a
 * counted list file that is deleted after reading, or extract an archive. Any other first word is
 * opened as an archive in the window. Batch and shell runs end through CloseMainWindow, which only
 * records the close request and its exit status. In a batch run, messages go through
 * platform::messageBox, which BatchUiHooks can route to a stream.
 */
#include "app/core/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/IniFile.h"
#include "app/core/MainCore.h"
#include "common/PathParts.h"

namespace fs = std::filesystem;
using pvcommon::FileNamePart;
using pvcommon::FolderPart;
using pvcommon::LowerAscii;

namespace {

// The list file is a handful of paths; anything far bigger is not one.
constexpr std::streamsize kMaxListFile = 4 << 20;
// The most names a shell list may announce in its first line.
constexpr long kMaxListCount = 100000;

// stat follows links, so a link to a regular file counts as a file.
bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Any kind of entry counts; a dangling link does not, because stat follows it.
bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Only the last name part is checked, so a '*' in a folder name is no wildcard.
bool hasWildcard(const std::string& name) {
    return FileNamePart(name).find_first_of("*?") != std::string::npos;
}

std::string currentFolder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    // Falls back to "/" when the current folder cannot be determined.
    return ec ? std::string("/") : p.string();
}

void errorBox(const std::string& text) {
    platform::messageBox("Error", text, platform::MsgType::Error, platform::mbOK);
}

// The lines of a text file, line ends (LF or CR LF) removed; false when it cannot be read.
bool readLines(const std::string& file, std::vector<std::string>& lines, std::streamsize maxSize) {
    std::ifstream in(file, std::ios::binary);
    // Folders and other non-regular paths are refused even when they open.
    if (!in || !isFile(file)) return false;
    std::string text;
    text.resize(size_t(maxSize) + 1);
    // One byte more than the limit is read, so a file over the limit is detected: with a 4 MiB
    // limit, reading 4 MiB + 1 bytes means too big. An empty file gives no lines and true.
    in.read(text.data(), maxSize + 1);
    const std::streamsize got = in.gcount();
    if (in.bad() || got > maxSize) return false;
    text.resize(size_t(got));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // Skips past the '\n'; a final line end ends the loop without adding an empty line.
        start = end + 1;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- pure parts

std::string AbsoluteName(const std::string& name, const std::string& cwd) {
    fs::path p(name);
    if (!p.is_absolute()) p = fs::path(cwd) / p;
    // Relative names are joined to cwd and normalized lexically, without resolving links. With cwd
    // "/home/u", "../x/" gives "/home/x"; the trailing slash is dropped, except for "/".
    std::string s = p.lexically_normal().string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

const char* BatchUsage() {
    return "Usage: parvex -e [-rou] ARCHIVE [FOLDER] | parvex -a [-rpf] ARCHIVE FILE... | "
           "parvex -a -s[rpf] ARCHIVE LISTFILE";
}

bool ParseBatchCommand(const std::vector<std::string>& params, const std::string& cwd, TBatchCommand& cmd,
                       std::string& error) {
    // cmd is reset first, so a failed parse never leaves parts of an earlier command behind.
    cmd = TBatchCommand{};
    const std::string verb = params.empty() ? std::string() : LowerAscii(params[0]);
    if (verb != "-e" && verb != "-a") {
        error = "unknown switch \"" + (params.empty() ? std::string() : params[0]) + "\"";
        return false;
    }
    // Stores 'e' or 'a'; the verb is matched case-insensitively.
    cmd.verb = verb[1];
    size_t next = 1;
    // An optional second word starting with '-' holds option letters: "rou" for extracting, "rpfs"
    // for adding. A lone "-" gives no letters and is accepted.
    if (params.size() > 1 && !params[1].empty() && params[1][0] == '-') {
        cmd.group = LowerAscii(params[1].substr(1));
        next = 2;
        const std::string allowed = cmd.verb == 'e' ? "rou" : "rpfs";
        for (char c : cmd.group)
            if (allowed.find(c) == std::string::npos) {
                error = std::string("unknown switch letter \"") + c + "\" in \"" + params[1] + "\"";
                return false;
            }
    }
    if (next >= params.size() || params[next].empty()) {
        error = "no archive given";
        return false;
    }
    cmd.archive = AbsoluteName(params[next++], cwd);
    if (cmd.verb == 'e') {
        if (next < params.size()) {
            // An explicit folder may not be empty; without one, the caller uses the archive's
            // folder.
            if (params[next].empty()) {
                error = "empty folder name";
                return false;
            }
            cmd.folder = AbsoluteName(params[next++], cwd);
        }
    } else if (cmd.Has('s')) {
        if (next >= params.size() || params[next].empty()) {
            error = "no list file given";
            return false;
        }
        cmd.listFile = AbsoluteName(params[next++], cwd);
    } else {
        // After the archive, every non-empty word is a file to add, even one starting with '-'.
        for (; next < params.size(); ++next) {
            if (params[next].empty()) continue;
            cmd.files.push_back(AbsoluteName(params[next], cwd));
        }
        if (cmd.files.empty()) {
            error = "no files to add";
            return false;
        }
    }
    // Only reachable after "-e ARCHIVE FOLDER" or "-a -s ARCHIVE LIST": any further word is
    // rejected.
    if (next < params.size()) {
        error = "unexpected \"" + params[next] + "\"";
        return false;
    }
    return true;
}

platform::UiHooks BatchUiHooks(std::ostream& err) {
    platform::UiHooks h;
    std::ostream* out = &err;
    h.processMessages = [] {};
    // The stream is held by pointer, so it must outlive the hooks.
    h.messageBox = [out](const std::string& caption, const std::string& text, platform::MsgType,
                         unsigned buttons) {
        *out << caption << ": " << text << '\n';
        out->flush();
        using platform::ModalResult;
        // The first offered button among OK, No and Cancel is the answer, so a Yes/No confirmation
        // is answered No.
        if (buttons & platform::mbOK) return ModalResult::Ok;
        if (buttons & platform::mbNo) return ModalResult::No;
        if (buttons & platform::mbCancel) return ModalResult::Cancel;
        return ModalResult::None;
    };
    // Text questions are always declined.
    h.askText = [](const std::string&, const std::string&, std::string&, bool) { return false; };
    h.askPassword = [out](const platform::PasswordQuestion& q, std::string&) {
        *out << q.caption << ": " << q.prompt << " (no password in a batch run)\n";
        out->flush();
        return false;
    };
    return h;
}

std::string ShellSwitch(const std::string& word) {
    // Matched case-insensitively and returned in lower case; any other word gives "".
    static const char* const switches[] = {"/pvset", "/pvseh", "/pvsef", "/pvsem", "/pvsaz", "/pvsac"};
    const std::string w = LowerAscii(word);
    for (const char* s : switches)
        if (w == s) return w;
    return {};
}

bool ReadShellList(const std::string& file, std::vector<std::string>& names, std::string& error) {
    names.clear();
    std::vector<std::string> lines;
    if (!readLines(file, lines, kMaxListFile)) {
        error = "The file list " + file + " cannot be read.";
        return false;
    }
    const std::string bad = "The file list " + file + " is damaged: ";
    const std::string count = lines.empty() ? std::string() : lines[0];
    long n = 0;
    // The nine-digit cap keeps stol within range; the count must lie in 1..kMaxListCount.
    bool digits = !count.empty() && count.size() <= 9 &&
                  std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) n = std::stol(count);
    if (!digits || n < 1 || n > kMaxListCount) {
        error = bad + "its first line is not a count of names.";
        return false;
    }
    // A last line end leaves one empty line behind; blank lines after the names are harmless.
    size_t used = lines.size();
    while (used > 1 && lines[used - 1].empty()) --used;
    // The count must equal the number of names after trailing blank lines are dropped: "2", "/a",
    // "/b" passes, while "3", "/a", "/b" is too few.
    if (used - 1 < size_t(n)) {
        error = bad + "it names fewer files than it says.";
        return false;
    }
    if (used - 1 > size_t(n)) {
        error = bad + "it names more files than it says.";
        return false;
    }
    for (size_t i = 1; i <= size_t(n); ++i) {
        const std::string& name = lines[i];
        // Names that are not absolute or that hold a NUL are skipped, and names of missing paths
        // are dropped silently; only a list with none left fails.
        if (name.empty() || name[0] != '/' || name.find('\0') != std::string::npos) continue;
        if (exists(name)) names.push_back(AbsoluteName(name, "/"));
    }
    if (names.empty()) {
        error = "None of the files in " + file + " exists.";
        return false;
    }
    return true;
}

std::string ArchiveReadProblem(const std::string& archive, int err, bool regularFile) {
    // Opened without error but not a regular file, such as a folder, is reported as not existing.
    if (err == 0 && regularFile) return {};
    if (err == 0 || err == ENOENT || err == ENOTDIR) return "The archive " + archive + " does not exist.";
    return "The archive " + archive + " cannot be read: " + std::strerror(err) + ".";
}

std::string ArchiveReadProblem(const std::string& archive) {
    // Opened, not only looked at: a file the user may not read exists all the same.
    // O_NONBLOCK keeps a named pipe from waiting for a writer.
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ArchiveReadProblem(archive, errno, false);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ArchiveReadProblem(archive, 0, regular);
}

std::string FolderBeforeFirstDot(const std::string& archive) {
    const std::string name = FileNamePart(archive);
    const size_t dot = name.find('.');
    // No dot, or a name starting with one, gives "".
    if (dot == std::string::npos || dot == 0) return {};
    // "/d/a.tar.gz" gives "/d/a".
    return FolderPart(archive) + name.substr(0, dot);
}

// ---------------------------------------------------------------- the core's side

int TMainCore::CommandLineMode(const std::vector<std::string>& params) {
    FCommandLineMode = true;
    TBatchCommand cmd;
    std::string error;
    if (!ParseBatchCommand(params, currentFolder(), cmd, error)) {
        platform::messageBox("Parvex 2000", error, platform::MsgType::Error, platform::mbOK);
        platform::messageBox("Parvex 2000", BatchUsage(), platform::MsgType::Information, platform::mbOK);
        // A bad command shows the error and then the usage, and exits with its own status.
        return esBadCommandLine;
    }
    if (cmd.verb == 'e') {
        if (const std::string problem = ArchiveReadProblem(cmd.archive); !problem.empty()) {
            errorBox(problem);
            return esFailed;
        }
        std::string folder = cmd.folder.empty() ? FolderPart(cmd.archive) : cmd.folder;
        std::error_code ec;
        // Creation errors are ignored here; the is_directory check below decides.
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            errorBox("The folder " + folder + " cannot be created.");
            return esFailed;
        }
        OpenArchive(cmd.archive);
        if (!FArchiveOpen) return esFailed;
        const bool ok = ExtractCore({.folder = AppendSlash(folder),
                                     .dirNames = cmd.Has('r'),
                                     .skipOlder = cmd.Has('u'),
                                     .overwrite = cmd.Has('o')});
        // After extraction, reports how many existing files were kept, if any.
        SayKept();
        return ok ? esDone : esFailed;
    }
    std::vector<std::string> files = cmd.files;
    if (cmd.Has('s')) {
        std::vector<std::string> lines;
        // The batch list file uses the same size cap as the shell list, but it has no count line,
        // and relative lines are resolved against the current folder.
        if (!readLines(cmd.listFile, lines, kMaxListFile)) {
            platform::messageBox("Error", "Error opening file !", platform::MsgType::Error, platform::mbOK);
            return esFailed;
        }
        const std::string cwd = currentFolder();
        for (const std::string& line : lines)
            if (!line.empty()) files.push_back(AbsoluteName(line, cwd));
        if (files.empty()) {
            errorBox("No files selected");
            return esFailed;
        }
    }
    // A name that is not there would be left out quietly; say so and add nothing.
    for (const std::string& f : files)
        if (!hasWildcard(f) && !exists(f)) {
            errorBox("The file " + f + " does not exist.");
            return esFailed;
        }
    // Batch adds always go through the zip front-end, with level 8 and hidden files included.
    FHandlerKind = hkZipFront;
    CreateArchive(cmd.archive, 1);
    FAddFiles = files;
    const bool ok =
        AddCore({.hidden = true, .fullPaths = cmd.Has('f'), .relPaths = cmd.Has('p'), .level = 8});
    // The fallback message appears only when nothing was reported during the run.
    if (!ok && FBatchSaid.empty()) BatchSay("Nothing was added to " + cmd.archive);
    return ok ? esDone : esFailed;
}

void TMainCore::BatchSay(const std::string& text) {
    // Outside command-line mode nothing is shown; each distinct text is shown at most once per
    // run.
    if (FCommandLineMode && !text.empty() && FBatchSaid.insert(text).second)
        platform::messageBox("Parvex 2000", text, platform::MsgType::Error, platform::mbOK);
}

void TMainCore::SayKept() {
    if (FBatchKept > 0)
        BatchSay("Kept " + std::to_string(FBatchKept) + " existing file(s) as they were (not overwritten)");
}

void TMainCore::CloseMainWindow(int status) {
    // Only records the request and status; the window acts on them later.
    FCloseRequested = true;
    FExitStatus = status;
}

void TMainCore::HandleParams(const std::vector<std::string>& params) {
    if (params.empty()) return;
    const std::string& p1 = params[0];
    const std::string word = ShellSwitch(p1);
    if (word.empty()) {
        // A leading '-' makes this a batch run, which ends by closing the window with its status.
        if (!p1.empty() && p1[0] == '-') {
            CloseMainWindow(CommandLineMode(params));
        } else if (const std::string name = AbsoluteName(p1, currentFolder()); isFile(name)) {
            OpenArchive(name);
        } else {
            // The window still opens, but not silently empty: the user learns why.
            errorBox(fs::exists(name) ? name + " is not a file that can be opened as an archive."
                                      : ArchiveReadProblem(name, ENOENT, false));
        }
        return;
    }
    if (word == "/pvsem") return; // accepted; the window stays as it is
    const std::string p2 = params.size() >= 2 && !params[1].empty() ? params[1] : std::string();
    // The shell list lives in the configuration folder under a fixed name.
    const std::string shellList = pvConfigFolder() + "shextdat.par";
    if (word == "/pvsaz" || word == "/pvsac") {
        std::vector<std::string> names;
        bool ok = true;
        // Only the literal word "shextdat.par" reads that list; any other word is taken as a
        // single path.
        if (p2 == "shextdat.par") {
            std::string error;
            ok = ReadShellList(shellList, names, error);
            ::unlink(shellList.c_str()); // used up, whatever it held
            if (!ok) errorBox(error);
        } else if (!p2.empty()) {
            names.push_back(AbsoluteName(p2, currentFolder()));
        } else {
            ok = false;
            errorBox("No files selected");
        }
        // /pvsac adds to the archive open in the window and leaves the window open; a failure only
        // shows its message.
        if (word == "/pvsac") {
            if (!ok) return;
            FShellFiles = names;
            AddDroppedFiles();
            return;
        }
        if (!ok) return CloseMainWindow(esFailed);
        FHandlerKind = hkZipFront;
        // /pvsaz creates a zip beside the first name, using that name without its extension:
        // "/d/report.txt" gives "/d/report.zip".
        CreateArchive(
            FolderPart(names.front()) + pvcommon::WithoutExtension(FileNamePart(names.front())) + ".zip", 1);
        FAddFiles = names;
        ok = AddCore({.hidden = true, .level = 7});
        return CloseMainWindow(ok ? esDone : esFailed);
    }
    // The extracting switches: parameter 2 is the archive.
    const std::string archive = p2.empty() ? std::string() : AbsoluteName(p2, currentFolder());
    const std::string problem =
        archive.empty() ? "No archive given after " + p1 + "." : ArchiveReadProblem(archive);
    if (!problem.empty()) {
        errorBox(problem);
        return CloseMainWindow(esFailed);
    }
    std::string folder = FolderPart(archive);
    if (word == "/pvsef") {
        // /pvsef extracts into a folder named for the archive up to its first dot.
        folder = FolderBeforeFirstDot(archive);
        std::error_code ec;
        if (!folder.empty()) fs::create_directories(folder, ec);
        if (folder.empty() || !fs::is_directory(folder, ec)) {
            platform::messageBox("E", "notcreatedir", platform::MsgType::Error, platform::mbOK);
            return CloseMainWindow(esFailed);
        }
        folder = AppendSlash(folder);
    }
    OpenArchive(archive);
    if (!FArchiveOpen) return CloseMainWindow(esFailed);
    if (word == "/pvset") {
        FCancelled = false;
        // /pvset goes through the extract dialog instead of extracting directly.
        const bool ok = ExtractDialogRoad();
        return CloseMainWindow(ok ? esDone : esFailed);
    }
    // The remaining switch extracts beside the archive with stored folders, using the saved update
    // and overwrite options.
    const bool ok = ExtractCore(
        {.folder = folder, .dirNames = true, .skipOlder = FOptUpdate, .overwrite = FOptOverwrite});
    SayKept();
    CloseMainWindow(ok ? esDone : esFailed);
}
