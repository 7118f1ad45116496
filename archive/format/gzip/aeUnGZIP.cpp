/*
 * Extracts the single-stream files of the gzip family. ExtractArchive reads the first word at
 * ArcStart - 1 and dispatches on it. The two gzip magics go to ExtractGzip, which reads the member
 * header for a name, a date and the data start. Compress goes to ExtractCompress, which uses the
 * archive's own name and date, and pack and SCO LZH are only reported. Both paths meet in
 * DeliverOutput. It runs DecodeGzipData (the zip entry decoder, method 8) or DecodeCompressData
 * (DecodeLzw) either straight into the output or into a temporary file, which RunTar unpacks when
 * it holds a tar.
 */
#include "archive/format/gzip/aeUnGZIP.h"
#include "archive/aeMsgs.h"

#include <algorithm>
#include <new>
#include <vector>

#include "archive/aeEntryIo.h"
#include "archive/format/gzip/aeGzHeader.h"
#include "archive/format/gzip/aeGzipHeaders.h"
#include "archive/format/tar/aeTarHeaders.h"
#include "archive/codec/aeLzwDecode.h"
#include "archive/format/tar/aeUnTAR.h"
#include "common/LittleEndian.h"
#include "common/ScopeExit.h"
#include "archive/format/zip/aeZipDecode.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace {

// A DOS date-time keeps the date in its high 16 bits as years since 1980 (7 bits), month (4) and
// day (5). So 0x0021 is year 0, month 1, day 1, and the low half, the time, is zero.
constexpr uint32_t kDos1980 = 0x00210000; // 1 January 1980, 00:00

// The archive file's own last-write time as a local DOS date-time; 1980 when unreadable.
uint32_t ArchiveAge(int Handle) {
    const auto t = platform::fileTimes(Handle);
    const uint32_t dos = t ? UnixTimeToDosLocal(t->lastWrite) : 0;
    // A conversion result of 0 is treated like unreadable times and also gives 1980.
    return dos ? dos : kDos1980;
}

bool IsTarBlock(int Handle) {
    uint8_t h[512];
    // One tar header block is read from offset 0, and a short read means not a tar.
    if (platform::seekFile(Handle, 0) != 0 || platform::readFile(Handle, h, 512) != 512) return false;
    // Whether it is a tar is the tar format's rule.
    return aehdr::isSoundTarHeader(aehdr::Bytes(h, 512));
}

} // namespace

namespace ae {

// Checks the three-byte compress header before the code groups: 1F 9D, then a flags byte. The
// flags byte's low five bits give the widest code (9 to 16), its 0x80 bit turns on block mode, and
// its 0x60 bits must be clear. Flags 0x90, for example, give 16-bit codes in block mode. A header
// cut short is Truncated with no message.
DecodeResult DecodeLzw(InputBuffer& in, DecodeSink& sink) {
    DecodeResult r;
    auto fail = [&](DecodeStatus st, int msg) {
        r.status = st;
        r.msg = msg;
        return r;
    };
    int m0 = in.getByte(), m1 = in.getByte(), flags = in.getByte();
    if (m0 < 0 || m1 < 0 || flags < 0) return fail(DecodeStatus::Truncated, kMsgNone);
    if (m0 != 0x1F || m1 != 0x9D) return fail(DecodeStatus::Corrupt, kMsgCorruptInput);
    const unsigned maxBits = static_cast<unsigned>(flags & 0x1F);
    const bool blockMode = (flags & 0x80) != 0;
    if ((flags & 0x60) || maxBits < 9 || maxBits > 16)
        return fail(DecodeStatus::Corrupt, kMsgIncompleteCodes);
    return DecodeLzwGroups(in, sink, maxBits, blockMode);
}

} // namespace ae

TUnGZIP::TUnGZIP() = default;
TUnGZIP::~TUnGZIP() = default;

// Repeated calls keep the same instance.
void TUnGZIP::UseOwnTar() {
    if (!FOwnTar) FOwnTar = std::make_unique<TUnTAR>();
    UnTar = FOwnTar.get();
}

