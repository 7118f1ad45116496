// The zip and jar writers: the old archive's directory, new entries (stored, deflated,
// encrypted), the central directory and end record, and spanning over removable disks.
#include "archive/format/zip/aeZipIT.h"

#include "archive/aeDiskMan.h"
#include "archive/aeHeaderReader.h"
#include "archive/aeHeaders.h"
#include "archive/aeMsgs.h"
#include "archive/format/zip/aeZipWalk.h"
#include "common/ScopeExit.h"
#include "common/ZipDirectory.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/volumes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

namespace {

constexpr int64_t kCopyBlock = 32768;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kCentralVersionMadeBy = 20;
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint32_t kUnixRegularFile = 0100000;
constexpr uint16_t kCentralVersionNeeded = 9;
constexpr uint16_t kMethodStored = 0, kMethodDeflated = 8;

std::string limitText(const std::string& what) {
    return what + " (zip archives are written without Zip64)";
}

bool writeAll(int fd, const void* p, int64_t n) {
    return platform::writeFile(fd, p, n) == n;
}

} // namespace

// ---- construction ----

TZip::TZip() {
    FOwnType = atZip;
    FArcType = atZip;
    FAllowedMethods = MethodBit(cmStore) | MethodBit(cmDeflate);
    FCompressMethod = cmDeflate;
    FOwnDefaultExt = FDefaultExt = ".zip";
}

TJar::TJar() {
    FOwnType = atJar;
    FArcType = atJar;
    FOwnDefaultExt = FDefaultExt = ".jar";
}

void TZip::SetArcType(TArcType) {
    FArcType = FOwnType;
}

void TZip::Run() {
    FRaw.clear();
    FArchiveComment.clear();
    FWalk = {};
    // The kept entries' raw names belong to this run only, however it ends.
    const auto forget = pvcommon::OnScopeExit([this] { FRaw.clear(); });
    TCompBase::Run();
}

std::string TZip::TempArchiveDir() {
    std::string folder = ExtractDirPart(FArchiveFile);
    if (folder.empty()) folder = platform::currentDir();
    if (platform::dirExists(folder) && platform::driveKind(folder) == platform::DriveKind::Removable)
        return TempDir();
    return TCompBase::TempArchiveDir();
}

// ---- errors ----

void TZip::raiseLimit(const std::string& FN, const std::string& What) {
    const std::string text = limitText(What);
    ReportError(FN, text, "0", kMsgWriteError);
    throw E_RAISE(kMsgWriteError, FN + ": " + text);
}

// ---- the old archive ----

bool TZip::locateEnd(int Handle, bool Strict) {
    const auto corrupt = [&](const std::string& why) {
        if (Strict) RaiseError(FArchiveFile, why, "0", kMsgBadFileHeader);
        return false;
    };
    const int64_t size = ArchiveSize;
    if (size < 22) return corrupt("no end of central directory");
    // The last end record whose comment lies inside the file: bytes may follow the archive.
    std::vector<uint8_t> tail;
    bool readOk = true;
    const auto fetch = [&](uint64_t at, std::size_t count) -> pvcommon::Bytes {
        tail.resize(count);
        readOk = platform::readAt(Handle, static_cast<int64_t>(at), tail.data(), static_cast<int64_t>(count));
        return readOk ? pvcommon::Bytes(tail) : pvcommon::Bytes{};
    };
    const auto found =
        pvcommon::zip::FindZipEnd(fetch, static_cast<uint64_t>(size), pvcommon::zip::kMaxEndComment, true);
    if (!readOk || !found) return corrupt("no end of central directory");
    const aehdr::ZipEndRecord* end = &found->record;
    const auto endPos = static_cast<int64_t>(found->offset);
    aehdr::putZipEnd(*end, ZipEndRecord.data());
    if (end->thisDisk != 0 || end->centralDisk != 0) {
        if (!Strict) return false;
        RaiseError(FArchiveFile, "a set spanned over several disks cannot be updated", "0", kMsgBadArcType);
    }
    const bool zip64 = end->centralOffset == aehdr::kZip32Max || end->centralSize == aehdr::kZip32Max ||
                       (endPos >= 20 && end->entries == 0xFFFF && [&] {
                           uint8_t loc[4];
                           return platform::readAt(Handle, endPos - 20, loc, 4) &&
                                  aehdr::le32(loc) == aehdr::kZip64LocatorSig;
                       }());
    if (zip64) {
        if (!Strict) return false;
        RaiseError(FArchiveFile, limitText("a Zip64 archive cannot be updated"), "0", kMsgBadArcType);
    }
    // Bytes in front of the archive (a program part) shift every stored offset.
    const int64_t cdStart = endPos - static_cast<int64_t>(end->centralSize);
    if (cdStart < 0 || cdStart < static_cast<int64_t>(end->centralOffset))
        return corrupt("central directory outside the file");
    FWalk.Bias = cdStart - static_cast<int64_t>(end->centralOffset);
    FWalk.Pos = cdStart;
    FWalk.End = endPos;
    FWalk.Left = end->entries;
    FWalk.Window.clear(); // what an earlier walk read belongs to another file, or an older one
    FWalk.WindowAt = 0;
    FArchiveComment.assign(found->comment.begin(), found->comment.end());
    return true;
}

