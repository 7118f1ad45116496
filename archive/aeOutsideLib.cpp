/*
 * Loads an outside extraction library through the platform loader and provides the extractor base
 * that the library's callbacks reach. The unit-level pointer gCurrent, set by TCurrentScope, names
 * the extractor being served. gPending carries an exception thrown inside a callback across the
 * library's frames until RaisePending throws it again. StartLibraryRun counts the totals from the
 * first volume, and LibraryEntry takes each entry through BeginFile, output creation, the
 * library's Process, the CRC-32 check and placement, while LibraryData receives the decoded bytes.
 * When the library writes the file itself, CreateLibraryOutput makes a temporary file, and
 * FinishLibraryOutput either renames it onto the target or removes it.
 */
#include "archive/aeOutsideLib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/aeMsgs.h"
#include "archive/aeUnHelpers.h"
#include "common/ScopeExit.h"
#include "platform/dynlib.h"
#include "platform/fileio.h"

namespace {

// Only one extractor is served at a time. A nested TCurrentScope saves this value and restores it
// when it ends.
TUnOutsideLib* gCurrent = nullptr;
std::exception_ptr gPending; // thrown inside a callback, raised again after the library returns

} // namespace

// ---- the library ----

TOutsideLibrary::TOutsideLibrary(std::string FileName)
    : FFileName(std::move(FileName)), FLib(std::make_unique<platform::DynLib>()) {}

// The destructor is defaulted here, where DynLib is a complete type, as std::unique_ptr needs for
// destruction.
TOutsideLibrary::~TOutsideLibrary() = default;

bool TOutsideLibrary::Load() {
    // A library that cannot be opened is simply absent: the loader shows nothing (what the
    // error mode does for a library load elsewhere is the default here).
    FLoaded = FLib->load(FFileName);
    return FLoaded;
}

void TOutsideLibrary::Unload() {
    FLib->unload();
    FLoaded = false;
}

void* TOutsideLibrary::Symbol(const char* Name) const {
    return FLoaded ? FLib->symbol(Name) : nullptr;
}

// ---- the extractor base ----

TUnOutsideLib::TUnOutsideLib() = default;

// A temporary file still waiting is removed. The global is cleared so that a later callback finds
// nullptr, and DataToCurrent then answers 0.
TUnOutsideLib::~TUnOutsideLib() {
    DropLibraryOutput();
    if (gCurrent == this) gCurrent = nullptr;
}

TUnOutsideLib* TUnOutsideLib::Current() {
    return gCurrent;
}

void TUnOutsideLib::KeepPending(std::exception_ptr E) {
    gPending = std::move(E);
}

void TUnOutsideLib::RaisePending() {
    if (!gPending) return;
    // gPending is cleared before the throw, so a second call does nothing and the next run starts
    // clean.
    std::exception_ptr p = gPending;
    gPending = nullptr;
    std::rethrow_exception(p);
}

void TUnOutsideLib::DropPending() {
    gPending = nullptr;
}

TUnOutsideLib::TCurrentScope::TCurrentScope(TUnOutsideLib* U) : Saved(gCurrent) {
    gCurrent = U;
    // Set here so that SetRunTotals runs again on the first data of this run.
    U->FFirstData = true;
}

TUnOutsideLib::TCurrentScope::~TCurrentScope() {
    // A temporary file left by a run that ended early is removed before the previous extractor is
    // restored.
    if (gCurrent) gCurrent->DropLibraryOutput();
    gCurrent = Saved;
}

void TUnOutsideLib::BeginLibraryEntry(int64_t Size, bool Skipped, bool LibraryWrites) {
    // A negative size is clamped to 0. The CRC register restarts at all ones, the CRC-32 initial
    // value.
    FEntrySize = std::max<int64_t>(0, Size);
    FEntryDone = 0;
    FEntrySkipped = Skipped;
    FLibraryWrites = LibraryWrites;
    Ctx().Crc32Value = 0xFFFFFFFF;
}

