/*
 * Extracts or tests ARC entries in two passes. Scan walks the headers and records each chosen
 * entry as its header offset plus an index into FNames. ExtractEntry then rereads that header and
 * decodes the data. DecodeData picks the decoder from the method table and chains the sinks: the
 * optional run-length stage, then a cap at the header's size, then the entry sink whose produced
 * count is checked against that size.
 */
#include "archive/format/arc/aeUnARC.h"
#include "archive/aeMsgs.h"

#include <iterator>

#include "archive/aeEntryIo.h"
#include "archive/codec/aeLimitSink.h"
#include "archive/codec/aeLzwDecode.h"
#include "archive/format/arc/aeRle90.h"
#include "archive/format/arc/aeSqueeze.h"
#include "archive/aeUnHelpers.h"
#include "archive/format/arc/aeArcWalk.h"
#include "platform/fileio.h"

// FNames is cleared before the scan and again after, so names never carry over from one archive to
// the next.
void TUnARC::ExtractArchive(int& ArchiveHandle, TStream*) {
    FNames.clear();
    ScanThenExtract<TArcChosen>([&] { Scan(ArchiveHandle); },
                                [&](const TArcChosen& E) { ExtractEntry(ArchiveHandle, E); });
    FNames.clear();
}

// Walks the headers from the archive's start to the end record (or the end of the file),
// following the folder records, and records the entries FileSpec chooses.
void TUnARC::Scan(int Handle) {
    using K = TArcHeaderStep::TKind;
    THeaderReader rd(Handle);
    TArcHeaderWalk headers;
    // The walk begins at ArcStart - 1; with ArcStart 1 that is offset 0.
    int64_t offset = ArcStart - 1;
    while (!Cancel()) {
        TArcHeaderStep s = headers.Step(rd.Fetch(static_cast<uint64_t>(offset), aehdr::ArcHeader::kSize),
                                        offset, ArchiveSize);
        if (s.Kind == K::End) break;
        if (s.Kind == K::Stop) {
            ReportError(FArchiveFile, "", "0", s.Error);
            break;
        }
        if (s.Kind == K::Entry && MatchesFileSpec(s.Name, true)) {
            // The index is taken before the push, so it is exactly where the name lands in FNames.
            FileList->AddRecord(TArcChosen{offset, FNames.size()});
            FNames.push_back(std::move(s.Name));
            TotalPackedSize += s.Header->packedSize;
            TotalUnpackedSize += s.Header->size;
            MaxFileDosDate = std::max(MaxFileDosDate, s.Header->dosDateTime);
            // With a single name rather than a wild list, the first match ends the scan.
            if (!IsWildList(FFileSpec)) break;
            if (s.Error) break; // a chosen entry cut short reports that itself
        }
        // An error on any step not handled above is reported once here and ends the walk.
        if (s.Error) {
            ReportError(FArchiveFile, "", "0", s.Error);
            break;
        }
        offset = s.Next;
    }
}

void TUnARC::ExtractEntry(int Handle, const TArcChosen& Entry) {
    THeaderReader rd(Handle);
    // The header is parsed again from the recorded offset; one that no longer parses is reported
    // and the entry skipped.
    auto h = aehdr::parseArcHeader(rd.Fetch(static_cast<uint64_t>(Entry.Offset), aehdr::ArcHeader::kSize));
    if (!h) {
        ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
        return;
    }
    TEntryJob job;
    job.Name = FNames[Entry.Name];
    job.Date = DosDateToDateTimeSafe(h->dosDateTime);
    job.PackedSize = h->packedSize;
    job.DosDate = h->dosDateTime;
    // The lambda holds h and Entry by reference, and ExtractOne runs it before this method
    // returns. The data start headerLength bytes past the header, and DecodeChecked compares a
    // 16-bit CRC with crc16.
    job.Decode = [&](int out, TStream* outStream) {
        SeekData(Handle, Entry.Offset + static_cast<int64_t>(h->headerLength), h->packedSize);
        return DecodeChecked(16, h->crc16, [&] { return DecodeData(Handle, out, outStream, *h); });
    };
    ExtractOne(job);
}

