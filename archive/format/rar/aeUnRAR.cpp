#include "archive/format/rar/aeUnRAR.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "archive/format/rar/aeRarHeaders.h"
#include "archive/aeMsgs.h"
#include "archive/aeUnHelpers.h"
#include "archive/format/rar/aeRarWalk.h"
#include "archive/aeEntryLinks.h"
#include "common/ScopeExit.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace {

// ---- the routines that stand in for a missing library ----
extern "C" void* RarNoOpen(TRarOpenData* D) {
    // The failure is put in the record as well as returning no handle, since ExtractArchive checks
    // both.
    if (D) D->OpenResult = kRarOpenError;
    return nullptr;
}
extern "C" int RarNoClose(void*) {
    return kRarCloseError;
}
extern "C" int RarNoReadHeader(void*, TRarHeaderData*) {
    // Reads as the end of the archive, which ExtractArchive's loop ends on without reporting
    // anything.
    return kRarEndArchive;
}
extern "C" int RarNoProcess(void*, int, const char*, const char*) {
    return kRarOpenError;
}
extern "C" void RarNoSetVolProc(void*, TRarChangeVolProc) {}
extern "C" void RarNoSetDataProc(void*, TRarProcessDataProc) {}
extern "C" void RarNoSetPassword(void*, const char*) {}

// Binds every entry point to the library, or to the routine above that fails.
bool BindEntryPoints(const TOutsideLibrary& L, TRarLibrary& A) {
    bool all = true;
    all &= L.Bind("RAROpenArchive", A.RAROpenArchive, &RarNoOpen);
    all &= L.Bind("RARCloseArchive", A.RARCloseArchive, &RarNoClose);
    all &= L.Bind("RARReadHeader", A.RARReadHeader, &RarNoReadHeader);
    all &= L.Bind("RARProcessFile", A.RARProcessFile, &RarNoProcess);
    all &= L.Bind("RARSetChangeVolProc", A.RARSetChangeVolProc, &RarNoSetVolProc);
    all &= L.Bind("RARSetProcessDataProc", A.RARSetProcessDataProc, &RarNoSetDataProc);
    all &= L.Bind("RARSetPassword", A.RARSetPassword, &RarNoSetPassword);
    return all;
}

TOutsideLibraryCell<TRarLibrary>& Cell() {
    // Built at the first call of Cell, with the library's name and the binder above.
    static TOutsideLibraryCell<TRarLibrary> c("unrar.dll", &BindEntryPoints);
    return c;
}

// The library calls back here; the extractor is the one whose run it serves.
extern "C" int RarDataShim(uint8_t* Data, int Size) {
    return TUnOutsideLib::DataToCurrent(Data, Size);
}

extern "C" int RarVolumeShim(char* Name, int Mode) {
    TUnOutsideLib* u = TUnOutsideLib::Current();
    // With no extractor in a run, or no buffer, the next volume is refused.
    if (!u || !Name) return 0;
    return TUnOutsideLib::VolumeField(Name, kRarNameSize,
                                      [u, Mode](std::string& N) { return u->LibraryVolume(N, Mode); });
}

std::string FieldText(const char* Field) {
    // Reads at most kRarNameSize bytes, so a field without a terminating zero still gives a
    // bounded string.
    return std::string(Field, strnlen(Field, kRarNameSize));
}

// Why a library result is what it is, for the message beside the entry's name.
std::string ResultDetail(int Code, const TRarHeaderData& H, int Errno, bool HeaderFailsCheck) {
    if (Code == kRarBadData)
        return HeaderFailsCheck ? "its header fails its check" : "its data could not be decoded";
    // The system's reason is given only when the library's call left an error number.
    if ((Code == kRarWriteError || Code == kRarCreateError || Code == kRarCloseError) && Errno != 0)
        return std::strerror(Errno);
    // Codes other than these get no detail.
    if (Code != kRarNotSupported) return {};
    if (H.Flags & aehdr::kRarFlagPassword) return "encrypted RAR entries are not supported";
    // Unpack versions 29 and 36 with a method other than stored get the filter-program text.
    if (H.Method != '0' && (H.UnpVer == 29 || H.UnpVer == 36))
        return "it uses a RAR filter program that is not supported";
    return "this entry's method is not supported";
}

// A Unix symbolic link: its data are the target.
bool IsRarSymlink(const TRarHeaderData& H) {
    // The type bits of the Unix mode decide, and only for the Unix host.
    return H.HostOS == 3 && (H.FileAttr & 0xF000) == 0xA000;
}

} // namespace

