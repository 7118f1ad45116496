// The BH writer: headers, stored, Fuse and deflated data with the fall-back to stored, the
// encryption header, and the walk of existing archives.
#include "archive/format/bh/aeBlakHole.h"
#include "archive/format/bh/aeBhWalk.h"
#include "archive/codec/aeCrypt.h"
#include "archive/aeMsgs.h"
#include "archive/aeUnHelpers.h"

#include "common/LittleEndian.h"
#include "platform/fileio.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The largest value a 32-bit size field holds; a file, entry or archive offset above it cannot be
// written.
constexpr int64_t kMaxFieldValue = 0xFFFFFFFFll;
constexpr size_t kHeaderSize = aehdr::BhHeader::kSize;
constexpr uint8_t kEncrypted = aehdr::kBhFlagEncrypted;

} // namespace

// New archives default to Fuse; store, deflate and Fuse are the only methods allowed.
TBlakHole::TBlakHole() {
    FArcType = atBh;
    FOwnDefaultExt = FDefaultExt = ".bh";
    FAllowedMethods = MethodBit(cmStore) | MethodBit(cmDeflate) | MethodBit(cmFuse);
    FCompressMethod = cmFuse;
}

// Whatever type is asked for, this writer produces only plain BH archives.
void TBlakHole::SetArcType(TArcType) {
    FArcType = atBh;
}

// ---- a new entry ----

platform::EncodedName TBlakHole::EncodeName(const std::string& Stored) const {
    // The name is encoded without a code-page flag, and its backslashes are then turned to '/' as
    // the format stores them.
    platform::EncodedName e = platform::encodeUnflaggedName(Stored);
    e.bytes = BackslashToSlash(e.bytes);
    return e;
}

