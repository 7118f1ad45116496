#include "archive/codec/aeLzwDecode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace ae {

namespace {

// Decoded strings gather in a block that goes to the sink once it holds 32 KiB; behind the
// block there is room for the longest string the decoder's table can hold, so a string is
// always spelled in place.
class SpellBlock {
public:
    SpellBlock(DecodeSink& sink, DecodeResult& r, std::size_t longest)
        : sink_{sink}, r_{r}, bytes_(kBlock + longest + 1) {}
    std::uint8_t* end() { return bytes_.data() + filled_; }
    // The `n` bytes at end() now belong to the output.
    void grow(std::size_t n) {
        filled_ += n;
        if (filled_ >= kBlock) handOver();
    }
    void handOver() {
        if (filled_ > 0) sink_.Write(bytes_.data(), filled_);
        r_.produced += filled_;
        filled_ = 0;
    }
    DecodeResult fail(int msg) {
        handOver();
        r_.status = DecodeStatus::Corrupt;
        r_.msg = msg;
        return r_;
    }

private:
    static constexpr std::size_t kBlock = 32768;
    DecodeSink& sink_;
    DecodeResult& r_;
    std::vector<std::uint8_t> bytes_;
    std::size_t filled_ = 0;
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
    // Writes the string `code` stands for, given the next free code and the code before it,
    // and returns its length. The next free code itself is the string being defined right
    // now: the previous string and its own first byte. The caller has checked that `code`
    // is at most `nextFree`.
    unsigned spellNext(unsigned code, unsigned nextFree, unsigned previous, std::uint8_t* dst) const {
        if (code < nextFree) {
            spell(code, dst);
            return length(code);
        }
        const unsigned n = length(previous) + 1;
        spell(previous, dst);
        dst[n - 1] = dst[0];
        return n;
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

// ---- crunch ----

// Crunch numbers its strings by where they land in a hashed table of 4096 slots, so a code
// is a slot. A slot holds its string as an earlier slot plus one byte, and the string's
// length. A damaged stream can name a slot before anything lands there (it reads as the
// byte 0 alone) and later see it filled; strings built on such a slot have no length they
// can trust (0), and are measured by walking them.
constexpr unsigned kCrunchSlots = 4096;
constexpr std::uint16_t kNoBase = 0xFFFF;
constexpr unsigned kCrunchStrings = 3840; // strings added beyond the 256 single bytes

struct CrunchSlot {
    bool taken = false;
    std::uint16_t chainNext = 0; // the slot placed after this one by a collision, or 0
    std::uint16_t base = kNoBase;
    std::uint8_t lastByte = 0;
    std::uint16_t length = 0; // 0 while not known
};

class CrunchTable {
public:
    explicit CrunchTable(bool newHash) : newHash_{newHash}, slot_(kCrunchSlots) {
        for (unsigned c = 0; c < 256; ++c) add(kNoBase, static_cast<std::uint8_t>(c));
    }
    bool taken(unsigned code) const { return slot_[code & 0xFFF].taken; }

    // Writes the string of slot `code` to dst[0, n) and returns n, or 0 when it would be
    // longer than the table has slots (a loop only damage can make).
    std::size_t spell(unsigned code, std::uint8_t* dst) const {
        code &= 0xFFF;
        std::size_t n = slot_[code].length;
        if (n == 0) n = measure(code);
        if (n == 0) return 0;
        for (std::size_t i = n; i-- > 1;) {
            dst[i] = slot_[code].lastByte;
            code = slot_[code].base & 0xFFFu;
        }
        dst[0] = slot_[code].lastByte;
        return n;
    }

    // Places the string `base` + `byte` at its hash slot, or, when that is taken, at the
    // first free slot from 101 past the end of the slot's collision chain; false when the
    // table is full.
    bool add(std::uint16_t base, std::uint8_t byte) {
        unsigned at = CrunchHash(base, byte, newHash_);
        if (slot_[at].taken) {
            unsigned tail = at;
            for (unsigned steps = 0; slot_[tail].chainNext != 0; ++steps) {
                if (steps >= kCrunchSlots) return false; // a chain cannot be longer than the table
                tail = slot_[tail].chainNext;
            }
            unsigned free = (tail + 101) & 0xFFF;
            for (unsigned steps = 0; slot_[free].taken; ++steps) {
                if (steps >= kCrunchSlots) return false;
                free = (free + 1) & 0xFFF;
            }
            slot_[tail].chainNext = static_cast<std::uint16_t>(free);
            at = free;
        }
        std::uint16_t length = 1;
        if (base != kNoBase) {
            const CrunchSlot& b = slot_[base & 0xFFF];
            length = b.taken && b.length != 0 ? static_cast<std::uint16_t>(b.length + 1) : 0;
        }
        slot_[at] = CrunchSlot{true, 0, base, byte, length};
        return true;
    }

private:
    std::size_t measure(unsigned code) const {
        std::size_t n = 1;
        while (slot_[code].base != kNoBase) {
            if (++n >= kCrunchSlots + 1) return 0;
            code = slot_[code].base & 0xFFFu;
        }
        return n;
    }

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
    SpellBlock out{sink, r, kCrunchSlots + 1};
    CrunchTable table{newHash};
    Code12 codes{in};

    int got = codes.get();
    if (got < 0) return r;
    unsigned previous = static_cast<unsigned>(got);
    std::uint8_t* dst = out.end();
    table.spell(previous, dst); // a slot of the first 256 is one byte; any other reads as 0
    std::uint8_t lead = dst[0]; // the first byte of the string written last
    out.grow(1);
    unsigned added = 0;
    while ((got = codes.get()) >= 0) {
        const auto code = static_cast<unsigned>(got);
        dst = out.end();
        std::size_t length;
        std::uint8_t newLead;
        if (table.taken(code)) {
            length = table.spell(code, dst);
            if (length == 0) return out.fail(kMsgStackOverflow);
            newLead = dst[0];
        } else {
            // The string being defined right now: the previous one and its first byte.
            length = table.spell(previous, dst);
            if (length == 0) return out.fail(kMsgStackOverflow);
            newLead = dst[0];
            dst[length++] = lead;
        }
        lead = newLead;
        out.grow(length);
        if (added < kCrunchStrings) {
            if (!table.add(static_cast<std::uint16_t>(previous), lead)) return out.fail(kMsgCorruptInput);
            ++added;
        }
        previous = code;
    }
    out.handOver();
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
    // room behind that takes the longest string the table can hold. SpellBlock does the same,
    // but kept in locals here the loop runs some 3-5% fewer instructions (the .Z path).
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
        const unsigned length = table.spellNext(code, nextFree, static_cast<unsigned>(previous), out);
        if (nextFree < capacity) table.define(nextFree++, static_cast<unsigned>(previous), out[0]);
        previous = got;
        filled += length;
        if (filled >= kBlock) handOver();
    }
    handOver();
    return r;
}

// ---- ZOO LZW ----

// ZOO's codes follow each other bit by bit, least significant first, with no padding: 256
// clears the table, 257 ends the stream, the strings start at 258, and the width grows from
// 9 bits up to 13 as soon as the next string's code needs the bit.
DecodeResult DecodeZooLzw(InputBuffer& in, DecodeSink& sink) {
    constexpr unsigned kClearCode = 256, kEndCode = 257, kFirstString = 258, kWidest = 13;
    constexpr unsigned kCapacity = 1u << kWidest;
    DecodeResult r;
    SpellBlock out{sink, r, kCapacity};
    StringTable table{kCapacity};
    LsbBitSource bits{in};

    unsigned width = 9;
    unsigned nextFree = kFirstString;
    int previous = -1; // the code before this one; none after a clear
    for (;;) {
        const int got = bits.get(width);
        if (got < 0) break; // the input ran out before the end code
        const auto code = static_cast<unsigned>(got);
        if (code == kEndCode) break;
        if (code == kClearCode) {
            width = 9;
            nextFree = kFirstString;
            previous = -1;
            continue;
        }
        std::uint8_t* dst = out.end();
        if (previous < 0) { // a fresh table starts with a literal
            if (code >= 256) return out.fail(kMsgCorruptInput);
            dst[0] = static_cast<std::uint8_t>(code);
            out.grow(1);
            previous = got;
            continue;
        }
        if (code > nextFree) return out.fail(kMsgCorruptInput);
        const unsigned length = table.spellNext(code, nextFree, static_cast<unsigned>(previous), dst);
        if (nextFree < kCapacity) {
            table.define(nextFree++, static_cast<unsigned>(previous), dst[0]);
            if (nextFree >= (1u << width) && width < kWidest) ++width;
        }
        previous = got;
        out.grow(length);
    }
    out.handOver();
    return r;
}

} // namespace ae
