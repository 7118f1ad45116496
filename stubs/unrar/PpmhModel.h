// PPMd variant H, the context model behind RAR 2.9's PPM blocks, with the carry-less range
// decoder RAR pairs it with. Every symbol is predicted from the longest context seen before
// (up to the model's order) and, when it is new there, from ever shorter ones; the model
// learns as it goes, so the decoder must take exactly the packer's steps to stay in step.
#pragma once

#include <cstdint>
#include <cstring>

#include "stubs/unrar/PpmhArena.h"
#include "stubs/unrar/RarUnpack.h"

namespace rar::ppmh {

// Narrows an interval of 32-bit numbers as the symbols come and pulls bytes from the packed
// stream as its top byte settles.
struct TRangeIn {
    std::uint32_t Low = 0, Code = 0, Span = 0;

    void Prime(TBitInput& In) {
        Low = 0;
        Span = 0xFFFFFFFFu;
        Code = 0;
        for (int i = 0; i < 4; ++i) Code = Code << 8 | In.Byte();
    }
    // Where the code lies among Total equal parts; Total or more when the data are damaged.
    std::uint32_t Where(std::uint32_t Total) {
        Span /= Total;
        return Span ? (Code - Low) / Span : Total;
    }
    // The same for a yes/no choice weighed out of 2^14.
    std::uint32_t WhereBinary() {
        Span >>= 14;
        return Span ? (Code - Low) / Span : 1u << 14;
    }
    void Keep(std::uint32_t From, std::uint32_t To) {
        Low += From * Span;
        Span *= To - From;
    }
    // False when the interval has collapsed (only damaged data get there).
    bool Settle(TBitInput& In) {
        for (;;) {
            if (!Span) return false;
            if ((Low ^ (Low + Span)) >= (1u << 24)) {
                if (Span >= (1u << 15)) return true;
                Span = (0u - Low) & 0x7FFF; // give up the bottom of the interval to settle a byte
                if (!Span) return false;
            }
            Code = Code << 8 | In.Byte();
            Span <<= 8;
            Low <<= 8;
        }
    }
};

class TModel {
public:
    TModel();
    // A fresh model of order MaxOrder (2..64) in MemBytes of memory. False when the memory
    // cannot be had.
    bool Begin(std::uint32_t MemBytes, int MaxOrder);
    void Prime(TBitInput& In) { Coder.Prime(In); }
    // The next symbol, or -1 when the data are damaged (the model is then unusable).
    int Next(TBitInput& In);

private:
    // A context is one unit: its state count (16 bits), then either its lone state (6 bytes)
    // or its frequency total (16 bits) and where its state array lies (32 bits), then its
    // parent, the context one symbol shorter (32 bits). A state is its symbol, frequency
    // and link (the context that follows it, or a place in the text where that context's
    // symbols start, or 0).
    static constexpr std::uint32_t kState = 6;
    static constexpr unsigned kMaxFreq = 124;
    static constexpr int kLongest = 64;

    struct TEstimate {
        std::uint16_t Sum;
        std::uint8_t Shift, Count;
    };

    std::uint16_t Get16(std::uint32_t p) const {
        std::uint16_t v;
        std::memcpy(&v, B + p, 2);
        return v;
    }
    std::uint32_t Get32(std::uint32_t p) const {
        std::uint32_t v;
        std::memcpy(&v, B + p, 4);
        return v;
    }
    void Put16(std::uint32_t p, unsigned v) {
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(B + p, &w, 2);
    }
    void Put32(std::uint32_t p, std::uint32_t v) { std::memcpy(B + p, &v, 4); }

    unsigned Count(std::uint32_t Ctx) const { return Get16(Ctx); }
    unsigned Total(std::uint32_t Ctx) const { return Get16(Ctx + 2); }
    std::uint32_t States(std::uint32_t Ctx) const { return Get32(Ctx + 4); }
    std::uint32_t Parent(std::uint32_t Ctx) const { return Get32(Ctx + 8); }
    static std::uint32_t Lone(std::uint32_t Ctx) { return Ctx + 2; }
    std::uint32_t Link(std::uint32_t St) const { return Get32(St + 2); }

    bool IsContext(std::uint32_t Link) const { return Link > Arena.TextEnd; }
    bool Sound(std::uint32_t Ctx) const;
    std::uint32_t Find(std::uint32_t Ctx, unsigned Sym) const;
    void Exchange(std::uint32_t A, std::uint32_t B);
    void ForgetExclusions();

    void Rebuild();
    bool TryList();
    bool TryLone();
    bool TryRest();
    void Learn();
    std::uint32_t Descend(bool Skip, std::uint32_t InParent);
    void Halve(std::uint32_t Ctx, std::uint32_t Hot);

    TArena Arena;
    std::uint8_t* B = nullptr;
    TRangeIn Coder;
    int Order = 0;

    std::uint32_t Cur = 0, Top = 0; // context in use; longest context of the last symbol
    std::uint32_t Hit = 0;          // the state of the symbol just decoded
    int Deficit = 0;                // how many symbols Cur is shorter than the model's order
    int Run = 0, RunStart = 0;      // predicted-symbol streak, below 0 after a miss
    unsigned LastHit = 0, EscSeed = 0, Masked = 0, ClassBit = 0;
    unsigned PrevSym = 0;
    bool Broken = false;

    std::uint8_t Seen[256] = {}; // symbols ruled out for this symbol carry Gen
    std::uint8_t Gen = 1;

    std::uint16_t BinProb[256][64] = {};
    TEstimate Est[25][16] = {};
    TEstimate Sink = {};
};

} // namespace rar::ppmh
