// The name a zip entry lists when the Info-ZIP Unicode path field (0x7075) stands beside a
// stored name: the field keeps the CRC-32 of the name it was written for, so a tool that
// renamed the entry without knowing the field leaves a field that no longer counts. An
// empty name in the field names nothing: the stored name stays (as unzip keeps it; an entry
// without a name could be neither listed nor extracted). Every layer that lists zip names
// reads the field here -- the engine's lister, extractor and writer, the zip front-end, the
// stand-ins; standard library only.
#pragma once
#include "common/ZipDirectory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pvcommon::zip {

// CRC-32 with the zip polynomial over a few bytes (a name).
std::uint32_t nameCrc32(std::string_view bytes) noexcept;

// The UTF-8 name of the Unicode path field in `extra` when the field belongs to the stored
// name `rawName`; empty when there is none, it was written for another name, or it is empty.
// The name's CRC is taken only when the field is there.
std::optional<std::string> zipUnicodeName(Bytes rawName, Bytes extra);
std::optional<std::string> zipUnicodeName(const ZipCentralRecord& record);

} // namespace pvcommon::zip
