/*
 * Walks an ACE archive for the lister: Prepare reads the main header, keeps its made-by version
 * for every entry and returns where the first block starts; each Step reads one block, reports a
 * file entry and returns the next offset, or -1 at the end. FPackedSum carries across the parts of
 * a split entry, including across volumes, where Step calls Prepare again on the next volume. The
 * detection helpers find the "**ACE**" mark, and AceMethods names an entry's quality.
 */
#include "archive/format/ace/aeAceWalk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/format/ace/aeAceHeaders.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;
using aehdr::le16;
using aehdr::le32;

namespace {

class TAceWalk final : public TFormatWalk {
public:
    int64_t Prepare(TArcLister& L, int64_t Start) override;
    int64_t Step(TArcLister& L, int64_t Offset) override;

private:
    int64_t FPackedSum = 0; // the packed sizes of a split entry's parts so far
    uint8_t FVersion = 0;
};

} // namespace

int64_t TAceWalk::Prepare(TArcLister& L, int64_t start) {
    aehdr::AceMainHeader main;
    const aehdr::AceOpen open =
        aehdr::readAceArchiveHeader(L.In().Fetcher(), static_cast<uint64_t>(start), main);
    if (open == aehdr::AceOpen::Short) L.Corrupt(kMsgReadError);
    if (open == aehdr::AceOpen::Bad) L.Corrupt(kMsgBadFileHeader);
    FVersion = main.versionMadeBy;
    FPackedSum = 0;
    return start + static_cast<int64_t>(main.headerLength);
}

int64_t TAceWalk::Step(TArcLister& L, int64_t offset) {
    aehdr::AceBlockRead r = aehdr::readAceBlock(L.In().Fetcher(), static_cast<uint64_t>(offset));
    if (r.step == aehdr::AceStep::End) return -1;
    if (r.step == aehdr::AceStep::Bad) L.Corrupt(kMsgReadError);
    // Recovery records and the like are passed over, as the library passes them over.
    if (r.step == aehdr::AceStep::Other) return static_cast<int64_t>(r.next);
    const aehdr::AceFileHeader* h = &r.file;
    const uint8_t version = FVersion;
    // A continued part adds to the sum, any other entry starts it anew; parts of 1000 and 400 give
    // 1400.
    if (h->flags & aehdr::kAceFlagSplitBefore)
        FPackedSum += h->packedSize;
    else
        FPackedSum = h->packedSize;
    TArcLister::Entry e;
    e.Name = L.DecodeName(h->name);
    e.Packed = FPackedSum;
    e.Unpacked = h->size;
    e.Crc = h->crc32;
    e.Method = h->quality;
    e.Date = L.DosDateToDateTime(h->dosDateTime);
    e.Attr = h->attributes & 0xFFFF;
    e.ExtAttr = h->attributes;
    e.VerMade = e.VerNeeded = version;
    e.Encrypted = (h->flags & aehdr::kAceFlagPassword) != 0;
    e.Offset = offset;
    const int64_t next = static_cast<int64_t>(r.next);
    // A continued part only fires the read event, so the entry is listed once.
    if (h->flags & aehdr::kAceFlagSplitBefore)
        FireEvent(L.OnReadFile, L, e.Name); // its first part was reported already
    else
        L.Report(e, TArcLister::Filter::Spec, false);
    if (h->flags & aehdr::kAceFlagSplitAfter) {
        // Prepare resets FPackedSum, so the sum is saved and restored around it; the walk goes on
        // at the new volume's first block.
        if (!L.NextVolume()) return -1;
        const int64_t sum = FPackedSum;
        const int64_t first = Prepare(L, 0);
        FPackedSum = sum;
        return first;
    }
    if (next > L.ArchiveSize) L.Corrupt(kMsgReadError);
    return next;
}

std::unique_ptr<TFormatWalk> NewAceWalk(TArcType) {
    return std::make_unique<TAceWalk>();
}

// Code is the entry's quality (see e.Method); codes outside 0 to 5 give kUnsupportedMethod.
std::string AceMethods(const TZipCommon&, int Code, uint32_t) {
    return PickMethodName(Code,
                          {{0, "Fastest"}, {1, "Fast"}, {2, "Normal"}, {3, "Good"}, {4, "Best"}, {5, "Lzw"}},
                          kUnsupportedMethod);
}

int64_t AceScanProbe(TArcDetector& D, const uint8_t* At, int64_t Have, int64_t Pos) {
    // The probe stands on the mark's first '*' and wants the four bytes after it.
    const int64_t at = int64_t(aehdr::kAceMarkAt);
    // Compares the four bytes after this '*' with the mark's next four, and needs room for the
    // mark to start seven bytes back.
    if (Pos + 5 < D.ArchiveSize && Have >= 5 && std::memcmp(At + 1, aehdr::kAceMark.data() + 1, 4) == 0 &&
        Pos >= at)
        return Pos - at + 1;
    return 0;
}

bool AceMarkStep(TArcDetector& D) {
    char b[aehdr::kAceMark.size()];
    if (!D.ReadAt(int64_t(aehdr::kAceMarkAt), b, int64_t(sizeof b)) ||
        std::memcmp(b, aehdr::kAceMark.data(), sizeof b) != 0)
        return false;
    D.ArcType = atACE;
    return true;
}
