// The name a zip entry lists when the Info-ZIP Unicode path field (0x7075) stands beside a
// stored name: the field keeps the CRC-32 of the name it was written for, so a tool that
// renamed the entry without knowing the field leaves a field that no longer counts. Every
// layer that lists zip names without the engine (the zip front-end, the stand-ins) reads
// it here; standard library only.
#pragma once
#include "common/ZipDirectory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pvcommon::zip {

// CRC-32 with the zip polynomial over a few bytes (a name): a plain bit loop, not meant
// for entry data.
std::uint32_t nameCrc32(std::string_view bytes) noexcept;

// The UTF-8 name of the record's Unicode path field when the field belongs to the stored
// name; empty when there is none, or it was written for another name.
std::optional<std::string> zipUnicodeName(const ZipCentralRecord& record);

} // namespace pvcommon::zip
