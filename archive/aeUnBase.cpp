#include "archive/aeUnBase.h"

#include "archive/aeDiskMan.h"
#include "archive/aeFormats.h"
#include "archive/aeEntryIo.h"
#include "platform/fileio.h"
#include "common/SafePath.h"
#include "common/ScopeExit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace {

constexpr int64_t kCopyBlock = 32768;

} // namespace

TUnBase::TUnBase() {
    RestoreFileAttr = true;
    AsciiTranslation = false;
    DateAttribute = daFileDate;
    FileList = std::make_unique<TaeFileList>();
}

TUnBase::~TUnBase() {
    DropPending();
}

ae::EntryWorkspace& TUnBase::Workspace() {
    if (!FWorkspace) FWorkspace = std::make_unique<ae::EntryWorkspace>();
    return *FWorkspace;
}

void TUnBase::ExtractArchive(int&, TStream*) {}

void TUnBase::ExtractChosen(const std::function<void()>& Scan, const std::function<bool(size_t)>& Entry) {
    try {
        Scan();
        BytesLeft = TotalPackedSize;
        for (size_t i = 0; i < FileList->Count() && !Cancel(); ++i)
            if (!Entry(i)) break;
    } catch (const std::bad_alloc&) {
        RaiseError(FArchiveFile, "", "0", kMsgOutOfMemory);
    }
}

void TUnBase::SeekData(int Handle, int64_t Data, int64_t Packed) {
    if (platform::seekFile(Handle, Data) != Data || (Packed >= 0 && Data + Packed > ArchiveSize))
        RaiseError(FArchiveFile, "", "0", kMsgReadError);
}

int TUnBase::Extract() {
    return Run(TWriteTo::Handle);
}
int TUnBase::Test() {
    return Run(TWriteTo::TestRun);
}

int TUnBase::Run(TWriteTo Mode) {
    ReadMode = TReadFrom::Handle;
    WriteMode = Mode;
    if (CpuType == cpt80486) CpuType = cptAuto;
    const std::string savedArchive = FArchiveFile;
    // Volume changes may replace ArchiveFile during the run; it is set back however the
    // run ends, and no temporary output outlives it.
    const auto restore = pvcommon::OnScopeExit([&] {
        ApplyFolderModes();
        DropPending();
        FWorkspace.reset();
        FArchiveFile = savedArchive;
    });

    TRunSpec spec;
    spec.Handles = ExtractableArcTypes;
    RunOperation(spec, [&](int& handle) {
        Password.clear();
        FileName.clear();
        ScanEnd = ArchiveSize;
        MaxFileDosDate = 0;
        FileList->Clear();
        FSafeFolders.clear();
        FFolderModes.clear();
        FAbsentTarget.clear();
        FPlainTarget.clear();
        FRunFileMode = platform::newFileMode();
        if (DeliversEntries(WriteMode)) {
            if (FExtractDir.empty()) SetExtractDir({});
            const std::string dir = FExtractDir.empty() ? platform::currentDir() : FExtractDir;
            if (DiskManager) {
                DiskManager->SetDrive(dir);
                OutputDriveType = DiskManager->DriveType;
            }
        }
        ExtractArchive(handle, nullptr);
        FileList->Clear();
    });
    return FileCount;
}

