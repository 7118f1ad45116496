/*
 * Turns stored entry names into relative paths that stay below a target folder. It creates or
 * checks the folders on the way with lstat, so symbolic links and files in the way are found
 * rather than followed.
 */
#include "common/SafePath.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>

namespace pvcommon {

std::optional<std::string> SafeRelativePath(std::string_view stored) {
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    std::string_view s = stored;
    // A drive prefix ("C:" with or without a separator after it) never names a place here.
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.remove_prefix(2);
    std::string out;
    size_t i = 0;
    // The loop runs until i equals the size, so the part after the last separator is taken too.
    // For example, "C:\a\.\b/" gives "a/b", "a/../b" gives nullopt, and an empty name gives an
    // empty string.
    while (i <= s.size()) {
        size_t j = i;
        while (j < s.size() && !isSep(s[j])) ++j;
        const std::string_view part = s.substr(i, j - i);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        i = j + 1;
    }
    return out;
}

bool MakeSafeParents(const std::string& base, const std::string& rel, std::string& why) {
    std::string path = base;
    size_t start = 0;
    for (;;) {
        const size_t slash = rel.find('/', start);
        // The part after the last '/' is the file itself and is never created.
        if (slash == std::string::npos) return true;
        path.append(1, '/').append(rel, start, slash - start);
        struct stat st {};
        // lstat does not follow a link, so a link to a folder is seen as a link.
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                why = "refusing to write through the symbolic link " + path;
                return false;
            }
            if (!S_ISDIR(st.st_mode)) {
                why = path + " exists and is not a folder";
                return false;
            }
        } else if (mkdir(path.c_str(), 0777) != 0) {
            why = "cannot create the folder " + path;
            return false;
        }
        start = slash + 1;
    }
}

bool LinkOnTheWay(std::string_view path, std::size_t from) {
    // From the deepest folder up, cutting the one copy shorter: no part is copied again.
    std::string part(path);
    for (std::size_t slash = part.rfind('/'); slash != std::string::npos && slash >= from;
         slash = slash == 0 ? std::string::npos : part.rfind('/', slash - 1)) {
        part.resize(slash);
        struct stat st {};
        if (slash < PATH_MAX && lstat(part.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

} // namespace pvcommon
