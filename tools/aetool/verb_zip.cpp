// aetool verbs over the zip front-end TZipFront and its two libraries.
#include "platform/dosdate.h"
#include "platform/fileio.h"
#include "tools/aetool/aetool.h"
#include "zipdll/ZipFront.h"
#include "zipdll/ZipMsgs.h"

#include <cstdio>
#include <iostream>
#include <set>

namespace {

// A component set up for batch use: no message boxes, every message on stderr, and a
// count of the messages that report a failure.
struct ZipRun {
    // Its OnMessage and OnExtractSkipped handlers are set in the constructor and capture this, so
    // a ZipRun must stay where it was built: a copy or move would keep reporting into the
    // original.
    TZipFront z;
    // The number of messages judged to be failures. Every verb returns kFailed when it is nonzero.
    int failures = 0;
    // Entries the engine passed over for any reason but freshening. It only decides whether the
    // held password warning gets printed.
    int skipped = 0;
    // The warning that an unattended run may leave entries behind: it is said only when
    // the run did leave something behind, not before every run.
    std::string heldWarning;

    // Unattended stops Report from opening a message box, so every message reaches OnMessage and
    // nothing else.
    ZipRun() {
        z.Unattended = true;
        z.OnMessage = [this](TZipFront& sender, int code, const std::string& msg) {
            // Warnings of the component itself; every other numbered message is a failure.
            static const std::set<int> warnings = {zipfront::LI_WrongZipStruct, zipfront::LI_GarbageAtEOF,
                                                   zipfront::EX_UnAttPassword, zipfront::LZ_ZipDllLoaded,
                                                   zipfront::LU_UnzDllLoaded};
            // Report always passes code 0 and leaves the message id in ErrCode. The
            // unattended-password warning is therefore kept back here: it is neither printed nor
            // counted.
            if (code == 0 && sender.ErrCode == zipfront::EX_UnAttPassword) {
                heldWarning = msg;
                sender.ErrCode = 0;
                return;
            }
            std::cerr << aetool::Escape(msg) << "\n";
            // A message counts as a failure when its ErrCode is not one of the listed warnings.
            // For example, LI_GarbageAtEOF is printed but the run still passes, while
            // LI_ReadZipError makes it fail.
            if (code != 0 || (sender.ErrCode != 0 && !warnings.count(sender.ErrCode))) ++failures;
            // Without this reset, a later message sent with no id would inherit this one's ErrCode
            // and be judged by it.
            sender.ErrCode = 0; // so the next message is judged on its own
        };
        // Entries that freshening or updating passes over are left out on purpose.
        z.OnExtractSkipped = [this](TZipFront&, const std::string&, UnZipSkipTypes why, int) {
            // Freshen skips are left out: with -freshen, entries that have no copy on disk are
            // expected to be passed over.
            if (why != stOnFreshen) ++skipped;
        };
    }

    // SetZipFileName lists the archive at once, and any failure raised while listing arrives
    // through OnMessage. The failure count afterwards is therefore the result of the open.
    bool open(const std::string& archive, bool mustExist) {
        if (mustExist && !platform::fileExists(archive)) {
            std::cerr << "Input file does not exist: " << aetool::Escape(archive) << "\n";
            return false;
        }
        z.SetZipFileName(archive);
        return failures == 0;
    }

