/*
 * Turns the first 37 bytes of a BH header into its fields, reading each little-endian value at its
 * layout offset. The entry form also refuses a zero header length, which marks a record that is no
 * entry.
 */
#include "archive/format/bh/aeBhHeaders.h"

namespace aehdr {

bool parseBhFields(Bytes in, BhHeader& h) {
    if (in.size() < BhHeader::kSize || le32(in.data()) != kBhSig) return false;
    const std::uint8_t* b = in.data();
    h.headerLength = le16(b + 4);
    h.versionMadeBy = b[7];
    h.versionNeeded = b[8];
    h.flags = b[9];
    h.method = b[10];
    h.dosDateTime = le32(b + 11);
    h.packedSize = le32(b + 15);
    h.size = le32(b + 19);
    h.crc32 = le32(b + 23);
    h.attributes = le16(b + 27);
    h.nameLength = le16(b + 33);
    h.commentLength = le16(b + 35);
    return true;
}

std::optional<BhHeader> parseBhHeader(Bytes in) {
    BhHeader h;
    if (!parseBhFields(in, h) || h.headerLength == 0) return std::nullopt;
    return h;
}

} // namespace aehdr
