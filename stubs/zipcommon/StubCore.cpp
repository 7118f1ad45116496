#include "stubs/zipcommon/StubCore.h"

#include "platform/codepage.h"
#include "common/ZipDirectory.h"
#include "common/ZipUnicodeName.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace zipstub {

// ---- Callback ----

namespace {
// The callback's arguments are 32-bit: a size of 5,000,000,000 reaches it as INT32_MAX rather than
// a wrapped value.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
} // namespace

Reporter::Reporter(TZipCallback cb, void* handle, void* caller) : cb_(cb) {
    rec_.Handle = handle;
    rec_.Caller = caller;
    rec_.Version = 160;
}

// Without a callback every report answers 0. The text is cleared and cut to one byte less than the
// field, so it always ends in a zero byte; an answer of -1 cancels only where mayCancel is set.
int32_t Reporter::call(int32_t action, int32_t a1, int32_t a2, std::string_view text, bool mayCancel) {
    if (!cb_) return 0;
    rec_.ActionCode = action;
    rec_.Arg1 = a1;
    rec_.Arg2 = a2;
    std::memset(rec_.Text, 0, sizeof(rec_.Text));
    if (!text.empty()) std::memcpy(rec_.Text, text.data(), std::min(text.size(), sizeof(rec_.Text) - 1));
    int32_t r = cb_(&rec_);
    if (r == -1 && mayCancel) throw StubCancel{};
    return r;
}

// Sends the total size once; later calls do nothing, and error and end rely on the flag to send a
// zero total first.
void Reporter::start(int64_t totalSize) {
    if (started_) return;
    started_ = true;
    call(zcaTotalSize, 0, clamp32(totalSize), {}, true);
}

void Reporter::totalFiles(int64_t n) {
    call(zcaTotalFiles, 0, clamp32(n), {}, true);
}
void Reporter::newFile(const std::string& name, int64_t size) {
    call(zcaNewFile, 0, clamp32(size), name, true);
}
void Reporter::progress(int64_t bytes) {
    call(zcaProgress, 0, clamp32(bytes), {}, true);
}
void Reporter::info(const std::string& text) {
    call(zcaMessage, 0, 0, text, true);
}

// Passing mayCancel false keeps this noexcept: a -1 from the callback cannot throw here. The zero
// total size makes the callback see a start before any message.
void Reporter::error(int32_t code, const std::string& text) noexcept {
    if (!started_) {
        started_ = true;
        call(zcaTotalSize, 0, 0, {}, false);
    }
    call(zcaMessage, code, 0, text, false);
}

void Reporter::end() noexcept {
    if (!started_) {
        started_ = true;
        call(zcaTotalSize, 0, 0, {}, false);
    }
    call(zcaEndOfBatch, 0, 0, {}, false);
}

// The callback answers in the record: Arg1 of 1 accepts, Arg2 returns the repeat count even on a
// refusal, and Text holds the password. The last byte is zeroed because the callback may fill the
// whole field; an empty password counts as none.
std::optional<std::string> Reporter::askPassword(const std::string& forFile, bool adding, int32_t& repeat) {
    call(zcaPassword, adding ? 1 : 0, repeat, forFile, true);
    repeat = rec_.Arg2;
    if (rec_.Arg1 != 1) return std::nullopt;
    rec_.Text[sizeof(rec_.Text) - 1] = 0;
    std::string pw(rec_.Text);
    if (pw.empty()) return std::nullopt;
    return pw;
}

int32_t Reporter::crcError(const std::string& name, uint32_t found, uint32_t expected) {
    call(zcaCrcError, static_cast<int32_t>(found), static_cast<int32_t>(expected), name, true);
    return rec_.Arg1;
}

bool Reporter::overwrite(const std::string& name, bool diskFileOlder, bool deflt) {
    call(zcaOverwrite, diskFileOlder ? 1 : 0, deflt ? 1 : 0, name, true);
    // Only the low byte of the answer counts: 0x100 reads as no.
    return (rec_.Arg2 & 0xFF) != 0;
}

