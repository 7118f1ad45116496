#include "archive/format/arc/aeArcWalk.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/aeMsgs.h"
#include "archive/format/arc/aeArcHeaders.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;

namespace {

constexpr std::size_t kMaxFolderDepth = 256;

// Appends a stored name as it is shown and matched: decoded, with '/' separators.
void AppendShownName(std::string& To, std::string_view Raw) {
    const std::size_t at = To.size();
    if (platform::isAscii(Raw))
        To.append(Raw);
    else
        To += platform::decodeArchiveName(Raw);
    for (std::size_t i = To.find('\\', at); i != std::string::npos; i = To.find('\\', i + 1)) To[i] = '/';
}

} // namespace

// The rules for the headers, as the peers read them: the end of the file where a header would
// start ends the walk quietly (archives cut after their last entry); anything else that is not
// a whole header (a lone byte, bytes without the mark, a header cut short) is damage. So is an
// end-of-folder record outside any folder, and folders nested deeper than 256.
TArcHeaderStep TArcHeaderWalk::Step(Bytes In, int64_t Offset, int64_t ArchiveSize) {
    using K = TArcHeaderStep::TKind;
    TArcHeaderStep s{.Header = aehdr::parseArcHeader(In)};
    if (In.empty()) return s; // End
    if (!s.Header) {
        s.Kind = K::Stop;
        s.Error = In.size() < 2 || In[0] == aehdr::kArcMark ? kMsgReadError : kMsgBadFileHeader;
        return s;
    }
    const aehdr::ArcHeader& h = *s.Header;
    const auto headerEnd = Offset + static_cast<int64_t>(h.headerLength);
    switch (h.type) {
    case aehdr::kArcEnd:
        return s; // End
    case aehdr::kArcFolderEnd:
        if (FLevels.empty()) { // closes a folder that was never opened
            s.Kind = K::Stop;
            s.Error = kMsgBadFileHeader;
            return s;
        }
        FPath.resize(FLevels.back());
        FLevels.pop_back();
        s.Kind = K::FolderEnd;
        s.Next = headerEnd;
        return s;
    case aehdr::kArcFolder:
        // A folder record: its "data" is the folder's own entries, which follow at once.
        if (FLevels.size() >= kMaxFolderDepth) {
            s.Kind = K::Stop;
            s.Error = kMsgBadFileHeader;
            return s;
        }
        FLevels.push_back(FPath.size());
        AppendShownName(FPath, h.name);
        FPath += '/';
        s.Kind = K::Folder;
        s.Name = FPath;
        s.Next = headerEnd;
        return s;
    default:
        break;
    }
    s.Kind = K::Entry;
    if (!FPath.empty()) s.Name = FPath;
    AppendShownName(s.Name, h.name);
    s.Next = headerEnd + h.packedSize;
    if (s.Next > ArchiveSize) s.Error = kMsgReadError; // its data run past the end: nothing can follow
    return s;
}

namespace {

class TArcWalk final : public TFormatWalk {
public:
    int64_t Step(TArcLister& L, int64_t Offset) override;

private:
    TArcHeaderWalk FHeaders;
};

} // namespace

int64_t TArcWalk::Step(TArcLister& L, int64_t offset) {
    using K = TArcHeaderStep::TKind;
    TArcHeaderStep s = FHeaders.Step(L.In().Fetch(static_cast<uint64_t>(offset), aehdr::ArcHeader::kSize),
                                     offset, L.ArchiveSize);
    switch (s.Kind) {
    case K::End:
        return -1;
    case K::Stop:
        L.Corrupt(s.Error);
    case K::FolderEnd:
        return s.Next;
    case K::Folder:
    case K::Entry:
        break;
    }
    const bool folder = s.Kind == K::Folder;
    TArcLister::Entry e;
    e.Name = std::move(s.Name);
    e.Packed = folder ? 0 : s.Header->packedSize;
    e.Unpacked = folder ? 0 : s.Header->size;
    e.Crc = s.Header->crc16;
    e.Method = s.Header->type;
    e.TypeByte = s.Header->type;
    e.Date = L.DosDateToDateTime(s.Header->dosDateTime);
    e.Offset = offset;
    if (folder) e.Attr = e.ExtAttr = 16;
    L.Report(e, TArcLister::Filter::SpecOrBlankDir, folder);
    if (s.Error) L.Corrupt(s.Error);
    return s.Next;
}

std::unique_ptr<TFormatWalk> NewArcWalk(TArcType) {
    return std::make_unique<TArcWalk>();
}

std::string ArcMethods(const TZipCommon& C, int Code, uint32_t) {
    return PickMethodName(Code,
                          {{1, "Stored"},
                           {2, "Stored"},
                           {3, "Packed"},
                           {4, "Squeezed"},
                           {5, "crunched"},
                           {6, "crunched"},
                           {7, "crunched"},
                           {8, "Crunched"},
                           {9, "Squashed"},
                           {10, "Pack10"},
                           {11, "Pack11"},
                           {12, "Pack12"}},
                          C.EntryTypeByte == 30 ? "Dir" : kUnsupportedMethod);
}

std::string PakMethods(const TZipCommon&, int Code, uint32_t) {
    return PickMethodName(Code,
                          {{1, "Stored"},
                           {2, "Stored"},
                           {3, "RLE"},
                           {4, "Squeezed"},
                           {5, "FIXEDLEN"},
                           {6, "FIXEDLEN"},
                           {7, "FIXEDLEN"},
                           {8, "VARIBLE"},
                           {9, "VARIBLE"},
                           {10, "Crushed"},
                           {11, "Distill"}},
                          kUnsupportedMethod);
}

std::vector<int> ArcFamilyMethods(TArcType Type) {
    if (Type == atPak) return {10, 11};
    std::vector<int> v;
    for (int m = 1; m <= 9; ++m) v.push_back(m);
    for (int m = 20; m <= aehdr::kArcFolderEnd; ++m) v.push_back(m);
    return v;
}

bool ArcHeaderStep(TArcDetector& D) {
    if (D.ArcType != atArc && D.ArcType != atPak) return false;
    const auto at = static_cast<int64_t>(D.LeadingZeros());
    uint8_t b[aehdr::ArcHeader::kSize];
    const int method = D.ReadAt(at, b, 2) ? b[1] : -1;
    bool plausible = false;
    if (method == aehdr::kArcFolderEnd) {
        // Closes a folder: only another header can follow.
        plausible = D.ReadAt(at + 2, b, 1) && b[0] == aehdr::kArcMark;
    } else if (method > 0) {
        const int64_t length = method == 1 ? aehdr::ArcHeader::kOldSize : aehdr::ArcHeader::kSize;
        if (D.ReadAt(at, b, length)) {
            const auto h = aehdr::parseArcHeader(Bytes(b, b + length));
            const uint8_t* name = b + 2;
            const uint8_t* end = std::find(name, name + 13, 0);
            plausible = h && end != name + 13 && end != name &&
                        std::none_of(name, end, [](uint8_t c) { return c < 0x20; }) &&
                        static_cast<int64_t>(h->packedSize) <= D.ArchiveSize - at - length;
        }
    }
    if (plausible)
        D.ArcStart = at + 1;
    else
        D.ArcType = atUnknown;
    return false; // a mark further in may still tell otherwise
}

TArcType ArcFixedSfxSignature(TArcDetector& D, int) {
    D.ArcStart = 7717;
    return atArcExe;
}
