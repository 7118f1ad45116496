// The grouped LZW decoder (.Z, ARC methods 8 and 9) and the -lh1- decoder against streams
// made here, where the writer decides exactly when widths change, when the table is cleared
// (in the middle of a group or not) and when the adaptive code is rebuilt; and cut streams.
#include "archive/codec/aeLh1Decode.h"
#include "archive/codec/aeLzwDecode.h"
#include "lh1_encoder.h"
#include "testutil.h"

#include <map>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- a grouped LZW writer ----

struct LzwOptions {
    unsigned maxBits = 16;
    bool blockMode = true;
    unsigned clearEvery = 0; // codes between clear codes (0: never clear on purpose)
    bool clearWhenFull = false;
};

class GroupedCodeWriter {
public:
    void put(unsigned code, unsigned width) {
        acc_ |= std::uint64_t{code} << held_;
        held_ += width;
        ++inGroup_;
        drain();
    }
    // Pads the current group of eight codes to its end, as the stream's writer does when
    // the width changes or after a clear code.
    void endGroup(unsigned width) {
        while (inGroup_ % 8 != 0) put(0, width);
        inGroup_ = 0;
    }
    Bytes finish() {
        while (held_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            held_ = held_ > 8 ? held_ - 8 : 0;
        }
        return out_;
    }

private:
    void drain() {
        while (held_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            held_ -= 8;
        }
    }
    Bytes out_;
    std::uint64_t acc_ = 0;
    unsigned held_ = 0, inGroup_ = 0;
};

// LZW with the width rule of the grouped format: a code is as wide as the reader's next free
// code needs (the reader learns each string one code later than the writer).
Bytes lzwGroups(const Bytes& data, const LzwOptions& o, unsigned* clearsOut = nullptr) {
    const unsigned capacity = 1u << o.maxBits;
    const unsigned firstEntry = o.blockMode ? 257 : 256;
    GroupedCodeWriter w;
    std::map<std::pair<unsigned, std::uint8_t>, unsigned> dict;
    unsigned entryNext = firstEntry;
    // The reader's view.
    unsigned readerNext = firstEntry, width = 9, sinceClear = 0, clears = 0;
    bool readerStarted = false;
    auto emit = [&](unsigned code) {
        if (readerNext >= (1u << width) && width < o.maxBits) {
            w.endGroup(width);
            ++width;
        }
        w.put(code, width);
        if (!readerStarted) {
            readerStarted = true;
        } else if (o.blockMode && code == 256) {
            readerNext = 256;
            w.endGroup(width);
            width = 9;
        } else if (readerNext < capacity) {
            ++readerNext;
        }
    };
    if (data.empty()) return w.finish();
    unsigned current = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        const std::uint8_t b = data[i];
        auto it = dict.find({current, b});
        if (it != dict.end()) {
            current = it->second;
            continue;
        }
        emit(current);
        ++sinceClear;
        if (entryNext < capacity) dict[{current, b}] = entryNext++;
        current = b;
        const bool full = entryNext == capacity;
        if (o.blockMode && ((o.clearEvery != 0 && sinceClear == o.clearEvery) || (o.clearWhenFull && full))) {
            emit(256);
            dict.clear();
            entryNext = 257;
            sinceClear = 0;
            ++clears;
        }
    }
    emit(current);
    if (clearsOut) *clearsOut = clears;
    return w.finish();
}

ae::DecodeResult DecodeCompressStream(const Bytes& packed, unsigned maxBits, bool blockMode, Bytes& out) {
    ae::SpanSource src{packed};
    ae::InputBuffer in{src};
    ae::VectorSink sink;
    const ae::DecodeResult r = ae::DecodeLzwGroups(in, sink, maxBits, blockMode);
    out = std::move(sink.data);
    return r;
}

// Bytes whose values follow a steep distribution: long repeats (the string being defined
// is used at once), skewed symbol counts, and a little noise.
Bytes skewed(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    auto rng = [&gen] { return static_cast<unsigned>(gen()); };
    Bytes b;
    while (b.size() < n) {
        const unsigned r = rng() % 100;
        if (r < 10) {
            b.insert(b.end(), rng() % 500 + 1, static_cast<std::uint8_t>(rng() % 3));
        } else {
            unsigned v = 0;
            while (v < 255 && rng() % 3 != 0) ++v;
            b.push_back(static_cast<std::uint8_t>(v));
        }
    }
    b.resize(n);
    return b;
}

struct LzwCase {
    const char* label;
    Bytes data;
    LzwOptions opt;
};

TEST(LzwGroups, RoundTripsWidthsClearsAndFullTables) {
    const std::string text = pvtest::sampleText(200000, 3);
    const Bytes prose(text.begin(), text.end());
    const Bytes noise = pvtest::randomBytes(60000, 4);
    Bytes mixed = prose;
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const std::vector<LzwCase> cases = {
        {"one byte", Bytes{'x'}, {}},
        {"a run: every string is the one being defined", Bytes(100000, 'a'), {}},
        {"9 bits, table full and kept", skewed(20000, 1), {9, true, 0, false}},
        {"9 bits, cleared whenever full", skewed(20000, 2), {9, true, 0, true}},
        {"12 bits, cleared every 1000 codes (mid group)", mixed, {12, true, 1000, false}},
        {"12 bits, cleared every 8 codes (group end)", skewed(30000, 3), {12, true, 8, false}},
        {"13 bits, cleared whenever full", mixed, {13, true, 0, true}},
        {"16 bits, no clear", mixed, {16, true, 0, false}},
        {"16 bits, cleared every 777 codes", mixed, {16, true, 777, false}},
        {"10 bits, no block mode: 256 is a string", skewed(40000, 5), {10, false, 0, false}},
        {"16 bits, no block mode", mixed, {16, false, 0, false}},
    };
    for (const LzwCase& c : cases) {
        SCOPED_TRACE(c.label);
        unsigned clears = 0;
        const Bytes packed = lzwGroups(c.data, c.opt, &clears);
        if (c.opt.clearEvery != 0 || c.opt.clearWhenFull) {
            EXPECT_GT(clears, 0u);
        }
        Bytes out;
        const ae::DecodeResult r = DecodeCompressStream(packed, c.opt.maxBits, c.opt.blockMode, out);
        EXPECT_EQ(r.status, ae::DecodeStatus::Ok);
        EXPECT_EQ(r.produced, c.data.size());
        EXPECT_TRUE(out == c.data);
    }
}

