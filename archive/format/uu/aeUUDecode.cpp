/*
 * Decodes one UU- or XX-encoded file: Decode feeds lines to THeaderScan until a "begin" is
 * settled, takes the alphabet from the scan's table or the first data line, then hands ExtractOne
 * a job whose Decode lambda turns data lines into bytes. TLineReader supplies whole lines from the
 * open volume and reports read progress through the owner's ProgressSink. When a volume's lines
 * run out before "end", ContinuationName names the next volume, AskNextVolume asks for it, and the
 * handle and reader are reset before decoding goes on. Decoded bytes gather in a buffer flushed to
 * WriteBlock as it fills and at each volume's end.
 */
#include "archive/format/uu/aeUUDecode.h"
#include "archive/aeMsgs.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "archive/codec/aeDecodeIo.h"
#include "archive/format/uu/aeUUCommon.h"
#include "archive/format/uu/aeUUHeader.h"
#include "platform/fileio.h"

namespace {

constexpr std::size_t kReadBlock = 32768;
// The flush comes after a whole line is decoded, so the buffer can pass this size by one line's
// bytes; the reserve of 64 more leaves room for that.
constexpr std::size_t kOutBlock = 32769;

// Lines of the open volume, read whole however long they are (without the line feed and
// any carriage return before it).
class TLineReader {
public:
    // The handle is held by reference: when Decode reopens ArchiveHandle on a continuation volume,
    // this reader reads the new file.
    TLineReader(TUnBase& Owner, int& Handle) : owner_{Owner}, handle_{Handle}, buf_(kReadBlock) {}

