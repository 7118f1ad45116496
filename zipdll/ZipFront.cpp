#include "zipdll/ZipFront.h"

#include "common/ZipLayout.h"
#include "common/ZipUnicodeName.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/volumes.h"
#include "platform/ui_hooks.h"
#include "zipdll/ZipFrontIO.h"
#include "zipdll/ZipMsgs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

using namespace zipfront;
using namespace zipfront::io;

namespace {

const char* const kAppTitle = "Parvex 2000";

// The message text with its first format item ("%s", "%d", "%.1d") replaced by `value`.
// Done by hand: a table text is never used as a printf format.
std::string formatMsg(int id, const std::string& value) {
    std::string t = ZipLoadStr(id);
    for (size_t p = t.find('%'); p != std::string::npos; p = t.find('%', p + 1)) {
        size_t e = p + 1;
        while (e < t.size() && (t[e] == '.' || (t[e] >= '0' && t[e] <= '9'))) ++e;
        if (e < t.size() && (t[e] == 's' || t[e] == 'd')) return t.replace(p, e - p + 1, value);
    }
    return t;
}

} // namespace

// ---- Messages ----

std::string ZipLoadStr(int id) {
    if (const char* t = ZipMsgText(id)) return t;
    return "The message table is probably not linked to the executable\nMissing String ID is: " +
           std::to_string(id);
}

EZipFront::EZipFront(int id, bool display) : Message(ZipLoadStr(id)), DisplayMsg(display), ResId(id) {}
EZipFront::EZipFront(int id, int value)
    : Message(formatMsg(id, std::to_string(value))), DisplayMsg(true), ResId(id) {}
EZipFront::EZipFront(int id, const std::string& value)
    : Message(formatMsg(id, value)), DisplayMsg(true), ResId(id) {}

void TZipFront::Report(int errCode, const std::string& text, bool show) {
    Message = text;
    ErrCode = errCode;
    if (show && !Unattended)
        platform::messageBox(kAppTitle, text, platform::MsgType::Information, platform::mbOK);
    if (auto h = OnMessage) h(*this, 0, text);
}

void TZipFront::ShowZipMessage(int id, const std::string& extra) {
    Report(id, ZipLoadStr(id) + extra, true);
}

void TZipFront::ShowExceptionError(const EZipFront& e) {
    Report(e.ResId, e.Message, e.DisplayMsg);
}

// ---- Construction and properties ----

TZipFront::TZipFront(void* ownerWindow) : FOwnerWindow(ownerWindow) {}

TZipFront::~TZipFront() = default;

void TZipFront::SetZipFileName(const std::string& name) {
    FZipFileName = name;
    List();
}

void TZipFront::SetDLLDirectory(const std::string& dir) {
    FDLLDirectory = dir;
    if (FDLLDirectory.size() > 1 && FDLLDirectory.back() == '/') FDLLDirectory.pop_back();
}

void TZipFront::SetRootDir(const std::string& dir) {
    FRootDir = dir;
    if (!FRootDir.empty() && FRootDir.back() != '/') FRootDir += '/';
}

void TZipFront::SetPasswordReqCount(uint32_t n) {
    FPasswordReqCount = std::min<uint32_t>(n, 15);
}

// ---- Code pages ----

bool TZipFront::ConvertCondition() const {
    return ConvertCondition(FHostNum, FVersionMadeBy0);
}

bool TZipFront::ConvertCondition(uint8_t host, uint8_t version) const {
    return CodePage == cpOEM || (CodePage == cpAuto && host == 0) || host == 6 ||
           (host == 11 && version == 50);
}

