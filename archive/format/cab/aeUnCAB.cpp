/*
 * Extracts or tests a cabinet and the set it chains to, through the cabinet library's
 * decompression interface. ExtractArchive runs a counting pass and then an extracting pass over
 * each cabinet with Copy; each pass is a library copy call whose notifications FdiNotify
 * dispatches to the handler for the current pass. Data reach WriteData through FdiWriteShim, which
 * finds the extractor through gWriting. FRun holds the state shared by one run. Exceptions thrown
 * inside callbacks are stored in FRun.Pending, and Copy rethrows them once the library call
 * returns, because they cannot pass through the library.
 */
#include "archive/format/cab/aeUnCAB.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>

#include "archive/format/cab/aeCabHeaders.h"
#include "archive/aeMsgs.h"
#include "common/ScopeExit.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace {

// The extractor whose copy is under way: FDI's write callback carries only the file handle,
// so this is how its data find their way back (one copy at a time).
TUnCAB* gWriting = nullptr;

std::string EntryName(const char* Raw, uint16_t Attribs) {
    // Bit 0x80 of the attributes marks a UTF-8 name. Backslash separators are turned into '/'.
    std::string name = platform::decodeArchiveName(Raw ? Raw : "", (Attribs & 0x80) != 0);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

uint32_t FdiWriteShim(TCabHandle, void* Buffer, uint32_t Count) {
    // Without an extractor under way the write fails with -1.
    return gWriting ? gWriting->FdiWrite(Buffer, Count) : static_cast<uint32_t>(-1);
}

std::string FolderOf(const std::string& Path) {
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? std::string{} : Path.substr(0, slash + 1);
}

std::string Canonical(const std::string& Path) {
    std::error_code ec;
    // On error the path is kept as given, so a duplicate check can still compare it.
    auto p = std::filesystem::weakly_canonical(Path, ec);
    return ec ? Path : p.string();
}

} // namespace

TCabHandle TUnCAB::FdiNotify(int Type, TFdiNotification* N) {
    // The library returns the extractor through the user pointer that Copy passes to FDICopy.
    auto* u = N ? static_cast<TUnCAB*>(N->pv) : nullptr;
    if (!u) return -1;
    try {
        switch (Type) {
        case fdintCABINET_INFO:
            return u->CabinetInfo(*N);
        case fdintCOPY_FILE:
            // The counting pass only adds up sizes; the extracting pass opens outputs.
            return u->FRun.Scan ? u->CopyFileCount(*N) : u->CopyFileExtract(*N);
        case fdintCLOSE_FILE_INFO:
            return u->CloseFileInfo(*N);
        case fdintNEXT_CABINET:
            return u->NextCabinet(*N);
        case fdintPARTIAL_FILE:
            return u->PartialFile(*N);
        default:
            // Other notifications need no action and are acknowledged with 0.
            return 0;
        }
    } catch (...) {
        // Returning -1 makes the library stop; the stored exception is raised again by Copy.
        u->FRun.Pending = std::current_exception();
        return -1;
    }
}

uint32_t TUnCAB::FdiWrite(const void* Buffer, uint32_t Count) {
    try {
        return WriteData(Buffer, Count);
    } catch (...) {
        FRun.Pending = std::current_exception();
        return static_cast<uint32_t>(-1);
    }
}

TUnCAB::TUnCAB() = default;

TUnCAB::~TUnCAB() {
    if (FContext) CabinetLibrary().FDIDestroy(FContext);
}

void TUnCAB::EnsureContext() {
    if (FContext) return;
    FErf = TCabErf{};
    FContext = CabinetLibrary().FDICreate(CabAlloc, CabFree, CabFdiOpen, CabFdiRead, FdiWriteShim,
                                          CabFdiClose, CabFdiSeek, static_cast<int>(CpuType) - 1, &FErf);
    if (!FContext && FErf.fError) RaiseCabinetError(FErf, false);
    // If creation fails with no error code set, it is reported as an allocation failure.
    if (!FContext) RaiseCabinetError(TCabErf{fdiErrAllocFail, 0, 1}, false);
}

