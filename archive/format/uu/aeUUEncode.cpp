/*
 * Encodes one input file as UU or XX text, optionally split into part files. Compress checks the
 * output name and any existing file there, then runs Run through RunOperation, and Run calls
 * Encode between BeginFile and OnEnd. Encode reads the input in chunks and turns each line of
 * bytes into a length character plus four characters per three bytes. It collects the text in a
 * buffer that is flushed into the newest part. Each part is written to an unnamed pending file and
 * is renamed onto its target only after the last byte is written, and FWritten lists the names
 * that were committed.
 */
#include "archive/format/uu/aeUUEncode.h"
#include "archive/aeMsgs.h"

#include <algorithm>

#include "archive/format/uu/aeUUCommon.h"
#include "common/ScopeExit.h"
#include "platform/fileio.h"

namespace {

// 32760 is 728 times 45, so only the final chunk can end in a short line.
constexpr int64_t kChunk = 32760; // whole lines of 45 bytes
constexpr std::size_t kFlushAt = 32769;
constexpr uint32_t kAttrArchive = 0x20;

// One output file under way: its file (without a name where the file system allows, so
// that a killed run leaves nothing) and the name it gets at the end.
struct TPart {
    platform::PendingFile file;
    std::string target;
};

} // namespace

TUUEncode::TUUEncode() {
    FOwnDefaultExt = FDefaultExt = ".uue";
    FAllowedMethods = MethodBit(cmUUEncode) | MethodBit(cmXXEncode);
    FCompressMethod = cmUUEncode;
}

void TUUEncode::SetArchiveFile(const std::string& Value) {
    FArchiveFile = Value; // read as it is: the input's name is never changed
    ArcStart = 1;
    FArcType = Value.empty() ? atNA : atUue;
}

void TUUEncode::SetArcType(TArcType) {
    FArcType = FArchiveFile.empty() ? atNA : atUue;
}

void TUUEncode::SetOutFilename(const std::string& Value) {
    std::string v = Value;
    if (v.find('.') == std::string::npos) v += FDefaultExt;
    // A value of "." has an extension appended only when it holds no dot, so it stays "." and
    // clears the name, which Compress then refuses.
    FOutFilename = v == "." ? std::string() : v;
}

int TUUEncode::Compress() {
    FWritten.clear();
    ReadMode = TReadFrom::Handle;
    WriteMode = TWriteTo::Handle;
    bool running = false;
    try {
        if (FOutFilename.empty()) RaiseError("OutFile", "", "0", kMsgInvalidName);
        if (platform::pathExists(FOutFilename)) {
            if (OnFileExists) {
                TDateTime date = 0;
                if (auto t = platform::fileTimes(FOutFilename)) date = UnixToDateTime(t->lastWrite);
                FireEvent(OnFileExists, *this, FOutFilename, date, OverwriteMode);
            }
            // A skipped run writes nothing and reports 0 files, without OnEnd.
            if (OverwriteMode == omSkip) return 0;
            if (!IsPlainFile(FOutFilename)) {
                bool proceed = false;
                FireEvent(OnNonWriteableArchive, *this, FOutFilename, proceed);
                if (!proceed) return 0;
                if (!platform::setFileAttributes(FOutFilename, kAttrArchive))
                    RaiseError(FOutFilename, "", "0", kMsgWriteError);
            }
        }
        TRunSpec spec;
        spec.OpenArchive = false;
        spec.RequireArchive = false;
        // running is set only once the operation body starts, so a failure before that fires no
        // OnEnd(false).
        RunOperation(spec, [this, &running](int&) {
            running = true;
            ProgressSink = [this](uint8_t f, uint8_t a) { DoProgress(f, a); };
            Run();
        });
    } catch (const std::exception&) {
        // Any failure is swallowed here, so the return value is 0 because FWritten was cleared.
        FWritten.clear();
        if (running) FireEvent(OnEnd, *this, FOutFilename, false);
    }
    FileCount = static_cast<int>(FWritten.size());
    return FileCount;
}

void TUUEncode::Run() {
    std::string name = FOutFilename;
    // If BeginFile declines, no file is written and no OnEnd is fired.
    if (!BeginFile(name, 1)) return;
    Encode();
    FireEvent(OnEnd, *this, FOutFilename, true);
}

