/*
 * Lists RAR archives up to version 4 by walking their block headers, and supplies helpers shared
 * with the row and the extractor: marker search, header CRC checks and volume naming. Prepare
 * checks an archive start and returns the first block's offset. Step reads one block, reports a
 * file entry to the lister and returns the next offset, or -1 to stop. An entry split across
 * volumes is followed from volume to volume: Step opens the next volume and calls Prepare again,
 * so the entry is reported once, from its last part, with the packed sizes summed.
 */
#include "archive/format/rar/aeRarWalk.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/format/rar/aeRarHeaders.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;
using aehdr::le16;
using aehdr::le32;

namespace {

// One walk serves a whole volume set, so its fields carry over from one volume to the next.
class TRarWalk final : public TFormatWalk {
public:
    int64_t Prepare(TArcLister& L, int64_t Start) override;
    int64_t Step(TArcLister& L, int64_t Offset) override;

private:
    int64_t FPackedSum = 0;     // the packed sizes of a split entry's parts so far
    bool FNewNumbering = false; // the set's volumes are named x.part1.rar, x.part2.rar, ...
};

} // namespace

int64_t TRarWalk::Prepare(TArcLister& L, int64_t start) {
    aehdr::RarArchiveStart s;
    const aehdr::RarOpen open = aehdr::readRarArchiveStart(L.In().Fetcher(), static_cast<uint64_t>(start), s);
    if (open == aehdr::RarOpen::Rar5) L.RaiseError(L.ArchiveFile(), kRar5NotSupported, "0", kMsgBadArcType);
    if (open == aehdr::RarOpen::HeadersEncrypted)
        L.RaiseError(L.ArchiveFile(), kRarHeadersEncrypted, "0", kMsgBadArcType);
    // Short gets the read-error message and every other result but Ok the bad-header one, after
    // the two cases above get their own text.
    if (open == aehdr::RarOpen::Short) L.Corrupt(kMsgReadError);
    if (open != aehdr::RarOpen::Ok) L.Corrupt(kMsgBadFileHeader);
    // Read again for each volume Prepare opens; Step uses it to pick how the next volume is named.
    FNewNumbering = (s.main.flags & aehdr::kRarMainFlagNewNumbering) != 0;
    return static_cast<int64_t>(s.firstBlock);
}

int64_t TRarWalk::Step(TArcLister& L, int64_t offset) {
    const aehdr::RarBlockRead r = aehdr::readRarBlock(L.In().Fetcher(), static_cast<uint64_t>(offset));
    // The end block ends the walk.
    if (r.step == aehdr::RarStep::End) return -1;
    if (r.step == aehdr::RarStep::Short) L.Corrupt(kMsgReadError);
    if (r.step == aehdr::RarStep::Bad) L.Corrupt(kMsgBadFileHeader);
    const int64_t next = static_cast<int64_t>(r.next);
    // Blocks other than file headers are only checked against the archive's size and passed over.
    if (r.step == aehdr::RarStep::Other) {
        if (next > L.ArchiveSize) L.Corrupt(kMsgReadError);
        return next;
    }
    const aehdr::RarFileHeader* h = &r.file;
    // A part continuing an earlier one adds to the sum and a fresh entry restarts it; parts of
    // 100, 200 and 50 bytes give Packed 350.
    if (h->flags & aehdr::kRarFlagSplitBefore)
        FPackedSum += static_cast<int64_t>(h->packedSize);
    else
        FPackedSum = static_cast<int64_t>(h->packedSize);
    // A part continued later reports nothing here. The next volume is named by the part-number
    // rule or by the lister's own, and if none opens the walk stops. Prepare(L, 0) then returns
    // the new volume's first block offset, and FPackedSum is kept.
    if (h->flags & aehdr::kRarFlagSplitAfter) {
        // Reported from the volume that holds its end, with the packed sizes summed.
        if (!(FNewNumbering ? L.NextVolume(RarNextVolumeName(L.VolumeName(), true)) : L.NextVolume()))
            return -1;
        return Prepare(L, 0);
    }
    TArcLister::Entry e;
    // The UTF-8 name is preferred when the header holds one.
    e.Name = h->utf8Name ? L.DecodeName(*h->utf8Name, true) : L.DecodeName(h->name);
    e.Packed = FPackedSum;
    e.Unpacked = static_cast<int64_t>(h->size);
    e.Crc = h->crc32;
    e.Method = h->method;
    e.Date = L.DosDateToDateTime(h->dosDateTime);
    // A Unix mode is shown as the attributes it means: folder or file, read-only without the
    // owner's write bit; the mode itself stays in ExtAttr.
    if (h->unixMode())
        e.Attr = (h->isDirectory() ? 0x10u : 0x20u) | ((h->attributes & 0200) ? 0u : 0x01u);
    else
        e.Attr = h->attributes & 0xFFFF;
    e.ExtAttr = h->attributes;
    e.VerMade = h->version;
    e.Encrypted = (h->flags & aehdr::kRarFlagPassword) != 0;
    // The offset of this entry's block header in the volume it ends in.
    e.Offset = offset;
    // Entries with the skip flag are never reported; the folder flag goes with the entry to the
    // SpecOrBlankDir filter.
    if (!(h->flags & aehdr::kRarFlagSkip)) L.Report(e, TArcLister::Filter::SpecOrBlankDir, h->isDirectory());
    // The bounds check comes after reporting, so an entry whose block runs past the end is still
    // listed.
    if (next > L.ArchiveSize) L.Corrupt(kMsgReadError);
    return next;
}

