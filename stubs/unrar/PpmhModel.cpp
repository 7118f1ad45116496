#include "stubs/unrar/PpmhModel.h"

#include <algorithm>

#include "stubs/unrar/RarPpmd.h"

namespace rar::ppmh {

namespace {

// Constants of the format.
constexpr std::uint16_t kBinarySeed[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr std::uint8_t kEscapeSeed[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct TTables {
    std::uint8_t High[256];      // 8 for symbols 0x40 and up
    std::uint8_t ParentCol[256]; // column part from a parent's state count - 1
    std::uint8_t EstRow[256];    // estimator row from the count of symbols left - 1
    TTables() {
        for (int s = 0; s < 256; ++s) {
            High[s] = s < 0x40 ? 0 : 8;
            ParentCol[s] = s == 0 ? 0 : s == 1 ? 2 : s <= 10 ? 4 : 6;
        }
        EstRow[0] = 0;
        EstRow[1] = 1;
        EstRow[2] = 2;
        int k = 3;
        for (int v = 3; k < 256; ++v)
            for (int rep = 0; rep < v - 2 && k < 256; ++rep) EstRow[k++] = static_cast<std::uint8_t>(v);
    }
};

const TTables& Tab() {
    static const TTables t;
    return t;
}

} // namespace

TModel::TModel() {
    Tab();
}

bool TModel::Begin(std::uint32_t MemBytes, int MaxOrder) {
    Broken = true;
    if (!Arena.Reserve(MemBytes)) return false;
    B = Arena.Data();
    Order = MaxOrder;
    Rebuild();
    Broken = false;
    return true;
}

// Where a link or parent points at must be a context whose states lie in the units; anything
// else (which only damaged data can lead to) stops the model before it reads astray.
bool TModel::Sound(std::uint32_t Ctx) const {
    if (Ctx < Arena.FirstUnit || Ctx > Arena.Bytes() - kUnit) return false;
    const unsigned n = Count(Ctx);
    if (n == 1) return true;
    const std::uint32_t s = States(Ctx);
    return n >= 2 && n <= 256 && s >= Arena.FirstUnit && s <= Arena.Bytes() - n * kState;
}

std::uint32_t TModel::Find(std::uint32_t Ctx, unsigned Sym) const {
    if (Count(Ctx) == 1) return B[Lone(Ctx)] == Sym ? Lone(Ctx) : 0;
    std::uint32_t s = States(Ctx);
    for (const std::uint32_t end = s + Count(Ctx) * kState; s < end; s += kState)
        if (B[s] == Sym) return s;
    return 0;
}

void TModel::Exchange(std::uint32_t A, std::uint32_t Z) {
    std::uint8_t t[kState];
    std::memcpy(t, B + A, kState);
    std::memcpy(B + A, B + Z, kState);
    std::memcpy(B + Z, t, kState);
}

void TModel::ForgetExclusions() {
    if (++Gen == 0) {
        std::memset(Seen, 0, sizeof Seen);
        Gen = 1;
    }
    Masked = 0;
}

// A model knowing nothing: the empty context holds every byte once, and the probability
// tables start from the format's seeds. The memory keeps its size.
void TModel::Rebuild() {
    for (unsigned row = 0; row < 25; ++row)
        for (TEstimate& e : Est[row]) e = {static_cast<std::uint16_t>((5 * row + 10) * 8), 3, 4};
    Sink = {0, 7, 0};
    for (unsigned f = 0; f < 256; ++f) // rows past 128 only keep odd frequencies in bounds
        for (unsigned col = 0; col < 64; ++col)
            BinProb[f][col] = static_cast<std::uint16_t>(16384 - kBinarySeed[col & 7] / (f + 2));

    RunStart = -std::min(Order, 12) - 1;
    Run = RunStart;
    Deficit = Order;
    LastHit = 0;
    PrevSym = 0;
    ForgetExclusions();

    Arena.Clear();
    const std::uint32_t root = Arena.TakeContextUnit();
    const std::uint32_t all = Arena.TakeUnits(128); // both fit any model of 1 MiB or more
    for (unsigned sym = 0; sym < 256; ++sym) {
        const std::uint32_t s = all + sym * kState;
        B[s] = static_cast<std::uint8_t>(sym);
        B[s + 1] = 1;
        Put32(s + 2, 0);
    }
    Put16(root, 256);
    Put16(root + 2, 257);
    Put32(root + 4, all);
    Put32(root + 8, 0);
    Cur = Top = root;
    Hit = all;
}

// The longest context has several symbols: one of them, or the escape to a shorter context.
bool TModel::TryList() {
    const std::uint32_t ctx = Cur;
    const unsigned n = Count(ctx), total = Total(ctx);
    const std::uint32_t at = Coder.Where(total);
    if (at >= total) {
        Broken = true;
        return false;
    }
    std::uint32_t s = States(ctx);
    unsigned hi = B[s + 1];
    if (at < hi) {
        Coder.Keep(0, hi);
        LastHit = 2 * hi > total ? 1 : 0;
        Run += static_cast<int>(LastHit);
        B[s + 1] = static_cast<std::uint8_t>(hi + 4);
        Put16(ctx + 2, total + 4);
        Hit = s;
        if (hi + 4 > kMaxFreq) Halve(ctx, s);
        return true;
    }
    LastHit = 0;
    for (unsigned i = 1; i < n; ++i) {
        s += kState;
        const unsigned lo = hi;
        hi += B[s + 1];
        if (at >= hi) continue;
        Coder.Keep(lo, hi);
        B[s + 1] = static_cast<std::uint8_t>(B[s + 1] + 4);
        Put16(ctx + 2, total + 4);
        Hit = s;
        if (B[s + 1] > B[s + 1 - kState]) { // climbs one place towards the front
            Exchange(s, s - kState);
            Hit = s - kState;
            if (B[Hit + 1] > kMaxFreq) Halve(ctx, Hit);
        }
        return true;
    }
    Coder.Keep(hi, total);
    ClassBit = Tab().High[PrevSym];
    for (unsigned i = 0; i < n; ++i) Seen[B[States(ctx) + i * kState]] = Gen;
    Masked = Count(ctx);
    Hit = 0;
    return false;
}

// The longest context has one symbol: a yes/no choice weighed by what similar contexts did.
bool TModel::TryLone() {
    const std::uint32_t ctx = Cur, s = Lone(ctx), up = Parent(ctx);
    if (!Sound(up)) {
        Broken = true;
        return false;
    }
    const TTables& t = Tab();
    const unsigned f = B[s + 1], sym = B[s];
    ClassBit = t.High[PrevSym];
    const unsigned col =
        LastHit + t.ParentCol[Count(up) - 1] + ClassBit + 2u * t.High[sym] + (Run < 0 ? 32u : 0u);
    std::uint16_t& p = BinProb[(f - 1) & 255][col];
    const std::uint32_t at = Coder.WhereBinary();
    if (at < p) {
        Coder.Keep(0, p);
        if (f < 128) B[s + 1] = static_cast<std::uint8_t>(f + 1);
        p = static_cast<std::uint16_t>(p + 128 - ((p + 32) >> 7));
        LastHit = 1;
        ++Run;
        Hit = s;
        return true;
    }
    if (at >= (1u << 14)) {
        Broken = true;
        return false;
    }
    Coder.Keep(p, 1u << 14);
    p = static_cast<std::uint16_t>(p - ((p + 32) >> 7));
    EscSeed = kEscapeSeed[p >> 10];
    Seen[sym] = Gen;
    Masked = 1;
    LastHit = 0;
    Hit = 0;
    return false;
}

// A shorter context after an escape: only the symbols not yet ruled out take part, and the
// escape's weight comes from an adaptive estimate chosen by the context's shape.
bool TModel::TryRest() {
    const std::uint32_t ctx = Cur;
    const unsigned n = Count(ctx), left = n - Masked;
    TEstimate* e = &Sink;
    unsigned escape = 1;
    if (n != 256) {
        const std::uint32_t up = Parent(ctx);
        if (!Sound(up)) {
            Broken = true;
            return false;
        }
        const unsigned col =
            (static_cast<int>(left) < static_cast<int>(Count(up)) - static_cast<int>(n) ? 1u : 0u) +
            (Total(ctx) < 11 * n ? 2u : 0u) + (Masked > left ? 4u : 0u) + ClassBit;
        e = &Est[Tab().EstRow[left - 1]][col];
        const unsigned mean = e->Sum >> e->Shift;
        e->Sum = static_cast<std::uint16_t>(e->Sum - mean);
        escape = mean ? mean : 1;
    }
    std::uint32_t pick[256];
    unsigned k = 0, sum = 0;
    for (std::uint32_t s = States(ctx), end = s + n * kState; s < end; s += kState) {
        if (Seen[B[s]] == Gen) continue;
        pick[k++] = s;
        sum += B[s + 1];
    }
    const unsigned total = sum + escape;
    const std::uint32_t at = Coder.Where(total);
    if (at >= total) {
        Broken = true;
        return false;
    }
    if (at >= sum) {
        Coder.Keep(sum, total);
        e->Sum = static_cast<std::uint16_t>(e->Sum + total);
        for (unsigned i = 0; i < k; ++i) Seen[B[pick[i]]] = Gen;
        Masked = n;
        return false;
    }
    unsigned lo = 0, i = 0;
    while (lo + B[pick[i] + 1] <= at) lo += B[pick[i++] + 1];
    const std::uint32_t s = pick[i];
    Coder.Keep(lo, lo + B[s + 1]);
    if (e->Shift < 7 && --e->Count == 0) {
        e->Sum = static_cast<std::uint16_t>(e->Sum * 2);
        e->Count = static_cast<std::uint8_t>(3 << e->Shift);
        ++e->Shift;
    }
    B[s + 1] = static_cast<std::uint8_t>(B[s + 1] + 4);
    Put16(ctx + 2, Total(ctx) + 4);
    Hit = s;
    if (B[s + 1] > kMaxFreq) Halve(ctx, s);
    Run = RunStart;
    return true;
}

int TModel::Next(TBitInput& In) {
    if (Broken) return -1;
    bool found = Count(Cur) >= 2 ? TryList() : TryLone();
    const bool escaped = !found;
    while (!found && !Broken) {
        if (!Coder.Settle(In)) {
            Broken = true;
            break;
        }
        do {
            ++Deficit;
            Cur = Parent(Cur);
            if (!Sound(Cur)) Broken = true; // escaped past the empty context
        } while (!Broken && Count(Cur) == Masked);
        if (!Broken) found = TryRest();
    }
    if (Broken) return -1;
    if (escaped) ForgetExclusions();

    const unsigned sym = B[Hit];
    PrevSym = sym;
    const std::uint32_t next = Link(Hit);
    if (Deficit == 0 && IsContext(next)) {
        Cur = Top = next;
        if (!Sound(next)) Broken = true;
    } else {
        Learn();
    }
    if (Broken || !Coder.Settle(In)) {
        Broken = true;
        return -1;
    }
    return static_cast<int>(sym);
}

// After a symbol: the context one shorter counts it a little more, the contexts that had to
// escape learn it as a new symbol, and the context that follows it is found or started.
void TModel::Learn() {
    const unsigned sym = B[Hit], freq = B[Hit + 1];
    std::uint32_t next = Link(Hit);
    const std::uint32_t here = Cur;

    std::uint32_t inParent = 0;
    if (const std::uint32_t up = Parent(here); freq < 31 && up) {
        if (!Sound(up) || !(inParent = Find(up, sym))) {
            Broken = true;
            return;
        }
        if (Count(up) == 1) {
            if (B[inParent + 1] < 32) ++B[inParent + 1];
        } else {
            if (inParent != States(up) && B[inParent + 1] >= B[inParent + 1 - kState]) {
                Exchange(inParent, inParent - kState);
                inParent -= kState;
            }
            if (B[inParent + 1] < 115) {
                B[inParent + 1] = static_cast<std::uint8_t>(B[inParent + 1] + 2);
                Put16(up + 2, Total(up) + 2);
            }
        }
    }

    if (Deficit == 0) { // the longest context: the next one starts right here
        const std::uint32_t made = Descend(true, inParent);
        if (Broken) return;
        if (!made) return Rebuild();
        Put32(Hit + 2, made);
        Cur = Top = made;
        return;
    }

    B[Arena.TextEnd++] = static_cast<std::uint8_t>(sym);
    std::uint32_t newLink = Arena.TextEnd;
    if (Arena.TextEnd >= Arena.FirstUnit) return Rebuild();

    if (next) {
        if (!IsContext(next)) {
            next = Descend(false, inParent);
            if (Broken) return;
            if (!next) return Rebuild();
        }
        if (--Deficit == 0) {
            newLink = next;
            if (Top != here) --Arena.TextEnd;
        }
    } else {
        Put32(Hit + 2, newLink);
        next = here;
    }

    // Every context from the longest down to (not including) the one that knew the symbol
    // gets it as a new state, weighed by how the symbol fared where it was found.
    const unsigned n0 = Count(here);
    const long s0 = static_cast<long>(Total(here)) - static_cast<long>(n0) - static_cast<long>(freq - 1);
    for (std::uint32_t x = Top; x != here; x = Parent(x)) {
        if (!Sound(x)) {
            Broken = true;
            return;
        }
        const unsigned k = Count(x);
        unsigned total;
        if (k >= 2) {
            if (k >= 256) {
                Broken = true;
                return;
            }
            if (k % 2 == 0) {
                const std::uint32_t moved = Arena.Grow(States(x), k / 2);
                if (!moved) return Rebuild();
                Put32(x + 4, moved);
            }
            total = Total(x) + (2 * k < n0 ? 1u : 0u) + (4 * k <= n0 && Total(x) <= 8 * k ? 2u : 0u);
        } else {
            const std::uint32_t arr = Arena.TakeUnits(1);
            if (!arr) return Rebuild();
            std::memcpy(B + arr, B + Lone(x), kState);
            Put32(x + 4, arr);
            const unsigned f = B[arr + 1] < 30 ? 2u * B[arr + 1] : 120u;
            B[arr + 1] = static_cast<std::uint8_t>(f);
            total = f + EscSeed + (n0 > 3 ? 1u : 0u);
        }
        const long c = 2L * freq * (total + 6), t = s0 + total;
        unsigned f;
        if (c < 6 * t) {
            f = 1 + (c > t ? 1u : 0u) + (c >= 4 * t ? 1u : 0u);
            total += 3;
        } else {
            f = 4 + (c >= 9 * t ? 1u : 0u) + (c >= 12 * t ? 1u : 0u) + (c >= 15 * t ? 1u : 0u);
            total += f;
        }
        const std::uint32_t s = States(x) + k * kState;
        B[s] = static_cast<std::uint8_t>(sym);
        B[s + 1] = static_cast<std::uint8_t>(f);
        Put32(s + 2, newLink);
        Put16(x, k + 1);
        Put16(x + 2, total);
    }
    Cur = Top = next;
    if (!Sound(next)) Broken = true;
}

// Makes the contexts that follow the symbol just decoded, for every context from the current
// one upwards whose state of that symbol still points into the text at the same place.
// Each new context holds one state: the symbol the text has there. Skip leaves the current
// context's own state out. Returns the new longest context, or 0 when memory ran out.
std::uint32_t TModel::Descend(bool Skip, std::uint32_t InParent) {
    const std::uint32_t branch = Link(Hit);
    const unsigned sym = B[Hit];
    std::uint32_t waiting[kLongest + 2];
    unsigned k = 0;
    if (!Skip) waiting[k++] = Hit;
    std::uint32_t x = Cur;
    bool bad = false, first = true;
    while (Parent(x)) {
        x = Parent(x);
        const std::uint32_t q = !Sound(x) ? 0 : first && InParent ? InParent : Find(x, sym);
        first = false;
        if (!q) {
            bad = true;
            break;
        }
        if (Link(q) != branch) { // this one already has the context that follows
            x = Link(q);
            bad = !Sound(x);
            break;
        }
        if (k == kLongest + 2) {
            bad = true;
            break;
        }
        waiting[k++] = q;
    }
    if (bad) {
        Broken = true;
        return 0;
    }
    if (k == 0) return x;

    const unsigned follower = B[branch];
    unsigned f;
    if (Count(x) == 1) {
        f = B[Lone(x) + 1];
    } else {
        const std::uint32_t q = Find(x, follower);
        if (!q) {
            Broken = true;
            return 0;
        }
        const long a = B[q + 1] - 1, b = static_cast<long>(Total(x)) - Count(x) - a;
        if (2 * a <= b) {
            f = 1 + (5 * a > b ? 1u : 0u);
        } else if (b > 0) {
            f = 1 + static_cast<unsigned>((2 * a + 3 * b - 1) / (2 * b));
        } else {
            Broken = true;
            return 0;
        }
    }
    while (k) {
        const std::uint32_t c = Arena.TakeContextUnit();
        if (!c) return 0;
        Put16(c, 1);
        B[c + 2] = static_cast<std::uint8_t>(follower);
        B[c + 3] = static_cast<std::uint8_t>(f);
        Put32(c + 4, branch + 1);
        Put32(c + 8, x);
        Put32(waiting[--k] + 2, c);
        x = c;
    }
    return x;
}

// A frequency went over the limit: the hot state goes to the front, every frequency is
// halved (rounding up away from the longest context), the array is sorted again and states
// that fell to nothing are dropped; the context may end with one state.
void TModel::Halve(std::uint32_t Ctx, std::uint32_t Hot) {
    const unsigned was = Count(Ctx);
    const std::uint32_t arr = States(Ctx);
    std::uint8_t tmp[kState];
    std::memcpy(tmp, B + Hot, kState);
    std::memmove(B + arr + kState, B + arr, Hot - arr);
    std::memcpy(B + arr, tmp, kState);

    const unsigned bump = Deficit != 0 ? 1 : 0;
    const unsigned front = B[arr + 1] + 4u;
    long spare = static_cast<long>(Total(Ctx)) + 4 - front; // what the escape had
    unsigned total = (front + bump) >> 1;
    B[arr + 1] = static_cast<std::uint8_t>(total);
    for (unsigned i = 1; i < was; ++i) {
        const std::uint32_t s = arr + i * kState;
        const unsigned old = B[s + 1], now = (old + bump) >> 1;
        spare -= old;
        total += now;
        B[s + 1] = static_cast<std::uint8_t>(now);
        if (now <= B[s + 1 - kState]) continue;
        std::uint32_t to = s - kState;
        while (to > arr && B[to + 1 - kState] < now) to -= kState;
        std::memcpy(tmp, B + s, kState);
        std::memmove(B + to + kState, B + to, s - to);
        std::memcpy(B + to, tmp, kState);
    }

    unsigned n = was;
    while (B[arr + (n - 1) * kState + 1] == 0) --n; // the front never halves to nothing
    if (n != was) {
        spare += was - n;
        if (n == 1) {
            std::memcpy(tmp, B + arr, kState);
            do {
                tmp[1] = static_cast<std::uint8_t>(tmp[1] - (tmp[1] >> 1));
                spare >>= 1;
            } while (spare > 1);
            Arena.Give(arr, (was + 1) / 2);
            Put16(Ctx, 1);
            std::memcpy(B + Lone(Ctx), tmp, kState);
            Hit = Lone(Ctx);
            return;
        }
        Put16(Ctx, n);
    }
    spare -= spare >> 1;
    Put16(Ctx + 2, total + static_cast<unsigned>(spare));
    std::uint32_t now = arr;
    if ((was + 1) / 2 != (n + 1) / 2) now = Arena.Cut(arr, (was + 1) / 2, (n + 1) / 2);
    Put32(Ctx + 4, now);
    Hit = now;
}

} // namespace rar::ppmh

namespace rar {

TPpmd::TPpmd() = default;
TPpmd::~TPpmd() = default;

// flags: 0x80 a PPM block, 0x40 a new escape character follows, 0x20 a new model (its
// memory in MiB - 1 follows first), low 5 bits the order of that model.
bool TPpmd::Init(TBitInput& In, int& EscChar) {
    const unsigned flags = In.Byte();
    const bool fresh = (flags & 0x20) != 0;
    const unsigned mib = fresh ? In.Byte() + 1u : 0u;
    const int escape = (flags & 0x40) ? In.Byte() : -1;
    if (fresh) {
        Ready = false;
        int order = static_cast<int>(flags & 0x1F) + 1;
        if (order > 16) order = 16 + (order - 16) * 3;
        if (order < 2) return false;
        if (!Model) Model = std::make_unique<ppmh::TModel>();
        if (!Model->Begin(mib << 20, order)) return false;
    } else if (!Ready) {
        return false;
    }
    Model->Prime(In);
    Ready = true;
    if (escape >= 0) EscChar = escape;
    return true;
}

int TPpmd::DecodeChar(TBitInput& In) {
    if (!Ready) return -1;
    const int c = Model->Next(In);
    if (c < 0) Ready = false;
    return c;
}

} // namespace rar