void TUUEncode::Encode() {
    const std::string input = FArchiveFile;
    const int in = platform::openFile(input, platform::OpenMode::Read);
    if (in < 0) RaiseError(input, "", "0", kMsgOpenError);
    std::vector<TPart> parts;
    // However the encoding ends, the input is closed; unfinished parts go with `parts`.
    auto closeInput = pvcommon::OnScopeExit([in] { platform::closeFile(in); });

    const int64_t size = std::max<int64_t>(0, platform::fileSize(in));
    const bool xx = FCompressMethod == cmXXEncode;
    // Switching the extension changes what later SetOutFilename calls append.
    if (xx) FDefaultExt = ".xxe";
    const std::string_view alphabet = xx ? uucode::kXxAlphabet : uucode::kUuAlphabet;

    // The part count is known before anything is written: a line counter that starts at 3
    // ends a part when it reaches KBytesPerVolume x 16 on a data line.
    const int64_t dataLines = (size + uucode::kLineBytes - 1) / uucode::kLineBytes;
    // With KBytesPerVolume 10 the counter runs from 3 to 160, so each part holds 157 data lines.
    // 1000 data lines then give 1 + 1000/157 = 7 files.
    const int64_t perPart = KBytesPerVolume > 0 ? int64_t{KBytesPerVolume} * 16 - 3 : 0;
    const int64_t files = perPart > 0 ? 1 + dataLines / perPart : 1;
    if (files - 1 > uucode::kMaxParts)
        RaiseError(FOutFilename, "", std::to_string(files - 1), kMsgMaxVolumes);

    std::string out;
    auto flush = [&] {
        if (out.empty()) return;
        WriteBlock(parts.back().file.fd(), reinterpret_cast<const uint8_t*>(out.data()), 1,
                   static_cast<int64_t>(out.size()), 0, nullptr);
        out.clear();
    };
    const std::string fileName = ExtractFileNamePart(input);
    auto openPart = [&](int number) {
        // Part 0 keeps the output name, and later parts are numbered 1, 2 and so on in order of
        // creation.
        const std::string target = number == 0 ? FOutFilename : uucode::PartName(FOutFilename, number);
        const TPartPlace place = PartPlaceFor(target);
        TPart part;
        if (!part.file.create(place.Dir, place.Prefix, ".part")) RaiseError(target, "", "0", kMsgOpenError);
        part.target = target;
        parts.push_back(std::move(part));
        if (number > 0) out += "part " + std::to_string(number) + "\r\n";
        out += "begin 644 " + fileName + "\r\n";
    };

    // The table is written once, before part 0's "begin", as two lines of 32 characters.
    if (WriteTableToFile) { // the table belongs to the header, before "begin"
        out += "table\r\n";
        out += std::string(alphabet.substr(0, 32)) + "\r\n";
        out += std::string(alphabet.substr(32)) + "\r\n";
    }
    openPart(0);
    std::vector<uint8_t> buf(static_cast<std::size_t>(kChunk));
    int64_t toRead = size;
    int64_t lineCount = 3;
    while (toRead > 0) {
        if (Cancel()) RaiseError(input, "", "0", kMsgUserCanceled);
        const int64_t want = std::min(toRead, kChunk);
        // A read that is short of want aborts the run, so every chunk except the last one is
        // exactly kChunk bytes.
        const int64_t got = ReadBlock(in, nullptr, want, 32, false, buf.data());
        if (got != want) RaiseError(input, "", "0", kMsgReadError); // the file shrank under us
        toRead -= got;
        ReportProgress(size - toRead, size, size);
        for (int64_t at = 0; at < got; at += uucode::kLineBytes) {
            // n is 45 for full lines and only the tail of the last chunk is shorter.
            const int n = static_cast<int>(std::min<int64_t>(uucode::kLineBytes, got - at));
            const uint8_t* p = buf.data() + at;
            // The length character is the alphabet entry at the byte count of the line.
            out += alphabet[static_cast<std::size_t>(n)];
            for (int i = 0; i < n; i += 3) {
                // Three bytes are packed into 24 bits, with bytes past n taken as zero. A 1-byte
                // tail therefore still emits four characters.
                const uint32_t v = uint32_t{p[i]} << 16 | uint32_t{i + 1 < n ? p[i + 1] : uint8_t{0}} << 8 |
                                   uint32_t{i + 2 < n ? p[i + 2] : uint8_t{0}};
                for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 0x3F];
            }
            out += "\r\n";
            // The buffer is flushed before the next line could push it past kFlushAt.
            if (out.size() + 81 > kFlushAt) flush();
            // The counter is compared only when splitting, and a new part opens right after the
            // line that fills the current one.
            if (perPart > 0 && ++lineCount == int64_t{KBytesPerVolume} * 16) {
                flush();
                lineCount = 3;
                openPart(static_cast<int>(parts.size()));
            }
        }
    }
    // Reading exactly size bytes is not enough, because an input that has grown since it was
    // measured also fails.
    if (std::string why; SourceHoldsMore(in, size, why)) RaiseError(input, why, "0", kMsgReadError);
    // The zero-count line, alphabet[0], marks the end of the data before "end".
    out += alphabet[0];
    out += "\r\nend\r\n" + std::to_string(size) + " bytes\r\n";
    if (parts.size() > 1) out += "encoded into " + std::to_string(parts.size()) + " file(s)\r\n";
    flush();

    // Everything is written: the parts take their names.
    const auto times = platform::fileTimes(in);
    // Times and modes are set on every part before any part is renamed.
    for (TPart& p : parts) {
        if (DateAttribute == daFileDate && times)
            platform::setFileTimes(p.file.fd(), times->lastWrite, times->lastWrite);
        platform::setFileMode(p.file.fd(), platform::newFileMode());
    }
    for (TPart& p : parts) {
        if (!p.file.commit(p.target)) RaiseError(p.target, "", "0", kMsgWriteError);
        // A name is recorded only after its commit succeeds.
        FWritten.push_back(p.target);
    }
}
