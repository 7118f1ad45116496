/*
 * Detects an archive's type and start offset from bytes read through a file-descriptor or memory
 * source, and carries shared helpers: the type name tables, the attribute filter, the stopwatch,
 * the record list, date conversions, octal fields and the text shift. DetectArcType reads the
 * file's head and checks the start signature. It then runs one of two step lists: the program road
 * when the file begins with the DOS mark, the plain road otherwise. Steps come from detection
 * itself and from every format row, sorted by Order, and the first step returning true ends the
 * road. A name rule on the extension may then remap the type.
 */
#include "aeMain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "aeBase.h" // TaeTimer
#include "aeFormats.h"
#include "aePe.h"
#include "common/LittleEndian.h"
#include "platform/fileio.h"

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------
const std::array<std::string_view, kArcTypeCount> ArcTypeNames = {
    "Not avail. ", "Unsupport.", "File Error", "Unknown   ", "ACE       ", "ACE SFX   ", "ARC       ",
    "ARC SFX   ",  "ARJ       ", "ARJ SFX   ", "BH        ", "BH  SFX   ", "CAB       ", "GZip      ",
    "HA        ",  "Java JAR  ", "JJAR SFX  ", "LHA       ", "LHA SFX   ", "LZH       ", "LZH SFX   ",
    "MsGZ     \t", "PAK       ", "PAK SFX   ", "RAR       ", "RAR SFX   ", "TAR       ", "UUE       ",
    "ZIP       ",  "ZIP SFX   ", "Zip MVol  ", "ZOO       ",
};

const std::array<std::string_view, kArcTypeCount> ArcTypeIdents = {
    "atNA",     "atUnsupported", "atFileOpenErr", "atUnknown", "atACE",    "atAceExe", "atArc",   "atArcExe",
    "atArj",    "atArjExe",      "atBh",          "atBhExe",   "atCab",    "atGZip",   "atHa",    "atJar",
    "atJarExe", "atLha",         "atLhaExe",      "atLzh",     "atLzhExe", "atMsGZ",   "atPak",   "atPakExe",
    "atRar",    "atRarExe",      "atTar",         "atUue",     "atZip",    "atZipExe", "atZipMV", "atZoo",
};

const std::array<std::string_view, 20> DefaultExts = {
    ".UUE", ".XXE", ".ENC", ".TAR", ".Z",   ".GZ",  ".ZIP", ".ZOO", ".LHA", ".LZH",
    ".ARC", ".ARJ", ".BH",  ".PAK", ".CAB", ".RAR", ".EXE", ".JAR", ".ACE", ".TGZ",
};

// An ordinal at or past kArcTypeCount gives an empty view instead of indexing past the 32 entries.
std::string_view ArcTypeName(TArcType t) {
    return t < kArcTypeCount ? ArcTypeNames[t] : std::string_view{};
}
std::string_view ArcTypeIdent(TArcType t) {
    return t < kArcTypeCount ? ArcTypeIdents[t] : std::string_view{};
}

// ---------------------------------------------------------------------------------------------
// Byte sources
// ---------------------------------------------------------------------------------------------
TFdSource::TFdSource(int fd) : fd_(fd) {
    // A negative descriptor or a failing size query leaves size_ at 0, so every later ReadAt
    // returns 0.
    const int64_t s = fd >= 0 ? platform::fileSize(fd) : -1;
    size_ = s < 0 ? 0 : s;
}

int64_t TFdSource::ReadAt(int64_t offset, void* buffer, int64_t count) const {
    if (fd_ < 0 || offset < 0 || count <= 0 || offset >= size_) return 0;
    // The count is clipped to the bytes left: size 100, offset 90, count 32 reads 10 bytes.
    const int64_t n = std::min(count, size_ - offset);
    // readAt wants the whole count; the size is known, so a short read is an error.
    return platform::readAt(fd_, offset, buffer, n) ? n : 0;
}

