// LHA / LZH. Levels 0 and 1:
//   0 header size S (1, the header is S + 2 bytes) | 1 checksum (1) | 2 method "-lhN-" (5)
//   7 packed size (4) | 11 size (4) | 15 DOS date-time (4) | 19 attribute (1) | 20 level (1)
//   21 name length N (1) | 22 name | CRC-16 (2) | level 1: OS id (1), first extended size (2)
//   (level 1 counts the extended headers in the packed size)
// Level 2:
//   0 total header size (2) | 2 method (5) | 7 packed size (4) | 11 size (4)
//   15 Unix time (4) | 19 reserved (1) | 20 level (1) | 21 CRC-16 (2) | 23 OS id (1)
//   24 first extended size (2)
// Extended header: size (2, counting type, data and the next size), type (1), data, and
// the next extended header's size (2); the types read are LhaExtended's.
// (The conventions every layout follows: archive/aeHeaders.h.)
//
// The walk over an archive's headers -- where the first one is, where each next one is,
// what ends the archive -- is lhaFirstHeader and lhaStepAt: the lister, the extractor and the
// writer (its scan of an existing archive and its listing) all go through them, and each
// only decides what a stop means to it. The detector's probe reads a single header with
// readLhaHeader, the same parser.
#pragma once
#include "archive/aeHeaders.h"
#include "archive/codec/aeLzhDecode.h"
#include "archive/codec/aeLzhEncode.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aehdr {

// The extended header types the reader takes fields from; any other is stepped over.
enum class LhaExtended : std::uint8_t {
    FileName = 0x01,   // the name, without its folder
    FolderName = 0x02, // the folder, 0xFF (or '\') between its parts
    DosAttribute = 0x40,
    Size64 = 0x42,   // 64-bit packed and original sizes, replacing the 32-bit fields
    UnixTime = 0x54, // seconds since 1970, UTC
};

// How an entry's data are read.
enum class LhaDecoder : std::uint8_t {
    None,   // no decoder here: the entry is refused as an unsupported method
    Stored, // the bytes as they are
    Lh1,    // adaptive Huffman with a 4 KiB window
    Lzh,    // the static-Huffman LZ77 decoder with the row's parameters
    Folder, // a folder entry, no data
};

// A method, known by all five bytes of its id.
struct LhaMethod {
    std::string_view id;
    // What the lister and the writer keep as the entry's method: '0' stored, '1'..'7' the
    // -lhN- methods, 'd' a folder.
    char code;
    // The method's name in listings ("Stored", "Frozen-5"); empty for one shown as unsupported.
    std::string_view shown;
    LhaDecoder decoder;
    ae::LzhParams lzh{}; // window and position-code bits when decoder is Lzh
    // The methods the writer makes (-lh5-, -lh6-) with their encoder settings.
    bool written = false;
    ae::LzhEncodeParams encode{};
};
// The row of `id`, or nothing for an id the table does not hold (LArc's -lz5- and -lzs-
// among them).
const LhaMethod* lhaMethod(std::string_view id);
// The row of a method code ('0', '5', ...); the first row of that code (-lh0- for '0').
const LhaMethod* lhaMethodOfCode(char code);
// The code of `id`, kLhaUnknownMethod for an id the table does not hold.
constexpr char kLhaUnknownMethod = '?';
char lhaMethodCode(std::string_view id);

struct LhaHeader {
    std::uint8_t level = 0;
    std::string method;               // "-lh5-" etc.
    const LhaMethod* known = nullptr; // its row, nothing for an unknown id
    std::uint64_t packedSize = 0;     // data only (extended headers of level 1 taken out)
    std::uint64_t size = 0;
    std::uint32_t timeStamp = 0;           // DOS date-time for levels 0 and 1, Unix seconds for level 2
    std::optional<std::uint32_t> unixTime; // extended header UnixTime
    std::uint8_t attribute = 0, osId = 0;
    std::uint16_t crc16 = 0;
    std::string name, folder;       // raw; folder with '/' separators
    std::uint64_t headerLength = 0; // header start to the data
    // Levels 0 and 1 carry a byte sum of the header after its first two bytes. It is worked
    // out from the bytes read for the header when the reader is asked to (checkSum); level 2
    // has none, and a header read without the check counts as holding.
    bool checksumHolds = true;
};
// The stored path of an entry, folder and name joined, with '/' between its parts: the one
// name that listing, extracting and updating all use (decoded by aeLhaWalk's LhaEntryName).
std::string lhaStoredName(const LhaHeader& h);
// A Unix symbolic link: a -lhd- entry whose stored path is "name|target".
struct LhaLink {
    std::string name, target; // raw, '/' separators
};
std::optional<LhaLink> lhaSymlink(const LhaHeader& h);
// A folder entry: -lhd- (not a symbolic link), or an empty entry whose name ends in a
// separator (some writers store a folder as -lh0- of size 0).
bool isLhaFolder(const LhaHeader& h);
// The entry's time as Unix seconds when the header has one (level 2 always, levels 0 and 1
// with a UnixTime extension); else its DOS date-time (timeStamp) is the time.
std::optional<std::uint32_t> lhaUnixTime(const LhaHeader& h);
// The byte sum of a level-0 or level-1 header (`header`: all S + 2 bytes) against the sum it
// stores.
bool lhaChecksumMatches(Bytes header);
// Reads one header at `offset` through `fetch`. Returns nothing at the end marker (a zero
// byte) or when the header is short or inconsistent. `checkSum` works out checksumHolds.
std::optional<LhaHeader> readLhaHeader(const Fetch& fetch, std::uint64_t offset, bool checkSum = false);

// ---- the walk ----

// Where an archive that starts at `start` has its first header: there, or 128 bytes on when
// a zero byte there starts no header (some self-extractors leave a zeroed gap before the
// archive).
std::uint64_t lhaFirstHeader(const Fetch& fetch, std::uint64_t start);

// One step of the walk from `offset`.
struct LhaStep {
    enum class Stop : std::uint8_t {
        None,  // `header` holds the entry; `next` is where the next header starts
        End,   // no byte left, or the zero byte that ends an archive
        Short, // fewer bytes left than any header takes, and not the end marker
        Bad,   // bytes that are no header
    };
    Stop stop = Stop::None;
    std::optional<LhaHeader> header;
    std::uint64_t next = 0;
    // The step's first byte is zero (a level-2 header of 256 * k bytes, or the end marker).
    bool zeroByte = false;
};
// `checkSum` as for readLhaHeader: the writer and the detector ask for it, the lister and the
// extractor do not check the sum.
LhaStep lhaStepAt(const Fetch& fetch, std::uint64_t offset, bool checkSum = false);

} // namespace aehdr
