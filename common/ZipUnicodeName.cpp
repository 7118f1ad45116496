#include "common/ZipUnicodeName.h"

namespace pvcommon::zip {

std::uint32_t nameCrc32(std::string_view bytes) noexcept {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const char c : bytes) {
        reg ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
    return ~reg;
}

std::optional<std::string> zipUnicodeName(const ZipCentralRecord& record) {
    if (record.extra.empty()) return std::nullopt;
    auto name = zipUnicodePath(record.extraBytes(), nameCrc32(record.rawName));
    // An empty field names nothing: the stored name stays.
    if (!name || name->empty()) return std::nullopt;
    return name;
}

} // namespace pvcommon::zip
