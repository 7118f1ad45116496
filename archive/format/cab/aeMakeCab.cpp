/*
 * Writes a cabinet through the cabinet library's compression interface, reached by callbacks that
 * recover the TMakeCAB from the library's user pointer. Run first copies an existing cabinet's
 * entries into a private temporary folder with TUnCAB. It then creates the library context on a
 * pending file beside the archive. AddFiles sends each new file through AddFile, and the kept
 * entries that no new file replaces are re-added after them. Once the library flushes the cabinet,
 * the pending file replaces the archive. OnEnd for new files is held in FPendingEnds until that
 * outcome is known. ReadSource caps reads at the listed size through FSourceLeft, so a file that
 * changes size during the run stops the write.
 */
#include "archive/format/cab/aeMakeCab.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "archive/aeMsgs.h"
#include "archive/format/cab/aeUnCAB.h"
#include "common/ScopeExit.h"
#include "common/Wildcard.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace {

// pv is the this pointer that Run passes as FCICreate's last argument, so every callback below
// reaches the same writer.
TMakeCAB* Self(void* pv) {
    return static_cast<TMakeCAB*>(pv);
}

// Placement and status notices need no action here; returning 0 lets the library carry on.
int CbPlaced(TCCAB*, char*, long, int, void*) {
    return 0;
}
long CbStatus(uint32_t, uint32_t, uint32_t, void*) {
    return 0;
}
// A null name from the library becomes an empty string rather than being passed on.
TCabHandle CbOpen(char* Name, int Flags, int Mode, int* Err, void* pv) {
    return Self(pv)->Handler().Open(Name ? Name : "", Flags, Mode, *Err);
}
uint32_t CbRead(TCabHandle H, void* Buffer, uint32_t Count, int* Err, void* pv) {
    // Source reads go through ReadSource instead of straight to the handler, so that the size cap
    // and progress reporting apply.
    return Self(pv)->ReadSource(H, Buffer, Count, *Err);
}
uint32_t CbWrite(TCabHandle H, void* Buffer, uint32_t Count, int* Err, void* pv) {
    return Self(pv)->Handler().Write(H, Buffer, Count, *Err);
}
int CbClose(TCabHandle H, int* Err, void* pv) {
    return Self(pv)->Handler().Close(H, *Err);
}
long CbSeek(TCabHandle H, long Distance, int Origin, int* Err, void* pv) {
    return Self(pv)->Handler().Seek(H, Distance, Origin, *Err);
}
int CbDelete(char* Name, int* Err, void* pv) {
    return Self(pv)->Handler().Delete(Name ? Name : "", *Err);
}
int CbTempFile(char* Buffer, int Size, void* pv) {
    return Self(pv)->TempFileName(Buffer, Size) ? 1 : 0;
}
int CbNextCabinet(TCCAB* Cab, uint32_t PreviousSize, void* pv) {
    // A null parameter record counts as a refusal to start another cabinet.
    return Cab && Self(pv)->NextCabinet(*Cab, PreviousSize) ? 1 : 0;
}
TCabHandle CbOpenInfo(char* Name, uint16_t* Date, uint16_t* Time, uint16_t* Attribs, int* Err, void* pv) {
    return Self(pv)->OpenInfo(Name ? Name : "", *Date, *Time, *Attribs, *Err);
}

// Dest must hold 256 bytes. Longer values are cut to 255 characters, and the terminator is written
// explicitly because strncpy omits it when the source reaches the limit.
void CopyField(char* Dest, const std::string& Value) {
    std::strncpy(Dest, Value.c_str(), 255);
    Dest[255] = '\0';
}

// Returns the directory part including its '/', e.g. "/d/x.cab" gives "/d/"; a bare name gives an
// empty string.
std::string FolderPart(const std::string& Path) {
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? std::string{} : Path.substr(0, slash + 1);
}

} // namespace

TMakeCAB::TMakeCAB() {
    FOwnDefaultExt = ".CAB";
    FDefaultExt = ".CAB";
    FArcType = atCab;
    FAllowedMethods = MethodBit(cmStore) | MethodBit(cmMsZip) | MethodBit(cmLzx) | MethodBit(cmQuantum);
    FCompressMethod = cmMsZip;
}

