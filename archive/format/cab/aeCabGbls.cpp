/*
 * Serves the cabinet library's callbacks and turns its failures into exceptions. Error records
 * become ECabinetError with a reason drawn from the FCI or FDI table. TStreamCabinetFileHandler
 * keeps the open file streams in a list and answers each callback by the stream's handle. The
 * library is bound once into a process-wide cell, and when it cannot be loaded or lacks an entry
 * point, every function pointer goes to a local routine that fails. The context-less FDI callbacks
 * reach a handler through a global pointer, so SetCurrentCabinetHandler must be called before they
 * are used; while it is null they answer -1.
 */
#include "archive/format/cab/aeCabGbls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/dynlib.h"
#include "platform/fileio.h"

namespace {

// Picks the reason by code, 1..9 from the FCI table or 1..11 from the FDI table; any other code, 0
// included, gives an empty reason.
std::string ReasonOf(int Code, bool Writing) {
    if (Writing) {
        static const char* const fci[] = {"",
                                          "a source file cannot be opened",
                                          "a source file cannot be read",
                                          "out of memory",
                                          "a temporary file cannot be made",
                                          "compression type not supported",
                                          "the cabinet file cannot be written",
                                          "cancelled",
                                          "compression failed",
                                          "the data do not fit the cabinet format"};
        return Code > 0 && Code < 10 ? fci[Code] : "";
    }
    static const char* const fdi[] = {"",
                                      "cabinet not found",
                                      "not a cabinet",
                                      "unknown cabinet version",
                                      "the cabinet is damaged",
                                      "out of memory",
                                      "compression type not supported",
                                      "decompression failed",
                                      "an output file cannot be written",
                                      "reserve sizes do not match",
                                      "wrong cabinet in the set",
                                      "cancelled"};
    return Code > 0 && Code < 12 ? fdi[Code] : "";
}

// The text sits in a per-thread buffer that the next call on the same thread overwrites; the
// ECabinetError constructor copies it into FMessage at once.
char* Text(int Code, int Type) {
    static thread_local char buf[64];
    std::snprintf(buf, sizeof(buf), "Cabinet error %d (type %d)", Code, Type);
    return buf;
}

// ---- the routines that stand in for a missing library ----
HFDI NoFdiCreate(TCabAlloc, TCabFree, TFdiOpen, TFdiRead, TFdiWrite, TFdiClose, TFdiSeek, int, TCabErf*) {
    return nullptr;
}
int NoFdiIsCabinet(HFDI, TCabHandle, TFdiCabinetInfo*) {
    return 1;
}
int NoFdiCopy(HFDI, char*, char*, int, TFdiNotify, TFdiDecrypt, void*) {
    return 1;
}
int NoDestroy(void*) {
    return 1;
}
HFCI NoFciCreate(TCabErf*, TFciFilePlaced, TCabAlloc, TCabFree, TFciOpen, TFciRead, TFciWrite, TFciClose,
                 TFciSeek, TFciDelete, TFciGetTempFile, TCCAB*, void*) {
    return nullptr;
}
int NoFciAddFile(HFCI, char*, char*, int, TFciGetNextCabinet, TFciStatus, TFciGetOpenInfo, uint16_t) {
    return 1;
}
int NoFciFlushCabinet(HFCI, int, TFciGetNextCabinet, TFciStatus) {
    return 1;
}
int NoFciFlushFolder(HFCI, TFciGetNextCabinet, TFciStatus) {
    return 1;
}

// Holds the loaded library and its bound entry points for the whole program; Tried keeps
// CabinetLibrary from trying a failed load again.
struct TLibraryCell {
    platform::DynLib Lib;
    TCabinetLibrary Api;
    bool Tried = false;
};
TLibraryCell& Cell() {
    static TLibraryCell c;
    return c;
}

void BindMissing(TCabinetLibrary& a) {
    // Cleared first, so no pointer from an earlier load survives.
    a = TCabinetLibrary{};
    a.Missing = true;
    a.FDICreate = NoFdiCreate;
    a.FDIIsCabinet = NoFdiIsCabinet;
    a.FDICopy = NoFdiCopy;
    a.FDIDestroy = NoDestroy;
    a.FCICreate = NoFciCreate;
    a.FCIAddFile = NoFciAddFile;
    a.FCIFlushCabinet = NoFciFlushCabinet;
    a.FCIFlushFolder = NoFciFlushFolder;
    a.FCIDestroy = NoDestroy;
}

template <class F> bool Bind(platform::DynLib& L, const char* Name, F& Fn) {
    // The symbol's address is cast to the entry point's type; an unknown name leaves a null
    // pointer and gives false.
    Fn = reinterpret_cast<F>(L.symbol(Name));
    return Fn != nullptr;
}

// The handler the context-less FDI callbacks use; null until SetCurrentCabinetHandler sets it.
TCabinetFileHandler* gHandler = nullptr;

} // namespace

