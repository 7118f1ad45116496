/*
 * Moves entry data through zlib raw deflate, the PKZIP 1.x decoders and the traditional cipher, in
 * 64 KiB blocks. EntryDecoder::decode reads packed bytes through ArchiveView and decrypts them
 * into a scratch copy when keys are given. It then decodes them and passes every output byte
 * through one counting lambda, which keeps the CRC-32 and rejects output beyond the expected size.
 * Legacy methods reach the engine's decoders through the PackedSource and EmitSink adapters, while
 * stored and deflated data take the inline loop. encodeFile runs the reverse path from a file
 * descriptor, and fileCrc only measures a file.
 */
#include "stubs/zipcommon/Codec.h"

#include "archive/codec/aeDecodeIo.h"
#include "platform/fileio.h"
#include "stubs/zipcommon/LegacyMethods.h"
#include "stubs/zipcommon/StubCore.h"

#include <algorithm>
#include <cstring>

namespace zipstub {

namespace {
// One block is 65,536 bytes: the unit of reads, of progress reports and of each inflate output
// buffer.
constexpr size_t kBlock = 1 << 16;

// Owns a raw-deflate stream (negative window bits, so no zlib header or trailer) for one file; the
// destructor frees zlib's state even when a write throws midway.
struct Deflater {
    z_stream z{};
    explicit Deflater(int level) {
        if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw StubError(kErrMem, "Cannot start the deflater");
    }
    ~Deflater() { deflateEnd(&z); }
};
} // namespace

namespace {

// The packed bytes of one entry as the engine's decoders pull them: read in blocks,
// decrypted when keys are given, each block counted as progress.
class PackedSource final : public ae::DecodeSource {
public:
    PackedSource(ArchiveView& in, int64_t pos, int64_t packed, TZipKeys* keys,
                 const std::function<void(int64_t)>& progress)
        : in_(in), pos_(pos), left_(packed), keys_(keys), progress_(progress) {}
    // Hands out at most the bytes still left of the entry, so a decoder asking past its packed
    // size gets 0 rather than the next record's bytes; exact throws if the archive itself ends
    // first.
    size_t Read(uint8_t* buf, size_t n) override {
        const size_t k = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(n)));
        if (k == 0) return 0;
        std::memcpy(buf, in_.exact(pos_, k).data(), k);
        pos_ += static_cast<int64_t>(k);
        left_ -= static_cast<int64_t>(k);
        if (keys_) keys_->DecryptBuffer(buf, k);
        if (progress_) progress_(static_cast<int64_t>(k));
        return k;
    }

private:
    ArchiveView& in_;
    int64_t pos_, left_;
    TZipKeys* keys_;
    const std::function<void(int64_t)>& progress_;
};

template <class Emit> class EmitSink final : public ae::DecodeSink {
public:
    explicit EmitSink(Emit& emit) : emit_(emit) {}
    void Write(const uint8_t* p, size_t n) override { emit_(p, n); }

private:
    Emit& emit_;
};

} // namespace

// Stored (0), methods 1 to 6 and deflate (8); anything else, such as 7 or 9, is refused before any
// byte is read.
bool methodSupported(uint16_t method) {
    return method == 0 || isLegacyMethod(method) || method == 8;
}

EntryDecoder::~EntryDecoder() {
    if (zReady_) inflateEnd(&z_);
}

// Both buffers are only ever written before they are read: they are not cleared.
uint8_t* EntryDecoder::plainBuffer() {
    if (!plain_) plain_.reset(new uint8_t[kBlock]);
    return plain_.get();
}

uint8_t* EntryDecoder::outBuffer() {
    if (!out_) out_.reset(new uint8_t[kBlock]);
    return out_.get();
}

// Each call starts a fresh stream: the first initialises zlib once and later calls reset it, so no
// state from an earlier entry carries over.
z_stream* EntryDecoder::inflater() {
    if (!zReady_) {
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw StubError(kErrMem, "Cannot start the inflater");
        zReady_ = true;
    } else if (inflateReset(&z_) != Z_OK) {
        throw StubError(kErrMem, "Cannot start the inflater");
    }
    return &z_;
}

