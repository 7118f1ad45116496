// The RAR 2.9 LZ decoder on streams written here, symbol by symbol, with codes of one length
// each (a main symbol is its own number in 9 bits): the distance history's order and the
// repeat of the last match, the saved low distance bits and their reuse without a symbol, the
// end marks that decide whether the next solid entry starts with a header (also when the
// entry's size is reached before its mark), filter records that break their limits, and a
// distance reaching before the first byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rar_feed.h"
#include "stubs/unrar/RarUnpack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    void put(std::uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            if (bit_ % 8 == 0) out_.push_back(0);
            if ((value >> i) & 1u)
                out_.back() = static_cast<std::uint8_t>(out_.back() | (0x80u >> (bit_ % 8)));
            ++bit_;
        }
    }
    void align() { bit_ = (bit_ + 7) / 8 * 8; }
    Bytes bytes() const {
        Bytes b = out_;
        b.resize(b.size() + 4); // room for the decoder's look-ahead past the last symbol
        return b;
    }

private:
    Bytes out_;
    std::size_t bit_ = 0;
};

// An LZ table header: pre-code symbols all 5 bits long, then main symbols 9 bits, distance
// slots 6, low-bits and repeat-length symbols 5 (all codes written as plain numbers).
void header(BitWriter& w) {
    w.align();
    w.put(0, 1); // LZ
    w.put(0, 1); // previous lengths cleared
    for (int i = 0; i < 20; ++i) w.put(5, 4);
    const auto lengths = [&](int count, std::uint32_t len) {
        for (int i = 0; i < count; ++i) w.put(len, 5); // pre-code symbol = the length itself
    };
    lengths(299, 9);
    lengths(60, 6);
    lengths(17, 5);
    lengths(28, 5);
}

void literal(BitWriter& w, char c) {
    w.put(static_cast<unsigned char>(c), 9);
}
void literals(BitWriter& w, const std::string& s) {
    for (char c : s) literal(w, c);
}
// The end of the entry's data: "00" the next solid entry goes on with these codes, "01" it
// starts with a header.
void endMark(BitWriter& w, bool nextHasHeader) {
    w.put(256, 9);
    w.put(0, 1);
    w.put(nextHasHeader ? 1 : 0, 1);
}
// Length 2 at distance 1..4 (short-match class 0 with its two extra bits).
void shortMatch(BitWriter& w, unsigned distance) {
    w.put(263, 9);
    w.put(distance - 1, 2);
}
// A history match with entry j, length 2 (repeat-length slot 0).
void historyMatch(BitWriter& w, unsigned j) {
    w.put(259 + j, 9);
    w.put(0, 5);
}
// A long match of length 3 (slot 0) with distance slot 10: base 32, no upper bits, the low four
// bits from the low-bits code unless the reuse run is on (Low < 0: no symbol written).
void longMatch10(BitWriter& w, int low) {
    w.put(271, 9);
    w.put(10, 6);
    if (low >= 0) w.put(static_cast<std::uint32_t>(low), 5);
}

// Appends length bytes from distance back, one at a time.
void copy(std::string& s, std::size_t distance, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) s.push_back(s[s.size() - distance]);
}

struct Entry {
    Bytes packed;
    std::size_t size;
};

struct Decoded {
    rar::TResult result;
    std::string out;
};

std::vector<Decoded> unpackAll(const std::vector<Entry>& entries) {
    rar::TUnpacker u;
    std::vector<Decoded> runs;
    bool solid = false;
    for (const Entry& e : entries) {
        Bytes out;
        const rar::TResult r = u.Unpack(29, solid, e.size, rartest::Feed(e.packed), rartest::Collect(out));
        runs.push_back({r, std::string(out.begin(), out.end())});
        solid = true;
    }
    return runs;
}

struct StreamCase {
    const char* what;
    std::function<void(BitWriter&, std::string&)> make; // writes the stream and the bytes it means
};

