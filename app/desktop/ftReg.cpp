/*
 * Registers the program with the freedesktop desktop for the user alone: a desktop entry whose
 * MimeType key lists the types it claims, default-application lines in mimeapps.list, an icon, and
 * a private MIME package for extensions the shared database has no type for. Callers pass
 * extensions as comma-separated strings. SplitExtensions validates them and MimeTypeForExtension
 * maps each to a type through the globs2 files. The entry's MimeType list is the shared record of
 * what is claimed: AssociateExtensions adds to it, UnassociateExtensions removes from it and then
 * keeps only the own types the entry still lists. After every change to the own package,
 * update-mime-database is run so the new types become visible.
 */
#include "app/desktop/ftReg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "app/desktop/DesktopEntry.h"
#include "app/core/IniFile.h"
#include "common/PathParts.h"
#include "platform/fileio.h"
#include "platform/process.h"

namespace ftreg {
namespace {

const char* kEntrySection = "Desktop Entry";
// mimeapps.list sections: the first holds each type's applications in order of preference, the
// first one being the default; the second holds further applications offered for a type.
const char* kDefaults = "Default Applications";
const char* kAdded = "Added Associations";
// Types we define ourselves for extensions the shared database does not know.
const char* kOwnTypePrefix = "application/x-parvex-";

// Empty until SetProgramFile is called; ProgramFile then falls back to the running executable.
std::string g_programFile;

std::string dataHome() {
    return platform::xdgDataHome();
}
std::string configHome() {
    return platform::xdgConfigHome();
}

// "a;b;" -> {a, b}; empty items dropped.
std::vector<std::string> splitList(const std::string& v) {
    // Splitting "a;;b;" gives {a, b}, so a trailing separator and doubled separators leave no
    // empty items.
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(v);
    while (std::getline(in, cur, ';'))
        if (!cur.empty()) out.push_back(cur);
    return out;
}

std::string joinList(const std::vector<std::string>& items) {
    // Each item is followed by ';', so {a, b} gives "a;b;" and an empty list gives "", which
    // splitList turns back into the same list.
    std::string out;
    for (const auto& i : items) out += i + ";";
    return out;
}

// The program's icon: an archive box with a zip fastener down its front.
const char* const kIconSvg = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <rect x="6" y="10" width="36" height="32" rx="3" fill="#c98b3c" stroke="#6b4514" stroke-width="2"/>
  <rect x="4" y="6" width="40" height="9" rx="2" fill="#e0a95a" stroke="#6b4514" stroke-width="2"/>
  <rect x="21" y="6" width="6" height="36" fill="#4a4a4a"/>
  <path d="M21 9h3M24 12h3M21 15h3M24 18h3M21 21h3M24 24h3M21 27h3" stroke="#d8d8d8" stroke-width="1.5"/>
  <rect x="19" y="28" width="10" height="8" rx="2" fill="#9a9a9a" stroke="#333" stroke-width="1.5"/>
  <circle cx="24" cy="32" r="1.5" fill="#333"/>
</svg>
)";

// Puts the icon where the desktop finds it by name (written again only when it differs).
void installIcon() {
    // A missing file reads as empty, which never equals the icon text, so the first call always
    // writes it.
    std::ifstream in(IconPath(), std::ios::binary);
    const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (have == kIconSvg) return;
    std::error_code ec;
    // A failure here is ignored; the write that follows is what fails.
    std::filesystem::create_directories(std::filesystem::path(IconPath()).parent_path(), ec);
    WriteFileReplacing(IconPath(), kIconSvg);
}

// Writes the desktop entry with the given MIME types (the rest is always the same).
void writeEntry(const std::vector<std::string>& types) {
    installIcon();
    // Without an error code this throws when the folder cannot be made, before the entry is
    // touched.
    std::filesystem::create_directories(std::filesystem::path(DesktopEntryPath()).parent_path());
    TIniFile f(DesktopEntryPath());
    f.WriteString(kEntrySection, "Type", "Application");
    f.WriteString(kEntrySection, "Name", "Parvex 2000");
    f.WriteString(kEntrySection, "Comment", "Parvex File");
    f.WriteString(kEntrySection, "Icon", kIconName);
    // %f asks the desktop to pass a single file path to the program.
    f.WriteString(kEntrySection, "Exec", DesktopExecArgument(ProgramFile()) + " %f");
    f.WriteString(kEntrySection, "Terminal", "false");
    f.WriteString(kEntrySection, "Categories", "Utility;Archiving;Compression;");
    // With no types left the key is removed rather than written empty, so the entry claims
    // nothing.
    if (types.empty())
        f.DeleteKey(kEntrySection, "MimeType");
    else
        f.WriteString(kEntrySection, "MimeType", joinList(types));
}

std::vector<std::string> entryTypes() {
    // With no entry written yet there are no claimed types.
    if (!std::filesystem::exists(DesktopEntryPath())) return {};
    TIniFile f(DesktopEntryPath());
    return splitList(f.ReadString(kEntrySection, "MimeType", ""));
}

// Our own MIME package: the extensions it defines a type for, in the order they were added.
std::vector<std::string> ownPackageExtensions() {
    std::vector<std::string> exts;
    std::ifstream in(MimePackagePath());
    std::string line;
    while (std::getline(in, line)) {
        // Reads back only the glob lines writeOwnPackage writes, one per line; a missing package
        // gives an empty list.
        auto p = line.find("<glob pattern=\"*");
        if (p == std::string::npos) continue;
        // 16 is the length of `<glob pattern="*`, so p lands on the extension: `<glob
        // pattern="*.xxe"/>` yields ".xxe".
        p += 16;
        auto e = line.find('"', p);
        if (e != std::string::npos) exts.push_back(line.substr(p, e - p));
    }
    return exts;
}

std::string ownType(const std::string& ext) {
    // Drops the leading dot that SplitExtensions guarantees: ".xxe" becomes the prefix followed by
    // "xxe".
    return kOwnTypePrefix + ext.substr(1);
}

bool runUpdateMimeDatabase() {
    // True only for exit status 0; callers do not look at the result.
    return platform::runProgram({"update-mime-database", dataHome() + "/mime"}) == 0;
}

void writeOwnPackage(const std::vector<std::string>& all);

// Adds types for `exts` to our MIME package (keeping those already there) and rebuilds the
// user's MIME database.
void addToOwnPackage(const std::vector<std::string>& exts) {
    std::vector<std::string> all = ownPackageExtensions();
    bool changed = false;
    for (const auto& e : exts)
        if (std::find(all.begin(), all.end(), e) == all.end()) {
            all.push_back(e);
            changed = true;
        }
    if (!changed) return;
    writeOwnPackage(all);
}

// Writes our MIME package with types for `all` and rebuilds the user's MIME database; with
// none left, the package goes, and so does the database built from it when no other
// package is there to need one.
void writeOwnPackage(const std::vector<std::string>& all) {
    namespace fs = std::filesystem;
    if (all.empty()) {
        std::error_code ec;
        fs::remove(MimePackagePath(), ec);
        const fs::path packages = fs::path(MimePackagePath()).parent_path();
        // A missing folder makes is_empty fail and return false, so the exists test covers that
        // case too.
        if (fs::is_empty(packages, ec) || !fs::exists(packages)) {
            // Everything beside the packages folder is what update-mime-database made of it.
            fs::remove_all(packages.parent_path(), ec);
            return;
        }
        runUpdateMimeDatabase();
        return;
    }
    fs::create_directories(fs::path(MimePackagePath()).parent_path());
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const auto& e : all) {
        // The comment names the type from the extension: ".xxe" gives "XXE archive".
        const std::string upper = pvcommon::UpperAscii(e.substr(1));
        text += "  <mime-type type=\"" + ownType(e) + "\">\n";
        text += "    <comment>" + upper + " archive</comment>\n";
        text += "    <glob pattern=\"*" + e + "\"/>\n";
        text += "  </mime-type>\n";
    }
    text += "</mime-info>\n";
    // If the package cannot be written, the database is left as it was.
    if (!WriteFileReplacing(MimePackagePath(), text)) return;
    runUpdateMimeDatabase();
}

