#include "archive/format/uu/aeUUHeader.h"

#include <algorithm>
#include <cstddef>

#include "archive/format/uu/aeUUCommon.h"

namespace uucode {

namespace {

// Whether `line` is a data line of `alphabet`: its length character gives a count whose
// characters the line holds (one more character, a check sum some encoders add, may
// follow), all of them in the alphabet.
bool FitsAlphabet(std::string_view line, std::string_view alphabet) {
    if (line.empty()) return false;
    const auto t = DecodeTable(alphabet);
    const int n = t[static_cast<unsigned char>(line[0])];
    if (n < 0 || n > 63) return false;
    const std::size_t need = 1 + static_cast<std::size_t>((n + 2) / 3) * 4;
    if (line.size() < need || line.size() > need + 1) return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(need),
                       [&](char c) { return t[static_cast<unsigned char>(c)] >= 0; });
}

} // namespace

THeaderScan::TState THeaderScan::Line(std::string_view Text) {
    if (tableLines_ > 0) {
        // A table block: two lines of 32 characters each.
        if (Text.size() < 32) return TState::Bad;
        table_.append(Text.substr(0, 32));
        --tableLines_;
        return TState::More;
    }
    --left_;
    if (Text.starts_with("begin ")) {
        // "begin <mode> <name>": the name is the rest of the line, spaces included.
        std::size_t p = 6;
        while (p < Text.size() && Text[p] == ' ') ++p;
        while (p < Text.size() && Text[p] != ' ') ++p;
        if (p < Text.size()) ++p;
        std::string_view name = Text.substr(p);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name.empty()) return TState::Bad;
        name_ = std::string(name);
        return TState::Begin;
    }
    if (Text.starts_with("size")) {
        // The expected size, for the reader's information; anything but a number there means
        // the header is not one.
        const std::string_view n = Text.size() > 5 ? Text.substr(5) : std::string_view();
        if (n.empty() || n.find_first_not_of("0123456789") != std::string_view::npos) return TState::Bad;
    }
    if (Text.starts_with("table")) {
        table_.clear();
        tableLines_ = 2;
    }
    return left_ > 0 ? TState::More : TState::NoBegin;
}

std::array<int, 256> DecodeTable(std::string_view Alphabet) {
    std::array<int, 256> t;
    t.fill(-2);
    for (std::size_t i = Alphabet.size(); i-- > 0;)
        t[static_cast<unsigned char>(Alphabet[i])] = static_cast<int>(i);
    t[' '] = 0;
    return t;
}

std::optional<TAlphabet> SettleAlphabet(const std::string& Table, std::string_view FirstLine) {
    if (!Table.empty()) return TAlphabet{Table, FirstLine.empty() ? 'M' : FirstLine[0]};
    if (FirstLine.starts_with("M")) return TAlphabet{std::string(kUuAlphabet), 'M'};
    if (FirstLine.starts_with("h")) return TAlphabet{std::string(kXxAlphabet), 'h'};
    // Short files, and files without data.
    if (FirstLine.empty() || FirstLine.starts_with("end") || FitsAlphabet(FirstLine, kUuAlphabet))
        return TAlphabet{std::string(kUuAlphabet), 'M'};
    if (FitsAlphabet(FirstLine, kXxAlphabet)) return TAlphabet{std::string(kXxAlphabet), 'h'};
    return std::nullopt;
}

} // namespace uucode
