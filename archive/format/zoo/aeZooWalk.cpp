/*
 * Reads the ZOO archive header and directory entries into the steps that both the extractor's scan
 * and the lister's walk act on, and defines the lister's walk. Prepare reads the header and
 * archive comment and returns the first entry's offset. Each Step then reads one entry, reports it
 * and returns the next offset. Entry names are built once, in ReadZooEntry, so the lister and the
 * extractor name entries alike.
 */
#include "archive/format/zoo/aeZooWalk.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/aeMsgs.h"
#include "archive/format/zoo/aeZooHeaders.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;

TZooStart ReadZooStart(Bytes In, int64_t Start) {
    TZooStart z;
    // Fewer than 42 bytes means the fetch came up short, a read error. A wrong tag, or a
    // first-entry offset that its stored negation does not cancel, means this is no ZOO header.
    if (In.size() < aehdr::ZooArchiveHeader::kSize) {
        z.Error = kMsgReadError;
        return z;
    }
    auto h = aehdr::parseZooArchive(In);
    if (!h || !h->consistent()) {
        z.Error = kMsgBadFileHeader;
        return z;
    }
    z.Header = *h;
    z.FirstEntry = Start + static_cast<int64_t>(h->firstEntry);
    return z;
}

TZooHeaderStep ReadZooEntry(Bytes In, int64_t Offset, int64_t Start, int64_t ArchiveSize) {
    using K = TZooHeaderStep::TKind;
    TZooHeaderStep s{.Header = aehdr::parseZooEntry(In)};
    if (!s.Header) {
        s.Kind = K::Stop;
        // A fetch shorter than the 58 fixed bytes is a read error. A full fixed part that still
        // fails to parse (a wrong tag, or names cut off) is a bad header.
        s.Error = In.size() < aehdr::ZooEntry::kFixedSize ? kMsgReadError : kMsgBadFileHeader;
        return s;
    }
    const aehdr::ZooEntry& z = *s.Header;
    // Kind keeps its default End and Next stays -1.
    if (z.next == 0) return s; // End: the entry that closes the chain
    if (z.deleted) {
        s.Kind = K::Deleted;
    } else {
        s.Kind = K::Entry;
        // Decoding leaves both separators as they are; '/' replaces '\\' afterwards.
        std::string& name = s.Name;
        name = z.folder;
        // Example: folder "a\b" and long name "x.txt" give "a\b/x.txt", which is decoded if it is
        // not ASCII and then becomes "a/b/x.txt".
        if (!name.empty() && name.back() != '/' && name.back() != '\\') name.push_back('/');
        name += z.longName.empty() ? z.shortName : z.longName;
        if (!platform::isAscii(name)) name = platform::decodeArchiveName(name);
        std::replace(name.begin(), name.end(), '\\', '/');
    }
    s.Next = Start + static_cast<int64_t>(z.next);
    // The link must move forward and stay inside the file. A failing link keeps the entry's Kind
    // but sets Error, so callers can still use the entry before stopping.
    if (s.Next <= Offset || s.Next >= ArchiveSize) s.Error = kMsgBadFileHeader;
    return s;
}

namespace {

class TZooWalk final : public TFormatWalk {
public:
    int64_t Prepare(TArcLister& L, int64_t Start) override;
    int64_t Step(TArcLister& L, int64_t Offset) override;

private:
    int64_t FStart = 0;
};

} // namespace

int64_t TZooWalk::Prepare(TArcLister& L, int64_t start) {
    const TZooStart z =
        ReadZooStart(L.In().Fetch(static_cast<uint64_t>(start), aehdr::ZooArchiveHeader::kSize), start);
    if (z.Error) L.Corrupt(z.Error);
    if (z.Header.commentLength > 0) {
        Bytes c = L.In().Fetch(z.Header.commentOffset, z.Header.commentLength);
        L.ArchiveComment = platform::decodeArchiveName(aehdr::fixedString(c));
    }
    FStart = start;
    return z.FirstEntry;
}

int64_t TZooWalk::Step(TArcLister& L, int64_t offset) {
    using K = TZooHeaderStep::TKind;
    // FStart, set by Prepare, is the base the chain's offsets count from.
    TZooHeaderStep s = ReadZooEntry(L.In().Fetch(static_cast<uint64_t>(offset), kZooEntryFetch), offset,
                                    FStart, L.ArchiveSize);
    switch (s.Kind) {
    case K::End:
        return -1;
    // Stop leaves Next at -1, the same value End returns.
    case K::Stop:
        L.Corrupt(s.Error);
    case K::Deleted:
        break;
    case K::Entry: {
        const aehdr::ZooEntry& z = *s.Header;
        TArcLister::Entry e;
        e.Name = std::move(s.Name);
        e.Packed = z.packedSize;
        e.Unpacked = z.size;
        e.Crc = z.crc16;
        e.Method = z.method;
        e.Date = L.DosDateToDateTime(z.dosDateTime);
        e.VerMade = z.versionMajor;
        e.VerNeeded = z.versionMinor;
        // This is the entry's own directory offset, the same value the extractor records.
        e.Offset = offset;
        if (z.commentLength > 0)
            e.Comment = platform::decodeArchiveName(
                aehdr::fixedString(L.In().Fetch(z.commentOffset, z.commentLength)));
        L.Report(e, TArcLister::Filter::Spec, false);
        break;
    }
    }
    // A bad link is reported only after the entry itself has been listed.
    if (s.Error) L.Corrupt(s.Error);
    return s.Next;
}

std::unique_ptr<TFormatWalk> NewZooWalk(TArcType) {
    return std::make_unique<TZooWalk>();
}

std::string ZooMethods(const TZipCommon&, int Code, uint32_t) {
    // Codes without a name here map to kUnsupportedMethod.
    return PickMethodName(Code, {{0, "Stored"}, {1, "Fastest"}, {2, "Greatest"}}, kUnsupportedMethod);
}
