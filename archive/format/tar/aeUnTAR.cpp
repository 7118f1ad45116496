#include "archive/aeEntryLinks.h"
#include "archive/format/tar/aeUnTAR.h"
#include "archive/aeMsgs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "archive/format/tar/aeTarHeaders.h"
#include "archive/aeUnHelpers.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace {

// Headers and small members come from windows this large; a large member's data are read
// in chunks of the same size.
constexpr std::size_t kReadAhead = 65536;
constexpr int64_t kCopyChunk = 65536;

std::string TarName(const std::string& raw) {
    std::string name = platform::decodeArchiveName(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool IsRegular(char t) {
    return aehdr::tarKind(t) == aehdr::TarKind::File;
}
bool IsLink(char t) {
    const aehdr::TarKind k = aehdr::tarKind(t);
    return k == aehdr::TarKind::HardLink || k == aehdr::TarKind::SymLink;
}

} // namespace

void TUnTAR::ExtractArchive(int& ArchiveHandle, TStream*) {
    TReadAheadReader reader(ArchiveHandle, kReadAhead);
    ScanThenExtract<TTarChosen>([&] { Scan(reader); }, [&](const TTarChosen& E) { ExtractEntry(reader, E); });
}

void TUnTAR::Scan(TReadAheadReader& rd) {
    uint64_t offset = 0;
    const auto size = static_cast<uint64_t>(ArchiveSize);
    while (!Cancel() && offset < size) {
        aehdr::TarEntry e;
        const aehdr::TarRead r = aehdr::readTarEntry(rd.Fetcher(), offset, size, e);
        if (r == aehdr::TarRead::End) break;
        if (r == aehdr::TarRead::Corrupt) {
            // A damaged header is reported and passed over; an archive cut short ends the walk.
            const auto resume = aehdr::tarResumeAfterDamage(rd.Fetcher(), offset, size);
            if (!resume) {
                ReportError(FArchiveFile, "", "0", kMsgReadError);
                break;
            }
            ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
            offset = *resume;
            continue;
        }
        const std::string name = TarName(e.name);
        const char t = e.header.typeflag;
        const aehdr::TarKind kind = aehdr::tarKind(t);
        const bool folder = kind == aehdr::TarKind::Folder || name.empty() || name.back() == '/';
        if (folder && !name.empty() && MatchesFileSpec(name, true)) {
            if (auto path = OutputPathFor(name.back() == '/' ? name : name + "/"))
                MakeEntryFolder(*this, *path);
            else
                ReportError(name, "", "0", kMsgInvalidName);
        }
        if (!folder && e.sparse && MatchesFileSpec(name, true)) {
            // Its data hold the pieces (and a map of them), not the file: written as they are
            // it would be a different file.
            ReportError(name, "", "0", kMsgSparseNotSupported);
        } else if (!folder && (IsRegular(t) || IsLink(t)) && MatchesFileSpec(name, true)) {
            TTarChosen c;
            c.Offset = static_cast<int64_t>(offset);
            c.DataOffset = static_cast<int64_t>(e.dataOffset);
            c.Size = IsRegular(t) ? static_cast<int64_t>(e.header.size) : 0;
            FileList->AddRecord(c);
            TotalPackedSize += c.Size;
            TotalUnpackedSize += c.Size;
            MaxFileDosDate =
                std::max(MaxFileDosDate, UnixTimeToDosLocal(e.paxMtime.value_or(e.header.mtime)));
            if (!IsWildList(FFileSpec)) break;
        } else if (!folder && !IsRegular(t) && !IsLink(t) && kind != aehdr::TarKind::Volume &&
                   MatchesFileSpec(name, true)) {
            // Devices, pipes and the like have no plain file to write.
            ReportError(name, std::string("member type '") + t + "'", "0", kMsgSpecialNotSupported);
        }
        offset = e.next;
    }
}

void TUnTAR::ExtractEntry(TReadAheadReader& rd, const TTarChosen& Entry) {
    aehdr::TarEntry e;
    if (aehdr::readTarEntry(rd.Fetcher(), static_cast<uint64_t>(Entry.Offset),
                            static_cast<uint64_t>(ArchiveSize), e) != aehdr::TarRead::Entry) {
        ReportError(FArchiveFile, "", "0", kMsgBadFileHeader);
        return;
    }
    const std::string name = TarName(e.name);
    const int64_t mtime = e.paxMtime.value_or(e.header.mtime);
    TEntryJob job;
    job.Name = name;
    job.Date = UnixToDateTime(mtime);
    job.PackedSize = Entry.Size;
    // Unix permission bits go with the file; read-only follows the owner's write bit.
    job.Attr = (e.header.mode & 0200) ? 32 : 33;
    job.DosDate = UnixTimeToDosLocal(mtime);
    if (IsLink(e.header.typeflag))
        // Passed over with its message, nothing written, it still counts as failed.
        job.Prepare = [&] {
            return MakeLink(FileName, name, e.header.typeflag, TarName(e.linkName)) ? TEntryStep::esDone
                                                                                    : TEntryStep::esFailed;
        };
    job.Decode = [&](int out, TStream* outStream) {
        const std::string fn = WritesNamedFile(WriteMode) ? FileName : name;
        if (Entry.DataOffset + Entry.Size > ArchiveSize) {
            // The member's data run past the end of the archive: it fails, whatever of it is
            // there is not put in place.
            ReportError(fn, "", "0", kMsgReadError);
            return false;
        }
        return CopyData(rd, Entry, out, outStream, fn);
    };
    job.Mode = static_cast<int>(e.header.mode & 0777);
    ExtractOne(job);
}

bool TUnTAR::CopyData(TReadAheadReader& Reader, const TTarChosen& Entry, int Out, TStream* OutStream,
                      const std::string& Name) {
    for (int64_t done = 0; done < Entry.Size;) {
        const auto n = static_cast<size_t>(std::min<int64_t>(Entry.Size - done, kCopyChunk));
        const aehdr::Bytes data = Reader.Fetch(static_cast<uint64_t>(Entry.DataOffset + done), n);
        if (data.size() < n) {
            ReportError(Name, "", "0", kMsgReadError);
            return false;
        }
        if (DiscardsData(WriteMode))
            TestBlock(data.data(), static_cast<int64_t>(n), 0); // a test run passes no data to WriteBlock
        else
            WriteBlock(Out, data.data(), 1, static_cast<int64_t>(n), 0, OutStream);
        done += static_cast<int64_t>(n);
        BytesLeft -= static_cast<int64_t>(n);
        ReportProgress(done, Entry.Size, TotalPackedSize);
        if (Cancel()) return false;
    }
    return true;
}

// A link is made only where it cannot lead out of the extraction folder, and only when
// writing files; otherwise it is passed over with a message (false).
bool TUnTAR::MakeLink(const std::string& Output, const std::string& Name, char Type,
                      const std::string& Target) {
    const std::string kind = Type == '2' ? "symbolic link" : "hard link";
    const auto dest = LinkDestination(Name, Type, Target);
    if (!dest) {
        ReportError(Name, kind + " to " + Target + " points outside the folder, not extracted", "0",
                    kMsgInvalidName);
        return false;
    }
    if (WriteMode != TWriteTo::Handle) return true; // a test run has no data to check for a link
    std::string hardTarget;
    if (Type == '1') {
        // The member it names must have been extracted already, as a plain file.
        const auto destPath = OutputPathFor(*dest);
        if (!destPath || !platform::fileExists(*destPath) || platform::isSymlink(*destPath)) {
            ReportError(Name, kind + " to " + Target + " not extracted (its target is missing)", "0",
                        kMsgInvalidName);
            return false;
        }
        hardTarget = *destPath;
    }
    return MakeEntryLink(*this, Output, Type, Type == '2' ? Target : hardTarget);
}