void Reporter::skipped(const std::string& name, UnZipSkipTypes type, int32_t code) {
    call(zcaSkipped, code, type, name, true);
}

// A path that would not fit with its zero byte is sent empty, with Arg2 set to 1 to say so.
void Reporter::writtenTo(const std::string& path, bool replaced) {
    const bool fits = path.size() < sizeof(rec_.Text);
    call(zcaWrittenTo, replaced ? 1 : 0, fits ? 0 : 1, fits ? std::string_view(path) : std::string_view(),
         true);
}

// Keeps the old name unless the callback answers 1 with a non-empty text.
std::string Reporter::newName(const std::string& name) {
    call(zcaNewName, 0, 0, name, true);
    if (rec_.Arg1 != 1) return name;
    rec_.Text[sizeof(rec_.Text) - 1] = 0;
    std::string n(rec_.Text);
    return n.empty() ? name : n;
}

// ---- Names ----

std::string CentralRec::displayName() const {
    namespace zip = pvcommon::zip;
    // The stored name follows the 46-byte fixed part of the central record.
    const pvcommon::Bytes stored{record + 46, nameLength};
    std::optional<std::string> unicode;
    // A Unicode name found in the extra field wins over the stored bytes; otherwise flag bit 11
    // (0x800) says whether the stored name is UTF-8.
    if (extraLength > 0) unicode = zip::zipUnicodeName(stored, extra());
    std::string n = unicode ? platform::decodeArchiveName(*unicode, true)
                            : platform::decodeArchiveName(name(), (flags & 0x800) != 0);
    std::replace(n.begin(), n.end(), '\\', '/');
    return n;
}

// Examples: "a/b/c" gives "a/b", "/a" gives "/", and "a" gives ".".
std::string dirName(const std::string& path) {
    auto s = path.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

std::string baseName(const std::string& path) {
    auto s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// ---- Times ----

// ---- Reading ----

void readExact(int fd, int64_t pos, void* buf, int64_t n) {
    if (n > 0 && !platform::readAt(fd, pos, buf, n))
        throw StubError(kErrRead, "Unexpected end of the zip file");
}

// fetch_ is the adapter the shared zip walk reads through; an offset past the end gives no bytes
// instead of an error.
ArchiveView::ArchiveView(int fd, int64_t fileSize, size_t window)
    : fd_(fd), size_(fileSize), window_(window), fetch_([this](uint64_t offset, size_t count) {
          return offset > static_cast<uint64_t>(size_) ? pvcommon::Bytes{}
                                                       : at(static_cast<int64_t>(offset), count);
      }) {}

// Answers from the cached window when the whole range lies in it; otherwise reads max(n, window)
// bytes from pos, clipped at the end of the file. With a 64 KiB window, at(100, 10) loads bytes
// from 100 on, and a later at(200, 10) costs no read. The returned view lives only until the next
// miss, since the buffer is reused and only grows.
pvcommon::Bytes ArchiveView::at(int64_t pos, size_t n) {
    if (pos < 0 || pos >= size_) return {};
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - pos));
    if (pos >= start_ && static_cast<uint64_t>(pos - start_) + n <= have_)
        return {buf_.get() + (pos - start_), n};
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(std::max(n, window_)), size_ - pos));
    if (want > cap_) {
        buf_.reset(new uint8_t[want]);
        cap_ = want;
    }
    // Cleared before the read, so a failed read leaves no stale window behind.
    have_ = 0;
    const int64_t got = platform::readUpToAt(fd_, pos, buf_.get(), static_cast<int64_t>(want));
    if (got <= 0) return {};
    start_ = pos;
    have_ = static_cast<size_t>(got);
    return {buf_.get(), std::min(n, have_)};
}