// A Unicode path field written for this very name is the name (UTF-8 whatever the
// code-page setting); otherwise the stored bytes decide, by the entry's own host.
std::string TZipFront::ListedName(const pvcommon::zip::ZipCentralRecord& r) const {
    const pvcommon::zip::ZipCentralHeader& h = r.header;
    std::string name;
    if (auto unicode = pvcommon::zip::zipUnicodeName(r))
        name = platform::decodeArchiveName(*unicode, true);
    else if (ConvertCondition(static_cast<uint8_t>(h.versionMadeBy >> 8),
                              static_cast<uint8_t>(h.versionMadeBy)))
        name = platform::decodeArchiveName(r.rawName, (h.flags & 0x800) != 0);
    else
        name = r.rawName;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Reading: the "OEM" bytes become UTF-8 (bytes that already are UTF-8, or flagged as
// such, stay as they are); otherwise the bytes are copied unchanged.
std::string TZipFront::ConvertOemToAnsi(const std::string& raw, uint16_t flag) const {
    if (!ConvertCondition()) return raw;
    return platform::decodeArchiveName(raw, (flag & 0x800) != 0);
}

std::string TZipFront::ConvertAnsiToOem(const std::string& text) const {
    if (!ConvertCondition()) return text;
    return platform::utf8ToCp437(text);
}

// ---- End record ----

// The end record, found by the shared search: the one whose comment runs to the end of the
// file, else the last one with bytes after it; its numbers are widened from the zip64 end
// record when one stands in front of it.
bool TZipFront::FindEndRecord(int fd, bool raising, bool warnExcess) {
    namespace zip = pvcommon::zip;
    FZipComment.clear();
    // A disk of a spanned set is labelled "PKBACK# nnn" (disk number, from 1).
    const int labelDisk = spanLabelNumber(FVolumeName);
    uint8_t head[8];
    if (platform::readAt(fd, 0, head, 8) && GetLE32(head) == kSpanSig && GetLE32(head + 4) == kLocalSig)
        FIsSpanned = true;
    FPhysicalSize = std::max<int64_t>(platform::fileSize(fd), 0);
    FileFetch file(fd);
    const zip::Fetch in = file.fetch();
    const auto size = static_cast<uint64_t>(FPhysicalSize);
    auto found = zip::FindZipEnd(in, size);
    if (!found) found = zip::FindZipEnd(in, size, zip::kMaxEndComment, true);
    if (found) {
        const auto dir = zip::ResolveZipEnd(in, *found);
        // An end record with every field at its largest leaves them all to its Zip64 record:
        // when that cannot be read, the archive is a Zip64 one we cannot take, not damaged.
        const zip::ZipEndRecord& er = found->record;
        if ((!dir || !dir->zip64) && er.thisDisk == 0xFFFF && er.centralDisk == 0xFFFF &&
            er.entries == 0xFFFF && er.entriesThisDisk == 0xFFFF && er.centralSize == 0xFFFFFFFF &&
            er.centralOffset == 0xFFFFFFFF) {
            EZipFront e(DS_EOCBadRead);
            e.Message = "Zip64 archives whose end record leaves every field to the Zip64 record are not "
                        "supported; this one cannot be read";
            throw e;
        }
        if (!dir || dir->thisDisk > 0xFFFF || dir->centralDisk > 0xFFFF) throw EZipFront(DS_EOCBadRead);
        if (dir->beyond32())
            throw std::runtime_error("Zip64 archives over 4 GiB are not supported; this one cannot be read");
        FEOCOffset = static_cast<int64_t>(found->offset);
        FDiskNr = static_cast<int>(dir->thisDisk);
        FCentralDiskNr = static_cast<int>(dir->centralDisk);
        FTotalEntries = dir->entries;
        FCentralSize = static_cast<int64_t>(dir->centralSize);
        FCentralOffsetStored = static_cast<int64_t>(dir->centralOffset);
        FDirEnd = static_cast<int64_t>(dir->directoryEnd);
        FZip64End = dir->zip64;
        FLogicalSize = FEOCOffset + 22 + found->record.commentLength;
        // Bytes after the zip are worth a warning, unless they only pad it with zeros to
        // a whole sector.
        const int64_t excess = FPhysicalSize - FLogicalSize;
        bool harmless = false;
        if (excess > 0 && excess < 512 && FPhysicalSize % 512 == 0) {
            const auto pad = in(static_cast<uint64_t>(FLogicalSize), static_cast<size_t>(excess));
            harmless = pad.size() == static_cast<size_t>(excess) &&
                       std::all_of(pad.begin(), pad.end(), [](uint8_t b) { return b == 0; });
        }
        if (excess != 0 && !harmless && warnExcess) ShowZipMessage(LI_GarbageAtEOF);
        FZipComment.assign(found->comment.c_str(), strnlen(found->comment.c_str(), found->comment.size()));
        return true;
    }
    if (!raising) return false;
    if (FIsSpanned) throw EZipFront(labelDisk == 1 ? DS_FirstInSet : DS_NotLastInSetFile);
    if (labelDisk > 0) throw EZipFront(DS_NotLastInSet, labelDisk);
    throw EZipFront(DS_NoValidZip, false);
}

// ---- The shared walk, for every reader of the front-end ----

namespace zipfront::io {

FileFetch::FileFetch(int fd, int64_t limit) : fd_(fd) {
    const int64_t size = platform::fileSize(fd);
    limit_ = static_cast<uint64_t>(std::max<int64_t>(limit >= 0 && limit < size ? limit : size, 0));
}

pvcommon::Bytes FileFetch::read(uint64_t offset, size_t count) {
    constexpr size_t kWindow = 1 << 16;
    if (offset >= limit_) return {};
    count = static_cast<size_t>(std::min<uint64_t>(count, limit_ - offset));
    if (offset >= start_ && offset - start_ <= window_.size() && count <= window_.size() - (offset - start_))
        return pvcommon::Bytes(window_).subspan(static_cast<size_t>(offset - start_), count);
    const auto want = static_cast<size_t>(std::min<uint64_t>(std::max(count, kWindow), limit_ - offset));
    window_.resize(want);
    if (!platform::readAt(fd_, static_cast<int64_t>(offset), window_.data(), static_cast<int64_t>(want))) {
        window_.clear();
        return {};
    }
    start_ = offset;
    return pvcommon::Bytes(window_).first(count);
}

pvcommon::zip::Fetch memoryFetch(const std::vector<uint8_t>& bytes, uint64_t base) {
    return [&bytes, base](uint64_t offset, size_t count) -> pvcommon::Bytes {
        if (offset < base || offset - base >= bytes.size()) return {};
        const auto at = static_cast<size_t>(offset - base);
        return pvcommon::Bytes(bytes).subspan(at, std::min(count, bytes.size() - at));
    };
}

void walkCentral(const pvcommon::zip::Fetch& in, uint64_t start, uint64_t count, const CentralVisit& each) {
    namespace zip = pvcommon::zip;
    zip::ZipCentralRecord r;
    uint64_t at = start;
    for (uint64_t i = 0; i < count; ++i) {
        switch (zip::ReadZipCentral(in, at, r)) {
        case zip::ZipCentralRead::Record:
            break;
        case zip::ZipCentralRead::Short:
            throw EZipFront(DS_CEHBadRead);
        case zip::ZipCentralRead::VarShort:
            throw EZipFront(DS_CENameLen);
        default:
            throw EZipFront(DS_CEHWrongSig);
        }
        each(r, in(at, static_cast<size_t>(r.next - at)));
        at = r.next;
    }
}

pvcommon::zip::ZipLocalEntry readLocalEntry(const pvcommon::zip::Fetch& in, int64_t offset,
                                            int64_t packedSize, int64_t limit, int descriptorError) {
    namespace zip = pvcommon::zip;
    if (offset < 0 || packedSize < 0 || limit < offset) throw EZipFront(DS_LOHBadRead);
    zip::ZipLocalEntry e;
    switch (zip::ReadZipLocalEntry(in, static_cast<uint64_t>(offset), static_cast<uint64_t>(packedSize),
                                   static_cast<uint64_t>(limit), e)) {
    case zip::ZipEntryRead::Entry:
        return e;
    case zip::ZipEntryRead::NoHeader:
        throw EZipFront(DS_LOHWrongSig);
    case zip::ZipEntryRead::Short:
        throw EZipFront(DS_LOHBadRead);
    case zip::ZipEntryRead::VarShort:
        throw EZipFront(DS_LONameLen);
    case zip::ZipEntryRead::DataOut:
        throw EZipFront(DS_ZipData);
    case zip::ZipEntryRead::DescriptorOut:
        break;
    }
    throw EZipFront(descriptorError);
}

int spanLabelNumber(const std::string& label) {
    static const std::string kPrefix = "PKBACK# ";
    if (label.size() < kPrefix.size() + 3 || label.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
    int n = 0;
    for (size_t i = kPrefix.size(); i < kPrefix.size() + 3; ++i) {
        if (label[i] < '0' || label[i] > '9') return 0;
        n = n * 10 + (label[i] - '0');
    }
    for (size_t i = kPrefix.size() + 3; i < label.size(); ++i)
        if (label[i] != ' ') return 0;
    return n;
}

void refuseZip64() {
    EZipFront e(DS_EOCBadWrite);
    e.Message = "Zip64 archives (more than 65,535 entries, or over 4 GiB) cannot be written";
    throw e;
}

} // namespace zipfront::io

// ---- Drive ----

// The drive's root, label, serial and space. A fixed drive is always ready; a removable
// one (an emulated drive) must hold a readable medium.
void TZipFront::ReadDriveState(const std::string& path) {
    FDrive = platform::volumeRoot(path);
    FVolumeName.clear();
    FVolumeSerial = 0;
    FFreeBytes = FTotalBytes = 0;
    platform::VolumeInfo info;
    if (platform::volumeInformation(path, info)) {
        FVolumeName = info.label;
        FVolumeSerial = info.serial;
    } else if (platform::driveKind(path) == platform::DriveKind::Removable) {
        throw EZipFront(DS_DriveNoMount, FDrive);
    }
    platform::VolumeSpace space;
    if (platform::volumeFreeSpace(path, space)) {
        FFreeBytes = space.freeBytes;
        FTotalBytes = space.totalBytes;
    }
}

// ---- Directory ----

void TZipContents::clear() {
    decltype(slots_)().swap(slots_); // the room goes too: the next listing may be small
    decltype(bytes_)().swap(bytes_);
}

void TZipContents::push_back(const ZipDirEntry& e) {
    Slot s;
    s.at = bytes_.size();
    s.nameLength = static_cast<uint32_t>(e.FileName.size());
    s.commentLength = static_cast<uint32_t>(e.FileComment.size());
    s.fields = e;
    s.encrypted = e.Encrypted;
    s.hasExtra = e.ExtraData.has_value();
    s.extraLength = s.hasExtra ? static_cast<uint32_t>(e.ExtraData->size()) : 0;
    bytes_.insert(bytes_.end(), e.FileName.begin(), e.FileName.end());
    if (e.ExtraData) bytes_.insert(bytes_.end(), e.ExtraData->begin(), e.ExtraData->end());
    bytes_.insert(bytes_.end(), e.FileComment.begin(), e.FileComment.end());
    slots_.push_back(s);
}

ZipDirEntry TZipContents::operator[](size_t i) const {
    const Slot& s = slots_[i];
    ZipDirEntry e;
    static_cast<ZipCentralFields&>(e) = s.fields;
    const char* p = bytes_.data() + s.at;
    e.FileName.assign(p, s.nameLength);
    p += s.nameLength;
    if (s.hasExtra) {
        e.ExtraData.emplace(p, p + s.extraLength);
        p += s.extraLength;
    }
    e.FileComment.assign(p, s.commentLength);
    e.Encrypted = s.encrypted;
    return e;
}

ZipDirEntry TZipContents::at(size_t i) const {
    if (i >= slots_.size()) throw std::out_of_range("TZipContents::at");
    return (*this)[i];
}

void TZipFront::List() {
    ZipContents.clear();
    FEOCOffset = FCentralDirOffset = FLogicalSize = FPhysicalSize = 0;
    SFXOffset = 0;
    FZipComment.clear();
    FIsSpanned = false;
    FWrongZipStruct = false;
    FSetLast.clear();
    FTotalDisks = 0;
    DirOnlyCount = 0;
    if (FZipFileName.empty() || !platform::fileExists(FZipFileName)) {
        if (auto h = OnDirUpdate) h(*this);
        return;
    }
    try {
        ListInner();
    } catch (const EZipFront& e) {
        ShowExceptionError(e);
    } catch (const std::bad_alloc&) {
        ShowZipMessage(GE_NoMem);
    } catch (const std::exception& e) {
        ShowZipMessage(LI_ErrorUnknown, e.what());
    }
    if (auto h = OnDirUpdate) h(*this);
}

void TZipFront::ListInner() {
    namespace zip = pvcommon::zip;
    ReadDriveState(FZipFileName);
    FileHandle f(platform::openFile(FZipFileName, platform::OpenMode::Read));
    // Listing reads in raising mode, where a file that cannot be opened counts as missing.
    if (f.fd < 0) throw EZipFront(DS_NoInFile);
    FSetLast = FZipFileName;
    if (!FindEndRecord(f.fd, false)) {
        // On a fixed drive every part of a set is there: one chosen by another of its parts
        // lists from the last part.
        const std::string last = platform::driveKind(FZipFileName) == platform::DriveKind::Removable
                                     ? std::string()
                                     : FindLastPart(FZipFileName);
        FileHandle l(last.empty() ? platform::kInvalidHandle
                                  : platform::openFile(last, platform::OpenMode::Read));
        if (l.fd >= 0 && FindEndRecord(l.fd, false)) {
            std::swap(f.fd, l.fd);
            FSetLast = last;
        } else {
            FindEndRecord(f.fd, true); // raises what the chosen file is
        }
    }
    FTotalDisks = FDiskNr;
    // A directory that starts on an earlier disk of a set is read from the disks.
    const bool fromSet = FDiskNr != FCentralDiskNr;
    std::vector<uint8_t> setDir;
    int64_t start = FDirEnd - FCentralSize;
    if (fromSet) {
        setDir = ReadSpannedCentral();
        start = FCentralOffsetStored;
    }
    if (start < 0) throw EZipFront(LI_ReadZipError);
    FCentralDirOffset = start;
    if (!fromSet && FCentralOffsetStored != start) {
        FWrongZipStruct = true;
        ShowZipMessage(LI_WrongZipStruct);
    }
    SFXOffset = FLogicalSize == 22 ? 0 : FLogicalSize;
    FileFetch file(f.fd);
    const zip::Fetch in = fromSet ? memoryFetch(setDir, static_cast<uint64_t>(start)) : file.fetch();
    auto clamp32 = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, zip::k32Max)); };
    int seq = 0;
    // Room for the records and their names, as far as the directory can hold them.
    const auto dirSize = static_cast<uint64_t>(std::max<int64_t>(FCentralSize, 0));
    const uint64_t fits = std::min<uint64_t>(FTotalEntries, dirSize / zip::kCentralSize);
    ZipContents.reserve(static_cast<size_t>(fits), static_cast<size_t>(dirSize - fits * zip::kCentralSize));
    ZipDirEntry e; // one entry at a time, its room kept
    walkCentral(in, static_cast<uint64_t>(start), FTotalEntries,
                [&](const zip::ZipCentralRecord& r, pvcommon::Bytes) {
                    ++seq;
                    const zip::ZipCentralHeader& h = r.header;
                    e.MadeByVersion = static_cast<uint8_t>(h.versionMadeBy & 0xFF);
                    e.HostVersionNo = static_cast<uint8_t>(h.versionMadeBy >> 8);
                    e.VersionNeeded = h.versionNeeded;
                    e.Flag = h.flags;
                    e.CompressionMethod = h.method;
                    e.FileTime = static_cast<uint16_t>(h.dosDateTime & 0xFFFF);
                    e.FileDate = static_cast<uint16_t>(h.dosDateTime >> 16);
                    e.CRC32 = h.crc32;
                    e.CompressedSize = clamp32(h.packedSize);
                    e.UncompressedSize = clamp32(h.size);
                    e.FileNameLength = h.nameLength;
                    e.ExtraFieldLength = h.extraLength;
                    e.FileCommentLen = h.commentLength;
                    e.StartOnDisk = static_cast<uint16_t>(std::min<uint32_t>(h.diskNumber, 0xFFFF));
                    e.IntFileAttrib = h.internalAttr;
                    e.ExtFileAttrib = h.externalAttr;
                    e.RelOffLocalHdr = clamp32(h.localOffset);
                    FVersionMadeBy0 = e.MadeByVersion;
                    FHostNum = e.HostVersionNo;
                    e.FileName = ListedName(r);
                    e.Encrypted = (e.Flag & 1) != 0;
                    if (r.extra.empty())
                        e.ExtraData.reset();
                    else if (e.ExtraData)
                        e.ExtraData->assign(r.extra.begin(), r.extra.end());
                    else
                        e.ExtraData.emplace(r.extra.begin(), r.extra.end());
                    e.FileComment.clear();
                    if (!r.comment.empty()) e.FileComment = ConvertOemToAnsi(r.comment, e.Flag);
                    SFXOffset = std::min<int64_t>(SFXOffset, e.RelOffLocalHdr);
                    if (UseDirOnlyEntries || e.FileName.empty() || e.FileName.back() != '/') {
                        ZipContents.push_back(e);
                        if (auto handler = OnNewName) handler(*this, seq, e);
                    } else {
                        ++DirOnlyCount;
                    }
                });
}