// The archive's own name without its folder and its last extension; ".tgz" and ".taz"
// stand for ".tar.gz" and ".tar.Z".
std::string TUnGZIP::DefaultOutputName() const {
    // For example, data.TGZ gives data.tar, notes.txt.gz gives notes.txt, README gives README.out,
    // and .gz (dot at 0) gives .gz.out.
    std::string base = ExtractFileNamePart(FArchiveFile);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return base + ".out";
    std::string ext = base.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    base.erase(dot);
    if (ext == "tgz" || ext == "taz") base += ".tar";
    return base;
}

void TUnGZIP::ExtractArchive(int& ArchiveHandle, TStream*) {
    try {
        uint8_t magic[2] = {0, 0};
        // The archive begins at ArcStart - 1, and only its first two bytes choose the path.
        const int64_t start = ArcStart - 1;
        if (platform::seekFile(ArchiveHandle, start) != start ||
            platform::readFile(ArchiveHandle, magic, 2) != 2)
            RaiseError(FArchiveFile, "", "0", kMsgHeaderId);
        const uint16_t m = pvcommon::GetLE16(magic);
        switch (m) {
        case aehdr::kGzipMagic:
        case aehdr::kGzipOldMagic:
            ExtractGzip(ArchiveHandle);
            break;
        case aehdr::kCompressMagic:
            ExtractCompress(ArchiveHandle);
            break;
        case aehdr::kPackMagic:
        case aehdr::kLzhMagic:
            // These are recognized but only reported as unsupported methods, and nothing is
            // written.
            ReportError(FArchiveFile, m == aehdr::kPackMagic ? "pack" : "SCO LZH", "0",
                        ae::kMsgUnsupportedMethod);
            break;
        default:
            RaiseError(FArchiveFile, "", "0", kMsgHeaderId);
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure anywhere below becomes the engine's out-of-memory error for the
        // archive.
        RaiseError(FArchiveFile, "", "0", kMsgOutOfMemory);
    }
}

void TUnGZIP::ExtractGzip(int Handle) {
    const int64_t start = ArcStart - 1;
    platform::seekFile(Handle, start);
    ae::HandleSource src{Handle};
    // The buffer may read up to 4096 bytes past the header. So the data start comes from
    // headerLength rather than the handle's position, and DecodeGzipData seeks there again.
    ae::InputBuffer in{src, 4096};
    const ae::GzMemberHeader h = ae::ReadGzipMemberHeader(in);
    if (!h.ok()) RaiseError(FArchiveFile, "", "0", h.msg());
    std::string name;
    if (h.fields.flags & aehdr::kGzipFlagName) {
        // Only the file name counts; a folder in it is no business of a single-file format.
        name = platform::decodeArchiveName(h.fields.name);
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos) name.erase(0, slash + 1);
        if (name == "." || name == "..") name.clear();
    }
    if (name.empty()) name = DefaultOutputName();
    // MTIME 0 means no time was stored, so the archive file's own date stands in.
    uint32_t dos = h.fields.mtime ? UnixTimeToDosLocal(h.fields.mtime) : ArchiveAge(Handle);
    const int64_t dataStart = start + static_cast<int64_t>(h.fields.headerLength);
    DeliverOutput(Handle, true, name, dos, dataStart, h.fields.flags);
}

void TUnGZIP::ExtractCompress(int Handle) {
    std::string name = DefaultOutputName();
    const uint32_t dos = ArchiveAge(Handle);
    // Compress stores no name or time. Decoding starts at the stream's first byte because
    // DecodeLzw reads and checks the 1F 9D header itself.
    DeliverOutput(Handle, false, name, dos, ArcStart - 1, 0);
}