pvcommon::Bytes ArchiveView::exact(int64_t pos, size_t n) {
    const pvcommon::Bytes b = at(pos, n);
    if (b.size() < n) throw StubError(kErrRead, "Unexpected end of the zip file");
    return b;
}

CentralRec ZipDir::entry(size_t i) const {
    // records[i] is the record's offset in the in-memory directory; fields are read at their fixed
    // little-endian positions.
    const uint8_t* p = cd.get() + records[i];
    CentralRec e;
    e.record = p;
    e.madeBy = GetLE16(p + 4);
    e.flags = GetLE16(p + 8);
    e.method = GetLE16(p + 10);
    e.time = GetLE16(p + 12);
    e.date = GetLE16(p + 14);
    e.crc = GetLE32(p + 16);
    e.csize = GetLE32(p + 20);
    e.usize = GetLE32(p + 24);
    e.nameLength = GetLE16(p + 28);
    e.extraLength = GetLE16(p + 30);
    e.commentLength = GetLE16(p + 32);
    e.extAttr = GetLE32(p + 38);
    // shift accounts for bytes before the zip that the recorded offsets do not count.
    e.localPos = static_cast<int64_t>(GetLE32(p + 42)) + shift;
    e.overlaps = shared[i];
    return e;
}

namespace {

// A local record takes at least its 30-byte header and its packed data; an entry whose
// record starts inside another's (or at the same place) shares its data. A directory in the
// order of the data (the usual case) is checked in one pass; another is sorted first.
void markOverlaps(ZipDir& d) {
    const size_t n = d.count();
    const auto begin = [&d](size_t i) { return GetLE32(d.cd.get() + d.records[i] + 42) + d.shift; };
    const auto end = [&d, &begin](size_t i) {
        return begin(i) + 30 + static_cast<int64_t>(GetLE32(d.cd.get() + d.records[i] + 20));
    };
    d.shared.assign(n, false);
    bool sorted = true;
    for (size_t k = 1; k < n && sorted; ++k) sorted = begin(k - 1) <= begin(k);
    if (sorted) {
        size_t widest = 0;
        int64_t widestEnd = n ? end(0) : 0;
        for (size_t k = 1; k < n; ++k) {
            const int64_t e = end(k);
            // widestEnd is the furthest end reached so far. With records spanning 0 to 100 and 50
            // to 80, the second starts before 100, so both are marked; a third at 90 is marked
            // together with the first, which still reaches furthest.
            if (begin(k) < widestEnd) d.shared[k] = d.shared[widest] = true;
            if (e > widestEnd) {
                widest = k;
                widestEnd = e;
            }
        }
        return;
    }
    // Out of order, the ranges go to the shared routine and its flags are copied back by index.
    std::vector<pvcommon::zip::ZipClaim> claims;
    claims.reserve(n);
    for (size_t i = 0; i < n; ++i)
        claims.push_back({static_cast<uint64_t>(begin(i)), static_cast<uint64_t>(end(i)), 0, i, false});
    pvcommon::zip::MarkSharedClaims(claims);
    for (const auto& c : claims)
        if (c.shared) d.shared[c.index] = true;
}

} // namespace