ECabinetError::ECabinetError(int Code, int Type)
    : ErrorCode(Code), ErrorType(Type), FMessage(Text(Code, Type)) {}

std::string CabinetReadReason(int Code) {
    return ReasonOf(Code, false);
}

void RaiseCabinetError(const TCabErf& Erf, bool Writing) {
    // The error type is the record's second number; for the writer's file errors it holds the
    // system error number.
    ECabinetError e(Erf.erfOper, Erf.erfType);
    e.Reason = ReasonOf(Erf.erfOper, Writing);
    // The writer's file errors carry the system's error number: its reason is said too.
    constexpr int kFileErrors[] = {1, 2, 4, 6};
    // Codes 1, 2, 4 and 6 are the writer's source-open, source-read, temporary-file and
    // cabinet-file errors: erfOper 1 with erfType 2 gives "a source file cannot be opened: "
    // followed by strerror(2).
    if (Writing && Erf.erfType > 0 &&
        std::find(std::begin(kFileErrors), std::end(kFileErrors), Erf.erfOper) != std::end(kFileErrors))
        e.Reason += std::string(": ") + std::strerror(Erf.erfType);
    throw e;
}

// ---- the stream handler ----

TStreamCabinetFileHandler::~TStreamCabinetFileHandler() = default;

TFileStream* TStreamCabinetFileHandler::Find(TCabHandle Handle) {
    // Handles come from the streams themselves, so the first stream with that handle is the one
    // meant.
    for (auto& s : FStreams)
        if (s->Handle() == Handle) return s.get();
    return nullptr;
}

TCabHandle TStreamCabinetFileHandler::Open(const std::string& Name, int OpenFlags, int, int& Error) {
    // Create: a new (emptied) file; read-write and write open an existing one.
    const int mode = (OpenFlags & kCabOpenCreate) ? ((OpenFlags & kCabOpenReadWrite) ? 3 : 1)
                     : (OpenFlags & (kCabOpenReadWrite | kCabOpenWrite)) ? 2
                                                                         : 0;
    // Cleared so that a failed open with no system error is reported as ENOENT.
    errno = 0;
    auto s = std::make_unique<TFileStream>(Name, mode);
    if (!s->Valid()) {
        Error = errno ? errno : ENOENT;
        return -1;
    }
    Error = 0;
    const TCabHandle h = s->Handle();
    FStreams.push_back(std::move(s));
    return h;
}

uint32_t TStreamCabinetFileHandler::Read(TCabHandle Handle, void* Buffer, uint32_t Count, int& Error) {
    TFileStream* s = Find(Handle);
    if (!s) {
        // An unknown handle reads nothing and reports -1.
        Error = -1;
        return 0;
    }
    errno = 0;
    int64_t total = 0;
    // A read may come back short before the end: go on until all came or the file ended.
    while (total < Count) {
        const int64_t n = s->Read(static_cast<uint8_t*>(Buffer) + total, Count - total);
        if (n <= 0) {
            if (n < 0) {
                Error = errno ? errno : EIO;
                // A failed read returns -1 as an unsigned count, whatever came before it.
                return static_cast<uint32_t>(-1);
            }
            break;
        }
        total += n;
    }
    // A short total at the end of the file is no error unless errno was set on the way.
    Error = total == Count ? 0 : (errno ? errno : 0);
    return static_cast<uint32_t>(total);
}

uint32_t TStreamCabinetFileHandler::Write(TCabHandle Handle, const void* Buffer, uint32_t Count, int& Error) {
    TFileStream* s = Find(Handle);
    if (!s) {
        Error = -1;
        return 0;
    }
    errno = 0;
    const int64_t n = s->Write(Buffer, Count);
    // A short write with no errno counts as ENOSPC, e.g. 100 of 4096 bytes written.
    Error = n == Count ? 0 : (errno ? errno : ENOSPC);
    return n < 0 ? static_cast<uint32_t>(-1) : static_cast<uint32_t>(n);
}