// The type is ignored: one walk class serves both RAR types.
std::unique_ptr<TFormatWalk> NewRarWalk(TArcType) {
    return std::make_unique<TRarWalk>();
}

// Code is the method character: '3' gives "Normal". Any other code is "Dir" for an entry with
// attribute 0x10, otherwise the unsupported text.
std::string RarMethods(const TZipCommon& C, int Code, uint32_t) {
    static const char* const names[] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"};
    if (Code >= '0' && Code <= '5') return names[Code - '0'];
    return (C.FileAttr & 0x10) ? "Dir" : kUnsupportedMethod;
}

int64_t RarScanProbe(TArcDetector&, const uint8_t* At, int64_t Have, int64_t Pos) {
    // Returns Pos + 1, nonzero even for a match at Pos 0, and 0 when fewer than four bytes remain
    // or they differ.
    return Have >= 4 && std::memcmp(At, "Rar!", 4) == 0 ? Pos + 1 : 0;
}

// Reads 64 KiB windows from offset 0 and stops at 8 MiB or the input's end. A place counts only
// when 7 bytes stand there, the seventh deciding between the old marker (zero) and the 8-byte RAR
// 5 marker.
TRarMarker FindRarMarker(const aehdr::Fetch& In, int64_t Size) {
    constexpr int64_t kWindow = 65536, kReach = int64_t{8} << 20;
    // Windows overlap by 7 bytes: offsets 0, 65529, 131058, ... so a marker across a boundary is
    // whole in the next window.
    for (int64_t pos = 0; pos < Size && pos < kReach; pos += kWindow - 7) {
        const Bytes b = In(static_cast<uint64_t>(pos), kWindow);
        for (size_t i = 0; i + 7 <= b.size(); ++i) {
            if (std::memcmp(b.data() + i, aehdr::kRarMarker, 6) != 0) continue;
            if (b[i + 6] == 0) return {pos + static_cast<int64_t>(i), false};
            if (i + 8 <= b.size() && std::memcmp(b.data() + i, aehdr::kRar5Marker, 8) == 0)
                return {pos + static_cast<int64_t>(i), true};
        }
        // A window shorter than asked for means the input ended.
        if (b.size() < static_cast<size_t>(kWindow)) break;
    }
    return {};
}

// The stored CRC is the low 16 bits of a CRC-32 over the header from byte 2 on, past the CRC field
// itself.
bool RarMainHeaderCrcHolds(Bytes Header, uint16_t Crc) {
    auto crcOver = [&](size_t n) {
        return static_cast<uint16_t>(Crc32Of(Header.data() + 2, n - 2) & 0xFFFF);
    };
    if (Header.size() < aehdr::kRarMainHeaderSize) return false;
    if (crcOver(Header.size()) == Crc) return true;
    // The flags are the 16-bit little-endian value at bytes 3 and 4.
    const uint16_t flags = le16(Header.data() + 3);
    if (!(flags & aehdr::kRarMainFlagComment)) return false;
    const size_t fixed = aehdr::kRarMainHeaderSize + ((flags & aehdr::kRarMainFlagEncryptVer) ? 1 : 0);
    return Header.size() >= fixed && crcOver(fixed) == Crc;
}

