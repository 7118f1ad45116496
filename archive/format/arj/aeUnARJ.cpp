#include "archive/format/arj/aeUnARJ.h"
#include "archive/aeMsgs.h"

#include <algorithm>
#include <exception>
#include <new>

#include "archive/format/arj/aeArjDecode.h"
#include "archive/format/arj/aeArjWalk.h"
#include "common/ScopeExit.h"
#include "archive/aeUnHelpers.h"
#include "archive/aeLzhEntry.h"
#include "archive/codec/aeLzhDecode.h"
#include "platform/fileio.h"

namespace {

constexpr int64_t kSearchLimit = 25000; // how far into a file the main header is looked for
constexpr uint8_t kHighestVersionNeeded = 3;
constexpr uint16_t kDosFolderAttr = 0x10;

struct TArjDate {
    TDateTime Date;
    uint32_t Dos;
};
TArjDate EntryDate(const aehdr::ArjHeader& h) {
    if (aehdr::arjHostIsUnix(h.hostOs))
        return {UnixToDateTime(h.dosDateTime), UnixTimeToDosLocal(static_cast<int64_t>(h.dosDateTime))};
    return {DosDateToDateTimeSafe(h.dosDateTime), h.dosDateTime};
}

// The DOS attributes an extracted file gets. A Unix mode says no more than read-only (no
// write permission for anyone); its other bits would read as hidden, system or folder.
uint32_t EntryAttributes(const aehdr::ArjHeader& h) {
    if (aehdr::arjHostIsUnix(h.hostOs)) return (h.accessMode & 0222) == 0 ? 0x21u : 32u;
    return h.accessMode & 0xFFu;
}

// A folder: file type 3, or the folder attribute where the host stores DOS attributes (a
// Unix mode's bit 4 is group write, not a folder).
bool IsFolder(const aehdr::ArjHeader& h) {
    return h.fileType == aehdr::kArjTypeDir ||
           (!aehdr::arjHostIsUnix(h.hostOs) && (h.accessMode & kDosFolderAttr));
}

} // namespace

void TUnARJ::ExtractArchive(int& ArchiveHandle, TStream*) {
    auto keepPassword = pvcommon::OnScopeExit([&, saved = Password] { Password = saved; });
    FRunHandle = FHandle = ArchiveHandle;
    FVolumeName = FArchiveFile;
    FVolumeNumberInUse = 0;
    FSpecSatisfied = false;
    InitVolumeNumbers();
    auto closeVolume = pvcommon::OnScopeExit([this] {
        if (FHandle >= 0 && FHandle != FRunHandle) platform::closeFile(FHandle);
        FHandle = FRunHandle = -1;
    });

    try {
        ExtractVolumes();
    } catch (const std::bad_alloc&) {
        RaiseError(FArchiveFile, "", VolumeId(), kMsgOutOfMemory);
    }
}

void TUnARJ::ExtractVolumes() {
    const int64_t start = FindMainHeader();
    auto main = ReadHeader(start);
    if (!main) RaiseError(FArchiveFile, "", VolumeId(), kMsgBadFileHeader);
    FVolumeFollows = (main->h.flags & aehdr::kArjFlagVolume) != 0;
    // The main header's size fields hold other things (its creation time); no data follow it.
    auto from = static_cast<int64_t>(main->dataOffset);
    for (;;) {
        FileList->Clear();
        const int64_t before = TotalPackedSize;
        Scan(from);
        BytesLeft = TotalPackedSize - before;
        int64_t resume = -1;
        for (size_t i = 0; i < FileList->Count() && !Cancel(); ++i) {
            const int64_t r = ExtractEntry(FileList->Record<TArjChosen>(i));
            if (r >= 0) resume = r;
        }
        if (Cancel() || FSpecSatisfied) break;
        // A file continued into the volume now open: the rest of that volume comes next.
        if (resume >= 0) {
            from = resume;
            continue;
        }
        if (!FVolumeFollows) break;
        from = NextVolume();
        if (from < 0) break;
    }
}