// The end record and the central records are read by the shared zip walk
// (common/ZipDirectory.h); bytes appended after the zip are allowed. The directory is read
// in one piece and stays: each entry keeps where its record lies.
ZipDir readZipDir(int fd) {
    namespace zip = pvcommon::zip;
    ZipDir d;
    d.fileSize = platform::fileSize(fd);
    if (d.fileSize < 0) throw StubError(kErrRead, "Cannot read the size of the zip file");
    // 22 bytes is the smallest end of central directory record.
    if (d.fileSize < 22) throw StubError(kErrFormat, "This is not a zip file (too short)");
    std::vector<uint8_t> window;
    const zip::Fetch fromFile = [&](uint64_t offset, size_t count) {
        window.resize(count);
        readExact(fd, static_cast<int64_t>(offset), window.data(), static_cast<int64_t>(count));
        return pvcommon::Bytes(window);
    };
    const auto found =
        zip::FindZipEnd(fromFile, static_cast<uint64_t>(d.fileSize), zip::kMaxEndComment, true);
    if (!found) throw StubError(kErrFormat, "This is not a zip file (no end of central directory)");
    // A zip of more than 65,535 entries keeps its count in the zip64 end record.
    const auto er = zip::ResolveZipEnd(fromFile, *found);
    if (!er) throw StubError(kErrFormat, "The zip64 end of central directory is damaged");
    const auto endPos = static_cast<int64_t>(er->directoryEnd);
    if (er->thisDisk != 0 || er->centralDisk != 0)
        throw StubError(kErrSpanned, "This is a disk of a spanned archive; join the set first");
    if (er->beyond32()) throw StubError(kErrFormat, "Zip64 archives over 4 GiB are not supported");
    const auto cdSize = static_cast<int64_t>(er->centralSize),
               cdOffset = static_cast<int64_t>(er->centralOffset);
    if (cdSize > endPos) throw StubError(kErrFormat, "The central directory size exceeds the file");
    d.cdPos = endPos - cdSize;
    d.cdSize = cdSize;
    if (d.cdPos < cdOffset) throw StubError(kErrFormat, "The central directory offset is wrong");
    // The directory should end where the end record begins; shift is how far the file has moved
    // it. Recorded at 1,000 but found at 1,500 gives shift 500, which is added to every local
    // offset; a directory found earlier than recorded is refused.
    d.shift = d.cdPos - cdOffset;
    d.comment = found->comment;
    window = {};

    const auto cdBytes = static_cast<size_t>(d.cdSize);
    d.cd = platform::makeLargeBytes(cdBytes); // read into whole: not cleared first
    readExact(fd, d.cdPos, d.cd.get(), d.cdSize);
    const pvcommon::Bytes cd(d.cd.get(), cdBytes);
    // The walk reads the directory in memory: a record cut by its end is cut by the walk.
    const auto fromDir = [cd](uint64_t offset, size_t count) {
        if (offset >= cd.size()) return pvcommon::Bytes{};
        return cd.subspan(static_cast<size_t>(offset), std::min<size_t>(count, cd.size() - offset));
    };
    // Every record takes 46 bytes at least: a count the directory cannot hold sizes nothing.
    const auto room = static_cast<size_t>(std::min<uint64_t>(er->entries, cdBytes / 46));
    d.records.reserve(room);
    uint64_t at = 0;
    d.zipStart = d.cdPos;
    zip::ZipCentralRecord r;
    pvcommon::Bytes var;
    for (uint64_t i = 0; i < er->entries; ++i) {
        switch (zip::ReadZipCentralFixed(fromDir, at, r, var)) {
        case zip::ZipCentralRead::Record:
            break;
        case zip::ZipCentralRead::Short:
            throw StubError(kErrFormat, "Central directory is truncated");
        case zip::ZipCentralRead::VarShort:
            throw StubError(kErrFormat, "Central header runs past the directory");
        default:
            throw StubError(kErrFormat, "A central header signature is wrong");
        }
        if (r.zip64) throw StubError(kErrFormat, "Zip64 entries are not supported");
        const int64_t localPos = static_cast<int64_t>(r.header.localOffset) + d.shift;
        // Each local header's 30 fixed bytes must lie before the directory.
        if (localPos + 30 > d.cdPos) throw StubError(kErrFormat, "A local header offset is wrong");
        d.zipStart = std::min(d.zipStart, localPos);
        d.records.push_back(static_cast<uint32_t>(at));
        at = r.next;
    }
    markOverlaps(d);
    return d;
}

