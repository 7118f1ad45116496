// The engine's file layer, name helpers, wildcard matcher, DOS dates and header readers.
#include "archive/aeCommon.h"

#include "archive/aeMsgs.h"
#include "common/Wildcard.h"
#include "platform/codepage.h"
#include "common/DosTime.h"
#include "platform/dosdate.h"
#include "platform/fileio.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <deque>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// Reports only when a sink is given, with an empty detail and the VolumeID "0".
void report(TErrorSink* sink, const std::string& name, int code) {
    if (sink) sink->ReportError(name, std::string(), "0", code);
}

// Maps the access bits and disposition to a platform open mode. The two create dispositions pick
// their read-write form when the read bit is set. Any other disposition (fdOpenExisting, for one)
// falls through to the bits: write gives ReadWrite, read alone gives Read, and neither gives
// Query.
platform::OpenMode modeFor(uint32_t access, uint32_t disposition) {
    const bool write = (access & faccWrite) != 0;
    const bool read = (access & faccRead) != 0;
    switch (disposition) {
    case fdCreateNew:
        return read ? platform::OpenMode::CreateNewReadWrite : platform::OpenMode::CreateNew;
    case fdCreateAlways:
        return read ? platform::OpenMode::CreateReadWrite : platform::OpenMode::Create;
    case fdOpenAlways:
        return platform::OpenMode::OpenAlways;
    case fdTruncateExisting:
        // OpenFileHandle truncates after the open; this mode only has to allow writing.
        return platform::OpenMode::ReadWrite; // truncated after opening
    default:
        break;
    }
    if (write) return platform::OpenMode::ReadWrite;
    return read ? platform::OpenMode::Read : platform::OpenMode::Query;
}

// ---- dates ----

constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts days from 1970-01-01 in the proleptic Gregorian calendar, with the year shifted to
    // begin in March so the leap day comes last. For 1970-03-01: era 4, yoe 370, doy 0, doe
    // 135139, and 584388 + 135139 − 719468 = 59.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
// This is −25569, so a TDateTime's whole part is daysFromCivil minus this; 1970-01-01 becomes
// 25569.
constexpr int64_t kDateTimeEpochDays = daysFromCivil(1899, 12, 30); // days 1970-01-01 minus this

// The inverse of daysFromCivil: z counts days from 1970-01-01. z = 59 gives 1970, 3, 1.
void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

using pvcommon::packDos;

