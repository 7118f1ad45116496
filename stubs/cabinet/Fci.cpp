// The writing side of cabinet.dll (FCI), our own. Files are compressed, folder by folder,
// into 32 KiB checksummed data blocks kept in a temporary file (made through the caller's
// temporary-name and open callbacks); flushing the cabinet writes the header, the folder and
// file records and then the blocks. A new folder starts when the compression type changes or
// the folder has reached the folder threshold. Types: 0 stored, 1 MSZIP ("CK" and a deflate
// stream per block, the previous block as its dictionary; a block deflate cannot shrink goes
// as a stored deflate block), 3 LZX (window 15..21). Quantum is refused. For MSZIP and LZX,
// bits 4-7 of the type ask for an effort (1..9, deflate's levels; 0 the default).
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/format/cab/aeCabDll.h"
#include "stubs/cabinet/LzxEncode.h"
#include "common/LittleEndian.h"

namespace {

// Uncompressed bytes per data block. AddFile also reads each source in chunks of this size, so one
// read fills at most one block.
constexpr size_t kBlockSize = 32768;
// Record sizes with no reserve area. Header: 36 bytes. Folder record: offset 4, block count 2,
// type 2. File record: size 4, offset 4, folder 2, date 2, time 2, attributes 2, then the name and
// its NUL. Block header: checksum 4, then two 16-bit sizes.
constexpr size_t kHeaderSize = 36, kFolderSize = 8, kFileFixed = 16, kDataHeader = 8;

// Little-endian, low byte first; bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, so the four bytes come out in little-endian order.
void Put32(std::vector<uint8_t>& o, uint32_t v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}

// The data block checksum: the data, then the two size fields, folded 32 bits at a time.
uint32_t Checksum(const uint8_t* p, size_t n, uint32_t seed) {
    // The seed lets the checksum be carried on: FlushBlock checksums the packed data, then folds
    // the four size bytes in with that result as the seed.
    uint32_t sum = seed;
    size_t i = 0;
    // Each whole 4-byte little-endian word is XORed in.
    for (; i + 4 <= n; i += 4) sum ^= pvcommon::GetLE32(p + i);
    uint32_t ul = 0;
    // One to three leftover bytes make one last word with the first leftover byte highest. For
    // bytes a, b, c that word is (a<<16)|(b<<8)|c.
    switch (n & 3) {
    case 3:
        ul |= uint32_t{p[i++]} << 16;
        [[fallthrough]];
    case 2:
        ul |= uint32_t{p[i++]} << 8;
        [[fallthrough]];
    case 1:
        ul |= p[i];
        break;
    default:
        break;
    }
    return sum ^ ul;
}

struct FciFolder {
    // Where the folder's first block starts in the temporary data file; FlushCabinet adds the size
    // of the records to get its cabinet offset.
    uint64_t dataOffset = 0; // in the data file
    uint32_t blocks = 0;
    // For LZX this keeps the window in bits 8-12 (masked with 0x1F0F); for other kinds it is the
    // bare kind.
    uint16_t type = 0;  // as the folder record holds it
    uint8_t effort = 0; // 1..9 as deflate's levels; 0: the default
    // Running total of the folder's uncompressed bytes; it gives each new file's offset and is
    // checked against the folder threshold.
    uint64_t size = 0;  // uncompressed
};

struct FciFile {
    // `offset` is where the file starts in its folder's uncompressed stream.
    uint32_t size = 0, offset = 0;
    uint16_t folder = 0, date = 0, time = 0, attribs = 0;
    std::string name;
};

// One per HFCI handle. The callbacks and the TCCAB are copied in by FCICreate, so later changes to
// the caller's TCCAB are not seen.
struct FciContext {
    TCabErf* erf = nullptr;
    TFciFilePlaced placed = nullptr;
    TCabAlloc alloc = nullptr;
    TCabFree free = nullptr;
    TFciOpen open = nullptr;
    TFciRead read = nullptr;
    TFciWrite write = nullptr;
    TFciClose close = nullptr;
    TFciSeek seek = nullptr;
    TFciDelete del = nullptr;
    TFciGetTempFile temp = nullptr;
    TCCAB ccab{};
    void* pv = nullptr;

