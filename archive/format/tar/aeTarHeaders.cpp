#include "archive/format/tar/aeTarHeaders.h"

#include <algorithm>
#include <cstring>

namespace aehdr {

std::optional<std::uint64_t> parseTarNumber(Bytes field) {
    if (field.empty()) return std::nullopt;
    if (field[0] & 0x80) {
        // GNU base-256: big-endian, bit 7 of the first byte is the marker; negative values
        // (0xFF first) mean nothing here.
        if (field[0] == 0xFF) return std::nullopt;
        std::uint64_t v = field[0] & 0x7F;
        for (std::size_t i = 1; i < field.size(); ++i) {
            if (v >> 55) return std::nullopt;
            v = (v << 8) | field[i];
        }
        return v;
    }
    // Octal digits after any spaces, ended by a space, a zero byte or the field's end; what
    // stands after that terminator is not part of the number. A field that starts with a
    // zero byte is therefore 0, as tar readers take it, whatever digits follow.
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    std::uint64_t v = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v >> 60) return std::nullopt;
        v = v * 8 + (field[i] - '0');
    }
    if (i < field.size() && field[i] != ' ' && field[i] != 0) return std::nullopt;
    return v;
}

namespace {

// The checksum field is read as tar readers do: the octal digits up to the first NUL or space,
// whatever a writer left after that terminator. (Here, for the header parser to take in.)
std::optional<std::uint64_t> checksumField(Bytes field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    std::uint64_t v = 0;
    bool any = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        v = v * 8 + static_cast<std::uint64_t>(field[i] - '0');
        any = true;
    }
    if (!any || (i < field.size() && field[i] != ' ' && field[i] != 0)) return std::nullopt;
    return v;
}

// A pax decimal value ("size", "mtime"): digits only, with room to spare in 63 bits.
std::optional<std::int64_t> paxDecimal(std::string_view value) {
    std::int64_t v = 0;
    std::size_t k = 0;
    for (; k < value.size() && value[k] >= '0' && value[k] <= '9'; ++k) {
        if (v > (INT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + (value[k] - '0');
    }
    if (k == 0) return std::nullopt;
    return v;
}

} // namespace

std::optional<std::uint64_t> parseTarChecksum(Bytes field) {
    return checksumField(field);
}

bool isZeroBlock(Bytes block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t c) { return c == 0; });
}

bool isSoundTarHeader(Bytes block) {
    const auto h = parseTarHeader(block);
    return h && h->checksumOk;
}

std::optional<TarHeader> parseTarHeader(Bytes block) {
    if (block.size() < kTarBlock || isZeroBlock(block.first(kTarBlock))) return std::nullopt;
    const std::uint8_t* p = block.data();
    TarHeader h;
    h.name = fixedString(block.subspan(0, 100));
    h.linkName = fixedString(block.subspan(157, 100));
    auto mode = parseTarNumber(block.subspan(100, 8));
    auto size = parseTarNumber(block.subspan(124, 12));
    auto mtime = parseTarNumber(block.subspan(136, 12));
    auto checksum = checksumField(block.subspan(148, 8));
    if (!size || !checksum) return std::nullopt;
    h.mode = mode ? static_cast<std::uint32_t>(*mode) : 0;
    h.size = *size;
    h.mtime = mtime ? static_cast<std::int64_t>(*mtime) : 0;
    h.checksum = static_cast<std::uint32_t>(*checksum);
    h.typeflag = static_cast<char>(p[156]);
    // POSIX ustar has "ustar\0" and a name prefix; GNU's "ustar  \0" keeps other fields there.
    h.ustar = std::memcmp(p + 257, "ustar\0", 6) == 0;
    if (h.ustar) h.prefix = fixedString(block.subspan(345, 155));
    std::uint32_t unsignedSum = 0;
    std::int32_t signedSum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i) {
        const std::uint8_t c = (i >= 148 && i < 156) ? ' ' : p[i];
        unsignedSum += c;
        signedSum += static_cast<std::int8_t>(c);
    }
    h.checksumOk = unsignedSum == h.checksum || static_cast<std::uint32_t>(signedSum) == h.checksum;
    return h;
}

namespace {

constexpr std::uint64_t kTarMaxNameRecord = 1 << 20; // a long name or pax record set we read whole
constexpr int kTarMaxMetaRecords = 64;

std::uint64_t roundUpBlock(std::uint64_t n) {
    return (n + kTarBlock - 1) / kTarBlock * kTarBlock;
}

// pax records: "<length> <key>=<value>\n", the length counting the whole record.
void parsePax(std::string_view data, TarEntry& e, std::optional<std::string>& path,
              std::optional<std::string>& linkPath, std::optional<std::string>& sparseName) {
    while (!data.empty()) {
        std::size_t i = 0, len = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9' && len < data.size())
            len = len * 10 + static_cast<std::size_t>(data[i++] - '0');
        if (i == 0 || i >= data.size() || data[i] != ' ' || len <= i + 1 || len > data.size()) return;
        std::string_view record = data.substr(i + 1, len - i - 1);
        if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
        const std::size_t eq = record.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
            if (key == "path") path = std::string(value);
            if (key == "linkpath") linkPath = std::string(value);
            if (key.substr(0, 11) == "GNU.sparse.") e.sparse = true;
            // GNU's sparse records: the real name and size of a member whose header holds a
            // made-up name and whose data are the pieces (versions 0.1 and 1.0 name it here;
            // 0.0 keeps the name in "path").
            if (key == "GNU.sparse.name") sparseName = std::string(value);
            if (key == "GNU.sparse.realsize" || key == "GNU.sparse.size")
                if (auto n = paxDecimal(value)) e.realSize = static_cast<std::uint64_t>(*n);
            // The whole seconds of a time; a fraction after them is left aside.
            if (key == "mtime")
                if (auto t = paxDecimal(value)) e.paxMtime = *t;
            if (key == "size")
                if (auto n = paxDecimal(value)) e.paxSize = static_cast<std::uint64_t>(*n);
        }
        data.remove_prefix(len);
    }
}

} // namespace