const TRarLibrary& RarLibrary() {
    return Cell().Api();
}

bool LoadRarLibrary() {
    return Cell().Load();
}

void UnloadRarLibrary() {
    Cell().Unload();
}

// Each library code maps to one engine message; codes not listed, including 0, give 0.
int RarResultMessage(int Code) {
    switch (Code) {
    case kRarEndArchive:
        return kMsgEofNotFound;
    case kRarNoMemory:
        return kMsgOutOfMemory;
    case kRarBadData:
        return kMsgBadFileHeader;
    case kRarBadArchive:
    case kRarUnknownFormat:
        return kMsgBadArcType;
    case kRarOpenError:
        return kMsgOpenError;
    case kRarCreateError:
    case kRarWriteError:
        return kMsgWriteError;
    case kRarCloseError:
        return kMsgCloseError;
    case kRarReadError:
        return kMsgReadError;
    case kRarBrokenChain:
        return kMsgBrokenChain;
    case kRarBadPassword:
        return kMsgInvalidPassword;
    case kRarNotSupported:
        return kMsgUnsupportedMethod;
    default:
        return 0;
    }
}

TUnRAR::TUnRAR() = default;
TUnRAR::~TUnRAR() = default;

void TUnRAR::CountEntries(THeaderReader& in, int64_t size, const std::string& Name) {
    // The marker may stand after a self-extracting program, so the archive starts wherever it is
    // found.
    const TRarMarker marker = FindRarMarker(in.Fetcher(), size);
    if (marker.Rar5) RaiseError(Name, kRar5NotSupported, "0", kMsgBadArcType);
    const int64_t at = marker.At;
    // No marker within reach: not a RAR archive.
    if (at < 0) RaiseError(Name, "", "0", kMsgBadArcType);
    const aehdr::Fetch fetch = in.Fetcher();
    aehdr::RarArchiveStart s;
    const aehdr::RarOpen open = aehdr::readRarArchiveStart(fetch, static_cast<uint64_t>(at), s);
    if (open == aehdr::RarOpen::Rar5) RaiseError(Name, kRar5NotSupported, "0", kMsgBadArcType);
    if (open == aehdr::RarOpen::HeadersEncrypted) RaiseError(Name, kRarHeadersEncrypted, "0", kMsgBadArcType);
    if (open == aehdr::RarOpen::Short) RaiseError(Name, "", "0", kMsgReadError);
    if (open != aehdr::RarOpen::Ok) RaiseError(Name, "", "0", kMsgBadFileHeader);
    FNewNumbering = (s.main.flags & aehdr::kRarMainFlagNewNumbering) != 0;
    // The totals only: a block the walk cannot read ends the count, and the library says why.
    int64_t off = static_cast<int64_t>(s.firstBlock);
    while (off < size) {
        const aehdr::RarBlockRead r = aehdr::readRarBlock(fetch, static_cast<uint64_t>(off));
        // End, Short and Bad all stop the count without an error.
        if (r.step != aehdr::RarStep::File && r.step != aehdr::RarStep::Other) break;
        const int64_t next = static_cast<int64_t>(r.next);
        if (r.step == aehdr::RarStep::File && !(r.file.flags & aehdr::kRarFlagSkip)) {
            const aehdr::RarFileHeader* h = &r.file;
            // The same folder test as ProcessEntry: all of the 0x00E0 flag bits, or the Unix
            // folder type, or attribute 0x10.
            const bool folder =
                (h->flags & 0x00E0) == 0x00E0 ||
                (h->hostOs == 3 ? (h->attributes & 0xF000) == 0x4000 : (h->attributes & 0x10) != 0);
            // Continuation parts are left out, so each split file is counted once, from the part
            // that begins it.
            if (!folder && !(h->flags & aehdr::kRarFlagSplitBefore)) {
                // Sizes come from the archive: totals saturate rather than overflow.
                auto add = [](int64_t& total, uint64_t v) {
                    // With total at INT64_MAX - 5 and v 100, only 5 is added and the total stops
                    // at INT64_MAX.
                    const uint64_t room = static_cast<uint64_t>(INT64_MAX - total);
                    total += static_cast<int64_t>(std::min(v, room));
                };
                add(TotalUnpackedSize, h->size);
                add(TotalPackedSize, h->packedSize);
                // DOS stamps keep the date in the upper bits, so the largest number is the latest
                // time.
                MaxFileDosDate = std::max(MaxFileDosDate, h->dosDateTime);
            }
        }
        // A next offset that does not move forward would loop, so it ends the count.
        if (next <= off) break;
        off = next;
    }
}

