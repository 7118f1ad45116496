/*
 * Lists the entries of an archive file by walking its headers through a read-ahead window and
 * handing each entry to event handlers. Activate clears the last error, checks the file, OnRead
 * and the archive type, then runs Run under RunOperation. Run opens the file, asks the format's
 * walker for a first header offset and steps from header to header until a step returns a negative
 * offset or a cancel is set. Report filters an entry by the file spec and Emit copies it into the
 * public fields, adds it to the totals and fires the events. The volume methods swap the open
 * handle and count each switch, which the Run loop needs to accept a step back to a lower offset.
 */
#include "archive/aeArcLister.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "archive/aeCommon.h"
#include "archive/aeMain.h"
#include "archive/aeDiskMan.h"
#include "archive/aeFormats.h"
#include "common/ScopeExit.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/ui_hooks.h"

using aehdr::Bytes;

// ------------------------------------------------------------------------------ TArcInput

void TArcInput::Attach(int Handle, int64_t Size) {
    // Emptying the window keeps bytes of a previous file or volume from being served for the new
    // handle.
    handle_ = Handle;
    size_ = Size;
    bufOffset_ = 0;
    bufLength_ = 0;
}

// Gives at most Count bytes from Offset, clipped to the file's end and to what the read returned;
// e.g. Size 1000, Offset 900, Count 200 gives 100 bytes. The result points into buf_, which the
// next Fetch may resize or overwrite.
Bytes TArcInput::Fetch(uint64_t Offset, size_t Count) {
    if (handle_ < 0 || Offset >= static_cast<uint64_t>(size_)) return {};
    const uint64_t avail = static_cast<uint64_t>(size_) - Offset;
    if (Count > avail) Count = static_cast<size_t>(avail);
    // A request lying wholly inside the current window is served without a read.
    if (Offset >= bufOffset_ && Offset + Count <= bufOffset_ + bufLength_)
        return Bytes(buf_.data() + (Offset - bufOffset_), Count);
    // Read a window that covers the request and some read-ahead for the next headers.
    constexpr size_t kWindow = 256 * 1024;
    size_t want = std::max(Count, kWindow);
    if (want > avail) want = static_cast<size_t>(avail);
    if (buf_.size() < want) buf_.resize(want);
    // The window is marked empty before the seek, so a failed seek or read leaves no old bytes
    // claimed for the new offset.
    bufLength_ = 0;
    bufOffset_ = Offset;
    if (!SeekFileHandle(handle_, static_cast<int64_t>(Offset), FILE_BEGIN)) return {};
    const int64_t got = ReadFileHandle(handle_, buf_.data(), static_cast<int64_t>(want));
    if (got <= 0) return {};
    bufLength_ = static_cast<size_t>(got);
    return Bytes(buf_.data(), std::min(Count, bufLength_));
}

// ------------------------------------------------------------------------------ TArcLister

TArcLister::TArcLister() {
    SetZipCmntBufSize(32000);
}

void TArcLister::Pump() {
    // Let a Cancel button through, at most about 30 times a second.
    if (FLastPump.Due()) platform::processMessages();
}

TDateTime TArcLister::ArchiveFileDate() const {
    auto t = platform::fileTimes(ArchiveFile());
    return t ? UnixToDateTime(t->lastWrite) : kDosEpochDateTime;
}

void TArcLister::Corrupt(int ECode) {
    RaiseError(ArchiveFile(), "", "0", ECode);
    throw E_RAISE(ECode); // not reached: RaiseError always throws
}