TMakeCAB::~TMakeCAB() {
    // Covers a writer destroyed while the library context is still open; Run normally destroys it
    // and clears FContext first.
    if (FContext) CabinetLibrary().FCIDestroy(FContext);
}

void TMakeCAB::SetArcType(TArcType) {
    FArcType = atCab;
}

void TMakeCAB::SetLzxLevel(int Value) {
    // Out-of-range values are clamped rather than rejected, so SetLzxLevel(30) stores 21 and
    // SetLzxLevel(0) stores 15.
    FLzxLevel = std::clamp(Value, 15, 21);
}
void TMakeCAB::SetQuantumLevel(int Value) {
    FQuantumLevel = std::clamp(Value, 1, 7);
}
void TMakeCAB::SetQuantumMemory(int Value) {
    FQuantumMemory = std::clamp(Value, 10, 21);
}

uint16_t TMakeCAB::CompressionType() const {
    // An effort other than the default goes to the library in bits 4-7 (deflate's level),
    // which the folder record does not keep.
    const int effort = FDeflateType == dtDeflateN ? 0 : DeflateLevel() * 16;
    switch (FCompressMethod) {
    case cmStore:
        return kCabCompNone;
    case cmMsZip:
        return static_cast<uint16_t>(effort + kCabCompMsZip);
    case cmLzx:
        // With FLzxLevel 21 the level fills bits 8 and up (21 * 256 = 0x1500), above the effort
        // bits and the type in the low bits.
        return static_cast<uint16_t>(FLzxLevel * 256 + effort + kCabCompLzx);
    case cmQuantum: {
        static const int kinds[] = {kCabCompNone, kCabCompMsZip, kCabCompLzx};
        // Memory goes in bits 8 and up and level in bits 4-7. QuantumType is used directly as an
        // index into kinds, so it must be 0 to 2.
        return static_cast<uint16_t>(FQuantumMemory * 256 + FQuantumLevel * 16 + kinds[QuantumType]);
    }
    default:
        // A method outside the allowed set falls back to MSZIP, matching CompressionName and
        // CompressionCode.
        return kCabCompMsZip;
    }
}

std::string TMakeCAB::CompressionName() const {
    switch (FCompressMethod) {
    case cmStore:
        return "Stored";
    case cmLzx:
        return "Lzx";
    case cmQuantum:
        return "Quantum";
    default:
        return "MsZIP";
    }
}

// This code is what CabMethods later turns back into a name through its low 4 bits.
int TMakeCAB::CompressionCode() const {
    switch (FCompressMethod) {
    case cmStore:
        return 0;
    case cmLzx:
        return 2;
    case cmQuantum:
        return static_cast<int>(QuantumType);
    default:
        return 1;
    }
}

TCCAB TMakeCAB::CabParameters(const std::string& Archive) const {
    TCCAB c;
    // Zeroing first leaves every field not set below at 0.
    std::memset(&c, 0, sizeof(c));
    // 0x7FFFFFFF is the largest positive 32-bit value, so the size limit is set as high as the
    // field allows.
    c.cb = 0x7FFFFFFF;
    c.cbFolderThresh = 900000;
    c.fFailOnIncompressible = FailOnIncompressible ? 1 : 0;
    // The name and folder are stored separately: "/d/x.tmp" gives szCab "x.tmp" and szCabPath
    // "/d/".
    CopyField(c.szCab, Archive.substr(FolderPart(Archive).size()));
    CopyField(c.szCabPath, FolderPart(Archive));
    return c;
}

bool TMakeCAB::NextCabinet(TCCAB& Cab, uint32_t PreviousSize) {
    // abort starts as true, so unless an OnGetNextCabinet handler clears it, the library is told
    // no further cabinet may be made.
    bool abort = true;
    std::string name;
    FireEvent(OnGetNextCabinet, *this, Cab, name, static_cast<int64_t>(PreviousSize), abort);
    if (abort) return false;
    // The handler's name is split the same way as in CabParameters.
    CopyField(Cab.szCab, name.substr(FolderPart(name).size()));
    CopyField(Cab.szCabPath, FolderPart(name));
    return true;
}

