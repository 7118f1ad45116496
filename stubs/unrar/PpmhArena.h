// The memory of a PPMd (variant H) model: one block whose low part keeps the text seen so far
// and whose high part is cut into 12-byte units for contexts and state arrays. When the
// model runs out of room it must be rebuilt exactly where the packer rebuilt its own, so
// every decision here (which free block is reused, how free neighbours are merged, when the
// text and the units collide) follows the packer's bookkeeping to the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace rar::ppmh {

constexpr std::uint32_t kUnit = 12; // bytes per unit, whatever the host

// Places are byte offsets into the block; 0 never names a unit (units lie above the text).
class TArena {
public:
    // Makes the block Bytes long (kept when it already is), zeroed when new, so a model reads
    // the same bytes on every run. False when memory is short.
    bool Reserve(std::uint32_t Bytes);
    // Forgets everything: empty text, all units untouched.
    void Clear();

    std::uint8_t* Data() { return Mem.get(); }
    std::uint32_t Bytes() const { return Size; }

    // The text written so far ends at TextEnd; it may not reach FirstUnit.
    std::uint32_t TextEnd = 0;
    std::uint32_t FirstUnit = 0;

    // One unit for a context; 0 when none is left.
    std::uint32_t TakeContextUnit();
    // Room for Units (1..128) units; 0 when none is left.
    std::uint32_t TakeUnits(std::uint32_t Units);
    // Room for Units + 1 units holding what Place held in Units; 0 when none is left (Place
    // is then untouched).
    std::uint32_t Grow(std::uint32_t Place, std::uint32_t Units);
    // Place holding Units units cut down to Fewer units (never fails).
    std::uint32_t Cut(std::uint32_t Place, std::uint32_t Units, std::uint32_t Fewer);
    void Give(std::uint32_t Place, std::uint32_t Units);

private:
    static constexpr int kKinds = 38;
    struct TSizes;
    static const TSizes& Sizes();

    std::uint32_t Fallback(int Kind);
    void Scatter(std::uint32_t Place, std::uint32_t Units); // a remainder back to the lists
    void Push(int Kind, std::uint32_t Place) { Spare[Kind].push_back(Place); }
    std::uint32_t Pop(int Kind) {
        const std::uint32_t p = Spare[Kind].back();
        Spare[Kind].pop_back();
        return p;
    }
    void MergeNeighbours();

    struct TRelease {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], TRelease> Mem;
    std::uint32_t Size = 0;
    std::uint32_t Low = 0;  // state arrays are cut upwards from here...
    std::uint32_t High = 0; // ...and contexts downwards from here
    int MergeCountdown = 0;
    std::vector<std::uint32_t> Spare[kKinds]; // free blocks per size, last freed on top
};

} // namespace rar::ppmh