int TUnOutsideLib::LibraryData(const uint8_t* Data, int64_t Size) {
    if (FFirstData) {
        FFirstData = false;
        SetRunTotals();
    }
    // A call without data only reports whether the run was cancelled.
    if (Size <= 0) return Cancel() ? 0 : 1;
    if (FCapture) {
        // Comparing against the remaining room avoids overflowing the sum. For example, with Max
        // 100 and 90 bytes already kept, 20 more bytes exceed the 10 left, so the answer is 0 and
        // the library stops.
        if (static_cast<uint64_t>(Size) > FCaptureMax - FCapture->size()) return 0;
        FCapture->append(reinterpret_cast<const char*>(Data), static_cast<size_t>(Size));
        return 1;
    }
    if (FEntrySkipped) {
        // Data the library decodes only to pass over them (a solid archive).
        TotalUnpackedSize = std::max<int64_t>(0, TotalUnpackedSize - Size);
        return 1;
    }
    // Every byte handed back goes into the check exactly once: here, or in a test run in
    // the tester's routine.
    if (DiscardsData(WriteMode))
        TestBlock(Data, Size, 32);
    else
        UpdateCrc(32, Data, Size);
    // Cancellation is checked after the CRC update and before the progress counters move.
    if (Cancel()) return 0;
    FEntryDone += Size;
    BytesLeft = std::max<int64_t>(0, BytesLeft - Size);
    ReportProgress(FEntryDone, FEntrySize, TotalUnpackedSize);
    // Bytes are written only when the library is not writing the file and the mode keeps the data.
    if (!FLibraryWrites && !DiscardsData(WriteMode)) {
        try {
            // The check value is already kept: the writer only writes.
            WriteBlock(FOut, Data, 0, Size, 32, FOutStream.get());
        } catch (const E_RAISE& e) {
            // A write fault is reported against the output name, and the answer 0 stops the
            // library.
            ReportCaught(e, FileName);
            return 0;
        }
    }
    return Cancel() ? 0 : 1;
}

bool TUnOutsideLib::LibraryVolume(std::string& Name, int Mode) {
    // Mode 1 only announces a volume: its entries are counted, and the answer is always true.
    if (Mode == 1) {
        VolumeOpened(Name);
        return true;
    }
    if (!OnNextVolume) return false;
    // The request works on a copy, so Name is left untouched when the next volume is refused.
    // FArchiveFile follows the accepted name.
    std::string name = Name;
    if (!AskNextVolume(name, VolumeNumber + 1)) return false;
    Name = name;
    FArchiveFile = name;
    return true;
}

void TUnOutsideLib::CountVolume(const std::string& Name) {
    const int fd = platform::openFile(Name, platform::OpenMode::Read);
    if (fd < 0) RaiseError(Name, "", "0", kMsgOpenError);
    // The descriptor is closed on every exit, including a raise from CountEntries.
    auto close = pvcommon::OnScopeExit([fd] { platform::closeFile(fd); });
    THeaderReader in(fd);
    CountEntries(in, platform::fileSize(fd), Name);
    // BytesLeft restarts from TotalUnpackedSize as it stands after counting.
    BytesLeft = TotalUnpackedSize;
}

void TUnOutsideLib::VolumeOpened(const std::string& Name) {
    // Only E_RAISE is absorbed here. Any other exception still propagates.
    try {
        CountVolume(Name);
    } catch (const E_RAISE&) {
        // Reported; the library finds the same fault itself.
    }
}

void TUnOutsideLib::StartLibraryRun(bool Missing, int MissingMessage) {
    if (Missing) RaiseError(FArchiveFile, "", "0", MissingMessage);
    // The totals are zeroed so that a repeated run does not add to the previous run's counts.
    TotalPackedSize = TotalUnpackedSize = 0;
    CountVolume(FArchiveFile);
}

