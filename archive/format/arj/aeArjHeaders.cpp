/*
 * Checks and parses ARJ basic headers already in memory, and lets parseArjHeader run the template
 * reader over a span. checkArjBasic must pass first, because parseArjBasic reads the fixed fields
 * at fixed offsets without checking the span's length.
 */
#include "archive/format/arj/aeArjHeaders.h"

#include "archive/aeCommon.h"

#include <algorithm>
#include <cstring>

namespace aehdr {

namespace {

// A span read as an archive: what readArjHeader needs to parse bytes already in memory.
class SpanInput {
public:
    explicit SpanInput(Bytes b) : b_{b} {}
    // Past the end this gives an empty span and near the end a shorter one, which readArjHeader
    // turns into NoData or Short.
    Bytes Fetch(std::uint64_t offset, std::size_t count) const {
        if (offset >= b_.size()) return {};
        const auto at = static_cast<std::size_t>(offset);
        return b_.subspan(at, std::min(count, b_.size() - at));
    }

private:
    Bytes b_;
};

} // namespace

ArjStatus checkArjBasic(Bytes in, bool checkCrc) {
    const ArjStatus lead = checkArjLead(in);
    if (lead != ArjStatus::Ok) return lead;
    const std::size_t size = le16(in.data() + 2);
    // The lead, the H bytes and the 4-byte CRC must all be present; for example, H = 40 needs 48
    // bytes.
    if (in.size() < kArjLead + size + kArjHeaderCrcSize) return ArjStatus::Short;
    // The CRC-32 covers only the H bytes after the lead.
    if (checkCrc && Crc32Of(in.data() + kArjLead, size) != le32(in.data() + kArjLead + size))
        return ArjStatus::BadCrc;
    return ArjStatus::Ok;
}

bool parseArjBasic(Bytes in, ArjHeader& h) {
    h.basicSize = le16(in.data() + 2);
    // Below 28 bytes, the fixed fields would run past the basic header.
    if (h.basicSize < kArjFixedBasic) return false;
    const std::uint8_t* b = in.data() + kArjLead;
    h.firstHeaderSize = b[0];
    h.versionMadeBy = b[1];
    h.versionNeeded = b[2];
    h.hostOs = b[3];
    h.flags = b[4];
    h.method = b[5];
    h.fileType = b[6];
    h.passwordModifier = b[7];
    h.dosDateTime = le32(b + 8);
    h.packedSize = le32(b + 12);
    h.size = le32(b + 16);
    h.crc32 = le32(b + 20);
    h.accessMode = le16(b + 26); // after the file-spec position
    // The name starts firstHeaderSize bytes into the basic header, and both it and the comment
    // need their zero byte inside the H bytes.
    if (h.firstHeaderSize > h.basicSize) return false;
    // The name and the comment, each ended by a zero byte inside the basic header.
    const auto* at = reinterpret_cast<const char*>(b + h.firstHeaderSize);
    const auto* end = reinterpret_cast<const char*>(b + h.basicSize);
    const auto* nameEnd = static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
    if (!nameEnd) return false;
    h.name.assign(at, nameEnd);
    at = nameEnd + 1;
    const auto* commentEnd = static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
    if (!commentEnd) return false;
    h.comment.assign(at, commentEnd);
    return true;
}

std::optional<ArjHeader> parseArjHeader(Bytes in) {
    SpanInput span{in};
    // The CRC is not checked, so a damaged header still yields its fields.
    ArjHeaderAt r = readArjHeader(span, 0, false);
    if (!r.ok()) return std::nullopt;
    return std::move(r.h);
}

} // namespace aehdr