bool TZip::readCentral(int Handle, std::string& Name, TRawEntry& Raw, std::vector<uint8_t>& Comment,
                       aehdr::ZipCentralHeader& H) {
    if (FWalk.Left == 0) return false;
    const auto corrupt = [&](const std::string& why) {
        RaiseError(FArchiveFile, why, "0", kMsgBadFileHeader);
    };
    if (FWalk.End - FWalk.Pos < 46) corrupt("central directory too short");
    // The record is read by the one reader of central records, through the walk's window and
    // never past the directory; every read starts at the record, so that its header and what
    // follows it are in the window together.
    const int64_t pos = FWalk.Pos;
    const auto fetch = [&](uint64_t at, std::size_t count) -> pvcommon::Bytes {
        const int64_t from = static_cast<int64_t>(at) - pos;
        const int64_t want = std::min(from + static_cast<int64_t>(count), FWalk.End - pos);
        const uint8_t* whole = want >= from ? centralBytes(Handle, pos, want) : nullptr;
        return whole ? pvcommon::Bytes(whole + from, static_cast<std::size_t>(want - from))
                     : pvcommon::Bytes{};
    };
    pvcommon::zip::ZipCentralRecord record;
    pvcommon::Bytes var;
    switch (pvcommon::zip::ReadZipCentralFixed(fetch, static_cast<uint64_t>(pos), record, var)) {
    case pvcommon::zip::ZipCentralRead::Record:
        break;
    case pvcommon::zip::ZipCentralRead::Short:
        corrupt("central directory unreadable");
        return false;
    case pvcommon::zip::ZipCentralRead::VarShort:
        corrupt("name running past its header");
        return false;
    default:
        corrupt("bad central header");
        return false;
    }
    if (record.zip64)
        RaiseError(FArchiveFile, limitText("a Zip64 entry cannot be kept"), "0", kMsgBadArcType);
    const aehdr::ZipCentralHeader& h = record.header;
    const auto variable = static_cast<int64_t>(h.variableLength());
    const uint8_t* rest = var.data();
    const uint8_t* extra = rest + h.nameLength;
    const uint8_t* comment = extra + h.extraLength;
    Raw.Name.assign(rest, extra);
    Raw.Extra.assign(extra, comment);
    Comment.assign(comment, rest + variable);
    // The entry's local header and data must lie in front of the central directory.
    const int64_t local = static_cast<int64_t>(h.localOffset) + FWalk.Bias;
    const int64_t cdStart = FWalk.End - static_cast<int64_t>(aehdr::le32(ZipEndRecord.data() + 12));
    if (local < 0 ||
        local + 30 + static_cast<int64_t>(h.nameLength) + static_cast<int64_t>(h.packedSize) > cdStart)
        corrupt("entry outside the file");
    H = h;
    // The header as stored (the window holds the whole record: see fetch).
    std::copy_n(rest - 46, 46, ZipCentralHeader.begin());
    // Named as the lister and the extractor name it, so that a name listed is a name matched.
    bool utf8 = false;
    ZipEntryName(Raw.Name, pvcommon::Bytes(Raw.Extra.data(), Raw.Extra.size()), h.flags, Name, utf8);
    FWalk.Pos += 46 + variable;
    --FWalk.Left;
    CurrentOffset = local;
    return true;
}