bool TUnGZIP::DecodeGzipData(int Handle, int64_t DataStart, uint8_t Flags, int Out, TStream* OutStream,
                             const std::string& Name) {
    // The file's final trailer: the last member's CRC-32 and size, for the entry fields.
    uint8_t t[8] = {};
    // Only the file's last 8 bytes are read, so in a file of several members the CRC and size are
    // the last member's. A file under 8 bytes or a failed seek leaves both zero.
    if (ArchiveSize >= 8 && platform::seekFile(Handle, ArchiveSize - 8) == ArchiveSize - 8)
        platform::readFile(Handle, t, 8);
    TZipDecodeEntry d;
    d.Flags = Flags;
    d.Method = 8;
    d.LocalOffset = ArcStart - 1;
    // Everything after the header counts as packed, the trailer and any later members included. A
    // 1000-byte file with data at 20 gives 980.
    d.PackedSize = std::max<int64_t>(0, ArchiveSize - DataStart);
    d.UnpackedSize = aehdr::le32(t + 4);
    d.Crc32 = aehdr::le32(t);
    d.Attr = 32;
    if (platform::seekFile(Handle, DataStart) != DataStart) RaiseError(FArchiveFile, "", "0", kMsgReadError);
    // The running CRC-32 starts at all ones before each decode.
    Ctx().Crc32Value = 0xFFFFFFFF;
    int h = Handle;
    return DecodeZipEntry(*this, h, nullptr, Out, OutStream, d, Name);
}

bool TUnGZIP::DecodeCompressData(int Handle, int Out, TStream* OutStream, const std::string& Name) {
    const int64_t start = ArcStart - 1;
    if (platform::seekFile(Handle, start) != start) RaiseError(FArchiveFile, "", "0", kMsgReadError);
    Ctx().Crc32Value = 0xFFFFFFFF;
    // This size includes the 3-byte compress header.
    PackedSize = ArchiveSize - start;
    int h = Handle;
    ae::EntrySource src{*this, h, nullptr, ArchiveSize - start, false};
    ae::InputBuffer in{src};
    ae::EntrySink sink{*this, Out, OutStream, 0, 32};
    try {
        const ae::DecodeResult r = ae::DecodeLzw(in, sink);
        // The produced count is kept even when decoding fails.
        UnpackedSize = static_cast<int64_t>(r.produced);
        if (r.ok()) {
            // Inverting the running value gives the finished CRC-32.
            FileCRC = Ctx().Crc32Value ^ 0xFFFFFFFF;
            return true;
        }
        // A cancelled run reports nothing. A Corrupt status reports the decoder's own message, and
        // any other failure reports a read error.
        if (!Cancel())
            ReportError(Name, "", "0", r.status == ae::DecodeStatus::Corrupt ? r.msg : kMsgReadError);
    } catch (const E_RAISE& e) {
        ReportCaught(e, Name);
    }
    FileCRC = 999;
    return false;
}

