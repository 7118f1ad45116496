#include "archive/format/tar/aeTarWalk.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/format/tar/aeTarHeaders.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;
using aehdr::le16;
using aehdr::le32;

namespace {

class TTarWalk final : public TFormatWalk {
public:
    int64_t Step(TArcLister& L, int64_t Offset) override;
};

} // namespace

int64_t TTarWalk::Step(TArcLister& L, int64_t offset) {
    aehdr::TarEntry t;
    const auto size = static_cast<uint64_t>(L.ArchiveSize);
    switch (aehdr::readTarEntry(L.In().Fetcher(), static_cast<uint64_t>(offset), size, t)) {
    case aehdr::TarRead::End:
        return -1;
    case aehdr::TarRead::Corrupt:
        // A damaged header is passed over as the extractor passes it over, so the listing
        // shows every member Extract writes; an archive cut short there ends the listing.
        if (const auto resume =
                aehdr::tarResumeAfterDamage(L.In().Fetcher(), static_cast<uint64_t>(offset), size))
            return static_cast<int64_t>(*resume);
        L.Corrupt(L.FileCount == 0 ? kMsgBadFileHeader : kMsgReadError);
    case aehdr::TarRead::Entry:
        break;
    }
    TArcLister::Entry e;
    e.Name = L.DecodeName(t.name);
    while (!e.Name.empty() && e.Name.front() == ' ') e.Name.erase(e.Name.begin());
    while (!e.Name.empty() && e.Name.back() == ' ') e.Name.pop_back();
    // A member without a name is passed over, not taken for the archive's end: only zero
    // blocks end it (the extractor and the peers read on past such a member too).
    if (e.Name.empty()) {
        if (t.next > static_cast<uint64_t>(L.ArchiveSize)) L.Corrupt(kMsgReadError);
        return static_cast<int64_t>(t.next);
    }
    e.Packed = e.Unpacked = static_cast<int64_t>(t.header.size);
    // A sparse member is listed by its real name and size; Extract refuses it by name.
    if (t.sparse) e.Unpacked = static_cast<int64_t>(t.realSize);
    const int64_t mtime = t.paxMtime ? *t.paxMtime : t.header.mtime;
    e.Date = mtime > 0 ? UnixToDateTime(mtime) : kDosEpochDateTime;
    e.Crc = t.header.checksum;
    e.Method = 0;
    e.Attr = 0;
    e.ExtAttr = t.header.mode;
    e.Offset = static_cast<int64_t>(t.headerOffset);
    const aehdr::TarKind kind = aehdr::tarKind(t.header.typeflag);
    const bool isFile = kind == aehdr::TarKind::File || kind == aehdr::TarKind::HardLink || t.sparse;
    L.Report(e, TArcLister::Filter::SpecFilesOnly, !isFile, !L.ShowBlankDirs);
    if (t.next > static_cast<uint64_t>(L.ArchiveSize)) L.Corrupt(kMsgReadError);
    return static_cast<int64_t>(t.next);
}

std::unique_ptr<TFormatWalk> NewTarWalk(TArcType) {
    return std::make_unique<TTarWalk>();
}

// Header (512 bytes): name@0, ..., checksum@148 (8 octal characters), type flag@156.
bool IsTarHeader(TArcDetector& D) {
    constexpr int64_t kBlock = int64_t(aehdr::kTarBlock);
    if (D.ArchiveSize <= kBlock) return false;
    uint8_t h[kBlock];
    if (!D.ReadAt(0, h, kBlock)) return false;
    if (h[156] == 'V') { // a volume header: the first member follows it
        // A sound label followed by nothing but the end blocks is an empty archive.
        const bool label = aehdr::isSoundTarHeader(aehdr::Bytes(h, static_cast<size_t>(kBlock)));
        D.ArcStart = kBlock + 1;
        if (2 * kBlock + 1 >= D.ArchiveSize || !D.ReadAt(kBlock, h, kBlock)) {
            if (label) return true;
            D.ArcStart = 1;
            return false;
        }
        if (label && aehdr::isZeroBlock(aehdr::Bytes(h, static_cast<size_t>(kBlock)))) return true;
    }
    // Detection takes a header by the same rules the walk reads it with.
    if (aehdr::isSoundTarHeader(aehdr::Bytes(h, static_cast<size_t>(kBlock)))) return true;
    D.ArcStart = 1;
    return false;
}

bool TarHeaderStep(TArcDetector& D) {
    if (!IsTarHeader(D)) return false;
    D.ArcType = atTar;
    return true;
}

std::string TarMethods(const TZipCommon& C, int Code, uint32_t) {
    if (Code == 0) return "Tarred";
    return (!C.FileName.empty() && (C.FileName.back() == '/' || C.FileName.back() == '\\'))
               ? "Dir"
               : kUnsupportedMethod;
}
