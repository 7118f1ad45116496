/*
 * Parses and writes the zip container's fixed records, finds and widens the end records, and reads
 * local headers and whole local entries. Each record's layout is one template over its fields. Run
 * with FieldReader it fills the fields from bytes, and run with FieldWriter it puts them into
 * bytes, so both directions share one field order. FindZipEnd locates the end record in the file's
 * tail, and ResolveZipEnd then widens its numbers from a zip64 end record when a locator stands in
 * front of it. Every read goes through a Fetch callback or a LeReader whose failure is sticky, so
 * a truncated record gives an empty result rather than a read past the span.
 */
#include "common/ZipDirectory.h"

#include <algorithm>
#include <cstring>

namespace pvcommon {

Bytes LeReader::zstring() noexcept {
    if (!ok_) return {};
    const std::uint8_t* begin = in_.data() + pos_;
    // At pos_ == size the count is zero, so memchr finds nothing and the read fails.
    const void* z = std::memchr(begin, 0, in_.size() - pos_);
    if (z == nullptr) {
        ok_ = false;
        return {};
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - begin);
    auto s = in_.subspan(pos_, n);
    // The extra 1 consumes the zero byte, which the span leaves out: "ab\0" gives a 2-byte span
    // and moves pos_ by 3.
    pos_ += n + 1;
    return s;
}

} // namespace pvcommon

