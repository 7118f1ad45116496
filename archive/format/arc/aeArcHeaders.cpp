/*
 * Reads one ARC or PAK header from its bytes: end and end-of-folder records stop after 2 bytes,
 * method 1 reads 25 bytes and other methods read 29.
 */
#include "archive/format/arc/aeArcHeaders.h"

#include <algorithm>
#include <cstring>

namespace aehdr {

std::optional<ArcHeader> parseArcHeader(Bytes in) {
    if (in.size() < 2 || in[0] != kArcMark) return std::nullopt;
    ArcHeader h;
    h.type = in[1];
    if (h.type == kArcEnd || h.type == kArcFolderEnd) {
        h.headerLength = 2;
        return h;
    }
    const std::size_t size = h.type == 1 ? ArcHeader::kOldSize : ArcHeader::kSize;
    if (in.size() < size) return std::nullopt;
    LeReader r{in, 2};
    h.name = fixedString(r.bytes(13));
    h.packedSize = r.u32();
    h.dosDateTime = dateThenTime(r);
    h.crc16 = r.u16();
    // Method 1 stores no size, so the size equals the packed size.
    h.size = h.type == 1 ? h.packedSize : r.u32();
    h.headerLength = size;
    return h;
}

} // namespace aehdr