const uint8_t* TZip::centralBytes(int Handle, int64_t At, int64_t Count) {
    // One header, its name, extra field and comment included, is at most 46 + 3 * 65535
    // bytes: a window of 1 MiB holds it wherever it starts.
    constexpr int64_t kWindow = 1 << 20;
    const int64_t have = static_cast<int64_t>(FWalk.Window.size());
    if (At >= FWalk.WindowAt && At + Count <= FWalk.WindowAt + have)
        return FWalk.Window.data() + (At - FWalk.WindowAt);
    const int64_t take = std::max(Count, std::min(kWindow, FWalk.End - At));
    FWalk.Window.resize(static_cast<size_t>(take));
    FWalk.WindowAt = At;
    if (!platform::readAt(Handle, At, FWalk.Window.data(), take)) {
        FWalk.Window.clear();
        return nullptr;
    }
    return FWalk.Window.data();
}

bool TZip::readLocal(int Handle, std::string& Name) {
    if (CurrentOffset < 0 || CurrentOffset + 30 > ArchiveSize) return false;
    THeaderReader rd(Handle);
    pvcommon::zip::ZipLocalRecord r;
    if (pvcommon::zip::ReadZipLocal(rd.Fetcher(), static_cast<uint64_t>(CurrentOffset), r) !=
        pvcommon::zip::ZipLocalRead::Record)
        return false;
    pvcommon::zip::putZipLocal(r.header, ZipLocalHeader.data());
    Name = ZipStoredName(r.rawName, (r.header.flags & aehdr::kZipFlagUtf8) != 0);
    CurrentOffset += 30 + r.header.nameLength + r.header.extraLength + r.header.packedSize;
    return true;
}

bool TZip::ReadFirstHeader(std::string& Name, int Handle) {
    if (!locateEnd(Handle, false)) return false;
    return ReadHeader(Name, Handle, false);
}

bool TZip::ReadHeader(std::string& Name, int Handle, bool Flag) {
    if (Flag) return readLocal(Handle, Name);
    TRawEntry raw;
    std::vector<uint8_t> comment;
    aehdr::ZipCentralHeader h;
    if (!readCentral(Handle, Name, raw, comment, h)) return false;
    setEntryProperties(Name, h);
    FileComment.assign(comment.begin(), comment.end());
    return true;
}

void TZip::ScanExisting(int ArchiveHandle) {
    // Only a missing or empty file starts a new archive: anything else must be a zip.
    if (ArchiveSize == 0) return;
    locateEnd(ArchiveHandle, true);
    std::string name;
    TRawEntry raw;
    std::vector<uint8_t> comment;
    aehdr::ZipCentralHeader h;
    // Bytes in front of the first entry (a self-extractor's program) stay in front.
    int64_t prefix = FWalk.End - static_cast<int64_t>(aehdr::le32(ZipEndRecord.data() + 12));
    // The count comes from the file; a wrong one only costs a rehash more or a little room.
    FRaw.reserve(std::min<size_t>(FWalk.Left, kMaxEntries));
    ReserveEntries(std::min<size_t>(FWalk.Left, kMaxEntries));
    while (readCentral(ArchiveHandle, name, raw, comment, h)) {
        prefix = std::min(prefix, CurrentOffset);
        if (FNoRewrite) {
            AddListEntry(name, nullptr);
            continue;
        }
        if (DeletedBySpec(name)) continue;
        auto head = std::make_unique<THeadObject>();
        head->Header.assign(ZipCentralHeader.begin(), ZipCentralHeader.end());
        head->CompressedSize = static_cast<int64_t>(h.packedSize);
        head->UncompressedSize = static_cast<int64_t>(h.size);
        head->DosDate = h.dosDateTime;
        // A Unix entry's mode is no DOS attribute: its low byte compares with a found file's.
        head->Attr = (h.versionMadeBy >> 8) == (kMadeByUnix >> 8) ? (h.externalAttr & 0xFF) : h.externalAttr;
        head->Offset = CurrentOffset; // where the writer base copies the entry from
        head->Action = eaKeep;
        head->Comment = std::move(comment); // filled anew by the next readCentral
        FRaw.emplace(head.get(), std::move(raw));
        AddListEntry(name, std::move(head));
    }
    if (prefix > 0 && platform::fileSize(FTempHandle) == 0 &&
        (platform::seekFile(ArchiveHandle, 0) != 0 ||
         CopyBlock(ArchiveHandle, prefix, 0, false, FTempHandle) != prefix))
        WriteError();
}

