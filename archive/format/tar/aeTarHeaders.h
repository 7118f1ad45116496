// TAR (POSIX ustar, GNU and pax), 512-byte blocks:
//   0 name (100) | 100 mode (8) | 108 uid (8) | 116 gid (8) | 124 size (12) | 136 mtime (12)
//   148 checksum (8) | 156 typeflag (1) | 157 link name (100) | 257 magic "ustar" (6)
//   263 version (2) | 265 user (32) | 297 group (32) | 329 devmajor (8) | 337 devminor (8)
//   345 prefix (155, ustar)
// Numbers are octal text, or (GNU) big-endian binary when the first byte has bit 7 set.
// (The conventions every layout follows: archive/aeHeaders.h.)
#pragma once
#include "archive/aeHeaders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace aehdr {

constexpr std::size_t kTarBlock = 512;
struct TarHeader {
    std::string name, linkName, prefix; // raw
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::uint32_t mode = 0, checksum = 0;
    char typeflag = 0;
    bool ustar = false;
    bool checksumOk = false;
};
// A number field: octal text (spaces and zero bytes around it), or GNU base-256.
std::optional<std::uint64_t> parseTarNumber(Bytes field);
// The checksum field: octal digits up to the first zero byte or space, whatever follows.
std::optional<std::uint64_t> parseTarChecksum(Bytes field);
// Parses one 512-byte block. Nothing for an all-zero block or a short span.
std::optional<TarHeader> parseTarHeader(Bytes block);
// A block that holds a header whose checksum holds: what detection and the walk both take
// for a member's header.
bool isSoundTarHeader(Bytes block);
bool isZeroBlock(Bytes block);
// What a member's type flag makes it ('0' or a zero byte and '7' are plain files, '1' a hard
// link, '2' a symbolic link, '5' a folder, 'V' a volume label; devices, pipes and the GNU
// extensions are Other).
enum class TarKind { File, HardLink, SymLink, Folder, Volume, Other };
constexpr TarKind tarKind(char typeflag) {
    switch (typeflag) {
    case '0':
    case '\0':
    case '7':
        return TarKind::File;
    case '1':
        return TarKind::HardLink;
    case '2':
        return TarKind::SymLink;
    case '5':
        return TarKind::Folder;
    case 'V':
        return TarKind::Volume;
    default:
        return TarKind::Other;
    }
}
// Links, devices, pipes and folders ('1' to '6') have no data, whatever their size field says
// (some writers put a link target's size or a folder's block count there).
constexpr bool tarHasData(char typeflag) {
    return typeflag < '1' || typeflag > '6';
}
// One member with its long name resolved: GNU 'L'/'K' records and pax 'x' records before
// it are read and folded in; `next` is the offset of the following header. Links, devices,
// pipes and folders have no data (their size is 0 whatever the field says).
struct TarEntry {
    TarHeader header;
    std::string name;               // the full stored name, raw
    std::string linkName;           // the full link target, raw (GNU 'K' or pax "linkpath")
    std::uint64_t headerOffset = 0; // the member's own header (after any name records)
    std::uint64_t dataOffset = 0;
    std::uint64_t next = 0;
    std::optional<std::int64_t> paxMtime;
    std::optional<std::uint64_t> paxSize; // pax "size": overrides the header's size field
    // A GNU sparse member (old 'S' headers or pax "GNU.sparse." records): its data are the
    // file's pieces (for pax 1.0 after a map), not the file; realSize is the file's size.
    bool sparse = false;
    std::uint64_t realSize = 0;
};
// One entry's records from `offset`: End at the archive's end or a zero block, Corrupt for a
// header that is not sound, records that run past the archive or too many records before a
// member. An Entry's data may still run past the end (`next` beyond archiveSize).
enum class TarRead { Entry, End, Corrupt };
TarRead readTarEntry(const Fetch& fetch, std::uint64_t offset, std::uint64_t archiveSize, TarEntry& out);
// For a reader that goes on past damage: where the walk resumes after a Corrupt read at
// `offset` -- past the first header by the size it claims when that fits, else at the next
// block. Nothing when the archive is cut short there (a short block, or a sound header whose
// data run past the end): what follows is no header, and the walk ends.
std::optional<std::uint64_t> tarResumeAfterDamage(const Fetch& fetch, std::uint64_t offset,
                                                  std::uint64_t archiveSize);

} // namespace aehdr