std::string TArcLister::DecodeName(const std::string& raw, bool utf8) const {
    std::string name = platform::decodeArchiveName(raw, utf8);
    // Every reported name uses '/' as its separator, whatever the archive stored.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

void TArcLister::RaiseError(const std::string& FN, const std::string& MsgEx, const std::string& VolumeID,
                            int ECode) {
    // Activate appends this detail in parentheses to the message it keeps.
    FLastErrorDetail = MsgEx;
    TZipCommon::RaiseError(FN, MsgEx, VolumeID, ECode);
}

bool TArcLister::Activate() {
    FLastError.clear();
    FLastErrorDetail.clear();
    FLastErrorCode = 0;
    SetCancel(false);
    ProgressSink = nullptr; // the lister reports no progress
    // An empty archive name gives false with no error text or code set.
    if (ArchiveFile().empty()) return false;
    try {
        if (!FileOrDirExists(ArchiveFile())) Corrupt(kMsgFileNotFound);
        if (!OnRead) RaiseError(ArchiveFile(), "OnRead", "0", kMsgEventMissing);
        if (ArcType() == atNA || ArcType() == atUnknown || ArcType() == atUnsupported)
            Corrupt(kMsgUnknownType);
        if (ArcType() == atFileOpenErr) {
            // A file too short for any archive is there and readable: said as what it is.
            const std::string shortText = TooShortText(ArchiveFile());
            if (!shortText.empty()) RaiseError(ArchiveFile(), shortText, "0", kMsgUnknownType);
            // Reached also when the short-file text is empty: the file is then reported as not
            // found.
            Corrupt(kMsgFileNotFound);
        }
        TRunSpec spec;
        spec.OpenArchive = false; // the lister opens every type itself, outside-library ones too
        spec.ElapsedAfterDeactivate = true;
        RunOperation(spec, [this](int) { Run(); });
        return true;
    } catch (const E_RAISE& e) {
        // E.g. a message "Read error" with detail "OnRead" is kept as "Read error (OnRead)".
        FLastError = e.Message;
        if (!FLastErrorDetail.empty()) FLastError += " (" + FLastErrorDetail + ")";
        FLastErrorCode = e.ECode;
        return false;
    } catch (const std::exception& e) {
        FLastError = e.what();
        FLastErrorCode = kMsgReadError;
        return false;
    }
}

void TArcLister::Run() {
    FVolumeName = ArchiveFile();
    FHandle = OpenForRead(this, FVolumeName);
    if (FHandle < 0) Corrupt(kMsgReadError);
    // Runs when Run returns or throws, so the handle is closed and the walker dropped in both
    // cases.
    auto closer = pvcommon::OnScopeExit([this] {
        if (FHandle >= 0) CloseFileHandle(FHandle);
        FHandle = -1;
        FIn.Detach();
        FWalk.reset();
    });
    ArchiveSize = FileSize64(FHandle);
    if (ArchiveSize < 0) Corrupt(kMsgReadError);
    FIn.Attach(FHandle, ArchiveSize);
    ScanEnd = ArchiveSize;
    FileCount = 0;
    TotalPackedSize = TotalUnpackedSize = 0;
    FVolumeSwitches = 0;
    ArchiveComment.clear();

    // A negative offset here means there is no walker, and the loop lists nothing.
    int64_t offset = PrepareListing();
    while (offset >= 0 && !Cancel()) {
        Pump();
        const int switches = FVolumeSwitches;
        const int64_t next = ParseHeader(offset);
        // Every step moves forward in the file, or to a new volume: a loop cannot run
        // backwards or forever on forged offsets.
        if (next >= 0 && next <= offset && switches == FVolumeSwitches) Corrupt(kMsgBadFileHeader);
        offset = next;
    }
    if (OnTotals) {
        TotalRatio = GetRatio(TotalPackedSize, TotalUnpackedSize);
        FireEvent(OnTotals, *this, FileCount);
    }
}

// ------------------------------------------------------------------------------ reporting

void TArcLister::Report(Entry& e, Filter filter, bool isDir, bool namesOnly) {
    FireEvent(OnReadFile, *this, e.Name);
    switch (filter) {
    case Filter::None:
        Emit(e, true);
        return;
    case Filter::Spec:
        if (MatchesFileSpec(e.Name, namesOnly)) Emit(e, true);
        return;
    case Filter::SpecFilesOnly:
        if (!isDir && MatchesFileSpec(e.Name, namesOnly)) Emit(e, true);
        return;
    case Filter::SpecOrBlankDir:
        if ((isDir && ShowBlankDirs) || MatchesFileSpec(e.Name, namesOnly)) Emit(e, true);
        return;
    case Filter::SpecBlankDirUncounted:
        // Zip folders are shown only on request and then neither counted nor totalled.
        if (!MatchesFileSpec(e.Name, namesOnly)) return;
        if (!isDir)
            Emit(e, true);
        else if (ShowBlankDirs)
            Emit(e, false);
        return;
    }
}

void TArcLister::Emit(Entry& e, bool countIt) {
    FileName = e.Name;
    PackedSize = e.Packed;
    UnpackedSize = e.Unpacked;
    Ratio = GetRatio(e.Packed, e.Unpacked);
    FileCRC = e.Crc;
    MethodCode = e.Method;
    FileDate = e.Date;
    FileAttr = e.Attr;
    ExternalAttr = e.ExtAttr;
    VersionMadeBy = e.VerMade;
    VersionNeeded = e.VerNeeded;
    Encrypted = e.Encrypted;
    EntryTypeByte = e.TypeByte;
    FileComment = e.Comment;
    MethodName = e.NoMethod ? std::string() : GetMethodName(e.Method, e.MethodFlags);
    if (countIt) {
        ++FileCount;
        // Sizes come from the archive (64-bit fields among them): the sums stop at the
        // largest value rather than wrap.
        const auto add = [](int64_t& sum, int64_t n) {
            // E.g. sum INT64_MAX-10 plus 20 stays at INT64_MAX; a zero or negative size is added
            // as it is.
            sum = n > 0 && sum > INT64_MAX - n ? INT64_MAX : sum + n;
        };
        add(TotalPackedSize, e.Packed);
        add(TotalUnpackedSize, e.Unpacked);
    }
    // Mode 1 only gathers names and fires no read events; a mode other than 0, 1 or 2 does
    // neither.
    if (NameCollectionMode == 1) {
        CollectedNames.push_back(FileName);
    } else if (NameCollectionMode == 0 || NameCollectionMode == 2) {
        FireEvent(OnReadBegin, *this);
        FireEvent(OnRead, *this, e.Offset, FileCount);
        FireEvent(OnReadEnd, *this);
    }
}

// ------------------------------------------------------------------------------ set-up

int64_t TArcLister::PrepareListing() {
    // ArcStart counts from 1, so ArcStart 1 gives offset 0; 0 or a start past the file's end is
    // corrupt.
    const int64_t start = ArcStart - 1;
    if (start < 0 || start > ArchiveSize) Corrupt(kMsgBadFileHeader);
    const TFormatRow* f = FindFormat(ArcType());
    // No format row or no walker factory leaves FWalk null, and ParseHeader then ends the listing.
    FWalk = f && f->NewWalk ? f->NewWalk(ArcType()) : nullptr;
    return FWalk ? FWalk->Prepare(*this, start) : -1;
}

int64_t TArcLister::ParseHeader(int64_t Offset) {
    return FWalk ? FWalk->Step(*this, Offset) : -1;
}

// ------------------------------------------------------------------------------ volumes

void TArcLister::AttachVolume() {
    FIn.Attach(FHandle, ArchiveSize);
    ScanEnd = ArchiveSize;
    // Run's loop compares this count before and after a step to tell a volume switch from a
    // backward jump.
    ++FVolumeSwitches;
}

bool TArcLister::NextVolume() {
    if (!OpenNextVolume(FHandle, FVolumeName)) {
        // Setting cancel ends Run's loop after this step.
        SetCancel(true);
        return false;
    }
    ArchiveSize = FileSize64(FHandle);
    if (ArchiveSize < 0) Corrupt(kMsgReadError);
    AttachVolume();
    return true;
}

bool TArcLister::NextVolume(std::string Name) {
    // With no OnNextVolume handler the listing stops here, as when the handler declines.
    if (!OnNextVolume || !AskNextVolume(Name, VolumeNumber)) {
        SetCancel(true);
        return false;
    }
    OpenVolume(Name);
    return true;
}

void TArcLister::OpenVolume(const std::string& Path) {
    // A failed close loses the handle: FHandle is set to -1 before the error is raised.
    if (FHandle >= 0 && !CloseFileHandle(FHandle)) {
        FHandle = -1;
        RaiseError(FVolumeName, "", "0", kMsgCloseError);
    }
    FHandle = OpenForRead(this, Path);
    if (FHandle < 0) {
        // The main archive is opened again so FHandle points at an open file when the error leaves
        // Run.
        FHandle = OpenForRead(nullptr, ArchiveFile());
        RaiseError(Path, "", "0", kMsgReadError);
    }
    FVolumeName = Path;
    ArchiveSize = FileSize64(FHandle);
    AttachVolume();
}

void TArcLister::ReopenVolume() {
    // AttachVolume resets the window, since the reopened handle's position and contents may differ
    // from the buffered ones.
    ReopenArchive(FHandle);
    AttachVolume();
}
