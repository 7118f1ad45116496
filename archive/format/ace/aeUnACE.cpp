/*
 * Extracts and tests ACE archives by driving an outside unace library through five bound entry
 * points, with fallbacks that fail or do nothing when the library is absent. CountEntries first
 * totals sizes from the archive's own block headers. ExtractArchive then opens the first volume,
 * reads each header through the library and hands every entry to ProcessEntry, which skips it or
 * has ExtractOrTest test or extract it. The library's data and volume callbacks come back through
 * two shims, and VolumeShim answers only the extractor that TUnOutsideLib::Current returns. A
 * password retry closes the archive, reopens it and walks back to the entry.
 */
#include "archive/format/ace/aeUnACE.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "archive/format/ace/aeAceHeaders.h"
#include "archive/aeMsgs.h"
#include "archive/aeUnHelpers.h"
#include "common/ScopeExit.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace {

// ---- the routines that stand in for a missing library ----
extern "C" void* NoOpen(TAceOpenArchiveData* D) {
    // The open fallback reports kAceOpenError through the caller's data and returns no handle, so
    // OpenLibrary goes to RaiseResult.
    if (D) D->OpenResult = kAceOpenError;
    return nullptr;
}
extern "C" int NoClose(void*) {
    return kAceOk;
}
extern "C" int NoReadHeader(void*, TAceHeaderData*) {
    // Reading headers reports end of archive at once, so a walk without the library finds no
    // entries.
    return kAceEndOfArchive;
}
extern "C" int NoProcess(void*, int, const char*) {
    return kAceOpenError;
}
extern "C" int NoSetPassword(void*, const char*) {
    return kAceOk;
}

// Binds every entry point to the library, or to the routine above that fails.
bool BindEntryPoints(const TOutsideLibrary& L, TAceLibrary& A) {
    // Uses &= rather than && so every Bind runs even after one fails; the result is false when any
    // one of the five did not bind.
    bool all = true;
    all &= L.Bind("ACEOpenArchive", A.ACEOpenArchive, &NoOpen);
    all &= L.Bind("ACECloseArchive", A.ACECloseArchive, &NoClose);
    all &= L.Bind("ACEReadHeader", A.ACEReadHeader, &NoReadHeader);
    all &= L.Bind("ACEProcessFile", A.ACEProcessFile, &NoProcess);
    all &= L.Bind("ACESetPassword", A.ACESetPassword, &NoSetPassword);
    return all;
}

TOutsideLibraryCell<TAceLibrary>& Cell() {
    // A function-local static, built on the first call with the library name and the binder it
    // loads with.
    static TOutsideLibraryCell<TAceLibrary> c("unace.dll", &BindEntryPoints);
    return c;
}

// The library calls back here; the extractor is the one whose run it serves.
extern "C" int DataShim(const uint8_t* Data, uint32_t Size, void*) {
    // The user pointer is ignored: the data goes to whichever extractor TUnOutsideLib holds as
    // current.
    return TUnOutsideLib::DataToCurrent(Data, Size);
}

extern "C" int VolumeShim(char* Name, int, void* User) {
    auto* u = static_cast<TUnACE*>(User);
    // Answers 0, refusing the volume, when the library passes no name or the pointer is not the
    // current extractor.
    if (!u || !Name || TUnOutsideLib::Current() != u) return 0;
    return TUnOutsideLib::VolumeField(Name, kAceNameSize, [u](std::string& N) { return u->AceVolume(N); });
}

} // namespace

const TAceLibrary& AceLibrary() {
    return Cell().Api();
}

bool LoadAceLibrary() {
    return Cell().Load();
}

void UnloadAceLibrary() {
    Cell().Unload();
}

int AceResultMessage(int Code) {
    switch (Code) {
    case kAceNoMemory:
        return kMsgOutOfMemory;
    case kAceNotFound:
        return kMsgFileNotFound;
    case kAceDiskFull:
        return kMsgDiskFull;
    case kAceOpenError:
        return kMsgOpenError;
    case kAceReadError:
        return kMsgReadError;
    case kAceWriteError:
        return kMsgWriteError;
    case kAceBadCrc:
        return kMsgFailsCrc;
    case kAceBadArchive:
    // A damaged archive and an unsupported one share one message.
    case kAceNotSupported:
        return kMsgBadArcType;
    case kAceBadPassword:
        return kMsgInvalidPassword;
    case kAceUserCancel:
        return kMsgUserCanceled;
    default:
        return 0;
    }
}

TUnACE::TUnACE() = default;
TUnACE::~TUnACE() = default;

