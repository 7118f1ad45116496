/*
 * Lists the entries of a cabinet and of the set that its next-cabinet names chain together, one
 * file record per Step call. Prepare parses the header at the start offset, stores the compression
 * type of every folder, and returns the offset of the first file record. Step then reads records
 * until the header's file count is used up. After that it opens the next cabinet the header names
 * and calls Prepare again at offset 0. FVisited, FBegun and FContinuedFrom persist across
 * cabinets, so a circular chain ends the walk and a set opened part way through is detected.
 */
#include "archive/format/cab/aeCabWalk.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/aeArcLister.h"
#include "archive/aeCommon.h"
#include "archive/aeFormats.h"
#include "archive/format/cab/aeCabHeaders.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

using aehdr::Bytes;
using aehdr::le16;
using aehdr::le32;

namespace {

// The trailing '/' is kept, so "a/b/c.cab" gives "a/b/" and a bare name gives an empty string,
// which is the folder form cabSiblingPath expects.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class TCabWalk final : public TFormatWalk {
public:
    int64_t Prepare(TArcLister& L, int64_t Start) override;
    int64_t Step(TArcLister& L, int64_t Offset) override;

private:
    bool OpenCabinet(TArcLister& L, const std::string& path);

    std::vector<uint16_t> FFolderMethods;
    int FFilesLeft = 0;
    aehdr::CabHeader FCab;
    std::vector<std::string> FVisited; // the cabinets of the set read so far
    int FBegun = 0;                    // files that begin in the cabinets read
    std::string FContinuedFrom;        // the cabinet before the first, when the first continues one
};

} // namespace

int64_t TCabWalk::Prepare(TArcLister& L, int64_t start) {
    Bytes b = L.In().Fetch(static_cast<uint64_t>(start), TArcLister::kMaxVarHeader + 1024);
    auto h = aehdr::parseCabHeader(b);
    if (!h) L.Corrupt(b.size() < aehdr::CabHeader::kFixedSize ? kMsgReadError : kMsgBadFileHeader);
    FCab = *h;
    std::error_code ec;
    // Stored in canonical form so that OpenCabinet can recognise a cabinet reached again through a
    // differently spelled path.
    FVisited.push_back(std::filesystem::weakly_canonical(L.VolumeName(), ec).string());
    FFolderMethods.clear();
    // Folder records lie back to back, each 8 bytes plus the header's per-folder reserve. With a
    // reserve of 4, folder 2 begins 2 * 12 = 24 bytes past folderTableOffset.
    const size_t folderStride = aehdr::CabFolder::kSize + h->folderReserve;
    for (uint16_t i = 0; i < h->folderCount; ++i) {
        auto f = aehdr::parseCabFolder(L.In().Fetch(
            static_cast<uint64_t>(start) + h->folderTableOffset + i * folderStride, aehdr::CabFolder::kSize));
        if (!f) L.Corrupt(kMsgReadError);
        FFolderMethods.push_back(f->compression);
    }
    FFilesLeft = h->fileCount;
    // firstFileOffset counts from the cabinet's start, so adding start gives the absolute offset
    // where Step reads the first file record.
    return start + h->firstFileOffset;
}

bool TCabWalk::OpenCabinet(TArcLister& L, const std::string& path) {
    std::error_code ec;
    const std::string key = std::filesystem::weakly_canonical(path, ec).string();
    for (const auto& seen : FVisited)
        if (seen == key) return false; // a set whose next-cabinet names run in a circle
    std::string name = path;
    // The request names the next cabinet's disk as the cabinet itself stores it.
    if (!L.AskNextVolume(name, L.VolumeNumber + 1, L.DecodeName(FCab.nextDisk))) {
        // Declining the next volume cancels the whole listing, not only the rest of the chain.
        L.SetCancel(true);
        return false;
    }
    L.OpenVolume(name);
    return true;
}

int64_t TCabWalk::Step(TArcLister& L, int64_t offset) {
    if (FFilesLeft <= 0) {
        // The set continues only when the header both sets the next-cabinet flag and actually
        // names a cabinet.
        const bool more = (FCab.flags & aehdr::kCabFlagNext) && !FCab.nextCabinet.empty();
        if (!more && FBegun == 0 && !FContinuedFrom.empty())
            // Opened at a cabinet that holds only what began earlier in the set: nothing here
            // can be read without the cabinets before it.
            L.RaiseError(L.ArchiveFile(), "holds only files continued from " + FContinuedFrom, "0",
                         kMsgBrokenChain);
        if (!more) return -1;
        const std::string path =
            aehdr::cabSiblingPath(FolderOf(L.VolumeName()), L.DecodeName(FCab.nextCabinet));
        if (!OpenCabinet(L, path)) return -1;
        // The next cabinet is parsed from its own offset 0, so its header, folder methods and file
        // count replace the previous cabinet's.
        return Prepare(L, 0);
    }
    // The count drops before parsing, so records skipped below as continuations still use up the
    // header's file count.
    --FFilesLeft;
    Bytes b = L.In().Fetch(static_cast<uint64_t>(offset), aehdr::CabFile::kFixedSize + 1024);
    auto f = aehdr::parseCabFile(b);
    if (!f) L.Corrupt(b.size() < aehdr::CabFile::kFixedSize ? kMsgReadError : kMsgBadFileHeader);
    const int64_t next = offset + static_cast<int64_t>(f->recordLength);
    // A file that began in an earlier cabinet was listed there.
    if (f->folderIndex == aehdr::kCabContinuedFromPrev || f->folderIndex == aehdr::kCabContinuedPrevAndNext) {
        // Only the first cabinet opened records its predecessor's name; in later cabinets a
        // continuation belongs to a file already listed.
        if (FVisited.size() == 1 && FContinuedFrom.empty()) FContinuedFrom = L.DecodeName(FCab.prevCabinet);
        return next;
    }
    ++FBegun;
    TArcLister::Entry e;
    e.Name = L.DecodeName(f->name, (f->attributes & aehdr::kCabAttrUtf8Name) != 0);
    e.Packed = e.Unpacked = f->size;
    size_t folder = f->folderIndex;
    // A file that runs on into the next cabinet sits in this cabinet's last folder. With no
    // folders, index 0 is used, which then falls outside the table and gives method 0.
    if (f->folderIndex == aehdr::kCabContinuedToNext)
        folder = FFolderMethods.empty() ? 0 : FFolderMethods.size() - 1;
    e.Method = folder < FFolderMethods.size() ? FFolderMethods[folder] : 0;
    e.Date = L.DosDateToDateTime(f->dosDateTime);
    e.Attr = e.ExtAttr = f->attributes;
    e.VerMade = FCab.versionMinor;
    e.VerNeeded = FCab.versionMajor;
    e.Offset = offset;
    L.Report(e, TArcLister::Filter::Spec, false);
    return next;
}

std::unique_ptr<TFormatWalk> NewCabWalk(TArcType) {
    return std::make_unique<TCabWalk>();
}

std::string CabMethods(const TZipCommon&, int Code, uint32_t) {
    static const char* const names[] = {"Stored", "MsZIP", "Quantum", "Lzx"};
    // Only the low 4 bits choose the name. For example, 0x1503 gives 3, "Lzx"; any value above 3
    // reports the method as unsupported.
    return (Code & 0xF) <= 3 ? names[Code & 0xF] : kUnsupportedMethod;
}
