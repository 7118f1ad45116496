// A small -lh1- encoder for test fixtures (no tool here writes that method): greedy LZSS
// over a 4096-byte history whose first 4036 bytes are spaces, the adaptive Huffman code of
// literals and match lengths, and the fixed code of a match distance's upper six bits.
// Written from the format's description; the tests that use it also check its streams
// against the peer tools.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lh1test {

class BitWriter {
public:
    void put(unsigned value, unsigned n) { // n bits, most significant first
        for (unsigned i = n; i-- > 0;) bit((value >> i) & 1u);
    }
    void bit(unsigned b) {
        acc_ = static_cast<uint8_t>((acc_ << 1) | b);
        if (++n_ == 8) {
            out.push_back(acc_);
            acc_ = 0;
            n_ = 0;
        }
    }
    void finish() {
        while (n_ != 0) bit(0);
    }
    std::vector<uint8_t> out;

private:
    uint8_t acc_ = 0;
    unsigned n_ = 0;
};

// The adaptive code both sides keep: every node of the tree sits at a rank, ranks in order of
// weight, a node's two children at neighbouring ranks (0-branch first), the root at the top.
// Encoder and decoder must reshape it identically after each symbol.
class Lh1Model {
public:
    static constexpr unsigned kSymbols = 256 + 60 - 3 + 1; // literals, then lengths 3..60
    static constexpr unsigned kNodes = 2 * kSymbols - 1;
    static constexpr unsigned kRoot = kNodes - 1;
    static constexpr unsigned kHalveAt = 0x8000; // root weight that halves all weights

    Lh1Model() {
        std::vector<Leaf> leaves;
        for (unsigned s = 0; s < kSymbols; ++s) leaves.push_back({1, s});
        layOut(leaves);
    }

    // Writes the code of `symbol`, then updates the model as the decoder will.
    void emit(unsigned symbol, BitWriter& bits) {
        std::vector<unsigned> path; // from the leaf up
        for (unsigned at = whereIs_[symbol]; at != kRoot; at = node_[at].up)
            path.push_back(at - node_[node_[at].up].child);
        for (auto it = path.rbegin(); it != path.rend(); ++it) bits.bit(*it);
        if (node_[kRoot].weight == kHalveAt) halveAll();
        count(symbol);
    }

    // How often the model was rebuilt with halved weights (tests check that it happens).
    unsigned rebuilds() const { return rebuilds_; }

private:
    struct Leaf {
        unsigned weight, symbol;
    };
    struct Node {
        unsigned weight = 0;
        bool leaf = false;
        unsigned symbol = 0; // for a leaf
        unsigned child = 0;  // for an inner node: the rank of its 0-child
        unsigned up = 0;     // the rank of the parent of whatever sits here
    };

    void put(unsigned rank, const Node& what) {
        const unsigned up = node_[rank].up;
        node_[rank] = what;
        node_[rank].up = up;
        if (what.leaf)
            whereIs_[what.symbol] = rank;
        else
            node_[what.child].up = node_[what.child + 1].up = rank;
    }

    // Adds one to every weight on the symbol's path; a node that would outweigh the ranks
    // above it first swaps with the highest of those that weigh as it does.
    void count(unsigned symbol) {
        unsigned at = whereIs_[symbol];
        while (at != kRoot) {
            const unsigned w = node_[at].weight + 1;
            unsigned swapWith = at;
            while (node_[swapWith + 1].weight < w) ++swapWith;
            if (swapWith != at) {
                const Node mine = node_[at], theirs = node_[swapWith];
                put(at, theirs);
                put(swapWith, mine);
                at = swapWith;
            }
            node_[at].weight = w;
            at = node_[at].up;
        }
        ++node_[kRoot].weight;
    }

    void halveAll() {
        std::vector<Leaf> leaves;
        for (unsigned r = 0; r < kNodes; ++r)
            if (node_[r].leaf) leaves.push_back({(node_[r].weight + 1) / 2, node_[r].symbol});
        layOut(leaves);
        ++rebuilds_;
    }

    // Fills the ranks from the bottom with the leaves (already in weight order) and the inner
    // nodes as they are formed, each time taking the lighter head (the leaf on a tie); every
    // pair of ranks filled becomes a new inner node.
    void layOut(const std::vector<Leaf>& leaves) {
        std::vector<Node> formed;
        size_t leafAt = 0, formedAt = 0;
        for (unsigned r = 0; r < kNodes; ++r) {
            Node n;
            if (leafAt < leaves.size() &&
                (formedAt == formed.size() || leaves[leafAt].weight <= formed[formedAt].weight)) {
                n.leaf = true;
                n.weight = leaves[leafAt].weight;
                n.symbol = leaves[leafAt++].symbol;
            } else {
                n = formed[formedAt++];
            }
            put(r, n);
            if (r % 2 == 1) {
                Node parent;
                parent.weight = node_[r - 1].weight + node_[r].weight;
                parent.child = r - 1;
                formed.push_back(parent);
            }
        }
        node_[kRoot].up = kRoot;
    }

