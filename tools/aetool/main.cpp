/*
 * Runs the harness: main looks up the verb named by the first word in the registry, which each
 * verb's static Registrar fills before main starts. It splits the remaining words into positional
 * arguments and options, and hands them to the verb's run function, whose return value becomes the
 * exit status. Alongside sit helpers the verbs share: escaping names and messages for one-line
 * output, two stderr reporters that return an exit status, the refusal message for archives a verb
 * cannot take, and the answers to disk requests of a zip spanned over an emulated removable drive.
 */
#include "tools/aetool/aetool.h"

#include "archive/aeBase.h"
#include "archive/aeMain.h"
#include "common/ZipDirectory.h"
#include "platform/fileio.h"
#include "platform/volumes.h"
#include "zipdll/ZipFrontIO.h"

#include <algorithm>
#include <filesystem>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace aetool {

// A function-local static is built on its first call, so Registrar objects in other source files
// that run during static initialization find the map ready, whatever order those files are
// initialized in.
std::map<std::string, Verb>& registry() {
    static std::map<std::string, Verb> verbs;
    return verbs;
}

namespace {
// A byte that stands in an output line as it is: no control character (below 0x20, or 0x7F).
bool PrintableByte(char ch) {
    // The cast keeps bytes 0x80 and above from reading as negative; they count as printable, so
    // UTF-8 names pass unchanged.
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c != 0x7F;
}
} // namespace