bool TUnCAB::IsCabinet(const std::string& Name) {
    EnsureContext();
    // The library's file callbacks open the cabinet through FHandler.
    SetCurrentCabinetHandler(&FHandler);
    int err = 0;
    const TCabHandle h = FHandler.Open(Name, kCabOpenRead | kCabOpenBinary, 0, err);
    if (h == -1 || err != 0) RaiseError(Name, "", "0", kMsgOpenError);
    TFdiCabinetInfo info{};
    const bool is = CabinetLibrary().FDIIsCabinet(FContext, h, &info) != 0;
    FHandler.Close(h, err);
    if (err != 0) RaiseError(Name, "", "0", kMsgCloseError);
    return is;
}

// A counting pass (Scan) resets the total and capture flag; an extracting pass keeps the total
// found by the scan before it.
void TUnCAB::Copy(const std::string& Name, bool Scan) {
    FRun.Scan = Scan;
    if (Scan) {
        FRun.Total = 0;
        FRun.Capture = false;
    }
    FRun.Pending = nullptr;
    // The library takes the cabinet as a name and a folder: "/d/a.cab" gives "a.cab" and "/d/".
    std::string file = Name.substr(FolderOf(Name).size());
    std::string path = FolderOf(Name);
    FErf = TCabErf{};
    SetCurrentCabinetHandler(&FHandler);
    const int ok = CabinetLibrary().FDICopy(FContext, file.data(), path.data(), 0, FdiNotify, nullptr, this);
    FRun.Scan = false;
    // Action 2 means an output was open when the copy ended.
    if (!ok && FRun.Action == 2) {
        // The file being written when the library gave up: discarded, and it counts as failed.
        FRun.Action = 1;
        DiscardOutput(FOut, FOutStream);
        FireEvent(OnEnd, *this, FOutFn, false);
    }
    if (FRun.Pending) {
        std::exception_ptr p = FRun.Pending;
        FRun.Pending = nullptr;
        std::rethrow_exception(p);
    }
    // A failed copy counts as a cancellation when the user cancelled; otherwise it is raised as
    // the library's error.
    if (!ok) {
        if (Cancel()) RaiseError(Name, "", "0", kMsgUserCanceled);
        RaiseCabinetError(FErf, false);
    }
    if (Scan) {
        // After a scan, BytesLeft and the totals start from the matching bytes counted.
        BytesLeft = FRun.Total;
        TotalPackedSize = TotalUnpackedSize = FRun.Total;
    }
}

void TUnCAB::ExtractArchive(int&, TStream*) {
    const auto leave = pvcommon::OnScopeExit([this] {
        // Clears the global writer, the handler and any open output on every exit, including
        // errors.
        gWriting = nullptr;
        SetCurrentCabinetHandler(nullptr);
        DiscardOutput(FOut, FOutStream);
    });
    std::string name = FArchiveFile;
    try {
        if (CabinetLibrary().Missing) RaiseError(FArchiveFile, "", "0", kMsgCabinetMissing);
        FRun = TRun{};
        gWriting = this;
        // The CRC starts from all ones.
        Ctx().Crc32Value = 0xFFFFFFFF;
        EnsureContext();
        if (platform::fileExists(FArchiveFile) && !IsCabinet(FArchiveFile)) {
            // Too short for a cabinet's header, or not one at all: a failure, never an empty success.
            const int64_t size = platform::fileSize(FArchiveFile);
            ReportError(FArchiveFile, "", "0",
                        size < static_cast<int64_t>(aehdr::CabHeader::kFixedSize) ? kMsgReadError
                                                                                  : kMsgBadFileHeader);
            return;
        }
        std::set<std::string> seen{Canonical(name)};
        Copy(name, true);
        FRun.FirstCabinet = true;
        // Each loop reads the current cabinet, then moves to the next one its header names,
        // checking it against the set already read.
        while (!name.empty()) {
            // Capture makes CabinetInfo record the next cabinet's name from this pass.
            FRun.Capture = true;
            FRun.NextCabinet.clear();
            Copy(name, false);
            FRun.FirstCabinet = false;
            // The loop ends when no more files are wanted, the user cancelled, or the cabinet
            // names no successor.
            if (!FRun.MoreFilesWanted || Cancel() || FRun.NextCabinet.empty()) break;
            std::string next = aehdr::cabSiblingPath(FolderOf(name), FRun.NextCabinet);
            if (!seen.insert(Canonical(next)).second)
                RaiseError(next, "the set leads back to a cabinet already read", "0", kMsgBrokenChain);
            if (!AskNextVolume(next, VolumeNumber + 1, FRun.NextDisk)) break;
            // AskNextVolume may replace next with another path, so that path is recorded as well.
            seen.insert(Canonical(next));
            name = next;
            FArchiveFile = name;
            // The new cabinet is scanned before the loop extracts it.
            Copy(name, true);
        }
    } catch (const ECabinetError& e) {
        // The library's error, naming the cabinet; nothing of the file it was writing stays.
        if (!Cancel())
            ReportError(name, e.Reason.empty() ? e.what() : std::string(e.what()) + ": " + e.Reason, "0",
                        kMsgReadError);
    } catch (const E_RAISE&) {
        // Reported through OnError when it was raised.
    }
}