TEST(RarDecode29Stream, MatchesFollowTheirHistory) {
    const std::vector<StreamCase> cases = {
        {"short matches repeat a pattern",
         [](BitWriter& w, std::string& want) {
             literals(w, "ab");
             shortMatch(w, 2);
             shortMatch(w, 1);
             want = "ab";
             copy(want, 2, 2);
             copy(want, 1, 2);
         }},
        {"a history match moves its entry to the front; 258 repeats entry 0 and keeps the order",
         [](BitWriter& w, std::string& want) {
             literals(w, "0123456789");
             want = "0123456789";
             shortMatch(w, 3); // history 3
             shortMatch(w, 4); // 4 3
             copy(want, 3, 2);
             copy(want, 4, 2);
             historyMatch(w, 1); // 3 4
             copy(want, 3, 2);
             w.put(258, 9); // 3 again, length 2
             copy(want, 3, 2);
             historyMatch(w, 1); // 4 3
             copy(want, 4, 2);
             historyMatch(w, 0); // 4 3
             copy(want, 4, 2);
         }},
        {"low bits: a symbol is saved, 16 reuses it and skips the next 15 symbols",
         [](BitWriter& w, std::string& want) {
             std::string text;
             for (int i = 0; i < 64; ++i) text.push_back(static_cast<char>('A' + i % 26));
             literals(w, text);
             want = text;
             longMatch10(w, 5); // distance 32 + 1 + 5
             copy(want, 38, 3);
             longMatch10(w, 16); // the saved 5 again, and a run of 15 without a symbol
             copy(want, 38, 3);
             for (int i = 0; i < 15; ++i) {
                 longMatch10(w, -1);
                 copy(want, 38, 3);
             }
             longMatch10(w, 2); // the run is over: a symbol again
             copy(want, 35, 3);
         }},
    };
    for (const StreamCase& c : cases) {
        BitWriter w;
        std::string want;
        header(w);
        c.make(w, want);
        endMark(w, false);
        const std::vector<Decoded> runs = unpackAll({{w.bytes(), want.size()}});
        EXPECT_EQ(runs[0].result, rar::TResult::Ok) << c.what;
        EXPECT_EQ(runs[0].out, want) << c.what;
    }
}

// The entry's size is reached before its end mark; the mark still decides how the next solid
// entry begins.
TEST(RarDecode29Stream, EndMarksDecideWhetherTheNextEntryHasAHeader) {
    for (const bool nextHasHeader : {false, true}) {
        BitWriter first;
        header(first);
        literals(first, "abc");
        endMark(first, nextHasHeader);
        BitWriter second;
        if (nextHasHeader) header(second);
        literals(second, "de");
        endMark(second, false);
        const std::vector<Decoded> runs = unpackAll({{first.bytes(), 3}, {second.bytes(), 2}});
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].result, rar::TResult::Ok);
        EXPECT_EQ(runs[0].out, "abc");
        EXPECT_EQ(runs[1].result, rar::TResult::Ok) << nextHasHeader;
        EXPECT_EQ(runs[1].out, "de") << nextHasHeader;
    }
}

TEST(RarDecode29Stream, DamageIsReportedNotWritten) {
    const std::vector<StreamCase> cases = {
        {"a distance before the first byte",
         [](BitWriter& w, std::string&) {
             literal(w, 'a');
             shortMatch(w, 2);
         }},
        {"a filter index above the filters known",
         [](BitWriter& w, std::string&) {
             w.put(257, 9);
             w.put(0x80, 8);      // index follows, body of 1 byte
             w.put(0x05 << 2, 8); // number form 00, value 5: index 4 of none
         }},
        {"a filter record of size 0",
         [](BitWriter& w, std::string&) {
             w.put(257, 9);
             w.put(0x87, 8);
             w.put(0, 16);
         }},
        {"a filter program running past its record",
         [](BitWriter& w, std::string&) {
             w.put(257, 9);
             w.put(0x82, 8); // index follows, body of 3 bytes
             // n = 0 (new filter 0), start 0, program length 9: more than the body holds
             w.put(0b000000'000000'001001, 18);
             w.put(0, 6);
         }},
    };
    for (const StreamCase& c : cases) {
        BitWriter w;
        std::string unused;
        header(w);
        c.make(w, unused);
        literals(w, "zzzz");
        endMark(w, false);
        const std::vector<Decoded> runs = unpackAll({{w.bytes(), 5}});
        EXPECT_EQ(runs[0].result, rar::TResult::BadData) << c.what;
    }
}

} // namespace