// The shorter span is the 32 fixed bytes, 8 more with the large-size flag, and the name length
// read at offset 26: a 10-byte name gives 42.
bool RarFileHeaderCrcHolds(Bytes Header, uint16_t Crc) {
    constexpr uint16_t kOldComment = 0x0008;
    constexpr size_t kFixed = 32, kLargeSizes = 8;
    auto crcOver = [&](size_t n) {
        return static_cast<uint16_t>(Crc32Of(Header.data() + 2, n - 2) & 0xFFFF);
    };
    if (Header.size() < kFixed) return false;
    if (crcOver(Header.size()) == Crc) return true;
    const uint16_t flags = le16(Header.data() + 3);
    if (!(flags & kOldComment)) return false;
    const size_t named =
        kFixed + ((flags & aehdr::kRarFlagLarge) ? kLargeSizes : 0) + le16(Header.data() + 26);
    // The shorter CRC stands only for a header that does hold a comment block after the name:
    // any other bytes there are covered like the rest.
    constexpr uint8_t kCommentType = 0x75;
    constexpr size_t kCommentFixed = 13;
    // After the name there must be a whole base block of the comment type.
    if (Header.size() < named + aehdr::RarBlock::kBaseSize || Header[named + 2] != kCommentType) return false;
    const size_t comment = le16(Header.data() + named + 5);
    // The comment block's own size, read at its offset 5, must be at least 13 and fit in what
    // remains of the header.
    return comment >= kCommentFixed && comment <= Header.size() - named && crcOver(named) == Crc;
}

// Picks the check by the block type at byte 2; a header shorter than a base block never passes.
bool RarBlockCrcHolds(Bytes Header, uint16_t Crc) {
    if (Header.size() < aehdr::RarBlock::kBaseSize) return false;
    if (Header[2] == aehdr::kRarTypeMain) return RarMainHeaderCrcHolds(Header, Crc);
    if (Header[2] == aehdr::kRarTypeFile) return RarFileHeaderCrcHolds(Header, Crc);
    return static_cast<uint16_t>(Crc32Of(Header.data() + 2, Header.size() - 2) & 0xFFFF) == Crc;
}

// Examples: "x.part9.rar" gives "x.part10.rar", "x.part09.rar" gives "x.part10.rar", "x.rar" gives
// "x.r00", "x.r99" gives "x.s00", "X.RAR" gives "X.R00".
std::string RarNextVolumeName(const std::string& Path, bool NewNumbering) {
    const size_t slash = Path.rfind('/');
    const size_t dot = Path.rfind('.');
    // Only '/' separates folders here: when the last dot lies before it, or there is none, ".r00"
    // is appended.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Path + ".r00";
    if (NewNumbering) {
        size_t start = dot;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(Path[start - 1]))) --start;
        if (start < dot) {
            std::string digits = Path.substr(start, dot - start);
            // Adds one from the right with carry; "99" becomes "00", and the carry out of the
            // first digit puts a '1' in front, giving "100".
            for (size_t i = digits.size(); i-- > 0;) {
                if (digits[i] != '9') {
                    ++digits[i];
                    break;
                }
                digits[i] = '0';
                if (i == 0) digits.insert(digits.begin(), '1');
            }
            return Path.substr(0, start) + digits + Path.substr(dot);
        }
    }
    // Reached without the new numbering, or with it when no digits stand before the dot.
    const std::string ext = Path.substr(dot + 1);
    const std::string stem = Path.substr(0, dot + 1);
    if (ext.size() == 3 && std::isalpha(static_cast<unsigned char>(ext[0])) &&
        std::isdigit(static_cast<unsigned char>(ext[1])) &&
        std::isdigit(static_cast<unsigned char>(ext[2]))) {
        int n = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
        char letter = ext[0];
        // After 99 the letter moves on: "r99" gives n 100, then 's' with 00.
        if (n == 100) {
            n = 0;
            ++letter;
        }
        const char next[4] = {letter, static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), 0};
        return stem + next;
    }
    // Any other extension, including an empty one, restarts at 00 in the case of its first letter:
    // "x.exe" gives "x.r00", "x.EXE" gives "x.R00".
    const bool upper = !ext.empty() && std::isupper(static_cast<unsigned char>(ext[0]));
    return stem + (upper ? "R00" : "r00");
}

// With the new numbering and no digits before the dot, Path comes back unchanged and the old-style
// rule is not tried; any other extension, "x.rar" included, also returns Path.
std::string RarFirstVolumeName(const std::string& Path, bool NewNumbering) {
    const size_t slash = Path.rfind('/');
    const size_t dot = Path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Path;
    if (NewNumbering) {
        size_t start = dot;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(Path[start - 1]))) --start;
        if (start < dot)
            return Path.substr(0, start) + std::string(dot - start - 1, '0') + "1" + Path.substr(dot);
        return Path;
    }
    const std::string ext = Path.substr(dot + 1);
    if (ext.size() == 3 && std::isalpha(static_cast<unsigned char>(ext[0])) &&
        std::isdigit(static_cast<unsigned char>(ext[1])) && std::isdigit(static_cast<unsigned char>(ext[2])))
        return Path.substr(0, dot + 1) + (std::isupper(static_cast<unsigned char>(ext[0])) ? "RAR" : "rar");
    return Path;
}