// The MIME type of each valid extension of the list; our own package supplies the missing.
std::vector<std::string> typesOf(const std::string& Extensions, bool createMissing) {
    std::vector<std::string> exts = SplitExtensions(Extensions);
    std::vector<std::string> types, missing;
    for (const auto& e : exts) {
        std::string t = MimeTypeForExtension(e);
        if (t.empty()) {
            missing.push_back(e);
            // An unknown extension still gets its own type's name even when createMissing is
            // false, so unassociating can find and remove a type this code once defined.
            t = ownType(e);
        }
        // Extensions that share a type yield it once; ".lha,.lzh" can give a single type.
        if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
    }
    // Missing types are created before the caller writes them into the entry, so the entry never
    // claims a type that has no definition.
    if (createMissing && !missing.empty()) addToOwnPackage(missing);
    return types;
}

void removeFrom(TIniFile& f, const char* section, const std::string& type) {
    // Only this program's id is taken out of the list; other applications keep their places. If
    // the id is absent, the file is not written.
    if (!f.ValueExists(section, type)) return;
    std::vector<std::string> apps = splitList(f.ReadString(section, type, ""));
    auto it = std::remove(apps.begin(), apps.end(), std::string(kDesktopId));
    if (it == apps.end()) return;
    apps.erase(it, apps.end());
    // A list left empty loses its key instead of keeping an empty value.
    if (apps.empty())
        f.DeleteKey(section, type);
    else
        f.WriteString(section, type, joinList(apps));
}

} // namespace