namespace pvcommon::zip {

namespace {

// Each record's layout is written once, as a function over its fields, and serves both
// directions: FieldReader fills the fields from bytes, FieldWriter puts them into bytes.
struct FieldReader {
    LeReader r;
    // A read past the end stores 0 and sets the reader's sticky flag, which readRecord checks once
    // after all fields.
    template <class T> void u16(T& v) { v = static_cast<T>(r.u16()); }
    template <class T> void u32(T& v) { v = static_cast<T>(r.u32()); }
};

struct FieldWriter {
    std::uint8_t* p;
    void u16(std::uint32_t v) {
        PutLE16(p, v);
        p += 2;
    }
    // Central sizes and offsets are 64-bit in memory, and only their low 32 bits are written.
    void u32(std::uint64_t v) {
        PutLE32(p, static_cast<std::uint32_t>(v));
        p += 4;
    }
};

// After the signature: a local header, which a central header repeats after the version
// that made it.
template <class IO, class H> void localFields(IO& io, H& h) {
    // The calls follow the byte layout. In a local header these fields start at offset 4, and in a
    // central header at offset 6, after versionMadeBy.
    io.u16(h.versionNeeded);
    io.u16(h.flags);
    io.u16(h.method);
    io.u32(h.dosDateTime);
    io.u32(h.crc32);
    io.u32(h.packedSize);
    io.u32(h.size);
    io.u16(h.nameLength);
    io.u16(h.extraLength);
}

template <class IO, class H> void centralFields(IO& io, H& h) {
    io.u16(h.versionMadeBy);
    localFields(io, h);
    io.u16(h.commentLength);
    io.u16(h.diskNumber);
    io.u16(h.internalAttr);
    io.u32(h.externalAttr);
    io.u32(h.localOffset);
}

template <class IO, class H> void endFields(IO& io, H& e) {
    io.u16(e.thisDisk);
    io.u16(e.centralDisk);
    io.u16(e.entriesThisDisk);
    io.u16(e.entries);
    io.u32(e.centralSize);
    io.u32(e.centralOffset);
    io.u16(e.commentLength);
}

std::string Text(Bytes b) {
    return std::string(b.begin(), b.end());
}

template <class H>
std::optional<H> readRecord(Bytes in, std::uint32_t sig, void (*fields)(FieldReader&, H&)) {
    FieldReader io{LeReader{in}};
    // A wrong signature gives nullopt before any field is read.
    if (io.r.u32() != sig) return std::nullopt;
    H h;
    fields(io, h);
    // One check after all fields is enough because the reader's failure is sticky.
    if (!io.r.ok()) return std::nullopt;
    return h;
}

template <class H>
void writeRecord(const H& h, std::uint32_t sig, std::uint8_t* out, void (*fields)(FieldWriter&, const H&)) {
    // No bounds are checked: `out` must have room for the record's kSize bytes.
    FieldWriter io{out};
    io.u32(sig);
    fields(io, h);
}

} // namespace

std::optional<ZipLocalHeader> parseZipLocal(Bytes in) {
    return readRecord<ZipLocalHeader>(in, kLocalSig, localFields);
}
std::optional<ZipCentralHeader> parseZipCentral(Bytes in) {
    return readRecord<ZipCentralHeader>(in, kCentralSig, centralFields);
}
std::optional<ZipEndRecord> parseZipEnd(Bytes in) {
    return readRecord<ZipEndRecord>(in, kEndSig, endFields);
}

void putZipLocal(const ZipLocalHeader& h, std::uint8_t* out) {
    writeRecord(h, kLocalSig, out, localFields);
}
void putZipCentral(const ZipCentralHeader& h, std::uint8_t* out) {
    writeRecord(h, kCentralSig, out, centralFields);
}
void putZipEnd(const ZipEndRecord& e, std::uint8_t* out) {
    writeRecord(e, kEndSig, out, endFields);
}

std::optional<Bytes> findZipExtra(Bytes extra, std::uint16_t id) {
    LeReader r{extra};
    // Trailing bytes too few for a block header (1 to 3) end the search without failing it.
    while (r.left() >= 4) {
        const std::uint16_t blockId = r.u16();
        const std::uint16_t size = r.u16();
        Bytes data = r.bytes(size);
        if (!r.ok()) return std::nullopt;
        // The first block with a matching id wins.
        if (blockId == id) return data;
    }
    return std::nullopt;
}

bool applyZip64Extra(Bytes extra, ZipCentralHeader& h) {
    const bool needSize = h.size == k32Max, needPacked = h.packedSize == k32Max,
               needOffset = h.localOffset == k32Max, needDisk = h.diskNumber == 0xFFFF;
    if (!needSize && !needPacked && !needOffset && !needDisk) return true;
    auto block = findZipExtra(extra, kExtraZip64);
    if (!block) return false;
    LeReader r{*block};
    // The block holds values only for the fields that need them, in this order. With only
    // localOffset at k32Max, the block's first 8 bytes are the offset.
    if (needSize) h.size = r.u64();
    if (needPacked) h.packedSize = r.u64();
    if (needOffset) h.localOffset = r.u64();
    // In the block the disk number is 4 bytes, though the header stores it in 2.
    if (needDisk) h.diskNumber = r.u32();
    // A block too short leaves zeros in the fields read past its end and returns false.
    return r.ok();
}

bool IsTrailerSig(std::uint32_t sig) {
    return sig == kCentralSig || sig == kEndSig || sig == kEnd64Sig || sig == kEnd64LocatorSig ||
           sig == kDigitalSignatureSig;
}

std::optional<ZipEndFound> FindZipEnd(const Fetch& in, std::uint64_t fileSize, std::size_t maxComment,
                                      bool bytesAfter) {
    // The window covers the longest comment plus the record, and a smaller file is fetched whole
    // from offset 0.
    const std::uint64_t window = std::min<std::uint64_t>(fileSize, kMaxEndComment + kEndSize);
    Bytes b = in(fileSize - window, static_cast<std::size_t>(window));
    // The scan starts at the last place a whole record fits and goes backward, so the record
    // nearest the end wins. A window shorter than kEndSize is not scanned at all.
    for (std::size_t i = b.size() >= kEndSize ? b.size() - kEndSize + 1 : 0; i-- > 0;) {
        if (GetLE32(b.data() + i) != kEndSig) continue;
        auto end = parseZipEnd(b.subspan(i));
        if (!end) continue;
        const std::size_t commentEnd = i + kEndSize + end->commentLength;
        // The exact-end test rejects signature bytes that happen to lie inside a comment. With
        // bytesAfter, any record whose comment fits in the window qualifies.
        if (bytesAfter ? commentEnd > b.size() : commentEnd != b.size()) continue;
        ZipEndFound found;
        found.record = *end;
        // fileSize - window is where the window starts, which turns i back into a file offset.
        found.offset = fileSize - window + i;
        found.comment = Text(b.subspan(i + kEndSize, std::min<std::size_t>(end->commentLength, maxComment)));
        return found;
    }
    return std::nullopt;
}

std::optional<ZipDirectoryEnd> ResolveZipEnd(const Fetch& in, const ZipEndFound& end) {
    ZipDirectoryEnd d;
    const ZipEndRecord& e = end.record;
    d.thisDisk = e.thisDisk;
    d.centralDisk = e.centralDisk;
    d.entriesThisDisk = e.entriesThisDisk;
    d.entries = e.entries;
    d.centralSize = e.centralSize;
    d.centralOffset = e.centralOffset;
    d.directoryEnd = end.offset;
    // A file too short to hold a locator in front of the end record keeps the 16- and 32-bit
    // numbers.
    if (end.offset < kEnd64LocatorSize) return d;
    const std::uint64_t locatorAt = end.offset - kEnd64LocatorSize;
    LeReader loc{in(locatorAt, kEnd64LocatorSize)};
    // Without a locator signature the zip is a plain one: d is returned with zip64 false.
    if (loc.u32() != kEnd64LocatorSig) return d;
    const std::uint32_t recordDisk = loc.u32();
    const std::uint64_t stored = loc.u64();
    // A truncated locator, or one naming a disk other than the end record's, gives empty.
    if (!loc.ok() || recordDisk != e.thisDisk) return std::nullopt;
    // The record stands where the locator says, or -- when bytes in front of the zip moved
    // everything -- right in front of the locator.
    auto recordAt = [&](std::uint64_t at) -> std::optional<ZipDirectoryEnd> {
        // The record must fit whole in front of the locator.
        if (at > locatorAt || locatorAt - at < kEnd64Size) return std::nullopt;
        LeReader r{in(at, kEnd64Size)};
        // The size field must equal the gap up to the locator, less its own 12 bytes of signature
        // and size. A record at 1000 with the locator at 1056 must say 44, which ties the record
        // to this locator.
        if (r.u32() != kEnd64Sig || r.u64() != locatorAt - at - 12) return std::nullopt;
        // This skips the two version fields.
        r.skip(4);
        ZipDirectoryEnd z = d;
        z.thisDisk = r.u32();
        z.centralDisk = r.u32();
        z.entriesThisDisk = r.u64();
        z.entries = r.u64();
        z.centralSize = r.u64();
        z.centralOffset = r.u64();
        z.directoryEnd = at;
        z.zip64 = true;
        if (!r.ok()) return std::nullopt;
        return z;
    };
    if (auto z = recordAt(stored)) return z;
    // The fallback assumes a record with no extensible data, ending right at the locator.
    return recordAt(locatorAt - kEnd64Size);
}

ZipCentralRead ReadZipCentral(const Fetch& in, std::uint64_t offset, ZipCentralRecord& out,
                              std::size_t maxComment) {
    return ReadZipCentralWith(in, offset, out, maxComment);
}

ZipLocalRead ReadZipLocal(const Fetch& in, std::uint64_t offset, ZipLocalRecord& out) {
    Bytes b = in(offset, kLocalSize);
    // Fewer than four bytes cannot hold a signature.
    if (b.size() < 4) return ZipLocalRead::End;
    out.signature = GetLE32(b.data());
    if (out.signature != kLocalSig)
        return IsTrailerSig(out.signature) ? ZipLocalRead::Trailer : ZipLocalRead::Foreign;
    auto h = parseZipLocal(b);
    if (!h) return ZipLocalRead::Short;
    // The name and extra lengths are 16-bit each, so the sum is at most 131070.
    const std::size_t varLength = std::size_t{h->nameLength} + h->extraLength;
    Bytes var = in(offset + kLocalSize, varLength);
    if (var.size() < varLength) return ZipLocalRead::VarShort;
    out.header = *h;
    out.rawName.assign(var.begin(), var.begin() + h->nameLength);
    const Bytes extra = var.subspan(h->nameLength);
    out.extra.assign(extra.begin(), extra.end());
    out.packedSize = h->packedSize;
    out.size = h->size;
    // Only the sizes are checked, since a local header has no offset field.
    out.zip64 = h->packedSize == k32Max || h->size == k32Max;
    // A local zip64 extra holds both sizes, the size first.
    if (out.zip64)
        if (auto z = findZipExtra(extra, kExtraZip64); z && z->size() >= 16) {
            out.size = GetLE64(z->data());
            out.packedSize = GetLE64(z->data() + 8);
        }
    out.data = offset + kLocalSize + varLength;
    return ZipLocalRead::Record;
}

std::uint32_t ZipDescriptorLength(Bytes firstFour) {
    // With the signature the descriptor is signature, CRC-32, packed size and size (16 bytes);
    // otherwise 12. Fewer than four bytes count as having no signature.
    return firstFour.size() >= 4 && GetLE32(firstFour.data()) == kDescriptorSig ? 16 : 12;
}

ZipEntryRead ReadZipLocalEntry(const Fetch& in, std::uint64_t offset, std::uint64_t packedSize,
                               std::uint64_t limit, ZipLocalEntry& out) {
    switch (ReadZipLocal(in, offset, out.local)) {
    case ZipLocalRead::Record:
        break;
    case ZipLocalRead::Short:
    case ZipLocalRead::End:
        return ZipEntryRead::Short;
    case ZipLocalRead::VarShort:
        return ZipEntryRead::VarShort;
    case ZipLocalRead::Trailer:
    case ZipLocalRead::Foreign:
        return ZipEntryRead::NoHeader;
    }
    out.offset = offset;
    out.descriptor = 0;
    const std::uint64_t data = out.local.data;
    // Checking data <= limit first keeps limit - data from wrapping, and the comparison avoids an
    // overflowing data + packedSize.
    if (data > limit || packedSize > limit - data) return ZipEntryRead::DataOut;
    out.dataEnd = data + packedSize;
    out.end = out.dataEnd;
    if (out.local.header.flags & kFlagDescriptor) {
        // Its signature is looked for only where the entry may still reach.
        const Bytes first = limit - out.dataEnd >= 4 ? in(out.dataEnd, 4) : Bytes{};
        // When fewer than 4 bytes remain, nothing is fetched and the length is 12, which the next
        // check then refuses.
        out.descriptor = ZipDescriptorLength(first);
        if (out.descriptor > limit - out.dataEnd) return ZipEntryRead::DescriptorOut;
        out.end += out.descriptor;
    }
    return ZipEntryRead::Entry;
}

void MarkSharedClaims(std::vector<ZipClaim>& claims) {
    // The order is by disk, then begin, then end, so each disk's claims stand together in
    // ascending order.
    if (!std::is_sorted(claims.begin(), claims.end())) std::sort(claims.begin(), claims.end());
    // The claim reaching furthest so far: a later start before its end shares bytes with it.
    std::size_t widest = 0;
    for (std::size_t k = 1; k < claims.size(); ++k) {
        ZipClaim& cur = claims[k];
        // The first claim on a new disk becomes widest, so claims on different disks are never
        // compared.
        if (claims[widest].disk != cur.disk) {
            widest = k;
            continue;
        }
        // Ends are exclusive: [0,30) and [30,60) do not share.
        if (cur.begin < claims[widest].end) cur.shared = claims[widest].shared = true;
        if (cur.end > claims[widest].end) widest = k;
    }
}

} // namespace pvcommon::zip
