/*
 * Decodes one zip or gzip entry's packed data into its output. DecodeZipEntry copies the entry's
 * fields onto the extractor, then builds an input buffer either over bytes already in memory
 * (unencrypted entries only) or over an EntrySource reading the archive. It hands that buffer to
 * DecodeGzipMembers for a gzip deflate entry, else to DecodeZipMethod, which picks the decoder by
 * zip method number. On a spanned set the source asks the user for each next disk through
 * RequestNextDisk.
 */
#include "archive/format/zip/aeZipDecode.h"
#include "archive/aeMsgs.h"

#include "archive/aeDiskMan.h"
#include "archive/aeEntryIo.h"
#include "archive/codec/aeExplode.h"
#include "archive/format/gzip/aeGzHeader.h"
#include "archive/codec/aeInflate.h"
#include "archive/aeUnBase.h"
#include "archive/codec/aeUnshrink.h"
#include "platform/fileio.h"

#include <algorithm>
#include <optional>

namespace ae {

// Methods 2 to 5 are Reduce with factor method - 1, so 1 to 4.
DecodeResult DecodeZipMethod(InputBuffer& in, DecodeSink& sink, int method, std::uint16_t flags,
                             std::uint64_t size, Inflater* inflater) {
    switch (method) {
    // Stored data are copied as they are until exactly size bytes are out; if input runs dry
    // first, the result is Truncated with the count so far.
    case 0: {
        DecodeResult r;
        while (r.produced < size) {
            if (in.avail() == 0 && !in.refill()) {
                r.status = DecodeStatus::Truncated;
                return r;
            }
            // Copies the smaller of what is buffered and what remains: 4096 buffered with 100 left
            // copies 100 and leaves the rest unconsumed.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.avail(), size - r.produced));
            sink.Write(in.data(), n);
            in.consume(n);
            r.produced += n;
        }
        return r;
    }
    case 1:
        return Unshrink(in, sink, size);
    case 2:
    case 3:
    case 4:
    case 5:
        return Unreduce(in, sink, static_cast<unsigned>(method - 1), size);
    case 6:
        return Explode(in, sink, flags, size);
    case 8: {
        DecodeResult r;
        if (inflater) {
            r = inflater->Run(in, sink, size);
        } else {
            Inflater inf{sink};
            r = inf.Run(in, size);
        }
        // A deflate stream that ends cleanly short of size, say at 900 of 1000 bytes, counts as
        // truncated.
        if (r.ok() && r.produced != size) r.status = DecodeStatus::Truncated;
        return r;
    }
    // Any other method fails as Corrupt with the unsupported-method message, which DecodeZipEntry
    // passes on as its error code.
    default: {
        DecodeResult r;
        r.status = DecodeStatus::Corrupt;
        r.msg = kMsgUnsupportedMethod;
        return r;
    }
    }
}

} // namespace ae

namespace {

// Asks for the next disk of a spanned set until it is in the drive; false when the user
// cancels (the run is then cancelled).
bool RequestNextDisk(TUnBase& ex, int& handle) {
    TDiskManager* dm = ex.DiskManager.get();
    if (!dm) return false;
    int current = dm->DiskNumber;
    // A DiskNumber below 1 means the disk carries no number: 0 gives current 1 and wanted 2, and
    // -1 gives current 0 and wanted 1.
    const bool numbered = current >= 1;
    if (!numbered) current = current == 0 ? 1 : current + 1;
    const int wanted = current + 1;
    // Kept so that, without disk numbers, a changed disk can be recognised by its serial or label.
    const std::string prevSerial = dm->SerialText, prevLabel = dm->VolumeLabel;
    for (;;) {
        bool cancel = true;
        // Cancel starts true, so a handler that does nothing ends the run.
        ex.SetCancel(true);
        FireEvent(ex.OnGetZipNextDisk, static_cast<TZipCommon&>(ex), std::to_string(wanted), cancel);
        if (cancel) return false;
        ex.SetCancel(false);
        dm->Refresh();
        const bool present = platform::fileExists(ex.ArchiveFile());
        if (present && dm->DiskNumber == wanted) break;
        // Without numbers, a disk whose serial or label differs is taken as the next one. When
        // neither disk has a serial, an error is reported and the user is asked again.
        if (!numbered && present) {
            if (dm->SerialText.empty() && prevSerial.empty())
                ex.ReportError(ex.ArchiveFile(), "", "0", kMsgNoDiskIds);
            else if (dm->SerialText != prevSerial || dm->VolumeLabel != prevLabel)
                break;
        }
    }
    // The archive is opened again on the new disk, into the caller's handle.
    ex.ReopenArchive(handle);
    return true;
}

// A gzip file: one member after another, each checked against its own trailer. The
// extractor has read the first member's header; later ones are read here.
bool DecodeGzipMembers(TUnBase& ex, ae::InputBuffer& in, ae::EntrySink& sink, const std::string& name) {
    auto& crc = ex.Ctx().Crc32Value;
    for (bool first = true;; first = false) {
        if (!first) {
            // No further member means the file ended cleanly.
            if (!ae::GzipMemberFollows(in)) return true;
            const ae::GzMemberHeader h = ae::ReadGzipMemberHeader(in);
            if (!h.ok()) {
                ex.ReportError(name, "", "0", h.msg());
                return false;
            }
            // Each later member's CRC starts afresh at all ones.
            crc = 0xFFFFFFFF;
        }
        const std::uint64_t before = sink.produced();
        const ae::DecodeResult r = ex.Workspace().inflater.Run(in, sink);
        if (!r.ok()) {
            if (ex.Cancel()) return false;
            // A cancel reports nothing; corrupt data keep the inflater's message; anything else is
            // a read error.
            ex.ReportError(name, "", "0", r.status == ae::DecodeStatus::Corrupt ? r.msg : int{kMsgReadError});
            return false;
        }
        ae::GzTrailer t;
        if (!ae::ReadGzipTrailer(in, t)) {
            ex.ReportError(name, "", "0", kMsgReadError);
            return false;
        }
        // The trailer holds the size modulo 2^32, so the count is truncated to 32 bits before
        // comparing.
        const auto size = static_cast<std::uint32_t>(sink.produced() - before);
        if (t.crc32 != ~crc || t.size != size) {
            ex.ReportError(name, "", "0", kMsgFailsCrc);
            return false;
        }
    }
}

} // namespace

