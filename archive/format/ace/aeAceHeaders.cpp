/*
 * Parses ACE headers from little-endian bytes, always starting with the seven-byte base block
 * (CRC, size, type, flags) and then reading the main or file fields behind it. The fetch-based
 * readers work in two steps: a short first fetch yields the header size, then the whole header is
 * fetched and parsed. readAceBlock also works out where the next block begins, past the header,
 * the file data or the added size.
 */
#include "archive/format/ace/aeAceHeaders.h"

#include <algorithm>
#include <cstring>

namespace aehdr {

std::optional<AceBlock> parseAceBlock(Bytes in) {
    LeReader r{in};
    AceBlock b;
    b.crc = r.u16();
    b.headerSize = r.u16();
    b.type = r.u8();
    b.flags = r.u16();
    // Header size counts the type and flags bytes, so under 3 cannot hold them; ok() is false when
    // fewer than seven bytes were given.
    if (!r.ok() || b.headerSize < 3) return std::nullopt;
    return b;
}

std::optional<AceMainHeader> parseAceMain(Bytes in) {
    auto b = parseAceBlock(in);
    // The total length adds 4 for the CRC and size fields, which the header size does not count.
    if (!b || b->type != kAceTypeMain || in.size() < b->totalHeaderLength()) return std::nullopt;
    // The reader is held to this header and starts at the mark, seven bytes in.
    LeReader r{in.first(b->totalHeaderLength()), kAceMarkAt};
    Bytes sig = r.bytes(kAceMark.size());
    if (!r.ok() || std::memcmp(sig.data(), kAceMark.data(), kAceMark.size()) != 0) return std::nullopt;
    AceMainHeader m;
    m.flags = b->flags;
    m.versionExtract = r.u8();
    m.versionMadeBy = r.u8();
    m.host = r.u8();
    m.volumeNumber = r.u8();
    if (!r.ok()) return std::nullopt;
    m.headerLength = b->totalHeaderLength();
    return m;
}

std::optional<AceFileHeader> parseAceFile(Bytes in) {
    auto b = parseAceBlock(in);
    if (!b || b->type != kAceTypeFile || in.size() < b->totalHeaderLength()) return std::nullopt;
    LeReader r{in.first(b->totalHeaderLength()), 7};
    AceFileHeader f;
    f.flags = b->flags;
    f.packedSize = r.u32();
    f.size = r.u32();
    f.dosDateTime = r.u32();
    f.attributes = r.u32();
    f.crc32 = r.u32();
    f.compressionType = r.u8();
    f.quality = r.u8();
    // Passes over the parameter and the reserved bytes (29 to 33), so the name length is read at
    // 33.
    r.skip(4);
    f.name = toString(r.bytes(r.u16()));
    if (!r.ok()) return std::nullopt;
    f.headerLength = b->totalHeaderLength();
    return f;
}

AceOpen readAceArchiveHeader(const Fetch& fetch, std::uint64_t at, AceMainHeader& out) {
    const Bytes head = fetch(at, 4);
    if (head.size() < 4) return AceOpen::Short;
    // For example, a header size of 31 fetches 35 bytes.
    auto main = parseAceMain(fetch(at, 4u + le16(head.data() + 2)));
    if (!main) return AceOpen::Bad;
    out = *main;
    return AceOpen::Ok;
}

AceBlockRead readAceBlock(const Fetch& fetch, std::uint64_t offset) {
    AceBlockRead r;
    const Bytes b = fetch(offset, AceBlock::kBaseSize);
    // No bytes at all is the archive's end; the step stays End.
    if (b.empty()) return r;
    const auto blk = parseAceBlock(b);
    if (!blk) {
        r.step = AceStep::Bad;
        return r;
    }
    r.next = offset + blk->totalHeaderLength();
    if (blk->type == kAceTypeFile) {
        auto h = parseAceFile(fetch(offset, static_cast<std::size_t>(blk->totalHeaderLength())));
        if (!h) {
            r.step = AceStep::Bad;
            return r;
        }
        r.file = std::move(*h);
        // For example, a file header at 100 with header size 60 and packed size 500 gives 100 + 64
        // + 500 = 664.
        r.next += r.file.packedSize;
        r.step = AceStep::File;
        return r;
    }
    if (blk->flags & kAceFlagAddSize) {
        const Bytes add = fetch(offset + AceBlock::kBaseSize, 4);
        if (add.size() < 4) {
            r.step = AceStep::Bad;
            return r;
        }
        // The added size sits right after the base header and is added to next.
        r.next += le32(add.data());
    }
    r.step = AceStep::Other;
    return r;
}

} // namespace aehdr