TCabHandle TUnCAB::CabinetInfo(TFdiNotification& N) {
    if (FRun.Capture) {
        // Only the first cabinet notice after Capture is set is kept; Capture is cleared here so
        // that later notices in the same copy do not overwrite it.
        FRun.NextCabinet = N.psz1 ? N.psz1 : "";
        FRun.NextDisk = N.psz2 ? N.psz2 : "";
        FRun.CabinetPath = N.psz3 ? N.psz3 : "";
        FRun.SetId = N.setID;
        FRun.CabinetIndex = N.iCabinet;
        FRun.Capture = false;
    }
    return 0;
}

TCabHandle TUnCAB::CopyFileCount(TFdiNotification& N) {
    if (!FRun.MoreFilesWanted) {
        // Setting a user-abort error stops the library once a single named file has been handled.
        N.fdie = fdiErrUserAbort;
        return 0;
    }
    const std::string name = EntryName(N.psz1, N.attribs);
    if (MatchesFileSpec(name, true) && !Cancel()) {
        // Only matching entries count toward the total; negative sizes count as 0.
        FRun.Total += std::max<long>(0, N.cb);
        MaxFileDosDate = std::max(MaxFileDosDate, (uint32_t{N.date} << 16) | N.time);
    }
    // Returning 0 makes the library pass over the file without decoding it.
    FRun.Action = 1;
    return 0;
}

TCabHandle TUnCAB::CopyFileExtract(TFdiNotification& N) {
    if (!FRun.MoreFilesWanted) {
        N.fdie = fdiErrUserAbort;
        return 0;
    }
    FRun.Action = 1;
    const std::string name = EntryName(N.psz1, N.attribs);
    // Entries that do not match return 0 and are passed over; a cancel returns -1, which stops the
    // copy.
    if (!MatchesFileSpec(name, true) || Cancel()) return Cancel() ? -1 : 0;
    const int64_t size = std::max<long>(0, N.cb);
    FRun.BytesToRead = FRun.Size = size;
    std::string stored = name;
    bool exists = false;
    const uint32_t dos = (uint32_t{N.date} << 16) | N.time;
    switch (BeginFile(stored, exists, DosDateToDateTime(dos))) {
    case TBeginResult::brCancel:
        FRun.Action = 0;
        return -1;
    case TBeginResult::brSkip:
        // A skipped file's size is taken off the remaining bytes, keeping progress consistent with
        // the scan's total.
        BytesLeft -= size;
        if (OnProgress) ReportProgress(0, 0, FRun.Total);
        return 0;
    case TBeginResult::brExtract:
        break;
    }
    FOutName = FileName;
    const std::string fn = WritesNamedFile(WriteMode) ? FOutName : name;
    FOutFn = fn;
    if (!CreateOutput(FOut, FOutStream, stored, FOutName)) {
        OutputFailed(FOutName, fn);
        BytesLeft -= size;
        return 0;
    }
    Ctx().Crc32Value = 0xFFFFFFFF;
    FRun.Action = 2;
    FRun.WriteFailed = false;
    // With a spec that has no wildcards, the next file notice stops the copy.
    FRun.MoreFilesWanted = IsWildList(FFileSpec);
    // A nonzero return tells the library to decode the file; only a file written to a handle
    // returns its real descriptor.
    return WriteMode == TWriteTo::Handle && FOut >= 0 ? static_cast<TCabHandle>(FOut) : 1;
}