int64_t TMemorySource::ReadAt(int64_t offset, void* buffer, int64_t count) const {
    const int64_t size = Size();
    if (offset < 0 || count <= 0 || offset >= size) return 0;
    // Same clipping as the descriptor source, copied straight from the span.
    const int64_t n = std::min(count, size - offset);
    std::memcpy(buffer, data_.data() + offset, size_t(n));
    return n;
}

// ---------------------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------------------
namespace {

// Files shorter than this are read whole into the head buffer.
constexpr int64_t kHeadBytes = 32767; // bytes read from the start of the file
constexpr int64_t kScanBlock = 32768; // embedded-archive scan block
constexpr int kScanBlocks = 6;
constexpr int64_t kScanLookahead = 8;        // bytes a scan test looks past its position
constexpr uint16_t kDosProgramMark = 0x5A4D; // "MZ"

std::string upperExt(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder name, so "a.b/c" has no extension. The
    // result keeps the dot and is upper-cased: "x.zip" gives ".ZIP".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string e(name.substr(dot));
    for (char& c : e) c = char(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

// Detection's own roads, between the formats' steps.
bool resourcesStep(TArcDetector& D) {
    return D.FindByResourceOffsets();
}
bool imageEndStep(TArcDetector& D) {
    return D.FindAtDosImageEnd();
}
// Always returns true, so the scan ends the program road whatever it finds. ArcType is set even
// when it is atUnknown, and ArcStart changes only on a hit.
bool scanStep(TArcDetector& D) {
    TArcType t;
    const int64_t s = D.ScanForEmbeddedArchive(t, 17000);
    D.ArcType = t;
    if (s != 0) D.ArcStart = s;
    return true;
}
// Ends the plain road once the start signature or an earlier step has left a known type.
bool answeredStep(TArcDetector& D) {
    return D.ArcType != atUnknown;
}

// The two roads, each the formats' steps and detection's own by order.
const std::vector<TDetectStep>& road(bool program) {
    // Built once on first use. Steps whose Order is below doPlainFirst go to the program road
    // (index 1) and the rest to the plain road (index 0). The stable sort keeps detection's own
    // steps ahead of format steps with an equal Order.
    static const std::array<std::vector<TDetectStep>, 2> roads = [] {
        std::array<std::vector<TDetectStep>, 2> r;
        const TDetectStep own[] = {{doProgramResources, resourcesStep},
                                   {doProgramImageEnd, imageEndStep},
                                   {doProgramScan, scanStep},
                                   {doPlainAnswered, answeredStep}};
        for (const TDetectStep& s : own) r[s.Order < doPlainFirst].push_back(s);
        for (const TFormatRow& f : Formats())
            for (const TDetectStep& s : f.DetectSteps) r[s.Order < doPlainFirst].push_back(s);
        for (auto& v : r)
            std::stable_sort(v.begin(), v.end(),
                             [](const TDetectStep& a, const TDetectStep& b) { return a.Order < b.Order; });
        return r;
    }();
    return roads[program ? 1 : 0];
}

} // namespace

// ArchiveSize is taken here so that steps run one by one can bound their reads; DetectArcType
// refreshes it.
TArcDetector::TArcDetector(const TByteSource& src, std::string_view fileName, TDetectDrive drive,
                           int zipCmntBufSize)
    : src_(&src), fileName_(fileName), drive_(drive), zipCmntBufSize_(zipCmntBufSize) {
    ArchiveSize = src.Size();
}

bool TArcDetector::ReadAt(int64_t offset, void* buf, int64_t count) const {
    // Comparing count with ArchiveSize - offset avoids overflowing offset + count. A short read
    // also counts as failure.
    if (offset < 0 || count < 0 || offset > ArchiveSize || count > ArchiveSize - offset) return false;
    return src_->ReadAt(offset, buf, count) == count;
}

bool TArcDetector::DwordAt(int64_t offset, uint32_t& v) const {
    uint8_t b[4];
    if (!ReadAt(offset, b, 4)) return false;
    v = pvcommon::GetLE32(b);
    return true;
}

// Mode 0 takes the in-program type and mode 1 the at-start type. Any other mode gives a type only
// when both agree, else atNA.
TArcType TArcDetector::modePick(int mode, TArcType inProgram, TArcType atStart) const {
    if (mode == 0) return inProgram;
    if (mode == 1) return atStart;
    return inProgram == atStart ? inProgram : atNA;
}

TArcType TArcDetector::CheckSignature(uint32_t s, int mode) {
    const TSignature* g = MatchSignature(s);
    if (!g) return atUnknown;
    // A row's Decide hook replaces the plain pick between its two table types.
    return g->Decide ? g->Decide(*this, mode) : modePick(mode, g->InProgram, g->AtStart);
}

// The scan's inner loop runs over every byte of a program: its speed moved by a tenth with
// where the linker happened to place it, so it starts on a cache line of its own.
[[gnu::aligned(64)]] int64_t TArcDetector::ScanForEmbeddedArchive(TArcType& type, int64_t from) {
    // Both are reset first, so a scan that finds nothing leaves atUnknown in each.
    type = atUnknown;
    ArcType = atUnknown;
    const int64_t size = ArchiveSize;
    // A start at or past the end gives 0 without reading.
    if (from < 0 || from >= size) return 0;
    // Each block is read with a few bytes of the next one, so that a signature that starts in
    // the last bytes of a block is still seen whole.
    std::vector<uint8_t> buf(kScanBlock + kScanLookahead);
    const auto& marks = ScanMarksByFirstByte();
    // Whether a mark starts with a byte: most bytes start none, and are passed eight at a time.
    static const std::array<uint8_t, 256> starts = [&marks] {
        std::array<uint8_t, 256> a{};
        for (size_t c = 0; c < a.size(); ++c) a[c] = marks[c].empty() ? 0 : 1;
        return a;
    }();
    // At most six blocks are read, so from the default 17000 the scan covers offsets below 17000 +
    // 6 * 32768.
    for (int b = 0; b < kScanBlocks; ++b) {
        const int64_t base = from + b * kScanBlock;
        const int64_t got = src_->ReadAt(base, buf.data(), int64_t(buf.size()));
        if (got <= 0) return 0;
        // Only the first kScanBlock bytes are start positions; the eight lookahead bytes are just
        // visible to probes (got - i). A full read of 32776 bytes gives 32768 positions.
        const int64_t positions = std::min(got, kScanBlock);
        const uint8_t* p = buf.data();
        for (int64_t i = 0; i < positions; ++i) {
            // Eight bytes that start no mark are skipped together; fewer than eight left are
            // tested one at a time.
            while (i + 8 <= positions &&
                   !(starts[p[i]] | starts[p[i + 1]] | starts[p[i + 2]] | starts[p[i + 3]] |
                     starts[p[i + 4]] | starts[p[i + 5]] | starts[p[i + 6]] | starts[p[i + 7]]))
                i += 8;
            if (i >= positions) break;
            for (const TScanMark* m : marks[p[i]])
                if (const int64_t start = m->Probe(*this, p + i, got - i, base + i); start != 0) {
                    type = m->Type;
                    return start;
                }
        }
        // A short read means the file ended here. Otherwise the next block starts kScanBlock
        // further on, overlapping the lookahead.
        if (got < int64_t(buf.size())) return 0; // the end of the file was in this block
    }
    return 0;
}

bool TArcDetector::FindByResourceOffsets() {
    // Ids are tried in order 1 to 4. A missing, empty or non-digit resource ends the search with
    // false instead of trying the next id.
    for (uint32_t id = 1; id <= 4; ++id) {
        const auto text = PeStringResource(*src_, id);
        if (!text || text->empty()) return false;
        int64_t offset = 0;
        // At most five characters count, as the stubs store them.
        for (size_t i = 0; i < text->size() && i < 5; ++i) {
            const char16_t c = (*text)[i];
            if (c < u'0' || c > u'9') return false;
            offset = offset * 10 + (c - u'0');
        }
        if (offset >= ArchiveSize) return false;
        uint32_t sig;
        if (!DwordAt(offset, sig)) return false;
        // Mode 0, since the archive stands inside a program.
        const TArcType t = CheckSignature(sig, 0);
        if (t != atUnknown) {
            ArcType = t;
            // The 0-based offset becomes a 1-based ArcStart by the convention.
            ArcStart = offset + 1;
            const TFormatRow* f = FindFormat(t);
            ZipDirFlags = f ? f->ResourceDirFlags : 0;
            return true;
        }
    }
    return false;
}

// DOS header: bytes in the last page@2, pages@4 (512 bytes each, the last one partly used).
bool TArcDetector::FindAtDosImageEnd() {
    uint8_t hdr[6];
    if (!ReadAt(0, hdr, 6)) return false;
    const int64_t pages = pvcommon::GetLE16(hdr + 4), lastBytes = pvcommon::GetLE16(hdr + 2);
    // Pages 3 with 100 bytes in the last page gives image end (3 - 1) * 512 + 100 = 1124.
    const int64_t e = (pages - 1) * 512 + lastBytes;
    // An image end at or past the file start, or with fewer than five bytes after it, is no
    // appended archive.
    if (e <= 0 || e + 4 >= ArchiveSize) return false;
    uint8_t b[4];
    // A failed read after the bounds check ends detection with atFileOpenErr.
    if (!ReadAt(e, b, 4)) {
        ArcType = atFileOpenErr;
        return true;
    }
    int64_t start = e;
    // Only the first row with a non-zero gap moves the start.
    for (const TFormatRow& f : Formats())
        if (const int gap = f.ImageEndGap ? f.ImageEndGap(b) : 0; gap != 0) {
            start += gap;
            break;
        }
    ArcStart = start + 1;
    uint32_t sig;
    if (start + 4 > ArchiveSize || !DwordAt(start, sig)) return false;
    // A matched signature whose row does not allow the image end ends this step without an answer.
    if (const TSignature* g = MatchSignature(sig); g && !g->AtImageEnd) return false;
    const TArcType t = CheckSignature(sig, 0);
    // An unknown-class result lets the road go on to later steps.
    if (UnknownArcTypes & ArcBit(t)) return false;
    ArcType = t;
    return true;
}

// Steps run in Order until one returns true.
void TArcDetector::runRoad(bool program) {
    for (const TDetectStep& s : road(program))
        if (s.Run(*this)) return;
}

TArcType TArcDetector::DetectArcType() {
    // Every field is reset, so one detector can run detection again.
    ArcType = atFileOpenErr;
    ArcStart = 1;
    ArchiveSize = src_->Size();
    ZipDirFlags = 0;
    head_.clear();
    leadingZeros_ = 0;
    // Files under kMinArchiveBytes (20) keep atFileOpenErr, as does a head read that returns fewer
    // bytes.
    if (ArchiveSize < kMinArchiveBytes) return ArcType;
    head_.resize(static_cast<size_t>(std::min(ArchiveSize, kHeadBytes)));
    const int64_t got = src_->ReadAt(0, head_.data(), int64_t(head_.size()));
    if (got < kMinArchiveBytes) {
        head_.clear();
        return ArcType;
    }
    head_.resize(size_t(got));
    FirstWord = pvcommon::GetLE16(head_.data());
    // The program road starts from atUnknown; the start signature is not checked for programs.
    if (FirstWord == kDosProgramMark) { // a program, perhaps with an archive inside
        ArcType = atUnknown;
        runRoad(true);
    } else {
        while (leadingZeros_ < head_.size() && head_[leadingZeros_] == 0) ++leadingZeros_;
        const uint32_t sig = leadingZeros_ + 4 <= head_.size() ? pvcommon::GetLE32(&head_[leadingZeros_]) : 0;
        ArcType = CheckSignature(sig, 1);
        runRoad(false);
    }
    // An unknown-class answer puts ArcStart back to 1 in case a step moved it.
    if (UnknownArcTypes & ArcBit(ArcType)) ArcStart = 1;
    const std::string ext = upperExt(fileName_);
    // Every rule of every row is tried in order, so a later rule can remap a type an earlier one
    // produced.
    for (const TFormatRow& f : Formats())
        for (const TNameRule& n : f.NameRules)
            if (ArcType == n.From && ext == n.Extension) ArcType = n.To;
    return ArcType;
}

TDetectResult DetectBuffer(std::span<const uint8_t> data, std::string_view fileName, TDetectDrive drive,
                           int zipCmntBufSize) {
    TMemorySource src(data);
    TArcDetector d(src, fileName, drive, zipCmntBufSize);
    d.DetectArcType();
    // Returned as a TDetectResult copy, so the result holds no pointer to the local source.
    return d;
}

std::string TooShortText(const std::string& path) {
    const int64_t size = platform::fileSize(path);
    // Empty for a missing file, an unknown size or a size of 20 or more; a size of 1 reads "1
    // byte".
    if (size < 0 || size >= kMinArchiveBytes || !platform::fileExists(path)) return {};
    return std::to_string(size) + (size == 1 ? " byte" : " bytes") + ", too short for an archive";
}

TDetectResult DetectFile(const std::string& path, TDetectDrive drive, int zipCmntBufSize) {
    const int fd = platform::openFile(path, platform::OpenMode::Read);
    if (fd < 0) {
        TDetectResult r;
        r.ArcType = atFileOpenErr;
        return r;
    }
    TFdSource src(fd);
    TArcDetector d(src, path, drive, zipCmntBufSize);
    d.DetectArcType();
    // The descriptor is closed after detection; the fields already hold the answer.
    platform::closeFile(fd);
    return d;
}

// ---------------------------------------------------------------------------------------------
// TaeFileAttr
// ---------------------------------------------------------------------------------------------
void TaeFileAttr::synchronise() {
    // AnyFile forces mask 63 (all six bits). Otherwise the mask is built from archive 32, hidden
    // 2, read-only 1, system 4, directory 16 and volume 8, and the flags are then read back from
    // it.
    if (ftAnyFile_)
        ftFileAttr_ = 63;
    else
        ftFileAttr_ = (ftArchive_ ? 32 : 0) | (ftHidden_ ? 2 : 0) | (ftReadOnly_ ? 1 : 0) |
                      (ftSysFile_ ? 4 : 0) | (ftDirectory_ ? 16 : 0) | (ftVolumeID_ ? 8 : 0);
    ftArchive_ = ftFileAttr_ & 32;
    ftHidden_ = ftFileAttr_ & 2;
    ftReadOnly_ = ftFileAttr_ & 1;
    ftSysFile_ = ftFileAttr_ & 4;
    ftDirectory_ = ftFileAttr_ & 16;
    ftVolumeID_ = ftFileAttr_ & 8;
    // AnyFile also turns ZeroAttr on; nothing here turns it off.
    if (ftAnyFile_) ftZeroAttr_ = true;
}

void TaeFileAttr::SetftFileAttr(int value) {
    // Value 0, all six low bits, or bit 0x80 select any file. 0x21 selects archive and read-only
    // only, giving mask 33.
    ftAnyFile_ = value == 0 || (value & 0x3F) == 0x3F || (value & 0x80) != 0;
    if (!ftAnyFile_) {
        ftArchive_ = value & 32;
        ftHidden_ = value & 2;
        ftReadOnly_ = value & 1;
        ftSysFile_ = value & 4;
        ftDirectory_ = value & 16;
        ftVolumeID_ = value & 8;
    }
    synchronise();
}

void TaeFileAttr::setFlag(bool& flag, bool value) {
    flag = value;
    // The all/none test covers five flags and ZeroAttr but not Directory. From the default
    // all-true state, SetftHidden(false) is neither all nor none and the value is false, so
    // AnyFile clears and the mask becomes 61. Setting a flag true in a mixed state leaves AnyFile
    // as it was.
    const bool all = ftArchive_ && ftHidden_ && ftReadOnly_ && ftSysFile_ && ftVolumeID_ && ftZeroAttr_;
    const bool none =
        !ftArchive_ && !ftHidden_ && !ftReadOnly_ && !ftSysFile_ && !ftVolumeID_ && !ftZeroAttr_;
    if (all || none)
        ftAnyFile_ = true;
    else if (!value)
        ftAnyFile_ = false;
    synchronise();
}

void TaeFileAttr::SetftArchive(bool v) {
    setFlag(ftArchive_, v);
}
void TaeFileAttr::SetftHidden(bool v) {
    setFlag(ftHidden_, v);
}
void TaeFileAttr::SetftReadOnly(bool v) {
    setFlag(ftReadOnly_, v);
}
void TaeFileAttr::SetftSysFile(bool v) {
    setFlag(ftSysFile_, v);
}
void TaeFileAttr::SetftVolumeID(bool v) {
    setFlag(ftVolumeID_, v);
}
void TaeFileAttr::SetftDirectory(bool v) {
    setFlag(ftDirectory_, v);
}
void TaeFileAttr::SetftZeroAttr(bool v) {
    setFlag(ftZeroAttr_, v);
}
void TaeFileAttr::SetftAnyFile(bool v) {
    ftAnyFile_ = v;
    synchronise();
}

// Copies the fields as they stand, without synchronise.
void TaeFileAttr::Assign(const TaeFileAttr& s) {
    ftArchive_ = s.ftArchive_;
    ftHidden_ = s.ftHidden_;
    ftReadOnly_ = s.ftReadOnly_;
    ftSysFile_ = s.ftSysFile_;
    ftDirectory_ = s.ftDirectory_;
    ftVolumeID_ = s.ftVolumeID_;
    ftZeroAttr_ = s.ftZeroAttr_;
    ftAnyFile_ = s.ftAnyFile_;
    ftFileAttr_ = s.ftFileAttr_;
}

// ---------------------------------------------------------------------------------------------
// TaeTimer
// ---------------------------------------------------------------------------------------------
TaeTimer::TaeTimer()
    : Now([] {
          using namespace std::chrono;
          // +1 so that a start at the clock's zero is still "started".
          return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
      }) {}

void TaeTimer::Start() {
    // Clears any earlier result and pause before taking the start time.
    Elapsed = 0;
    pause_ = 0;
    start_ = Now();
}

void TaeTimer::Stop() {
    // A timer that was never started keeps its Elapsed; the result is in seconds.
    if (start_ == 0) return;
    Elapsed = float(Now() - start_) / 1000.0f;
    start_ = 0;
    pause_ = 0;
}

void TaeTimer::Pause() {
    // A second Pause overwrites the first pause time.
    if (start_ != 0) pause_ = Now();
}

void TaeTimer::Resume() {
    if (start_ != 0 && pause_ != 0) {
        // The paused span moves the start forward: started at 1000, paused at 3000, resumed at
        // 5000 gives start 3000, so the 2 s pause is not counted.
        start_ += Now() - pause_;
        pause_ = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// TaeFileList
// ---------------------------------------------------------------------------------------------
void TaeFileList::Init(size_t recordSize) {
    recordSize_ = recordSize;
    records_.clear();
}
void TaeFileList::Clear() {
    records_.clear();
}
bool TaeFileList::Add(const void* record) {
    const auto* p = static_cast<const uint8_t*>(record);
    // Copies recordSize_ bytes; after a default construction that is 0, so records are empty until
    // Init.
    records_.emplace_back(p, p + recordSize_);
    return true;
}
void TaeFileList::Done() {
    records_.clear();
    // Also releases the capacity, unlike Clear.
    records_.shrink_to_fit();
}

// ---------------------------------------------------------------------------------------------
// Times
// ---------------------------------------------------------------------------------------------
namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int m, int d) {
    // January and February count as months of the year before, so a leap day falls at the end of
    // the shifted year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of a year that begins on March 1: March 1 gives (153 * 0 + 2) / 5 + 0 = 0.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 =
    // 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The inverse of daysFromCivil: the year of the era is corrected for leap days before the
    // division by 365.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Adding this turns a day count from 1970-01-01 into a TDateTime day number.
constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 as TDateTime

} // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days = daysFromCivil(year, month, day) + kUnixEpochDays;
    // The time is the fraction of a day: 12:00:00 adds 0.5.
    return double(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    // Round to the second first, so that 0.99999 of a day is not 23:59:59 of the wrong day.
    const double totalSec = std::round(dt * 86400.0);
    // floor keeps negative values right: -0.25 gives day -1 and 64800 seconds, that is 18:00.
    int64_t days = int64_t(std::floor(totalSec / 86400.0));
    int64_t secs = int64_t(totalSec) - days * 86400;
    int64_t y;
    civilFromDays(days - kUnixEpochDays, y, month, day);
    year = int(y);
    hour = int(secs / 3600);
    minute = int(secs / 60 % 60);
    second = int(secs % 60);
}

TDateTime UnixToDateTime(int64_t seconds) {
    // 0 and a failed local-time conversion both give the "no date" value.
    if (seconds == 0) return EncodeDateTime(1980, 1, 1, 0, 1, 0);
    const time_t t = static_cast<time_t>(seconds);
    struct tm lt {};
    if (!localtime_r(&t, &lt)) return EncodeDateTime(1980, 1, 1, 0, 1, 0);
    // A leap second 60 is clipped to 59.
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                          std::min(lt.tm_sec, 59));
}

int64_t DateTimeToUnix(TDateTime dateTime) {
    int y, mo, d, h, mi, s;
    DecodeDateTime(dateTime, y, mo, d, h, mi, s);
    struct tm lt {};
    lt.tm_year = y - 1900;
    lt.tm_mon = mo - 1;
    lt.tm_mday = d;
    lt.tm_hour = h;
    lt.tm_min = mi;
    lt.tm_sec = s;
    lt.tm_isdst = -1; // let the zone rules of that date decide
    const time_t t = mktime(&lt);
    // On failure the date is taken as UTC: days since 1970 times 86400 plus the time of day.
    if (t == time_t(-1)) {
        // Out of the C library's range: take the date as UTC rather than fail.
        return (daysFromCivil(y, mo, d)) * 86400 + h * 3600 + mi * 60 + s;
    }
    return int64_t(t);
}

bool FormatOctal(uint64_t value, size_t width, bool terminate, std::span<char> buffer) {
    // Width is cut to the buffer, so nothing is written past buffer.size().
    width = std::min(width, buffer.size());
    std::fill_n(buffer.begin(), width, ' ');
    size_t end = width; // digits go right-aligned before `end`
    // With terminate, width 4 leaves two digit places, a space and the zero byte: value 8 gives
    // "10", space, zero byte.
    if (terminate) {
        if (width < 2) return false;
        buffer[width - 1] = '\0';
        end = width - 2;
    }
    size_t pos = end;
    do {
        // Value 64 (octal 100) in that field runs out of places, so the field is blanked and false
        // returned. A zero value still writes one '0' because the loop runs once.
        if (pos == 0) { // the digits do not fit: leave the field blank
            std::fill_n(buffer.begin(), end, ' ');
            return false;
        }
        buffer[--pos] = char('0' + (value & 7));
        value >>= 3;
    } while (value != 0);
    return true;
}

uint64_t ParseOctal(std::string_view text) {
    uint64_t r = 0;
    for (char c : text) {
        // " 0755\0" parses as 493; spaces and zero bytes are skipped.
        if (c < '0' || c > '7') continue;
        // r * 8 + 7 fits whenever r <= UINT64_MAX >> 3, so the test comes before the multiply.
        if (r > (UINT64_MAX >> 3)) return UINT64_MAX;
        r = r * 8 + uint64_t(c - '0');
    }
    return r;
}

std::string ShiftText(bool decode, std::string_view text, int modifier) {
    std::string r(text);
    for (char& c : r) {
        const int v = static_cast<unsigned char>(c) + (decode ? -modifier : modifier);
        // The double modulo keeps negative sums in range: byte 3 decoded with modifier 5 gives -2,
        // stored as 254.
        c = static_cast<char>(((v % 256) + 256) % 256);
    }
    return r;
}