// Writes one new entry through WriteNewEntry's four callbacks. Refuse checks the name and size;
// WriteHead writes the fixed bytes and the name; WriteData codes the data and collects method,
// packed size and CRC; WriteFinal writes the 37 bytes again with those fields. The lambdas share h
// and the locals by reference, and WriteFinal depends on what WriteData left in them.
bool TBlakHole::AddFile(int TempHandle, const std::string& Name, THeadObject& Header) {
    uint8_t h[kHeaderSize] = {};
    std::string rawName; // '/' between folders
    bool encrypt = false;
    uint32_t date = 0;
    uint8_t method = 0;
    int64_t packed = 0;
    uint32_t crc = 0;
    TNewEntry entry;
    entry.Refuse = [&](const std::string& Stored, int64_t Size, std::string& Why) -> int {
        rawName = EncodeName(Stored).bytes;
        // The 16-bit header length counts the 37 fixed bytes plus the name, so a name may take at
        // most 65535 - 37 = 65498 bytes.
        if (rawName.size() > 0xFFFF - kHeaderSize) {
            Why = "name too long";
            return kMsgInvalidName;
        }
        if (Size > kMaxFieldValue) {
            Why = "a file of 4 GiB or more does not fit a BH header";
            return kMsgWriteError;
        }
        return 0;
    };
    entry.WriteHead = [&](int Temp, int64_t Offset) {
        if (Offset > kMaxFieldValue) {
            RaiseError(FArchiveFile, "the archive would grow past 4 GiB", "0", kMsgWriteError);
        }
        pvcommon::PutLE32(h, aehdr::kBhSig);
        // The method, packed size and CRC fields are still zero here; WriteFinal fills them in.
        pvcommon::PutLE16(h + 4, static_cast<uint32_t>(kHeaderSize + rawName.size()));
        h[6] = static_cast<uint8_t>(kHeaderSize);
        h[7] = 3;
        h[8] = 14;
        // Empty files are never encrypted, so they carry no 12-byte encryption header.
        encrypt = !Password.empty() && Header.UncompressedSize > 0;
        h[9] = encrypt ? kEncrypted : 0;
        date = StoredDate(Header.DosDate);
        pvcommon::PutLE32(h + 11, date);
        pvcommon::PutLE32(h + 19, static_cast<uint32_t>(Header.UncompressedSize));
        pvcommon::PutLE16(h + 27, Header.Attr & 0xFFFF);
        pvcommon::PutLE16(h + 33, static_cast<uint32_t>(rawName.size()));
        std::vector<uint8_t> head(h, h + kHeaderSize);
        head.insert(head.end(), rawName.begin(), rawName.end());
        WriteBlockEncrypted(Temp, nullptr, 1, static_cast<int64_t>(head.size()), 0, false, head.data());
        return static_cast<int64_t>(head.size());
    };
    entry.WriteData = [&](int Source, int Temp, int64_t DataStart) {
        const int64_t size = Header.UncompressedSize;
        uint32_t firstPass = 0;
        // With encryption, the source is read once first for its CRC, because the encryption
        // header written before the data needs it. That CRC is kept in firstPass.
        if (encrypt && !FileCrc32(Source, firstPass, nullptr, {}, size))
            RaiseError(Name, "", "0", kMsgReadError);
        const auto start = [&] {
            if (encrypt) WriteCryptHeader(Temp, firstPass);
            // h[9] is reset to just the encryption bit, clearing any deflate option that an
            // earlier call of code added.
            h[9] = encrypt ? kEncrypted : 0;
        };
        const auto code = [&](TCompressMethod m) {
            if (m == cmDeflate) {
                const TDeflateResult r = DeflateSource(Source, Temp, encrypt);
                if (Cancel()) throw E_RAISE(kMsgUserCanceled);
                if (r.Stored) {
                    method = kBhMethodStored;
                    return true;
                }
                // Deflating made the data bigger: stored instead, as the zip writer does.
                if (FCompressedSize >= size) return false;
                method = kBhMethodDeflate;
                // The deflate option derived from the level goes into flag bits 1-2, next to the
                // encryption bit.
                h[9] = static_cast<uint8_t>(DeflateFlags(h[9], DeflateLevel()));
                return true;
            }
            method = kBhMethodFuse;
            // Fuse counts as failed only when the encoder reports the data as incompressible.
            return !LzhEncodeSource(Source, Temp, encrypt, ae::LzhEncodeParams::Fuse()).Incompressible;
        };
        const TEntryData data{Name, Source, Temp, size, DataStart, 32, encrypt};
        // A store result from WriteEntryData overrides whatever method the coding attempts left
        // behind.
        if (WriteEntryData(data, CompressMethod(), start, code) == cmStore) method = kBhMethodStored;
        packed = FCompressedSize;
        // Both passes must have read the same bytes: the encryption header holds the first.
        if (encrypt && Ctx().Crc32Value != firstPass)
            RaiseError(Name, "the file changed while it was added", "0", kMsgReadError);
        // The running CRC is kept inverted; the stored CRC-32 is its complement.
        crc = Ctx().Crc32Value ^ 0xFFFFFFFFu;
        // The header's packed size includes the 12-byte encryption header, so next() still lands
        // on the following entry.
        if (encrypt) packed += static_cast<int64_t>(kZipHeaderSize);
        if (packed > kMaxFieldValue) RaiseError(Name, "the entry would grow past 4 GiB", "0", kMsgReadError);
    };
    entry.WriteFinal = [&](int Temp) {
        h[10] = method;
        pvcommon::PutLE32(h + 15, static_cast<uint32_t>(packed));
        pvcommon::PutLE32(h + 23, crc);
        WriteBlockEncrypted(Temp, nullptr, 1, kHeaderSize, 0, false, h);
        // The complete fixed header is also kept in Header.Header; WriteDirectory later parses it
        // to report the entry.
        Header.Header.assign(h, h + kHeaderSize);
        Header.Comment.clear();
        Header.CompressedSize = packed;
        Header.DosDate = date;
        // StoredLength spans the header, the name and the packed data: the distance to the next
        // header.
        Header.StoredLength = static_cast<int64_t>(kHeaderSize + rawName.size()) + packed;
    };
    return WriteNewEntry(TempHandle, Name, Header, entry);
}

// ---- existing entries ----

