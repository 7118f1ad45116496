#include "archive/format/arj/aeArjWalk.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/aeMsgs.h"
#include "platform/codepage.h"
#include "common/LittleEndian.h"

namespace {

// Methods 1-3 are the static-Huffman LZ77 of the LZH family (archive/codec), method 4 the
// format's own fast coder (aeArjDecode.h).
constexpr TArjMethod kArjMethods[] = {
    {0, "Stored", TArjDecoder::Stored, 0}, {1, "Most", TArjDecoder::Lzh, 0},
    {2, "2nd Most", TArjDecoder::Lzh, 0},  {3, "2nd Fast", TArjDecoder::Lzh, 0},
    {4, "Fastest", TArjDecoder::Fast, 1},
};

// The listing reads the directory quickly and leaves the header CRC-32 to test and extract,
// which check it (arj's own lister stops at a bad one; checking it here costs a listing of
// many small entries about 3 % more instructions).
constexpr bool kListingChecksHeaderCrc = false;

class TArjWalk final : public TFormatWalk {
public:
    int64_t Prepare(TArcLister& L, int64_t Start) override;
    int64_t Step(TArcLister& L, int64_t Offset) override;

private:
    bool FVolumeArchive = false;
};

} // namespace

const TArjMethod* FindArjMethod(int Code) {
    const auto* m = std::find_if(std::begin(kArjMethods), std::end(kArjMethods),
                                 [Code](const TArjMethod& r) { return r.Code == Code; });
    return m == std::end(kArjMethods) ? nullptr : m;
}

bool ArjMethodReadable(const aehdr::ArjHeader& H) {
    const TArjMethod* m = FindArjMethod(H.method);
    return m && (m->NotFromVersion == 0 || H.versionMadeBy != m->NotFromVersion);
}

std::string ArjEntryName(const std::string& Raw) {
    std::string name = platform::decodeArchiveName(Raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

int ArjHeaderMessage(aehdr::ArjStatus Status) {
    switch (Status) {
    case aehdr::ArjStatus::NoData:
    case aehdr::ArjStatus::Short:
        return kMsgReadError;
    case aehdr::ArjStatus::BadCrc:
        return kMsgHeaderCrc;
    default:
        return kMsgBadFileHeader;
    }
}

int64_t TArjWalk::Prepare(TArcLister& L, int64_t start) {
    const aehdr::ArjHeaderAt main =
        aehdr::readArjHeader(L.In(), static_cast<uint64_t>(start), kListingChecksHeaderCrc);
    if (!main.ok()) L.Corrupt(ArjHeaderMessage(main.status));
    FVolumeArchive = (main.h.flags & aehdr::kArjFlagVolume) != 0;
    L.ArchiveComment = platform::decodeArchiveName(main.h.comment);
    return static_cast<int64_t>(main.dataOffset);
}

int64_t TArjWalk::Step(TArcLister& L, int64_t offset) {
    aehdr::ArjHeaderAt part =
        aehdr::readArjHeader(L.In(), static_cast<uint64_t>(offset), kListingChecksHeaderCrc);
    // The listing ends at the end header, or quietly where the file ends.
    if (part.status == aehdr::ArjStatus::End || part.status == aehdr::ArjStatus::NoData) return -1;
    if (!part.ok()) L.Corrupt(ArjHeaderMessage(part.status));
    const aehdr::ArjHeader& h = part.h;
    TArcLister::Entry e;
    e.Name = ArjEntryName(h.name);
    e.Packed = h.packedSize;
    e.Unpacked = h.size;
    e.Crc = h.crc32;
    e.Method = h.method;
    // ARJ for Unix (and NeXT) stores the modification time as Unix seconds, not as a DOS
    // date-time; read as DOS it would land decades off.
    e.Date =
        aehdr::arjHostIsUnix(h.hostOs) ? UnixToDateTime(h.dosDateTime) : L.DosDateToDateTime(h.dosDateTime);
    e.Attr = e.ExtAttr = h.accessMode;
    e.VerMade = h.versionMadeBy;
    e.VerNeeded = h.versionNeeded;
    e.Encrypted = (h.flags & aehdr::kArjFlagGarbled) != 0;
    e.TypeByte = h.fileType;
    if (!h.comment.empty()) e.Comment = platform::decodeArchiveName(h.comment);
    e.Offset = offset;
    const bool continuedFromPrevious = (h.flags & aehdr::kArjFlagExtFile) != 0;
    const bool isDir = h.fileType == aehdr::kArjTypeDir;
    // A file continued in the next volume: follow the volumes, adding each part's sizes.
    while ((part.h.flags & aehdr::kArjFlagVolume) && !L.Cancel()) {
        if (!L.NextVolume()) return -1;
        const aehdr::ArjHeaderAt main = aehdr::readArjHeader(L.In(), 0, kListingChecksHeaderCrc);
        if (!main.ok()) L.Corrupt(ArjHeaderMessage(main.status));
        aehdr::ArjHeaderAt more = aehdr::readArjHeader(L.In(), main.dataOffset, kListingChecksHeaderCrc);
        if (!more.ok()) L.Corrupt(ArjHeaderMessage(more.status));
        if (!aehdr::continuesArjFile(more.h, part.h)) L.Corrupt(kMsgBrokenChain);
        e.Packed += more.h.packedSize;
        e.Unpacked += more.h.size;
        e.Crc = more.h.crc32;
        part = std::move(more);
    }
    const auto next = static_cast<int64_t>(part.next());
    if (FVolumeArchive && continuedFromPrevious) {
        FireEvent(L.OnReadFile, L, e.Name); // the rest of an entry of an earlier volume
    } else {
        L.Report(e, TArcLister::Filter::SpecOrBlankDir, isDir);
    }
    if (next > L.ArchiveSize) L.Corrupt(kMsgReadError);
    return next;
}

std::unique_ptr<TFormatWalk> NewArjWalk(TArcType) {
    return std::make_unique<TArjWalk>();
}

std::string ArjMethods(const TZipCommon& C, int Code, uint32_t) {
    if (const TArjMethod* m = FindArjMethod(Code)) return m->Name;
    return C.EntryTypeByte == aehdr::kArjTypeDir ? "Dir" : kUnsupportedMethod;
}

int64_t ArjScanProbe(TArcDetector& D, const uint8_t* At, int64_t Have, int64_t Pos) {
    if (!(Have >= 4 && pvcommon::GetLE16(At) == aehdr::kArjMagic && pvcommon::GetLE16(At + 2) != 0)) return 0;
    // The two magic bytes turn up in other programs' code (another self-extractor's stub
    // among them): only a whole basic header whose CRC-32 holds starts an archive here.
    const size_t total = aehdr::kArjLead + pvcommon::GetLE16(At + 2) + aehdr::kArjHeaderCrcSize;
    if (pvcommon::GetLE16(At + 2) > aehdr::kArjMaxBasicHeader ||
        Pos + static_cast<int64_t>(total) > D.ArchiveSize)
        return 0;
    std::vector<uint8_t> basic(total);
    if (!D.ReadAt(Pos, basic.data(), static_cast<int64_t>(total))) return 0;
    return aehdr::checkArjBasic(aehdr::Bytes(basic.data(), total), true) == aehdr::ArjStatus::Ok ? Pos + 1
                                                                                                 : 0;
}

int ArjImageEndGap(const uint8_t* Tail) {
    return pvcommon::GetLE16(Tail + 2) == aehdr::kArjMagic ? 2 : 0;
}