    std::string dataName;
    // Stays -1 until AddFile first needs it. It survives a flushed cabinet and is rewound for the
    // next one.
    TCabHandle data = -1;
    uint64_t dataSize = 0;
    std::vector<FciFolder> folders;
    std::vector<FciFile> files;
    bool folderOpen = false;
    // Never longer than kBlockSize; it is flushed as a block as soon as it is full.
    std::vector<uint8_t> pending;    // uncompressed bytes of the block being filled
    std::vector<uint8_t> dictionary; // the previous MSZIP block
    // Exists only while an LZX folder is open.
    std::unique_ptr<LzxEncoder> lzx;
    // Made by the first MSZIP block of a folder and ended by CloseFolder, so the level chosen then
    // holds for the whole folder.
    std::unique_ptr<z_stream> zs;
    TFciStatus status = nullptr;

    ~FciContext() {
        // zlib's own allocations are freed only by deflateEnd; resetting the unique_ptr would not
        // release them.
        if (zs) deflateEnd(zs.get());
    }
};

// Always returns false, so callers can write `return Fail(...)`. The entry points' `Fail(...) ? 1
// : 0` therefore yields 0. A null erf only skips the report.
bool Fail(FciContext& c, int code, int type = 0) {
    if (c.erf) {
        c.erf->erfOper = code;
        c.erf->erfType = type;
        c.erf->fError = 1;
    }
    return false;
}

// Writes all n bytes; false with the system's error in err (ENOSPC when the write only
// stopped short).
bool WriteAll(FciContext& c, TCabHandle hf, const void* p, size_t n, int& err) {
    err = 0;
    // A short count with no error code is reported as ENOSPC, so a failure always carries a
    // nonzero err.
    if (c.write(hf, const_cast<void*>(p), static_cast<uint32_t>(n), &err, c.pv) == n && err == 0) return true;
    if (err == 0) err = ENOSPC;
    return false;
}

bool OpenDataFile(FciContext& c) {
    // Safe to call before each file; only the first call makes the file.
    if (c.data != -1) return true;
    char name[256] = {};
    if (!c.temp(name, sizeof(name), c.pv)) return Fail(c, fciErrTempFile);
    int err = 0;
    c.data = c.open(name, kCabOpenCreate | kCabOpenTruncate | kCabOpenReadWrite | kCabOpenBinary, 0600, &err,
                    c.pv);
    if (c.data == -1) return Fail(c, fciErrTempFile, err);
    c.dataName = name;
    return true;
}

// MSZIP: "CK" and a deflate stream of the block, with the previous block as dictionary.
bool MsZipBlock(FciContext& c, const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    out.assign({'C', 'K'});
    if (!c.zs) {
        c.zs = std::make_unique<z_stream>();
        std::memset(c.zs.get(), 0, sizeof(z_stream));
        // Effort 0 means deflate level 6.
        const int level = c.folders.back().effort ? c.folders.back().effort : 6;
        if (deflateInit2(c.zs.get(), level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            c.zs.reset();
            return Fail(c, fciErrAllocFail);
        }
    }
    z_stream& z = *c.zs;
    // Each block is its own complete raw deflate stream. The reset makes that so, and the
    // dictionary supplies the history carried over from the previous block.
    deflateReset(&z);
    if (!c.dictionary.empty())
        deflateSetDictionary(&z, c.dictionary.data(), static_cast<uInt>(c.dictionary.size()));
    // If the output does not fit in this room, deflate stops short of Z_STREAM_END and the stored
    // form is used instead.
    std::vector<uint8_t> buf(n + n / 8 + 64);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    const int r = deflate(&z, Z_FINISH);
    const size_t made = buf.size() - z.avail_out;
    // The stored form costs 5 header bytes plus n. Compressed output is kept only when it is no
    // larger: for n = 32768, up to 32773 bytes.
    if (r == Z_STREAM_END && made <= n + 5) {
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(made));
    } else {
        // Incompressible: one final stored deflate block.
        out.push_back(0x01);
        Put16(out, static_cast<uint32_t>(n));
        Put16(out, static_cast<uint32_t>(~n & 0xFFFF));
        out.insert(out.end(), in, in + n);
    }
    // The decoder's history is the uncompressed bytes, so the dictionary is set from the input
    // whichever form was written.
    c.dictionary.assign(in, in + n);
    return true;
}

// Compresses the pending bytes into one data block of the open folder.
bool FlushBlock(FciContext& c) {
    // An empty buffer writes no block, so closing a folder right after a full block adds nothing.
    if (c.pending.empty()) return true;
    FciFolder& f = c.folders.back();
    // The folder record holds the block count in 16 bits.
    if (f.blocks >= 0xFFFF) return Fail(c, fciErrFormatLimit);
    std::vector<uint8_t> packed;
    switch (f.type & 0xF) {
    case kCabCompMsZip:
        if (!MsZipBlock(c, c.pending.data(), c.pending.size(), packed)) return false;
        break;
    case kCabCompLzx:
        c.lzx->EncodeFrame(c.pending.data(), c.pending.size(), packed);
        break;
    default:
        // Kind 0, stored: the bytes go out as they are. AddFile refuses every kind other than
        // stored, MSZIP and LZX.
        packed = c.pending;
        break;
    }
    // A packed block may exceed 32768 by at most 6144 bytes, up to 38912; anything larger fails.
    if (packed.size() > kBlockSize + 6144) return Fail(c, fciErrMciFail);
    std::vector<uint8_t> block;
    block.reserve(kDataHeader + packed.size());
    // Packed size, then uncompressed size, each 16-bit little-endian; 32768 fits as 0x8000.
    uint8_t sizes[4] = {static_cast<uint8_t>(packed.size()), static_cast<uint8_t>(packed.size() >> 8),
                        static_cast<uint8_t>(c.pending.size()), static_cast<uint8_t>(c.pending.size() >> 8)};
    uint32_t sum = Checksum(packed.data(), packed.size(), 0);
    sum = Checksum(sizes, 4, sum);
    // Block layout: checksum, the two sizes, then the packed data; the header is kDataHeader
    // bytes.
    Put32(block, sum);
    block.insert(block.end(), sizes, sizes + 4);
    block.insert(block.end(), packed.begin(), packed.end());
    int err = 0;
    if (!WriteAll(c, c.data, block.data(), block.size(), err)) return Fail(c, fciErrTempFile, err);
    c.dataSize += block.size();
    ++f.blocks;
    // Reports status type 0 with the packed and the uncompressed size of this block.
    if (c.status)
        c.status(0, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(c.pending.size()), c.pv);
    c.pending.clear();
    return true;
}

// Writes out the last partial block and drops the encoder state and dictionary, so no history
// crosses into the next folder.
bool CloseFolder(FciContext& c) {
    if (!c.folderOpen) return true;
    if (!FlushBlock(c)) return false;
    c.folderOpen = false;
    c.lzx.reset();
    if (c.zs) deflateEnd(c.zs.get());
    c.zs.reset();
    c.dictionary.clear();
    return true;
}

// Starts the folder at the current end of the data file; the folder count must fit in 16 bits.
bool OpenFolder(FciContext& c, uint16_t type, uint8_t effort = 0) {
    if (c.folders.size() >= 0xFFFF) return Fail(c, fciErrFormatLimit);
    FciFolder f;
    f.dataOffset = c.dataSize;
    f.type = type;
    f.effort = effort;
    c.folders.push_back(f);
    c.folderOpen = true;
    c.pending.clear();
    c.dictionary.clear();
    // The LZX encoder takes its window from bits 8-12 of the type.
    if ((type & 0xF) == kCabCompLzx) c.lzx = std::make_unique<LzxEncoder>((type >> 8) & 0x1F, effort);
    return true;
}

bool AddFile(FciContext& c, const char* source, const char* name, int execute, TFciGetOpenInfo openInfo,
             uint16_t type) {
    const int kind = type & 0xF;
    // Quantum, and any kind above LZX, is refused.
    if (kind == kCabCompQuantum) return Fail(c, fciErrBadCompressionType);
    if (kind > kCabCompLzx) return Fail(c, fciErrBadCompressionType);
    // Bits 4-7 of an MSZIP or LZX type (Quantum's level there) ask for an effort; the folder
    // record holds the type without them, as every reader expects.
    const auto effort =
        static_cast<uint8_t>(kind == kCabCompMsZip || kind == kCabCompLzx ? (type >> 4) & 0xF : 0);
    // The four effort bits could hold 10..15; only 0..9 pass.
    if (effort > 9) return Fail(c, fciErrBadCompressionType);
    if (kind == kCabCompLzx) {
        const int window = (type >> 8) & 0x1F;
        if (window < 15 || window > 21) return Fail(c, fciErrBadCompressionType);
        // Worked case: type 0x1593 is kind 3 (LZX), effort 9 and window 0x15 = 21, and the folder
        // record keeps 0x1503.
        type = static_cast<uint16_t>(type & 0x1F0F);
    } else {
        type = static_cast<uint16_t>(kind);
    }
    const std::string stored = name ? name : "";
    // Names are 1..255 bytes.
    if (stored.empty() || stored.size() > 255) return Fail(c, fciErrFormatLimit);
    if (c.files.size() >= 0xFFFF) return Fail(c, fciErrFormatLimit);
    if (!OpenDataFile(c)) return false;
    // A new folder starts when the type or effort changes, or when the folder has reached the
    // threshold before this file. A zero threshold counts as 1, so each file after a non-empty one
    // starts a folder. A folder may overrun the threshold by one file.
    if (c.folderOpen && (c.folders.back().type != type || c.folders.back().effort != effort ||
                         c.folders.back().size >= std::max<uint32_t>(c.ccab.cbFolderThresh, 1)))
        if (!CloseFolder(c)) return false;
    if (!c.folderOpen && !OpenFolder(c, type, effort)) return false;

    FciFile f;
    int err = 0;
    std::string src = source ? source : "";
    // The source name is copied because the callback takes a non-const char*; it also fills in the
    // date, time and attributes.
    const TCabHandle in = openInfo(src.data(), &f.date, &f.time, &f.attribs, &err, c.pv);
    if (in == -1) return Fail(c, fciErrOpenSource, err);
    // Sets attribute bit 0x40 when fExecute is nonzero.
    if (execute) f.attribs |= 0x40;
    FciFolder& folder = c.folders.back();
    f.folder = static_cast<uint16_t>(c.folders.size() - 1);
    f.name = stored;
    // The file starts where the folder's bytes so far end.
    f.offset = static_cast<uint32_t>(folder.size);
    if (folder.size > 0xFFFFFFFFu) {
        c.close(in, &err, c.pv);
        return Fail(c, fciErrFormatLimit);
    }
    uint64_t total = 0;
    std::vector<uint8_t> buf(kBlockSize);
    bool ok = true;
    for (;;) {
        err = 0;
        const uint32_t got = c.read(in, buf.data(), static_cast<uint32_t>(buf.size()), &err, c.pv);
        // -1, or 0 with an error code, is a failure; 0 with no error is the end of the file.
        if (got == static_cast<uint32_t>(-1) || (got == 0 && err != 0)) {
            ok = Fail(c, fciErrReadSource, err);
            break;
        }
        if (got == 0) break;
        total += got;
        // Both the file's size and the folder's end offset must fit the 32-bit record fields.
        if (total > 0xFFFFFFFFu || folder.size + total > 0xFFFFFFFFu) {
            ok = Fail(c, fciErrFormatLimit);
            break;
        }
        // Splits a chunk at block boundaries. Pending 30000 plus a 32768-byte chunk: 2768 bytes
        // fill the block, it is flushed, and 30000 start the next. Blocks thus run across file
        // boundaries within a folder.
        for (size_t at = 0; ok && at < got;) {
            const size_t take = std::min<size_t>(got - at, kBlockSize - c.pending.size());
            c.pending.insert(c.pending.end(), buf.begin() + static_cast<std::ptrdiff_t>(at),
                             buf.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            if (c.pending.size() == kBlockSize) ok = FlushBlock(c);
        }
        if (!ok) break;
    }
    // The source is closed on every path once it has been opened.
    c.close(in, &err, c.pv);
    if (!ok) return false;
    // The folder size and file record are updated only after the whole file has been read.
    c.folders.back().size += total;
    f.size = static_cast<uint32_t>(total);
    if (c.placed) c.placed(&c.ccab, f.name.data(), static_cast<long>(f.size), 0, c.pv);
    c.files.push_back(std::move(f));
    return true;
}

bool FlushCabinet(FciContext& c) {
    if (!CloseFolder(c)) return false;
    // An empty cabinet still has its header and one (empty) folder.
    if (c.folders.empty() && !OpenFolder(c, 0)) return false;
    c.folderOpen = false;
    // Every header, folder and file byte comes before the first block. One folder and one file
    // named "a.txt" give 36 + 8 + (16 + 5 + 1) = 66.
    size_t records = kHeaderSize + c.folders.size() * kFolderSize;
    for (const auto& f : c.files) records += kFileFixed + f.name.size() + 1;
    const uint64_t total = records + c.dataSize;
    // Everything goes into one cabinet, so the whole size must fit both 32 bits and ccab.cb.
    if (total > 0xFFFFFFFFu || total > c.ccab.cb) return Fail(c, fciErrFormatLimit);

    std::vector<uint8_t> h;
    h.reserve(records);
    Put32(h, 0x4643534D); // "MSCF"
    // Fields: reserved, cabinet size, reserved, offset of the first file record, reserved.
    Put32(h, 0);
    Put32(h, static_cast<uint32_t>(total));
    Put32(h, 0);
    Put32(h, static_cast<uint32_t>(kHeaderSize + c.folders.size() * kFolderSize));
    Put32(h, 0);
    // Minor version byte first, then major.
    h.push_back(3); // version 1.3
    h.push_back(1);
    Put16(h, static_cast<uint32_t>(c.folders.size()));
    Put16(h, static_cast<uint32_t>(c.files.size()));
    Put16(h, 0); // flags: no previous or next cabinet, no reserve
    Put16(h, c.ccab.setID);
    Put16(h, static_cast<uint32_t>(c.ccab.iCab));
    for (const auto& f : c.folders) {
        // The folder's first block, as an offset in the cabinet.
        Put32(h, static_cast<uint32_t>(records + f.dataOffset));
        Put16(h, f.blocks);
        Put16(h, f.type);
    }
    for (const auto& f : c.files) {
        Put32(h, f.size);
        Put32(h, f.offset);
        Put16(h, f.folder);
        Put16(h, f.date);
        Put16(h, f.time);
        Put16(h, f.attribs);
        h.insert(h.end(), f.name.begin(), f.name.end());
        h.push_back(0);
    }
    // The two strings are joined as they are, so a non-empty szCabPath must end in a separator.
    std::string path = std::string(c.ccab.szCabPath) + c.ccab.szCab;
    int err = 0;
    const TCabHandle out =
        c.open(path.data(), kCabOpenCreate | kCabOpenTruncate | kCabOpenReadWrite | kCabOpenBinary, 0644,
               &err, c.pv);
    if (out == -1) return Fail(c, fciErrCabFile, err);
    bool ok = WriteAll(c, out, h.data(), h.size(), err);
    // Copies the data file into the cabinet in 64 KiB pieces after rewinding it; every read must
    // return exactly what was asked.
    if (ok && c.data != -1 && c.dataSize > 0) {
        ok = c.seek(c.data, 0, 0, &err, c.pv) == 0;
        std::vector<uint8_t> buf(1 << 16);
        for (uint64_t left = c.dataSize; ok && left > 0;) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, buf.size()));
            ok = c.read(c.data, buf.data(), want, &err, c.pv) == want &&
                 WriteAll(c, out, buf.data(), want, err);
            left -= want;
        }
    }
    int closeErr = 0;
    c.close(out, &closeErr, c.pv);
    // The read or write error is reported ahead of the close error.
    if (!ok || closeErr) return Fail(c, fciErrCabFile, err ? err : closeErr);
    // The context is ready for another cabinet. The data file is rewound rather than truncated,
    // and dataSize bounds what the next flush copies.
    c.folders.clear();
    c.files.clear();
    c.dataSize = 0;
    if (c.data != -1) c.seek(c.data, 0, 0, &err, c.pv);
    return true;
}