void TZip::setEntryProperties(const std::string& Name, const aehdr::ZipCentralHeader& H) {
    FileName = Name;
    VersionMadeBy = static_cast<uint8_t>(H.versionMadeBy);
    VersionNeeded = static_cast<uint8_t>(H.versionNeeded);
    PackedSize = static_cast<int64_t>(H.packedSize);
    UnpackedSize = static_cast<int64_t>(H.size);
    FileCRC = H.crc32;
    Encrypted = (H.flags & aehdr::kZipFlagEncrypted) != 0;
    MethodCode = H.method;
    MethodName = GetMethodName(H.method, H.flags);
    ExternalAttr = H.externalAttr;
    FileAttr = H.internalAttr;
    Ratio = GetRatio(PackedSize, UnpackedSize);
    FileDate = static_cast<int32_t>(H.dosDateTime) > 0 ? DosDateToDateTime(H.dosDateTime) : 0;
}

// ---- a new entry ----

platform::EncodedName TZip::EncodeName(const std::string& Stored) const {
    platform::EncodedName e = platform::encodeArchiveName(Stored, true);
    e.bytes = BackslashToSlash(e.bytes);
    return e;
}

bool TZip::AddFile(int TempHandle, const std::string& Name, THeadObject& Header) {
    const int64_t size = Header.UncompressedSize;
    std::string rawName;
    bool utf8 = false;
    bool encrypt = false;
    aehdr::ZipLocalHeader lh;
    int64_t offset = 0;
    int64_t packed = 0;
    uint32_t crc = 0;
    TNewEntry entry;
    entry.Refuse = [&](const std::string& Stored, int64_t Size, std::string& Why) -> int {
        if (Size > kMaxFieldValue) {
            Why = limitText("a file of 4 GiB or more cannot be stored");
            return kMsgWriteError;
        }
        const platform::EncodedName enc = EncodeName(Stored);
        rawName = enc.bytes;
        utf8 = enc.utf8;
        if (rawName.size() > 0xFFFF) {
            Why = "name too long";
            return kMsgInvalidName;
        }
        return 0;
    };
    // The local header; data follow, then the header is written again with the results.
    entry.WriteHead = [&](int Temp, int64_t Offset) {
        offset = Offset;
        if (Offset > kMaxFieldValue) raiseLimit(Name, "the archive would grow past 4 GiB");
        encrypt = !Password.empty() && size > 0;
        lh.versionNeeded = kVersionNeeded;
        lh.flags = static_cast<uint16_t>((encrypt ? aehdr::kZipFlagEncrypted : 0) |
                                         (utf8 ? aehdr::kZipFlagUtf8 : 0));
        // Empty: stored, sizes and CRC 0, never an encryption header.
        lh.method = size == 0 ? kMethodStored : kMethodDeflated;
        lh.dosDateTime = StoredDate(Header.DosDate);
        lh.size = static_cast<uint32_t>(size);
        lh.nameLength = static_cast<uint16_t>(rawName.size());
        aehdr::putZipLocal(lh, ZipLocalHeader.data());
        std::vector<uint8_t> head(ZipLocalHeader.begin(), ZipLocalHeader.end());
        head.insert(head.end(), rawName.begin(), rawName.end());
        WriteBlockEncrypted(Temp, nullptr, 1, static_cast<int64_t>(head.size()), 0, false, head.data());
        return static_cast<int64_t>(head.size());
    };
    entry.WriteData = [&](int Source, int Temp, int64_t DataStart) {
        uint32_t firstPass = 0;
        if (encrypt && !FileCrc32(Source, firstPass, nullptr, {}, size))
            RaiseError(Name, "", "0", kMsgReadError);
        const auto start = [&] {
            if (encrypt) WriteCryptHeader(Temp, firstPass);
        };
        const auto deflate = [&](TCompressMethod) {
            const TDeflateResult r = DeflateSource(Source, Temp, encrypt);
            if (Cancel()) throw E_RAISE(kMsgUserCanceled);
            if (r.Stored) {
                lh.method = kMethodStored;
                return true;
            }
            // Deflating made the data bigger: stored instead, as other zip tools do.
            if (FCompressedSize >= size) return false;
            lh.method = kMethodDeflated;
            lh.flags = static_cast<uint16_t>(DeflateFlags(lh.flags, DeflateLevel()));
            return true;
        };
        const TEntryData data{Name, Source, Temp, size, DataStart, 32, encrypt};
        const TCompressMethod method = CompressMethod() == cmStore ? cmStore : cmDeflate;
        if (WriteEntryData(data, method, start, deflate) == cmStore) lh.method = kMethodStored;
        packed = FCompressedSize;
        // With encryption both passes must have read the same bytes.
        crc = Ctx().Crc32Value ^ 0xFFFFFFFFu;
        if (encrypt && Ctx().Crc32Value != firstPass)
            RaiseError(Name, "the file changed while it was added", "0", kMsgReadError);
        if (encrypt) packed += kZipHeaderSize;
        if (packed > kMaxFieldValue || offset + packed > kMaxFieldValue)
            raiseLimit(Name, "the archive would grow past 4 GiB");
    };
    entry.WriteFinal = [&](int Temp) {
        // The local header again, with the results (no data descriptor).
        lh.crc32 = size == 0 ? 0 : crc;
        lh.packedSize = static_cast<uint32_t>(size == 0 ? 0 : packed);
        aehdr::putZipLocal(lh, ZipLocalHeader.data());
        if (!writeAll(Temp, ZipLocalHeader.data(), 30)) WriteError();

        // The central header, kept with the entry until the directory is written.
        aehdr::ZipCentralHeader ch;
        ch.versionMadeBy = kCentralVersionMadeBy;
        ch.externalAttr = Header.Attr;
        if (!platform::isAscii(rawName)) {
            // The file's permissions: unzip sets a Unix entry's mode from them, 0 included.
            int mode = platform::fileMode(Name);
            if (mode < 0) mode = (Header.Attr & platform::faReadOnly) ? 0444 : 0644;
            ch.versionMadeBy = kMadeByUnix | kCentralVersionMadeBy;
            ch.externalAttr =
                (kUnixRegularFile | (static_cast<uint32_t>(mode) & 0777)) << 16 | (Header.Attr & 0xFF);
        }
        ch.versionNeeded = kCentralVersionNeeded;
        ch.flags = lh.flags;
        ch.method = lh.method;
        ch.dosDateTime = lh.dosDateTime;
        ch.crc32 = lh.crc32;
        ch.packedSize = lh.packedSize;
        ch.size = lh.size;
        ch.nameLength = lh.nameLength;
        ch.internalAttr = 1;
        ch.localOffset = static_cast<uint64_t>(offset);
        aehdr::putZipCentral(ch, ZipCentralHeader.data());
        Header.Header.assign(ZipCentralHeader.begin(), ZipCentralHeader.end());
        Header.CompressedSize = lh.packedSize;
        Header.Comment.clear();
        FRaw[&Header] = TRawEntry{rawName, {}};
    };
    return WriteNewEntry(TempHandle, Name, Header, entry);
}