uint32_t TUnCAB::WriteData(const void* Buffer, uint32_t Count) {
    // A counting pass keeps no data; it reports the whole count as written.
    if (FRun.Scan) return Count;
    FRun.BytesToRead -= Count;
    BytesLeft -= Count;
    ReportProgress(FRun.Size - FRun.BytesToRead, FRun.Size, FRun.Total);
    if (DiscardsData(WriteMode)) {
        // A test run: the data only go through the check.
        UpdateCrc(32, static_cast<const uint8_t*>(Buffer), Count);
        return Count;
    }
    // After a failed write the remaining data of the same file are accepted and discarded.
    if (FRun.WriteFailed) return Count;
    // The library's buffer is not ours to change: the writer may translate line ends in place.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(Buffer),
                              static_cast<const uint8_t*>(Buffer) + Count);
    try {
        WriteBlockDecrypted(FOut, FOutStream.get(), 1, Count, 32, false, copy.data());
    } catch (const E_RAISE& e) {
        // Said when it was raised. The rest of this file's data are passed over; the files
        // after it may still fit, and are extracted and reported as in every other format.
        if (e.ECode != kMsgWriteError) throw;
        FRun.WriteFailed = true;
    }
    return Count;
}

TCabHandle TUnCAB::CloseFileInfo(TFdiNotification& N) {
    const std::string name = EntryName(N.psz1, N.attribs);
    const std::string fn = WritesNamedFile(WriteMode) ? FOutName : name;
    // A file whose data the library could not decode fails alone; the copy goes on.
    if (FRun.Action == 2 && N.fdie != 0) ReportError(fn, CabinetReadReason(N.fdie), "0", kMsgReadError);
    const bool extracted = FRun.Action == 2 && N.fdie == 0 && !FRun.WriteFailed;
    const uint32_t dos = (uint32_t{N.date} << 16) | N.time;
    // Read-only, hidden, system and archive bits; the others have no meaning for a file here.
    const uint32_t attr = N.attribs & 0x27;
    // A file with none of the kept attribute bits gets 32 (archive).
    const bool pass = FinishFile(FOut, FOutStream, attr ? attr : 32, dos, FOutName, extracted);
    // Bit 0x40 marks a file stored as executable. When the output is a named file and attribute
    // restoring is on, execute permission is added for all users.
    if (pass && WriteMode == TWriteTo::Handle && (N.attribs & 0x40) && RestoreFileAttr) {
        const int mode = platform::fileMode(FOutName);
        if (mode >= 0) platform::setFileMode(FOutName, mode | 0111);
    }
    if (OnEnd)
        FireEvent(OnEnd, *this, fn, pass);
    else if (!pass)
        ReportError(fn, "", "0", kMsgFailsCrc);
    // Action returns to 1 so that Copy does not discard an output that is already closed.
    FRun.Action = 1;
    // Returning 1 tells the library the file was closed and the copy can go on.
    return 1;
}

TCabHandle TUnCAB::PartialFile(TFdiNotification& N) {
    // A file continued from an earlier cabinet is read with the cabinet it begins in; in the
    // cabinet the run was started at, it cannot be read at all: said by name, never passed
    // over in silence.
    if (FRun.Scan || !FRun.FirstCabinet) return 0;
    // The attributes are not available for a partial file, so its name is decoded without the
    // UTF-8 flag.
    const std::string name = EntryName(N.psz1, 0);
    if (MatchesFileSpec(name, true))
        ReportError(name, std::string("continued from ") + (N.psz2 ? N.psz2 : "an earlier cabinet"), "0",
                    kMsgBrokenChain);
    return 0;
}

TCabHandle TUnCAB::NextCabinet(TFdiNotification& N) {
    std::string folder = N.psz3 ? N.psz3 : "";
    // A '/' is added so the folder has the form cabSiblingPath expects.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string name = aehdr::cabSiblingPath(folder, N.psz1 ? N.psz1 : "");
    // Declining the volume returns -1, which stops the copy.
    if (!AskNextVolume(name, VolumeNumber + 1, N.psz2 ? N.psz2 : "")) return -1;
    const std::string file = name.substr(FolderOf(name).size());
    const std::string path = FolderOf(name);
    // The library's buffers take at most 255 characters plus the terminator; longer names or
    // folders stop the copy instead of overflowing.
    if (file.size() > 255 || path.size() > 255) return -1;
    // The chosen path is written back into the library's buffers, so the library opens the cabinet
    // actually found, in whatever case it has.
    std::copy(file.begin(), file.end(), N.psz1);
    N.psz1[file.size()] = '\0';
    std::copy(path.begin(), path.end(), N.psz3);
    N.psz3[path.size()] = '\0';
    return 0;
}