// std::tm counts years from 1900 and months from 0, so both are shifted before packing.
uint32_t dosFromTm(const std::tm& t) {
    return packDos(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

} // namespace

// ---------------------------------------------------------------- file I/O layer

int OpenFileHandle(TErrorSink* Component, const std::string& Name, uint32_t Access, uint32_t /*Attributes*/,
                   uint32_t Disposition, uint32_t /*Share*/) {
    // Attributes and Share are ignored. A failed open is reported as kMsgOpenError and gives
    // INVALID_HANDLE_VALUE.
    const int fd = platform::openFile(Name, modeFor(Access, Disposition));
    if (fd < 0) {
        report(Component, Name, kMsgOpenError);
        return INVALID_HANDLE_VALUE;
    }
    // A failed truncation closes the descriptor so it does not stay open, and is reported as the
    // same open error.
    if (Disposition == fdTruncateExisting && !platform::truncateFile(fd, 0)) {
        platform::closeFile(fd);
        report(Component, Name, kMsgOpenError);
        return INVALID_HANDLE_VALUE;
    }
    return fd;
}

int OpenForQuery(TErrorSink* Component, const std::string& Name) {
    // faccNone with fdOpenExisting reaches modeFor's Query mode, which opens without read or write
    // access.
    return OpenFileHandle(Component, Name, faccNone, 0, fdOpenExisting, 0);
}

int CreateOutputFile(TErrorSink* Component, const std::string& Name, bool Replace) {
    // Replace picks fdCreateAlways (Create); otherwise fdCreateNew (CreateNew).
    return OpenFileHandle(Component, Name, faccWrite, 0, Replace ? fdCreateAlways : fdCreateNew, 0);
}

int OpenForRead(TErrorSink* Component, const std::string& Name) {
    return OpenFileHandle(Component, Name, faccRead, 0, fdOpenExisting, 0);
}

bool CloseFileHandle(int Handle) {
    return platform::closeFile(Handle);
}

int64_t ReadFileHandle(int Handle, void* Buffer, int64_t Count) {
    return platform::readFile(Handle, Buffer, Count);
}

int64_t WriteFileHandle(int Handle, const void* Buffer, int64_t Count) {
    return platform::writeFile(Handle, Buffer, Count);
}

int64_t FilePosition(int Handle) {
    return platform::filePosition(Handle);
}

bool SeekFileHandle(int Handle, int64_t Distance, int Method) {
    // A method outside FILE_BEGIN..FILE_END is refused without a call. Otherwise true when the new
    // position is not negative.
    if (Method < FILE_BEGIN || Method > FILE_END) return false;
    return platform::seekFile(Handle, Distance, static_cast<platform::SeekFrom>(Method)) >= 0;
}

int64_t FileSize64(int Handle) {
    return platform::fileSize(Handle);
}

int64_t FileSize32(int Handle) {
    // A negative result from the platform becomes 0 here; FileSize64 passes it on.
    return std::max<int64_t>(0, platform::fileSize(Handle));
}

// Which 0 means creation time, 2 means last access, and any other value means last write. The
// seconds are split with gmtime_r, i.e. as UTC, unlike FileTimeToDosLocal. Missing times or a
// failed split give 0.
uint32_t FileDosDate(int Handle, int Which) {
    const auto t = platform::fileTimes(Handle);
    if (!t) return 0;
    const int64_t secs = Which == 0 ? t->creation : Which == 2 ? t->lastAccess : t->lastWrite;
    const auto tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!gmtime_r(&tt, &tm)) return 0;
    return dosFromTm(tm);
}

uint32_t FileTimeToDosLocal(int64_t UnixTime) {
    return pvcommon::unixToDosLocal(UnixTime);
}

uint32_t UnixTimeToDosLocal(int64_t UnixTime) {
    // The same conversion as FileTimeToDosLocal, under a second name.
    return FileTimeToDosLocal(UnixTime);
}

int64_t DosLocalToUnixTime(uint32_t DosDate) {
    return platform::dosToUnixLocal(DosDate);
}

// Computes the CRC-32 register (left uninverted) from the file's start. A Size below 0 reads
// 100000-byte blocks up to the first short read; Size 0 reads nothing and leaves 0xFFFFFFFF with
// success. Any other Size must be read in full: Size 250000 reads 100000, 100000 and then 50000.
bool FileCrc32(int Handle, uint32_t& Crc, TErrorSink* Component, const std::string& Name, int64_t Size) {
    constexpr int64_t kBlock = 100000;
    Crc = 0xFFFFFFFFu;
    bool ok = SeekFileHandle(Handle, 0, FILE_BEGIN);
    if (ok) {
        std::vector<uint8_t> buf(
            static_cast<size_t>(Size < 0 ? kBlock : std::clamp<int64_t>(Size, 1, kBlock)));
        for (int64_t left = Size; Size < 0 || left > 0;) {
            const int64_t want = Size < 0 ? kBlock : std::min(left, kBlock);
            const int64_t n = platform::readFile(Handle, buf.data(), want);
            // A read error fails in both modes; a short read fails only when the size is known.
            if (n < 0 || (Size >= 0 && n != want)) {
                ok = false;
                break;
            }
            Crc32Update(buf.data(), static_cast<size_t>(n), Crc);
            left -= n;
            // Only an unknown size gets here with a short read: the end of the file ends the loop.
            if (n < want) break;
        }
    }
    // The handle is rewound on every path, so the caller always finds it at the start.
    SeekFileHandle(Handle, 0, FILE_BEGIN);
    if (!ok) {
        // A failed read must not pass for a checksum: 0xFFFFFFFF is also the register of an
        // empty file.
        Crc = 0xFFFFFFFFu;
        report(Component, Name, kMsgReadError);
    }
    return ok;
}

