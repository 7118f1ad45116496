// Entry data through zlib (raw deflate) and the traditional cipher, in blocks.
#pragma once
#include "archive/codec/aeCrypt.h"

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zipstub {

// Receives decoded bytes; answers false to stop.
using Sink = std::function<void(const uint8_t* p, size_t n)>;

// The methods decodeEntry reads: every PKZIP 1.x method (stored, shrunk, reduced with
// factors 1-4, imploded) and deflate.
bool methodSupported(uint16_t method);

class ArchiveView;

// Decodes entries one after another with the same buffers and the same inflater, made on
// first use and reset between entries: a run of many small entries pays for them once.
class EntryDecoder {
public:
    EntryDecoder() = default;
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;
    // Streams `packed` bytes of `in` at `pos`, decrypting with `keys` when given, and decodes
    // them by `method` into `out`: stored and deflated data through zlib, the older methods
    // through the engine's decoders (imploding reads its dictionary and tree choice from the
    // general-purpose `flags`). Returns the CRC-32 of the output; throws StubError on a
    // damaged stream or one whose size differs from `expectSize`.
    uint32_t decode(ArchiveView& in, int64_t pos, int64_t packed, uint16_t method, uint16_t flags,
                    TZipKeys* keys, int64_t expectSize, const Sink& out,
                    const std::function<void(int64_t)>& progress);

private:
    uint8_t* plainBuffer();
    uint8_t* outBuffer();
    z_stream* inflater();
    std::unique_ptr<uint8_t[]> plain_, out_; // decrypted input, inflated output
    z_stream z_{};
    bool zReady_ = false;
};

// Compresses a file into `write` (raw deflate at `level`, or stored at level 0),
// encrypting with `keys` when given. Returns the number of bytes written.
int64_t encodeFile(int fd, int level, TZipKeys* keys,
                   const std::function<void(const uint8_t*, size_t)>& write,
                   const std::function<void(int64_t)>& progress);

// CRC-32 and size of a whole file.
bool fileCrc(int fd, uint32_t& crc, int64_t& size);

} // namespace zipstub
