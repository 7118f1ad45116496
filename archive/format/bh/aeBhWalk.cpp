/*
 * Lists a BH archive entry by entry and maps method codes to names and decoders. Step reads the
 * header at an offset through readBhEntry, reports an Ok entry to the lister and returns the
 * offset after its packed data, or -1 to end the walk. A record with header length 0 is stepped
 * over the same way without being reported. FindBhMethod is the lookup into the method table that
 * BhMethods uses to name a code.
 */
#include "archive/format/bh/aeBhWalk.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/aeMsgs.h"
#include "archive/format/bh/aeBhHeaders.h"
#include "platform/codepage.h"
#include "common/LittleEndian.h"

namespace {

// Codes 2 and 8 both go to the deflate decoder. A nullptr name makes BhMethods take the label from
// the flags' deflate option instead.
constexpr TBhMethod kBhMethods[] = {
    {kBhMethodStored, "Stored", TBhDecoder::Stored},
    {kBhMethodFuse, "Fused", TBhDecoder::Fuse},
    {2, "Deflate", TBhDecoder::Deflate}, // read as method 8; never written
    {kBhMethodDeflate, nullptr, TBhDecoder::Deflate},
};

class TBhWalk final : public TFormatWalk {
public:
    int64_t Step(TArcLister& L, int64_t Offset) override;
};

} // namespace

const TBhMethod* FindBhMethod(int Code) {
    const auto* m = std::find_if(std::begin(kBhMethods), std::end(kBhMethods),
                                 [Code](const TBhMethod& r) { return r.Code == Code; });
    return m == std::end(kBhMethods) ? nullptr : m;
}

std::string BhEntryName(aehdr::Bytes Raw) {
    std::string name =
        platform::decodeArchiveName(std::string_view(reinterpret_cast<const char*>(Raw.data()), Raw.size()));
    // Backslashes become '/', so a name reads the same whichever separator the archive stored.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

int64_t TBhWalk::Step(TArcLister& L, int64_t offset) {
    const aehdr::BhEntryAt r = aehdr::readBhEntry(L.In(), static_cast<uint64_t>(offset));
    switch (r.status) {
    case aehdr::BhStatus::Ok:
        break;
    case aehdr::BhStatus::NoData:
        return -1;
    case aehdr::BhStatus::NotEntry: {
        // No entry: stepped over, as the extractor does.
        const auto next = static_cast<int64_t>(r.next());
        // A packed size that runs past the end of the file is reported as a read error instead of
        // being returned as the next offset.
        if (next > L.ArchiveSize) L.Corrupt(kMsgReadError);
        return next;
    }
    case aehdr::BhStatus::BadSig:
        // Bytes after the last entry end the walk, as they end the extractor's; only where
        // the archive should begin do they make it no archive.
        if (offset > L.ArcStart - 1) return -1;
        L.Corrupt(r.got < aehdr::BhHeader::kSize ? kMsgReadError : kMsgBadFileHeader);
    case aehdr::BhStatus::Short:
    case aehdr::BhStatus::NameShort:
        L.Corrupt(kMsgReadError);
    }
    const aehdr::BhHeader& h = r.h;
    TArcLister::Entry e;
    e.Name = BhEntryName(r.rawName);
    e.Packed = h.packedSize;
    e.Unpacked = h.size;
    e.Crc = h.crc32;
    e.Method = h.method;
    e.MethodFlags = h.flags;
    e.Date = L.DosDateToDateTime(h.dosDateTime);
    e.Attr = e.ExtAttr = h.attributes;
    e.VerMade = h.versionMadeBy;
    e.VerNeeded = h.versionNeeded;
    e.Encrypted = (h.flags & aehdr::kBhFlagEncrypted) != 0;
    e.Offset = offset;
    L.Report(e, TArcLister::Filter::Spec, false);
    const auto next = static_cast<int64_t>(r.next());
    if (next > L.ArchiveSize) L.Corrupt(kMsgReadError);
    return next;
}

std::unique_ptr<TFormatWalk> NewBhWalk(TArcType) {
    return std::make_unique<TBhWalk>();
}

std::string BhMethods(const TZipCommon&, int Code, uint32_t Flags) {
    const TBhMethod* m = FindBhMethod(Code);
    if (!m) return kUnsupportedMethod;
    // Stored and Fused keep their table names. A deflate row has no name, so for example code 8 is
    // named by GetDeflateName applied to the entry's flags.
    return m->Name ? m->Name : TZipCommon::GetDeflateName(Flags);
}

int64_t BhScanProbe(TArcDetector&, const uint8_t* At, int64_t Have, int64_t Pos) {
    // A match returns Pos + 1, so a match at position 0 is still non-zero; 0 means no match. The
    // second word must differ from the fixed value, and at least 8 bytes must be available.
    if (Have >= 8 && pvcommon::GetLE32(At) == aehdr::kBhSig && pvcommon::GetLE32(At + 4) != 0x84C3940F)
        return Pos + 1;
    return 0;
}