    // The next line; nothing at the end of the volume.
    std::optional<std::string> Next() {
        std::string line;
        // Tells an empty line from the end of the volume: "\n" gives "", while no bytes left give
        // nothing.
        bool any = false;
        for (;;) {
            if (pos_ == len_ && !Refill()) break;
            any = true;
            const uint8_t* start = buf_.data() + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            if (nl == nullptr) {
                // No line feed in the rest of the buffer: the piece is kept and more is read, so a
                // line may span refills; a last line with no line feed is still returned once
                // Refill fails.
                line.append(reinterpret_cast<const char*>(start), len_ - pos_);
                pos_ = len_;
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(static_cast<const uint8_t*>(nl) - start);
            line.append(reinterpret_cast<const char*>(start), n);
            // One past the line feed, which is not part of the line.
            pos_ += n + 1;
            break;
        }
        if (!any) return std::nullopt;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    // Starts over on a new volume.
    void Reset(int64_t Size) {
        // Drops whatever was buffered from the previous volume; read_ and size_ restart the
        // progress percentage for the new file.
        pos_ = len_ = 0;
        read_ = 0;
        size_ = Size;
    }

private:
    bool Refill() {
        const int64_t got =
            owner_.ReadBlock(handle_, nullptr, static_cast<int64_t>(buf_.size()), 0, false, buf_.data());
        // Zero or a negative count ends the volume.
        if (got <= 0) return false;
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        read_ += got;
        if (owner_.ProgressSink) {
            const auto p = static_cast<uint8_t>(Percent(read_, size_));
            owner_.ProgressSink(p, p);
        }
        return true;
    }
    TUnBase& owner_;
    int& handle_;
    std::vector<uint8_t> buf_;
    std::size_t pos_ = 0, len_ = 0;
    int64_t read_ = 0, size_ = 0;
};

} // namespace

// With nvChangeExt the number replaces the end of the extension (x.uue, 2 gives x.uu2). Otherwise,
// without long names, "longername.txt" and 12 give "longer12.txt": 10 + 2 characters exceed 8, so
// the name is cut to 6.
std::string TUUDecode::ContinuationName(const std::string& Name, int Number) const {
    if (NextVolumeName == nvChangeExt) return uucode::PartName(Name, Number);
    // The number goes at the end of the file name, before its extension; without long
    // names the name keeps at most 8 - digits characters.
    const std::string dir = ExtractDirPart(Name);
    std::string file = ExtractFileNamePart(Name);
    std::string ext;
    // dot > 0 keeps a name such as ".profile" whole, with no extension.
    if (const std::size_t dot = file.rfind('.'); dot != std::string::npos && dot > 0) {
        ext = file.substr(dot);
        file.resize(dot);
    }
    const std::string digits = std::to_string(Number);
    if (!VolumeLongFilenames && file.size() + digits.size() > 8)
        file.resize(digits.size() >= 8 ? 0 : 8 - digits.size());
    return dir + file + digits + ext;
}

void TUUDecode::ExtractArchive(int& ArchiveHandle, TStream* Stream) {
    Decode(ArchiveHandle, Stream);
    // However the run was cancelled, it says so ("User canceled" once cancelled).
    if (Cancel()) ReportError(FArchiveFile, "", "0", kMsgEolNotFound);
}

// Running out of memory anywhere in the run is raised as an out-of-memory error.
void TUUDecode::Decode(int& ArchiveHandle, TStream*) {
    try {
        TLineReader rd(*this, ArchiveHandle);
        rd.Reset(ArchiveSize);
        BytesLeft = ArchiveSize;

        // ---- header ----
        uucode::THeaderScan scan(MaxHeaderLines);
        // Starts as NoBegin, so a loop that reads no line ends in the bad-header report.
        auto state = uucode::THeaderScan::TState::NoBegin;
        while (scan.WantsMore() && !Cancel()) {
            auto line = rd.Next();
            state = line ? scan.Line(*line) : scan.End();
            if (state != uucode::THeaderScan::TState::More) break;
        }
        // A cancelled scan returns without a report here; ExtractArchive reports the cancel.
        if (Cancel()) return;
        if (state != uucode::THeaderScan::TState::Begin) {
            ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
            return;
        }

        // ---- alphabet, from the first data line ----
        auto first = rd.Next();
        // A volume that ends right after "begin" still passes an empty line to SettleAlphabet
        // rather than ending here.
        if (!first) first = std::string();
        const auto alphabet = uucode::SettleAlphabet(scan.Table(), *first);
        if (!alphabet) {
            ReportError(FArchiveFile, FArchiveFile, "0", kMsgUnsupportedMethod);
            return;
        }
        // Kept to recognise a data line that comes before "begin" in a continuation volume.
        const char fullLine = alphabet->FullLine;
        const auto table = uucode::DecodeTable(alphabet->Chars);

        // ---- output ----
        TDateTime date = 0;
        uint32_t dos = 0;
        // The output takes the archive's last-write time; both stay 0 when it cannot be read.
        if (auto t = platform::fileTimes(ArchiveHandle)) {
            date = UnixToDateTime(t->lastWrite);
            dos = UnixTimeToDosLocal(t->lastWrite);
        }
        TEntryJob job;
        job.Name = OemToAnsiName(scan.Name()); // decoded as the lister shows it
        job.Date = date;
        job.DosDate = dos;
        job.Decode = [&](int out, TStream* outStream) {
            const std::string output = FileName;
            std::vector<uint8_t> buf;
            buf.reserve(kOutBlock + 64);
            auto flush = [&] {
                // A test run still decodes every line but writes nothing.
                if (!buf.empty() && !DiscardsData(WriteMode))
                    WriteBlock(out, buf.data(), 1, static_cast<int64_t>(buf.size()), 0, outStream);
                buf.clear();
            };
            bool reachedEnd = false;
            bool corrupt = false;
            // Decodes one data line; false when it cannot be one.
            auto decodeLine = [&](const std::string& line) {
                if (line.empty()) return true;
                // The first character's value is the count of bytes the line holds: in the UU
                // alphabet 'M' stands at index 45, a full line of kLineBytes.
                const int n = table[static_cast<uint8_t>(line[0])];
                if (n < 0) return true; // not a data line: nothing is written
                uint32_t group = 0;
                int have = 0, produced = 0;
                // Every four characters give 24 bits, written as three bytes high first; bytes
                // past n are dropped, so n = 4 reads eight characters, decodes six bytes and keeps
                // four.
                for (std::size_t i = 1; produced < n; ++i) {
                    // Characters a line lost at its end (trailing spaces) count as 0.
                    const int v = i < line.size() ? table[static_cast<uint8_t>(line[i])] : 0;
                    if (v < 0) return false;
                    group = group << 6 | static_cast<uint32_t>(v);
                    if (++have < 4) continue;
                    for (int s = 16; s >= 0 && produced < n; s -= 8, ++produced)
                        buf.push_back(static_cast<uint8_t>(group >> s));
                    group = 0;
                    have = 0;
                }
                if (buf.size() >= kOutBlock) flush();
                return true;
            };

            // The first continuation asked for is FVolumeStartNum + 1: from 0 with nvChangeExt,
            // x.uue leads to x.uu1.
            int volume = FVolumeStartNum;
            std::optional<std::string> line = first;
            try {
                while (!Cancel()) {
                    // One volume: lines up to "end", an empty line or the end of the file.
                    while (line && !Cancel()) {
                        if (line->starts_with("end")) {
                            reachedEnd = true;
                            break;
                        }
                        // An empty line ends the volume just as the text running out does, so the
                        // next volume is asked for.
                        if (line->empty()) break;
                        if (!decodeLine(*line)) {
                            corrupt = true;
                            break;
                        }
                        line = rd.Next();
                    }
                    // Flushed before the handle is swapped, so this volume's bytes are written in
                    // order.
                    flush();
                    if (reachedEnd || corrupt || Cancel()) break;
                    // The text ended before "end": the rest is in the next volume.
                    ++volume;
                    std::string next = ContinuationName(FArchiveFile, volume);
                    if (!AskNextVolume(next, volume)) break;
                    // TLineReader reads through this same variable, so after Reset it reads the
                    // new file.
                    platform::closeFile(ArchiveHandle);
                    ArchiveHandle = platform::openFile(next, platform::OpenMode::Read);
                    if (ArchiveHandle < 0) {
                        ReportError(next, "", std::to_string(volume), kMsgOpenError);
                        break;
                    }
                    ArchiveSize = std::max<int64_t>(0, platform::fileSize(ArchiveHandle));
                    rd.Reset(ArchiveSize);
                    // Skip to the data: past the "begin" line, or to a data line that comes first.
                    line.reset();
                    while (auto l = rd.Next()) {
                        if (l->starts_with("begin")) {
                            line = rd.Next();
                            break;
                        }
                        // A full-length data line before "begin" is taken as the data's start,
                        // with a warning.
                        if (!l->empty() && (*l)[0] == fullLine) {
                            ReportError(next,
                                        "line starting with " +
                                            std::to_string(static_cast<uint8_t>(fullLine)) +
                                            " found before \"begin\"",
                                        std::to_string(volume), kMsgLineBeforeBegin);
                            line = l;
                            break;
                        }
                    }
                }
                // A refused or unopened volume also ends here without "end" and is reported as a
                // read error; a cancel is left to ExtractArchive.
                if (corrupt)
                    ReportError(output, "", "0", ae::kMsgCorruptInput);
                else if (!reachedEnd && !Cancel())
                    ReportError(output, "", "0", kMsgReadError);
            } catch (const E_RAISE&) {
                reachedEnd = false; // reported already
            }
            // True only when "end" was reached with no bad line and no cancel.
            return reachedEnd && !corrupt && !Cancel();
        };
        ExtractOne(job);
    } catch (const std::bad_alloc&) {
        RaiseError(FArchiveFile, "", "0", kMsgOutOfMemory);
    }
}
