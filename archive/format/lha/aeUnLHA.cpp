#include "archive/format/lha/aeUnLHA.h"
#include "archive/aeMsgs.h"

#include <algorithm>

#include "archive/aeUnHelpers.h"
#include "archive/codec/aeLh1Decode.h"
#include "archive/aeLzhEntry.h"
#include "archive/codec/aeLzhDecode.h"
#include "archive/aeEntryLinks.h"
#include "archive/format/lha/aeLhaWalk.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace {

// The date of an entry: its Unix time when the header has one, else its DOS date-time.
struct TLhaDate {
    TDateTime Date;
    uint32_t Dos;
};
TLhaDate EntryDate(const aehdr::LhaHeader& h) {
    if (const auto t = aehdr::lhaUnixTime(h)) return {UnixToDateTime(*t), UnixTimeToDosLocal(*t)};
    return {DosDateToDateTimeSafe(h.timeStamp), h.timeStamp};
}

} // namespace

void TUnLHA::ExtractArchive(int& ArchiveHandle, TStream*) {
    ScanThenExtract<TLhaChosen>([&] { Scan(ArchiveHandle); },
                                [&](const TLhaChosen& E) { ExtractEntry(ArchiveHandle, E); });
}

// Walks the headers from the start, recording the entries that FileSpec chooses. A header
// that is not one ends the walk with "Bad file header"; what was found before is still
// extracted.
void TUnLHA::Scan(int Handle) {
    THeaderReader rd(Handle);
    const aehdr::Fetch fetch = rd.Fetcher();
    uint64_t offset = aehdr::lhaFirstHeader(fetch, static_cast<uint64_t>(ArcStart - 1));
    while (!Cancel()) {
        const aehdr::LhaStep s = aehdr::lhaStepAt(fetch, offset);
        if (s.stop == aehdr::LhaStep::Stop::Bad) ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
        // The end marker, the end of the file, or a tail too short for a header: the end.
        if (s.stop != aehdr::LhaStep::Stop::None) break;
        const aehdr::LhaHeader& h = *s.header;
        const bool folder = aehdr::isLhaFolder(h);
        if (folder) {
            std::string name = LhaEntryName(h);
            if (!name.empty() && name.back() != '/') name += '/';
            // A folder entry without a name (some level-0 writers) names no folder to make.
            if (!name.empty() && name != "/" && MatchesFileSpec(name, true)) {
                if (auto path = OutputPathFor(name))
                    MakeEntryFolder(*this, *path);
                else
                    ReportError(name, "", "0", kMsgInvalidName);
            }
        } else if (MatchesFileSpec(LhaEntryName(h), true)) {
            if (h.size > INT64_MAX / 2 || h.packedSize > INT64_MAX / 2) {
                // 64-bit sizes beyond what a file here can hold: refused by name, never cut.
                ReportError(LhaEntryName(h), "", "0", kMsgTooLarge);
            } else {
                FileList->AddRecord(TLhaChosen{static_cast<int64_t>(offset),
                                               static_cast<int64_t>(h.packedSize),
                                               static_cast<int64_t>(h.size)});
                TotalPackedSize += static_cast<int64_t>(h.packedSize);
                TotalUnpackedSize += static_cast<int64_t>(h.size);
            }
            MaxFileDosDate = std::max(MaxFileDosDate, EntryDate(h).Dos);
            if (!IsWildList(FFileSpec)) break;
        }
        // Its data run past the end: nothing can follow.
        if (s.next > static_cast<uint64_t>(std::max<int64_t>(0, ArchiveSize))) break;
        offset = s.next;
    }
}

void TUnLHA::ExtractEntry(int Handle, const TLhaChosen& Entry) {
    THeaderReader rd(Handle);
    auto h = aehdr::readLhaHeader(rd.Fetcher(), static_cast<uint64_t>(Entry.Offset));
    if (!h) {
        ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
        return;
    }
    const std::string name = LhaEntryName(*h);
    const TLhaDate date = EntryDate(*h);
    TEntryJob job;
    job.Name = name;
    job.Date = date.Date;
    job.PackedSize = Entry.PackedSize;
    job.Attr = h->attribute;
    job.DosDate = date.Dos;
    std::string target;
    if (const auto link = aehdr::lhaSymlink(*h)) {
        // Made inside the target folder only, as every format's links are; else passed over
        // with its message.
        target = platform::decodeArchiveName(link->target);
        job.Prepare = [&] {
            return MakeSymlinkEntry(*this, name, target, FileName) ? TEntryStep::esDone
                                                                   : TEntryStep::esFailed;
        };
    }
    job.Decode = [&](int out, TStream* outStream) {
        SeekData(Handle, Entry.Offset + static_cast<int64_t>(h->headerLength));
        return DecodeChecked(16, h->crc16, [&] { return DecodeData(Handle, out, outStream, *h); });
    };
    ExtractOne(job);
}

bool TUnLHA::DecodeData(int Handle, int Out, TStream* OutStream, const aehdr::LhaHeader& H) {
    const auto packed = static_cast<int64_t>(H.packedSize);
    const auto size = static_cast<int64_t>(H.size);
    switch (H.known ? H.known->decoder : aehdr::LhaDecoder::None) {
    case aehdr::LhaDecoder::Stored:
        // Stored data are exactly the original size; any other claim fails the entry.
        if (packed != size) {
            ReportError(FileName,
                        "stored data of " + std::to_string(packed) + " bytes, size given " +
                            std::to_string(size),
                        "0", kMsgReadError);
            return false;
        }
        return CopyStored(Handle, nullptr, Out, OutStream, packed, FileName, false, 16);
    case aehdr::LhaDecoder::Lh1:
        return DecodeOwnEntry(*this, Handle, Out, OutStream, false, 16, packed, size, FileName,
                              ae::DecodeLh1);
    case aehdr::LhaDecoder::Lzh:
        return DecodeLzhEntry(*this, Handle, nullptr, Out, OutStream, H.known->lzh, packed, size, H.crc16,
                              FileName);
    case aehdr::LhaDecoder::None:
    case aehdr::LhaDecoder::Folder:
        break;
    }
    RaiseError(FileName, "", "0", kMsgUnsupportedMethod);
    return false;
}