TBeginResult TUnBase::BeginFile(std::string& StoredName, bool& Exists, TDateTime EntryDate) {
    Timer.Pause();
    auto resume = pvcommon::OnScopeExit([this] { Timer.Resume(); });
    if (OnProgress) ReportProgress(0, 0, TotalPackedSize);

    Exists = false;
    // A run that writes nothing needs no output path, only the verdict on the name (the
    // same refusal, reported the same way).
    const bool writes = WritesNamedFile(WriteMode);
    bool named = true;
    if (writes) {
        named = BuildOutputName(StoredName);
    } else {
        FileName.clear();
        named = !StoredName.empty() && OutputNameAllowed(StoredName);
        if (!named && !StoredName.empty()) ReportError(StoredName, "", "0", kMsgInvalidName);
    }
    if (!named) {
        // A refused name is this entry's failure (reported by BuildOutputName), not the run's:
        // it is counted as a failed entry and the run goes on with the next one. An entry
        // without a name has nothing to be reported under but the archive.
        if (StoredName.empty()) ReportError(FArchiveFile, "an entry has no name", "0", kMsgInvalidName);
        if (Cancel()) return TBeginResult::brCancel;
        FireEvent(OnEnd, *this, StoredName, false);
        return TBeginResult::brSkip;
    }
    // Only a run that writes files cares about what is already there.
    // One look tells absent, a plain file, or something else: the later steps need no more.
    struct stat st {};
    Exists = writes && ::lstat(FileName.c_str(), &st) == 0;
    if (writes && !Exists)
        FAbsentTarget = FileName;
    else
        FAbsentTarget.clear();
    if (Exists && S_ISREG(st.st_mode))
        FPlainTarget = FileName;
    else
        FPlainTarget.clear();

    TOverwriteMode decision = OverwriteMode;
    if (ConfirmOverwrites && Exists) {
        if (OnFileExists) {
            FireEvent(OnFileExists, *this, FileName, EntryDate, OverwriteMode);
            decision = OverwriteMode;
        } else {
            decision = omSkip;
        }
    }
    if (Cancel()) return TBeginResult::brCancel;
    if (Exists && decision != omOverwrite) return TBeginResult::brSkip;

    ++FileCount;
    // The name the events may change: the output path, copied into a string kept from entry
    // to entry (no allocation per entry); or, when nothing is written under an output path,
    // the stored name itself, which then names the entry in all that is said about it.
    std::string& name = writes ? FBeginName : StoredName;
    if (writes) name.assign(FileName);
    bool extract = true;
    FireEvent(OnBegin, *this, name, FileCount, extract);
    if (extract && writes) FireEvent(OnRenameCompressedFile, *this, name);
    if (Cancel()) return TBeginResult::brCancel;
    if (!extract) return TBeginResult::brSkip;
    FileName.assign(name);
    return TBeginResult::brExtract;
}

// No folder between ExtractDir and the file may be a symlink: an earlier entry (or
// anyone) could otherwise point the output somewhere else.
bool TUnBase::SafeFolders(const std::string& OutputPath) {
    const std::string base = AppendDirTail(FExtractDir);
    if (base.empty() || OutputPath.compare(0, base.size(), base) != 0)
        return !platform::isSymlink(ExtractDirPart(OutputPath));
    return !pvcommon::LinkOnTheWay(OutputPath, base.size());
}

void TUnBase::KeepFolderMode(const std::string& Folder, int Mode) {
    if (WriteMode == TWriteTo::Handle && RestoreFileAttr && Mode >= 0)
        FFolderModes.emplace_back(Folder, Mode);
}

