// Header bytes read at any offset of an open file: by the extractors, and by the writers
// where they check a kept zip entry's local header against its central record.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/aeHeaders.h"
#include "platform/fileio.h"

// Header bytes at any offset of the open archive (fewer at its end). The span stays valid
// until the next call; the handle's position is left where the read ended.
class THeaderReader {
public:
    explicit THeaderReader(int Handle) : handle_{Handle} {}
    aehdr::Bytes Fetch(uint64_t Offset, std::size_t Count) {
        buf_.resize(Count);
        int64_t got = 0;
        if (platform::seekFile(handle_, static_cast<int64_t>(Offset)) == static_cast<int64_t>(Offset))
            got = platform::readFile(handle_, buf_.data(), static_cast<int64_t>(Count));
        buf_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return buf_;
    }
    aehdr::Fetch Fetcher() {
        return [this](uint64_t o, std::size_t n) { return Fetch(o, n); };
    }

private:
    int handle_;
    std::vector<uint8_t> buf_;
};

// The same for runs of small records read in order (a zip's central directory, a local
// header and its name): whole windows are read ahead with positional reads, so a record
// costs no system call of its own. The handle's position is not moved. A window of 0 reads
// no more than each call asks for.
class TReadAheadReader {
public:
    explicit TReadAheadReader(int Handle, std::size_t Window = 65536) : handle_{Handle}, window_{Window} {}
    // A record inside the window is answered without a call; only a refill costs one.
    aehdr::Bytes Fetch(uint64_t Offset, std::size_t Count) {
        if (Offset >= start_ && Offset - start_ <= buf_.size() && buf_.size() - (Offset - start_) >= Count)
            return aehdr::Bytes(buf_).subspan(static_cast<std::size_t>(Offset - start_), Count);
        return Refill(Offset, Count);
    }
    aehdr::Fetch Fetcher() {
        return [this](uint64_t o, std::size_t n) { return Fetch(o, n); };
    }

private:
    // Not all in the window (or at the end of the file): read from Offset on.
    [[gnu::noinline]] aehdr::Bytes Refill(uint64_t Offset, std::size_t Count) {
        buf_.resize(std::max(Count, window_));
        const int64_t got = platform::readUpToAt(handle_, static_cast<int64_t>(Offset), buf_.data(),
                                                 static_cast<int64_t>(buf_.size()));
        buf_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        start_ = Offset;
        return aehdr::Bytes(buf_).first(std::min(Count, buf_.size()));
    }

    int handle_;
    std::size_t window_;
    uint64_t start_ = 0;
    std::vector<uint8_t> buf_;
};
