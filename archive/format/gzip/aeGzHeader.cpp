#include "archive/format/gzip/aeGzHeader.h"

#include "archive/aeCommon.h"
#include "archive/aeMsgs.h"
#include "platform/fileio.h"

namespace ae {

std::size_t HandleSource::Read(std::uint8_t* buf, std::size_t n) {
    const int64_t got = platform::readFile(handle_, buf, static_cast<int64_t>(n));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

namespace {

// Bytes of the archive read in order through a fetch, window by window: a listing reads the
// header where it stands, however long its name, with no copy of its own.
class FetchBytes {
public:
    FetchBytes(const aehdr::Fetch& fetch, std::uint64_t offset) : fetch_{fetch}, pos_{offset} {}
    int getByte() {
        if (at_ == window_.size()) {
            pos_ += window_.size();
            window_ = fetch_(pos_, kWindow);
            at_ = 0;
            if (window_.empty()) return -1;
        }
        return window_[at_++];
    }

private:
    static constexpr std::size_t kWindow = 65536;
    const aehdr::Fetch& fetch_;
    std::uint64_t pos_;
    aehdr::Bytes window_;
    std::size_t at_ = 0;
};

// Reads bytes while keeping the CRC-32 that FHCRC checks.
template <class Source> class HeaderReader {
public:
    explicit HeaderReader(Source& in) : in_{in} {}
    bool byte(std::uint8_t& b) {
        const int v = in_.getByte();
        if (v < 0) return false;
        b = static_cast<std::uint8_t>(v);
        crc_ = Crc32Byte(b, crc_);
        ++count_;
        return true;
    }
    bool u16(std::uint16_t& v) {
        std::uint8_t a, b;
        if (!byte(a) || !byte(b)) return false;
        v = static_cast<std::uint16_t>(a | b << 8);
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::uint16_t a, b;
        if (!u16(a) || !u16(b)) return false;
        v = a | static_cast<std::uint32_t>(b) << 16;
        return true;
    }
    bool zstring(std::string& s) {
        for (std::uint8_t b; byte(b);) {
            if (b == 0) return true;
            if (s.size() < kGzMaxNameLength) s.push_back(static_cast<char>(b));
        }
        return false;
    }
    std::uint32_t crc() const { return ~crc_; }
    std::size_t count() const { return count_; }

private:
    Source& in_;
    std::uint32_t crc_ = 0xFFFFFFFF;
    std::size_t count_ = 0;
};

// What a reader of a member header does with what it finds.
enum class Judge : std::uint8_t {
    Decode, // the member is to be decoded: a method, flag or header CRC it cannot take ends the read
    Show,   // the member is to be shown: the header is read to its end, whatever those say
};

// The one reading of a gzip member header: every reader of one (the extractors, the tar
// writer reading an existing .tgz, the lister) comes here.
template <class Source> GzMemberHeader readMemberHeader(Source& in, Judge judge) {
    GzMemberHeader m;
    auto& f = m.fields;
    HeaderReader<Source> r{in};
    auto end = [&](GzHeaderStatus st) {
        m.status = st;
        f.headerLength = r.count();
        return m;
    };
    const bool decode = judge == Judge::Decode;
    std::uint8_t b;
    if (!r.byte(b)) return end(GzHeaderStatus::NoData);
    std::uint8_t b2;
    if (!r.byte(b2)) return end(GzHeaderStatus::Truncated);
    f.magic = static_cast<std::uint16_t>(b | b2 << 8);
    if (!f.hasFullHeader()) return end(GzHeaderStatus::BadMagic);
    if (!r.byte(f.method) || !r.byte(f.flags) || !r.u32(f.mtime) || !r.byte(f.extraFlags) || !r.byte(f.os))
        return end(GzHeaderStatus::Truncated);
    if (decode && f.method != 8) return end(GzHeaderStatus::BadMethod);
    if (decode && (f.flags & aehdr::kGzipFlagEncrypted)) return end(GzHeaderStatus::Encrypted);
    if (decode && (f.flags & 0xC0)) return end(GzHeaderStatus::Reserved);
    if (f.flags & aehdr::kGzipFlagExtra) {
        std::uint16_t len;
        if (!r.u16(len)) return end(GzHeaderStatus::Truncated);
        m.extra.resize(len);
        for (auto& x : m.extra)
            if (!r.byte(x)) return end(GzHeaderStatus::Truncated);
    }
    if ((f.flags & aehdr::kGzipFlagName) && !r.zstring(f.name)) return end(GzHeaderStatus::Truncated);
    if ((f.flags & aehdr::kGzipFlagComment) && !r.zstring(f.comment)) return end(GzHeaderStatus::Truncated);
    if (f.flags & aehdr::kGzipFlagHeaderCrc) {
        const auto want = static_cast<std::uint16_t>(r.crc() & 0xFFFF);
        std::uint16_t got;
        if (!r.u16(got)) return end(GzHeaderStatus::Truncated);
        if (decode && got != want) return end(GzHeaderStatus::BadHeaderCrc);
    }
    return end(GzHeaderStatus::Ok);
}

} // namespace

int GzMemberHeader::msg() const {
    switch (status) {
    case GzHeaderStatus::Ok:
        return 0;
    case GzHeaderStatus::NoData:
    case GzHeaderStatus::Truncated:
        return kMsgReadError;
    case GzHeaderStatus::BadMagic:
        return kMsgHeaderId;
    case GzHeaderStatus::BadMethod:
        return kMsgUnsupportedMethod;
    case GzHeaderStatus::Encrypted:
        return kMsgPasswordProtected;
    case GzHeaderStatus::Reserved:
        return kMsgBadFileHeader;
    case GzHeaderStatus::BadHeaderCrc:
        return kMsgHeaderCrc;
    }
    return kMsgBadFileHeader;
}

GzMemberHeader ReadGzipMemberHeader(InputBuffer& in) {
    return readMemberHeader(in, Judge::Decode);
}

GzMemberHeader ParseGzipMemberHeader(std::span<const std::uint8_t> data) {
    InputBuffer in{data};
    return readMemberHeader(in, Judge::Decode);
}

GzMemberHeader ShowGzipMemberHeader(const aehdr::Fetch& fetch, std::uint64_t offset) {
    FetchBytes in{fetch, offset};
    return readMemberHeader(in, Judge::Show);
}

bool GzipMemberFollows(InputBuffer& in) {
    // Zero padding after the last member is tolerated, as is other trailing data that does
    // not even start like a member; what does start like one is read as one.
    return in.ensure(1) != 0 && in.data()[0] == 0x1F;
}

std::vector<std::uint8_t> MakeGzipMemberHeader(const std::string& storedName, std::uint32_t mtime) {
    // Deflate, FNAME when there is a name, no extra flags, OS 0.
    std::vector<std::uint8_t> head(aehdr::GzipHeader::kFixedSize, 0);
    head[0] = static_cast<std::uint8_t>(aehdr::kGzipMagic & 0xFF);
    head[1] = static_cast<std::uint8_t>(aehdr::kGzipMagic >> 8);
    head[2] = 8;
    head[3] = storedName.empty() ? 0 : aehdr::kGzipFlagName;
    pvcommon::PutLE32(head.data() + 4, mtime);
    if (!storedName.empty()) {
        head.insert(head.end(), storedName.begin(), storedName.end());
        head.push_back(0);
    }
    return head;
}

void PutGzipTrailer(std::uint8_t (&out)[aehdr::GzipHeader::kTrailerSize], std::uint32_t crc32,
                    std::uint64_t size) {
    pvcommon::PutLE32(out, crc32);
    pvcommon::PutLE32(out + 4, static_cast<std::uint32_t>(size));
}

bool ReadGzipTrailer(InputBuffer& in, GzTrailer& t) {
    std::uint8_t b[8];
    for (auto& x : b) {
        const int v = in.getByte();
        if (v < 0) return false;
        x = static_cast<std::uint8_t>(v);
    }
    t.crc32 = aehdr::le32(b);
    t.size = aehdr::le32(b + 4);
    return true;
}

} // namespace ae

namespace aehdr {

std::optional<GzipHeader> parseGzipHeader(Bytes in) {
    if (in.size() < GzipHeader::kFixedSize) return std::nullopt;
    GzipHeader h;
    h.magic = le16(in.data());
    if (!isGzipFamilyMagic(h.magic)) return std::nullopt;
    if (!h.hasFullHeader()) {
        // The other formats of the family: the fixed ten bytes as they stand.
        h.method = in[2];
        h.flags = in[3];
        h.mtime = le32(in.data() + 4);
        h.extraFlags = in[8];
        h.os = in[9];
        h.headerLength = GzipHeader::kFixedSize;
        return h;
    }
    ae::InputBuffer buffer{in};
    ae::GzMemberHeader m = ae::readMemberHeader(buffer, ae::Judge::Show);
    if (!m.ok()) return std::nullopt;
    return std::move(m.fields);
}

} // namespace aehdr
