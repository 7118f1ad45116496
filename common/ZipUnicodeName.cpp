/*
 * Returns the UTF-8 name from a zip entry's Unicode path extra field only when the field is
 * version 1, holds at least one name byte, and carries a CRC-32 equal to the CRC-32 of the entry's
 * stored raw name; otherwise there is no name. The record overload wraps the record's raw name and
 * extra bytes and delegates.
 */
#include "common/ZipUnicodeName.h"

#include <array>

namespace pvcommon::zip {

namespace {

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t reg = n;
        // 0u - (reg & 1u) is all ones or zero, so the polynomial is XORed in only when the low bit
        // was set, with no branch.
        for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
        t[n] = reg;
    }
    return t;
}();

} // namespace

std::uint32_t nameCrc32(std::string_view bytes) noexcept {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const char c : bytes) reg = (reg >> 8) ^ kCrcTable[(reg ^ static_cast<std::uint8_t>(c)) & 0xFFu];
    return ~reg;
}

std::optional<std::string> zipUnicodeName(Bytes rawName, Bytes extra) {
    if (extra.empty()) return std::nullopt;
    const auto block = findZipExtra(extra, kExtraUnicodePath);
    // Version 1, the stored name's CRC-32, the UTF-8 name.
    if (!block || block->size() <= 5 || (*block)[0] != 1) return std::nullopt;
    const std::string_view stored{reinterpret_cast<const char*>(rawName.data()), rawName.size()};
    if (GetLE32(block->data() + 1) != nameCrc32(stored)) return std::nullopt;
    return std::string(block->begin() + 5, block->end());
}

std::optional<std::string> zipUnicodeName(const ZipCentralRecord& record) {
    return zipUnicodeName(
        Bytes{reinterpret_cast<const std::uint8_t*>(record.rawName.data()), record.rawName.size()},
        record.extraBytes());
}

} // namespace pvcommon::zip
