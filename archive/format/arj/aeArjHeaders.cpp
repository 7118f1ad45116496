#include "archive/format/arj/aeArjHeaders.h"

#include "archive/aeCommon.h"

namespace aehdr {

namespace {

// A span read as an archive: what readArjHeader needs to parse bytes already in memory.
class SpanInput {
public:
    explicit SpanInput(Bytes b) : b_{b} {}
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
    if (in.size() < kArjLead + size + kArjHeaderCrcSize) return ArjStatus::Short;
    if (checkCrc && Crc32Of(in.data() + kArjLead, size) != le32(in.data() + kArjLead + size))
        return ArjStatus::BadCrc;
    return ArjStatus::Ok;
}

bool parseArjBasic(Bytes in, ArjHeader& h) {
    h.basicSize = le16(in.data() + 2);
    const Bytes basic = in.subspan(kArjLead, h.basicSize);
    LeReader b{basic};
    h.firstHeaderSize = b.u8();
    h.versionMadeBy = b.u8();
    h.versionNeeded = b.u8();
    h.hostOs = b.u8();
    h.flags = b.u8();
    h.method = b.u8();
    h.fileType = b.u8();
    h.passwordModifier = b.u8();
    h.dosDateTime = b.u32();
    h.packedSize = b.u32();
    h.size = b.u32();
    h.crc32 = b.u32();
    b.skip(2);
    h.accessMode = b.u16();
    if (!b.ok() || h.firstHeaderSize > h.basicSize) return false;
    LeReader names{basic, h.firstHeaderSize};
    h.name = toString(names.zstring());
    h.comment = toString(names.zstring());
    return names.ok();
}

std::optional<ArjHeader> parseArjHeader(Bytes in) {
    SpanInput span{in};
    ArjHeaderAt r = readArjHeader(span, 0, false);
    if (!r.ok()) return std::nullopt;
    return std::move(r.h);
}

} // namespace aehdr
