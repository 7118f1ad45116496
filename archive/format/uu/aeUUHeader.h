// The lines of a UU or XX file before its data, and the alphabet of the data: the one reading
// of them that the lister and the decoder share.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace uucode {

// Header lines looked at for "begin" when the reader sets no other limit.
inline constexpr int kDefaultHeaderLines = 100;

// Reads the header lines one by one: notes, a "size" line, a "table" block, and the
// "begin <mode> <name>" line that ends them. The lines of a table block do not count
// against the limit.
class THeaderScan {
public:
    enum class TState {
        More,    // go on with the next line
        Begin,   // the "begin" line: Name() holds the name
        NoBegin, // none among the lines the limit allows (or before the end of the text)
        Bad,     // a "size" line without a number, a table cut short, or a "begin" line without a name
    };
    explicit THeaderScan(int MaxLines = kDefaultHeaderLines) : left_{MaxLines} {}

    // Takes the next line (without its line feed and the carriage returns before it).
    TState Line(std::string_view Text);
    // The text ended before the scan did.
    TState End() const { return tableLines_ > 0 ? TState::Bad : TState::NoBegin; }
    // Whether the limit allows a line at all (a scan allowed none has no begin).
    bool WantsMore() const { return left_ > 0; }

    const std::string& Name() const { return name_; }   // raw bytes, trailing blanks removed
    const std::string& Table() const { return table_; } // a table block's 64 characters; empty without one

private:
    int left_;
    int tableLines_ = 0; // lines of a table block still to come
    std::string name_, table_;
};

// Decode values of an alphabet: 0..63, -2 for characters outside it, and 0 for the space
// (encoders that strip or write spaces for zero values).
std::array<int, 256> DecodeTable(std::string_view Alphabet);

// The alphabet the data are written in, and the length character of a full line.
struct TAlphabet {
    std::string Chars;
    char FullLine = 'M';
};
// Settles it from the header's table (empty: none) and the first data line; nothing when the
// line fits neither alphabet.
std::optional<TAlphabet> SettleAlphabet(const std::string& Table, std::string_view FirstLine);

} // namespace uucode
