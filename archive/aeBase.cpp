/*
 * Provides the shared base of an archive engine: an exception that carries a message code, memory
 * and file streams, archive-type detection and volume numbering, a block read/write layer, and a
 * common component's handling of output paths, specs, volumes, progress and errors. Detection
 * opens the archive, seeds a detector with a snapshot of the current fields, runs one step and
 * copies the detector's results back into those fields. Reads and writes pass through ReadBlock
 * and WriteBlock, which choose a source or target by mode and apply decryption, CRC updates and
 * line-ending translation. An operation goes through RunOperation, which pushes a fresh run
 * context onto a process-wide stack for its lifetime. CurrentComponent and EffectiveCode read that
 * stack, so any error code becomes the cancel code once the innermost running component has been
 * cancelled.
 */
#include "aeBase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <cmath>

#include "aeDiskMan.h"
#include "aeFormats.h"
#include "archive/format/tar/aeTarWalk.h"
#include "archive/format/uu/aeUueWalk.h"
#include "archive/format/zip/aeZipWalk.h"
#include "common/SafePath.h"
#include "aeMsgs.h"
#include "platform/fileio.h"
#include "platform/trash.h"
#include "platform/ui_hooks.h"

// ---------------------------------------------------------------------------------------------
// E_RAISE
// ---------------------------------------------------------------------------------------------
E_RAISE::E_RAISE(int code) : ECode(code) {
    // The busy code takes its text from kRunBusyText; every other code looks its text up with
    // AeMessageString.
    Message = code == kMsgRunBusy ? std::string(kRunBusyText) : AeMessageString(code);
}

E_RAISE::E_RAISE(int code, std::string text) : ECode(code), Message(std::move(text)) {}

// ---------------------------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------------------------
int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    // A non-positive count, or a position at or past the end, reads nothing and leaves the
    // position alone; with Size 10, position 8 and Count 5, only 2 bytes are copied.
    if (Count <= 0 || pos_ >= Size()) return 0;
    const int64_t n = std::min(Count, Size() - pos_);
    std::copy_n(Data.data() + pos_, n, static_cast<uint8_t*>(Buffer));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    // Writing past the end grows the buffer, so a Seek beyond the end followed by a Write leaves
    // the gap filled with zero bytes.
    if (pos_ + Count > Size()) Data.resize(size_t(pos_ + Count));
    std::copy_n(static_cast<const uint8_t*>(Buffer), Count, Data.data() + pos_);
    pos_ += Count;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, int Origin) {
    // Origin 0 counts from the start, 1 from the current position and any other value from the
    // end; a target below zero is refused with -1 and no move, while targets past the end are
    // accepted.
    const int64_t base = Origin == 0 ? 0 : Origin == 1 ? pos_ : Size();
    if (base + Offset < 0) return -1;
    pos_ = base + Offset;
    return pos_;
}

// Mode 3 (beyond those the header names) creates the file for reading and writing: the
// cabinet library reads back the temporary files it writes.
TFileStream::TFileStream(const std::string& Name, int Mode) {
    using platform::OpenMode;
    // Modes 0, 1 and 3 map to read, create and create-read-write, and any other value to
    // read-write; a failed open leaves fd_ negative.
    fd_ = platform::openFile(Name, Mode == 0   ? OpenMode::Read
                                   : Mode == 1 ? OpenMode::Create
                                   : Mode == 3 ? OpenMode::CreateReadWrite
                                               : OpenMode::ReadWrite);
}
TFileStream::~TFileStream() {
    if (fd_ >= 0) platform::closeFile(fd_);
}
// With no open file, Read and Seek give -1 while Write and Size give 0.
int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    return fd_ < 0 ? -1 : platform::readFile(fd_, Buffer, Count);
}
int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
    return fd_ < 0 ? 0 : platform::writeFile(fd_, Buffer, Count);
}
int64_t TFileStream::Seek(int64_t Offset, int Origin) {
    return fd_ < 0 ? -1 : platform::seekFile(fd_, Offset, static_cast<platform::SeekFrom>(Origin));
}
int64_t TFileStream::Size() {
    return fd_ < 0 ? 0 : platform::fileSize(fd_);
}

// ---------------------------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------------------------
namespace {

// Runs under way, innermost last (a converter's children stand above it).
std::vector<TRunContext*>& runStack() {
    // A function-local static, so every component in the process shares one stack, built on first
    // use.
    static std::vector<TRunContext*> stack;
    return stack;
}

bool isSep(char c) {
    return c == '/' || c == '\\';
}

// A stored name that the conversion of names and SafeRelativePath give back as it is:
// ASCII parts, none empty, "." or "..", joined by single slashes, with no drive, no
// backslash and no slash at either end. Most names are; they skip the general way.
bool IsPlainRelative(std::string_view s) {
    // Empty names and names with a slash at either end go the general way at once.
    if (s.empty() || s.front() == '/' || s.back() == '/') return false;
    // Bytes by class: 0 an ordinary character, 1 one that sends the name the general way
    // (non-ASCII, '\\', ':'), 2 the separator '/', 3 a '.' that may begin "." or "..".
    static constexpr auto kClass = [] {
        // Built once by a constexpr lambda, so the table is fixed at compile time.
        std::array<uint8_t, 256> t{};
        for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = 1;
        t['\\'] = t[':'] = 1;
        t['/'] = 2;
        t['.'] = 3;
        return t;
    }();
    // Most bytes are ordinary: only a part's start and a class other than 0 are looked at.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    const unsigned char* part = p;
    for (; p != end; ++p) {
        // Dots (class 3) are passed over here and judged only when their part ends, so "a.b" stays
        // ordinary.
        const uint8_t k = kClass[*p];
        if (k == 0) continue;
        if (k == 1) return false;
        if (k == 2) {
            // A part that is empty, "." or "..".
            const std::size_t len = static_cast<std::size_t>(p - part);
            // For "a/./b", the second slash finds the part "." of length 1 and the name goes the
            // general way.
            if (len == 0 || (part[0] == '.' && (len == 1 || (len == 2 && part[1] == '.')))) return false;
            part = p + 1;
        }
    }
    // The last part follows the final slash; since the name does not end in '/', it has at least
    // one byte, so part[0] is readable. "a/.." is refused while "a/..b" (length 3) passes.
    const std::size_t len = static_cast<std::size_t>(end - part);
    return !(part[0] == '.' && (len == 1 || (len == 2 && part[1] == '.')));
}

} // namespace