// A stream cut anywhere gives a prefix of the data (the codes that were whole), and
// damage gives Corrupt or a wrong output, never more than the table allows.
TEST(LzwGroups, CutAndDamagedStreams) {
    const Bytes data = skewed(30000, 9);
    const LzwOptions opt{12, true, 500, false};
    const Bytes packed = lzwGroups(data, opt);
    for (std::size_t n = 0; n < packed.size(); n += 37) {
        Bytes out;
        const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
        const ae::DecodeResult r = DecodeCompressStream(cut, 12, true, out);
        ASSERT_EQ(r.status, ae::DecodeStatus::Ok) << n;
        ASSERT_LE(out.size(), data.size()) << n;
        ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << n;
    }
    // A first code above the literals, and a code above the next free one, are Corrupt.
    Bytes out;
    EXPECT_EQ(DecodeCompressStream(Bytes{0x00, 0x03}, 9, true, out).msg,
              ae::kMsgCorruptInput); // code 256 first
    GroupedCodeWriter w;
    w.put('a', 9);
    w.put('b', 9);
    w.put(259, 9); // the next free code is 258
    EXPECT_EQ(DecodeCompressStream(w.finish(), 9, true, out).status, ae::DecodeStatus::Corrupt);
    EXPECT_EQ(out, (Bytes{'a', 'b'}));
    for (unsigned bits : {8u, 17u})
        EXPECT_EQ(DecodeCompressStream(packed, bits, true, out).msg, ae::kMsgIncompleteCodes);
}

// ---- -lh1- ----

ae::DecodeResult unlh1(const Bytes& packed, std::uint64_t size, Bytes& out) {
    ae::SpanSource src{packed};
    ae::InputBuffer in{src};
    ae::VectorSink sink;
    const ae::DecodeResult r = ae::DecodeLh1(in, sink, size);
    out = std::move(sink.data);
    return r;
}

struct Lh1Case {
    const char* label;
    Bytes data;
    unsigned maxDistance;
    bool rebuilds; // the writer's code must have been rebuilt on the way
};

// More than 32768 symbols rebuild the code with halved weights; skewed data makes the
// rebuild meet many equal weights, where leaves and inner nodes must keep the writer's order.
TEST(Lh1Decode, RoundTripsThroughRebuilds) {
    const std::string text = pvtest::sampleText(90000, 12);
    std::vector<Lh1Case> cases = {
        {"skewed literals, several rebuilds", skewed(1000000, 21), 1, true},
        {"noise, every literal, rebuilds", pvtest::randomBytes(70000, 22), 50, true},
        {"text with matches", Bytes(text.begin(), text.end()), 2000, false},
        {"runs of one byte: longest matches", Bytes(50000, 'z'), 4036, false},
        {"spaces only: matches into the initial history", Bytes(500, ' '), 4036, false},
    };
    for (const Lh1Case& c : cases) {
        SCOPED_TRACE(c.label);
        lh1test::Lh1Encoder enc;
        const Bytes packed = enc.encode(c.data, c.maxDistance);
        if (c.rebuilds) {
            EXPECT_GT(enc.rebuilds(), 1u);
        }
        Bytes out;
        const ae::DecodeResult r = unlh1(packed, c.data.size(), out);
        EXPECT_EQ(r.status, ae::DecodeStatus::Ok);
        EXPECT_EQ(r.produced, c.data.size());
        EXPECT_TRUE(out == c.data);
    }
}

// A cut stream ends as Truncated with a prefix of the data; a size below the stream's stops
// there.
TEST(Lh1Decode, CutStreamsAndShortSizes) {
    const Bytes data = skewed(40000, 31);
    lh1test::Lh1Encoder enc;
    const Bytes packed = enc.encode(data, 300);
    for (std::size_t n = 0; n < packed.size(); n += 211) {
        const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
        Bytes out;
        const ae::DecodeResult r = unlh1(cut, data.size(), out);
        ASSERT_EQ(r.status, ae::DecodeStatus::Truncated) << n;
        ASSERT_EQ(r.produced, out.size()) << n;
        // What came from real bits is right; the last symbol may have read phantom zeros.
        const std::size_t sure = out.size() > 60 ? out.size() - 60 : 0;
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(sure), data.begin()))
            << n;
    }
    for (std::uint64_t size : {0u, 1u, 4095u, 33000u}) {
        Bytes out;
        const ae::DecodeResult r = unlh1(packed, size, out);
        EXPECT_EQ(r.status, ae::DecodeStatus::Ok);
        EXPECT_TRUE(out == Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size)));
    }
}

} // namespace