int TUnRAR::RunLibrary(void* Arc, int Operation, const std::string& Dest) {
    const std::string folder = ExtractDirPart(Dest);
    // Cleared so that FLibraryErrno holds only what this call left.
    errno = 0;
    const int r = RarLibrary().RARProcessFile(Arc, Operation, Dest.empty() ? nullptr : folder.c_str(),
                                              Dest.empty() ? nullptr : Dest.c_str());
    // errno is kept before RaisePending runs, so nothing it does can change the saved value.
    FLibraryErrno = errno;
    RaisePending();
    return r;
}

bool TUnRAR::ProcessEntry(void* Arc, const TRarHeaderData& H) {
    std::string name =
        platform::decodeArchiveName(FieldText(H.FileName), (H.Flags & aehdr::kRarFlagUnicode) != 0);
    // Names stored with '\' separators are made to use '/'.
    std::replace(name.begin(), name.end(), '\\', '/');
    const bool unixHost = H.HostOS == 3;
    const bool folder = (H.Flags & 0x00E0) == 0x00E0 ||
                        (unixHost ? (H.FileAttr & 0xF000) == 0x4000 : (H.FileAttr & 0x10) != 0);
    TLibraryEntry e;
    e.Name = name;
    e.DosDate = H.FileTime;
    // The size as the header gives it, kept within what the counters can take.
    e.Size = static_cast<int64_t>(std::min<uint64_t>(H.UnpSize, INT64_MAX / 4));
    // Unix mode bits mean nothing as attributes here: a file ends as 32, a folder as 16.
    e.Attr = unixHost ? (folder ? 16u : 32u) : (H.FileAttr & 0x27);
    if (e.Attr == 0) e.Attr = 32;
    // The lambda captures by reference and runs only before ProcessEntry returns. It counts the
    // entry's size, then has the library skip it; the end of the archive also counts as a
    // successful skip.
    e.Skip = [&] {
        BeginLibraryEntry(e.Size, true, false);
        const int r = RunLibrary(Arc, kRarSkip, {});
        return r == 0 || r == kRarEndArchive;
    };
    // An entry left out by the file spec still goes through the library's skip, which moves it
    // past the entry's data.
    if (!MatchesFileSpec(name, true)) return e.Skip();
    if (folder) {
        // Made even when empty; nothing of it goes through the library.
        if (auto path = OutputPathFor(name + "/"))
            MakeEntryFolder(*this, *path);
        else
            ReportError(name, "", "0", kMsgInvalidName);
        return e.Skip();
    }
    // Its data cannot be read from this volume, so it is reported with the name of the set's first
    // volume and skipped.
    if (H.Flags & aehdr::kRarFlagSplitBefore) {
        // The volume was opened in the middle of the set: this entry's start is not here.
        ReportError(name,
                    "it begins in an earlier volume; open " +
                        ExtractFileNamePart(RarFirstVolumeName(FArchiveFile, FNewNumbering)) +
                        " to extract it",
                    "0", kMsgBrokenChain);
        return e.Skip();
    }
    if (IsRarSymlink(H)) return ProcessLink(Arc, H, name, e);
    // LibraryEntry decides the destination and calls this with it, or with an empty one for a
    // test.
    e.Process = [&](const std::string& Dest) { return ExtractOrTest(Arc, H, name, e.Size, Dest); };
    return LibraryEntry(e);
}

bool TUnRAR::ProcessLink(void* Arc, const TRarHeaderData& H, const std::string& Name,
                         const TLibraryEntry& E) {
    // The target the library hands back is captured up to this many bytes.
    constexpr size_t kMaxTarget = 4096;
    bool ran = false;
    TEntryJob job;
    job.Name = Name;
    job.Date = DosDateToDateTime(H.FileTime);
    job.PackedSize = static_cast<int64_t>(std::min<uint64_t>(H.PackSize, INT64_MAX / 4));
    job.Prepare = [&] {
        ran = true;
        // The output name is taken before the library runs and is where the link is made.
        const std::string output = FileName;
        std::string target;
        BeginLibraryEntry(E.Size, false, false);
        // The link's data are run as a test, so the library writes nothing and the target arrives
        // through the data callback.
        const int r = CaptureLibraryData(target, kMaxTarget, [&] { return RunLibrary(Arc, kRarTest, {}); });
        if (Cancel()) return TEntryStep::esStop;
        if (r != 0) {
            ReportResult(Name, r, ResultDetail(r, H, FLibraryErrno, FHeaderFailsCheck));
            return TEntryStep::esFailed;
        }
        // The captured target must match the header's CRC-32 before any link is made.
        if (Crc32Of(target.data(), target.size()) != H.FileCRC) {
            ReportError(Name, "", "0", kMsgFailsCrc);
            return TEntryStep::esFailed;
        }
        return MakeSymlinkEntry(*this, Name, target, output) ? TEntryStep::esDone : TEntryStep::esFailed;
    };
    const TEntryResult r = ExtractOne(job);
    // A cancelled or stopped run ends the loop in ExtractArchive.
    if (r == TEntryResult::erCancelled || r == TEntryResult::erStopped) return false;
    // When Prepare never ran, the entry is skipped through the library so the next header can be
    // read.
    return ran || E.Skip();
}

