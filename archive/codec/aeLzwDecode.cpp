#include "archive/codec/aeLzwDecode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace ae {

namespace {

// Output collected in blocks before it goes to the sink.
class LzwOut {
public:
    LzwOut(DecodeSink& sink, DecodeResult& r) : sink_{sink}, r_{r} { buf_.reserve(kBlock + 8192); }
    void put(const std::uint8_t* p, std::size_t n) {
        buf_.insert(buf_.end(), p, p + n);
        if (buf_.size() >= kBlock) flush();
    }
    void put(std::uint8_t b) { put(&b, 1); }
    void flush() {
        if (!buf_.empty()) sink_.Write(buf_.data(), buf_.size());
        r_.produced += buf_.size();
        buf_.clear();
    }

private:
    static constexpr std::size_t kBlock = 32768;
    DecodeSink& sink_;
    DecodeResult& r_;
    std::vector<std::uint8_t> buf_;
};

DecodeResult Failed(LzwOut& out, DecodeResult& r, int msg) {
    out.flush();
    r.status = DecodeStatus::Corrupt;
    r.msg = msg;
    return r;
}

// ---- crunch ----

constexpr unsigned kCrunchSlots = 4096;
constexpr std::uint16_t kNoPred = 0xFFFF;
constexpr unsigned kCrunchStrings = 3840; // strings added beyond the 256 single bytes

struct CrunchSlot {
    bool used = false;
    std::uint16_t next = 0;
    std::uint16_t pred = kNoPred;
    std::uint8_t foll = 0;
};

class CrunchTable {
public:
    explicit CrunchTable(bool newHash) : newHash_{newHash}, slot_(kCrunchSlots) {
        for (unsigned c = 0; c < 256; ++c) add(kNoPred, static_cast<std::uint8_t>(c));
    }
    const CrunchSlot& operator[](unsigned i) const { return slot_[i & 0xFFF]; }

    // Places (pred, foll) at its hash slot, or at the first free slot from 101 past the end
    // of that slot's chain; false when the table is full.
    bool add(std::uint16_t pred, std::uint8_t foll) {
        unsigned at = CrunchHash(pred, foll, newHash_);
        if (slot_[at].used) {
            unsigned end = at;
            for (unsigned steps = 0; slot_[end].next != 0; ++steps) {
                if (steps >= kCrunchSlots) return false; // a chain cannot be longer than the table
                end = slot_[end].next;
            }
            unsigned probe = (end + 101) & 0xFFF;
            for (unsigned steps = 0; slot_[probe].used; ++steps) {
                if (steps >= kCrunchSlots) return false;
                probe = (probe + 1) & 0xFFF;
            }
            slot_[end].next = static_cast<std::uint16_t>(probe);
            at = probe;
        }
        slot_[at] = CrunchSlot{true, 0, pred, foll};
        return true;
    }

private:
    bool newHash_;
    std::vector<CrunchSlot> slot_;
};

// Two 12-bit codes in three bytes: the first code is the first byte and the high nibble
// of the second; the second code is that byte's low nibble and the third byte.
class Code12 {
public:
    explicit Code12(InputBuffer& in) : in_{in} {}
    int get() {
        if (!half_) {
            const int a = in_.getByte();
            const int b = in_.getByte();
            if (a < 0 || b < 0) return -1;
            nibble_ = b & 0x0F;
            half_ = true;
            return a << 4 | b >> 4;
        }
        half_ = false;
        const int c = in_.getByte();
        if (c < 0) return -1;
        return nibble_ << 8 | c;
    }

private:
    InputBuffer& in_;
    int nibble_ = 0;
    bool half_ = false;
};

} // namespace

std::uint16_t CrunchHash(std::uint16_t pred, std::uint8_t foll, bool newHash) {
    // The sum is taken in 16 bits, as the archivers that wrote these tables computed it.
    const std::uint32_t key = (static_cast<std::uint32_t>(pred) + foll) & 0xFFFF;
    if (newHash) return static_cast<std::uint16_t>((key * 15073u) & 0xFFF);
    const std::uint32_t k = (key | 0x0800) & 0xFFFF;
    return static_cast<std::uint16_t>(((k * k) >> 6) & 0xFFF);
}