// ---- the directory ----

int64_t TZip::centralDirectorySize(size_t& Count) {
    int64_t bytes = 0;
    Count = 0;
    for (size_t i = 0; i < EntryCount(); ++i) {
        const THeadObject* h = Entry(i).Head.get();
        if (!h || h->Action == eaSkip) continue;
        const auto raw = FRaw.find(h);
        if (raw == FRaw.end()) continue;
        bytes +=
            46 + static_cast<int64_t>(raw->second.Name.size() + raw->second.Extra.size() + h->Comment.size());
        ++Count;
    }
    return bytes;
}

// One central record, appended to `r`: the header with the lengths of what follows it, then
// name, extra field and comment as stored. Appended, not returned, so that the directory of
// tens of thousands of entries is built without a buffer for each of them.
static void appendCentralRecord(std::vector<uint8_t>& r, const THeadObject& h, const std::string& name,
                                const std::vector<uint8_t>& extra) {
    const size_t at = r.size();
    r.insert(r.end(), h.Header.begin(), h.Header.begin() + 46);
    const auto put16 = [&](size_t field, size_t v) {
        r[at + field] = static_cast<uint8_t>(v);
        r[at + field + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(28, name.size());
    put16(30, extra.size());
    put16(32, h.Comment.size());
    r.insert(r.end(), name.begin(), name.end());
    r.insert(r.end(), extra.begin(), extra.end());
    r.insert(r.end(), h.Comment.begin(), h.Comment.end());
}

void TZip::AfterWrite() {
    if (ProgressSink) {
        auto sink = ProgressSink;
        sink(0, 0);
    }
    if (FTempHandle < 0 || Cancel()) return;
    size_t count = 0;
    const int64_t cdBytes = centralDirectorySize(count);
    if (count < 1) return; // the writer base decides what happens to the archive
    if (count > kMaxEntries) raiseLimit(FArchiveFile, "more than 65,535 entries");
    // Nothing changed: the archive stays as it is, wherever it is.
    if (FAddedCount == 0 && (Switch != swDelete || FDeletedCount == 0)) return;

    const int64_t total =
        platform::fileSize(FTempHandle) + cdBytes + 22 + static_cast<int64_t>(FArchiveComment.size());
    RefreshArchiveDrive();
    const bool removable = ArchiveDrive.Removable && DiskManager;
    if (removable && DiskManager->DiskSpace.FreeBytes < total)
        spanArchive();
    else
        writeCentralFixed();
}

void TZip::writeCentralFixed() {
    const int64_t cdOffset = platform::fileSize(FTempHandle);
    if (cdOffset < 0 || platform::seekFile(FTempHandle, cdOffset) != cdOffset) WriteError();
    if (cdOffset > kMaxFieldValue) raiseLimit(FArchiveFile, "the archive would grow past 4 GiB");
    std::vector<uint8_t> out;
    out.reserve((1u << 20) + 46 + 3 * 0xFFFF);
    size_t count = 0;
    for (size_t i = 0; i < EntryCount(); ++i) {
        const THeadObject* h = Entry(i).Head.get();
        if (!h || h->Action == eaSkip) continue;
        const auto raw = FRaw.find(h);
        if (raw == FRaw.end()) continue;
        appendCentralRecord(out, *h, raw->second.Name, raw->second.Extra);
        ++count;
        if (out.size() >= 1u << 20) {
            if (!writeAll(FTempHandle, out.data(), static_cast<int64_t>(out.size()))) WriteError();
            out.clear();
        }
    }
    if (!out.empty() && !writeAll(FTempHandle, out.data(), static_cast<int64_t>(out.size()))) WriteError();
    const int64_t cdEnd = platform::fileSize(FTempHandle);
    if (cdEnd > kMaxFieldValue) raiseLimit(FArchiveFile, "the archive would grow past 4 GiB");
    aehdr::ZipEndRecord e;
    e.entriesThisDisk = e.entries = static_cast<uint16_t>(count);
    e.centralSize = static_cast<uint32_t>(cdEnd - cdOffset);
    e.centralOffset = static_cast<uint32_t>(cdOffset);
    e.commentLength = static_cast<uint16_t>(FArchiveComment.size());
    aehdr::putZipEnd(e, ZipEndRecord.data());
    std::vector<uint8_t> end(ZipEndRecord.begin(), ZipEndRecord.end());
    end.insert(end.end(), FArchiveComment.begin(), FArchiveComment.end());
    if (!writeAll(FTempHandle, end.data(), static_cast<int64_t>(end.size()))) WriteError();
}

void TZip::WriteDirectory() {
    for (size_t i = 0; i < EntryCount(); ++i) {
        const TEntryItem& e = Entry(i);
        if (!e.Head || e.Head->Action == eaSkip) continue;
        TotalPackedSize += e.Head->CompressedSize;
        TotalUnpackedSize += e.Head->UncompressedSize;
        if (e.Head->Action != eaNew || Switch == swDelete || e.Head->Header.size() < 46) continue;
        const auto h = aehdr::parseZipCentral(aehdr::Bytes(e.Head->Header.data(), 46));
        if (!h) continue;
        setEntryProperties(e.Name, *h);
        FireEvent(OnRead, *this, static_cast<int64_t>(h->localOffset), static_cast<int>(i));
    }
    TotalRatio = GetRatio(TotalPackedSize, TotalUnpackedSize);
}

// ---- spanning ----

namespace {

// The disks of a spanned archive: each holds a file of the archive's name; writing moves on
// to the next disk whenever one is full.
class TSpanWriter {
public:
    TSpanWriter(TZipCommon& z, TDiskManager& dm, std::string path) : z_{z}, dm_{dm}, path_{std::move(path)} {}
    ~TSpanWriter() { close(); }

    int Disk = 0;    // index of the disk being written (0 for the first)
    int64_t Pos = 0; // position in its file

    // The first disk: the one in the drive when it has room, else one asked for.
    bool Start() {
        if (!createFile()) return false;
        dm_.Refresh();
        if (dm_.Ready && dm_.DiskSpace.FreeBytes >= 34) return accept();
        close();
        platform::removeFile(path_);
        return request(34);
    }
    int64_t Room() const { return room_; }
    bool Next() {
        close();
        ++Disk;
        return request(30);
    }
    // Writes n bytes, going on to the next disk whenever the disk is full.
    bool Write(const uint8_t* p, int64_t n) {
        while (n > 0) {
            if (room_ <= 0 && !Next()) return false;
            const int64_t part = std::min(n, room_);
            if (platform::writeFile(fd_, p, part) != part) z_.WriteError();
            p += part;
            n -= part;
            Pos += part;
            room_ -= part;
        }
        return true;
    }
    // Writes n bytes on one disk: on the next one when they do not fit on this one.
    bool WriteWhole(const uint8_t* p, int64_t n) {
        if (room_ < n && !Next()) return false;
        return Write(p, n);
    }
    void close() {
        if (fd_ >= 0) {
            const bool synced = platform::syncFile(fd_);
            const bool ok = platform::closeFile(fd_) && synced;
            fd_ = -1;
            if (!ok) z_.WriteError();
        }
    }

private:
    bool createFile() {
        platform::makeDirs(ExtractDirPart(path_));
        fd_ = platform::openFile(path_, platform::OpenMode::Create);
        if (fd_ < 0) z_.RaiseError(path_, "", "0", kMsgOpenError);
        Pos = 0;
        return true;
    }

    bool accept() {
        previousSerial_ = dm_.SerialNumber;
        char label[32];
        std::snprintf(label, sizeof label, "PKBACK# %.3d", Disk + 1);
        if (!dm_.SetVolumeLabel(label)) z_.ReportError(path_, label, "0", kMsgSpanLabelError);
        room_ = dm_.DiskSpace.FreeBytes;
        return true;
    }

    bool request(int64_t need) {
        // A disk that is refused (no room, the one just written) is asked for again; a handler
        // that never changes the disk must not keep the run going round forever.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!z_.OnInsertDiskette) {
                z_.ReportError(z_.ArchiveFile(), "OnInsertDiskette", std::to_string(Disk + 1),
                               kMsgEventMissing);
                z_.SetCancel(true);
                return false;
            }
            dm_.Refresh();
            bool cancel = true;
            z_.SetCancel(true);
            FireEvent(z_.OnInsertDiskette, z_, std::to_string(Disk + 1), dm_.DiskSpace.TotalBytes,
                      dm_.DiskSpace.FreeBytes, cancel);
            if (!cancel) z_.SetCancel(false);
            if (z_.Cancel()) return false;
            dm_.Refresh();
            if (!dm_.Ready) continue;
            if (Disk > 0 && dm_.SerialNumber == previousSerial_) continue; // the full disk again
            if (platform::pathExists(path_)) {
                TOverwriteMode mode = omOverwrite;
                if (z_.OnFileExists) {
                    const auto t = platform::fileTimes(path_);
                    const TDateTime date = t ? z_.DosDateToDateTime(FileTimeToDosLocal(t->lastWrite)) : 0;
                    FireEvent(z_.OnFileExists, z_, path_, date, mode);
                }
                if (mode == omSkip) {
                    z_.SetCancel(true);
                    return false;
                }
                platform::removeFile(path_);
                dm_.Refresh();
            }
            if (dm_.DiskSpace.FreeBytes < need) continue;
            createFile();
            dm_.Refresh();
            return accept();
        }
        z_.ReportError(path_, "", std::to_string(Disk + 1), kMsgNoRoom);
        z_.SetCancel(true);
        return false;
    }

    TZipCommon& z_;
    TDiskManager& dm_;
    std::string path_;
    int fd_ = -1;
    int64_t room_ = 0;
    uint32_t previousSerial_ = 0;
};

} // namespace

