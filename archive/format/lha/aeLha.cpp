// The LHA writer: level-0 headers, stored and LZH-coded data with the fall-back to stored,
// and the walk of existing archives of every header level.
#include "archive/format/lha/aeLha.h"
#include "archive/format/lha/aeLhaHeaders.h"
#include "archive/format/lha/aeLhaWalk.h"
#include "archive/aeMsgs.h"
#include "archive/aeUnHelpers.h"

#include "common/LittleEndian.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The largest value a 32-bit size field holds; Refuse turns away larger files before anything is
// written.
constexpr int64_t kMaxFieldValue = 0xFFFFFFFFll;

// The method row the writer uses for a compression method.
const aehdr::LhaMethod& writtenMethod(TCompressMethod m) {
    // Frozen-5 and Frozen-6 map to their own rows; every other method, store included, is written
    // as -lh0-.
    return *aehdr::lhaMethod(m == cmFrozen5 ? "-lh5-" : m == cmFrozen6 ? "-lh6-" : "-lh0-");
}

} // namespace

TLha::TLha() {
    FArcType = atLha;
    FOwnDefaultExt = FDefaultExt = ".lha";
    FAllowedMethods = MethodBit(cmStore) | MethodBit(cmFrozen5) | MethodBit(cmFrozen6);
    FCompressMethod = cmFrozen6;
}

// The type stays LHA whatever value is asked for.
void TLha::SetArcType(TArcType) {
    FArcType = atLha;
}

std::vector<uint8_t> TLha::FormatHeader(char Method, uint32_t Packed, uint32_t Size, uint32_t DosDate,
                                        uint8_t Attr, const std::string& RawName, uint16_t Crc) {
    const size_t n = RawName.size();
    // The header is 24 + n bytes: 22 fixed bytes, the name and the 2-byte CRC. Byte 0 holds 22 +
    // n, the size less its first two bytes, so a 233-byte name gives 255, the most one byte holds.
    std::vector<uint8_t> h(24 + n, 0);
    h[0] = static_cast<uint8_t>(22 + n);
    const aehdr::LhaMethod* row = aehdr::lhaMethodOfCode(Method);
    // A method code with no row falls back to the -lh0- id; exactly the five id bytes are copied.
    std::memcpy(h.data() + 2, (row ? row->id : std::string_view{"-lh0-"}).data(), 5);
    pvcommon::PutLE32(h.data() + 7, Packed);
    pvcommon::PutLE32(h.data() + 11, Size);
    pvcommon::PutLE32(h.data() + 15, DosDate);
    h[19] = Attr;
    h[20] = 0;
    h[21] = static_cast<uint8_t>(n);
    std::memcpy(h.data() + 22, RawName.data(), n);
    h[22 + n] = static_cast<uint8_t>(Crc);
    h[23 + n] = static_cast<uint8_t>(Crc >> 8);
    uint8_t sum = 0;
    // The checksum is the byte sum of everything after the first two bytes, wrapping modulo 256
    // through uint8_t; it is the same sum lhaChecksumMatches checks.
    for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
    h[1] = sum;
    return h;
}

// ---- a new entry ----

platform::EncodedName TLha::EncodeName(const std::string& Stored) const {
    platform::EncodedName e = platform::encodeArchiveName(Stored, true);
    e.bytes = SlashToBackslash(e.bytes);
    return e;
}

