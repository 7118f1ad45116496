// ARJ: every header is "0x60 0xEA", basic header size H (2), H bytes, header CRC-32 (4),
// then extended headers (size (2), data, CRC-32 (4)) up to one of size 0.
//   (offsets from the magic) 4 first-header size F (1) | 5 archiver version (1)
//   6 minimum version (1) | 7 host OS (1) | 8 flags (1) | 9 method (1) | 10 file type (1)
//   11 password modifier (1) | 12 DOS date-time (4) | 16 packed size (4) | 20 size (4)
//   24 CRC-32 (4) | 28 file-spec position (2) | 30 access mode (2) | 32 host data (2)
//   4 + F name\0 comment\0
// The first header of an archive (or of each volume) is its main header; the file headers
// follow it, each followed by its packed data; a header with H = 0 ends the archive.
// (The conventions every layout follows: archive/aeHeaders.h.)
//
// These are the header rules of the format, in one place: the lister's walk and the
// extractor's scan both read their headers through readArjHeader and only decide what
// each outcome means to them.
#pragma once
#include "archive/aeHeaders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace aehdr {

constexpr std::uint16_t kArjMagic = 0xEA60;
constexpr std::size_t kArjLead = 4;          // the magic and the basic header size
constexpr std::size_t kArjHeaderCrcSize = 4; // the CRC-32 after the basic header
constexpr std::size_t kArjMaxBasicHeader = 2600;
constexpr std::size_t kArjFixedBasic = 28; // the basic header's fields before the name
constexpr std::uint8_t kArjFlagGarbled = 0x01, kArjFlagVolume = 0x04, kArjFlagExtFile = 0x08,
                       kArjFlagPathSym = 0x10;
constexpr std::uint8_t kArjTypeBinary = 0, kArjTypeText = 1, kArjTypeDir = 3;
constexpr std::uint8_t kArjHostUnix = 2, kArjHostNext = 8; // these hosts store Unix times
struct ArjHeader {
    std::uint16_t basicSize = 0; // H
    std::uint8_t firstHeaderSize = 0, versionMadeBy = 0, versionNeeded = 0, hostOs = 0, flags = 0, method = 0,
                 fileType = 0, passwordModifier = 0;
    std::uint32_t dosDateTime = 0, packedSize = 0, size = 0, crc32 = 0;
    std::uint16_t accessMode = 0;
    std::string name, comment;   // raw
    std::size_t totalLength = 0; // magic to the end of the extended headers (the data follows)
};

// ARJ for Unix and NeXT store Unix times and Unix modes; the others DOS ones.
inline bool arjHostIsUnix(std::uint8_t hostOs) {
    return hostOs == kArjHostUnix || hostOs == kArjHostNext;
}

// How reading the header at an offset went.
enum class ArjStatus : std::uint8_t {
    Ok,
    End,       // the end-of-archive header (H = 0)
    NoData,    // not a byte at the offset
    Short,     // the file ends inside the header or its extended headers
    BadId,     // no magic at the offset
    TooBig,    // H above 2600
    BadCrc,    // the basic header fails its CRC-32
    BadFields, // the name and comment do not fit in the basic header
};

// The lead at the start of `in` (magic and H): Ok when a basic header of 1..2600 bytes
// follows; End for the end-of-archive header.
inline ArjStatus checkArjLead(Bytes in) {
    if (in.size() < kArjLead) return ArjStatus::Short;
    if (le16(in.data()) != kArjMagic) return ArjStatus::BadId;
    const std::size_t size = le16(in.data() + 2);
    if (size == 0) return ArjStatus::End;
    return size > kArjMaxBasicHeader ? ArjStatus::TooBig : ArjStatus::Ok;
}
// The basic header at the start of `in` (magic, H, H bytes, CRC-32): Ok when its lead
// passes, all of it is there and, with `checkCrc`, the CRC-32 matches.
ArjStatus checkArjBasic(Bytes in, bool checkCrc);
// The fields of a basic header that checkArjBasic passed; false when the first-header
// size or the name and comment do not fit in it. totalLength is not set.
bool parseArjBasic(Bytes in, ArjHeader& h);

// A header as read at an offset of an archive (or volume).
struct ArjHeaderAt {
    ArjStatus status = ArjStatus::NoData;
    ArjHeader h;                  // the fields, when Ok
    std::uint64_t dataOffset = 0; // of the data, past the extended headers
    bool ok() const { return status == ArjStatus::Ok; }
    // The header after this one's data.
    std::uint64_t next() const { return dataOffset + h.packedSize; }
};

// Reads the header at `offset` through `in` (anything with Fetch(offset, count), such as
// the lister's buffered input or an extractor's THeaderReader): the lead, the basic header
// with its CRC-32, then each extended header's size in turn (their data are stepped over).
template <class Reader> ArjHeaderAt readArjHeader(Reader& in, std::uint64_t offset, bool checkCrc = true) {
    ArjHeaderAt r;
    const Bytes lead = in.Fetch(offset, kArjLead);
    if (lead.empty()) return r;
    r.status = checkArjLead(lead);
    if (r.status != ArjStatus::Ok) return r;
    // The basic header with its CRC-32, and the first extended header's size with them:
    // mostly 0, which ends the header without another read.
    const std::size_t basicEnd = kArjLead + le16(lead.data() + 2) + kArjHeaderCrcSize;
    const Bytes basic = in.Fetch(offset, basicEnd + 2);
    r.status = checkArjBasic(basic, checkCrc);
    if (r.status != ArjStatus::Ok) return r;
    if (!parseArjBasic(basic, r.h)) {
        r.status = ArjStatus::BadFields;
        return r;
    }
    std::uint64_t pos = offset + basicEnd;
    Bytes ext = basic.subspan(basicEnd);
    for (;;) {
        if (ext.size() < 2) ext = in.Fetch(pos, 2);
        if (ext.size() < 2) {
            r.status = ArjStatus::Short;
            return r;
        }
        const std::uint16_t extSize = le16(ext.data());
        ext = {};
        pos += 2;
        if (extSize == 0) break;
        pos += std::uint64_t{extSize} + kArjHeaderCrcSize;
    }
    r.dataOffset = pos;
    r.h.totalLength = static_cast<std::size_t>(pos - offset);
    return r;
}

// The fields as stored, from a span that starts at the magic (the header CRC-32 is not
// checked). Returns nothing for the end-of-archive header, a wrong magic, H above 2600 or a
// header that does not fit.
std::optional<ArjHeader> parseArjHeader(Bytes in);

// The file of `previous`, continued in the next volume, goes on in `part`: the part says it
// continues a file, and names the same one.
inline bool continuesArjFile(const ArjHeader& part, const ArjHeader& previous) {
    return (part.flags & kArjFlagExtFile) != 0 && part.name == previous.name;
}

} // namespace aehdr
