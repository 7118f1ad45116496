/*
 * Parses RAR 1.5 to 4 blocks: a generic block header, a file header with its OEM and compact
 * Unicode names, and the marker plus archive header at an archive's start. readRarArchiveStart is
 * called once to find the first block, and readRarBlock is then called at each block's offset,
 * following `next`. Only file blocks get their full header parsed. Every read goes through a Fetch
 * callback, and each parser returns none rather than partial data.
 */
#include "archive/format/rar/aeRarHeaders.h"

#include <algorithm>
#include <cstring>

namespace aehdr {

// Needs 7 bytes, or 11 with the long-block flag; headerSize must cover what was read, so a long
// block stating 9 is refused.
std::optional<RarBlock> parseRarBlock(Bytes in) {
    LeReader r{in};
    RarBlock b;
    b.crc = r.u16();
    b.type = r.u8();
    b.flags = r.u16();
    b.headerSize = r.u16();
    if (b.flags & kRarFlagLongBlock) b.addSize = r.u32();
    if (!r.ok() || b.headerSize < RarBlock::kBaseSize) return std::nullopt;
    if ((b.flags & kRarFlagLongBlock) && b.headerSize < RarBlock::kBaseSize + 4) return std::nullopt;
    return b;
}

namespace {

// Only 16-bit values come in, so three bytes at most: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD; // a lone surrogate half
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The compact Unicode name of RAR 3: a high byte, then 2-bit opcodes that take a byte as
// a character, a byte plus the high byte, a full 16-bit character, or a run copied from
// the OEM name (optionally with a correction added).
std::optional<std::string> decodeRarUnicode(Bytes oem, Bytes enc) {
    // Caps the decoded name, so a run opcode cannot grow it without bound.
    constexpr std::size_t kMaxChars = 2048;
    std::u16string out;
    std::size_t pos = 0;
    auto next = [&](std::uint8_t& v) {
        if (pos >= enc.size()) return false;
        v = enc[pos++];
        return true;
    };
    std::uint8_t high = 0;
    if (!next(high)) return std::nullopt;
    std::uint8_t flags = 0;
    int flagBits = 0;
    // Each flag byte carries four 2-bit opcodes, top bits first; input that ends between opcodes
    // ends the name, but a missing operand fails it.
    while (pos < enc.size() && out.size() < kMaxChars) {
        if (flagBits == 0) {
            if (!next(flags)) break;
            flagBits = 8;
        }
        std::uint8_t a = 0, c = 0;
        switch (flags >> 6) {
        case 0:
            if (!next(a)) return std::nullopt;
            out.push_back(a);
            break;
        case 1:
            if (!next(a)) return std::nullopt;
            out.push_back(static_cast<char16_t>(a | (high << 8)));
            break;
        case 2:
            if (!next(a) || !next(c)) return std::nullopt;
            out.push_back(static_cast<char16_t>(a | (c << 8)));
            break;
        default: {
            std::uint8_t length = 0;
            if (!next(length)) return std::nullopt;
            std::uint8_t correction = 0;
            const bool corrected = (length & 0x80) != 0;
            if (corrected && !next(correction)) return std::nullopt;
            // Length 0x03 copies 5 characters from the OEM name at the same positions, with 0 past
            // its end; bit 0x80 adds the correction byte to each and puts the high byte above it.
            for (int n = (length & 0x7F) + 2; n > 0 && out.size() < kMaxChars; --n) {
                const std::size_t i = out.size();
                const std::uint8_t base = i < oem.size() ? oem[i] : 0;
                out.push_back(corrected ? static_cast<char16_t>(((base + correction) & 0xFF) | (high << 8))
                                        : static_cast<char16_t>(base));
            }
            break;
        }
        }
        flags = static_cast<std::uint8_t>(flags << 2);
        flagBits -= 2;
    }
    std::string utf8;
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t cp = out[i];
        // A high and low surrogate pair becomes one 4-byte sequence: D83D DE00 gives 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 &&
            out[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (out[i + 1] - 0xDC00u);
            ++i;
            utf8.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            continue;
        }
        if (cp == 0) break;
        appendUtf8(utf8, cp);
    }
    return utf8;
}

} // namespace

