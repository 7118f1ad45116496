// An LZX compressor for cabinet folders: LZ77 matches over a window of 2^15 to 2^21 bytes,
// written as verbatim blocks (main and length trees sent as deltas of the previous block's
// through a pretree) or as uncompressed blocks where those come out smaller. One block per
// 32 KiB frame; each frame's output ends on a 16-bit boundary, as a cabinet's data blocks
// need.
//
// What makes it smaller than deflate on the same data: the window (up to 2 MiB instead of
// 32 KiB), the three repeated offsets the format keeps (a match at a distance used lately
// costs no distance bits), matches chosen one position late when the next one is better
// (lazy matching, priced with the previous block's code lengths), and the x86 call
// translation: the 32-bit displacement after each 0xE8 byte is turned into an absolute
// target, so that calls of one function from many places become the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class LzxEncoder {
public:
    static constexpr size_t kFrameSize = 32768;
    // WindowBits 15..21. Effort 1..9 as deflate's levels (0: the default, 7): how far the
    // match search looks and whether it waits a position for a better match.
    explicit LzxEncoder(int WindowBits, int Effort = 0);
    // Compresses the next frame of the folder (at most kFrameSize bytes; only the folder's
    // last frame is shorter) and appends its bytes to Out.
    void EncodeFrame(const uint8_t* Data, size_t Count, std::vector<uint8_t>& Out);
    int WindowBits() const { return FWindowBits; }

private:
    struct Token {
        uint32_t length; // 0: a literal
        uint32_t value;  // the literal, or the formatted offset (0..2 repeated, else distance + 2)
    };
    struct Match {
        uint32_t length = 0;
        uint32_t formatted = 0;
        int32_t gain = 0; // bits saved against literals, by the last block's code lengths
    };
    void FindTokens(size_t Start, size_t Count, std::vector<Token>& Tokens);
    Match BestAt(size_t Pos, size_t End);
    void InsertUpTo(size_t Pos);
    int32_t MatchCost(uint32_t Length, uint32_t Formatted) const;
    int32_t LiteralCost(uint8_t Byte) const;
    void Translate(uint8_t* Frame, size_t Count);
    void Slide();

    int FWindowBits;
    uint32_t FWindowSize;
    int FSlots;
    int FDepth;           // candidates looked at per position
    uint32_t FNice;       // a match this long ends the search
    bool FLazy;           // wait a position for a better match
    bool FFirst = true;   // the stream's header is still to be written
    uint64_t FFrames = 0; // frames written (the call translation stops after 32768)
    uint32_t FRep[3] = {1, 1, 1};
    std::vector<uint8_t> FHist; // folder data from FBase on (translated)
    uint64_t FBase = 0;         // folder offset of FHist[0]
    size_t FInserted = 0;       // FHist index up to which positions are in the chains
    // A folder holds less than 4 GiB, so its offsets (plus one; 0 is none) fit 32 bits.
    // Per hash, the last kWays positions with it (folder offset + 1; 0 is none) in a ring,
    // and where the ring goes on: the candidates of a position are one read, not a chain of
    // reads each waiting for the one before.
    std::vector<uint32_t> FBuckets;
    std::vector<uint8_t> FRing;
    std::vector<uint8_t> FMainLen, FLengthLen; // the trees of the last verbatim block
    std::vector<uint8_t> FFrame;               // the frame being coded, translated
};