// Local header: signature (4), needed (2), flags (2), method (2), time (2), date (2),
// CRC (4), packed (4), size (4), name length (2), extra length (2); name; extra; data;
// with flag bit 3 a descriptor: [signature] CRC, packed, size.
LocalSpan ArchiveView::localSpan(const ZipDir& dir, const CentralRec& e) {
    namespace zip = pvcommon::zip;
    // Reuses the view's own entry record between calls.
    zip::ZipLocalEntry& entry = local_;
    // A header may not start past the directory; the walk is bounded by cdPos, so data and
    // descriptor must also end before it.
    if (e.localPos < 0 || e.localPos > dir.cdPos) throw StubError(kErrRead, "Unexpected end of the zip file");
    switch (zip::ReadZipLocalEntry(fetch_, static_cast<uint64_t>(e.localPos), e.csize,
                                   static_cast<uint64_t>(dir.cdPos), entry)) {
    case zip::ZipEntryRead::Entry:
        break;
    case zip::ZipEntryRead::NoHeader:
        throw StubError(kErrFormat, "A local header signature is wrong");
    case zip::ZipEntryRead::Short:
    case zip::ZipEntryRead::VarShort:
        throw StubError(kErrRead, "Unexpected end of the zip file");
    case zip::ZipEntryRead::DataOut:
        throw StubError(kErrFormat, "Entry data runs into the central directory");
    case zip::ZipEntryRead::DescriptorOut:
        throw StubError(kErrFormat, "A data descriptor runs into the central directory");
    }
    // Offsets of the header, the data start, the data end and the end of the whole local record,
    // descriptor included.
    LocalSpan s;
    s.header = e.localPos;
    s.data = static_cast<int64_t>(entry.local.data);
    s.dataEnd = static_cast<int64_t>(entry.dataEnd);
    s.end = static_cast<int64_t>(entry.end);
    return s;
}

// ---- Writing ----

void ZipOut::write(const void* p, size_t n) {
    // Pending copies go out first, so bytes land in the order of the calls.
    flushCopy();
    if (n && platform::writeFile(fd_, p, static_cast<int64_t>(n)) != static_cast<int64_t>(n))
        throw StubError(kErrWrite, "Write error in the output file");
    pos_ += static_cast<int64_t>(n);
}

void ZipOut::copyFrom(int in, int64_t from, int64_t len) {
    if (len <= 0) return;
    // A range that continues the pending one on the same file only lengthens it: (fd, 0, 100) then
    // (fd, 100, 50) become one copy of 150 bytes.
    if (pendingLength_ > 0 && in == pendingFd_ && from == pendingFrom_ + pendingLength_) {
        pendingLength_ += len;
        return;
    }
    flushCopy();
    pendingFd_ = in;
    pendingFrom_ = from;
    pendingLength_ = len;
}

// Inside the kernel where the two files allow it; the rest through memory.
void ZipOut::flushCopy() {
    int64_t from = pendingFrom_, len = pendingLength_;
    // Cleared before copying, so the write calls in the fallback loop, which flush first, find
    // nothing pending and do not recurse.
    pendingLength_ = 0;
    while (len > 0) {
        const int64_t n = platform::copyFileData(pendingFd_, from, fd_, len);
        // A copy of zero bytes or an error ends the kernel path; whatever is left goes through a
        // buffer of at most 1 MiB.
        if (n <= 0) break;
        from += n;
        len -= n;
        pos_ += n;
    }
    if (len <= 0) return;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(len, 1 << 20)));
    while (len > 0) {
        const int64_t n = std::min<int64_t>(len, static_cast<int64_t>(buf.size()));
        readExact(pendingFd_, from, buf.data(), n);
        write(buf.data(), static_cast<size_t>(n));
        from += n;
        len -= n;
    }
}

void ZipOut::patch(int64_t at, const void* p, size_t n) {
    flushCopy();
    // Rewrites earlier bytes, then seeks back; pos_ does not change.
    const int64_t keep = pos_;
    if (platform::seekFile(fd_, at) != at ||
        platform::writeFile(fd_, p, static_cast<int64_t>(n)) != static_cast<int64_t>(n) ||
        platform::seekFile(fd_, keep) != keep)
        throw StubError(kErrWrite, "Write error in the output file");
}

