/*
 * Lists LHA/LZH archives on the shared header walk, and supplies entry names, method names, a
 * header check at offset 0 and a scan probe for detection. The lister calls Prepare once to find
 * the first header, then calls Step at each offset it returns until Step returns -1. Each Step
 * turns one parsed header into an entry.
 */
#include "archive/format/lha/aeLhaWalk.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/format/lha/aeLhaHeaders.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;

namespace {

class TLhaWalk final : public TFormatWalk {
public:
    int64_t Prepare(TArcLister& L, int64_t Start) override;
    int64_t Step(TArcLister& L, int64_t Offset) override;
};

} // namespace

int64_t TLhaWalk::Prepare(TArcLister& L, int64_t start) {
    return static_cast<int64_t>(aehdr::lhaFirstHeader(L.In().Fetcher(), static_cast<uint64_t>(start)));
}

int64_t TLhaWalk::Step(TArcLister& L, int64_t offset) {
    const aehdr::LhaStep s = aehdr::lhaStepAt(L.In().Fetcher(), static_cast<uint64_t>(offset));
    // End stops the walk with -1, and any stop other than None goes to L.Corrupt.
    switch (s.stop) {
    case aehdr::LhaStep::Stop::None:
        break;
    case aehdr::LhaStep::Stop::End:
        return -1;
    case aehdr::LhaStep::Stop::Short:
        L.Corrupt(kMsgReadError);
    case aehdr::LhaStep::Stop::Bad:
        L.Corrupt(kMsgBadFileHeader);
    }
    const aehdr::LhaHeader& h = *s.header;
    TArcLister::Entry e;
    e.Name = LhaEntryName(h);
    // Sizes above INT64_MAX are clamped so they stay non-negative as signed values.
    e.Packed = static_cast<int64_t>(std::min<uint64_t>(h.packedSize, INT64_MAX));
    e.Unpacked = static_cast<int64_t>(std::min<uint64_t>(h.size, INT64_MAX));
    if (const auto unixTime = aehdr::lhaUnixTime(h))
        e.Date = UnixToDateTime(*unixTime);
    else
        e.Date = L.DosDateToDateTime(h.timeStamp);
    e.Crc = h.crc16;
    const bool link = aehdr::lhaSymlink(h).has_value();
    // A link shows as kLhaLinkCode whatever its method, and a method missing from the table gets
    // kLhaUnknownMethod.
    e.Method = static_cast<uint8_t>(link ? kLhaLinkCode : h.known ? h.known->code : aehdr::kLhaUnknownMethod);
    e.Attr = 32;
    e.ExtAttr = h.attribute;
    e.Offset = offset;
    const bool isDir = aehdr::isLhaFolder(h);
    L.Report(e, TArcLister::Filter::SpecOrBlankDir, isDir);
    const auto next = static_cast<int64_t>(s.next);
    // An offset past the end means the entry's data run beyond the file.
    if (next > L.ArchiveSize) L.Corrupt(kMsgReadError);
    return next;
}

std::string LhaEntryName(const aehdr::LhaHeader& H) {
    // A symbolic link goes by its own name, without "|target".
    const auto link = aehdr::lhaSymlink(H);
    std::string name = platform::decodeArchiveName(link ? link->name : aehdr::lhaStoredName(H));
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::unique_ptr<TFormatWalk> NewLhaWalk(TArcType) {
    return std::make_unique<TLhaWalk>();
}

std::string LhaMethods(const TZipCommon&, int Code, uint32_t) {
    // LHA keeps its method as a digit character (or, from some records, as the digit's value).
    const int code = Code >= 0 && Code <= 9 ? '0' + Code : Code;
    if (code == kLhaLinkCode) return "Link";
    const aehdr::LhaMethod* row =
        code > 0 && code < 128 ? aehdr::lhaMethodOfCode(static_cast<char>(code)) : nullptr;
    return row && !row->shown.empty() ? std::string(row->shown) : kUnsupportedMethod;
}

bool LhaHeaderStep(TArcDetector& D) {
    if (D.ArcType == atLha) return false;
    // Level 0 and 1: size S and checksum bytes, "-lhN-" ... level at 20; the checksum is the
    // byte sum of the S bytes after the first two.
    uint8_t b[2 + 255];
    if (!D.ReadAt(0, b, 22) || b[2] != '-' || b[3] != 'l' || b[6] != '-' || (b[20] != 0 && b[20] != 1))
        return false;
    // b[0] counts the header after its first two bytes: 0x1F gives 33 bytes, which b's 257 bytes
    // always hold.
    const int64_t total = int64_t{b[0]} + 2;
    if (total < 24 || !D.ReadAt(0, b, total) ||
        !aehdr::lhaChecksumMatches(Bytes(b, static_cast<size_t>(total))))
        return false;
    D.ArcType = atLha;
    return true;
}

int64_t LhaScanProbe(TArcDetector& D, const uint8_t* At, int64_t Have, int64_t Pos) {
    // At points at the '-' found at Pos, and the header starts 2 bytes earlier, so Pos must be at
    // least 2 and five bytes must be in hand.
    if (!(Pos + 5 < D.ArchiveSize && Have >= 5 && At[1] == 'l' && At[2] == 'h' && At[4] == '-' && Pos >= 2))
        return 0;
    // The text "-lh?-" also turns up in a self-extractor's own code and messages: only a
    // whole, sound header there starts the archive; else the scan goes on.
    const auto start = static_cast<uint64_t>(Pos - 2);
    std::vector<uint8_t> buf;
    // Reads are clipped to the archive's end and come back empty on a failed read; buf is reused,
    // so each span lasts only until the next call.
    const aehdr::Fetch fetch = [&](uint64_t offset, size_t count) -> Bytes {
        const auto size = static_cast<uint64_t>(D.ArchiveSize);
        const size_t n = offset >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(count, size - offset));
        buf.resize(n);
        if (n && !D.ReadAt(static_cast<int64_t>(offset), buf.data(), static_cast<int64_t>(n))) buf.clear();
        return Bytes(buf.data(), buf.size());
    };
    const auto h = aehdr::readLhaHeader(fetch, start, true);
    // Sound means a method in the table, header plus data within the rest of the file, and a
    // checksum that holds.
    if (!h || !h->known || h->headerLength + h->packedSize > static_cast<uint64_t>(D.ArchiveSize) - start ||
        !h->checksumHolds)
        return 0;
    // Pos - 1 is the header's start plus one; since Pos is at least 2 it is never 0, which stays
    // free to mean no match.
    return Pos - 1;
}