std::string ProgramFile() {
    if (!g_programFile.empty()) return g_programFile;
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Links to the running executable; if that fails, a bare program name is used.
    return ec ? std::string("parvex") : p.string();
}

void SetProgramFile(const std::string& Path) {
    g_programFile = Path;
}

std::string DesktopEntryPath() {
    return dataHome() + "/applications/" + kDesktopId;
}
std::string MimeAppsListPath() {
    return configHome() + "/mimeapps.list";
}
std::string MimePackagePath() {
    return dataHome() + "/mime/packages/parvex.xml";
}
std::string IconPath() {
    return dataHome() + "/icons/hicolor/scalable/apps/" + kIconName + ".svg";
}

std::vector<std::string> SplitExtensions(const std::string& Extensions) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(Extensions);
    while (std::getline(in, item, ',')) {
        // An item must be a dot followed by at least one letter or digit and nothing else:
        // ".LHA,.tar.gz, .zip,.lzh" gives {".lha", ".lzh"}, because ".tar.gz" has a second dot and
        // " .zip" a leading space.
        bool ok = item.size() >= 2 && item[0] == '.';
        for (size_t i = 1; ok && i < item.size(); ++i)
            ok = std::isalnum(static_cast<unsigned char>(item[i])) != 0;
        if (ok) out.push_back(pvcommon::LowerAscii(item));
    }
    return out;
}

std::string MimeTypeForExtension(const std::string& Ext) {
    // The user's data folder comes first, then XDG_DATA_DIRS, or its usual default when that is
    // unset or empty.
    std::vector<std::string> dirs = {dataHome()};
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string sys = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::istringstream in(sys);
    for (std::string d; std::getline(in, d, ':');)
        if (!d.empty()) dirs.push_back(d);
    const std::string pattern = "*" + pvcommon::LowerAscii(Ext);
    std::string best;
    int bestWeight = -1;
    for (const auto& d : dirs) {
        std::ifstream g(d + "/mime/globs2");
        for (std::string line; std::getline(g, line);) {
            // globs2 lines read "weight:type:glob[:flags]"; lines without two colons are skipped.
            if (line.empty() || line[0] == '#') continue;
            auto c1 = line.find(':');
            auto c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
            if (c2 == std::string::npos) continue;
            auto c3 = line.find(':', c2 + 1);
            // For "50:application/zip:*.zip", c1 is 2 and c2 is 18, which gives glob "*.zip",
            // weight 50 and type "application/zip".
            std::string glob = line.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);
            bool caseSensitive = c3 != std::string::npos && line.find("cs", c3) != std::string::npos;
            // A glob flagged "cs" must match exactly; any other glob is compared lower-cased.
            if (caseSensitive ? glob != pattern : pvcommon::LowerAscii(glob) != pattern) continue;
            int weight = std::atoi(line.substr(0, c1).c_str());
            // Highest weight wins; with strict ">", an equal weight found later does not replace
            // an earlier match, so the user's folder wins ties. No match leaves the result empty.
            if (weight > bestWeight) {
                bestWeight = weight;
                best = line.substr(c1 + 1, c2 - c1 - 1);
            }
        }
    }
    return best;
}