// The main header is the first id whose header passes its CRC, looked for from the start
// offset up to 25000 bytes into the file (or past the start of a self-extractor's archive).
int64_t TUnARJ::FindMainHeader() {
    const int64_t start = std::max<int64_t>(0, ArcStart - 1);
    int64_t limit = ArchiveSize - 2;
    if (limit > kSearchLimit) limit = (FArcType == atArjExe ? start + kSearchLimit : kSearchLimit);
    if (limit > start) {
        const int64_t span =
            std::min<int64_t>(ArchiveSize,
                              limit + 2 + 2 + static_cast<int64_t>(aehdr::kArjMaxBasicHeader) + 4) -
            start;
        THeaderReader rd(FHandle);
        aehdr::Bytes b =
            rd.Fetch(static_cast<uint64_t>(start), static_cast<size_t>(std::max<int64_t>(span, 0)));
        const size_t n = b.size();
        for (size_t p = 0; p + aehdr::kArjLead <= n && static_cast<int64_t>(p) + start < limit; ++p) {
            if (b[p] != 0x60 || b[p + 1] != 0xEA) continue;
            if (aehdr::checkArjBasic(b.subspan(p), true) == aehdr::ArjStatus::Ok)
                return start + static_cast<int64_t>(p);
        }
    }
    RaiseError(FArchiveFile, "", "0", kMsgBadArcType);
    return -1; // not reached
}

std::optional<aehdr::ArjHeaderAt> TUnARJ::ReadHeader(int64_t Offset) {
    THeaderReader rd(FHandle);
    aehdr::ArjHeaderAt e = aehdr::readArjHeader(rd, static_cast<uint64_t>(Offset));
    if (e.status == aehdr::ArjStatus::End) return std::nullopt;
    if (!e.ok()) RaiseError(FVolumeName, "", VolumeId(), ArjHeaderMessage(e.status));
    return e;
}

void TUnARJ::Scan(int64_t Offset) {
    while (!Cancel()) {
        auto e = ReadHeader(Offset);
        if (!e) break;
        const aehdr::ArjHeader& h = e->h;
        if (h.versionNeeded > kHighestVersionNeeded)
            RaiseError(FVolumeName, "", VolumeId(), kMsgVersionError);
        if (!ArjMethodReadable(h)) RaiseError(FVolumeName, "", VolumeId(), kMsgUnsupportedMethod);
        // The rest of a file begun in an earlier volume belongs to that file's extraction.
        const bool continuation = (h.flags & aehdr::kArjFlagExtFile) != 0;
        const bool file = h.fileType == aehdr::kArjTypeBinary || h.fileType == aehdr::kArjTypeText;
        if (file && !continuation && !IsFolder(h) && MatchesFileSpec(ArjEntryName(h.name), true)) {
            FileList->AddRecord(TArjChosen{Offset, h.flags, h.packedSize, h.size});
            TotalPackedSize += h.packedSize;
            TotalUnpackedSize += h.size;
            MaxFileDosDate = std::max(MaxFileDosDate, EntryDate(h).Dos);
            if (!IsWildList(FFileSpec)) {
                FSpecSatisfied = true;
                break;
            }
        }
        Offset = static_cast<int64_t>(e->next());
    }
}

int64_t TUnARJ::NextVolume() {
    std::string name = VolumeName(FArchiveFile, VolumeNumber);
    const int number = VolumeNumber;
    if (!AskNextVolume(name, number)) return -1;
    const int h = platform::openFile(name, platform::OpenMode::Read);
    if (h < 0) RaiseError(name, "", std::to_string(number), kMsgReadError);
    if (FHandle >= 0 && FHandle != FRunHandle) platform::closeFile(FHandle);
    FHandle = h;
    FVolumeName = name;
    FVolumeNumberInUse = number;
    ArchiveSize = std::max<int64_t>(0, platform::fileSize(h));
    ScanEnd = ArchiveSize;
    auto main = ReadHeader(0);
    if (!main) RaiseError(FVolumeName, "", VolumeId(), kMsgBadFileHeader);
    FVolumeFollows = (main->h.flags & aehdr::kArjFlagVolume) != 0;
    return static_cast<int64_t>(main->dataOffset);
}