// ---------------------------------------------------------------- names and paths

std::string AppendDirTail(const std::string& Dir) {
    // An empty name stays empty rather than turning into the root.
    if (Dir.empty() || Dir.back() == '/') return Dir;
    return Dir + '/';
}

std::string RemoveDirTail(const std::string& Dir) {
    // Only one trailing slash goes, so "/" becomes "".
    if (!Dir.empty() && Dir.back() == '/') return Dir.substr(0, Dir.size() - 1);
    return Dir;
}

std::string SlashToBackslash(const std::string& Name) {
    std::string s = Name;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string BackslashToSlash(const std::string& Name) {
    std::string s = Name;
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string OemToAnsiName(const std::string& Name) {
    // An empty name is returned without decoding.
    if (Name.empty()) return Name;
    return BackslashToSlash(platform::decodeArchiveName(Name));
}

std::string AnsiToOemName(const std::string& Name) {
    // Characters that code page 437 cannot hold become '_'.
    return BackslashToSlash(platform::utf8ToCp437(Name, '_'));
}

bool DirExists(const std::string& Name) {
    return platform::dirExists(Name);
}

bool FileOrDirExists(const std::string& Name) {
    return platform::pathExists(Name);
}

bool IsPlainFile(const std::string& Name) {
    // False when the attributes cannot be read or any listed attribute is set.
    const uint32_t a = platform::fileAttributes(Name);
    if (a == platform::kInvalidAttributes) return false;
    return (a & (platform::faReadOnly | platform::faHidden | platform::faSysFile | platform::faVolumeID |
                 platform::faDirectory | platform::faSymLink)) == 0;
}

bool IsUncPath(const std::string& Name) {
    // Needs a third character, so "//" or "\\" alone is not taken as a UNC path.
    return Name.size() > 2 && (Name.compare(0, 2, "\\\\") == 0 || Name.compare(0, 2, "//") == 0);
}

size_t BaseNameLength(const std::string& Name) {
    // The first dot counts, so "a.tar.gz" gives 1, and a dot in a folder part ends the base name
    // there.
    const size_t dot = Name.find('.');
    return dot == std::string::npos ? Name.size() : dot;
}

// Gives the index of the last character's first byte, stepping back over UTF-8 continuation bytes;
// "xé" (78 C3 A9) gives 1. An empty name gives npos.
size_t LastCharPtr(const std::string& Name) {
    if (Name.empty()) return std::string::npos;
    size_t i = Name.size() - 1;
    // Step back over UTF-8 continuation bytes, at most three, to the character's first byte.
    for (int k = 0; k < 3 && i > 0 && (static_cast<uint8_t>(Name[i]) & 0xC0) == 0x80; ++k) --i;
    return i;
}

void CreateDirPath(const std::string& Dir) {
    // An empty path throws std::runtime_error with the text of kMsgCannotCreateDir; the other
    // failures return quietly.
    if (Dir.empty()) throw std::runtime_error(AeMessageString(kMsgCannotCreateDir));
    std::string d = Dir;
    if (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d == "/" || platform::dirExists(d)) return;
    // Up to the deepest folder on the way that is there, cutting one copy of the path shorter;
    // then down again, making each missing folder. A path of thousands of parts costs a few
    // copies of itself, and a part longer than the system takes (PATH_MAX) is not asked about:
    // it can be neither there nor made.
    std::string path = d;
    // For "/a/b/c" with only "/a" present, this loop stops at "/a". A relative path with no
    // present folder stops at "", as does an absolute one, because cutting at the leading '/' also
    // gives "".
    for (;;) {
        const size_t slash = path.rfind('/');
        path.resize(slash == std::string::npos ? 0 : slash);
        if (path.empty() || (path.size() < PATH_MAX && platform::dirExists(path))) break;
    }
    // Each pass appends the next part together with its separator. From "/a" this makes "/a/b" and
    // then "/a/b/c"; from "" for "x/y" it makes "x" and then "x/y".
    while (path.size() < d.size()) {
        size_t next = d.find('/', path.size() + 1);
        if (next == std::string::npos) next = d.size();
        path.append(d, path.size(), next - path.size());
        if (!platform::makeDir(path)) return; // failure is reported by the caller's later open
    }
}

std::string SystemTempDir() {
    return platform::systemTempDir();
}

// Returns the text before the first Separator and removes it and the Separator from Source.
// "a;b;c" with ";" gives "a" and leaves "b;c". With no match, or an empty Separator, it returns
// everything and empties Source.
std::string SplitAt(std::string& Source, const std::string& Separator) {
    const size_t p = Separator.empty() ? std::string::npos : Source.find(Separator);
    if (p == std::string::npos) {
        std::string all = std::move(Source);
        Source.clear();
        return all;
    }
    std::string head = Source.substr(0, p);
    Source.erase(0, p + Separator.size());
    return head;
}

namespace {
// Where the file-name part of Name begins: after its last '/' or '\\', else 0.
size_t FileNameStart(const std::string& Name) {
    for (size_t i = Name.size(); i > 0; --i)
        if (Name[i - 1] == '/' || Name[i - 1] == '\\') return i;
    return 0;
}
} // namespace

std::string ExtractFileNamePart(const std::string& Name) {
    return Name.substr(FileNameStart(Name));
}

// Keeps the trailing separator: "dir/f" gives "dir/", and "f" gives "".
std::string ExtractDirPart(const std::string& Name) {
    return Name.substr(0, FileNameStart(Name));
}

// The Dir part is the target's folder, with its separator, or "." when the target has none. The
// Prefix part is the file name between dots, so "out/data.bin" gives "out/" and ".data.bin.".
TPartPlace PartPlaceFor(const std::string& Target) {
    const size_t name = FileNameStart(Target);
    TPartPlace p;
    if (name == 0)
        p.Dir.assign(1, '.');
    else
        p.Dir.assign(Target, 0, name);
    // The two extra characters are for the dots around the name.
    p.Prefix.reserve(Target.size() - name + 2);
    p.Prefix.push_back('.');
    p.Prefix.append(Target, name, std::string::npos).push_back('.');
    // What a killed run (SIGKILL) left in the folder goes before a new part is made there.
    // A folder is swept once a while, not once a file: an archive whose entries take turns
    // among many folders would otherwise read each folder again for every entry.
    using Clock = std::chrono::steady_clock;
    constexpr auto kSweepAgainAfter = std::chrono::seconds(10);
    // Both statics are shared by every call in the process, so the map is read and changed only
    // under the mutex.
    static std::mutex guard;
    static std::unordered_map<std::string, Clock::time_point> sweptAt;
    const auto now = Clock::now();
    bool sweep = false;
    {
        const std::lock_guard<std::mutex> lock(guard);
        // Past 4096 folders, entries older than the sweep interval are dropped, which keeps the
        // map bounded.
        if (sweptAt.size() > 4096)
            std::erase_if(sweptAt, [&](const auto& kv) { return now - kv.second > kSweepAgainAfter; });
        auto [it, fresh] = sweptAt.try_emplace(p.Dir, now);
        // A folder seen for the first time, or last swept more than ten seconds ago, is stamped
        // now and swept.
        if (fresh || now - it->second > kSweepAgainAfter) {
            it->second = now;
            sweep = true;
        }
    }
    // The sweep runs after the lock is released, so reading a slow folder does not hold up other
    // threads.
    if (sweep) platform::removeStaleTemporaries(p.Dir);
    return p;
}

// Keeps only the file-name part of each spec and drops specs that end in a separator.
// "C:\docs\*.txt" becomes "*.txt".
void NormaliseSpecList(std::vector<std::string>& List) {
    std::vector<std::string> out;
    out.reserve(List.size());
    for (const auto& entry : List) {
        std::string name = ExtractFileNamePart(BackslashToSlash(entry));
        if (!name.empty()) out.push_back(std::move(name));
    }
    List = std::move(out);
}

// ---------------------------------------------------------------- matching and numbers

bool WildcardMatch(const std::string& Pattern, const std::string& Name, bool NamesOnly) {
    return pvcommon::WildcardMatch(Pattern, Name, NamesOnly);
}

// Gives A/B as a percentage rounded half up, capped at 100, and 0 when either value is 0. A=1,
// B=3: (200+3)/6 = 33; A=1, B=200: (200+200)/400 = 1.
int Percent(int64_t A, int64_t B) {
    if (B == 0 || A == 0) return 0;
    if (A == B) return 100;
    // The usual case, sizes well below 2^56, in 64-bit arithmetic (the 128-bit division
    // is a library call costing many times more on every progress step).
    constexpr int64_t kNarrow = int64_t{1} << 56;
    if (A >= 0 && B > 0 && A < kNarrow && B < kNarrow) {
        const auto a = static_cast<uint64_t>(A) * 100, b = static_cast<uint64_t>(B);
        const uint64_t q = (2 * a + b) / (2 * b);
        return q > 100 ? 100 : static_cast<int>(q);
    }
    const __int128 num = static_cast<__int128>(A) * 100;
    // Opposite signs give 0. When both are negative, their magnitudes are divided below.
    if ((num < 0) != (B < 0) && num != 0) return 0;
    const __int128 a = num < 0 ? -num : num, b = B < 0 ? -static_cast<__int128>(B) : B;
    const __int128 q = (2 * a + b) / (2 * b); // rounded half up
    return q > 100 ? 100 : static_cast<int>(q);
}

bool IsAllDigits(std::string_view S) {
    // An empty string passes, since all_of holds over no characters.
    return std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsGzipMagic(uint16_t Word) {
    return Word == 0x1E1F || Word == 0x8B1F || Word == 0x9D1F || Word == 0x9E1F || Word == 0xA01F;
}

// ---------------------------------------------------------------- header string readers

bool ReadZString(int Handle, int64_t& Offset, std::string& S, TErrorSink* Component) {
    S.clear();
    char buf[256];
    int64_t n = -1;
    if (Offset >= 0 && SeekFileHandle(Handle, Offset, FILE_BEGIN))
        n = platform::readFile(Handle, buf, sizeof buf);
    const char* end = n > 0 ? static_cast<const char*>(std::memchr(buf, 0, static_cast<size_t>(n))) : nullptr;
    if (!end) {
        report(Component, std::string(), kMsgReadError);
        return false;
    }
    S.assign(buf, static_cast<size_t>(end - buf));
    Offset += static_cast<int64_t>(S.size()) + 1;
    return true;
}

bool ReadFixedString(int Handle, int64_t& Offset, int Count, std::string& S, TErrorSink* Component) {
    S.clear();
    // Count must be 0..255. Count 0 reads nothing and succeeds with an empty S.
    if (Count < 0 || Count > 255 || Offset < 0) {
        report(Component, std::string(), kMsgReadError);
        return false;
    }
    std::string buf(static_cast<size_t>(Count), '\0');
    if (Count > 0 && (!SeekFileHandle(Handle, Offset, FILE_BEGIN) ||
                      platform::readFile(Handle, buf.data(), Count) != Count)) {
        report(Component, std::string(), kMsgReadError);
        return false;
    }
    // NULs become spaces, so S keeps exactly Count characters.
    std::replace(buf.begin(), buf.end(), '\0', ' ');
    S = std::move(buf);
    Offset += Count;
    return true;
}

// ---------------------------------------------------------------- DOS dates

TDateTime DosDateToDateTimeSafe(uint32_t DosDate) {
    // An invalid value reads as 1980-01-01 00:00 (kDosEpochDateTime), by the one rule.
    const platform::DosFields f = platform::dosFields(DosDate);
    // Days are measured from 1899-12-30 and the time of day is added as a fraction. 1980-01-01
    // 00:00 is 3652 days from 1970 and gives 29221.0.
    const int64_t days = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) -
                         kDateTimeEpochDays;
    return static_cast<double>(days) + (f.hour * 3600.0 + f.minute * 60.0 + f.second) / 86400.0;
}

uint32_t DateTimeToDosDateTime(TDateTime Value) {
    // NaN and infinities give 1980-01-01 00:00.
    if (!std::isfinite(Value)) return packDos(1980, 1, 1, 0, 0, 0);
    // Half a millisecond up so that values made by the conversion above come back exactly.
    const double whole = std::floor(Value);
    int64_t days = static_cast<int64_t>(whole);
    auto ms = static_cast<int64_t>(std::llround((Value - whole) * 86400000.0));
    // Rounding may reach a full day, and that carries into the date: 29221.99999999 becomes
    // 1980-01-02 00:00:00. 29221.5 gives 1980-01-01 12:00:00.
    if (ms >= 86400000) ++days, ms -= 86400000;
    int y;
    unsigned m, d;
    civilFromDays(days + kDateTimeEpochDays, y, m, d);
    const auto secs = static_cast<int>(ms / 1000);
    return packDos(y, static_cast<int>(m), static_cast<int>(d), secs / 3600, secs / 60 % 60, secs % 60);
}

// ---------------------------------------------------------------- DOS-style search

namespace {
// An entry with any of these attributes is skipped unless the caller's Attributes ask for it;
// other attributes never exclude an entry.
constexpr uint32_t kExcludable =
    platform::faHidden | platform::faSysFile | platform::faVolumeID | platform::faDirectory;

// Steps Next past names that no longer exist or carry an excluded attribute, then fills in the
// record for the first one left. Folders get size 0 and a negative size becomes 0. Missing times
// give Time 0.
int fillNext(TSearchRecDos& r) {
    while (r.Next < r.Names.size()) {
        const std::string& name = r.Names[r.Next++];
        const std::string full = r.Folder + name;
        const uint32_t attrs = platform::fileAttributes(full);
        if (attrs == platform::kInvalidAttributes) continue; // vanished meanwhile
        if (attrs & r.ExcludeAttr) continue;
        const auto times = platform::fileTimes(full);
        r.Name = name;
        r.Attr = attrs;
        r.Size = (attrs & platform::faDirectory) ? 0 : std::max<int64_t>(0, platform::fileSize(full));
        r.Time = times ? FileTimeToDosLocal(times->lastWrite) : 0;
        return 0;
    }
    return ERROR_NO_MORE_FILES;
}
} // namespace

// Lists the mask's folder ("." when the mask has none) and keeps the names that match, sorted so
// the order does not depend on the listing. A folder that cannot be listed gives
// ERROR_PATH_NOT_FOUND with the record left closed. No match left after the attribute filter
// closes the record and gives ERROR_FILE_NOT_FOUND.
int FindFirstDos(const std::string& Mask, uint32_t Attributes, TSearchRecDos& Record) {
    Record = TSearchRecDos{};
    // For Attributes = faDirectory, hidden, system and volume-ID entries stay excluded.
    Record.ExcludeAttr = ~Attributes & kExcludable;
    Record.Folder = ExtractDirPart(BackslashToSlash(Mask));
    Record.Pattern = ExtractFileNamePart(BackslashToSlash(Mask));
    const auto entries = platform::listDir(Record.Folder.empty() ? std::string(".") : Record.Folder);
    if (!entries) return ERROR_PATH_NOT_FOUND;
    for (const auto& e : *entries)
        if (WildcardMatch(Record.Pattern, e.name, false)) Record.Names.push_back(e.name);
    std::sort(Record.Names.begin(), Record.Names.end());
    Record.Open = true;
    const int r = fillNext(Record);
    if (r != 0) {
        FindCloseDos(Record);
        return ERROR_FILE_NOT_FOUND;
    }
    return 0;
}

int FindNextDos(TSearchRecDos& Record) {
    // A record that was closed, or whose FindFirstDos failed, gives ERROR_NO_MORE_FILES.
    if (!Record.Open) return ERROR_NO_MORE_FILES;
    return fillNext(Record);
}

void FindCloseDos(TSearchRecDos& Record) {
    // After this, FindNextDos gives ERROR_NO_MORE_FILES until FindFirstDos is called again.
    Record.Open = false;
    Record.Names.clear();
    Record.Next = 0;
}