std::string Escape(std::string_view s) {
    std::string out;
    // Reserving the input size covers the usual case of no escapes; each escaped byte grows the
    // output by one to three extra characters.
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (PrintableByte(ch)) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Example: ESC (0x1B) becomes \x1b and DEL becomes \x7f, four characters each, high
            // nibble first.
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool Printable(std::string_view s) {
    // A word may hold a control character when a byte of it is below 0x20 or equals 0x7F;
    // only such a word is looked at byte by byte.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        // memcpy reads the eight bytes without any alignment demand; byte order does not matter,
        // because only whether some lane is flagged counts.
        std::memcpy(&w, s.data() + i, 8);
        // XOR with 0x7F in every byte turns each DEL byte into zero, so the second half of the
        // test below is the usual zero-byte check.
        const uint64_t del = w ^ (0x7F * kOnes);
        // Example: for a '\n' byte, 0x0A minus 0x20 borrows into a set high bit while ~w also has
        // it set, so the word is flagged; for "abcdefgh" no lane is flagged and the word is
        // skipped.
        if ((((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kHigh)
            if (!std::all_of(s.data() + i, s.data() + i + 8, PrintableByte)) return false;
    }
    // The tail of fewer than eight bytes, or the whole of a shorter string, is checked byte by
    // byte; an empty string counts as printable.
    return std::all_of(s.data() + i, s.data() + s.size(), PrintableByte);
}

int usageError(const std::string& msg) {
    // The message is escaped too, since it often carries an archive or file name.
    std::cerr << "aetool: " << Escape(msg) << "\n";
    return kUsage;
}

int failure(const std::string& msg) {
    std::cerr << "aetool: " << Escape(msg) << "\n";
    return kFailed;
}

// A zip split over several files by `zip -s`: the first part starts with the split marker, the
// last part's end record names a disk after the first. The engine reads one file at a time;
// the zip front-end joins the parts.
bool isSplitZip(const std::string& path) {
    namespace io = zipfront::io;
    // Failing to open the file, read its size or find an end record all count as not split. The
    // first test looks for the split marker followed by a local header at offset 0; the second
    // looks for an end record with a disk number above zero.
    const io::FileHandle file(platform::openFile(path, platform::OpenMode::Read));
    if (file.fd < 0) return false;
    io::FileFetch bytes(file.fd);
    const pvcommon::zip::Fetch fetch = bytes.fetch();
    const pvcommon::Bytes head = fetch(0, 8);
    if (head.size() >= 8 && pvcommon::GetLE32(head.data()) == io::kSpanSig &&
        pvcommon::GetLE32(head.data() + 4) == io::kLocalSig)
        return true;
    const int64_t size = platform::fileSize(file.fd);
    if (size < 0) return false;
    const auto end = pvcommon::zip::FindZipEnd(fetch, static_cast<uint64_t>(size));
    return end && (end->record.thisDisk > 0 || end->record.centralDisk > 0);
}

int cannotTake(int type, const std::string& archive, const std::string& doing) {
    const auto t = static_cast<TArcType>(type);
    // The split-zip probe runs only for a type in UnknownArcTypes, so such a file is pointed to
    // the zip front-end rather than given the generic message below.
    if (InArcTypes(UnknownArcTypes, t) && isSplitZip(archive))
        return failure(archive +
                       ": a zip split over several files (zip -s); the zip front-end reads it: aetool "
                       "zip-extract, zip-test or zip-list, or open it in the window");
    if (InArcTypes(UnknownArcTypes, t)) return failure("not an archive, or damaged: " + archive);
    // Trailing blanks and tabs of the type name are trimmed so the sentence reads "<kind> archives
    // cannot be ..." with one space.
    std::string kind(ArcTypeName(t));
    while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.pop_back();
    return failure(kind + " archives cannot be " + doing + ": " + archive);
}

void answerZipDisks(TZipCommon& c, const std::string& archive) {
    // Every request below inserts into this drive, taken as the archive's absolute parent folder.
    const std::string drive = std::filesystem::absolute(archive).parent_path().string();
    auto insert = [drive](const std::string& disk) {
        // An empty disk name is refused without a call, so a request with no disk to give ends in
        // cancel.
        return !disk.empty() && platform::insertMedium(drive, disk);
    };
    c.OnGetZipLastDisk = [drive, insert](TZipCommon&, bool& cancel) {
        // Example: known media named 1, 2, 3 and backup give last = 3. Names of six or more digits
        // are passed over, which keeps stoi within int range. With no numbered medium, the request
        // is cancelled.
        int last = 0;
        for (const platform::Medium& m : platform::knownMedia(drive))
            if (!m.name.empty() && m.name.find_first_not_of("0123456789") == std::string::npos &&
                m.name.size() < 6)
                last = std::max(last, std::stoi(m.name));
        cancel = !insert(last > 0 ? std::to_string(last) : "");
    };
    c.OnGetZipFirstDisk = [insert](TZipCommon&, bool& cancel) { cancel = !insert("1"); };
    c.OnGetZipNextDisk = [insert](TZipCommon&, const std::string& disk, bool& cancel) {
        cancel = !insert(disk);
    };
}

static void printHelp() {
    std::cout << "usage: aetool VERB ARGS...\n";
    // The registry is a map, so verbs are listed sorted by name.
    for (auto& [name, v] : registry()) std::cout << "  aetool " << name << " " << v.usage << "\n";
}

} // namespace aetool

int main(int argc, char** argv) {
    using namespace aetool;
    if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "-h" ||
        std::string(argv[1]) == "--help") {
        printHelp();
        // No verb at all is bad usage; an explicit help request succeeds.
        return argc < 2 ? kUsage : kOk;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) return usageError(std::string("unknown or not supported verb: ") + argv[1]);
    const Verb& verb = it->second;
    Args args;
    for (int i = 2; i < argc; ++i) {
        std::string w = argv[i];
        // A lone "-" is positional; "-x" and "--x" both name option x.
        if (w.size() > 1 && w[0] == '-') {
            std::string opt = w.substr(w[1] == '-' ? 2 : 1);
            // A value option takes the next word whatever it starts with, so "-password -x" sets
            // the password to "-x"; a repeated option keeps its last value.
            if (verb.valueOpts.count(opt)) {
                if (i + 1 >= argc) return usageError("option -" + opt + " needs a value");
                args.options[opt] = argv[++i];
            } else {
                args.options[opt] = "";
            }
        } else {
            args.positional.push_back(w);
        }
    }
    // An exception escaping a verb is reported with its text and turns into exit status 1.
    try {
        return verb.run(args);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}