bool TLha::AddFile(int TempHandle, const std::string& Name, THeadObject& Header) {
    std::string rawName;
    uint32_t date = 0;
    const uint8_t attr = static_cast<uint8_t>(Header.Attr);
    // This starts as stored; WriteData replaces it with the code of the method actually used.
    char method = writtenMethod(cmStore).code;
    TNewEntry entry;
    entry.Refuse = [&](const std::string& Stored, int64_t Size, std::string& Why) -> int {
        // The name encoded here is the one both headers below write, so the length check applies
        // to exactly those bytes.
        rawName = EncodeName(Stored).bytes;
        if (rawName.size() > kMaxNameLength) {
            Why = "a stored name over 233 bytes does not fit an LHA header";
            return kMsgInvalidName;
        }
        if (Size > kMaxFieldValue) {
            Why = "a file of 4 GiB or more does not fit an LHA header";
            return kMsgWriteError;
        }
        return 0;
    };
    entry.WriteHead = [&](int Temp, int64_t) {
        date = StoredDate(Header.DosDate);
        std::vector<uint8_t> head =
            FormatHeader('0', 0, static_cast<uint32_t>(Header.UncompressedSize), date, attr, rawName, 0);
        WriteBlockEncrypted(Temp, nullptr, 1, static_cast<int64_t>(head.size()), 0, false, head.data());
        return static_cast<int64_t>(head.size());
    };
    entry.WriteData = [&](int Source, int Temp, int64_t DataStart) {
        // Codes the data with the method's row, records that row's code, and returns whether the
        // encoder made the data smaller.
        const auto code = [&](TCompressMethod m) {
            const aehdr::LhaMethod& row = writtenMethod(m);
            method = row.code;
            return !LzhEncodeSource(Source, Temp, false, row.encode).Incompressible;
        };
        const TEntryData data{Name, Source, Temp, Header.UncompressedSize, DataStart, 16, false};
        // When the stored path is taken, the code left by a method that was tried is reset to
        // stored.
        if (WriteEntryData(data, CompressMethod(), nullptr, code) == cmStore)
            method = writtenMethod(cmStore).code;
    };
    entry.WriteFinal = [&](int Temp) {
        const int64_t size = Header.UncompressedSize;
        // An empty file has no data, so its packed size and CRC are written as 0 whatever the
        // coding left.
        const int64_t packed = size == 0 ? 0 : FCompressedSize;
        const uint16_t crc = size == 0 ? 0 : Ctx().Crc16Value;
        std::vector<uint8_t> head = FormatHeader(method, static_cast<uint32_t>(packed),
                                                 static_cast<uint32_t>(size), date, attr, rawName, crc);
        WriteBlockEncrypted(Temp, nullptr, 1, static_cast<int64_t>(head.size()), 0, false, head.data());
        // The record: the 22 header bytes and the CRC.
        Header.Header.assign(head.begin(), head.begin() + 22);
        Header.Header.push_back(static_cast<uint8_t>(crc));
        Header.Header.push_back(static_cast<uint8_t>(crc >> 8));
        // StoredLength is the header plus the data; for example, a 10-byte name and 500 packed
        // bytes give 34 + 500 = 534.
        Header.CompressedSize = packed;
        Header.DosDate = date;
        Header.StoredLength = static_cast<int64_t>(head.size()) + packed;
    };
    return WriteNewEntry(TempHandle, Name, Header, entry);
}

// ---- existing entries ----

void TLha::ScanExisting(int ArchiveHandle) {
    // Walks the existing archive with the shared LHA step, checksum on. Each entry the delete spec
    // does not name is kept as an eaKeep record spanning its whole stored bytes.
    THeaderReader reader{ArchiveHandle};
    const aehdr::Fetch fetch = reader.Fetcher();
    const auto size = static_cast<uint64_t>(std::max<int64_t>(0, ArchiveSize));
    // When the archive opens with a zeroed self-extractor gap, lhaFirstHeader steps past it.
    uint64_t offset = aehdr::lhaFirstHeader(fetch, static_cast<uint64_t>(ArcStart - 1));
    while (offset < size) {
        const aehdr::LhaStep s = aehdr::lhaStepAt(fetch, offset, true);
        if (s.stop == aehdr::LhaStep::Stop::End) break; // the end marker
        // A damaged header would lose what follows it: the archive is left alone.
        if (s.stop != aehdr::LhaStep::Stop::None || !s.header->checksumHolds || s.next > size)
            RaiseError(FArchiveFile, "", "0", kMsgBadFileHeader);
        const aehdr::LhaHeader& h = *s.header;
        const std::string name = LhaEntryName(h);
        // The length covers the header, any extended headers and the data, so the entry is copied
        // whole.
        const uint64_t length = s.next - offset;
        if (!DeletedBySpec(name)) {
            auto head = std::make_unique<THeadObject>();
            // Only the first 22 bytes are kept, zero-padded if the fetch is short, followed by the
            // CRC. This is the same 24-byte record a new entry keeps, and WriteDirectory reads it.
            const aehdr::Bytes b = fetch(offset, 22);
            head->Header.assign(b.begin(), b.end());
            head->Header.resize(22, 0);
            head->Header.push_back(static_cast<uint8_t>(h.crc16));
            head->Header.push_back(static_cast<uint8_t>(h.crc16 >> 8));
            head->CompressedSize = static_cast<int64_t>(h.packedSize);
            // A 64-bit size beyond INT64_MAX is clamped rather than wrapped negative.
            head->UncompressedSize = static_cast<int64_t>(std::min<uint64_t>(h.size, INT64_MAX));
            const auto unixTime = aehdr::lhaUnixTime(h);
            // A Unix time (always for level 2, or from a UnixTime extension) is converted to a
            // local DOS date; otherwise the stored DOS stamp is used as it is.
            head->DosDate = unixTime ? UnixTimeToDosLocal(*unixTime) : h.timeStamp;
            head->Attr = h.attribute;
            head->Offset = static_cast<int64_t>(offset);
            head->StoredLength = static_cast<int64_t>(length);
            head->Action = eaKeep;
            AddListEntry(name, std::move(head));
        }
        offset += length;
    }
}