namespace {

// The decoders of the methods, each from the entry's packed bytes to the sink given.
using TArcDecoder = ae::DecodeResult (*)(ae::DecodeSource& Src, ae::InputBuffer& In, ae::DecodeSink& To);

// Method 3 has no coder of its own: Src is copied in 4096-byte blocks, and the run-length sink
// after it does the expansion.
ae::DecodeResult Packed(ae::DecodeSource& Src, ae::InputBuffer&, ae::DecodeSink& To) {
    uint8_t buf[4096];
    for (std::size_t n; (n = Src.Read(buf, sizeof buf)) > 0;) To.Write(buf, n);
    return {};
}
ae::DecodeResult Squeezed(ae::DecodeSource&, ae::InputBuffer& In, ae::DecodeSink& To) {
    return ae::DecodeSqueeze(In, To);
}
ae::DecodeResult CrunchedOldHash(ae::DecodeSource&, ae::InputBuffer& In, ae::DecodeSink& To) {
    return ae::DecodeCrunch(In, To, false);
}
ae::DecodeResult CrunchedNewHash(ae::DecodeSource&, ae::InputBuffer& In, ae::DecodeSink& To) {
    return ae::DecodeCrunch(In, To, true);
}
ae::DecodeResult Lzw12(ae::DecodeSource&, ae::InputBuffer& In, ae::DecodeSink& To) {
    return ae::DecodeLzwGroups(In, To, 12);
}
ae::DecodeResult Lzw13(ae::DecodeSource&, ae::InputBuffer& In, ae::DecodeSink& To) {
    return ae::DecodeLzwGroups(In, To, 13);
}

// Method 1..9: its decoder (none: stored), whether the run-length step follows it, and the
// code width its data must begin with as a byte (0: none).
struct TArcMethod {
    TArcDecoder Decode;
    bool Runs;
    int WidthByte;
};
constexpr int kArcFirstMethod = 1;
// Indexed by method minus kArcFirstMethod, so method 8 is row 7: Lzw12, with runs, and a first
// byte that must be 12.
constexpr TArcMethod kArcMethods[] = {
    {nullptr, false, 0},         // 1: stored (the old header without the size)
    {nullptr, false, 0},         // 2: stored
    {Packed, true, 0},           // 3: packed, runs only
    {Squeezed, true, 0},         // 4: squeezed
    {CrunchedOldHash, false, 0}, // 5: crunched
    {CrunchedOldHash, true, 0},  // 6: crunched, then runs
    {CrunchedNewHash, true, 0},  // 7: crunched with the new hash, then runs
    {Lzw12, true, 12},           // 8: dynamic crunch
    {Lzw13, false, 0},           // 9: squashed
};

} // namespace

bool TUnARC::DecodeData(int Handle, int Out, TStream* OutStream, const aehdr::ArcHeader& H) {
    // A type of 0, or one above 9, falls outside the table and raises kMsgUnsupportedMethod.
    const int index = H.type - kArcFirstMethod;
    if (index < 0 || index >= static_cast<int>(std::size(kArcMethods)))
        RaiseError(FileName, "", "0", kMsgUnsupportedMethod);
    const TArcMethod& m = kArcMethods[index];
    const auto packed = static_cast<int64_t>(H.packedSize);
    if (!m.Decode) {
        if (H.size != H.packedSize) { // stored data are as long as the file
            ReportError(FileName, "", "0", kMsgBadFileHeader);
            return false;
        }
        return CopyStored(Handle, nullptr, Out, OutStream, packed, FileName, false, 16);
    }

    ae::EntrySource src{*this, Handle, nullptr, packed, false};
    ae::InputBuffer in{src, 32768};
    ae::EntrySink sink{*this, Out, OutStream, static_cast<int64_t>(H.size), 16};
    // Runs puts Rle90Sink in front of the cap, so the cap counts expanded bytes.
    ae::LimitSink limit{sink, H.size};
    ae::Rle90Sink rle{limit};
    ae::DecodeSink& to = m.Runs ? static_cast<ae::DecodeSink&>(rle) : limit;
    ae::DecodeResult r;
    int failure = 0;
    try {
        // The width byte is taken from the buffered input before the decoder starts, so the
        // decoder sees only the codes.
        if (m.WidthByte && in.getByte() != m.WidthByte) RaiseError(FileName, "", "0", kMsgIncorrectBits);
        r = m.Decode(src, in, to);
        if (m.Runs) rle.Finish();
    } catch (const ae::OutputTooLong&) {
        failure = ae::kMsgCorruptInput;
    }
    if (Cancel()) return false;
    // The first failure wins, in this order: overflow past the cap, the decoder's own Corrupt
    // message, truncation, then a short output. For a size of 1000, a decoder that ends cleanly
    // after 990 bytes fails here with kMsgReadError.
    if (!failure && r.status == ae::DecodeStatus::Corrupt) failure = r.msg;
    if (!failure && r.status == ae::DecodeStatus::Truncated) failure = kMsgReadError;
    if (!failure && sink.produced() < H.size) failure = kMsgReadError;
    if (failure) ReportError(FileName, "", "0", failure);
    return failure == 0;
}