TUnOutsideLib::TLibraryOutcome TUnRAR::ExtractOrTest(void* Arc, const TRarHeaderData& H,
                                                     const std::string& Name, int64_t Size,
                                                     const std::string& Dest) {
    const TRarLibrary& lib = RarLibrary();
    auto processOnce = [&] {
        BeginLibraryEntry(Size, false, !Dest.empty());
        return RunLibrary(Arc, Dest.empty() ? kRarTest : kRarExtract, Dest);
    };
    const bool encrypted = (H.Flags & aehdr::kRarFlagPassword) != 0;
    TPasswordRun p;
    p.BadPassword = kRarBadPassword;
    // The password is set before each try, so each retry uses the one just entered.
    p.Run = [&] {
        if (encrypted) lib.RARSetPassword(Arc, Password.c_str());
        return processOnce();
    };
    TPasswordResult password{};
    const int r = RunWithPasswords(Name, encrypted, p, password);
    // A failure is reported here only when the password was accepted and the run was not
    // cancelled.
    if (r != 0 && password == TPasswordResult::prAccepted && !Cancel())
        ReportResult(Name, r, ResultDetail(r, H, FLibraryErrno, FHeaderFailsCheck));
    return {r == 0, password, false, H.FileCRC, H.FileTime};
}

void TUnRAR::ExtractArchive(int&, TStream*) {
    const TRarLibrary& lib = RarLibrary();
    // The run starts only after the library's presence is checked, with the message for a missing
    // library.
    StartLibraryRun(lib.Missing, kMsgUnrarMissing);

    // For the scope, this extractor is the one the callbacks reach through Current.
    TCurrentScope current(this);
    DropPending();
    TRarOpenData od;
    // The copy keeps ArcName's pointer alive while the library opens the archive.
    const std::string first = FArchiveFile;
    od.ArcName = first.c_str();
    od.OpenMode = kRarOpenExtract;
    void* arc = lib.RAROpenArchive(&od);
    // Failure is a null handle or a nonzero result; a handle that came back is closed before the
    // error is raised.
    if (!arc || od.OpenResult != 0) {
        if (arc) lib.RARCloseArchive(arc);
        RaiseResult(first, static_cast<int>(od.OpenResult), "");
    }
    // Runs on every way out, raised errors included: the archive is closed and any open output
    // discarded.
    const auto close = pvcommon::OnScopeExit([&lib, arc, this] {
        lib.RARCloseArchive(arc);
        DiscardOutput(FOut, FOutStream);
    });
    // Both callbacks are set before the first header is read, so every entry's data and volume
    // changes reach this extractor.
    lib.RARSetProcessDataProc(arc, &RarDataShim);
    lib.RARSetChangeVolProc(arc, &RarVolumeShim);

    for (;;) {
        // A fresh, zeroed record each time; it lives until ProcessEntry returns, before the next
        // read.
        TRarHeaderData h{};
        const int r = lib.RARReadHeader(arc, &h);
        // Raises whatever a callback left pending during the read.
        RaisePending();
        // An entry made on Unix whose header fails its check is refused by name and the run
        // goes on to the next one; elsewhere such a header ends the run.
        FHeaderFailsCheck = r == kRarBadData;
        if (r != 0 && !(r == kRarBadData && h.HostOS == 3)) {
            // The end of the archive is the normal stop and is not reported.
            if (r != kRarEndArchive && !Cancel()) ReportResult(FArchiveFile, r, "");
            break;
        }
        if (!ProcessEntry(arc, h)) break;
        if (Cancel()) break;
    }
    // A cancel from any point in the loop ends as the user-cancelled error.
    if (Cancel()) RaiseError(FArchiveFile, "", "0", kMsgUserCanceled);
}
