#include "archive/format/lha/aeLhaHeaders.h"

#include <algorithm>
#include <cstring>

namespace aehdr {

namespace {

constexpr std::size_t kBaseHeader = 22;      // the fixed part every level starts with
constexpr std::uint64_t kZeroStartGap = 128; // where an archive whose first byte is 0 really starts

constexpr LhaMethod kLhaMethods[] = {
    {"-lh0-", '0', "Stored", LhaDecoder::Stored},
    {"-lz4-", '0', "Stored", LhaDecoder::Stored}, // LArc's stored method
    {"-lh1-", '1', "Frozen-1", LhaDecoder::Lh1},
    {"-lh2-", '2', "Frozen-2", LhaDecoder::None},
    {"-lh3-", '3', "Frozen-3", LhaDecoder::None},
    {"-lh4-", '4', "Frozen-4", LhaDecoder::Lzh, ae::LzhParams::Lh4()},
    {"-lh5-", '5', "Frozen-5", LhaDecoder::Lzh, ae::LzhParams::Lh5(), true, ae::LzhEncodeParams::Lh5()},
    {"-lh6-", '6', "Frozen-6", LhaDecoder::Lzh, ae::LzhParams::Lh6(), true, ae::LzhEncodeParams::Lh6()},
    {"-lh7-", '7', "", LhaDecoder::None},
    {"-lhd-", 'd', "Dir", LhaDecoder::Folder},
};

bool isLhaMethod(const std::uint8_t* m) {
    return m[0] == '-' && m[4] == '-' && m[1] == 'l';
}

std::string lhaFolder(Bytes data) {
    std::string s;
    s.reserve(data.size() + 1);
    for (std::uint8_t c : data) {
        if (c == 0) break;
        s.push_back(c == 0xFF || c == '\\' ? '/' : static_cast<char>(c));
    }
    while (!s.empty() && s.front() == '/') s.erase(s.begin());
    if (!s.empty() && s.back() != '/') s.push_back('/');
    return s;
}

void applyLhaExtended(std::uint8_t type, Bytes data, LhaHeader& h) {
    switch (static_cast<LhaExtended>(type)) {
    case LhaExtended::FileName:
        h.name = fixedString(data);
        break;
    case LhaExtended::FolderName:
        h.folder = lhaFolder(data);
        break;
    case LhaExtended::DosAttribute:
        if (data.size() >= 1) h.attribute = data[0];
        break;
    case LhaExtended::Size64:
        if (data.size() >= 16) {
            h.packedSize = le64(data.data());
            h.size = le64(data.data() + 8);
        }
        break;
    case LhaExtended::UnixTime:
        if (data.size() >= 4) h.unixTime = le32(data.data());
        break;
    default:
        break;
    }
}

// Walks a chain of extended headers stored in `fetch` from `pos`, the first of size `size`.
// Returns the bytes they take, or nothing when one is malformed or the chain passes `limit`.
std::optional<std::uint64_t> walkLhaExtended(const Fetch& fetch, std::uint64_t pos, std::uint16_t size,
                                             std::uint64_t limit, LhaHeader& h) {
    std::uint64_t total = 0;
    while (size != 0) {
        if (size < 3 || total + size > limit) return std::nullopt;
        Bytes e = fetch(pos + total, size);
        if (e.size() < size) return std::nullopt;
        const std::uint16_t next = le16(e.data() + size - 2);
        applyLhaExtended(e[0], e.subspan(1, size - 3u), h);
        total += size;
        size = next;
    }
    return total;
}

// Reads the header at `offset`, whose first (up to 26) bytes `b` are, into `h` (filled in
// place: no header is moved on the walk's way). `b` is not used after the next fetch. False
// when it is no header.
bool parseLhaHeader(const Fetch& fetch, std::uint64_t offset, Bytes b, bool checkSum, LhaHeader& h) {
    if (b.size() < kBaseHeader) return false;
    // A level-2 header whose size is a multiple of 256 starts with a zero byte, like the end
    // marker; its method and level tell them apart.
    if (b[0] == 0 && !(b[1] != 0 && b[20] == 2 && isLhaMethod(b.data() + 2))) return false;
    if (!isLhaMethod(b.data() + 2)) return false;
    h.level = b[20];
    h.method = std::string(b.begin() + 2, b.begin() + 7);
    h.known = lhaMethod(h.method);
    h.packedSize = le32(b.data() + 7);
    h.size = le32(b.data() + 11);
    h.timeStamp = le32(b.data() + 15);
    h.attribute = b[19];

    if (h.level == 0 || h.level == 1) {
        const std::size_t total = std::size_t{b[0]} + 2;
        Bytes hb = fetch(offset, total);
        if (hb.size() < total || total < 24) return false;
        const std::size_t nameLength = hb[21];
        if (22 + nameLength + 2 > total) return false;
        if (checkSum) h.checksumHolds = lhaChecksumMatches(hb);
        // Some writers keep a comment after a NUL in the name field: the name ends there.
        h.name = fixedString(hb.subspan(22, nameLength));
        h.crc16 = le16(hb.data() + 22 + nameLength);
        std::size_t pos = 24 + nameLength;
        if (h.level == 0) {
            // Optional extended area: OS id 'U', minor version, Unix time (4), mode, uid, gid.
            if (pos < total) h.osId = hb[pos];
            if (h.osId == 'U' && pos + 6 <= total) h.unixTime = le32(hb.data() + pos + 2);
            h.headerLength = total;
            return true;
        }
        if (pos + 3 > total) return false;
        h.osId = hb[pos];
        const std::uint16_t firstExt = le16(hb.data() + total - 2);
        // Level 1 counts its extended headers in the packed size, which bounds the chain.
        auto ext = walkLhaExtended(fetch, offset + total, firstExt, h.packedSize, h);
        if (!ext || *ext > h.packedSize) return false;
        h.packedSize -= *ext;
        h.headerLength = total + *ext;
        return true;
    }
    if (h.level == 2) {
        if (b.size() < 26) return false;
        const std::size_t total = le16(b.data());
        if (total < 26) return false;
        h.crc16 = le16(b.data() + 21);
        h.osId = b[23];
        const std::uint16_t firstExt = le16(b.data() + 24);
        // OS-9 LHA stores a total 2 bytes short of its headers: there the extended headers
        // end the header, and they may run 2 bytes past the total.
        const bool os9 = h.osId == 'K';
        auto ext = walkLhaExtended(fetch, offset + 26, firstExt, total - 26 + (os9 ? 2 : 0), h);
        if (!ext) return false;
        h.headerLength = os9 ? std::max<std::uint64_t>(total, 26 + *ext) : total;
        return true;
    }
    return false;
}

} // namespace

const LhaMethod* lhaMethod(std::string_view id) {
    for (const LhaMethod& row : kLhaMethods)
        if (row.id == id) return &row;
    return nullptr;
}

const LhaMethod* lhaMethodOfCode(char code) {
    for (const LhaMethod& row : kLhaMethods)
        if (row.code == code) return &row;
    return nullptr;
}

char lhaMethodCode(std::string_view id) {
    const LhaMethod* row = lhaMethod(id);
    return row ? row->code : kLhaUnknownMethod;
}

std::string lhaStoredName(const LhaHeader& h) {
    std::string raw = h.folder + h.name;
    for (char& c : raw)
        if (c == '\xFF') c = '/';
    return raw;
}

std::optional<LhaLink> lhaSymlink(const LhaHeader& h) {
    if (!h.known || h.known->decoder != LhaDecoder::Folder) return std::nullopt;
    const std::string path = lhaStoredName(h);
    const std::size_t bar = path.find('|');
    if (bar == std::string::npos) return std::nullopt;
    LhaLink link{path.substr(0, bar), path.substr(bar + 1)};
    // The folder field puts a separator after every part, the link's name among them.
    while (!link.name.empty() && link.name.back() == '/') link.name.pop_back();
    return link;
}

bool isLhaFolder(const LhaHeader& h) {
    if (h.known && h.known->decoder == LhaDecoder::Folder) return !lhaSymlink(h);
    if (h.size != 0 || h.packedSize != 0) return false;
    const std::string path = lhaStoredName(h);
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::optional<std::uint32_t> lhaUnixTime(const LhaHeader& h) {
    if (h.level == 2) return h.timeStamp;
    return h.unixTime;
}

bool lhaChecksumMatches(Bytes header) {
    if (header.size() < 2) return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 2; i < header.size(); ++i) sum = static_cast<std::uint8_t>(sum + header[i]);
    return sum == header[1];
}

std::optional<LhaHeader> readLhaHeader(const Fetch& fetch, std::uint64_t offset, bool checkSum) {
    std::optional<LhaHeader> h{std::in_place};
    if (!parseLhaHeader(fetch, offset, fetch(offset, 26), checkSum, *h)) h.reset();
    return h;
}

std::uint64_t lhaFirstHeader(const Fetch& fetch, std::uint64_t start) {
    // Only a zero byte can open the gap; the walk's first step reads any other header.
    const Bytes first = fetch(start, 1);
    if (first.empty() || first[0] != 0) return start;
    const LhaStep s = lhaStepAt(fetch, start);
    return s.stop == LhaStep::Stop::End && s.zeroByte ? start + kZeroStartGap : start;
}

LhaStep lhaStepAt(const Fetch& fetch, std::uint64_t offset, bool checkSum) {
    LhaStep s;
    const Bytes b = fetch(offset, 26);
    if (b.empty()) {
        s.stop = LhaStep::Stop::End; // an archive without an end marker
        return s;
    }
    s.zeroByte = b[0] == 0;
    const bool whole = b.size() >= kBaseHeader;
    if (!parseLhaHeader(fetch, offset, b, checkSum, s.header.emplace())) {
        s.header.reset();
        s.stop = s.zeroByte ? LhaStep::Stop::End : whole ? LhaStep::Stop::Bad : LhaStep::Stop::Short;
        return s;
    }
    s.next = offset + s.header->headerLength + s.header->packedSize;
    return s;
}

} // namespace aehdr