// ---- Archive comment ----

std::string TZipFront::Comment() const {
    return ConvertOemToAnsi(FZipComment);
}

// The new archive (everything up to the end record, the end record with the new comment
// length, the comment) is written beside the old one and renamed over it, so a failure
// never leaves a half-rewritten archive.
void TZipFront::SetComment(const std::string& comment) {
    const std::string stored = comment.empty() ? std::string() : ConvertAnsiToOem(comment);
    if (stored.size() > 0xFFFF) {
        // The length field has 16 bits: a longer comment is refused, never cut or wrapped.
        ShowZipMessage(DS_EOCBadWrite, "\nThe comment is longer than 65535 bytes");
        return;
    }
    bool rewriting = false, changedMeanwhile = false;
    try {
        if (FZipFileName.empty()) throw EZipFront(DS_NoInFile);
        // The end record of a set chosen by another of its parts stands in the last part.
        const std::string file = FSetLast.empty() ? FZipFileName : FSetLast;
        // Another writer (a second run, the engine) finishes first; the end record is then
        // looked for again in what it wrote, not taken from the listing made before.
        const platform::ArchiveLock lock(file);
        FileHandle in;
        in.fd = platform::openFile(file, platform::OpenMode::Read);
        if (in.fd < 0) throw EZipFront(DS_FileOpen);
        const int64_t listedEnd = FEOCOffset, listedDir = FCentralSize;
        const uint64_t listedEntries = FTotalEntries;
        rewriting = true; // from here on what was listed may no longer be what is there
        FindEndRecord(in.fd, true, false);
        changedMeanwhile =
            FEOCOffset != listedEnd || FCentralSize != listedDir || FTotalEntries != listedEntries;
        FZipComment = stored;
        uint8_t end[22];
        if (FEOCOffset < 0 || !platform::readAt(in.fd, FEOCOffset, end, 22)) throw EZipFront(DS_FailedSeek);
        if (GetLE32(end) != kEndSig) throw EZipFront(DS_EOCBadRead);
        end[20] = static_cast<uint8_t>(stored.size());
        end[21] = static_cast<uint8_t>(stored.size() >> 8);
        std::string dir =
            file.rfind('/') == std::string::npos ? "." : file.substr(0, std::max<size_t>(file.rfind('/'), 1));
        // Without a name until it replaces the archive: a killed process leaves nothing.
        platform::PendingFile out;
        if (!out.create(dir, ".zipcmt", ".tmp")) throw EZipFront(DS_NoTempFile);
        std::vector<uint8_t> buf(1 << 16);
        for (int64_t at = 0; at < FEOCOffset;) {
            const int64_t n = std::min<int64_t>(FEOCOffset - at, static_cast<int64_t>(buf.size()));
            if (!platform::readAt(in.fd, at, buf.data(), n)) throw EZipFront(DS_FailedSeek);
            if (platform::writeFile(out.fd(), buf.data(), n) != n) throw EZipFront(DS_NoWrite);
            at += n;
        }
        if (platform::writeFile(out.fd(), end, 22) != 22) throw EZipFront(DS_EOCBadWrite);
        const auto clen = static_cast<int64_t>(stored.size());
        if (platform::writeFile(out.fd(), stored.data(), clen) != clen) throw EZipFront(DS_NoWrite);
        const int mode = platform::fileMode(file);
        if (!platform::syncFile(out.fd())) throw EZipFront(DS_NoWrite);
        if (mode >= 0) platform::setFileMode(out.fd(), mode);
        if (!out.commit(file)) throw EZipFront(DS_NoWrite);
        FLogicalSize = FPhysicalSize = FEOCOffset + 22 + clen;
    } catch (const EZipFront& e) {
        ShowExceptionError(e);
        FZipComment.clear();
        if (rewriting) List();
        return;
    } catch (const std::bad_alloc&) {
        ShowZipMessage(GE_NoMem);
        FZipComment.clear();
        if (rewriting) List();
        return;
    } catch (const std::exception& e) {
        ShowZipMessage(DS_UnknownError, e.what());
        FZipComment.clear();
        if (rewriting) List();
        return;
    }
    // The entries shown were listed before another writer changed the archive.
    if (changedMeanwhile) List();
}

