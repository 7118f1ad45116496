/*
 * Extracts or tests BH archives in two passes. Scan walks the entry records from ArcStart - 1 with
 * readBhEntry, lists each chosen file by its header offset and adds up the sizes. ExtractEntry
 * then rereads each chosen header and hands ExtractOne a job. The job's Prepare step checks the
 * data against the archive size, seeks to them and, for an encrypted entry, checks its 12-byte
 * encryption header. Its Decode step runs DecodeData, which picks the decoder from the method's
 * table entry, and then compares the CRC register with the stored CRC.
 */
#include "archive/format/bh/aeUnBH.h"
#include "archive/aeMsgs.h"

#include <algorithm>
#include <array>

#include "archive/aeLzhEntry.h"
#include "archive/format/bh/aeBhWalk.h"
#include "archive/codec/aeLzhDecode.h"
#include "archive/aeUnHelpers.h"
#include "archive/format/zip/aeUnZIP.h"
#include "archive/format/zip/aeZipDecode.h"
#include "platform/fileio.h"

void TUnBH::ExtractArchive(int& ArchiveHandle, TStream*) {
    // The scan lambda comes first; the extract lambda passes each chosen entry to ExtractEntry,
    // whose false ends the run.
    ScanThenExtract<TBhChosen>([&] { Scan(ArchiveHandle); },
                               [&](const TBhChosen& E) { return ExtractEntry(ArchiveHandle, E); });
}

void TUnBH::Scan(int Handle) {
    THeaderReader rd(Handle);
    // The first record is read at ArcStart - 1.
    int64_t offset = ArcStart - 1;
    while (!Cancel() && offset < ArchiveSize) {
        const aehdr::BhEntryAt e = aehdr::readBhEntry(rd, static_cast<uint64_t>(offset));
        // No data or a missing signature ends the walk without an error.
        if (e.status == aehdr::BhStatus::NoData || e.status == aehdr::BhStatus::BadSig) break;
        // A header or name cut short is reported as a read error on the archive and ends the walk.
        if (e.status == aehdr::BhStatus::Short || e.status == aehdr::BhStatus::NameShort) {
            ReportError(FArchiveFile, "", "0", kMsgReadError);
            break;
        }
        const auto next = static_cast<int64_t>(e.next());
        // A record that is no entry is skipped to e.next() and never listed.
        if (e.status == aehdr::BhStatus::NotEntry) {
            offset = next; // passed over
            continue;
        }
        const aehdr::BhHeader& h = e.h;
        const std::string name = BhEntryName(e.rawName);
        // An empty name or one ending in '/' is a folder and is never chosen.
        const bool folder = name.empty() || name.back() == '/';
        if (!folder && MatchesFileSpec(name, true)) {
            FileList->AddRecord(TBhChosen{offset, h.packedSize});
            TotalPackedSize +=
                std::max<int64_t>(0, int64_t{h.packedSize} - ((h.flags & aehdr::kBhFlagEncrypted) ? 12 : 0));
            TotalUnpackedSize += h.size;
            MaxFileDosDate = std::max(MaxFileDosDate, h.dosDateTime);
            // Without wildcards in the file spec the first match is enough, so the walk stops
            // there.
            if (!IsWildList(FFileSpec)) break;
        }
        offset = next;
    }
}

