// BH (BlakHole), 37 bytes + name:
//   0 sig 0x07054842 | 4 header length incl. name (2, non-zero for an entry) | 6 37 (1)
//   7 version made by (1) | 8 version needed (1) | 9 flags (1; bit 0 encrypted, bits 1-2 deflate
//   option) | 10 method (1; 0 stored, 1 fused, 2/8 deflate) | 11 DOS date-time (4)
//   15 packed size (4) | 19 size (4) | 23 CRC-32 (4) | 27 attributes (2) | 29 zero (4)
//   33 name length (2) | 35 comment length (2) | 37 name ('/' separators)
// The packed data (with the 12-byte encryption header of an encrypted entry) follow the
// name; the next header follows them (the comment length takes no part in that, and no
// reader here locates a comment). There is no end record: the archive ends with the file.
// (The conventions every layout follows: archive/aeHeaders.h.)
//
// These are the header rules of the format, in one place: the lister's walk, the
// extractor's scan and the writer's walk of an existing archive all read their entries
// through readBhEntry and only decide what each outcome means to them.
#pragma once
#include "archive/aeHeaders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aehdr {

constexpr std::uint32_t kBhSig = 0x07054842;
constexpr std::uint8_t kBhFlagEncrypted = 0x01;
struct BhHeader {
    static constexpr std::size_t kSize = 37;
    std::uint16_t headerLength = 0;
    std::uint8_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0;
    std::uint32_t dosDateTime = 0, packedSize = 0, size = 0, crc32 = 0;
    std::uint16_t attributes = 0, nameLength = 0, commentLength = 0;
};
// The fields of a whole 37-byte header with the signature, whatever its header length says;
// false when `in` is shorter or has no signature.
bool parseBhFields(Bytes in, BhHeader& h);
// The same for an entry's header: nothing also when the header length is 0.
std::optional<BhHeader> parseBhHeader(Bytes in);

// How reading the entry at an offset went.
enum class BhStatus : std::uint8_t {
    Ok,
    NoData,    // not a byte at the offset
    BadSig,    // fewer than 4 bytes, or no signature
    Short,     // the signature, but the file ends inside the 37 bytes
    NotEntry,  // a whole header whose header length is 0: no entry (next() steps over it)
    NameShort, // the file ends inside the name
};

// An entry as read at an offset of an archive.
struct BhEntryAt {
    BhStatus status = BhStatus::NoData;
    std::size_t got = 0; // bytes of the fixed header there were
    BhHeader h;          // the fields, when Ok or NotEntry
    Bytes rawName;       // as stored, when Ok; valid until the reader's next Fetch
    std::uint64_t offset = 0;
    bool ok() const { return status == BhStatus::Ok; }
    std::uint64_t dataOffset() const { return offset + BhHeader::kSize + h.nameLength; }
    // The header after this entry's data.
    std::uint64_t next() const { return dataOffset() + h.packedSize; }
};

// Reads the entry at `offset` through `in` (anything with Fetch(offset, count): the lister's
// buffered input, a THeaderReader): the 37 bytes, then the name. With `raw`, the 37 bytes
// are also copied there.
template <class Reader>
BhEntryAt readBhEntry(Reader& in, std::uint64_t offset, std::vector<std::uint8_t>* raw = nullptr) {
    BhEntryAt r;
    r.offset = offset;
    const Bytes b = in.Fetch(offset, BhHeader::kSize);
    r.got = b.size();
    if (b.empty()) return r;
    if (b.size() < 4 || le32(b.data()) != kBhSig) {
        r.status = BhStatus::BadSig;
        return r;
    }
    if (!parseBhFields(b, r.h)) {
        r.status = BhStatus::Short;
        return r;
    }
    if (r.h.headerLength == 0) {
        r.status = BhStatus::NotEntry;
        return r;
    }
    if (raw) raw->assign(b.begin(), b.end());
    r.rawName = in.Fetch(offset + BhHeader::kSize, r.h.nameLength);
    r.status = r.rawName.size() < r.h.nameLength ? BhStatus::NameShort : BhStatus::Ok;
    return r;
}

} // namespace aehdr