void DropDataFile(FciContext& c) {
    int err = 0;
    // Closes and then deletes the temporary through the caller's callbacks.
    if (c.data != -1) c.close(c.data, &err, c.pv);
    c.data = -1;
    if (!c.dataName.empty()) c.del(c.dataName.data(), &err, c.pv);
    c.dataName.clear();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HFCI FCICreate(TCabErf* perf, TFciFilePlaced pfnfcifp, TCabAlloc pfna,
                                                      TCabFree pfnf, TFciOpen pfnopen, TFciRead pfnread,
                                                      TFciWrite pfnwrite, TFciClose pfnclose,
                                                      TFciSeek pfnseek, TFciDelete pfndelete,
                                                      TFciGetTempFile pfnfcigtf, TCCAB* pccab, void* pv) {
    // The error record is cleared first, so a success leaves no stale error there.
    if (perf) *perf = TCabErf{};
    // Every callback except the file-placed one must be given; a missing one is reported as an
    // allocation failure.
    if (!pfna || !pfnf || !pfnopen || !pfnread || !pfnwrite || !pfnclose || !pfnseek || !pfndelete ||
        !pfnfcigtf || !pccab) {
        if (perf) *perf = TCabErf{fciErrAllocFail, 0, 1};
        return nullptr;
    }
    // nothrow, so a failed allocation returns null instead of throwing into a C caller.
    auto* c = new (std::nothrow) FciContext;
    if (!c) {
        if (perf) *perf = TCabErf{fciErrAllocFail, 0, 1};
        return nullptr;
    }
    c->erf = perf;
    c->placed = pfnfcifp;
    c->alloc = pfna;
    c->free = pfnf;
    c->open = pfnopen;
    c->read = pfnread;
    c->write = pfnwrite;
    c->close = pfnclose;
    c->seek = pfnseek;
    c->del = pfndelete;
    c->temp = pfnfcigtf;
    c->ccab = *pccab;
    c->pv = pv;
    return c;
}

// The next-cabinet callback is ignored. The status callback is stored and used by the blocks this
// call flushes.
__attribute__((visibility("default"))) int FCIAddFile(HFCI hfci, char* pszSourceFile, char* pszFileName,
                                                      int fExecute, TFciGetNextCabinet, TFciStatus pfnfcis,
                                                      TFciGetOpenInfo pfnfcigoi, uint16_t typeCompress) {
    auto* c = static_cast<FciContext*>(hfci);
    if (!c || !pfnfcigoi) return 0;
    c->status = pfnfcis;
    try {
        return AddFile(*c, pszSourceFile, pszFileName, fExecute, pfnfcigoi, typeCompress) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return Fail(*c, fciErrAllocFail) ? 1 : 0;
    }
}

// The next file added after this always starts a new folder.
__attribute__((visibility("default"))) int FCIFlushFolder(HFCI hfci, TFciGetNextCabinet, TFciStatus pfnfcis) {
    auto* c = static_cast<FciContext*>(hfci);
    if (!c) return 0;
    c->status = pfnfcis;
    try {
        return CloseFolder(*c) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return Fail(*c, fciErrAllocFail) ? 1 : 0;
    }
}

// The int and next-cabinet arguments are ignored; one call writes the whole cabinet.
__attribute__((visibility("default"))) int FCIFlushCabinet(HFCI hfci, int, TFciGetNextCabinet,
                                                           TFciStatus pfnfcis) {
    auto* c = static_cast<FciContext*>(hfci);
    if (!c) return 0;
    c->status = pfnfcis;
    try {
        return FlushCabinet(*c) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return Fail(*c, fciErrAllocFail) ? 1 : 0;
    }
}

__attribute__((visibility("default"))) int FCIDestroy(HFCI hfci) {
    auto* c = static_cast<FciContext*>(hfci);
    if (!c) return 0;
    // Anything added but not flushed is dropped with the temporary; the destructor ends any open
    // deflate stream.
    DropDataFile(*c);
    delete c;
    return 1;
}

} // extern "C"