TRunContext* ActiveRun() {
    // The innermost run is the one pushed last; with nothing running the result is null.
    return runStack().empty() ? nullptr : runStack().back();
}

TZipCommon* CurrentComponent() {
    TRunContext* r = ActiveRun();
    return r ? r->CurrentComponent : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Safe entry names
// ---------------------------------------------------------------------------------------------
std::optional<std::string> SafeRelativePath(std::string_view stored) {
    // OutputPathFor and OutputNameAllowed reach the shared helper through this function.
    return pvcommon::SafeRelativePath(stored);
}

// ---------------------------------------------------------------------------------------------
// TaeMain
// ---------------------------------------------------------------------------------------------
TaeMain::TaeMain() : DiskManager(std::make_shared<TDiskManager>()) {}
TaeMain::~TaeMain() = default;

std::string TaeMain::About() const {
    return "Parvex archive engine";
}

void TaeMain::SetZipCmntBufSize(int Value) {
    // Values are held to 2000..32767: 100 becomes 2000 and 40000 becomes 32767.
    FZipCmntBufSize = std::clamp(Value, 2000, 32767);
}

void TaeMain::SetArchiveFile(const std::string& Value) {
    FArchiveFile = Value;
    // While the component is loading, or for an empty name, only the type is cleared and no
    // detection runs.
    if (ComponentLoading || Value.empty()) {
        FArcType = atNA;
        return;
    }
    ResetForNewArchive();
    ArcStart = 1;
    // Detection must set FArcType before InitVolumeNumbers, which reads the format row of that
    // type.
    SetArcType(atNA);
    InitVolumeNumbers();
}

// The argument is ignored; the type is always detected again from the file.
void TaeMain::SetArcType(TArcType) {
    DetectArcType();
}

// Does nothing here; TZipCommon gives its own version, which clears FileCount.
void TaeMain::ResetForNewArchive() {}

void TaeMain::ReportDetectionError(const std::string&, int) {}

bool TaeMain::OpenArchive(int& Handle, const std::string& Name) {
    Handle = platform::openFile(Name, platform::OpenMode::Read);
    // A failed open leaves Handle negative and is reported with kMsgOpenError before false is
    // returned.
    if (Handle < 0) ReportDetectionError(Name, kMsgOpenError);
    return Handle >= 0;
}

bool TaeMain::CloseArchive(int Handle) {
    return platform::closeFile(Handle);
}

bool TaeMain::IsWildList(const std::vector<std::string>& Specs) const {
    const size_t listed = FileList ? FileList->Count() : 0;
    // Several specs count as a wild list when there are more of them than FileList holds: 3 specs
    // against 2 listed gives true, against 3 gives false. A single spec counts only when it
    // contains '*'.
    if (Specs.size() > 1 && Specs.size() > listed) return true;
    return Specs.size() == 1 && Specs[0].find('*') != std::string::npos;
}

void TaeMain::InitVolumeNumbers() {
    VolumeNumber = 0;
    const TVolumeNaming& names = FormatOf(FArcType).Volumes;
    // VolumeNumber stays 0 unless the format has a volume letter and lists this type among its
    // volume types.
    if (!names.Letter || !InArcTypes(names.Types, FArcType)) return;
    VolumeLetter = names.Letter;
    const std::string dflt = names.DefaultExt;
    const std::string file = ExtractFileNamePart(FArchiveFile);
    const size_t dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    if (ext.empty()) ext = dflt;
    // Names compare by case here: the volume letter follows the case of the extension, so
    // that "x.ace" goes on with "x.c00" and "X.ARJ" with "X.A01".
    if (std::isalpha(static_cast<unsigned char>(ext[0])))
        VolumeLetter = std::isupper(static_cast<unsigned char>(ext[0]))
                           ? char(std::toupper(static_cast<unsigned char>(VolumeLetter)))
                           : char(std::tolower(static_cast<unsigned char>(VolumeLetter)));
    // Only the trailing run of digits is a volume number ("a12" is 12, "1a2" is 2).
    size_t k = ext.size();
    while (k > 0 && std::isdigit(static_cast<unsigned char>(ext[k - 1]))) --k;
    // No trailing digits, as in "x.ace", means the first volume: VolumeNumber takes the format's
    // Unnumbered value.
    if (k == ext.size()) {
        VolumeNumber = names.Unnumbered;
        return;
    }
    // With digits, the letter is the extension's first character as written: "X.A01" gives letter
    // 'A' and, from "01", VolumeNumber 2.
    VolumeLetter = ext[0];
    // "a0123456789" keeps only "012345678", so std::stoi cannot overflow.
    const std::string digits = ext.substr(k, 9); // nine digits fit an int
    VolumeNumber = std::stoi(digits) + 1;
}

void TaeMain::RefreshArchiveDrive() {
    // Cleared first, so a missing name, manager or folder leaves no drive facts from an earlier
    // archive.
    ArchiveDrive = {};
    if (FArchiveFile.empty() || !DiskManager) return;
    std::string folder = ExtractDirPart(FArchiveFile);
    // A name without a folder part is taken relative to the current directory.
    if (folder.empty()) folder = platform::currentDir();
    // A folder that is not there has no disk to describe (and asking to retry would stall
    // detection).
    if (!platform::dirExists(folder)) return;
    DiskManager->SetDrive(folder);
    ArchiveDrive.Removable = DiskManager->DriveType == DRIVE_REMOVABLE;
    ArchiveDrive.HasDiskNumber = DiskManager->DiskNumber > 0;
}

TArcDetector TaeMain::MakeDetector(const TByteSource& src) const {
    // The detector gets the byte source along with the archive name, the drive facts and the
    // comment buffer size.
    return TArcDetector(src, FArchiveFile, ArchiveDrive, FZipCmntBufSize);
}

// The reverse of Snapshot: the two field lists must stay in step, or a detection result would be
// lost or carried over stale.
void TaeMain::TakeDetection(const TDetectResult& d) {
    FArcType = d.ArcType;
    ArcStart = d.ArcStart;
    ArchiveSize = d.ArchiveSize;
    ZipDirFlags = d.ZipDirFlags;
    FirstWord = d.FirstWord;
    ZipCentralOffset = d.ZipCentralOffset;
    ZipOffsetBias = d.ZipOffsetBias;
    ZipEndRecord = d.ZipEndRecord;
    ZipCentralHeader = d.ZipCentralHeader;
    ZipLocalHeader = d.ZipLocalHeader;
}

void TaeMain::DetectArcType() {
    if (FArchiveFile.empty()) {
        FArcType = atNA;
        return;
    }
    // The open-error type is set before the open, so a failed open leaves exactly that type.
    FArcType = atFileOpenErr;
    RefreshArchiveDrive();
    int fd;
    if (!OpenArchive(fd, FArchiveFile)) return;
    TFdSource src(fd);
    TArcDetector d = MakeDetector(src);
    d.DetectArcType();
    // Results are taken before the handle is closed, while the detector's source still refers to
    // an open file.
    TakeDetection(d);
    platform::closeFile(fd);
}

TArcType TaeMain::CheckSignature(uint32_t Signature, int Mode) {
    // The detector gets an empty source and the current snapshot; only ArcStart and ZipDirFlags
    // come back from it, and the type is returned rather than stored.
    TMemorySource none({});
    TArcDetector d = MakeDetector(none);
    static_cast<TDetectResult&>(d) = Snapshot();
    const TArcType t = d.CheckSignature(Signature, Mode);
    ArcStart = d.ArcStart;
    ZipDirFlags = d.ZipDirFlags;
    return t;
}

TDetectResult TaeMain::Snapshot() const {
    TDetectResult r;
    r.ArcType = FArcType;
    r.ArcStart = ArcStart;
    r.ArchiveSize = ArchiveSize;
    r.ZipDirFlags = ZipDirFlags;
    r.FirstWord = FirstWord;
    r.ZipCentralOffset = ZipCentralOffset;
    r.ZipOffsetBias = ZipOffsetBias;
    r.ZipEndRecord = ZipEndRecord;
    r.ZipCentralHeader = ZipCentralHeader;
    r.ZipLocalHeader = ZipLocalHeader;
    return r;
}

// The snapshot seeds the detector, but ArchiveSize is replaced with the handle's actual size;
// after the step, every field the step changed is copied back.
template <class F> auto TaeMain::WithDetector(int Handle, F step) {
    TFdSource src(Handle);
    TArcDetector d = MakeDetector(src);
    static_cast<TDetectResult&>(d) = Snapshot();
    d.ArchiveSize = src.Size();
    auto r = step(d);
    TakeDetection(d);
    return r;
}

int64_t TaeMain::FindEndOfCentralDir(int Handle) {
    // The :: qualifier calls the free function of the same name, not this member.
    return WithDetector(Handle, [](TArcDetector& d) { return ::FindEndOfCentralDir(d); });
}
int64_t TaeMain::FindZipCentral(int Handle) {
    return WithDetector(Handle, [](TArcDetector& d) { return ::FindZipCentral(d); });
}
int64_t TaeMain::ScanForEmbeddedArchive(int Handle, TArcType& Type, int64_t From) {
    return WithDetector(Handle, [&](TArcDetector& d) { return d.ScanForEmbeddedArchive(Type, From); });
}
bool TaeMain::FindUueBegin(int Handle) {
    return WithDetector(Handle, [](TArcDetector& d) { return ::FindUueBegin(d); });
}
bool TaeMain::IsTarHeader(int Handle) {
    return WithDetector(Handle, [](TArcDetector& d) { return ::IsTarHeader(d); });
}
bool TaeMain::FindZipAtFixedOffsets(int Handle) {
    return WithDetector(Handle, [](TArcDetector& d) { return ::FindZipAtFixedOffsets(d); });
}

// ---------------------------------------------------------------------------------------------
// TReadWriteObj
// ---------------------------------------------------------------------------------------------
TReadWriteObj::TReadWriteObj() {
    // The three slots default to this object's own routines: WriteProc decrypts before writing and
    // WriteEncryptedProc encrypts.
    ReadProc = [this](int h, TStream* s, int64_t n, int crc, bool dec, uint8_t* b) {
        return ReadBlock(h, s, n, crc, dec, b);
    };
    WriteProc = [this](int h, TStream* s, int after, int64_t n, int crc, bool crypt, uint8_t* b) {
        return WriteBlockDecrypted(h, s, after, n, crc, crypt, b);
    };
    WriteEncryptedProc = [this](int h, TStream* s, int after, int64_t n, int crc, bool crypt, uint8_t* b) {
        return WriteBlockEncrypted(h, s, after, n, crc, crypt, b);
    };
}

TRunContext& TReadWriteObj::Ctx() {
    // A context is made on first use, so key and CRC state are usable outside a run; RunOperation
    // replaces it with a fresh one.
    if (!FRun) FRun = std::make_unique<TRunContext>();
    return *FRun;
}

int64_t TReadWriteObj::ReadBlock(int Handle, TStream* Stream, int64_t Count, int CrcMode, bool Decrypt,
                                 uint8_t* Buffer) {
    // A non-positive count returns 0 without decrypting or touching the CRC.
    if (Count <= 0) return 0;
    int64_t got = 0;
    auto fromStream = [&](TStream* s) { return s ? s->Read(Buffer, Count) : 0; };
    switch (ReadMode) {
    case TReadFrom::Handle:
        got = platform::readFile(Handle, Buffer, Count);
        break;
    case TReadFrom::StreamA:
        got = fromStream(StreamA);
        break;
    case TReadFrom::CallStream:
        got = fromStream(Stream);
        break;
    case TReadFrom::StreamB:
        got = fromStream(StreamB);
        break;
    case TReadFrom::Memory: // a memory block: never past its end
        // With 100 bytes left and Count 64, 64 are copied and 36 remain; the next call copies 36
        // and any later call gets 0.
        got = std::min(Count, ReadMemoryLeft);
        if (got > 0 && ReadMemory) {
            std::copy_n(ReadMemory, got, Buffer);
            ReadMemory += got;
            ReadMemoryLeft -= got;
        } else {
            got = 0;
        }
        break;
    default:
        got = 0;
        break;
    }
    // A read error thus looks the same as end of data to the caller, and decryption and CRC never
    // see a negative count.
    if (got < 0) got = 0; // a read error reads as nothing
    // Decryption comes first, so the CRC covers the plain bytes.
    if (Decrypt) DecryptBlock(Buffer, got);
    UpdateCrc(CrcMode, Buffer, got);
    return got;
}

void TReadWriteObj::DecryptBlock(uint8_t* Buffer, int64_t Count) {
    if (Count <= 0) return;
    const TEntryCipher cipher = FormatOf(FArcType).Cipher;
    if (cipher == ecXorPassword) {
        // An empty password leaves the bytes unchanged.
        if (Password.empty()) return;
        for (int64_t i = 0; i < Count; ++i) {
            // ArjPasswordPos is 1-based and kept across calls, so a stream split over blocks goes
            // on where it stopped: with "ab" from position 1, three bytes take a, b, a and the
            // next block starts with b.
            if (ArjPasswordPos < 1 || ArjPasswordPos > int(Password.size())) ArjPasswordPos = 1;
            Buffer[i] ^= static_cast<uint8_t>(Password[size_t(ArjPasswordPos - 1)]);
            ++ArjPasswordPos;
        }
    } else if (cipher == ecZipKeys) {
        // The key state lives in the run context and advances with each block, so blocks must be
        // decrypted in stream order.
        Ctx().Keys.DecryptBuffer(Buffer, size_t(Count));
    }
}

void TReadWriteObj::UpdateCrc(int CrcMode, const uint8_t* Buffer, int64_t Count) {
    if (Count <= 0) return;
    // Mode 16 or 32 picks the running value in the run context; any other mode leaves both values
    // alone.
    if (CrcMode == 16)
        Crc16Update(Buffer, size_t(Count), Ctx().Crc16Value);
    else if (CrcMode == 32)
        Crc32Update(Buffer, size_t(Count), Ctx().Crc32Value);
}

int64_t TReadWriteObj::WriteBlock(int Handle, const uint8_t* Buffer, int CrcAfter, int64_t Count, int CrcMode,
                                  TStream* Stream) {
    if (Count < 0) Count = 0;
    // Cleared so that an errno left by earlier work is not mistaken for the cause of a short
    // write.
    errno = 0; // what a short write leaves here says why
    auto put = [&](const uint8_t* p, int64_t n) -> int64_t {
        if (n <= 0) return 0;
        switch (WriteMode) {
        case TWriteTo::Handle:
            return platform::writeFile(Handle, p, n);
        case TWriteTo::StreamA:
            return StreamA ? StreamA->Write(p, n) : 0;
        case TWriteTo::CallStream:
            return Stream ? Stream->Write(p, n) : 0;
        case TWriteTo::StreamB:
            return StreamB ? StreamB->Write(p, n) : 0;
        default:
            return 0;
        }
    };
    int64_t accounted = 0;
    int64_t runStart = 0;
    if (AsciiTranslation) {
        static const uint8_t crlf[2] = {'\r', '\n'};
        // Each line feed without a carriage return before it in this block is written as the run
        // before it plus CR LF. For "a\nb", "a" and CR LF are written, then "b": 4 bytes go out,
        // but accounted reaches 3, the input count.
        for (int64_t i = 0; i < Count; ++i) {
            if (Buffer[i] != '\n' || (i > 0 && Buffer[i - 1] == '\r')) continue;
            // A lone line feed ends a run: the run, then CR LF.
            const int64_t run = i - runStart;
            const int64_t w = put(Buffer + runStart, run);
            // A short write of either the run or the CR LF pair throws through ShortWrite.
            if (w != run || put(crlf, 2) != 2) ShortWrite(errno);
            accounted += run + 1;
            runStart = i + 1;
        }
    }
    // Cleared again, so the last check reports only the final write's error.
    errno = 0;
    accounted += put(Buffer + runStart, Count - runStart);
    if (accounted != Count) ShortWrite(errno);
    // The CRC covers the input bytes, before any line-ending translation, and only when CrcAfter
    // is 1.
    if (CrcAfter == 1) UpdateCrc(CrcMode, Buffer, accounted);
    return accounted;
}

void TReadWriteObj::ShortWrite(int Err) {
    // A write that stopped short without an error of its own ran out of room.
    E_RAISE x(kMsgWriteError);
    // An errno of 0 is reported as ENOSPC. The exception is thrown here directly, without firing
    // OnError.
    x.Detail = std::strerror(Err ? Err : ENOSPC);
    throw x;
}

int64_t TReadWriteObj::WriteBlockEncrypted(int Handle, TStream* Stream, int CrcAfter, int64_t Count,
                                           int CrcMode, bool Crypt, uint8_t* Buffer) {
    // Encryption works in place on the caller's buffer, and only for the key cipher, with Crypt
    // set, CrcAfter 1 and a positive count; other ciphers are written unchanged.
    if (Crypt && CrcAfter == 1 && Count > 0 && FormatOf(FArcType).Cipher == ecZipKeys)
        Ctx().Keys.EncryptBuffer(Buffer, size_t(Count));
    return WriteBlock(Handle, Buffer, CrcAfter, Count, CrcMode, Stream);
}

int64_t TReadWriteObj::WriteBlockDecrypted(int Handle, TStream* Stream, int CrcAfter, int64_t Count,
                                           int CrcMode, bool Crypt, uint8_t* Buffer) {
    // The same gate as WriteBlockEncrypted, but decrypting; WriteBlock's CRC then covers the
    // decrypted bytes.
    if (Crypt && CrcAfter == 1 && Count > 0 && FormatOf(FArcType).Cipher == ecZipKeys)
        Ctx().Keys.DecryptBuffer(Buffer, size_t(Count));
    return WriteBlock(Handle, Buffer, CrcAfter, Count, CrcMode, Stream);
}

// ---------------------------------------------------------------------------------------------
// TZipCommon
// ---------------------------------------------------------------------------------------------
TZipCommon::TZipCommon() {
    // Progress goes to DoProgress unless a caller puts another sink in its place.
    ProgressSink = [this](uint8_t f, uint8_t a) { DoProgress(f, a); };
}

TZipCommon::~TZipCommon() = default;

void TZipCommon::ResetForNewArchive() {
    FileCount = 0;
}

void TZipCommon::ReportDetectionError(const std::string& FN, int ECode) {
    // Reported with empty extra text and volume "0", and without throwing.
    ReportError(FN, "", "0", ECode);
}

int TZipCommon::EffectiveCode(int ECode) const {
    // The innermost running component's cancel flag decides, falling back to this object's own
    // when nothing runs; once it is set, every code turns into kMsgUserCanceled.
    const TZipCommon* cur = CurrentComponent();
    if (!cur) cur = this;
    return cur->FCancel ? kMsgUserCanceled : ECode;
}

void TZipCommon::RaiseError(const std::string& FN, const std::string& MsgEx, const std::string& VolumeID,
                            int ECode) {
    // The timer is paused around the handler, so time spent in OnError is not counted as elapsed
    // time.
    Timer.Pause();
    const int code = EffectiveCode(ECode);
    FireEvent(OnError, *this, FN, MsgEx, VolumeID, code);
    Timer.Resume();
    E_RAISE e(code);
    e.Reported = true;
    throw e;
}

void TZipCommon::ReportError(const std::string& FN, const std::string& MsgEx, const std::string& VolumeID,
                             int ECode) {
    Timer.Pause();
    FireEvent(OnError, *this, FN, MsgEx, VolumeID, EffectiveCode(ECode));
    Timer.Resume();
}

void TZipCommon::WriteError() {
    // errno is read first, before the event handler can change it.
    const int e = errno;
    RaiseError(WrittenFile(), e ? std::strerror(e) : "", "0", kMsgWriteError);
    throw E_RAISE(kMsgWriteError); // only if an override of RaiseError returned
}

void TZipCommon::SetCancel(bool Value) {
    FCancel = Value;
    // Setting the flag also lets pending events through.
    platform::processMessages();
}

TDateTime TZipCommon::DosDateToDateTime(uint32_t DosDate) {
    return DosDateToDateTimeSafe(DosDate);
}

void TZipCommon::SetFileSpec(const std::vector<std::string>& Value) {
    std::vector<std::string> v = Value;
    // Both spec lists are normalised on the way in, and MatchesFileSpec compares them as stored.
    NormaliseSpecList(v);
    FFileSpec = std::move(v);
}

void TZipCommon::SetExcludeSpec(const std::vector<std::string>& Value) {
    std::vector<std::string> v = Value;
    NormaliseSpecList(v);
    FExcludeSpec = std::move(v);
}

void TZipCommon::SetExtractDir(const std::string& Value) {
    // A non-empty value gets a trailing separator; an empty one falls back to the archive's
    // folder, or stays empty when no archive is named.
    if (!Value.empty())
        FExtractDir = AppendDirTail(Value);
    else
        FExtractDir = FArchiveFile.empty() ? std::string() : ExtractDirPart(FArchiveFile);
}

std::string TZipCommon::TempDir() {
    // Checked on every call, so a folder that has since vanished falls back to the system temp
    // folder.
    if (FTempDir.empty() || !platform::dirExists(FTempDir)) FTempDir = SystemTempDir();
    return FTempDir;
}

void TZipCommon::SetTempDir(const std::string& Value) {
    // During loading the value is stored as given, with no check and no dialog.
    if (ComponentLoading) {
        FTempDir = Value;
        return;
    }
    std::string v = Value.empty() ? SystemTempDir() : AppendDirTail(Value);
    if (!platform::dirExists(v)) {
        const auto answer =
            platform::messageBox("", std::string(AeMessageText(kMsgDirMissing)) + "\r\r" + v,
                                 platform::MsgType::Confirmation, platform::mbYes | platform::mbNo);
        if (answer == platform::ModalResult::Yes)
            platform::makeDirs(v);
        else
            v.clear();
    }
    // Declining the dialog, or a creation that failed, falls back to the system temp folder.
    if (v.empty() || !platform::dirExists(v)) v = SystemTempDir();
    FTempDir = v;
}

std::optional<std::string> TZipCommon::OutputPathFor(const std::string& StoredName) {
    if (StoredName.empty()) return std::nullopt; // an entry without a name has no place
    // The extraction folder is filled on demand: the archive's folder first, then the current
    // directory.
    if (FExtractDir.empty()) SetExtractDir({});
    if (FExtractDir.empty()) SetExtractDir(platform::currentDir());
    if (IsPlainRelative(StoredName)) {
        std::string_view rel = StoredName;
        // Without stored folders only the last part is kept: "sub/f.txt" becomes "f.txt". With no
        // slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
        if (!UseStoredDirs) rel.remove_prefix(rel.rfind('/') + 1); // npos + 1: the whole name
        std::string out = AppendDirTail(FExtractDir);
        out += rel;
        return out;
    }
    const std::string name = OemToAnsiName(StoredName);
    auto rel = SafeRelativePath(name);
    if (!rel) return std::nullopt;
    // Whether the entry is a folder is judged from the decoded name's last byte.
    const bool isFolder = isSep(name.back());
    // A file entry must name a file: "." or a bare drive would make the folder itself the output.
    if (!isFolder && rel->empty()) return std::nullopt;
    // Without stored folders a folder entry maps to the extraction folder itself and a file keeps
    // its last part; with them a non-empty folder keeps a trailing '/'.
    if (!UseStoredDirs) {
        const size_t slash = rel->rfind('/');
        *rel = isFolder ? std::string() : (slash == std::string::npos ? *rel : rel->substr(slash + 1));
    } else if (isFolder && !rel->empty()) {
        *rel += '/';
    }
    return AppendDirTail(FExtractDir) + *rel;
}

bool TZipCommon::OutputNameAllowed(const std::string& StoredName) {
    if (FExtractDir.empty()) SetExtractDir({});
    if (FExtractDir.empty()) SetExtractDir(platform::currentDir());
    // Decoding a name changes none of its ASCII bytes but '\\' (to '/', a separator either
    // way): without a drive prefix and without "..", no part climbs, and the name is
    // refused only when it is a file's made of separators and dots alone.
    const std::string& s = StoredName;
    if (s.empty()) return false;
    if (!(s.size() >= 2 && s[1] == ':') && s.find("..") == std::string::npos)
        return isSep(s.back()) || s.find_first_not_of("/\\.") != std::string::npos;
    const std::string name = OemToAnsiName(StoredName);
    const auto rel = SafeRelativePath(name);
    // The same verdict as OutputPathFor: no climbing, and a file entry must name a file.
    return rel && (isSep(name.back()) || !rel->empty());
}

bool TZipCommon::BuildOutputName(const std::string& StoredName) {
    // Cleared first, so a refused name leaves no path from the previous entry.
    FileName.clear();
    if (StoredName.empty()) return false;
    auto path = OutputPathFor(StoredName);
    if (!path) {
        // A name that climbs out of the extraction folder is refused; the entry is skipped.
        ReportError(StoredName, "", "0", kMsgInvalidName);
        return false;
    }
    FileName = std::move(*path);
    return true;
}

bool TZipCommon::MatchesFileSpec(const std::string& Name, bool Flag) {
    for (const std::string& spec : FFileSpec) {
        // "*.*" matches without calling WildcardMatch; the first matching spec decides, and an
        // empty FFileSpec matches nothing.
        if (spec != "*.*" && !WildcardMatch(spec, Name, Flag)) continue;
        for (const std::string& ex : FExcludeSpec)
            if (ex == "*.*" || WildcardMatch(ex, Name, false)) return false;
        return true;
    }
    return false;
}

bool TZipCommon::IsExcluded(const std::string& Name) {
    for (const std::string& ex : FExcludeSpec) {
        // Each exclusion is first turned into a full output path, so it is compared with output
        // paths; an exclusion that OutputPathFor refuses is skipped.
        const auto path = OutputPathFor(ex);
        if (path && WildcardMatch(*path, Name, false)) return true;
    }
    return false;
}

int TZipCommon::GetRatio(int64_t Packed, int64_t Unpacked) {
    // Gives the percent saved: 30 packed of 100 gives 70, and no saving, or a size at or below
    // zero, gives 0.
    if (Packed <= 0 || Unpacked <= 0 || Packed >= Unpacked) return 0;
    // Large differences are scaled down: 200000 packed of 1000000 becomes 2000 of 10000, still 80.
    if (Unpacked - Packed > 100000) {
        Packed /= 100;
        Unpacked /= 100;
    }
    const int r = int((Unpacked - Packed) * 100 / Unpacked);
    // A real but tiny saving shows as 1 rather than 0: 999 of 1000 gives 0 and is raised to 1.
    return r == 0 ? 1 : r;
}

std::string TZipCommon::GetDeflateName(uint32_t Flags) {
    // Bit 2 and bit 4 together win first.
    if ((Flags & 6) == 6) return "DeflateS";
    if (Flags & 4) return "DeflateF";
    if (Flags & 2) return "DeflateX";
    return "DeflateN";
}

uint32_t TZipCommon::DeflateFlags(uint32_t Flags, int Level) {
    // The inverse of GetDeflateName, by OR: Flags 2 at level 2 gives 6, which reads back as
    // "DeflateS"; levels other than 1, 2 and 9 leave Flags unchanged.
    switch (Level) {
    case 1:
        return Flags | 6;
    case 2:
        return Flags | 4;
    case 9:
        return Flags | 2;
    default:
        return Flags;
    }
}

std::string TZipCommon::GetMethodName(int Code, uint32_t Flags) {
    // Each format names its own methods in its registration row.
    const TFormatRow* f = FindFormat(FArcType);
    // "Unsupported" comes back when the type has no row or the row names no methods.
    return f && f->MethodName ? f->MethodName(*this, Code, Flags) : std::string("Unsupported");
}

std::string TZipCommon::GetArcTypeName() const {
    return std::string(ArcTypeName(FArcType));
}

bool TZipCommon::IsArcTypeKnown(TArcType t) {
    // A type is known when it lies below kArcTypeCount and is not in the unknown set.
    return t < kArcTypeCount && !InArcTypes(UnknownArcTypes, t);
}
bool TZipCommon::IsArcTypeWritable(TArcType t) {
    return InArcTypes(WritableArcTypes, t);
}
bool TZipCommon::IsArcTypeExtractable(TArcType t) {
    return InArcTypes(ExtractableArcTypes, t);
}
bool TZipCommon::IsArcTypeTestable(TArcType t) {
    return InArcTypes(TestableArcTypes, t);
}

std::string TZipCommon::GetFileTypeName(const std::string& Name) {
    return platform::fileTypeName(Name);
}

std::string TZipCommon::GetTempFileName() {
    const std::string dir = SystemTempDir();
    if (!dir.empty() && !platform::dirExists(dir)) platform::makeDirs(dir);
    // The file is created and then closed, so the returned path names a file that exists once
    // creation has succeeded.
    platform::TempFile t = platform::makeTempFile(dir, "ae");
    if (t.fd >= 0) platform::closeFile(t.fd);
    return t.path;
}

bool TZipCommon::DeleteFileEx(const std::string& Name, TDeleteOptions Mode) {
    // Only doAllowUndo uses the trash, and a missing file gives false without calling it.
    if (Mode != doAllowUndo) return platform::removeFile(Name);
    if (!platform::pathExists(Name)) return false;
    return platform::moveToTrash(Name);
}

bool TZipCommon::CloseOutput(int& Handle, std::unique_ptr<TStream>& Stream) {
    bool ok = true;
    if (Handle >= 0) {
        // The handle becomes -1 and the stream is released even when the close fails; the result
        // reports only the handle's close.
        ok = platform::closeFile(Handle);
        Handle = -1;
    }
    Stream.reset();
    return ok;
}

void TZipCommon::ReportProgress(int64_t Done, int64_t Total, int64_t ArchiveTotal) {
    const int f = Percent(Done, Total);
    // The archive percent counts from what is left: with ArchiveTotal 1000 and BytesLeft 250, it
    // is 75.
    const int a = Percent(ArchiveTotal - BytesLeft, ArchiveTotal);
    // The sink hears every step; DoProgress is what keeps the event pump down to a few
    // times a second.
    if (!ProgressSink) return;
    // The sink is copied before the call, so a handler that replaces ProgressSink does not destroy
    // the function that is running.
    auto sink = ProgressSink;
    sink(uint8_t(f), uint8_t(a));
}

void TZipCommon::DoProgress(uint8_t ProgressByFile, uint8_t ProgressByArchive) {
    // Pending events are let through at most ~30 times a second: a pump per block would cost
    // more than the work on small blocks.
    if (FLastPump.Due()) platform::processMessages();
    // OnProgress fires on every call; only the message pump is limited.
    FireEvent(OnProgress, *this, ProgressByFile, ProgressByArchive);
}

std::string TZipCommon::VolumeName(const std::string& Name, int Number) {
    if (Name.empty() || Number < 0) return {};
    const std::string dir = ExtractDirPart(Name);
    std::string file = ExtractFileNamePart(Name);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.resize(dot);
    // For rolling formats the number wraps at 100, and each wrap moves the letter on by one; this
    // changes VolumeLetter for the calls that follow.
    if (FormatOf(FArcType).Volumes.LetterRolls) {
        Number %= 100;
        if (Number == 0) ++VolumeLetter; // .r99 is followed by .s00
    }
    // ".A01" … ".A99" with the letter, ".100" and on without it.
    std::string ext = ".";
    // Number 5 gives ".A05", 42 gives ".A42", and 150 (without rolling) gives ".150".
    if (Number < 100) ext += VolumeLetter;
    if (Number < 10) ext += '0';
    ext += std::to_string(Number);
    return dir + file + ext;
}

bool TZipCommon::AskNextVolume(std::string& Name, int Number) {
    // The volume ID defaults to the number as text.
    return AskNextVolume(Name, Number, std::to_string(Number));
}

bool TZipCommon::AskNextVolume(std::string& Name, int Number, const std::string& VolumeID) {
    bool ok = false;
    // Numbers above 999 and empty names are reported and refused; with no OnNextVolume handler
    // nothing is asked and the result is false.
    if (Number > 999) {
        ReportError(Name, "", std::to_string(Number), kMsgMaxVolumes);
    } else if (Name.empty()) {
        ReportError(Name, "", std::to_string(Number), kMsgInvalidName);
    } else if (OnNextVolume) {
        if (ExtractDirPart(Name).empty()) Name = AppendDirTail(platform::currentDir()) + Name;
        bool exists = platform::fileExists(Name);
        // A handler that neither cancels nor produces the file would be asked forever.
        for (int round = 0; round < 100; ++round) {
            // cancel starts true, so a handler that leaves it alone ends the asking.
            bool cancel = true;
            Timer.Pause();
            FireEvent(OnNextVolume, *this, Name, VolumeID, exists, cancel);
            Timer.Resume();
            if (cancel) break;
            exists = platform::fileExists(Name);
            if (exists) {
                ok = true;
                break;
            }
        }
    }
    // Success moves VolumeNumber on; failure sets CurrentOffset to ScanEnd.
    if (ok)
        ++VolumeNumber;
    else
        CurrentOffset = ScanEnd; // a running listing ends here
    return ok;
}

bool TZipCommon::OpenNextVolume(int& Handle, std::string& Name) {
    if (!OnNextVolume) return false;
    Name = VolumeName(Name, VolumeNumber);
    // The number is saved before AskNextVolume increments VolumeNumber, so error messages name the
    // volume that was asked for.
    const int number = VolumeNumber;
    if (!AskNextVolume(Name, number)) return false;
    if (Handle >= 0 && !platform::closeFile(Handle)) {
        Handle = -1;
        RaiseError(Name, "", std::to_string(number), kMsgCloseError);
    }
    Handle = platform::openFile(Name, platform::OpenMode::Read);
    if (Handle < 0) {
        // When the new volume cannot be opened, the first archive is reopened into Handle before
        // the error is raised.
        Handle = platform::openFile(FArchiveFile, platform::OpenMode::Read);
        RaiseError(Name, "", std::to_string(number), kMsgReadError);
    }
    // ArchiveSize now describes the volume just opened, with a failed size read clamped to 0.
    ArchiveSize = std::max<int64_t>(0, platform::fileSize(Handle));
    return true;
}

bool TZipCommon::ReopenArchive(int& Handle) {
    if (Handle >= 0 && !platform::closeFile(Handle)) {
        Handle = -1;
        RaiseError(FArchiveFile, "", "0", kMsgCloseError);
    }
    Handle = platform::openFile(FArchiveFile, platform::OpenMode::Read);
    if (Handle < 0) RaiseError(FArchiveFile, "", "0", kMsgReadError);
    ArchiveSize = std::max<int64_t>(0, platform::fileSize(Handle));
    RefreshArchiveDrive();
    // Returns the disk manager's readiness after the drive refresh, or true when there is no
    // manager.
    return !DiskManager || DiskManager->Ready;
}

// ---------------------------------------------------------------------------------------------
// The run protocol
// ---------------------------------------------------------------------------------------------
namespace {

// Registers a run's context for its lifetime and takes it off again on every way out.
class RunRegistration {
public:
    // Pushes the context and sets the component's running flag, so a second RunOperation on the
    // same object is refused.
    RunRegistration(TRunContext* ctx, bool& running) : ctx_(ctx), running_(running) {
        runStack().push_back(ctx);
        running_ = true;
    }
    ~RunRegistration() {
        auto& s = runStack();
        // Removal is by value rather than a pop, so the right entry goes even if nested runs end
        // out of order.
        s.erase(std::remove(s.begin(), s.end(), ctx_), s.end());
        running_ = false;
    }
    // Copying is deleted, so each push is matched by exactly one removal.
    RunRegistration(const RunRegistration&) = delete;
    RunRegistration& operator=(const RunRegistration&) = delete;

private:
    TRunContext* ctx_;
    bool& running_;
};

} // namespace

void TZipCommon::RunOperation(const TRunSpec& Spec, const std::function<void(int& ArchiveHandle)>& Work) {
    const TRunContext* outer = ActiveRun();
    // A run is refused when this component is already running, or when an outer run does not allow
    // child runs.
    if (FRunning || (outer && !outer->AllowChildRuns)) throw E_RAISE(kMsgRunBusy);

    // Each run gets a fresh context, replacing keys, CRC values and anything else the previous run
    // left behind.
    FRun = std::make_unique<TRunContext>();
    FRun->CurrentComponent = this;
    RunRegistration reg(FRun.get(), FRunning);

    SetCancel(false);
    FileCount = 0;
    TotalPackedSize = TotalUnpackedSize = 0;
    TotalRatio = 0;
    CurrentOffset = 0;
    BytesLeft = 0;

    // A failure raised before the try block fires neither OnActivate nor OnDeactivate, but the
    // registration still comes off the stack.
    if (Spec.RequireArchive && (FArchiveFile.empty() || !platform::fileExists(FArchiveFile)))
        RaiseError(FArchiveFile, "", "0", kMsgFileNotFound);
    if (!InArcTypes(Spec.Handles, FArcType)) RaiseError(FArchiveFile, "", "0", kMsgBadArcType);
    int handle = -1;
    // The archive is opened only when the spec asks for it, the type is not handled outside the
    // library and a name is set.
    if (Spec.OpenArchive && !InArcTypes(OutsideLibraryArcTypes, FArcType) && !FArchiveFile.empty()) {
        handle = platform::openFile(FArchiveFile, platform::OpenMode::Read);
        if (handle < 0) RaiseError(FArchiveFile, "", "0", kMsgOpenError);
        ArchiveSize = std::max<int64_t>(0, platform::fileSize(handle));
    }
    // ScanEnd takes the size from this open, or from detection when nothing was opened.
    ScanEnd = ArchiveSize;

    // Work receives the handle by reference and may swap it for another, as OpenNextVolume does;
    // finish closes whatever it holds. ElapsedAfterDeactivate chooses whether OnElapsedTime fires
    // before or after OnDeactivate.
    auto finish = [&] {
        const bool timed = Timer.Running();
        if (timed) Timer.Stop();
        if (timed && !Spec.ElapsedAfterDeactivate) FireEvent(OnElapsedTime, *this, Timer.Elapsed);
        if (handle >= 0) platform::closeFile(handle);
        handle = -1;
        FireEvent(OnDeactivate, *this);
        if (timed && Spec.ElapsedAfterDeactivate) FireEvent(OnElapsedTime, *this, Timer.Elapsed);
    };
    try {
        FireEvent(OnActivate, *this);
        // The timer starts only when an OnElapsedTime handler exists, so finish reports elapsed
        // time only then.
        if (OnElapsedTime) Timer.Start();
        Work(handle);
    } catch (...) {
        // The same cleanup runs on failure, and the exception is then rethrown unchanged.
        finish();
        throw;
    }
    finish();
}
