/*
 * Extracts or tests ZOO archives in two passes. Scan follows the directory chain from the archive
 * header and records the offset of each wanted entry. ExtractEntry then re-reads each recorded
 * entry and hands a job to ExtractOne, whose Decode callback seeks to the data and dispatches on
 * the method in DecodeData. All offsets in the chain count from ArcStart - 1, the archive's
 * 0-based position in the file.
 */
#include "archive/format/zoo/aeUnZOO.h"
#include "archive/aeMsgs.h"

#include <algorithm>

#include "archive/aeEntryIo.h"
#include "archive/codec/aeLimitSink.h"
#include "archive/aeLzhEntry.h"
#include "archive/codec/aeLzhDecode.h"
#include "archive/codec/aeLzwDecode.h"
#include "archive/aeUnHelpers.h"
#include "archive/format/zoo/aeZooWalk.h"
#include "platform/fileio.h"

void TUnZOO::ExtractArchive(int& ArchiveHandle, TStream*) {
    ScanThenExtract<TZooChosen>([&] { Scan(ArchiveHandle); },
                                [&](const TZooChosen& E) { ExtractEntry(ArchiveHandle, E); });
}

// Reads the archive header and walks the chain of directory entries.
void TUnZOO::Scan(int Handle) {
    using K = TZooHeaderStep::TKind;
    THeaderReader rd(Handle);
    // ArcStart is 1-based; the chain's links and data offsets are relative to this 0-based start.
    const int64_t start = ArcStart - 1;
    const TZooStart z =
        ReadZooStart(rd.Fetch(static_cast<uint64_t>(start), aehdr::ZooArchiveHeader::kSize), start);
    if (z.Error) RaiseError(FArchiveFile, "", "0", z.Error);

    int64_t offset = z.FirstEntry;
    while (!Cancel()) {
        TZooHeaderStep s =
            ReadZooEntry(rd.Fetch(static_cast<uint64_t>(offset), kZooEntryFetch), offset, start, ArchiveSize);
        // End is the entry that closes the chain. Stop means the entry could not be parsed, so
        // there is no link to follow.
        if (s.Kind == K::End) break;
        if (s.Kind == K::Stop) {
            ReportError(FArchiveFile, "", "0", s.Error);
            break;
        }
        // Deleted entries are not listed but still reach the link check below. A single, non-wild
        // file spec is satisfied by its first match, so the walk ends there.
        if (s.Kind == K::Entry && MatchesFileSpec(s.Name, true)) {
            FileList->AddRecord(TZooChosen{offset});
            TotalPackedSize += s.Header->packedSize;
            TotalUnpackedSize += s.Header->size;
            MaxFileDosDate = std::max(MaxFileDosDate, s.Header->dosDateTime);
            if (!IsWildList(FFileSpec)) break;
        }
        // An entry whose link does not lead forward inside the file was still listed above. The
        // walk then ends, because its Next cannot be followed.
        if (s.Error) {
            ReportError(FArchiveFile, "", "0", s.Error);
            break;
        }
        offset = s.Next;
    }
}

void TUnZOO::ExtractEntry(int Handle, const TZooChosen& Entry) {
    THeaderReader rd(Handle);
    // The entry is parsed again from its offset rather than kept from the scan. Anything other
    // than a live entry now counts as a bad header.
    TZooHeaderStep s = ReadZooEntry(rd.Fetch(static_cast<uint64_t>(Entry.Offset), kZooEntryFetch),
                                    Entry.Offset, ArcStart - 1, ArchiveSize);
    if (s.Kind != TZooHeaderStep::TKind::Entry) {
        ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
        return;
    }
    const aehdr::ZooEntry* e = &*s.Header;
    TEntryJob job;
    job.Name = std::move(s.Name);
    job.Date = DosDateToDateTimeSafe(e->dosDateTime);
    job.PackedSize = e->packedSize;
    job.DosDate = e->dosDateTime;
    job.Decode = [&](int out, TStream* outStream) {
        // The data offset counts from the archive start, like the chain's links. The decoded
        // output is checked against the entry's CRC-16.
        SeekData(Handle, ArcStart - 1 + static_cast<int64_t>(e->dataOffset), e->packedSize);
        return DecodeChecked(16, e->crc16, [&] { return DecodeData(Handle, out, outStream, *e); });
    };
    ExtractOne(job);
}

bool TUnZOO::DecodeData(int& Handle, int Out, TStream* OutStream, const aehdr::ZooEntry& E) {
    const auto packed = static_cast<int64_t>(E.packedSize);
    const auto size = static_cast<int64_t>(E.size);
    switch (E.method) {
    case 0:
        // A stored entry must have equal sizes, for example size 100 with packed size 100. Any
        // difference is a bad header rather than a short or long copy.
        if (E.size != E.packedSize) {
            ReportError(FileName, "", "0", kMsgBadFileHeader);
            return false;
        }
        return CopyStored(Handle, nullptr, Out, OutStream, packed, FileName, false, 16);
    case 1:
        return DecodeOwnEntry(
            *this, Handle, Out, OutStream, false, 16, packed, size, FileName,
            [](ae::InputBuffer& in, ae::DecodeSink& sink, uint64_t limit) {
                // Output beyond the entry's size raises OutputTooLong, which is turned into a
                // corrupt-input result instead of leaving the decoder.
                ae::LimitSink capped{sink, limit};
                try {
                    return ae::DecodeZooLzw(in, capped);
                } catch (const ae::OutputTooLong&) {
                    return ae::DecodeResult{ae::DecodeStatus::Corrupt, ae::kMsgCorruptInput};
                }
            });
    case 2:
        return DecodeLzhEntry(*this, Handle, nullptr, Out, OutStream, ae::LzhParams::Zoo(), packed, size,
                              E.crc16, FileName);
    default:
        break;
    }
    // Every method other than 0, 1 and 2 ends here.
    RaiseError(FileName, "", "0", kMsgUnsupportedMethod);
    return false;
}