void ZipOut::rewind(int64_t at) {
    flushCopy();
    if (!platform::truncateFile(fd_, at) || platform::seekFile(fd_, at) != at)
        throw StubError(kErrWrite, "Write error in the output file");
    pos_ = at;
}

void ZipOut::addCentral(pvcommon::Bytes raw, int64_t localOffset) {
    // 0xFFFFFFFF in an offset field marks zip64 in the zip format, so the largest plain offset is
    // one below it.
    if (localOffset > 0xFFFFFFFE)
        throw StubError(kErrTooBig, "The archive would exceed 4 GB (zip64 is not supported)");
    const size_t at = central_.size();
    central_.insert(central_.end(), raw.begin(), raw.end());
    // The output is one disk, and the record's offset is replaced by where the entry now lies.
    PutLE16(central_.data() + at + 34, 0); // disk number start
    PutLE32(central_.data() + at + 42, static_cast<uint32_t>(localOffset));
    ++centralCount_;
}

void ZipOut::finish(const std::string& comment) {
    // Likewise, 0xFFFF in the entry count marks zip64.
    if (centralCount_ > 0xFFFE) throw StubError(kErrTooBig, "Too many entries (zip64 is not supported)");
    flushCopy();
    const int64_t cdStart = pos_;
    const auto cdSize = static_cast<int64_t>(central_.size());
    if (cdStart > 0xFFFFFFFE || cdSize > 0xFFFFFFFE)
        throw StubError(kErrTooBig, "The archive would exceed 4 GB (zip64 is not supported)");
    // The comment is cut to 65,535 bytes, the most its 16-bit length field holds.
    const size_t clen = std::min<size_t>(comment.size(), 0xFFFF);
    uint8_t e[22] = {};
    PutLE32(e, kEndSig);
    PutLE16(e + 8, static_cast<uint32_t>(centralCount_));
    PutLE16(e + 10, static_cast<uint32_t>(centralCount_));
    PutLE32(e + 12, static_cast<uint32_t>(cdSize));
    PutLE32(e + 16, static_cast<uint32_t>(cdStart));
    PutLE16(e + 20, static_cast<uint32_t>(clen));
    // The directory, the end record and the comment leave in one write.
    central_.insert(central_.end(), e, e + 22);
    central_.insert(central_.end(), comment.begin(), comment.begin() + static_cast<std::ptrdiff_t>(clen));
    write(central_.data(), central_.size());
    // swap releases the memory, which clear would keep; the object can then collect another
    // directory.
    std::vector<uint8_t>().swap(central_);
    centralCount_ = 0;
}

TempOutput::TempOutput(const std::string& target) : target_(target) {
    if (!file_.create(dirName(target), ".pvzipst", ".tmp"))
        throw StubError(kErrCreate, "Temporary file could not be created in " + dirName(target) + ": " +
                                        std::strerror(errno));
}

// A failed sync discards the temporary file before reporting; a negative mode takes the platform
// default.
void TempOutput::commit(int mode, bool replace, bool sync) {
    if (sync && !platform::syncFile(file_.fd())) {
        file_.discard();
        throw StubError(kErrWrite, "Write error in the output file");
    }
    if (mode < 0) mode = platform::newFileMode();
    platform::setFileMode(file_.fd(), mode);
    if (file_.commit(target_, replace)) return;
    // Without replace, EEXIST means the target appeared after the work began.
    if (!replace && errno == EEXIST)
        throw StubError(kErrWrite,
                        "Another program made " + target_ + " while it was written; nothing was stored");
    throw StubError(kErrWrite, "Cannot replace " + target_ + ": " + std::strerror(errno));
}

} // namespace zipstub