DecodeResult DecodeCrunch(InputBuffer& in, DecodeSink& sink, bool newHash) {
    DecodeResult r;
    LzwOut out{sink, r};
    CrunchTable table{newHash};
    Code12 codes{in};
    std::vector<std::uint8_t> stack(kCrunchSlots);

    int code = codes.get();
    if (code < 0) return r;
    auto fin = table[static_cast<unsigned>(code)].foll;
    out.put(fin);
    unsigned old = static_cast<unsigned>(code);
    unsigned added = 0;
    while ((code = codes.get()) >= 0) {
        const auto inCode = static_cast<unsigned>(code);
        unsigned at = inCode;
        bool kwk = false;
        if (!table[at].used) { // the string being defined: the previous one and its first byte
            kwk = true;
            at = old;
        }
        std::size_t sp = stack.size();
        while (table[at].pred != kNoPred) {
            if (sp <= 1) return Failed(out, r, kMsgStackOverflow);
            stack[--sp] = table[at].foll;
            at = table[at].pred;
        }
        const std::uint8_t first = table[at].foll;
        stack[--sp] = first;
        const std::uint8_t lastFirst = fin;
        fin = first;
        out.put(stack.data() + sp, stack.size() - sp);
        if (kwk) out.put(lastFirst);
        if (added < kCrunchStrings) {
            if (!table.add(static_cast<std::uint16_t>(old), fin)) return Failed(out, r, kMsgCorruptInput);
            ++added;
        }
        old = inCode;
    }
    out.flush();
    return r;
}

// ---- grouped LZW ----

namespace {

// The codes of a grouped stream, least significant bit first. The writer emits them eight
// at a time, a group of `width` bytes, and when the width changes or the table is cleared
// it leaves the rest of the group unused; so the reader takes a whole group at once and
// drops what is left of it at those points. At the end of the input a short group holds
// as many whole codes as its bytes have room for (the rest is padding).
class CodeGroups {
public:
    explicit CodeGroups(InputBuffer& in) noexcept : in_{in} {}

