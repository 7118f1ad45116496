// aetool decode -method N [-flags F] -size S IN OUT
// Decodes a raw stream of zip method N (0 stored, 1 shrunk, 2-5 reduced, 6 imploded with
// the general-purpose flags F, 8 deflated) whose uncompressed size is S, from the file IN
// into the file OUT. Prints "size\t<bytes written>". Exit 1 when the stream is damaged (OUT
// is then removed), 2 for bad usage or a method no decoder handles.
#include "archive/aeMsgs.h"
#include "archive/format/zip/aeZipDecode.h"
#include "tools/aetool/aetool.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// Base 0 lets stoull read "0x" hex and leading-zero octal as well as decimal, and the whole word
// must be consumed. Example: "08" parses only the 0 as octal, so used is 1 of 2 and the word is
// rejected. A leading '-' is refused because stoull would wrap it to a huge value.
bool parseNumber(const std::string& s, unsigned long long& v) {
    if (s.empty()) return false;
    try {
        std::size_t used = 0;
        v = std::stoull(s, &used, 0);
        return used == s.size() && s[0] != '-';
    } catch (const std::exception&) {
        return false;
    }
}

// Neither wrapper owns its FILE; Decode closes both once decoding is over.
class FileSource final : public ae::DecodeSource {
public:
    explicit FileSource(std::FILE* f) : f_{f} {}
    std::size_t Read(std::uint8_t* buf, std::size_t n) override { return std::fread(buf, 1, n, f_); }

private:
    std::FILE* f_;
};

class FileSink final : public ae::DecodeSink {
public:
    explicit FileSink(std::FILE* f) : f_{f} {}
    void Write(const std::uint8_t* p, std::size_t n) override {
        // A short write throws, so decoding stops at once; Decode catches it as the error text.
        if (std::fwrite(p, 1, n, f_) != n) throw std::runtime_error(AeMessageString(kMsgWriteError));
    }

private:
    std::FILE* f_;
};

int Decode(const aetool::Args& a) {
    const char* usage = "usage: aetool decode -method N [-flags F] -size S IN OUT";
    unsigned long long method = 0, flags = 0, size = 0;
    // A missing -method or -size fails as an empty word, and flags must fit the 16-bit cast passed
    // to the decoder.
    if (a.positional.size() != 2 || !parseNumber(a.get("method"), method) ||
        !parseNumber(a.get("size"), size) || (a.has("flags") && !parseNumber(a.get("flags"), flags)) ||
        flags > 0xFFFF)
        return aetool::usageError(usage);
    if (!(method <= 6 || method == 8))
        return aetool::usageError("method " + std::to_string(method) + " is not supported");

    const std::string& inName = a.positional[0];
    const std::string& outName = a.positional[1];
    std::FILE* in = std::fopen(inName.c_str(), "rb");
    if (!in) return aetool::failure("cannot open " + inName);
    std::FILE* out = std::fopen(outName.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return aetool::failure("cannot create " + outName);
    }
    FileSource src{in};
    ae::InputBuffer buf{src};
    FileSink sink{out};
    ae::DecodeResult r;
    std::string error;
    try {
        r = ae::DecodeZipMethod(buf, sink, static_cast<int>(method), static_cast<std::uint16_t>(flags), size);
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::fclose(in);
    // A failed close can lose buffered output, so it counts as a write error unless an earlier
    // error is already kept.
    if (std::fclose(out) != 0 && error.empty()) error = AeMessageString(kMsgWriteError);
    // When decoding threw, error is already set and the status is not looked at.
    if (error.empty() && !r.ok()) {
        switch (r.status) {
        // Truncated means the input ended after r.produced bytes, fewer than S; TooLong means the
        // stream held more than S.
        case ae::DecodeStatus::Truncated:
            error =
                "the data end after " + std::to_string(r.produced) + " of " + std::to_string(size) + " bytes";
            break;
        case ae::DecodeStatus::TooLong:
            error = "the data go on beyond " + std::to_string(size) + " bytes";
            break;
        default:
            error = AeMessageString(r.msg ? r.msg : ae::kMsgCorruptInput);
        }
    }
    if (!error.empty()) {
        // OUT is removed on any error, so no partial output stays behind.
        std::remove(outName.c_str());
        return aetool::failure(error);
    }
    std::printf("size\t%llu\n", static_cast<unsigned long long>(r.produced));
    return aetool::kOk;
}

} // namespace

// A named set keeps braces with commas out of the macro call, where they would split its
// arguments.
static const std::set<std::string> kDecodeOpts = {"method", "flags", "size"};
AETOOL_VERB("decode", "-method N [-flags F] -size S IN OUT", kDecodeOpts, Decode);