bool TUnBH::ExtractEntry(int Handle, const TBhChosen& Entry) {
    THeaderReader rd(Handle);
    const aehdr::BhEntryAt e = aehdr::readBhEntry(rd, static_cast<uint64_t>(Entry.Offset));
    // A header that cannot be reread is reported on the archive, yet true lets the run go on to
    // the next entry.
    if (!e.ok()) {
        ReportError(FArchiveFile, "", "0", kMsgReadError);
        return true;
    }
    const aehdr::BhHeader& h = e.h;
    const std::string name = BhEntryName(e.rawName);
    const auto data = static_cast<int64_t>(e.dataOffset());
    const bool encrypted = (h.flags & aehdr::kBhFlagEncrypted) != 0;
    TEntryJob job;
    job.Name = name;
    job.Date = DosDateToDateTimeSafe(h.dosDateTime);
    job.PackedSize = Entry.PackedSize;
    // An attribute of 0 becomes 32, the archive bit.
    job.Attr = h.attributes ? h.attributes : 32;
    job.DosDate = h.dosDateTime;
    job.Prepare = [&] {
        // Data offset plus packed size past ArchiveSize fails the entry before anything is read.
        if (data + h.packedSize > ArchiveSize) {
            ReportError(name, "", "0", kMsgReadError);
            return TEntryStep::esFailed;
        }
        SeekData(Handle, data);
        if (!encrypted) return TEntryStep::esGo;
        std::array<uint8_t, 12> header{};
        // An encrypted entry must hold at least its 12-byte header, and all 12 bytes must be read.
        if (h.packedSize < 12 || platform::readFile(Handle, header.data(), 12) != 12) {
            ReportError(name, "", "0", kMsgReadError);
            return TEntryStep::esFailed;
        }
        const TEntryStep step = ZipPasswordStep(*this, name, header, 0, 0, h.crc32);
        // Archives before version 3 encrypted the data with keys started afresh.
        if (step == TEntryStep::esGo && h.versionMadeBy < 3) Ctx().Keys.Init(Password);
        return step;
    };
    job.Decode = [&](int out, TStream* outStream) {
        // The shared CRC register starts at all ones before the decoder updates it.
        Ctx().Crc32Value = 0xFFFFFFFF;
        const bool ok = DecodeData(Handle, out, outStream, h, FileName);
        const uint32_t reg = Ctx().Crc32Value;
        // The stored CRC is accepted either as the register was left or as its complement.
        return ok && (h.crc32 == reg || h.crc32 == (reg ^ 0xFFFFFFFF));
    };
    const TEntryResult r = ExtractOne(job);
    // Only cancelling or stopping ends the run; a failed entry lets the next one go.
    return r != TEntryResult::erCancelled && r != TEntryResult::erStopped;
}

// The packed size counts the 12-byte encryption header; it has been read, so the data
// are 12 bytes fewer. That is taken off once -- DecodeZipEntry does it for the deflated
// entries it is handed with the encryption flag, the other methods here.
bool TUnBH::DecodeData(int Handle, int Out, TStream* OutStream, const aehdr::BhHeader& H,
                       const std::string& Name) {
    const bool encrypted = (H.flags & aehdr::kBhFlagEncrypted) != 0;
    // Floored at 0, so an encrypted entry with a packed size under 12 never gives a negative
    // count.
    const int64_t packed = std::max<int64_t>(0, int64_t{H.packedSize} - (encrypted ? 12 : 0));
    const TBhMethod* method = FindBhMethod(H.method);
    // A method missing from the table is reported with its number, e.g. "method 5".
    if (!method) {
        ReportError(Name, "method " + std::to_string(H.method), "0", kMsgUnsupportedMethod);
        return false;
    }
    switch (method->Decoder) {
    case TBhDecoder::Stored: {
        // Stored data must be exactly as long as the unpacked size, else the entry fails before
        // copying.
        if (packed != H.size) {
            ReportError(Name, "", "0", kMsgReadError);
            return false;
        }
        // Stored data are decrypted only from version 3 on; older encrypted entries are copied as
        // they follow the checked header.
        const bool decrypt = encrypted && H.versionMadeBy >= 3;
        return CopyStored(Handle, nullptr, Out, OutStream, packed, Name, decrypt, 32);
    }
    case TBhDecoder::Fuse:
        // The Fuse decoder gets the count without the encryption header and learns through the Bh
        // parameters whether decryption is on.
        return DecodeLzhEntry(*this, Handle, nullptr, Out, OutStream, ae::LzhParams::Bh(encrypted), packed,
                              H.size, H.crc32, Name);
    case TBhDecoder::Deflate: {
        TZipDecodeEntry d;
        // Bit 0 of the zip flags marks encryption, so DecodeZipEntry deals with the encryption
        // header itself.
        d.Flags = static_cast<uint16_t>(encrypted ? 1 : 0);
        d.Method = 8;
        d.PackedSize = H.packedSize; // with the encryption header: DecodeZipEntry takes it off
        d.UnpackedSize = H.size;
        d.Crc32 = H.crc32;
        d.Attr = H.attributes;
        return DecodeZipEntry(*this, Handle, nullptr, Out, OutStream, d, Name);
    }
    }
    // Reached only by a decoder kind the switch does not name.
    return false;
}