void TBlakHole::ScanExisting(int ArchiveHandle) {
    // Walks the existing entries from the first header to the end of the file. Each one
    // DeletedBySpec spares is kept as an eaKeep record holding its raw 37-byte header.
    THeaderReader reader{ArchiveHandle};
    const auto size = static_cast<uint64_t>(std::max<int64_t>(0, ArchiveSize));
    uint64_t offset = static_cast<uint64_t>(ArcStart - 1);
    while (offset < size) {
        const auto e = readEntry(reader, offset, size);
        // A damaged header would lose what follows it: the archive is left alone.
        if (!e) RaiseError(FArchiveFile, "", "0", kMsgBadFileHeader);
        const aehdr::BhHeader& h = e->Parsed;
        if (!DeletedBySpec(e->Name)) {
            auto head = std::make_unique<THeadObject>();
            head->Header = e->Raw;
            head->CompressedSize = h.packedSize;
            head->UncompressedSize = h.size;
            head->DosDate = h.dosDateTime;
            head->Attr = h.attributes;
            head->Offset = static_cast<int64_t>(offset);
            head->StoredLength = static_cast<int64_t>(e->Length);
            head->Action = eaKeep;
            AddListEntry(e->Name, std::move(head));
        }
        offset += e->Length;
    }
}

std::optional<TBlakHole::TEntryAt> TBlakHole::readEntry(THeaderReader& Reader, uint64_t Offset,
                                                        uint64_t Size) {
    TEntryAt e;
    const aehdr::BhEntryAt r = aehdr::readBhEntry(Reader, Offset, &e.Raw);
    // A record that is no entry cannot be carried over either.
    if (!r.ok() || r.next() > Size) return std::nullopt;
    e.Parsed = r.h;
    // For example, a 10-byte name and 500 packed bytes give a Length of 37 + 10 + 500 = 547.
    e.Length = r.next() - Offset;
    e.Name = BhEntryName(r.rawName);
    return e;
}

void TBlakHole::WriteDirectory() {
    // Each added entry is reported from the 37 bytes kept in its Header; false is returned for one
    // whose bytes do not parse.
    ReportAddedEntries([this](const TEntryItem& Item, int64_t&) {
        const std::vector<uint8_t>& header = Item.Head->Header;
        const auto bh = aehdr::parseBhHeader(aehdr::Bytes(header.data(), header.size()));
        if (bh) setEntryProperties(*bh);
        return bh.has_value();
    });
}

void TBlakHole::setEntryProperties(const aehdr::BhHeader& H) {
    // A date whose signed value is zero or negative is left as 0 rather than converted.
    FileDate = static_cast<int32_t>(H.dosDateTime) > 0 ? DosDateToDateTime(H.dosDateTime) : 0;
    PackedSize = H.packedSize;
    UnpackedSize = H.size;
    FileCRC = H.crc32;
    Encrypted = (H.flags & kEncrypted) != 0;
    VersionMadeBy = H.versionMadeBy;
    VersionNeeded = H.versionNeeded;
    MethodCode = H.method;
    MethodName = GetMethodName(H.method, H.flags);
    FileAttr = H.attributes;
    Ratio = GetRatio(PackedSize, UnpackedSize);
}

// ---- listing (swRead) ----

bool TBlakHole::ReadHeader(std::string& Name, int Handle, bool) {
    THeaderReader reader{Handle};
    const auto size = static_cast<uint64_t>(std::max<int64_t>(0, ArchiveSize));
    const auto offset = static_cast<uint64_t>(FNextHeader);
    // Reaching the end of the file ends the listing, since the format has no end record.
    if (offset >= size) return false;
    const auto e = readEntry(reader, offset, size);
    if (!e) {
        // A damaged header is reported and then ends the listing, so the entries after it are not
        // shown.
        ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
        return false;
    }
    Name = e->Name;
    CurrentOffset = FNextHeader;
    // FNextHeader moves past this entry's data, so the next call reads the following header.
    FNextHeader = static_cast<int64_t>(offset + e->Length);
    setEntryProperties(e->Parsed);
    return true;
}
