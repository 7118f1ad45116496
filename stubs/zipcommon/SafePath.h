// Entry names made safe for writing below a target folder, by the shared rule.
#pragma once
#include "common/SafePath.h"

#include <optional>
#include <string>
#include <string_view>

namespace zipstub {

// The relative path an entry may be written to (pvcommon::SafeRelativePath). Null also when
// the name holds a zero byte (the system would cut the name there) or nothing is left.
inline std::optional<std::string> safeRelativePath(const std::string& name) {
    if (name.find('\0') != std::string::npos) return std::nullopt;
    auto rel = pvcommon::SafeRelativePath(name);
    if (rel && rel->empty()) return std::nullopt;
    return rel;
}

inline bool makeSafeParents(const std::string& base, const std::string& rel, std::string& why) {
    return pvcommon::MakeSafeParents(base, rel, why);
}

// Whether a symbolic link made at `rel` (a safe relative path below the target folder) with
// the text `target` leads below that folder: only a relative target, read from the link's
// own folder with '/' and '\\' both separating names, that never climbs above the folder
// and does not name the folder itself. A link to anywhere else would let a later write,
// or whoever follows the link, reach outside.
inline bool linkStaysInside(const std::string& rel, const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos || target[0] == '/' || target[0] == '\\' ||
        (target.size() >= 2 && target[1] == ':'))
        return false;
    const size_t slash = rel.rfind('/');
    const std::string joined =
        (slash == std::string::npos ? std::string() : rel.substr(0, slash + 1)) + target;
    size_t depth = 0;
    for (size_t at = 0; at <= joined.size();) {
        size_t end = joined.find_first_of("/\\", at);
        if (end == std::string::npos) end = joined.size();
        const std::string_view part(joined.data() + at, end - at);
        if (part == "..") {
            if (depth == 0) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        at = end + 1;
    }
    return depth > 0;
}

} // namespace zipstub
