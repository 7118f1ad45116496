// The ARJ archives and their volumes: the directory walk the lister runs, the names of the
// format's methods and the decoder each goes to, and what the lister and the extractor
// make of a header in the same way (its name, the message for one that cannot be read).
// The headers themselves are read by aeArjHeaders.h's readArjHeader, on both sides.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "archive/aeMain.h"
#include "archive/format/arj/aeArjHeaders.h"

class TFormatWalk;
class TZipCommon;

std::unique_ptr<TFormatWalk> NewArjWalk(TArcType Type);
std::string ArjMethods(const TZipCommon& C, int Code, uint32_t Flags);

// The methods this engine reads: each code, its name and its decoder.
enum class TArjDecoder : uint8_t { Stored, Lzh, Fast };
struct TArjMethod {
    uint8_t Code;
    const char* Name;
    TArjDecoder Decoder;
    uint8_t NotFromVersion; // not read from archives of this archiver version (0: any is read)
};
// The row of a method code; nullptr for a code this engine does not read.
const TArjMethod* FindArjMethod(int Code);
// The method of H can be decoded here.
bool ArjMethodReadable(const aehdr::ArjHeader& H);

// An entry's name as listed, matched and written: decoded from the archive's code page,
// '/' between folders.
std::string ArjEntryName(const std::string& Raw);
// The message for a header that is not there or not whole where one must stand.
int ArjHeaderMessage(aehdr::ArjStatus Status);

// The scan's mark: the header id followed by a non-zero header size.
int64_t ArjScanProbe(TArcDetector& D, const uint8_t* At, int64_t Have, int64_t Pos);
// ARJ stubs may leave two bytes between the end of their DOS image and the header.
int ArjImageEndGap(const uint8_t* Tail);