// ---- Spec syntax ----

TAddSpec ParseAddSpec(const std::string& line, const std::string& recordPassword, int32_t recordEncrypt,
                      uint16_t recordRecurse) {
    TAddSpec s;
    s.Spec = line;
    s.Recurse = recordRecurse;
    if (!s.Spec.empty() && s.Spec[0] == '>') {
        s.Recurse = 65535;
        s.Spec.erase(0, 1);
    } else if (!s.Spec.empty() && s.Spec[0] == '|') {
        s.Recurse = 0;
        s.Spec.erase(0, 1);
    }
    if (!recordPassword.empty()) s.Password = recordPassword;
    s.Encrypt = recordEncrypt;
    const auto lt = s.Spec.find('<');
    if (lt != std::string::npos) {
        const std::string after = s.Spec.substr(lt + 1);
        s.Spec.erase(lt);
        if (!after.empty()) {
            s.Password = after;
            s.Encrypt = 65535;
        } else {
            s.Password.reset();
            s.Encrypt = 0;
        }
    }
    return s;
}

std::string StoreSuffixList(AddStoreExts exts) {
    static const char* const kExt[] = {"gif", "png", "z",   "zip", "zoo", "arc",
                                       "lzh", "arj", "taz", "tgz", "lha", "exe"};
    std::string list;
    for (int i = 0; i <= assEXE; ++i)
        if (exts.has(static_cast<AddStoreSuffixEnum>(i))) list += std::string(".") + kExt[i] + ":";
    if (!list.empty()) list.pop_back();
    return list;
}
