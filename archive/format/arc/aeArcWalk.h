// The ARC and PAK archives (ARC folders included): the header walk the lister and the
// extractor share, the directory walk the lister runs and the names of the format's methods.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/aeHeaders.h"
#include "archive/aeMain.h"
#include "archive/format/arc/aeArcHeaders.h"

class TFormatWalk;
class TZipCommon;

// What one header of an ARC or PAK archive says.
struct TArcHeaderStep {
    enum class TKind : uint8_t {
        Entry,     // a file: Header, Name (folder path + name)
        Folder,    // a folder record: Name is its whole path with a trailing '/'; its entries follow
        FolderEnd, // leaves the current folder; nothing to show
        End,       // the end record, or the end of the file where a header would start
        Stop,      // damage: Error says which
    };
    TKind Kind = TKind::End;
    std::optional<aehdr::ArcHeader> Header; // as stored (none for End at the end of the file, Stop)
    std::string Name{};                     // decoded, '/' separators
    int64_t Next = -1;                      // where the next header starts (Entry, Folder, FolderEnd)
    // Stop: why the walk cannot go on. Entry: kMsgReadError when its data run past the end of
    // the file, so that no header can follow it (the entry itself is still there to show).
    int Error = 0;
};

// The headers of one ARC or PAK archive, walked in order; it keeps the folders the walk is in.
// The lister and the extractor both walk with it, each fetching the header bytes its own way.
class TArcHeaderWalk {
public:
    // Reads the header whose bytes (up to ArcHeader::kSize, fewer at the end of the file) In
    // holds, at Offset of a file of ArchiveSize bytes.
    TArcHeaderStep Step(aehdr::Bytes In, int64_t Offset, int64_t ArchiveSize);

private:
    std::string FPath;                // the folders the walk is in, each with its trailing '/'
    std::vector<std::size_t> FLevels; // where each folder's part of FPath starts
};

std::unique_ptr<TFormatWalk> NewArcWalk(TArcType Type);
std::string ArcMethods(const TZipCommon& C, int Code, uint32_t Flags);
std::string PakMethods(const TZipCommon& C, int Code, uint32_t Flags);

// The methods that begin an archive of the family: ARC's (1..9, and its information and
// folder records 20..31) for atArc, PAK's own (10, 11) for atPak.
std::vector<int> ArcFamilyMethods(TArcType Type);
// Detection: an answer of the family stands only when the first header is plausible (a
// zero-ended name within its 13 bytes, data within the file); otherwise it is unknown.
bool ArcHeaderStep(TArcDetector& D);
// Detection: an ARC self-extractor whose archive stands at a fixed place in the program.
TArcType ArcFixedSfxSignature(TArcDetector& D, int Mode);
