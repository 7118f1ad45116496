// The zip format's headers as the engine reads them: the lister, the extractor and the
// writer read the end record, the central records and the local headers through the shared
// leaf (common/ZipDirectory.h), and name the entries and step over local headers by the
// rules below.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/aeHeaders.h"
#include "archive/aeMain.h"
#include "common/ZipDirectory.h"

class TFormatWalk;
class TZipCommon;

// The lister's walk: the central directory when detection found it (read from the disks of
// a spanned set as they are inserted), else the local headers.
std::unique_ptr<TFormatWalk> NewZipWalk(TArcType Type);
std::string ZipMethods(const TZipCommon& C, int Code, uint32_t Flags);

// Detection: the spanning marker in front of the first local header (a set on a removable
// drive, else a plain zip), and a central header where the archive should begin (a later
// disk of a set, on a removable drive only). The scan's mark: a local header.
TArcType ZipSpanMarkerSignature(TArcDetector& D, int Mode);
TArcType ZipLaterDiskSignature(TArcDetector& D, int Mode);
int64_t ZipScanProbe(TArcDetector& D, const uint8_t* At, int64_t Have, int64_t Pos);

// Looks for the end-of-central-directory record and follows it to the first central and
// local headers. The 1-based ArcStart of the zip when all three were confirmed, else 0.
int64_t FindEndOfCentralDir(TArcDetector& D);
// The end-of-central-directory search, then a probe for a local header in 25000..57767.
// 1-based ArcStart or 0.
int64_t FindZipCentral(TArcDetector& D);
// A local header where the self-extractor stubs of common zip tools end.
bool FindZipAtFixedOffsets(TArcDetector& D);

// Detection's zip steps (see TDetectOrder): in a program, the fixed stub ends, then the
// central directory; in another file, what a zip signature answered completed from the end
// record, a spanned set's disk on a removable drive, and the end record as the last resort.
bool ZipProgramDirectoryStep(TArcDetector& D);
bool ZipAnswerStep(TArcDetector& D);
bool ZipSpannedDiskStep(TArcDetector& D);
bool ZipEndRecordStep(TArcDetector& D);

// ---- the rules every reader of the engine's zip headers follows ----
// The lister's walk, the extractor's scan and the writer's reading of an old archive all
// name entries and walk local headers here; each only maps what it gets to its own needs
// (and reports a bad header its own way).

// True when the extra field holds an Info-ZIP Unicode path block (0x7075).
inline bool ZipHasUnicodePath(pvcommon::Bytes Extra) {
    return !Extra.empty() && pvcommon::zip::findZipExtra(Extra, pvcommon::zip::kExtraUnicodePath).has_value();
}
// True when every byte is below 0x80; eight at a time.
inline bool ZipAsciiName(std::string_view S) {
    std::size_t i = 0;
    for (; i + 8 <= S.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, S.data() + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < S.size(); ++i)
        if (static_cast<unsigned char>(S[i]) >= 0x80) return false;
    return true;
}
// The name of a central record's entry into Out (its room kept), '/' separators: the Unicode
// path when it belongs to the stored name and is not empty (common/ZipUnicodeName.h), else
// the stored name (UTF-8 by flag 11, else the archive code page). Utf8 tells which was
// decoded as UTF-8. A name of plain ASCII bytes without a Unicode path is its own bytes,
// copied here; ZipDecodeEntryName takes the long way (a Unicode path field, bytes to decode).
void ZipDecodeEntryName(std::string_view RawName, pvcommon::Bytes Extra, uint16_t Flags, std::string& Out,
                        bool& Utf8);
inline void ZipEntryName(std::string_view RawName, pvcommon::Bytes Extra, uint16_t Flags, std::string& Out,
                         bool& Utf8) {
    if (ZipHasUnicodePath(Extra) || !ZipAsciiName(RawName))
        return ZipDecodeEntryName(RawName, Extra, Flags, Out, Utf8);
    // Decodes to itself with '\' turned into '/': copied into the kept string.
    Utf8 = (Flags & pvcommon::zip::kFlagUtf8) != 0;
    Out.assign(RawName);
    for (char* c = Out.data();
         (c = static_cast<char*>(
              std::memchr(c, '\\', Out.size() - static_cast<std::size_t>(c - Out.data())))) != nullptr;)
        *c = '/';
}
inline void ZipEntryName(const pvcommon::zip::ZipCentralRecord& R, std::string& Out, bool& Utf8) {
    ZipEntryName(R.rawName, R.extraBytes(), R.header.flags, Out, Utf8);
}
// Whether a central record's attributes make its entry something other than a file: a
// folder, or whatever the DOS attribute bits in DosBits mark (0x10 folder, 0x08 volume
// label). The mode of an entry made on Unix says it when it carries a file type -- a DOS
// byte of 0xFF beside a regular file's mode is a file; otherwise the DOS bits do.
inline bool ZipAttrNotFile(uint16_t MadeBy, uint32_t ExternalAttr, uint32_t DosBits) {
    constexpr uint32_t kTypeBits = 0170000, kFolderType = 0040000;
    const uint32_t type = (ExternalAttr >> 16) & kTypeBits;
    if ((MadeBy >> 8) == 3 && type != 0) return type == kFolderType;
    return (ExternalAttr & DosBits) != 0;
}
// A zip name as stored, decoded ('/' separators).
std::string ZipStoredName(std::string_view Raw, bool Utf8);

// Where a spanned set's directory starts, by the end record found on the set's last disk:
// the disk (0-based) and the offset on it. Empty when the record puts it on a disk after
// its own.
struct TZipSpannedStart {
    int Disk = 0;
    int64_t Offset = 0;
};
std::optional<TZipSpannedStart> ZipSpannedDirectory(const aehdr::ZipEndRecord& End);

// The spanning marker in front of a set's first local header is no entry: the offset after
// it, else Offset.
int64_t SkipZipSpanMarker(const aehdr::Fetch& In, int64_t Offset);

// What a walk over the local headers (a zip without a directory) finds at an offset.
enum class TZipLocalStep : uint8_t {
    Entry,     // an entry: see TZipLocalEntry
    End,       // fewer than four bytes are left
    Directory, // a central record, an end record or a signature: the entries are over
    Foreign,   // some other signature stands there
    Short,     // the file ends inside the header's fixed part
    VarShort,  // the file ends inside its name or extra field
};
struct TZipLocalEntry {
    pvcommon::zip::ZipLocalRecord Record; // the header as stored; Record.signature what stood there
    // The sizes and CRC: the header's (zip64 widened), or a streamed entry's descriptor's.
    int64_t Packed = 0, Size = 0;
    uint32_t Crc = 0;
    bool NoDescriptor = false; // streamed, but no descriptor was found: nothing to step by
    bool SizeUnknown = false;  // a zip64 entry whose local header keeps no size: nothing to step by
    bool Fits = true;          // its data end inside the file (or their size is unknown)
    int64_t Next = 0;          // where the next header may start
};
// Reads the local entry at Offset of a file of ArchiveSize bytes. A streamed entry's sizes
// are looked for in the descriptor after its data (Cancelled is asked between blocks).
TZipLocalStep ReadZipLocalStep(const aehdr::Fetch& In, int64_t Offset, int64_t ArchiveSize,
                               const std::function<bool()>& Cancelled, TZipLocalEntry& Out);