bool TMakeCAB::TempFileName(char* Buffer, int Size) {
    int ticket = -1;
    platform::TempFile t = platform::makeTempFileRemovedOnSignal(TempDir(), "ae", "", ticket);
    if (t.fd < 0) return false;
    // Only the name is needed; the library opens the file itself through CbOpen.
    platform::closeFile(t.fd);
    // The path is recorded before the length check, so a name too long for Buffer is still removed
    // by dropScratch.
    FScratch.push_back({t.path, ticket});
    FOwnFiles.push_back(t.path);
    // The copy needs room for the terminator: a 20-character path needs Size of at least 21.
    if (static_cast<int>(t.path.size()) >= Size) return false;
    std::memcpy(Buffer, t.path.c_str(), t.path.size() + 1);
    return true;
}

void TMakeCAB::dropScratch() {
    for (const TScratch& s : FScratch) {
        platform::removeFile(s.Path);
        // Each scratch file is removed and its signal-time registration is released, so the same
        // file is not removed twice.
        platform::forgetOnTerminatingSignal(s.Ticket);
    }
    FScratch.clear();
}

TCabHandle TMakeCAB::OpenInfo(const std::string& Name, uint16_t& Date, uint16_t& Time, uint16_t& Attribs,
                              int& Error) {
    const uint32_t a = platform::fileAttributes(Name);
    if (a == platform::kInvalidAttributes) {
        // Falls back to ENOENT when the attribute lookup left errno at 0, so the library always
        // receives a nonzero error.
        Error = errno ? errno : ENOENT;
        return -1;
    }
    const TCabHandle h = FHandler.Open(Name, kCabOpenRead | kCabOpenBinary, 0, Error);
    if (h == -1) return -1;
    struct stat st {};
    // The handle is used as a file descriptor. If fstat fails, the date becomes that of time 0 and
    // no executable bit is set.
    const bool timed = ::fstat(static_cast<int>(h), &st) == 0;
    const uint32_t dos = StoredDate(timed ? UnixTimeToDosLocal(st.st_mtime) : 0);
    // The packed DOS value carries the date in its high 16 bits and the time in its low 16.
    Date = static_cast<uint16_t>(dos >> 16);
    Time = static_cast<uint16_t>(dos & 0xFFFF);
    // Read-only, hidden, system and archive; a file its owner may run is marked executable,
    // and a name that needs it is flagged as UTF-8.
    Attribs = static_cast<uint16_t>((a & 0x27) | (timed && (st.st_mode & S_IXUSR) ? 0x40 : 0) |
                                    (FNameIsUtf8 ? 0x80 : 0));
    // These fields describe the file about to be read, for an OnRead handler; FBytesToRead is 0
    // for kept entries.
    if (OnRead) {
        PackedSize = UnpackedSize = FBytesToRead;
        FileDate = DosDateToDateTime(dos);
        FileAttr = a;
        FileCRC = 0;
        Ratio = 0;
        Encrypted = false;
    }
    Error = 0;
    return h;
}

uint32_t TMakeCAB::ReadSource(TCabHandle Handle, void* Buffer, uint32_t Count, int& Error) {
    // Caps reads at the listed size. For a file listed at 100 bytes, a 32768-byte request reads
    // 100, and the next request reads 0, which tells the library the file has ended.
    if (FSourceLeft >= 0) Count = static_cast<uint32_t>(std::min<int64_t>(Count, FSourceLeft));
    const uint32_t got = Count == 0 ? 0 : FHandler.Read(Handle, Buffer, Count, Error);
    // Returns of (uint32_t)-1 are read errors and leave the count unchanged.
    if (FSourceLeft >= 0 && got != static_cast<uint32_t>(-1)) FSourceLeft -= got;
    // Progress is reported only for new files; kept entries run with FBytesToRead 0.
    if (got != static_cast<uint32_t>(-1) && got > 0 && FBytesToRead != 0) {
        FBytesToRead -= std::min<int64_t>(got, FBytesToRead);
        BytesLeft -= got;
        ReportProgress(FFileSize - FBytesToRead, FFileSize, FTotalSize);
    }
    return got;
}

bool TMakeCAB::DeleteMatches(const std::string& Name) const {
    const size_t slash = Name.rfind('/');
    const std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
    for (const std::string& s : FFileSpec) {
        std::string spec = s;
        // Backslashes in a spec are turned into '/' so that specs match the stored form.
        std::replace(spec.begin(), spec.end(), '\\', '/');
        if (pvcommon::WildcardMatch(spec, Name, false)) return true;
        // A spec without a folder also matches the name's last part, so "*.txt" matches
        // "docs/a.txt".
        if (spec.find('/') == std::string::npos && pvcommon::WildcardMatch(spec, base, true)) return true;
    }
    return false;
}