    // The next code of `width` bits (the width of the current group), or -1 at the end.
    int next(unsigned width) {
        if (taken_ == held_ && !load(width)) return -1;
        const unsigned bit = taken_++ * width;
        std::uint32_t v;
        std::memcpy(&v, &group_[bit / 8], sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        v = __builtin_bswap32(v);
#endif
        return static_cast<int>((v >> (bit % 8)) & ((1u << width) - 1));
    }
    // Gives up the rest of the current group.
    void endGroup() noexcept {
        taken_ = held_ = 0;
    }

private:
    bool load(unsigned width) {
        const std::size_t got = std::min<std::size_t>(in_.ensure(width), width);
        std::memcpy(group_.data(), in_.data(), got);
        in_.consume(got);
        taken_ = 0;
        held_ = static_cast<unsigned>(got * 8 / width);
        return held_ > 0;
    }

    InputBuffer& in_;
    std::array<std::uint8_t, 16 + 4> group_{}; // the widest group, and room for a 4-byte load
    unsigned taken_ = 0, held_ = 0;            // codes of the group used, and in it
};

// The strings of the table: every code above the literals names an earlier string plus one
// byte. Each entry also knows its length, so a string is written straight into the output,
// from its last byte back to its first.
class StringTable {
public:
    explicit StringTable(unsigned capacity) : before_(capacity), lastByte_(capacity), length_(capacity) {
        for (unsigned b = 0; b < 256; ++b) {
            lastByte_[b] = static_cast<std::uint8_t>(b);
            length_[b] = 1;
        }
    }
    unsigned length(unsigned code) const { return length_[code]; }
    // Writes the string of `code` to dst[0, length(code)).
    void spell(unsigned code, std::uint8_t* dst) const {
        for (unsigned i = length_[code]; i-- > 1;) {
            dst[i] = lastByte_[code];
            code = before_[code];
        }
        dst[0] = static_cast<std::uint8_t>(code);
    }
    void define(unsigned code, unsigned base, std::uint8_t byte) {
        before_[code] = static_cast<std::uint16_t>(base);
        lastByte_[code] = byte;
        length_[code] = length_[base] + 1;
    }

private:
    std::vector<std::uint16_t> before_;
    std::vector<std::uint8_t> lastByte_;
    std::vector<std::uint32_t> length_;
};

} // namespace

DecodeResult DecodeLzwGroups(InputBuffer& in, DecodeSink& sink, unsigned maxBits, bool blockMode) {
    DecodeResult r;
    if (maxBits < 9 || maxBits > 16) {
        r.status = DecodeStatus::Corrupt;
        r.msg = kMsgIncompleteCodes;
        return r;
    }
    constexpr unsigned kClearCode = 256;
    const unsigned capacity = 1u << maxBits;
    StringTable table{capacity};
    CodeGroups codes{in};

    // Decoded strings gather in a block that goes to the sink once it holds 32 KiB; the
    // room behind that takes the longest string the table can hold.
    constexpr std::size_t kBlock = 32768;
    std::vector<std::uint8_t> block(kBlock + capacity + 1);
    std::size_t filled = 0;
    auto handOver = [&] {
        if (filled > 0) sink.Write(block.data(), filled);
        r.produced += filled;
        filled = 0;
    };
    auto corrupt = [&] {
        handOver();
        r.status = DecodeStatus::Corrupt;
        r.msg = kMsgCorruptInput;
        return r;
    };

    unsigned width = 9;
    unsigned nextFree = blockMode ? kClearCode + 1 : kClearCode; // the code the next string gets
    int previous = -1;                                           // the code before this one
    for (;;) {
        // Once the next free code needs another bit, every code is a bit wider, from a new group.
        if (nextFree >= (1u << width) && width < maxBits) {
            codes.endGroup();
            ++width;
        }
        const int got = codes.next(width);
        if (got < 0) break;
        const auto code = static_cast<unsigned>(got);
        if (previous < 0) { // the stream starts with a literal
            if (code >= 256) return corrupt();
            block[filled++] = static_cast<std::uint8_t>(code);
            previous = got;
            continue;
        }
        if (blockMode && code == kClearCode) {
            // The table starts again; the literals stay.
            nextFree = kClearCode;
            codes.endGroup();
            width = 9;
            continue;
        }
        if (code > nextFree) return corrupt();
        std::uint8_t* out = block.data() + filled;
        unsigned length;
        if (code < nextFree) {
            length = table.length(code);
            table.spell(code, out);
        } else {
            // The code being defined right now: the previous string and its own first byte.
            length = table.length(static_cast<unsigned>(previous)) + 1;
            table.spell(static_cast<unsigned>(previous), out);
            out[length - 1] = out[0];
        }
        if (nextFree < capacity) table.define(nextFree++, static_cast<unsigned>(previous), out[0]);
        previous = got;
        filled += length;
        if (filled >= kBlock) handOver();
    }
    handOver();
    return r;
}

// ---- ZOO LZW ----

DecodeResult DecodeZooLzw(InputBuffer& in, DecodeSink& sink) {
    constexpr unsigned kClear = 256, kEnd = 257, kFirstFree = 258, kMaxBits = 13;
    constexpr unsigned kTable = 1u << kMaxBits;
    DecodeResult r;
    LzwOut out{sink, r};
    std::vector<std::uint16_t> prefix(kTable);
    std::vector<std::uint8_t> suffix(kTable);
    // Deep enough for the longest string the table can hold (a long run of one byte).
    std::vector<std::uint8_t> stack(kTable + 1);
    LsbBitSource bits{in};
    unsigned nBits = 9, limit = 512, freeCode = kFirstFree;
    int oldCode = -1;
    std::uint8_t finChar = 0;
    for (;;) {
        const int c = bits.get(nBits);
        if (c < 0) break; // input used up without the end code
        auto code = static_cast<unsigned>(c);
        if (code == kEnd) break;
        if (code == kClear) {
            nBits = 9;
            limit = 512;
            freeCode = kFirstFree;
            oldCode = -1;
            continue;
        }
        if (oldCode < 0) { // the first code after a clear is a byte
            if (code > 255) return Failed(out, r, kMsgCorruptInput);
            finChar = static_cast<std::uint8_t>(code);
            out.put(finChar);
            oldCode = static_cast<int>(code);
            continue;
        }
        const unsigned inCode = code;
        std::size_t sp = stack.size();
        if (code >= freeCode) {
            if (code > freeCode) return Failed(out, r, kMsgCorruptInput);
            stack[--sp] = finChar;
            code = static_cast<unsigned>(oldCode);
        }
        while (code > 255) {
            if (sp <= 1) return Failed(out, r, kMsgStackOverflow);
            stack[--sp] = suffix[code];
            code = prefix[code];
        }
        finChar = static_cast<std::uint8_t>(code);
        stack[--sp] = finChar;
        out.put(stack.data() + sp, stack.size() - sp);
        if (freeCode < kTable) {
            prefix[freeCode] = static_cast<std::uint16_t>(oldCode);
            suffix[freeCode] = finChar;
            ++freeCode;
            if (freeCode >= limit && nBits < kMaxBits) {
                ++nBits;
                limit <<= 1;
            }
        }
        oldCode = static_cast<int>(inCode);
    }
    out.flush();
    return r;
}

} // namespace ae