void TLha::AfterWrite() {
    // A zero byte ends the archive, as LHA tools write it; some readers insist on it.
    if (FTempHandle < 0 || FNoRewrite) return;
    // The seek to the end comes first, so the end byte follows the last entry wherever the
    // temporary file's position was left.
    if (platform::seekFile(FTempHandle, 0, platform::SeekFrom::End) < 0) WriteError();
    uint8_t end = 0;
    WriteBlockEncrypted(FTempHandle, nullptr, 1, 1, 0, false, &end);
}

void TLha::WriteDirectory() {
    // Reports each added entry from its kept record. A record shorter than 24 bytes returns false,
    // because the CRC sits at bytes 22-23 and the method id at bytes 2-6.
    ReportAddedEntries([this](const TEntryItem& Item, int64_t&) {
        const THeadObject& h = *Item.Head;
        if (h.Header.size() < 24) return false;
        VersionMadeBy = 122;
        VersionNeeded = 112;
        PackedSize = h.CompressedSize;
        UnpackedSize = h.UncompressedSize;
        FileCRC = pvcommon::GetLE16(h.Header.data() + 22);
        Encrypted = false;
        MethodCode = static_cast<uint8_t>(
            aehdr::lhaMethodCode(std::string_view(reinterpret_cast<const char*>(h.Header.data()) + 2, 5)));
        MethodName = GetMethodName(MethodCode, 0);
        FileAttr = h.Attr;
        // A DOS date that is zero or negative as an int32 is shown as no date.
        FileDate = static_cast<int32_t>(h.DosDate) > 0 ? DosDateToDateTime(h.DosDate) : 0;
        return true;
    });
}

// ---- listing (swRead) ----

bool TLha::ReadHeader(std::string& Name, int Handle, bool) {
    // This is one listing step. It reads the header at FNextHeader without the checksum, fills the
    // listing fields and moves FNextHeader past the entry's data; a false return ends the listing.
    THeaderReader reader{Handle};
    const auto size = static_cast<uint64_t>(std::max<int64_t>(0, ArchiveSize));
    const auto offset = static_cast<uint64_t>(FNextHeader);
    if (offset >= size) return false;
    const aehdr::LhaStep s = aehdr::lhaStepAt(reader.Fetcher(), offset);
    if (s.stop != aehdr::LhaStep::Stop::None || s.next > size) {
        // A step whose first byte is zero ends the listing without an error. Any other stop, or an
        // entry running past the archive's end, reports a bad header first.
        if (!s.zeroByte) ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
        return false;
    }
    const aehdr::LhaHeader& h = *s.header;
    Name = LhaEntryName(h);
    CurrentOffset = FNextHeader;
    FNextHeader = static_cast<int64_t>(s.next);
    const auto unixTime = aehdr::lhaUnixTime(h);
    // The Unix time is used when the header has one, and the DOS stamp otherwise.
    FileDate = unixTime ? UnixToDateTime(*unixTime) : DosDateToDateTime(h.timeStamp);
    PackedSize = static_cast<int64_t>(h.packedSize);
    UnpackedSize = static_cast<int64_t>(std::min<uint64_t>(h.size, INT64_MAX));
    FileCRC = h.crc16;
    Encrypted = false;
    // A method id the table does not hold lists as '?'.
    MethodCode = static_cast<uint8_t>(h.known ? h.known->code : aehdr::kLhaUnknownMethod);
    MethodName = GetMethodName(MethodCode, 0);
    FileAttr = h.attribute;
    Ratio = GetRatio(PackedSize, UnpackedSize);
    return true;
}