void TUnOutsideLib::ReportResult(const std::string& Name, int Code, const std::string& Detail,
                                 int Otherwise) {
    // A result message of 0 means the code has no message, and Otherwise is used instead.
    const int msg = ResultMessage(Code);
    ReportError(Name, Detail, "0", msg ? msg : Otherwise);
}

void TUnOutsideLib::RaiseResult(const std::string& Name, int Code, const std::string& Detail, int Otherwise) {
    const int msg = ResultMessage(Code);
    RaiseError(Name, Detail, "0", msg ? msg : Otherwise);
}

int TUnOutsideLib::RunWithPasswords(const std::string& Name, bool EntryEncrypted, const TPasswordRun& P,
                                    TPasswordResult& Outcome) {
    Outcome = TPasswordResult::prAccepted;
    int r = P.Run();
    // An entry that is not encrypted, or any result other than BadPassword, is returned at once
    // with prAccepted.
    if (!EntryEncrypted || r != P.BadPassword) return r;
    Password.clear();
    // Each password tried by SettlePassword is judged by a full run. A failed Restart gives up.
    // Any result other than BadPassword counts as opening, even another failure. r keeps the last
    // run's result and is returned.
    const auto judge = [&](const std::string& pw) {
        if (P.Restart && !P.Restart()) return TPasswordVerdict::pvGiveUp;
        Password = pw;
        r = P.Run();
        if (r != P.BadPassword) return TPasswordVerdict::pvOpens; // any other failure is not the password's
        Password.clear();
        return TPasswordVerdict::pvWrong;
    };
    Outcome = SettlePassword(Name, judge);
    return r;
}

bool TUnOutsideLib::LibraryEntry(const TLibraryEntry& E) {
    // A passed-over entry still lowers BytesLeft by its size, clamped at 0, so the remaining total
    // stays consistent.
    auto lowerBytesLeft = [&] { BytesLeft = std::max<int64_t>(0, BytesLeft - E.Size); };
    Ctx().Crc32Value = 0xFFFFFFFF;
    std::string stored = E.Name;
    bool exists = false;
    switch (BeginFile(stored, exists, DosDateToDateTime(E.DosDate))) {
    case TBeginResult::brCancel:
        return false;
    case TBeginResult::brSkip:
        lowerBytesLeft();
        return E.Skip();
    case TBeginResult::brExtract:
        break;
    }
    // The library writes files itself; other modes get the data through the block writer.
    const bool libraryWrites = WriteMode == TWriteTo::Handle;
    // The output path is read from FileName after BeginFile has run.
    const std::string output = FileName;
    std::string temp;
    const bool made =
        libraryWrites ? CreateLibraryOutput(output, temp) : CreateOutput(FOut, FOutStream, stored, output);
    if (!made) {
        // The message names the output path when the mode writes a named file, and the stored name
        // otherwise.
        OutputFailed(output, WritesNamedFile(WriteMode) ? output : E.Name);
        lowerBytesLeft();
        return E.Skip();
    }
    const TLibraryOutcome o = E.Process(temp);
    // The finish step below may still turn pass to false, for example when the rename fails.
    bool pass = o.Decoded && CrcPasses(o.Crc32);
    if (libraryWrites)
        pass = FinishLibraryOutput(temp, output, E.Attr, o.DosDate, pass);
    else
        pass = FinishFile(FOut, FOutStream, E.Attr, o.DosDate, output, pass);
    // Stopping happens only after the output has been put in place or removed.
    if (Cancel() || o.Stop) return false;
    switch (o.Password) {
    case TPasswordResult::prAccepted:
        EndEntry(output, E.Name, pass);
        return true;
    case TPasswordResult::prNoEvent: // reported; the entry fails and the run goes on
        EndEntry(output, E.Name, false, false);
        return true;
    case TPasswordResult::prFailed:
        break;
    }
    // No password opened it: as with every format, the run stops here.
    ReportError(E.Name, "", "0", kMsgPasswordFailed);
    EndEntry(output, E.Name, false, false);
    return false;
}