std::optional<RarFileHeader> parseRarFileHeader(Bytes in) {
    LeReader r{in};
    RarFileHeader h;
    r.skip(2);
    if (r.u8() != kRarTypeFile) return std::nullopt;
    h.flags = r.u16();
    h.headerSize = r.u16();
    h.packedSize = r.u32();
    h.size = r.u32();
    h.hostOs = r.u8();
    h.crc32 = r.u32();
    h.dosDateTime = r.u32();
    h.version = r.u8();
    h.method = r.u8();
    const std::uint16_t nameSize = r.u16();
    h.attributes = r.u32();
    if (h.flags & kRarFlagLarge) {
        h.packedSize |= std::uint64_t{r.u32()} << 32;
        h.size |= std::uint64_t{r.u32()} << 32;
    }
    Bytes name = r.bytes(nameSize);
    // The fields read must fit in headerSize, and headerSize must fit in the input.
    if (!r.ok() || h.headerSize > in.size() || r.pos() > h.headerSize) return std::nullopt;
    // Without a zero byte the whole field is the name; with one, the OEM name ends there and the
    // encoded Unicode part starts after it.
    const auto* z = static_cast<const std::uint8_t*>(std::memchr(name.data(), 0, name.size()));
    if (z == nullptr) {
        h.name = toString(name);
    } else {
        const std::size_t oemLength = static_cast<std::size_t>(z - name.data());
        h.name = toString(name.first(oemLength));
        if (h.flags & kRarFlagUnicode) {
            // An encoded name that stops in the middle of a character is a damaged header,
            // not a shorter name.
            h.utf8Name = decodeRarUnicode(name.first(oemLength), name.subspan(oemLength + 1));
            if (!h.utf8Name) return std::nullopt;
        }
    }
    // With the Unicode flag but no zero byte, the name is taken as UTF-8 as it stands.
    if ((h.flags & kRarFlagUnicode) && z == nullptr) h.utf8Name = h.name; // stored as UTF-8 already
    return h;
}

RarOpen readRarArchiveStart(const Fetch& fetch, std::uint64_t at, RarArchiveStart& out) {
    const Bytes b = fetch(at, sizeof kRar5Marker + kRarMainHeaderSize);
    // The RAR 5 marker differs from the older one at its seventh byte, so it is tested first and
    // needs only its 8 bytes.
    if (b.size() >= sizeof kRar5Marker && std::memcmp(b.data(), kRar5Marker, sizeof kRar5Marker) == 0)
        return RarOpen::Rar5;
    if (b.size() < sizeof kRarMarker) return RarOpen::Short;
    if (std::memcmp(b.data(), kRarMarker, sizeof kRarMarker) != 0) return RarOpen::NotRar;
    if (b.size() < sizeof kRarMarker + kRarMainHeaderSize) return RarOpen::Short;
    const auto main = parseRarBlock(b.subspan(sizeof kRarMarker));
    if (!main || main->type != kRarTypeMain) return RarOpen::Bad;
    if (main->flags & kRarMainFlagHeadersEncrypted) return RarOpen::HeadersEncrypted;
    out.main = *main;
    // At offset 0 with a header size of 13, or a smaller stated 10, the blocks begin at 7 + 13 =
    // 20.
    out.firstBlock = at + sizeof kRarMarker + std::max<std::uint64_t>(main->headerSize, kRarMainHeaderSize);
    return RarOpen::Ok;
}

RarBlockRead readRarBlock(const Fetch& fetch, std::uint64_t offset) {
    RarBlockRead r;
    const Bytes b = fetch(offset, RarBlock::kBaseSize + 4);
    // No bytes at all means the end of the file, reported as End with next 0.
    if (b.empty()) return r;
    const auto blk = parseRarBlock(b);
    if (!blk) {
        // Under 7 bytes is a cut header; enough bytes that still fail to parse count as Bad.
        r.step = b.size() < RarBlock::kBaseSize ? RarStep::Short : RarStep::Bad;
        return r;
    }
    r.block = *blk;
    if (blk->type == kRarTypeEnd) return r;
    // next skips the header and the added size: 40 + 1000 bytes from offset 20 gives 1060.
    r.next = offset + blk->totalLength();
    if (blk->type != kRarTypeFile) {
        r.step = RarStep::Other;
        return r;
    }
    auto h = parseRarFileHeader(fetch(offset, blk->headerSize));
    if (!h) {
        r.step = RarStep::Bad;
        return r;
    }
    r.file = std::move(*h);
    r.step = RarStep::File;
    return r;
}

} // namespace aehdr