void TMakeCAB::ReadExisting(const std::string& Folder, std::vector<TKept>& Kept) {
    TUnCAB un;
    bool failed = false;
    std::vector<std::string> written;
    // Any error reported during extraction marks the read as failed.
    un.OnError = [&failed](TZipCommon&, const std::string&, const std::string&, const std::string&, int) {
        failed = true;
    };
    un.OnEnd = [&](TZipCommon&, const std::string& FN, bool Pass) {
        if (!Pass) failed = true;
        if (Pass) written.push_back(FN);
    };
    un.SetArchiveFile(FArchiveFile);
    un.SetExtractDir(Folder);
    un.SetFileSpec({"*"});
    un.UseStoredDirs = true;
    un.ConfirmOverwrites = false;
    un.OverwriteMode = omOverwrite;
    {
        // Extraction runs as a child of this writer's context.
        TChildRunScope scope(Ctx());
        try {
            un.Extract();
        } catch (const std::exception&) {
            failed = true;
        }
    }
    // Without all of its entries the cabinet would lose some: it stays as it is.
    if (failed || un.Cancel()) RaiseError(FArchiveFile, "its entries cannot be read", "0", kMsgReadError);
    const std::string base = AppendDirTail(Folder);
    std::set<std::string> seen;
    for (const std::string& fn : written) {
        // Only files written under the private folder are kept, and their names are taken relative
        // to it.
        if (fn.compare(0, base.size(), base) != 0) continue;
        const std::string name = fn.substr(base.size());
        // When a name was written more than once, the first copy is kept.
        if (seen.insert(name).second) Kept.push_back({name, fn});
    }
}

bool TMakeCAB::AddToCabinet(const std::string& Source, const std::string& Stored) {
    // FNameIsUtf8 is read later by OpenInfo when the library opens this file, so it must be set
    // before FCIAddFile.
    const auto enc = platform::encodeArchiveName(Stored, true);
    FNameIsUtf8 = enc.utf8;
    std::string inCab = enc.bytes;
    // Separators become backslashes, the form cabinets store.
    std::replace(inCab.begin(), inCab.end(), '/', '\\');
    // The library takes non-const char pointers, so both strings are passed as modifiable copies.
    std::string src = Source;
    // Clearing FErf makes any error raised here describe this call only.
    FErf = TCabErf{};
    if (!CabinetLibrary().FCIAddFile(FContext, src.data(), inCab.data(), 0, CbNextCabinet, CbStatus,
                                     CbOpenInfo, CompressionType()))
        RaiseCabinetError(FErf, true);
    return true;
}

bool TMakeCAB::fitsCabinet(const std::string& Source, const std::string& Stored, int64_t Size) {
    // Said before the library reads anything: once it holds a file's data, the file cannot be
    // taken out of the cabinet again.
    if (const size_t n = platform::encodeArchiveName(Stored, true).bytes.size(); n > kCabMaxName) {
        ReportError(Source,
                    "the name in the cabinet (" + Stored + ") is " + std::to_string(n) +
                        " bytes long; a cabinet holds names of at most " + std::to_string(kCabMaxName) +
                        " bytes",
                    "0", kMsgInvalidName);
        return false;
    }
    const int fd = platform::openFile(Source, platform::OpenMode::Read);
    // An unopenable file is let through so that the library's own open reports the failure.
    if (fd < 0) return true; // the library's own open says why
    std::string why;
    const bool more = SourceHoldsMore(fd, Size, why);
    platform::closeFile(fd);
    if (more) ReportError(Source, why, "0", kMsgReadError);
    return !more;
}