TarRead readTarEntry(const Fetch& fetch, std::uint64_t offset, std::uint64_t archiveSize, TarEntry& out) {
    std::optional<std::string> longName, longLink, paxPath, paxLink, sparseName;
    out = TarEntry{};
    std::uint64_t pos = offset;
    for (int meta = 0; meta <= kTarMaxMetaRecords; ++meta) {
        if (pos >= archiveSize) return TarRead::End;
        Bytes blk = fetch(pos, kTarBlock);
        if (blk.size() < kTarBlock) return isZeroBlock(blk) ? TarRead::End : TarRead::Corrupt;
        if (isZeroBlock(blk)) return TarRead::End;
        auto h = parseTarHeader(blk);
        if (!h || !h->checksumOk) return TarRead::Corrupt;
        const std::uint64_t dataPos = pos + kTarBlock;
        const char t = h->typeflag;
        if (!tarHasData(t)) h->size = 0;
        if (h->size > archiveSize) return TarRead::Corrupt;
        const std::uint64_t next = dataPos + roundUpBlock(h->size);
        // Extended headers belong to the member that follows them: GNU long names ('L', 'K'),
        // pax records ('x'; 'g' holds global ones, which we pass over), Solaris' older 'X'
        // and its access-control lists ('A'), which we do not apply.
        if (t == 'L' || t == 'K' || t == 'x' || t == 'X' || t == 'g' || t == 'A') {
            if (t != 'g' && h->size <= kTarMaxNameRecord) {
                Bytes data = fetch(dataPos, static_cast<std::size_t>(h->size));
                if (data.size() < h->size) return TarRead::Corrupt;
                if (t == 'L') longName = fixedString(data);
                if (t == 'K') longLink = fixedString(data);
                if (t == 'x' || t == 'X')
                    parsePax(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), out,
                             paxPath, paxLink, sparseName);
            }
            pos = next;
            continue;
        }
        out.header = std::move(*h);
        // A pax size stands for the member's data; the ustar field may say 0 or too little.
        if (out.paxSize && tarHasData(t)) {
            if (*out.paxSize > archiveSize) return TarRead::Corrupt;
            out.header.size = *out.paxSize;
        }
        std::uint64_t dataAt = dataPos;
        if (t == 'S') {
            // Old GNU sparse member: the header holds the first map entries and the real size;
            // a flag at 482 says that map blocks follow the header, each flagging the next at
            // 504. The data (the pieces) come after the last of them.
            out.sparse = true;
            out.realSize = parseTarNumber(blk.subspan(483, 12)).value_or(0);
            bool more = blk[482] != 0;
            while (more) {
                if (dataAt >= archiveSize) return TarRead::Corrupt;
                const Bytes ext = fetch(dataAt, kTarBlock);
                if (ext.size() < kTarBlock) return TarRead::Corrupt;
                more = ext[504] != 0;
                dataAt += kTarBlock;
            }
        }
        if (sparseName)
            out.name = *sparseName;
        else if (paxPath)
            out.name = *paxPath;
        else if (longName)
            out.name = *longName;
        else if (out.header.ustar && !out.header.prefix.empty())
            out.name = out.header.prefix + "/" + out.header.name;
        else
            out.name = out.header.name;
        out.linkName = paxLink ? *paxLink : longLink ? *longLink : out.header.linkName;
        out.headerOffset = pos;
        out.dataOffset = dataAt;
        out.next = dataAt + roundUpBlock(out.header.size);
        return TarRead::Entry;
    }
    return TarRead::Corrupt;
}

std::optional<std::uint64_t> tarResumeAfterDamage(const Fetch& fetch, std::uint64_t offset,
                                                  std::uint64_t archiveSize) {
    const Bytes blk = fetch(offset, kTarBlock);
    if (blk.size() < kTarBlock) return std::nullopt;
    const auto h = parseTarHeader(blk);
    const std::uint64_t next = offset + kTarBlock;
    const std::uint64_t dataSize = h && tarHasData(h->typeflag) ? h->size : 0;
    const bool fits = h && next <= archiveSize && dataSize <= archiveSize - next;
    // A sound header whose data run past the end: the archive is cut short inside this
    // member. Its data are not headers, so an archive stored in it is not taken for members
    // of this one.
    if (h && h->checksumOk && !fits) return std::nullopt;
    return fits ? next + roundUpBlock(dataSize) : next;
}

} // namespace aehdr