void TUnACE::CountEntries(THeaderReader& in, int64_t size, const std::string& Name) {
    const aehdr::Fetch fetch = in.Fetcher();
    aehdr::AceMainHeader main;
    const aehdr::AceOpen open = aehdr::readAceArchiveHeader(fetch, 0, main);
    if (open == aehdr::AceOpen::Short) RaiseError(Name, "", "0", kMsgReadError);
    if (open == aehdr::AceOpen::Bad) RaiseError(Name, "", "0", kMsgBadArcType);
    // The totals only: a header the walk cannot read ends the count, and the library says why.
    int64_t off = static_cast<int64_t>(main.headerLength);
    while (off < size) {
        const aehdr::AceBlockRead r = aehdr::readAceBlock(fetch, static_cast<uint64_t>(off));
        if (r.step == aehdr::AceStep::End || r.step == aehdr::AceStep::Bad) break;
        if (r.step == aehdr::AceStep::File) {
            const aehdr::AceFileHeader& h = r.file;
            // Only a part not continued from an earlier volume adds its unpacked size and date,
            // and a folder (attribute 0x10) adds nothing. A continued part (kAceFlagSplitBefore)
            // adds only its packed size, so a file split over three volumes counts its size once
            // and its packed bytes three times.
            if (!(h.attributes & 0x10) && !(h.flags & aehdr::kAceFlagSplitBefore)) {
                TotalUnpackedSize += h.size;
                TotalPackedSize += h.packedSize;
                MaxFileDosDate = std::max(MaxFileDosDate, h.dosDateTime);
            } else if (h.flags & aehdr::kAceFlagSplitBefore) {
                TotalPackedSize += h.packedSize;
            }
        }
        const auto next = static_cast<int64_t>(r.next);
        // A block that does not move the offset forward ends the count, so a damaged length cannot
        // loop forever; for example, off 100 with next 100 stops here.
        if (next <= off) break;
        off = next;
    }
}

bool TUnACE::AceVolume(std::string& Name) {
    // Without OnNextVolume a set ends with its first volume.
    if (!OnNextVolume) return false;
    if (!LibraryVolume(Name, 0)) return false;
    VolumeOpened(Name);
    return true;
}

void* TUnACE::OpenLibrary() {
    const TAceLibrary& lib = AceLibrary();
    TAceOpenArchiveData od;
    // The open always starts at the first volume, and this as User is what VolumeShim checks
    // against the current extractor.
    od.ArcName = FFirstVolume.c_str();
    od.OpenMode = kAceOpenExtract;
    od.DataProc = &DataShim;
    od.VolumeProc = &VolumeShim;
    od.User = this;
    FMessage[0] = 0;
    od.MessageBuffer = FMessage;
    od.MessageBufferSize = sizeof FMessage;
    void* arc = lib.ACEOpenArchive(&od);
    // A handle returned with a failing result is closed before raising, so it does not outlive the
    // failed open.
    if (!arc || od.OpenResult != kAceOk) {
        if (arc) lib.ACECloseArchive(arc);
        RaiseResult(FFirstVolume, od.OpenResult, FMessage);
    }
    return arc;
}

int TUnACE::RunLibrary(void* Arc, int Operation, const std::string& Dest) {
    FMessage[0] = 0;
    // An empty Dest is passed as a null pointer for skip and test; RaisePending runs only after
    // the library call has returned.
    const int r = AceLibrary().ACEProcessFile(Arc, Operation, Dest.empty() ? nullptr : Dest.c_str());
    RaisePending();
    return r;
}

bool TUnACE::Reopen(void*& Arc, int Index) {
    const TAceLibrary& lib = AceLibrary();
    lib.ACECloseArchive(Arc);
    // Arc is nulled before reopening so that, if OpenLibrary raises, ExtractArchive's exit handler
    // does not close the handle closed just above.
    Arc = nullptr;
    // The restart begins from the first volume, whatever volume the run had reached.
    FArchiveFile = FFirstVolume;
    Arc = OpenLibrary();
    TAceHeaderData h;
    // Reads Index + 1 headers and skips all but the last, leaving the library at entry Index; for
    // example, Index 2 reads headers 0, 1 and 2 and skips entries 0 and 1.
    for (int i = 0; i <= Index; ++i) {
        if (lib.ACEReadHeader(Arc, &h) != kAceOk) return false;
        RaisePending();
        if (i < Index && lib.ACEProcessFile(Arc, kAceSkip, nullptr) != kAceOk) return false;
    }
    return true;
}