bool TMakeCAB::AddFile(int, const std::string& Name, THeadObject& Header) {
    // The listed size drives both the progress total and the byte count still expected.
    FFileSize = FBytesToRead = Header.UncompressedSize;
    if (!BuildOutputName(Name)) return false;
    std::string stored = FileName;
    if (!BeginFile(stored, FileCount)) return false;
    MethodName = CompressionName();
    MethodCode = CompressionCode();
    // Checked before FSourceLeft is set, so a refused file never reaches the library and fails
    // without affecting the rest of the run.
    if (!fitsCabinet(Name, stored, Header.UncompressedSize)) {
        FBytesToRead = 0;
        FireEvent(OnEnd, *this, stored, false);
        return false;
    }
    try {
        // Arms ReadSource's cap for this file only; it is reset to -1 straight after, so kept
        // entries are read without a limit.
        FSourceLeft = Header.UncompressedSize;
        AddToCabinet(Name, stored);
        const int64_t left = FSourceLeft;
        FSourceLeft = -1;
        // The library holds what it read; a file that changed size meanwhile cannot be taken
        // out of the cabinet again, so the run ends without writing it.
        if (left != 0 || platform::fileSize(Name) != Header.UncompressedSize) {
            // Recorded so that Run refuses to commit the cabinet even though this file counts as
            // failed here.
            FChangedFile = Name;
            RaiseError(Name,
                       left != 0 ? "the file shrank while it was added" : "the file grew while it was added",
                       "0", kMsgReadError);
        }
        if (OnRead) {
            FileName = stored;
            FireEvent(OnRead, *this, int64_t{0}, 0);
        }
    } catch (const ECabinetError& e) {
        FSourceLeft = -1;
        FBytesToRead = 0;
        ReportError(Name, e.Reason.empty() ? e.what() : std::string(e.what()) + ": " + e.Reason, "0",
                    kMsgWriteError);
        FireEvent(OnEnd, *this, stored, false);
        return false;
    } catch (const E_RAISE&) {
        FSourceLeft = -1;
        FBytesToRead = 0;
        FireEvent(OnEnd, *this, stored, false);
        return false;
    }
    FileName = stored;
    FBytesToRead = 0;
    // OnEnd for a successful file waits until the cabinet is committed or abandoned.
    FPendingEnds.push_back(stored);
    return true;
}

void TMakeCAB::ReportPendingEnds(bool Stored) {
    // Each held name gets a single OnEnd with the final outcome; clearing the list afterwards
    // prevents repeats.
    for (const std::string& name : FPendingEnds) FireEvent(OnEnd, *this, name, Stored);
    FPendingEnds.clear();
}