    // Only file entries are counted; names ending in '/' are directory entries. For example,
    // a.txt, b.txt and docs/ give 2. zip-test compares this count with the engine's success count.
    int fileEntries() const {
        int n = 0;
        for (auto& e : z.ZipContents)
            if (e->FileName.empty() || e->FileName.back() != '/') ++n;
        return n;
    }
};

std::string dosDateTime(uint16_t date, uint16_t time) {
    const platform::DosFields f = platform::dosFields(date, time); // an invalid one is 1980-01-01
    char buf[32];
    // The longest possible text is 19 characters plus the terminator, well inside the 32-byte
    // buffer.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return buf;
}

int zipList(const aetool::Args& a) {
    if (a.positional.size() != 1) return aetool::usageError("zip-list ARCHIVE");
    ZipRun r;
    if (!r.open(a.positional[0], true)) return aetool::kFailed;
    for (auto& e : r.z.ZipContents) {
        char crc[16];
        // Printed as eight lowercase hex digits, zero-padded, so 0x1A2B becomes 00001a2b.
        std::snprintf(crc, sizeof crc, "%08x", e->CRC32);
        std::cout << aetool::Escape(e->FileName) << "\t" << e->UncompressedSize << "\t" << e->CompressedSize
                  << "\t" << e->CompressionMethod << "\t" << crc << "\t"
                  << dosDateTime(e->FileDate, e->FileTime) << "\t" << (e->Encrypted ? 1 : 0) << "\n";
    }
    return aetool::kOk;
}

int zipAdd(const aetool::Args& a) {
    if (a.positional.size() < 2)
        return aetool::usageError("zip-add ARCHIVE [-level N] [-password P] FILES...");
    ZipRun r;
    // An existing archive must list without failure before anything is added. A missing one only
    // gets its name, because listing a file that does not exist reports nothing.
    if (platform::fileExists(a.positional[0]) && !r.open(a.positional[0], true)) return aetool::kFailed;
    if (!platform::fileExists(a.positional[0])) r.z.SetZipFileName(a.positional[0]);
    if (a.has("level")) {
        try {
            r.z.AddCompLevel = std::stoi(a.get("level"));
        } catch (const std::exception&) {
            return aetool::usageError("-level needs a number 0-9");
        }
        if (r.z.AddCompLevel < 0 || r.z.AddCompLevel > 9)
            return aetool::usageError("-level needs a number 0-9");
    }
    // Stored folder names are on by default; -nopaths takes them off.
    AddOpts o{AddDirNames};
    if (a.has("nopaths")) o.exclude(AddDirNames);
    if (a.has("recurse")) o.include(AddRecurseDirs);
    if (a.has("move")) o.include(AddMove);
    if (a.has("freshen")) o.include(AddFreshen);
    if (a.has("update")) o.include(AddUpdate);
    if (a.has("hidden")) o.include(AddHiddenFiles);
    if (a.has("dirs")) o.include(AddSeparateDirs);
    // Giving a password also switches encryption on for the added files.
    if (a.has("password")) {
        r.z.Password = a.get("password");
        o.include(AddEncrypt);
    }
    r.z.AddOptions = o;
    if (a.has("root")) r.z.SetRootDir(a.get("root"));
    if (a.has("exclude")) r.z.FSpecArgsExcl = {a.get("exclude")};
    r.z.FSpecArgs.assign(a.positional.begin() + 1, a.positional.end());
    r.z.Add();
    std::cout << "added\t" << r.z.SuccessCnt << "\n";
    return r.failures ? aetool::kFailed : aetool::kOk;
}

int zipExtract(const aetool::Args& a, bool test) {
    if (a.positional.size() < (test ? 1u : 2u))
        return aetool::usageError(test ? "zip-test ARCHIVE [-password P]"
                                       : "zip-extract ARCHIVE DIR [-password P]");
    ZipRun r;
    if (!r.open(a.positional[0], true)) return aetool::kFailed;
    ExtrOpts o;
    if (test) {
        o.include(ExtrTest);
    } else {
        const std::string dir = a.positional[1];
        // DIR and its parents are created first; extraction never starts if that fails.
        if (!platform::makeDirs(dir)) return aetool::failure("cannot create " + dir);
        r.z.ExtrBaseDir = dir;
        if (!a.has("nopaths")) o.include(ExtrDirNames);
        if (a.has("overwrite")) o.include(ExtrOverWrite);
        if (a.has("freshen")) o.include(ExtrFreshen);
        if (a.has("update")) o.include(ExtrUpdate);
        r.z.FSpecArgs.assign(a.positional.begin() + 2, a.positional.end());
    }
    r.z.ExtrOptions = o;
    if (a.has("password")) r.z.Password = a.get("password");
    // Counted from the listing, before Extract runs.
    const int expected = r.fileEntries();
    r.z.Extract();
    // The held warning is shown only when the run actually left something behind.
    if (!r.heldWarning.empty() && (r.failures || r.skipped)) std::cerr << r.heldWarning << "\n";
    std::cout << (test ? "tested\t" : "extracted\t") << r.z.SuccessCnt << "\n";
    if (r.failures) return aetool::kFailed;
    // Every listed file must pass the test. For example, 3 passed out of 4 is a failure even when
    // no failure message was sent.
    if (test && r.z.SuccessCnt != expected) return aetool::failure("not every entry passed the test");
    return aetool::kOk;
}

int zipDelete(const aetool::Args& a) {
    if (a.positional.size() < 2) return aetool::usageError("zip-delete ARCHIVE SPECS...");
    ZipRun r;
    if (!r.open(a.positional[0], true)) return aetool::kFailed;
    r.z.FSpecArgs.assign(a.positional.begin() + 1, a.positional.end());
    r.z.Delete();
    std::cout << "deleted\t" << r.z.SuccessCnt << "\n";
    // Specs that match nothing delete 0 entries, and that counts as a failure.
    return r.failures || r.z.SuccessCnt == 0 ? aetool::kFailed : aetool::kOk;
}

} // namespace

AETOOL_VERB("zip-list", "ARCHIVE", {}, zipList);
AETOOL_VERB("zip-add",
            "ARCHIVE [-level N] [-password P] [-recurse] [-nopaths] [-move] [-freshen] [-update] [-hidden] "
            "[-dirs] [-root DIR] [-exclude SPEC] FILES...",
            (std::set<std::string>{"level", "password", "root", "exclude"}), zipAdd);
AETOOL_VERB("zip-extract",
            "ARCHIVE DIR [-password P] [-overwrite] [-nopaths] [-freshen] [-update] [SPECS...]", {"password"},
            [](const aetool::Args& a) { return zipExtract(a, false); });
AETOOL_VERB("zip-test", "ARCHIVE [-password P]", {"password"},
            [](const aetool::Args& a) { return zipExtract(a, true); });
AETOOL_VERB("zip-delete", "ARCHIVE SPECS...", {}, zipDelete);