int TStreamCabinetFileHandler::Close(TCabHandle Handle, int& Error) {
    Error = 0;
    for (auto it = FStreams.begin(); it != FStreams.end(); ++it)
        if ((*it)->Handle() == Handle) {
            // Erasing drops the list's stream, so its handle is no longer found.
            FStreams.erase(it);
            return 0;
        }
    Error = -1;
    return 0;
}

long TStreamCabinetFileHandler::Seek(TCabHandle Handle, long Distance, int Origin, int& Error) {
    TFileStream* s = Find(Handle);
    if (!s) {
        Error = -1;
        return -1;
    }
    errno = 0;
    const int64_t p = s->Seek(Distance, Origin);
    // Only absolute seeks are checked: landing anywhere but Distance is an error, EINVAL when
    // errno is unset; relative seeks report no error.
    Error = (Origin == 0 && p != Distance) ? (errno ? errno : EINVAL) : 0;
    return static_cast<long>(p);
}

int TStreamCabinetFileHandler::Delete(const std::string& Name, int& Error) {
    // A failed removal with no errno reads as ENOENT.
    Error = platform::removeFile(Name) ? 0 : (errno ? errno : ENOENT);
    return 0;
}

// ---- the library ----

const TCabinetLibrary& CabinetLibrary() {
    TLibraryCell& c = Cell();
    if (!c.Tried) LoadCabinetLibrary();
    return c.Api;
}

bool LoadCabinetLibrary() {
    TLibraryCell& c = Cell();
    c.Tried = true;
    BindMissing(c.Api);
    if (!c.Lib.load("cabinet.dll")) return false;
    // The pointers are bound into a local table and copied into the cell only when all nine names
    // resolve, so a partial set is never used.
    TCabinetLibrary a;
    if (!Bind(c.Lib, "FDICreate", a.FDICreate) || !Bind(c.Lib, "FDIIsCabinet", a.FDIIsCabinet) ||
        !Bind(c.Lib, "FDICopy", a.FDICopy) || !Bind(c.Lib, "FDIDestroy", a.FDIDestroy) ||
        !Bind(c.Lib, "FCICreate", a.FCICreate) || !Bind(c.Lib, "FCIAddFile", a.FCIAddFile) ||
        !Bind(c.Lib, "FCIFlushCabinet", a.FCIFlushCabinet) ||
        !Bind(c.Lib, "FCIFlushFolder", a.FCIFlushFolder) || !Bind(c.Lib, "FCIDestroy", a.FCIDestroy)) {
        c.Lib.unload();
        return false;
    }
    a.Missing = false;
    c.Api = a;
    return true;
}

void UnloadCabinetLibrary() {
    TLibraryCell& c = Cell();
    // Tried stays set, so CabinetLibrary does not load the library again by itself.
    c.Tried = true;
    BindMissing(c.Api);
    c.Lib.unload();
}

void* CabAlloc(uint32_t Count) {
    // A request for 0 bytes still gets a 1-byte block.
    return std::malloc(Count ? Count : 1);
}

void CabFree(void* Block) {
    std::free(Block);
}

void SetCurrentCabinetHandler(TCabinetFileHandler* Handler) {
    gHandler = Handler;
}
TCabinetFileHandler* CurrentCabinetHandler() {
    return gHandler;
}

TCabHandle CabFdiOpen(char* Name, int OpenFlags, int PMode) {
    int err = 0;
    // A null name is opened as an empty string. The handler's error number is dropped, because
    // these callbacks have no place to return it.
    return gHandler ? gHandler->Open(Name ? Name : "", OpenFlags, PMode, err) : -1;
}
uint32_t CabFdiRead(TCabHandle Handle, void* Buffer, uint32_t Count) {
    int err = 0;
    return gHandler ? gHandler->Read(Handle, Buffer, Count, err) : static_cast<uint32_t>(-1);
}
int CabFdiClose(TCabHandle Handle) {
    int err = 0;
    return gHandler ? gHandler->Close(Handle, err) : -1;
}
long CabFdiSeek(TCabHandle Handle, long Distance, int Origin) {
    int err = 0;
    return gHandler ? gHandler->Seek(Handle, Distance, Origin, err) : -1;
}