void TMakeCAB::Run() {
    std::string keepFolder;
    int keepTicket = -1;
    // Runs on every exit, including early returns and errors: it destroys the context, removes
    // scratch files and the private folder, and releases the signal registration.
    const auto clean = pvcommon::OnScopeExit([&] {
        if (FContext) CabinetLibrary().FCIDestroy(FContext);
        FContext = nullptr;
        dropScratch();
        if (!keepFolder.empty()) platform::removeTree(keepFolder);
        platform::forgetOnTerminatingSignal(keepTicket);
    });
    // The archive stays locked for the whole run.
    const platform::ArchiveLock lock(FArchiveFile);
    try {
        if (CabinetLibrary().Missing) RaiseError(FArchiveFile, "", "0", kMsgCabinetMissing);
        if (!BeginWriteRun()) return;

        // The entries the cabinet keeps, read back first: nothing is written when that fails.
        std::vector<TKept> kept;
        if (!FNewArchive) {
            keepFolder = platform::makeTempDirRemovedOnSignal(TempDir(), "pvcab", keepTicket);
            if (keepFolder.empty()) RaiseError(TempDir(), std::strerror(errno), "0", kMsgCannotCreateDir);
            // The folder is listed among the run's own files as well as removed on exit.
            FOwnFiles.push_back(keepFolder);
            ReadExisting(keepFolder, kept);
        }
        if (Switch == swDelete) {
            const size_t before = kept.size();
            kept.erase(std::remove_if(kept.begin(), kept.end(),
                                      [this](const TKept& k) { return DeleteMatches(k.Name); }),
                       kept.end());
            // FDeletedCount is the number of kept entries that matched the delete spec.
            FDeletedCount = static_cast<int>(before - kept.size());
            // With no match the archive is left untouched.
            if (FDeletedCount == 0) return;
            if (kept.empty()) {
                // If every entry matched, the archive is removed instead of being written with no
                // entries.
                if (!platform::removeFile(FArchiveFile)) {
                    FDeletedCount = 0;
                    RaiseError(FArchiveFile, "", "0", kMsgWriteError);
                }
                return;
            }
        }

        // The new cabinet: a file beside the archive without a name (where the file system
        // allows) until the library finished it, which it writes through a path that opens it.
        const std::string archive = std::filesystem::absolute(FArchiveFile).lexically_normal().string();
        platform::PendingFile temp;
        if (!temp.create(FolderPart(archive), ".pvcab", ".tmp"))
            RaiseError(archive, std::strerror(errno), "0", kMsgOpenError);
        const std::string tempPath = temp.reopenPath();
        FOwnFiles.push_back(tempPath);
        // The library writes the cabinet under the pending file's reopen path, split into folder
        // and name.
        TCCAB params = CabParameters(tempPath);
        FErf = TCabErf{};
        FContext = CabinetLibrary().FCICreate(&FErf, CbPlaced, CabAlloc, CabFree, CbOpen, CbRead, CbWrite,
                                              CbClose, CbSeek, CbDelete, CbTempFile, &params, this);
        // A failed create is reported from FErf.
        if (!FContext) RaiseCabinetError(FErf, true);

        FPendingEnds.clear();
        FChangedFile.clear();
        if (Switch != swDelete) AddFiles();
        if (Cancel()) RaiseError(FArchiveFile, "", "0", kMsgUserCanceled);
        // A file that changed size while being added stops the whole write.
        if (!FChangedFile.empty())
            RaiseError(FArchiveFile, "not written: " + FChangedFile + " changed while it was added", "0",
                       kMsgWriteError);
        std::set<std::string> added;
        for (size_t i = 0; i < EntryCount(); ++i)
            if (Entry(i).Head && Entry(i).Head->Action != eaSkip) added.insert(Entry(i).Name);
        for (const TKept& k : kept) {
            if (added.count(k.Name)) continue; // replaced by a new file of that name
            // FBytesToRead 0 keeps kept entries out of the progress reports in ReadSource.
            FBytesToRead = 0;
            AddToCabinet(k.Path, k.Name);
        }
        if (FAddedCount == 0 && Switch != swDelete) return; // nothing new: the archive stays
        FErf = TCabErf{};
        // Flushing finishes the cabinet; until then the library may still hold data of added
        // files.
        if (!CabinetLibrary().FCIFlushCabinet(FContext, 0, CbNextCabinet, CbStatus))
            RaiseCabinetError(FErf, true);
        CabinetLibrary().FCIDestroy(FContext);
        FContext = nullptr;
        // An existing archive's mode carries over to the replacement; a new archive, or one whose
        // mode cannot be read, gets the default mode.
        const int mode = FNewArchive ? -1 : platform::fileMode(archive);
        platform::setFileMode(temp.fd(), mode >= 0 ? mode : platform::newFileMode());
        RefuseArchiveMadeMeanwhile();
        // The data are synced to disk before the pending file replaces the archive.
        if (!platform::syncFile(temp.fd())) WriteError();
        if (!temp.commit(archive, !FNewArchive)) {
            // A new archive that another process created meanwhile is refused rather than
            // overwritten.
            if (FNewArchive && errno == EEXIST) RefuseArchiveMadeMeanwhile();
            WriteError();
        }
        // Only now are the held files reported as stored.
        ReportPendingEnds(true);
        if (Switch == swMove) {
            const int count = static_cast<int>(FMoveList.size());
            // For a move, each source is deleted only after the cabinet has been committed, and
            // OnDeleteFile fires for each deletion that succeeds.
            for (int i = 0; i < count; ++i)
                if (DeleteFileEx(FMoveList[static_cast<size_t>(i)], DeleteOptions))
                    FireEvent(OnDeleteFile, *this, FMoveList[static_cast<size_t>(i)], count, i);
        }
    } catch (const ECabinetError& e) {
        // A library error means nothing was added, and the held files are reported as not stored.
        FAddedCount = 0;
        ReportError(FArchiveFile, e.Reason.empty() ? e.what() : std::string(e.what()) + ": " + e.Reason, "0",
                    kMsgWriteError);
        ReportPendingEnds(false);
    } catch (const E_RAISE& e) {
        // Said through OnError when it was raised (a short write is said here); the archive is
        // as it was.
        ReportCaught(e, FArchiveFile);
        if (Switch != swDelete) FAddedCount = 0;
        ReportPendingEnds(false);
    }
}