void RegisterProgId() {
    // Rewrites the entry's fixed keys and icon while keeping the types it already claims.
    writeEntry(entryTypes());
}

void AssociateExtensions(const std::string& Extensions) {
    // Creates own types for unknown extensions first, then adds the new types to the entry without
    // duplicating any.
    std::vector<std::string> types = typesOf(Extensions, true);
    std::vector<std::string> listed = entryTypes();
    for (const auto& t : types)
        if (std::find(listed.begin(), listed.end(), t) == listed.end()) listed.push_back(t);
    writeEntry(listed);

    std::filesystem::create_directories(std::filesystem::path(MimeAppsListPath()).parent_path());
    TIniFile f(MimeAppsListPath());
    for (const auto& t : types) {
        // Any earlier occurrence of this program's id is removed, then the id is put first:
        // "x.desktop;ours;" becomes "ours;x.desktop;", which makes it the default.
        std::vector<std::string> apps = splitList(f.ReadString(kDefaults, t, ""));
        apps.erase(std::remove(apps.begin(), apps.end(), std::string(kDesktopId)), apps.end());
        apps.insert(apps.begin(), kDesktopId);
        f.WriteString(kDefaults, t, joinList(apps));
    }
}

void UnassociateExtensions(const std::string& Extensions) {
    // false: unassociating never creates types; it only derives their names.
    std::vector<std::string> types = typesOf(Extensions, false);
    if (types.empty()) return;
    // Only files that already exist are edited, so unassociating never creates an entry or a
    // mimeapps.list.
    if (std::filesystem::exists(DesktopEntryPath())) {
        std::vector<std::string> listed = entryTypes();
        for (const auto& t : types) listed.erase(std::remove(listed.begin(), listed.end(), t), listed.end());
        writeEntry(listed);
    }
    if (std::filesystem::exists(MimeAppsListPath())) {
        TIniFile f(MimeAppsListPath());
        for (const auto& t : types) {
            removeFrom(f, kDefaults, t);
            removeFrom(f, kAdded, t);
        }
    }
    // A type we defined ourselves stays only while our entry still claims it: otherwise the
    // desktop would go on naming such files after us.
    const std::vector<std::string> own = ownPackageExtensions();
    if (own.empty()) return;
    const std::vector<std::string> listed = entryTypes();
    std::vector<std::string> keep;
    for (const auto& e : own)
        if (std::find(listed.begin(), listed.end(), ownType(e)) != listed.end()) keep.push_back(e);
    // The package is rewritten only when some own type is dropped; with none kept, writeOwnPackage
    // deletes it.
    if (keep.size() != own.size()) writeOwnPackage(keep);
}

bool IsAssociated(const std::string& Extensions) {
    std::vector<std::string> exts = SplitExtensions(Extensions);
    // An empty or entirely invalid list counts as not associated.
    if (exts.empty()) return false;
    TIniFile f(MimeAppsListPath());
    for (const auto& e : exts) {
        std::string t = MimeTypeForExtension(e);
        // Every extension must resolve to a type whose default application is this program; the
        // first one that fails decides the result.
        if (t.empty()) return false;
        std::vector<std::string> apps = splitList(f.ReadString(kDefaults, t, ""));
        if (apps.empty() || apps.front() != kDesktopId) return false;
    }
    return true;
}

} // namespace ftreg
