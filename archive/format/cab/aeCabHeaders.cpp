/*
 * Parses cabinet records from little-endian byte spans and finds a cabinet's sibling file on disk.
 * parseCabHeader reads the fixed header, then the reserve sizes and the previous and next cabinet
 * names as its flags call for, and records where the folder table starts. parseCabFolder and
 * parseCabFile each read one record. Each parser returns nothing when the reader ran short, and
 * the header parser also when the signature is wrong. cabSiblingPath falls back to an ASCII
 * case-insensitive match when the exact path does not exist.
 */
#include "archive/format/cab/aeCabHeaders.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace aehdr {

std::optional<CabHeader> parseCabHeader(Bytes in) {
    LeReader r{in};
    if (r.u32() != kCabSig) return std::nullopt;
    CabHeader h;
    // The 4-byte gaps between the fields kept here are skipped unread.
    r.skip(4);
    h.cabinetSize = r.u32();
    r.skip(4);
    h.firstFileOffset = r.u32();
    r.skip(4);
    h.versionMinor = r.u8();
    h.versionMajor = r.u8();
    h.folderCount = r.u16();
    h.fileCount = r.u16();
    h.flags = r.u16();
    h.setId = r.u16();
    h.cabinetIndex = r.u16();
    if (h.flags & kCabFlagReserve) {
        h.headerReserve = r.u16();
        h.folderReserve = r.u8();
        h.dataReserve = r.u8();
        // The header reserve is skipped so that the names and the folder table come after it.
        r.skip(h.headerReserve);
    }
    if (h.flags & kCabFlagPrev) {
        h.prevCabinet = toString(r.zstring());
        h.prevDisk = toString(r.zstring());
    }
    if (h.flags & kCabFlagNext) {
        h.nextCabinet = toString(r.zstring());
        h.nextDisk = toString(r.zstring());
    }
    // A single check after all reads catches a header cut short anywhere, optional parts included.
    if (!r.ok()) return std::nullopt;
    // The folder table starts right after everything read, e.g. at 36 for a header with no flags.
    h.folderTableOffset = r.pos();
    return h;
}

std::optional<CabFolder> parseCabFolder(Bytes in) {
    LeReader r{in};
    CabFolder f;
    f.firstDataOffset = r.u32();
    f.dataBlocks = r.u16();
    f.compression = r.u16();
    if (!r.ok()) return std::nullopt;
    return f;
}

std::optional<CabFile> parseCabFile(Bytes in) {
    LeReader r{in};
    CabFile f;
    f.size = r.u32();
    f.folderOffset = r.u32();
    f.folderIndex = r.u16();
    f.dosDateTime = dateThenTime(r);
    f.attributes = r.u16();
    f.name = toString(r.zstring());
    if (!r.ok()) return std::nullopt;
    // The length of everything read, name included, which lets a caller step to the next record.
    f.recordLength = r.pos();
    return f;
}

std::string cabSiblingPath(const std::string& folder, const std::string& stored) {
    const std::string exact = folder + stored;
    std::error_code ec;
    // The exact path is kept when the name is empty, when the folder lacks a trailing '/', or when
    // the file exists as written.
    if (stored.empty() || (!folder.empty() && folder.back() != '/') || std::filesystem::exists(exact, ec))
        return exact;
    const auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string want = lower(stored);
    std::string found;
    // A folder that cannot be listed ends the loop with no match, so the exact path is returned.
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The first in name order, so that the choice never depends on the directory's order.
        if (lower(name) == want && (found.empty() || name < found)) found = name;
    }
    return found.empty() ? exact : folder + found;
}

} // namespace aehdr