uint32_t EntryDecoder::decode(ArchiveView& in, int64_t pos, int64_t packed, uint16_t method, uint16_t flags,
                              TZipKeys* keys, int64_t expectSize, const Sink& out,
                              const std::function<void(int64_t)>& progress) {
    if (!methodSupported(method)) throw StubError(kErrMethod, "Unsupported compression method");
    uLong crc = crc32(0, nullptr, 0);
    int64_t produced = 0;
    // The count is checked before the CRC and the sink: with expectSize 100, chunks of 80 and 30
    // make produced 110, so it throws and out has seen only the 80.
    auto emit = [&](const uint8_t* p, size_t n) {
        produced += static_cast<int64_t>(n);
        if (produced > expectSize)
            throw StubError(kErrFormat, "The entry holds more data than its header says");
        crc = crc32(crc, p, static_cast<uInt>(n));
        out(p, n);
    };
    if (isLegacyMethod(method)) {
        PackedSource src(in, pos, packed, keys, progress);
        EmitSink<decltype(emit)> sink(emit);
        const ae::DecodeResult r = decodeLegacy(src, sink, method, flags, expectSize);
        if (r.status == ae::DecodeStatus::Truncated)
            throw StubError(kErrFormat, "The compressed data ends early");
        if (!r.ok()) throw StubError(kErrFormat, "The compressed data is damaged");
        if (produced != expectSize) throw StubError(kErrFormat, "The entry's size does not match its header");
        return static_cast<uint32_t>(crc);
    }
    z_stream* z = method == 8 ? inflater() : nullptr;
    uint8_t* const buf = method == 8 ? outBuffer() : nullptr;
    // Stored data has no end marker, so it counts as ended from the start and the drain below is
    // skipped.
    bool ended = method == 0;
    while (packed > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(packed, kBlock));
        const uint8_t* data = in.exact(pos, n).data();
        pos += static_cast<int64_t>(n);
        packed -= static_cast<int64_t>(n);
        if (keys) {
            // The archive's bytes stay as read: a trial with another password reads them again.
            uint8_t* plain = plainBuffer();
            std::memcpy(plain, data, n);
            keys->DecryptBuffer(plain, n);
            data = plain;
        }
        if (method == 0) {
            emit(data, n);
        } else {
            // Once the deflate stream has ended, the remaining packed blocks are neither read nor
            // reported as progress.
            if (ended) break; // bytes after the end of the stream are ignored
            z->next_in = const_cast<Bytef*>(data);
            z->avail_in = static_cast<uInt>(n);
            while (z->avail_in > 0 && !ended) {
                z->next_out = buf;
                z->avail_out = static_cast<uInt>(kBlock);
                int r = inflate(z, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                    throw StubError(kErrFormat, "The compressed data is damaged");
                emit(buf, kBlock - z->avail_out);
                if (r == Z_STREAM_END) ended = true;
                // No progress while output room remains means zlib needs more input: move on to
                // the next block rather than spin.
                if (r == Z_BUF_ERROR && z->avail_out != 0) break;
            }
        }
        if (progress) progress(static_cast<int64_t>(n));
    }
    if (method == 8 && !ended) {
        // Drain what zlib still holds; a stream that never ends is damaged.
        z->next_in = nullptr;
        z->avail_in = 0;
        for (;;) {
            z->next_out = buf;
            z->avail_out = static_cast<uInt>(kBlock);
            // A sync flush with no input lets zlib give out what it still buffers; the loop
            // repeats only while a call fills the whole buffer and returns Z_OK.
            int r = inflate(z, Z_SYNC_FLUSH);
            emit(buf, kBlock - z->avail_out);
            if (r == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (r != Z_OK || z->avail_out != 0) break;
        }
        if (!ended) throw StubError(kErrFormat, "The compressed data ends early");
    }
    if (produced != expectSize) throw StubError(kErrFormat, "The entry's size does not match its header");
    return static_cast<uint32_t>(crc);
}

// Level 0 leaves the deflater unmade and copies blocks as they are. A read shorter than the block
// marks the last one, so a file whose size is a multiple of 65,536 ends with an empty read that
// still sends Z_FINISH. The inner loop runs while deflate fills the output, or until Z_STREAM_END
// once finishing; each piece is encrypted in place just before write.
int64_t encodeFile(int fd, int level, TZipKeys* keys,
                   const std::function<void(const uint8_t*, size_t)>& write,
                   const std::function<void(int64_t)>& progress) {
    std::vector<uint8_t> in(kBlock), out(kBlock + 1024);
    int64_t written = 0;
    auto put = [&](uint8_t* p, size_t n) {
        if (!n) return;
        if (keys) keys->EncryptBuffer(p, n);
        write(p, n);
        written += static_cast<int64_t>(n);
    };
    std::optional<Deflater> def;
    if (level > 0) def.emplace(level);
    for (;;) {
        int64_t n = platform::readFile(fd, in.data(), static_cast<int64_t>(in.size()));
        if (n < 0) throw StubError(kErrRead, "Read error in an input file");
        const bool last = static_cast<size_t>(n) < in.size();
        if (!def) {
            put(in.data(), static_cast<size_t>(n));
        } else {
            def->z.next_in = in.data();
            def->z.avail_in = static_cast<uInt>(n);
            int r;
            do {
                def->z.next_out = out.data();
                def->z.avail_out = static_cast<uInt>(out.size());
                r = deflate(&def->z, last ? Z_FINISH : Z_NO_FLUSH);
                if (r == Z_STREAM_ERROR) throw StubError(kErrMem, "The deflater failed");
                put(out.data(), out.size() - def->z.avail_out);
            } while (def->z.avail_out == 0 || (last && r != Z_STREAM_END));
        }
        if (progress && n > 0) progress(n);
        if (last) break;
    }
    return written;
}

// Reads from the descriptor's current position to its end. On a read error it returns false with
// crc untouched and size holding the bytes counted so far.
bool fileCrc(int fd, uint32_t& crc, int64_t& size) {
    std::vector<uint8_t> in(kBlock);
    uLong c = crc32(0, nullptr, 0);
    size = 0;
    for (;;) {
        int64_t n = platform::readFile(fd, in.data(), static_cast<int64_t>(in.size()));
        if (n < 0) return false;
        if (n == 0) break;
        c = crc32(c, in.data(), static_cast<uInt>(n));
        size += n;
    }
    crc = static_cast<uint32_t>(c);
    return true;
}

} // namespace zipstub
