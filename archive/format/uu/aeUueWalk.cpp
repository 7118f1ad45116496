#include "archive/format/uu/aeUueWalk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/aeHeaders.h"
#include "archive/aeMsgs.h"
#include "archive/format/uu/aeUUHeader.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;

namespace {

// A "begin " line starts at I of B (at the start, or after a line feed).
bool beginLineAt(const uint8_t* B, size_t Size, size_t I) {
    static constexpr std::string_view kBegin = "begin ";
    if (I + kBegin.size() > Size || (I != 0 && B[I - 1] != '\n')) return false;
    return std::memcmp(B + I, kBegin.data(), kBegin.size()) == 0;
}

// The lines of the archive read in order through the lister's input (without the line feed
// and the carriage returns before it).
class TLines {
public:
    TLines(TArcLister& L, uint64_t Start) : l_{L}, pos_{Start} {}
    std::optional<std::string> Next() {
        std::string line;
        bool any = false;
        for (;;) {
            Bytes b = l_.In().Fetch(pos_, kChunk);
            if (b.empty()) break;
            any = true;
            const void* nl = std::memchr(b.data(), '\n', b.size());
            const std::size_t n =
                nl ? static_cast<std::size_t>(static_cast<const uint8_t*>(nl) - b.data()) : b.size();
            line.append(reinterpret_cast<const char*>(b.data()), n);
            pos_ += n;
            if (nl) {
                ++pos_;
                break;
            }
        }
        if (!any) return std::nullopt;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    uint64_t Position() const { return pos_; }

private:
    static constexpr std::size_t kChunk = 4096;
    TArcLister& l_;
    uint64_t pos_;
};

// The size of the decoded data, from the length character that starts every line (in the
// alphabet the data are written in), from the data line at `pos` on. Reading stops at the
// "end" line or at the end of the file.
int64_t UuDecodedSize(TArcLister& L, uint64_t pos, const std::array<int, 256>& table) {
    int64_t total = 0;
    for (;;) {
        Bytes line = L.In().Fetch(pos, 4);
        if (line.empty()) break;
        if (line.size() >= 3 && std::memcmp(line.data(), "end", 3) == 0) break;
        const uint8_t c = line[0];
        if (c != '\r' && c != '\n') {
            const int n = table[c];
            if (n < 0) break;
            total += n;
        }
        // Move to the start of the next line.
        for (;;) {
            Bytes b = L.In().Fetch(pos, 4096);
            const void* nl = b.empty() ? nullptr : std::memchr(b.data(), '\n', b.size());
            if (nl != nullptr) {
                pos += static_cast<uint64_t>(static_cast<const uint8_t*>(nl) - b.data()) + 1;
                break;
            }
            if (b.size() < 4096) return total;
            pos += b.size();
        }
    }
    return total;
}

// Everything is read in Prepare: the file holds one entry, named by its first "begin" line.
class TUueWalk final : public TFormatWalk {
public:
    int64_t Prepare(TArcLister& L, int64_t Start) override;
    int64_t Step(TArcLister&, int64_t) override { return -1; }
};

} // namespace

int64_t TUueWalk::Prepare(TArcLister& L, int64_t) {
    using S = uucode::THeaderScan::TState;
    TLines lines(L, static_cast<uint64_t>(L.ArcStart - 1));
    uucode::THeaderScan scan;
    S state = S::NoBegin;
    while (scan.WantsMore()) {
        auto line = lines.Next();
        state = line ? scan.Line(*line) : scan.End();
        if (state != S::More) break;
    }
    if (state == S::Bad) L.Corrupt(kMsgBadFileHeader);
    if (state != S::Begin) return -1; // no "begin" line: nothing to list
    const uint64_t data = lines.Position();
    TArcLister::Entry e;
    e.Name = L.DecodeName(scan.Name());
    e.Packed = L.ArchiveSize;
    // Without an alphabet the data fit, their size is not known.
    auto first = lines.Next();
    if (const auto alphabet = uucode::SettleAlphabet(scan.Table(), first ? *first : std::string()))
        e.Unpacked = UuDecodedSize(L, data, uucode::DecodeTable(alphabet->Chars));
    e.Date = L.ArchiveFileDate();
    e.NoMethod = true;
    e.Offset = 0;
    L.Report(e, TArcLister::Filter::None, false);
    return -1;
}

std::unique_ptr<TFormatWalk> NewUueWalk(TArcType) {
    return std::make_unique<TUueWalk>();
}

bool FindUueBegin(TArcDetector& D) {
    const int64_t n = std::min<int64_t>(D.ArchiveSize, 5000);
    std::vector<uint8_t> buf(static_cast<size_t>(n));
    const int64_t got = std::max<int64_t>(D.Source().ReadAt(0, buf.data(), n), 0);
    // Only the start of the file and the bytes after a line feed can begin the line.
    const uint8_t* b = buf.data();
    for (size_t i = 0; i < size_t(got);) {
        if (beginLineAt(b, size_t(got), i)) {
            D.ArcStart = 1;
            return true;
        }
        const void* lf = std::memchr(b + i, '\n', size_t(got) - i);
        if (!lf) break;
        i = size_t(static_cast<const uint8_t*>(lf) - b) + 1;
    }
    return false;
}

bool UueBeginStep(TArcDetector& D) {
    if (!FindUueBegin(D)) return false;
    D.ArcType = atUue;
    return true;
}
