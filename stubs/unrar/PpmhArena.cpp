#include "stubs/unrar/PpmhArena.h"

#include <algorithm>

namespace rar::ppmh {

// The 38 block sizes, in units: 1, 2, 3, 4, then steps of 2 up to 12, of 3 up to 24, of 4
// up to 128. A request takes the smallest size that holds it.
struct TArena::TSizes {
    std::uint32_t Units[kKinds];
    std::uint8_t KindOf[129]; // units 1..128 -> the smallest kind that holds them
    TSizes() {
        std::uint32_t u = 0;
        for (int k = 0; k < kKinds; ++k) {
            u += k < 4 ? 1 : k < 8 ? 2 : k < 12 ? 3 : 4;
            Units[k] = u;
        }
        int k = 0;
        for (std::uint32_t n = 1; n <= 128; ++n) {
            if (Units[k] < n) ++k;
            KindOf[n] = static_cast<std::uint8_t>(k);
        }
    }
    bool Exact(std::uint32_t n) const { return Units[KindOf[n]] == n; }
};

const TArena::TSizes& TArena::Sizes() {
    static const TSizes s;
    return s;
}

bool TArena::Reserve(std::uint32_t Bytes) {
    if (Mem && Size == Bytes) return true;
    Mem.reset();
    Size = 0;
    Mem.reset(static_cast<std::uint8_t*>(std::calloc(Bytes, 1)));
    if (!Mem) return false;
    Size = Bytes;
    return true;
}

void TArena::Clear() {
    const std::uint32_t unitBytes = kUnit * 7 * (Size / 96);
    FirstUnit = Size - unitBytes;
    TextEnd = 0;
    Low = FirstUnit;
    High = Size;
    MergeCountdown = 0;
    for (auto& list : Spare) list.clear();
}

std::uint32_t TArena::TakeContextUnit() {
    if (High != Low) return High -= kUnit;
    if (!Spare[0].empty()) return Pop(0);
    return Fallback(0);
}

std::uint32_t TArena::TakeUnits(std::uint32_t Units) {
    const int kind = Sizes().KindOf[Units];
    if (!Spare[kind].empty()) return Pop(kind);
    const std::uint32_t bytes = Sizes().Units[kind] * kUnit;
    if (High - Low >= bytes) {
        const std::uint32_t p = Low;
        Low += bytes;
        return p;
    }
    return Fallback(kind);
}

// No block of the kind at hand and no untouched room: merge the free blocks now and then,
// else split a bigger free block, else take room off the top of the text area.
std::uint32_t TArena::Fallback(int Kind) {
    const TSizes& sz = Sizes();
    if (MergeCountdown == 0) {
        MergeCountdown = 255;
        MergeNeighbours();
        if (!Spare[Kind].empty()) return Pop(Kind);
    }
    for (int k = Kind + 1; k < kKinds; ++k) {
        if (Spare[k].empty()) continue;
        const std::uint32_t p = Pop(k);
        Scatter(p + sz.Units[Kind] * kUnit, sz.Units[k] - sz.Units[Kind]);
        return p;
    }
    --MergeCountdown;
    const std::uint32_t bytes = sz.Units[Kind] * kUnit;
    if (FirstUnit - TextEnd > bytes) return FirstUnit -= bytes;
    return 0;
}

// A block of Units units (fewer than 128) that was left over: one free block if a kind has
// that size, else the biggest kind that fits and the 1 to 3 units after it.
void TArena::Scatter(std::uint32_t Place, std::uint32_t Units) {
    const TSizes& sz = Sizes();
    const int kind = sz.KindOf[Units];
    if (sz.Units[kind] == Units) {
        Push(kind, Place);
        return;
    }
    const std::uint32_t head = sz.Units[kind - 1];
    Push(kind - 1, Place);
    Push(sz.KindOf[Units - head], Place + head * kUnit);
}

std::uint32_t TArena::Grow(std::uint32_t Place, std::uint32_t Units) {
    const TSizes& sz = Sizes();
    if (sz.KindOf[Units] == sz.KindOf[Units + 1]) return Place;
    const std::uint32_t to = TakeUnits(Units + 1);
    if (!to) return 0;
    std::memcpy(Mem.get() + to, Mem.get() + Place, Units * kUnit);
    Push(sz.KindOf[Units], Place);
    return to;
}

std::uint32_t TArena::Cut(std::uint32_t Place, std::uint32_t Units, std::uint32_t Fewer) {
    const TSizes& sz = Sizes();
    const int was = sz.KindOf[Units], now = sz.KindOf[Fewer];
    if (was == now) return Place;
    if (!Spare[now].empty()) {
        const std::uint32_t to = Pop(now);
        std::memcpy(Mem.get() + to, Mem.get() + Place, Fewer * kUnit);
        Push(was, Place);
        return to;
    }
    Scatter(Place + sz.Units[now] * kUnit, sz.Units[was] - sz.Units[now]);
    return Place;
}

void TArena::Give(std::uint32_t Place, std::uint32_t Units) {
    Push(Sizes().KindOf[Units], Place);
}

// Joins free blocks that lie next to each other into bigger ones (up to 65535 units) and
// hands them back to the lists in pieces of at most 128 units. The order blocks come off
// the lists, and so the order they go back on, is part of the format: the packer walks its
// lists from the smallest kind, each from its top, and pushes each block in front of the
// ones it took before.
void TArena::MergeNeighbours() {
    const TSizes& sz = Sizes();
    struct TFree {
        std::uint32_t Place, Units, Next; // Next: the first block (in place order) after it
        bool Live;
    };
    std::vector<TFree> blocks;
    for (int k = 0; k < kKinds; ++k)
        while (!Spare[k].empty()) blocks.push_back({Pop(k), sz.Units[k], 0, true});
    if (blocks.empty()) return;
    std::reverse(blocks.begin(), blocks.end()); // the last taken comes first

    std::vector<std::uint32_t> byPlace(blocks.size());
    for (std::uint32_t i = 0; i < byPlace.size(); ++i) byPlace[i] = i;
    std::sort(byPlace.begin(), byPlace.end(),
              [&](std::uint32_t a, std::uint32_t b) { return blocks[a].Place < blocks[b].Place; });
    for (std::uint32_t r = 0; r < byPlace.size(); ++r) blocks[byPlace[r]].Next = r + 1;
    // A block swallowed by its neighbour is dead; a live block's next-in-place is always live
    // (only the block right before it could have swallowed it).
    for (TFree& b : blocks) {
        if (!b.Live) continue;
        while (b.Next < byPlace.size()) {
            TFree& after = blocks[byPlace[b.Next]];
            if (!after.Live || after.Place != b.Place + b.Units * kUnit || b.Units + after.Units >= 0x10000)
                break;
            b.Units += after.Units;
            b.Next = after.Next;
            after.Live = false;
        }
    }
    for (const TFree& b : blocks) {
        if (!b.Live) continue;
        std::uint32_t p = b.Place, n = b.Units;
        for (; n > 128; n -= 128, p += 128 * kUnit) Push(kKinds - 1, p);
        const int kind = sz.KindOf[n];
        if (sz.Units[kind] == n) {
            Push(kind, p);
            continue;
        }
        const std::uint32_t head = sz.Units[kind - 1];
        Push(sz.KindOf[n - head], p + head * kUnit);
        Push(kind - 1, p);
    }
}

} // namespace rar::ppmh