bool TUnACE::ProcessEntry(void*& Arc, const TAceHeaderData& H, int Index) {
    std::string name =
        platform::decodeArchiveName(std::string(H.FileName, strnlen(H.FileName, kAceNameSize)));
    // Stored names use '\' separators; shown and matched names use '/'.
    std::replace(name.begin(), name.end(), '\\', '/');
    const bool folder = (H.FileAttr & 0x10) != 0;
    TLibraryEntry e;
    e.Name = name;
    e.DosDate = H.FileTime;
    e.Size = static_cast<int64_t>(H.UnpSize);
    // Keeps the DOS read-only, hidden, system and archive bits (0x27); an entry with none of them
    // gets the archive bit, 32.
    e.Attr = H.FileAttr & 0x27;
    if (e.Attr == 0) e.Attr = 32;
    e.Skip = [&] {
        BeginLibraryEntry(e.Size, true, false);
        return RunLibrary(Arc, kAceSkip, {}) == kAceOk;
    };
    // Folders and names outside the file spec are still passed through the library with kAceSkip
    // before the next header is read.
    if (folder || !MatchesFileSpec(name, true)) return e.Skip();
    e.Process = [&](const std::string& Dest) { return ExtractOrTest(Arc, H, Index, name, Dest); };
    return LibraryEntry(e);
}

TUnOutsideLib::TLibraryOutcome TUnACE::ExtractOrTest(void*& Arc, const TAceHeaderData& H, int Index,
                                                     const std::string& Name, const std::string& Dest) {
    const TAceLibrary& lib = AceLibrary();
    auto processOnce = [&] {
        // BeginLibraryEntry is told whether output is written: an empty Dest tests the entry.
        BeginLibraryEntry(static_cast<int64_t>(H.UnpSize), false, !Dest.empty());
        return RunLibrary(Arc, Dest.empty() ? kAceTest : kAceExtract, Dest);
    };
    const bool encrypted = (H.Flags & kAceHdrPassword) != 0;
    TPasswordRun p;
    p.Ok = kAceOk;
    p.BadPassword = kAceBadPassword;
    p.Run = [&] {
        // The password is set again on every attempt, including attempts on a handle that Reopen
        // made.
        if (encrypted) lib.ACESetPassword(Arc, Password.c_str());
        return processOnce();
    };
    // The library starts the entry afresh.
    p.Restart = [&] { return Reopen(Arc, Index); };
    TPasswordResult password{};
    const int r = RunWithPasswords(Name, encrypted, p, password);
    // Only a failure under an accepted password is reported here; a bad CRC and a canceled run are
    // left out.
    if (r != kAceOk && r != kAceBadCrc && password == TPasswordResult::prAccepted && !Cancel()) {
        // The library's message names the entry as stored, '\' separators and all; the report
        // names it already, the program's way.
        std::string detail = FMessage;
        const std::string stored = std::string(H.FileName, strnlen(H.FileName, kAceNameSize)) + ": ";
        // For example, "dir\a.txt: read error" for the stored name dir\a.txt becomes "read error".
        if (detail.starts_with(stored)) detail.erase(0, stored.size());
        ReportResult(Name, r, detail);
    }
    return {r == kAceOk, password, r == kAceUserCancel, H.FileCRC, H.FileTime};
}

void TUnACE::ExtractArchive(int&, TStream*) {
    const TAceLibrary& lib = AceLibrary();
    // Starts the run with the library's Missing flag and the message to give when the library is
    // absent.
    StartLibraryRun(lib.Missing, kMsgAceMissing);
    TCurrentScope current(this);
    DropPending();
    // The first volume is kept apart from FArchiveFile, and Reopen sets FArchiveFile back to it.
    FFirstVolume = FArchiveFile;
    void* arc = OpenLibrary();
    // When the function is left, this closes whatever handle arc then holds and discards any open
    // output.
    const auto close = pvcommon::OnScopeExit([&] {
        if (arc) AceLibrary().ACECloseArchive(arc);
        DiscardOutput(FOut, FOutStream);
    });
    for (int index = 0;; ++index) {
        TAceHeaderData h;
        FMessage[0] = 0;
        const int r = lib.ACEReadHeader(arc, &h);
        RaisePending();
        // End of archive ends the loop quietly; any other failing result is reported with the
        // library's message unless the run was canceled.
        if (r != kAceOk) {
            if (r != kAceEndOfArchive && !Cancel()) ReportResult(FArchiveFile, r, FMessage);
            break;
        }
        if (!ProcessEntry(arc, h, index)) break;
        // A null arc means a reopen left no handle, so nothing more can be read.
        if (Cancel() || !arc) break;
    }
    if (Cancel()) RaiseError(FArchiveFile, "", "0", kMsgUserCanceled);
}