int64_t TUnARJ::ExtractEntry(const TArjChosen& Chosen) {
    auto first = ReadHeader(Chosen.Offset);
    if (!first) RaiseError(FVolumeName, "", VolumeId(), kMsgBadFileHeader);
    aehdr::ArjHeaderAt e = std::move(*first);
    if (e.h.fileType == aehdr::kArjTypeDir) return -1;
    const std::string name = ArjEntryName(e.h.name);
    const TArjDate date = EntryDate(e.h);
    const bool garbled = (e.h.flags & aehdr::kArjFlagGarbled) != 0;
    int64_t resume = -1;
    std::string output;
    // An error raised while decoding stops the whole run (the volumes cannot be followed any
    // further); the entry is ended first.
    std::exception_ptr raised;
    TEntryJob job;
    job.Name = name;
    job.Date = date.Date;
    job.PackedSize = Chosen.PackedSize;
    job.Attr = EntryAttributes(e.h);
    job.DosDate = date.Dos;
    if (garbled)
        // arj keeps no check of the password ahead of the data: any one given is tried,
        // and a wrong one shows in the CRC.
        job.Prepare = [&] { return PasswordStep(name, [](const std::string&) { return true; }); };
    job.Decode = [&](int out, TStream* outStream) {
        // The key is the password with the modifier of each part's own header added to every
        // character (arj stamps the parts of one set at different moments, so they may
        // differ); the password itself is back as it was however the entry ends.
        const std::string plainPassword = Password;
        auto keepPassword = pvcommon::OnScopeExit([&] { Password = plainPassword; });
        bool pass = true;
        try {
            for (;;) {
                if (e.h.flags & aehdr::kArjFlagGarbled)
                    Password = ShiftText(false, plainPassword, e.h.passwordModifier);
                Ctx().Crc32Value = 0xFFFFFFFF;
                ArjPasswordPos = 1;
                const bool decoded = DecodePart(e, out, outStream);
                const bool partPass = decoded && (Ctx().Crc32Value ^ 0xFFFFFFFFu) == e.h.crc32;
                pass = pass && partPass;
                if (!partPass && garbled) break; // a wrong password: no use reading further volumes
                if (!(e.h.flags & aehdr::kArjFlagVolume) || Cancel()) break;
                // Continued in the next volume, whose first entry must be the rest of this file.
                const int64_t at = NextVolume();
                if (at < 0) return false;
                auto next = ReadHeader(at);
                if (!next) RaiseError(FVolumeName, "", VolumeId(), kMsgBadFileHeader);
                if (!aehdr::continuesArjFile(next->h, e.h))
                    RaiseError(FVolumeName, "", VolumeId(), kMsgBrokenChain);
                e = std::move(*next);
                resume = static_cast<int64_t>(e.next());
                job.Attr = EntryAttributes(e.h); // the last part's, for FinishFile
            }
        } catch (const E_RAISE&) {
            raised = std::current_exception();
            return false;
        }
        return pass;
    };
    job.Finished = [&](bool, const std::string& out) { output = out; };
    bool pass = false;
    const TEntryResult r = ExtractOne(job, &pass);
    if (raised) std::rethrow_exception(raised);
    if (r == TEntryResult::erDone && !pass && garbled)
        RaiseError(WritesNamedFile(WriteMode) ? output : name, "", VolumeId(), kMsgInvalidPassword);
    return resume;
}

bool TUnARJ::DecodePart(const aehdr::ArjHeaderAt& E, int Out, TStream* OutStream) {
    const auto data = static_cast<int64_t>(E.dataOffset);
    if (platform::seekFile(FHandle, data) != data) RaiseError(FVolumeName, "", VolumeId(), kMsgReadError);
    const bool garbled = (E.h.flags & aehdr::kArjFlagGarbled) != 0;
    const int64_t packed = E.h.packedSize;
    const auto size = static_cast<int64_t>(E.h.size);
    const TArjMethod* method = FindArjMethod(E.h.method);
    if (!method) return false;
    switch (method->Decoder) {
    case TArjDecoder::Stored:
        // A stored part holds exactly its original size; any other claim fails the entry.
        if (packed != size) {
            ReportError(FileName,
                        "stored data of " + std::to_string(packed) + " bytes, size given " +
                            std::to_string(size),
                        VolumeId(), kMsgReadError);
            return false;
        }
        return CopyStored(FHandle, nullptr, Out, OutStream, packed, FileName, garbled, 32);
    case TArjDecoder::Fast:
        return DecodeOwnEntry(*this, FHandle, Out, OutStream, garbled, 32, packed, size, FileName,
                              ae::DecodeArjFast);
    case TArjDecoder::Lzh:
        return DecodeLzhEntry(*this, FHandle, nullptr, Out, OutStream, ae::LzhParams::Arj(garbled), packed,
                              size, E.h.crc32, FileName);
    }
    return false;
}