void TUnBase::ApplyFolderModes() {
    // Inner folders first: an outer one stored without search permission would bar the way.
    std::stable_sort(FFolderModes.begin(), FFolderModes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    const std::string base = AppendDirTail(FExtractDir);
    for (const auto& [folder, mode] : FFolderModes) {
        // Opened without following a link, the folder itself or one on the way: a link put
        // there since it was made must not carry the mode elsewhere.
        if (folder.compare(0, base.size(), base) == 0 && pvcommon::LinkOnTheWay(folder, base.size()))
            continue;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        platform::setFileMode(fd, mode);
        platform::closeFile(fd);
    }
    FFolderModes.clear();
}

bool TUnBase::PrepareOutputPath(const std::string& OutputPath) {
    FOutputError.clear();
    if (OutputPath.empty() || OutputPath.back() == '/') {
        FOutputError = "no file name";
        return false;
    }
    const char* const symlinkText = "a folder on the way is a symbolic link";
    const std::string dir = ExtractDirPart(OutputPath);
    if (dir.empty() || !FSafeFolders.contains(dir)) {
        if (!SafeFolders(OutputPath)) {
            ReportError(OutputPath, "", "0", kMsgInvalidName);
            FOutputError = symlinkText;
            return false;
        }
        try {
            if (!dir.empty()) CreateDirPath(dir);
        } catch (const std::exception&) {
            FOutputError = "its folder cannot be created";
            return false;
        }
        // Checked again: a link could have been put in while the folders were made.
        if (!SafeFolders(OutputPath)) {
            FOutputError = symlinkText;
            return false;
        }
        if (!dir.empty() && platform::dirExists(dir)) FSafeFolders.insert(dir);
    }
    // BeginFile found nothing there a moment ago; anything that came since is refused when
    // the file is put in place.
    if (OutputPath != FAbsentTarget && OutputPath != FPlainTarget && platform::dirExists(OutputPath)) {
        FOutputError = "a folder stands where the file goes";
        return false;
    }
    return true;
}

int64_t TUnBase::OutputFileTime(uint32_t DosDate) const {
    uint32_t dos = DosDate;
    if (DateAttribute == daSysDate) dos = UnixTimeToDosLocal(static_cast<int64_t>(std::time(nullptr)));
    if (DateAttribute == daMaxFileDate && MaxFileDosDate) dos = MaxFileDosDate;
    if (FLastDosTime < 0 || dos != FLastDos) {
        FLastDosTime = DosLocalToUnixTime(dos);
        FLastDos = dos;
    }
    return FLastDosTime;
}

bool TUnBase::CreateOutput(int& Handle, std::unique_ptr<TStream>& Stream, const std::string& StoredName,
                           const std::string& OutputPath) {
    Handle = -1;
    FOutputError.clear();
    // An empty path, or a folder's (ending in '/'): there is no file to write.
    if (OutputPath.empty() || OutputPath.back() == '/') {
        FOutputError = "no file name";
        return false;
    }
    switch (WriteMode) {
    case TWriteTo::Handle:
    case TWriteTo::CallStream: {
        DropPending();
        if (!PrepareOutputPath(OutputPath)) return false;
        const TPartPlace place = PartPlaceFor(OutputPath);
        // Made in its place: a pending file is costly to move.
        FPending.emplace();
        if (!FPending->file.create(place.Dir, place.Prefix, ".part")) {
            FOutputError = std::strerror(errno);
            FPending.reset();
            return false;
        }
        FPending->target = OutputPath;
        if (WriteMode == TWriteTo::Handle) {
            // The extractor writes to the pending file's own descriptor, which stays the
            // pending file's: it is closed when the file is put in place or dropped.
            Handle = FPending->file.fd();
            return true;
        }
        auto fs = std::make_unique<TFileStream>(FPending->file.reopenPath(), 1);
        if (!fs->Valid()) {
            FOutputError = std::strerror(errno);
            DropPending();
            return false;
        }
        Stream = std::move(fs);
        return true;
    }
    case TWriteTo::StreamA:
        (void)StoredName;
        return StreamA != nullptr;
    case TWriteTo::StreamB:
        return StreamB != nullptr;
    case TWriteTo::Nowhere:
        return false;
    default:
        return true; // test run: nothing is created
    }
}

bool TUnBase::CopyStored(int Source, TStream* SourceStream, int Dest, TStream* DestStream, int64_t Count,
                         const std::string& Name, bool Decrypt, int CrcMode) {
    std::vector<uint8_t> buf(static_cast<size_t>(std::min(Count, kCopyBlock)) + 1);
    const bool decrypt = Decrypt && FormatOf(FArcType).Cipher != ecNone;
    int64_t remaining = Count;
    while (remaining > 0) {
        const int64_t want = std::min(remaining, kCopyBlock);
        const int64_t got = ReadBlock(Source, SourceStream, want, 0, decrypt, buf.data());
        if (got <= 0) {
            ReportError(Name, "", "0", kMsgReadError);
            return false;
        }
        if (DiscardsData(WriteMode))
            TestBlock(buf.data(), got, CrcMode); // a test run passes no data to WriteBlock
        else
            WriteBlock(Dest, buf.data(), 1, got, CrcMode, DestStream);
        remaining -= got;
        BytesLeft -= got;
        ReportProgress(Count - remaining, Count, TotalPackedSize);
        if (Cancel()) return false;
    }
    return true;
}

void TUnBase::ShortWrite(int Err) {
    // A write that wrote nothing without an error is a full device all the same.
    RaiseError(FileName, std::strerror(Err ? Err : ENOSPC), "0", kMsgWriteError);
    throw E_RAISE(kMsgWriteError); // only if an override of RaiseError returned
}

void TUnBase::TestBlock(const uint8_t* Buffer, int64_t Count, int CrcMode) {
    if (Count <= 0) return;
    if (TestWriteProc)
        // Not decrypted here, so the routine leaves the block as it is.
        TestWriteProc(*this, Count, CrcMode, false, const_cast<uint8_t*>(Buffer));
    else
        UpdateCrc(CrcMode, Buffer, Count);
}

bool TUnBase::FinishFile(int& Handle, std::unique_ptr<TStream>& Stream, uint32_t Attr, uint32_t DosDate,
                         const std::string& Name, bool Passed, int Mode) {
    if (!WritesNamedFile(WriteMode) || !FPending) {
        Handle = -1;
        Stream.reset();
        return Passed;
    }
    if (Handle >= 0 && Handle == FPending->file.fd()) {
        Handle = -1; // the pending file's own: closed as it is put in place
        Stream.reset();
    } else {
        FPending->fd = -1; // closed just below
        if (!CloseOutput(Handle, Stream)) {
            ReportError(Name, "", "0", kMsgCloseError);
            Passed = false;
        }
    }
    Pending p = std::move(*FPending);
    FPending.reset();
    if (!Passed || Cancel()) {
        p.file.discard();
        return false;
    }
    const int fd = p.file.fd();
    // A mode the archive stored goes with the file as it is (read-only follows from it too);
    // otherwise the file gets what any new file gets under the umask.
    const bool stored = Mode >= 0 && WriteMode == TWriteTo::Handle && RestoreFileAttr;
    platform::setFileMode(fd, stored ? Mode : FRunFileMode >= 0 ? FRunFileMode : platform::newFileMode());
    if (WriteMode == TWriteTo::Handle) {
        const int64_t t = OutputFileTime(DosDate);
        if (t >= 0) platform::setFileTimes(fd, t, t); // errors ignored, as a date is not the data
    }
    // Put in place, replacing whatever is at the target -- a file (read-only or not) or a
    // symlink, which is replaced and never followed.
    // A target BeginFile saw is replaced at once, without first trying to take a free name.
    if (!p.file.commit(p.target, true, p.target != FAbsentTarget)) {
        ReportError(Name, std::strerror(errno), "0", kMsgWriteError);
        return false;
    }
    if (WriteMode == TWriteTo::Handle && RestoreFileAttr && Attr != 32 && !stored)
        platform::setFileAttributes(p.target, Attr);
    return true;
}

TUnBase::TEntryResult TUnBase::ExtractOne(const TEntryJob& Job, bool* Passed) {
    if (Passed) *Passed = false;
    // Both strings keep their room from entry to entry.
    std::string& stored = FOneStored;
    stored.assign(Job.Name);
    bool exists = false;
    switch (BeginFile(stored, exists, Job.Date)) {
    case TBeginResult::brCancel:
        return TEntryResult::erCancelled;
    case TBeginResult::brSkip:
        BytesLeft -= Job.PackedSize;
        return TEntryResult::erSkipped;
    case TBeginResult::brExtract:
        break;
    }
    FOneOutput.assign(FileName);
    const std::string& output = FOneOutput;
    if (Job.Prepare) {
        const TEntryStep step = Job.Prepare();
        if (step == TEntryStep::esDone) {
            if (Passed) *Passed = true;
            if (Cancel()) return TEntryResult::erCancelled;
            EndEntry(output, Job.Name, true);
            return TEntryResult::erDone;
        }
        if (step != TEntryStep::esGo) {
            BytesLeft -= Job.PackedSize;
            EndEntry(output, Job.Name, false, false);
            return step == TEntryStep::esStop ? TEntryResult::erStopped : TEntryResult::erFailed;
        }
    }
    int out = -1;
    std::unique_ptr<TStream> outStream;
    if (!CreateOutput(out, outStream, stored, output)) {
        OutputFailed(output, WritesNamedFile(WriteMode) ? output : Job.Name);
        BytesLeft -= Job.PackedSize;
        return TEntryResult::erOutputFailed;
    }
    bool pass = false;
    try {
        pass = Job.Decode(out, outStream.get());
    } catch (const E_RAISE&) {
        pass = false; // already reported; the run goes on with the next entry
    }
    pass = FinishFile(out, outStream, Job.Attr, Job.DosDate, output, pass, Job.Mode);
    if (Job.Finished) Job.Finished(pass, output);
    if (Passed) *Passed = pass;
    if (Cancel()) return TEntryResult::erCancelled;
    EndEntry(output, Job.Name, pass);
    return TEntryResult::erDone;
}

void TUnBase::EndEntry(const std::string& Output, const std::string& Name, bool Passed, bool Decoded) {
    const std::string& fn = WritesNamedFile(WriteMode) ? Output : Name;
    if (OnEnd)
        FireEvent(OnEnd, *this, fn, Passed);
    else if (!Passed && Decoded)
        ReportError(fn, "", "0", kMsgFailsCrc);
}

TUnBase::TEntryStep TUnBase::PasswordStep(const std::string& Name,
                                          const std::function<bool(const std::string&)>& Accepts) {
    const auto judge = [&](const std::string& pw) {
        return Accepts(pw) ? TPasswordVerdict::pvOpens : TPasswordVerdict::pvWrong;
    };
    switch (SettlePassword(Name, judge)) {
    case TPasswordResult::prAccepted:
        return TEntryStep::esGo;
    case TPasswordResult::prNoEvent:
        return TEntryStep::esFailed;
    case TPasswordResult::prFailed:
        break;
    }
    ReportError(Name, "", "0", kMsgPasswordFailed);
    return TEntryStep::esStop;
}

TUnBase::TPasswordResult
TUnBase::SettlePassword(const std::string& Name,
                        const std::function<TPasswordVerdict(const std::string&)>& Judge) {
    bool givenUp = false;
    auto opens = [&](const std::string& pw) {
        if (pw.empty()) return false;
        const TPasswordVerdict v = Judge(pw);
        givenUp = v == TPasswordVerdict::pvGiveUp;
        return v == TPasswordVerdict::pvOpens;
    };
    if (opens(Password)) return TPasswordResult::prAccepted;
    if (givenUp) return TPasswordResult::prFailed;
    for (const std::string& pw : Passwords) {
        if (opens(pw)) {
            Password = pw;
            return TPasswordResult::prAccepted;
        }
        if (givenUp) return TPasswordResult::prFailed;
    }
    if (!OnGetPassword) {
        ReportError(Name, "OnGetPassword", "0", kMsgEventMissing);
        return TPasswordResult::prNoEvent;
    }
    for (int i = 0; i < std::max(1, PasswordAttempts); ++i) {
        std::string answer;
        if (!AskPassword(Name, answer)) break;
        if (opens(answer)) {
            Password = answer;
            Passwords.insert(Passwords.begin(), answer);
            return TPasswordResult::prAccepted;
        }
        Password.clear();
        if (givenUp) break;
        ReportError(Name, "", "0", kMsgInvalidPassword);
    }
    return TPasswordResult::prFailed;
}

bool TUnBase::AskPassword(const std::string& Name, std::string& Answer) {
    bool tryAgain = true;
    Answer.clear();
    Timer.Pause();
    FireEvent(OnGetPassword, *this, Name, Answer, tryAgain);
    Timer.Resume();
    return tryAgain && !Cancel();
}

void TUnBase::OutputFailed(const std::string& Output, const std::string& FN) {
    ReportError(Output, FOutputError, "0", kMsgOpenError);
    FireEvent(OnEnd, *this, FN, false);
}

void TUnBase::DiscardOutput(int& Handle, std::unique_ptr<TStream>& Stream) {
    if (Handle >= 0 && !(FPending && Handle == FPending->file.fd())) platform::closeFile(Handle);
    if (FPending && FPending->fd == Handle) FPending->fd = -1;
    Handle = -1;
    Stream.reset();
    DropPending();
}

// An output that was neither finished nor discarded (an exception, or an extractor that
// moved on): its handle is closed and its temporary file removed.
void TUnBase::DropPending() {
    if (!FPending) return;
    if (FPending->fd >= 0) platform::closeFile(FPending->fd);
    FPending->file.discard();
    FPending.reset();
}
