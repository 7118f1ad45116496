// The ZOO archives: the header walk the lister and the extractor share, the directory walk the
// lister runs and the names of the format's methods.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/aeHeaders.h"
#include "archive/aeMain.h"
#include "archive/format/zoo/aeZooHeaders.h"

class TFormatWalk;
class TZipCommon;

// The bytes to fetch for one directory entry: the fixed part and the most its long name and
// folder can add.
constexpr std::size_t kZooEntryFetch = aehdr::ZooEntry::kFixedSize + 2 * 255;

// The archive header at the archive's start: where the entry chain begins, or why it cannot.
struct TZooStart {
    aehdr::ZooArchiveHeader Header;
    int64_t FirstEntry = 0; // file offset of the first directory entry
    int Error = 0;          // a header cut short (kMsgReadError) or not a ZOO header (kMsgBadFileHeader)
};
// In holds the bytes at Start (up to ZooArchiveHeader::kSize).
TZooStart ReadZooStart(aehdr::Bytes In, int64_t Start);

// What one directory entry of the chain says.
struct TZooHeaderStep {
    enum class TKind : uint8_t {
        Entry,   // Header, Name
        Deleted, // an entry marked deleted: passed over, unnamed
        End,     // the entry that closes the chain
        Stop,    // damage: Error says which
    };
    TKind Kind = TKind::End;
    std::optional<aehdr::ZooEntry> Header; // as stored (none for Stop)
    // Entry: decoded, folder (with '/' separators and a trailing '/') + long name, else short name.
    std::string Name{};
    int64_t Next = -1; // file offset of the next entry (Entry, Deleted)
    // Stop: why the walk cannot go on. Entry, Deleted: kMsgBadFileHeader when the link to the
    // next entry does not lead forward within the file (the entry itself is still whole).
    int Error = 0;
};
// In holds the bytes at Offset (up to kZooEntryFetch); the chain's offsets count from Start, in
// a file of ArchiveSize bytes. Every entry must lie after the one before it, so a damaged
// chain can neither loop nor run backwards.
TZooHeaderStep ReadZooEntry(aehdr::Bytes In, int64_t Offset, int64_t Start, int64_t ArchiveSize);

std::unique_ptr<TFormatWalk> NewZooWalk(TArcType Type);
std::string ZooMethods(const TZipCommon& C, int Code, uint32_t Flags);
