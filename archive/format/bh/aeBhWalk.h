// The BH (BlakHole) archives: the directory walk the lister runs, the names of the format's
// methods and the decoder each goes to, and an entry's name as every side reads it. The
// entries themselves are read by aeBhHeaders.h's readBhEntry (lister, extractor and writer).
//
// BH borrows its coders: method 1 ("Fuse") is the LZH family's static-Huffman LZ77 with the
// -lh5- settings (archive/codec, shared with LHA, ARJ and ZOO); methods 2 and 8 are deflate,
// decoded through the zip format's entry decoder (archive/format/zip/aeZipDecode.h) and
// encrypted with zip's traditional encryption, whose password check is the zip extractor's
// (aeUnZIP.h). Zip owns those; BH owns only its headers and this table.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "archive/aeHeaders.h"
#include "archive/aeMain.h"

class TFormatWalk;
class TZipCommon;

std::unique_ptr<TFormatWalk> NewBhWalk(TArcType Type);
std::string BhMethods(const TZipCommon& C, int Code, uint32_t Flags);

// The methods this engine reads and writes: each code, its name and its decoder.
enum class TBhDecoder : uint8_t { Stored, Fuse, Deflate };
struct TBhMethod {
    uint8_t Code;
    const char* Name; // nullptr: named by its deflate option (the flags' bits 1-2), as zip's
    TBhDecoder Decoder;
};
constexpr uint8_t kBhMethodStored = 0, kBhMethodFuse = 1, kBhMethodDeflate = 8;
// The row of a method code; nullptr for a code this engine does not read.
const TBhMethod* FindBhMethod(int Code);

// An entry's name as listed, matched and written: decoded from the archive's code page,
// '/' between folders.
std::string BhEntryName(aehdr::Bytes Raw);

// The scan's mark: a header signature not followed by the self-extractor's own copy of it.
int64_t BhScanProbe(TArcDetector& D, const uint8_t* At, int64_t Have, int64_t Pos);