bool DecodeZipEntry(TUnBase& Ex, int& InHandle, TStream* InStream, int OutHandle, TStream* OutStream,
                    const TZipDecodeEntry& Entry, const std::string& OutName,
                    const std::span<const std::uint8_t>* InMemory) {
    const bool encrypted = Entry.Flags & 1;
    // An encrypted entry's 12-byte header is counted in PackedSize but is not data; a size below
    // 12 becomes 0.
    const std::int64_t packed = std::max<std::int64_t>(0, Entry.PackedSize - (encrypted ? 12 : 0));
    Ex.PackedSize = Entry.PackedSize;
    Ex.UnpackedSize = Entry.UnpackedSize;
    Ex.FileCRC = Entry.Crc32;
    Ex.MethodCode = Entry.Method;
    Ex.FileAttr = Entry.Attr;
    Ex.Encrypted = encrypted;

    std::optional<ae::EntrySource> src;
    std::optional<ae::InputBuffer> input;
    if (InMemory && !encrypted) {
        const auto n = static_cast<std::int64_t>(InMemory->size());
        // The in-memory window is trimmed to the packed size: 500 bytes in memory with 300 packed
        // reads only 300.
        input.emplace(InMemory->first(static_cast<std::size_t>(std::clamp<std::int64_t>(packed, 0, n))));
        Ex.BytesLeft -= static_cast<std::int64_t>(input->avail());
    } else {
        src.emplace(Ex, InHandle, InStream, packed, encrypted);
        // Only a spanned set gets the disk-change callback.
        if (Ex.ArcType() == atZipMV) src->nextDisk = [&Ex](int& h) { return RequestNextDisk(Ex, h); };
        input.emplace(*src);
    }
    ae::InputBuffer& in = *input;
    ae::EntrySink sink{Ex, OutHandle, OutStream, Entry.UnpackedSize, 32};
    bool ok = false;
    try {
        // Gzip sizes come from each member's trailer, not from UnpackedSize.
        if (Ex.ArcType() == atGZip && Entry.Method == 8) {
            ok = DecodeGzipMembers(Ex, in, sink, OutName);
        } else {
            const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, Entry.UnpackedSize));
            const ae::DecodeResult r =
                ae::DecodeZipMethod(in, sink, Entry.Method, Entry.Flags, size, &Ex.Workspace().inflater);
            // Success needs exactly the stated size produced.
            ok = r.ok() && r.produced == size;
            // A cancel ends the entry without an error report.
            if (!ok && !Ex.Cancel()) {
                int code = kMsgReadError; // the data end early
                std::string why;
                if (r.status == ae::DecodeStatus::Corrupt) code = r.msg ? r.msg : ae::kMsgBadBlock;
                if (r.status == ae::DecodeStatus::TooLong) {
                    // The data may well be whole: it is the size in the header that is short.
                    code = kMsgBadFileHeader;
                    why = "the data are longer than the " + std::to_string(size) + " bytes its header states";
                }
                Ex.ReportError(OutName, why, "0", code);
            }
        }
    } catch (const E_RAISE& e) {
        // A write that failed or a cancel while writing ends this entry only.
        Ex.ReportCaught(e, OutName);
        ok = false;
    }
    if (!ok) Ex.Ctx().Crc32Value = ~Entry.Crc32 ^ 1u; // so that the entry's CRC check fails
    return ok;
}