void TUnGZIP::DeliverOutput(int Handle, bool IsGzip, const std::string& Stored, uint32_t Dos,
                            int64_t DataStart, uint8_t Flags) {
    // Chooses the decoder once for both delivery paths below.
    auto decode = [&](int out, TStream* outStream, const std::string& name) {
        return IsGzip ? DecodeGzipData(Handle, DataStart, Flags, out, outStream, name)
                      : DecodeCompressData(Handle, out, outStream, name);
    };
    std::string tempPath;
    // Once its path is set, the temporary file is removed on every exit from here, by return or by
    // exception.
    const auto removeTemp = pvcommon::OnScopeExit([&] {
        if (!tempPath.empty()) platform::removeFile(tempPath);
    });

    // Only handle output with a tar extractor attached goes through a temporary file.
    if (UnTar && WriteMode == TWriteTo::Handle) {
        // Decompress privately first: a tar is unpacked from there and never shows in the
        // extraction folder; anything else is then delivered like any output.
        platform::TempFile t = platform::makeTempFile(TempDir(), ".pvgz", ".tmp");
        if (t.fd < 0) RaiseError(TempDir(), "", "0", kMsgOpenError);
        tempPath = t.path;
        bool pass = false;
        try {
            pass = decode(t.fd, nullptr, Stored);
        } catch (...) {
            // The descriptor is closed before the exception passes on, so the file is not left
            // open when the guard removes it.
            platform::closeFile(t.fd);
            throw;
        }
        const bool closed = platform::closeFile(t.fd);
        // A failed decode or a failed close ends the entry as failed, under its output path when
        // one is known, and nothing is unpacked.
        if (!pass || !closed) {
            if (!closed) ReportError(Stored, "", "0", kMsgCloseError);
            const auto out = OutputPathFor(Stored);
            EndEntry(out ? *out : Stored, Stored, false);
            return;
        }
        if (RunTar(tempPath)) return;
        // Not a tar: the file itself is the output.
        TEntryJob job;
        job.Name = Stored;
        job.Date = DosDateToDateTimeSafe(Dos);
        job.DosDate = Dos;
        // Copies the temporary file to the output in 64 KiB reads until readFile returns 0. An
        // open or read failure, or a write that raises, gives false.
        job.Decode = [&](int out, TStream* outStream) {
            const int in = platform::openFile(tempPath, platform::OpenMode::Read);
            bool copied = in >= 0;
            std::vector<uint8_t> buf(1 << 16);
            try {
                for (int64_t got; copied && (got = platform::readFile(in, buf.data(), 1 << 16)) != 0;) {
                    if (got < 0)
                        copied = false;
                    else
                        WriteBlock(out, buf.data(), 1, got, 0, outStream);
                }
            } catch (const E_RAISE&) {
                copied = false;
            }
            if (in >= 0) platform::closeFile(in);
            return copied;
        };
        ExtractOne(job);
        return;
    }

    TEntryJob job;
    job.Name = Stored;
    job.Date = DosDateToDateTimeSafe(Dos);
    job.DosDate = Dos;
    // Without a tar extractor, or for stream output, the data are decoded straight into what
    // ExtractOne supplies.
    job.Decode = [&](int out, TStream* outStream) { return decode(out, outStream, FileName); };
    ExtractOne(job);
}

// Hands a decompressed file to the tar extractor when it is a tar; false when it is not.
bool TUnGZIP::RunTar(const std::string& TarFile) {
    {
        // The file is checked and closed before the tar extractor opens it by name.
        const int h = platform::openFile(TarFile, platform::OpenMode::Read);
        if (h < 0) return false;
        const bool tar = IsTarBlock(h);
        platform::closeFile(h);
        if (!tar) return false;
    }
    TUnTAR& t = *UnTar;
    // Callbacks and settings are copied only onto the private instance; a UnTar set elsewhere
    // keeps its own.
    if (UnTar == FOwnTar.get()) {
        t.OnActivate = nullptr;
        t.OnDeactivate = nullptr;
        t.OnBegin = OnBegin;
        t.OnEnd = OnEnd;
        t.OnError = OnError;
        t.OnProgress = OnProgress;
        t.OnFileExists = OnFileExists;
        t.OnRenameCompressedFile = OnRenameCompressedFile;
        t.ConfirmOverwrites = ConfirmOverwrites;
        t.OverwriteMode = OverwriteMode;
        t.DateAttribute = DateAttribute;
        t.RestoreFileAttr = RestoreFileAttr;
        t.SetExcludeSpec(ExcludeSpec());
    }
    t.SetArchiveFile(TarFile);
    // The tar extractor's own detection must agree, or the file is delivered as plain output.
    if (t.ArcType() != atTar) return false;
    t.UseStoredDirs = true;
    t.SetExtractDir(ExtractDir());
    t.SetFileSpec(FileSpec());
    TChildRunScope scope(Ctx());
    try {
        // Errors inside the tar are caught here, and the file still counts as handled, so it is
        // not copied out as well. A cancel in the tar cancels this run too.
        FileCount += t.Extract();
    } catch (const E_RAISE&) {
        // Reported by the tar extractor through its own OnError.
    }
    if (t.Cancel()) SetCancel(true);
    return true;
}