    std::array<Node, kNodes> node_{};
    std::array<unsigned, kSymbols> whereIs_{};
    unsigned rebuilds_ = 0;
};

class Lh1Encoder {
public:
    static constexpr unsigned kHistory = 4096, kLongest = 60, kShortest = 3;

    // Compresses `data`; `maxDistance` limits how far back matches reach.
    std::vector<uint8_t> encode(const std::vector<uint8_t>& data,
                                unsigned maxDistance = kHistory - kLongest) {
        // The history starts as spaces, so matches may reach back before the first byte.
        const size_t start = kHistory - kLongest;
        std::vector<uint8_t> text(start + data.size(), ' ');
        std::copy(data.begin(), data.end(), text.begin() + static_cast<std::ptrdiff_t>(start));
        // Earlier places where each three-byte key occurred, newest first.
        std::vector<int64_t> lastOf(1u << 16, -1), earlier(text.size(), -1);
        auto key = [&](size_t p) {
            return (unsigned{text[p]} << 8 ^ unsigned{text[p + 1]} << 4 ^ text[p + 2]) & 0xFFFFu;
        };
        auto remember = [&](size_t p) {
            if (p + 2 >= text.size()) return;
            const unsigned k = key(p);
            earlier[p] = lastOf[k];
            lastOf[k] = static_cast<int64_t>(p);
        };
        for (size_t p = 0; p < start; ++p) remember(p);

        size_t p = start;
        while (p < text.size()) {
            const size_t room = std::min<size_t>(kLongest, text.size() - p);
            size_t best = 0, bestBack = 0;
            if (room >= kShortest) {
                for (int64_t q = lastOf[key(p)]; q >= 0 && p - static_cast<size_t>(q) <= maxDistance;
                     q = earlier[static_cast<size_t>(q)]) {
                    const size_t from = static_cast<size_t>(q);
                    size_t n = 0;
                    while (n < room && text[from + n] == text[p + n]) ++n;
                    if (n > best) {
                        best = n;
                        bestBack = p - from;
                        if (n == room) break;
                    }
                }
            }
            const size_t step = best >= kShortest ? best : 1;
            if (best >= kShortest) {
                model_.emit(static_cast<unsigned>(256 + best - kShortest), bits_);
                emitDistance(static_cast<unsigned>(bestBack - 1));
                ++matches_;
            } else {
                model_.emit(text[p], bits_);
            }
            for (size_t i = 0; i < step; ++i) remember(p + i);
            p += step;
        }
        bits_.finish();
        return bits_.out;
    }

    unsigned rebuilds() const { return model_.rebuilds(); }
    unsigned matches() const { return matches_; }

private:
    // The upper six bits of the distance take a canonical prefix code: one value of 3 bits,
    // then 3 of 4 bits, 8 of 5, 12 of 6, 24 of 7 and 16 of 8; the lower six bits follow as
    // they are.
    void emitDistance(unsigned back) {
        static constexpr unsigned kValuesOfLength[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
        unsigned upper = back >> 6, code = 0;
        for (unsigned length = 3; length <= 8; ++length) {
            if (upper < kValuesOfLength[length]) {
                bits_.put(code + upper, length);
                break;
            }
            upper -= kValuesOfLength[length];
            code = (code + kValuesOfLength[length]) << 1;
        }
        bits_.put(back & 0x3Fu, 6);
    }

    Lh1Model model_;
    BitWriter bits_;
    unsigned matches_ = 0;
};

inline uint16_t crc16(const std::vector<uint8_t>& d) {
    uint16_t crc = 0;
    for (uint8_t b : d) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// One level-0 entry: header size, checksum, method, sizes, DOS date, attribute, level,
// name, CRC-16, then the packed data.
inline std::vector<uint8_t> level0Entry(const std::string& method, const std::string& name,
                                        const std::vector<uint8_t>& data, const std::vector<uint8_t>& packed,
                                        uint32_t dosDate = 0x5A8A6000) {
    std::vector<uint8_t> h;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    h.push_back(0); // header size, below
    h.push_back(0); // checksum, below
    h.insert(h.end(), method.begin(), method.end());
    u32(static_cast<uint32_t>(packed.size()));
    u32(static_cast<uint32_t>(data.size()));
    u32(dosDate);
    h.push_back(0x20); // attribute
    h.push_back(0);    // level
    h.push_back(static_cast<uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    const uint16_t crc = crc16(data);
    h.push_back(static_cast<uint8_t>(crc));
    h.push_back(static_cast<uint8_t>(crc >> 8));
    h[0] = static_cast<uint8_t>(h.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
    h[1] = sum;
    h.insert(h.end(), packed.begin(), packed.end());
    return h;
}

} // namespace lh1test