void TZip::spanArchive() {
    TSpanWriter out{*this, *DiskManager, FArchiveFile};
    if (!out.Start()) return;
    // The set's marker; entry offsets count it, as every reader of spanned sets expects.
    const uint8_t marker[4] = {0x50, 0x4B, 0x07, 0x08};
    if (!out.Write(marker, 4)) return;

    std::vector<uint8_t> buffer(static_cast<size_t>(kCopyBlock));
    TReadAheadReader tempReader{FTempHandle, 0};
    const pvcommon::zip::Fetch temp = tempReader.Fetcher();
    const int64_t tempSize = platform::fileSize(FTempHandle);
    const size_t total = EntryCount();
    for (size_t i = 0; i < total; ++i) {
        THeadObject* h = Entry(i).Head.get();
        if (!h || h->Action == eaSkip || FRaw.find(h) == FRaw.end()) continue;
        const int64_t from = aehdr::le32(h->Header.data() + 42);
        // The whole entry as the temporary archive holds it, descriptor included.
        pvcommon::zip::ZipLocalEntry entry;
        if (pvcommon::zip::ReadZipLocalEntry(temp, static_cast<uint64_t>(from),
                                             static_cast<uint64_t>(std::max<int64_t>(h->CompressedSize, 0)),
                                             static_cast<uint64_t>(tempSize),
                                             entry) != pvcommon::zip::ZipEntryRead::Entry)
            WriteError();
        uint8_t local[30];
        pvcommon::zip::putZipLocal(entry.local.header, local);
        // A local header is never split over two disks.
        if (out.Room() < 30 && !out.Next()) return;
        const auto put = [](uint8_t* p, uint32_t v, int n) {
            for (int k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
        };
        put(h->Header.data() + 42, static_cast<uint32_t>(out.Pos), 4);
        put(h->Header.data() + 34, static_cast<uint32_t>(out.Disk), 2);
        if (!out.Write(local, 30)) return;
        int64_t left = static_cast<int64_t>(entry.length()) - 30;
        int64_t at = from + 30;
        while (left > 0) {
            const int64_t n = std::min(left, kCopyBlock);
            if (!platform::readAt(FTempHandle, at, buffer.data(), n)) WriteError();
            if (!out.Write(buffer.data(), n)) return;
            at += n;
            left -= n;
        }
        ReportProgress(static_cast<int64_t>(i) + 1, static_cast<int64_t>(total), static_cast<int64_t>(total));
    }

    // The central directory, split wherever a disk is full.
    if (out.Room() <= 0 && !out.Next()) return;
    const int cdDisk = out.Disk;
    const int64_t cdOffset = out.Pos;
    int64_t cdSize = 0;
    size_t count = 0, onLastDisk = 0;
    int recordDisk = cdDisk;
    std::vector<uint8_t> r; // one record at a time, in one buffer
    for (size_t i = 0; i < total; ++i) {
        const THeadObject* h = Entry(i).Head.get();
        if (!h || h->Action == eaSkip) continue;
        const auto raw = FRaw.find(h);
        if (raw == FRaw.end()) continue;
        r.clear();
        appendCentralRecord(r, *h, raw->second.Name, raw->second.Extra);
        if (out.Room() <= 0 && !out.Next()) return;
        // Counted on the disk where the record begins.
        if (out.Disk != recordDisk) {
            recordDisk = out.Disk;
            onLastDisk = 0;
        }
        ++onLastDisk;
        if (!out.Write(r.data(), static_cast<int64_t>(r.size()))) return;
        cdSize += static_cast<int64_t>(r.size());
        ++count;
    }
    // The end record stays whole on the last disk, where readers look for it.
    aehdr::ZipEndRecord e;
    std::vector<uint8_t> end(22);
    const int64_t endLength = 22 + static_cast<int64_t>(FArchiveComment.size());
    if (out.Room() < endLength && !out.Next()) return;
    e.thisDisk = static_cast<uint16_t>(out.Disk);
    e.centralDisk = static_cast<uint16_t>(cdDisk);
    e.entriesThisDisk = static_cast<uint16_t>(out.Disk == recordDisk ? onLastDisk : 0);
    e.entries = static_cast<uint16_t>(count);
    e.centralSize = static_cast<uint32_t>(cdSize);
    e.centralOffset = static_cast<uint32_t>(cdOffset);
    e.commentLength = static_cast<uint16_t>(FArchiveComment.size());
    aehdr::putZipEnd(e, end.data());
    end.insert(end.end(), FArchiveComment.begin(), FArchiveComment.end());
    if (!out.WriteWhole(end.data(), endLength)) return;
    out.close();
    // Written in place on the disks: the temporary archive replaces nothing.
    FNoRewrite = true;
}