bool TUnOutsideLib::CreateLibraryOutput(const std::string& Target, std::string& TempPath) {
    // A temporary file left from an earlier entry is removed first, so at most one waits at a
    // time.
    DropLibraryOutput();
    TempPath.clear();
    if (!PrepareOutputPath(Target)) return false;
    const TPartPlace place = PartPlaceFor(Target);
    int ticket = -1;
    // The ticket registers the temporary file for removal if a terminating signal arrives.
    platform::TempFile t = platform::makeTempFileRemovedOnSignal(place.Dir, place.Prefix, ".part", ticket);
    if (t.fd < 0) {
        FOutputError = std::strerror(errno);
        return false;
    }
    // The library opens the file by its name; this descriptor is not needed.
    platform::closeFile(t.fd);
    FLibTemp = TempPath = t.path;
    FLibTicket = ticket;
    return true;
}

bool TUnOutsideLib::FinishLibraryOutput(const std::string& TempPath, const std::string& Target, uint32_t Attr,
                                        uint32_t DosDate, bool Passed) {
    // Only the temporary file this object made is accepted. An empty or different path returns
    // false without touching any file.
    if (TempPath.empty() || TempPath != FLibTemp) return false;
    if (!Passed || Cancel()) {
        DropLibraryOutput();
        return false;
    }
    // The library's file is put in place only as a regular file of our own making.
    if (platform::isSymlink(TempPath) || !platform::fileExists(TempPath)) {
        DropLibraryOutput();
        ReportError(Target, "the library's output is missing", "0", kMsgWriteError);
        return false;
    }
    platform::setFileMode(TempPath, platform::newFileMode());
    const int64_t t = OutputFileTime(DosDate);
    // File times are set only when OutputFileTime gives a non-negative value.
    if (t >= 0) platform::setFileTimes(TempPath, t, t);
    // rename replaces a file or a symbolic link at the target, never writing through it.
    if (!platform::renameFile(TempPath, Target)) {
        const std::string why = std::strerror(errno);
        DropLibraryOutput();
        ReportError(Target, why, "0", kMsgWriteError);
        return false;
    }
    // After the rename there is nothing left to remove, so the path and the signal ticket are
    // forgotten.
    FLibTemp.clear();
    if (FLibTicket >= 0) platform::forgetOnTerminatingSignal(FLibTicket);
    FLibTicket = -1;
    // 32, the default Attr of TLibraryEntry, leaves the attributes as the file was made.
    if (RestoreFileAttr && Attr != 32) platform::setFileAttributes(Target, Attr);
    return true;
}

void TUnOutsideLib::DropLibraryOutput() {
    if (!FLibTemp.empty()) platform::removeFile(FLibTemp);
    FLibTemp.clear();
    if (FLibTicket >= 0) platform::forgetOnTerminatingSignal(FLibTicket);
    FLibTicket = -1;
}

int TUnOutsideLib::CaptureLibraryData(std::string& Data, size_t Max, const std::function<int()>& Run) {
    Data.clear();
    FCapture = &Data;
    FCaptureMax = Max;
    // The capture buffer is released on every exit, including an exception from Run, so later data
    // go back to the normal path.
    auto release = pvcommon::OnScopeExit([this] { FCapture = nullptr; });
    return Run();
}

uint32_t TUnOutsideLib::EntryCrc() {
    return Ctx().Crc32Value;
}

bool TUnOutsideLib::CrcPasses(uint32_t Expected) {
    const uint32_t r = Ctx().Crc32Value;
    // Both forms are accepted. For example, a register still at 0xFFFFFFFF after no data has the
    // complement 0, which matches an Expected of 0.
    return r == Expected || (r ^ 0xFFFFFFFFu) == Expected;
}
