// TZipFront's calls into ZIPDLL.DLL and UNZDLL.DLL: loading, the parameter records, the
// callback, and the operations built on them.
#include "common/PathParts.h"
#include "common/ScopeExit.h"
#include "platform/dynlib.h"
#include "platform/fileio.h"
#include "platform/trash.h"
#include "platform/ui_hooks.h"
#include "zipdll/ZipFront.h"
#include "zipdll/ZipFrontIO.h"
#include "zipdll/ZipMsgs.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <random>

using namespace zipfront;

namespace {

// One library and its two entry points, shared by every instance of the component.
struct LibSlot {
    platform::DynLib lib;
    // Both pointers are null whenever the library is not loaded: loadLib and the Unload methods
    // clear them together with the unload, so a caller can test them instead of the library.
    void* exec = nullptr;
    DllVersionFn version = nullptr;
};
// A function-local static, built on first use and one per process, so every TZipFront shares the
// same loaded ZIPDLL.DLL and its entry points.
LibSlot& zipSlot() {
    static LibSlot s;
    return s;
}
LibSlot& unzSlot() {
    static LibSlot s;
    return s;
}

// Owns the texts and arrays a parameter record points to, for the length of one call.
class RecordTexts {
public:
    // Copies `s` with a closing zero into a new element at the back of a deque, which leaves
    // earlier elements where they are, so every pointer handed out stays valid until the
    // RecordTexts goes.
    char* keep(const std::string& s) {
        texts_.emplace_back(s.begin(), s.end());
        texts_.back().push_back('\0');
        return texts_.back().data();
    }
    // An empty string gives nullptr rather than a pointer to a lone zero.
    char* keepOrNull(const std::string& s) { return s.empty() ? nullptr : keep(s); }

private:
    std::deque<std::vector<char>> texts_;
};

// The records' switches take -1 for on and 0 for off.
int32_t flag(bool on) {
    return on ? -1 : 0;
}

// The libraries read the archive after the component has changed the current folder,
// so they get its full path.
std::string absolutePath(const std::string& p) {
    // Empty stays empty and a path starting with '/' is kept; anything else is joined to the
    // current folder, e.g. "a.zip" in /home/u gives "/home/u/a.zip". Neither "." nor ".." is
    // resolved.
    if (p.empty() || p[0] == '/') return p;
    return platform::currentDir() + "/" + p;
}

// Text of the callback record: up to the first zero, trailing blanks and control
// characters removed, '\\' turned into the program's separator.
std::string callbackText(const char* area, size_t size) {
    // strnlen bounds the text by `size`, so an area with no zero still gives at most `size`
    // characters.
    std::string t(area, strnlen(area, size));
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.pop_back();
    std::replace(t.begin(), t.end(), '\\', '/');
    return t;
}

// Zeroes the whole area, then copies no more than the smallest of the string's length, `max` and
// the area less one byte, so the copy is always followed by a zero.
void putText(TZipCallbackRec& rec, const std::string& s, size_t max) {
    std::memset(rec.Text, 0, sizeof(rec.Text));
    std::memcpy(rec.Text, s.data(), std::min({s.size(), max, sizeof(rec.Text) - 1}));
}

// A filler password for old libraries, which would otherwise ask for one.
std::string fillerPassword() {
    // Eighty characters, each from '!' to '~': rd() % 94 gives 0 to 93, added to '!' (33),
    // reaching at most 126.
    std::random_device rd;
    std::string s(80, ' ');
    for (auto& c : s) c = static_cast<char>('!' + rd() % 94);
    return s;
}

} // namespace

// ---- Callback ----

int32_t TZipFront::ZCallback(TZipCallbackRec* rec) {
    // A null record or one without a Caller answers 0, going on; otherwise Caller is the TZipFront
    // that the record filling stored, and the call is handed to it.
    if (!rec || !rec->Caller) return 0;
    return static_cast<TZipFront*>(rec->Caller)->HandleCallback(*rec);
}

void TZipFront::Progress(ProgressType t, const std::string& name, int64_t size) {
    if (auto h = OnProgress) h(*this, t, name, size);
}

// Turns each library request into the matching event, writes any answer back into Text, Arg1 or
// Arg2, then lets pending events through; -1 asks the library to stop because Cancel is set.
int32_t TZipFront::HandleCallback(TZipCallbackRec& rec) {
    const std::string text = callbackText(rec.Text, sizeof(rec.Text));
    switch (rec.ActionCode) {
    case zcaNewFile:
        Progress(ptNewFile, text, rec.Arg2);
        break;
    case zcaProgress:
        Progress(ptProgress, {}, rec.Arg2);
        break;
    case zcaEndOfBatch:
        Progress(ptEndOfBatch, {}, 0);
        break;
    case zcaMessage:
        Message = text;
        // Only a nonzero Arg1 changes the error codes: ErrCode keeps its low byte, e.g. 0x0305
        // gives ErrCode 5 and FullErrCode 0x0305.
        if (rec.Arg1 != 0) {
            ErrCode = rec.Arg1 & 0xFF;
            FullErrCode = rec.Arg1;
        }
        if (auto h = OnMessage) h(*this, rec.Arg1, text);
        break;
    case zcaTotalFiles:
        Progress(ptTotalFiles, {}, rec.Arg2);
        break;
    case zcaTotalSize:
        FTotalSize = rec.Arg2;
        Progress(ptTotalSize, {}, FTotalSize);
        break;
    case zcaNewName:
        if (auto h = OnSetNewName) {
            std::string name = text;
            bool changed = false;
            h(*this, name, changed);
            if (changed) putText(rec, name, 511);
            // Arg1 tells the library whether Text now holds a replacement name; with no handler
            // the record goes back as it came.
            rec.Arg1 = changed ? 1 : 0;
        }
        break;
    case zcaPassword: {
        std::string pw;
        // A negative repeat count from the library is read as 0.
        uint32_t repeat = static_cast<uint32_t>(std::max(rec.Arg2, 0));
        if (auto h = OnPasswordError)
            h(*this, pw, text, repeat);
        else
            pw = (rec.Arg1 & 1) ? GetAddPassword() : GetExtrPassword();
        // An empty answer, from the handler or a dialog, declines: Arg1 becomes 0 and the repeat
        // count is dropped to 0.
        if (!pw.empty()) {
            putText(rec, pw, 80);
            rec.Arg1 = 1;
        } else {
            repeat = 0;
            rec.Arg1 = 0;
        }
        // The repeat count handed back is capped at 15, e.g. a handler asking for 20 gives 15.
        rec.Arg2 = static_cast<int32_t>(std::min<uint32_t>(repeat, 15));
        break;
    }
    case zcaCrcError:
        if (auto h = OnCRC32Error) {
            bool doExtract = true;
            h(*this, text, static_cast<uint32_t>(rec.Arg1), static_cast<uint32_t>(rec.Arg2), doExtract);
            rec.Arg1 = doExtract ? 1 : 0;
        } else {
            // Without a handler Arg1 becomes 2, a value neither handler answer (1 extract, 0 not)
            // can give.
            rec.Arg1 = 2;
        }
        break;
    case zcaOverwrite:
        if (auto h = OnExtractOverwrite) {
            // The handler starts from the library's proposal in Arg2's low byte, gets bit 0 of
            // Arg1, and its answer replaces Arg2 with 1 or 0; with no handler Arg2 is left as
            // sent.
            bool doOverwrite = (rec.Arg2 & 0xFF) != 0;
            h(*this, text, (rec.Arg1 & 1) != 0, doOverwrite);
            rec.Arg2 = doOverwrite ? 1 : 0;
        }
        break;
    case zcaSkipped:
        if (rec.Arg1 != 0) {
            // As for zcaMessage: only a nonzero Arg1 sets the codes, ErrCode from its low byte.
            ErrCode = rec.Arg1 & 0xFF;
            FullErrCode = rec.Arg1;
        }
        // Only the low byte of Arg2 is taken as the skip type.
        if (auto h = OnExtractSkipped) h(*this, text, static_cast<UnZipSkipTypes>(rec.Arg2 & 0xFF), rec.Arg1);
        break;
    case zcaWrittenTo:
        // A path too long for the record's text is not passed on: nobody could act on it.
        if (rec.Arg2 == 0 && !text.empty())
            if (auto h = OnFileWritten) h(*this, text, rec.Arg1 == 1);
        break;
    case zcaFileComment:
        if (auto h = OnFileComment) {
            // The library puts the entry's current comment in the second half of the text area.
            const char* cur = rec.Text + 256;
            // strnlen stops at the end of the area, so a comment with no zero still ends there.
            std::string comment(cur, strnlen(cur, sizeof(rec.Text) - 256));
            bool changed = false;
            h(*this, text, comment, changed);
            if (changed && !comment.empty())
                putText(rec, comment, 511);
            else
                std::memset(rec.Text, 0, sizeof(rec.Text));
            // A comment the handler emptied gives Arg1 1, Arg2 0 and a zeroed text; Arg2 is capped
            // at 511 like the copy putText makes.
            rec.Arg1 = changed ? 1 : 0;
            rec.Arg2 = static_cast<int32_t>(std::min<size_t>(comment.size(), 511));
        }
        break;
    default:
        break;
    }
    // Cancel is read before the pump, so a cancel set by an event handled in this pump takes
    // effect at the next callback.
    const bool cancel = Cancel;
    // Pending events get through about 30 times a second, however often the library calls.
    if (rec.ActionCode != zcaProgress) FLastPump.Reset(); // every other call pumps at once
    if (FLastPump.Due()) platform::processMessages();
    return cancel ? -1 : 0;
}

// ---- Loading ----

namespace {
// An already loaded library returns true at once, so one load serves every caller until an Unload.
// A load error containing "not found" shows the message alone; any other adds the loader's text. A
// library lacking either entry point is unloaded again so the slot is never half filled; an
// exception gives false with no message.
bool loadLib(TZipFront& z, LibSlot& slot, const char* file, const char* execName, const char* verName,
             int msgLoaded, int msgNoExec, int msgNoVer, int msgNotFound) {
    if (slot.lib.loaded()) return true;
    try {
        if (!slot.lib.load(file, z.DLLDirectory())) {
            const bool missing = slot.lib.error().find("not found") != std::string::npos;
            z.ShowZipMessage(msgNotFound, missing ? std::string() : "\n" + slot.lib.error());
            return false;
        }
        // The loaded message appears only under Trace.
        if (z.Trace) z.ShowZipMessage(msgLoaded);
        slot.exec = slot.lib.symbol(execName);
        slot.version = reinterpret_cast<DllVersionFn>(slot.lib.symbol(verName));
        if (!slot.exec || !slot.version) {
            z.ShowZipMessage(!slot.exec ? msgNoExec : msgNoVer);
            slot.lib.unload();
            slot.exec = nullptr;
            slot.version = nullptr;
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
} // namespace

bool TZipFront::LoadZipDll() {
    return loadLib(*this, zipSlot(), "ZIPDLL.DLL", "ZipDllExec", "GetZipDllVersion", LZ_ZipDllLoaded,
                   LZ_NoZipDllExec, LZ_NoZipDllVers, LZ_NoZipDll);
}

bool TZipFront::LoadUnzDll() {
    return loadLib(*this, unzSlot(), "UNZDLL.DLL", "UnzDllExec", "GetUnzDllVersion", LU_UnzDllLoaded,
                   LU_NoUnzDllExec, LU_NoUnzDllVers, LU_NoUnzDll);
}

void TZipFront::UnloadZipDll() {
    zipSlot().lib.unload();
    zipSlot().exec = nullptr;
    zipSlot().version = nullptr;
}

void TZipFront::UnloadUnzDll() {
    unzSlot().lib.unload();
    unzSlot().exec = nullptr;
    unzSlot().version = nullptr;
}

int TZipFront::ZipDllVersion() {
    // `here` records whether this call does the loading: a library some operation already holds
    // stays loaded, one loaded just to ask is unloaded again. 0 when it cannot be loaded.
    const bool here = !zipSlot().lib.loaded();
    if (!LoadZipDll()) return 0;
    const int v = zipSlot().version();
    if (here) UnloadZipDll();
    return v;
}

int TZipFront::UnzDllVersion() {
    // As ZipDllVersion, for UNZDLL.DLL.
    const bool here = !unzSlot().lib.loaded();
    if (!LoadUnzDll()) return 0;
    const int v = unzSlot().version();
    if (here) UnloadUnzDll();
    return v;
}

// ---- Parameter records ----

namespace {

// Fills the fields shared by TZipParams and its old form (offsets 0 to 127).
template <class R>
void fillZipCommon(R& r, TZipFront& z, RecordTexts& texts, bool deleting, const std::string& archive) {
    const AddOpts& o = z.AddOptions;
    // Unattended runs give the library no owner window.
    r.Handle = z.Unattended ? nullptr : z.OwnerWindow();
    r.Caller = &z;
    // The record's own version is 160 whatever version the library reports.
    r.Version = 160;
    r.Callback = &TZipFront::ZCallback;
    r.fTraceEnabled = flag(z.Trace);
    // The password is cut to its first 81 characters; an empty one gives null.
    r.Password = texts.keepOrNull(z.Password.substr(0, 81));
    r.Suffix = texts.keepOrNull(StoreSuffixList(z.AddStoreSuffixes));
    // When deleting, the adding-only switches (encrypt, junk folders, recurse, grow, move, update,
    // freshen) are forced off.
    r.fEncrypt = deleting ? 0 : flag(o.has(AddEncrypt));
    r.fSystem = flag(o.has(AddHiddenFiles));
    r.fVolume = flag(o.has(AddVolume));
    r.fNoDirEntries = flag(!o.has(AddSeparateDirs));
    r.fVerbose = flag(z.Verbose || z.Trace);
    r.fQuiet = -1;
    r.fLevel = z.AddCompLevel;
    r.fJunkDir = deleting ? 0 : flag(!o.has(AddDirNames));
    // Recursion is passed as a depth: 65535 when on.
    r.fRecurse = deleting ? 0 : (o.has(AddRecurseDirs) ? 65535 : 0);
    r.fGrow = deleting ? 0 : -1;
    r.fForce = flag(o.has(AddForceDOS));
    r.fMove = deleting ? 0 : flag(o.has(AddMove));
    r.fDeleteEntries = deleting ? -1 : 0;
    r.fUpdate = deleting ? 0 : flag(o.has(AddUpdate));
    // Update wins over freshen: with both options set only fUpdate is on.
    r.fFreshen = deleting ? 0 : flag(o.has(AddFreshen) && !o.has(AddUpdate));
    r.fLatestTime = flag(o.has(AddZipTime));
    // Counts every spec; the old record lowers it to the slots it has.
    r.argc = static_cast<int32_t>(z.FSpecArgs.size());
    r.pZipFN = texts.keep(archive);
}

} // namespace

// Runs ZIPDLL.DLL for adding or deleting; the file-spec list of the record per version.
static int32_t runZipDll(TZipFront& z, void* exec, int version, bool deleting, const std::string& archive,
                         const std::string& tempDir, const std::string& rootDir, const std::string& comment) {
    // `texts`, `specs` and `excl` all outlive the call to fn, so each pointer in the record stays
    // valid while the library runs.
    RecordTexts texts;
    auto fn = reinterpret_cast<ZipDllExecFn>(exec);
    // Versions above 150 get TZipParams with one spec record per argument, above 159 also the
    // archive comment, archive-bit switches and exclusions; 150 and below get the old record.
    if (version > 150) {
        auto rec = std::make_unique<TZipParams>();
        fillZipCommon(*rec, z, texts, deleting, archive);
        if (!tempDir.empty()) rec->fTempPath = texts.keep(tempDir);
        if (version > 159) {
            if (!comment.empty()) rec->fArchComment = texts.keep(comment);
            rec->fArchiveFilesOnly = z.AddOptions.has(AddArchiveOnly) ? 1 : 0;
            rec->fResetArchiveBit = z.AddOptions.has(AddResetArchive) ? 1 : 0;
        }
        std::vector<TZipSpecRec> specs(z.FSpecArgs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            // Deleting passes each spec as given with the literal flag; adding parses each for its
            // own password, encryption and recursion, defaulting to the record's.
            if (deleting) {
                specs[i].FileSpec = texts.keep(z.FSpecArgs[i]);
                specs[i].Literal = z.FSpecArgsLiteral ? 1 : 0;
                continue;
            }
            TAddSpec s = ParseAddSpec(z.FSpecArgs[i], z.Password.substr(0, 81), rec->fEncrypt, rec->fRecurse);
            specs[i].FileSpec = texts.keep(s.Spec);
            specs[i].Password = s.Password ? texts.keep(*s.Password) : nullptr;
            specs[i].Encrypt = s.Encrypt;
            specs[i].Recurse = s.Recurse;
            specs[i].RootDir = texts.keepOrNull(rootDir);
        }
        rec->fFDS = specs.data();
        std::vector<char*> excl;
        if (version > 159) {
            for (auto& x : z.FSpecArgsExcl) excl.push_back(texts.keep(x));
            rec->fTotExFileSpecs = static_cast<int32_t>(excl.size());
            // An empty exclusion list goes as null with a count of 0.
            rec->fExFiles = excl.empty() ? nullptr : excl.data();
        }
        rec->fSeven = 7;
        return fn(rec.get());
    }
    auto rec = std::make_unique<TZipParams150>();
    fillZipCommon(*rec, z, texts, deleting, archive);
    // Specs beyond the old record's kOldSpecSlots slots are dropped, and argc is lowered to match.
    const size_t n = std::min<size_t>(z.FSpecArgs.size(), kOldSpecSlots);
    rec->argc = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) rec->FNV[i] = texts.keep(z.FSpecArgs[i]);
    rec->fSeven = 7;
    // The old library takes the same leading fields; its record simply continues differently.
    return fn(reinterpret_cast<TZipParams*>(rec.get()));
}

// ---- Add and delete ----

void TZipFront::Add() {
    // Reset first, so every early return reports nothing done.
    SuccessCnt = 0;
    if (FSpecArgs.empty()) return ShowZipMessage(AD_NothingToZip);
    if (FZipFileName.empty()) return ShowZipMessage(GE_NoZipSpecified);
    if (Unattended && AddOptions.has(AddEncrypt) && Password.empty()) return ShowZipMessage(AD_UnattPassword);
    // A spanned set is first built whole in a temporary file and then split by WriteSpan; freshen,
    // update and an .exe target are refused for it.
    const bool span = AddOptions.has(AddDiskSpan) || AddOptions.has(AddDiskSpanErase);
    std::string target = absolutePath(FZipFileName);
    if (span) {
        if (AddOptions.has(AddFreshen) || AddOptions.has(AddUpdate))
            return ShowZipMessage(AD_NoFreshenUpdate);
        if (pvcommon::EndsWithNoCase(FZipFileName, ".exe")) return ShowZipMessage(DS_NoSFXSpan);
    }
    // A second Add while one runs returns before `finish` exists, so the spec lists stay for the
    // running one.
    if (FZipBusy) return;
    if (span) {
        // The temporary name replaces the target passed to the library; FZipFileName still names
        // the final set.
        target = MakeTempFileName();
        if (target.empty()) return ShowZipMessage(DS_NoTempFile);
        if (Verbose)
            if (auto h = OnMessage) h(*this, 0, "Temporary zipfile: " + target);
    }
    // A new .exe target with no SFX offset runs ConvertSFX(true) first; a nonzero result stops
    // with AD_AutoSFXWrong.
    if (pvcommon::EndsWithNoCase(FZipFileName, ".exe") && SFXOffset == 0 &&
        !platform::pathExists(FZipFileName)) {
        const int r = ConvertSFX(true);
        if (r != 0) return ShowExceptionError(EZipFront(AD_AutoSFXWrong, r));
    }
    const bool loadedHere = !zipSlot().lib.loaded();
    // Runs on every way out from here: clears the spec lists, deletes the span temporary (captured
    // by value), unloads only what was loaded here and clears Cancel.
    auto finish = pvcommon::OnScopeExit([&, spanTemp = span ? target : std::string()] {
        FSpecArgs.clear();
        FSpecArgsLiteral = false;
        FSpecArgsExcl.clear();
        if (!spanTemp.empty()) platform::removeFile(spanTemp);
        if (loadedHere) UnloadZipDll();
        Cancel = false;
    });
    {
        // The busy flag clears at the closing brace, before List() runs.
        io::BusyGuard busy(FZipBusy);
        Cancel = false;
        if (!LoadZipDll()) return;
        try {
            const int version = zipSlot().version();
            // Another writer of this archive (a second run of the front-end, or the engine)
            // finishes first; the library then reads what it wrote. A spanned set is written
            // to a temporary file of its own.
            std::optional<platform::ArchiveLock> lock;
            if (!span) lock.emplace(target);
            SuccessCnt =
                runZipDll(*this, zipSlot().exec, version, false, target, TempDir, FRootDir, FZipComment);
            // The lock ends as soon as the library returns; a span never held one.
            lock.reset();
            // A failing WriteSpan counts as nothing added, so no listing follows.
            if (span && SuccessCnt > 0 && WriteSpan(target, FZipFileName) != 0) SuccessCnt = 0;
        } catch (const std::exception&) {
            // Exceptions from the library call or WriteSpan land here; SuccessCnt keeps 0 when the
            // library call itself threw.
            ShowZipMessage(GE_FatalZip);
        }
    }
    // The listing is read again only after something was added.
    if (SuccessCnt > 0) List();
}

void TZipFront::Delete() {
    SuccessCnt = 0;
    if (FSpecArgs.empty()) return ShowZipMessage(DL_NothingToDel);
    // Unlike Add, the archive must already exist.
    if (FZipFileName.empty() || !platform::fileExists(FZipFileName)) return ShowZipMessage(GE_NoZipSpecified);
    if (FZipBusy) return;
    const bool loadedHere = !zipSlot().lib.loaded();
    auto finish = pvcommon::OnScopeExit([&] {
        FSpecArgs.clear();
        FSpecArgsLiteral = false;
        FSpecArgsExcl.clear();
        if (loadedHere) UnloadZipDll();
        Cancel = false;
    });
    {
        io::BusyGuard busy(FZipBusy);
        Cancel = false;
        if (!LoadZipDll()) return;
        try {
            const int version = zipSlot().version();
            const std::string target = absolutePath(FZipFileName);
            const platform::ArchiveLock lock(target); // as for adding
            // No root folder is given when deleting.
            SuccessCnt = runZipDll(*this, zipSlot().exec, version, true, target, TempDir, {}, FZipComment);
        } catch (const std::exception&) {
            ShowZipMessage(GE_FatalZip);
        }
    }
    if (SuccessCnt > 0) List();
}

// ---- Extract and test ----

static int32_t runUnzDll(TZipFront& z, void* exec, int version, const std::string& archive,
                         const std::string& targetDir) {
    RecordTexts texts;
    auto fn = reinterpret_cast<UnzDllExecFn>(exec);
    const ExtrOpts& o = z.ExtrOptions;
    std::string password = z.Password;
    // Only libraries below 160 get the filler, and only when unattended with AddEncrypt set and no
    // password.
    if (version < 160 && z.Unattended && z.AddOptions.has(AddEncrypt) && password.empty())
        password = fillerPassword();
    // Sets the fields both record forms share, so one lambda serves TUnzParams and TUnzParams151.
    auto fill = [&](auto& r) {
        r.Handle = z.Unattended ? nullptr : z.OwnerWindow();
        r.Caller = &z;
        r.Version = 160;
        r.Callback = &TZipFront::ZCallback;
        r.fTraceEnabled = flag(z.Trace);
        r.fPassword = texts.keep(password);
        r.fTest = flag(o.has(ExtrTest));
        r.fQuiet = -1;
        r.fVerboseEnabled = flag(z.Verbose || z.Trace);
        r.fUpdate = flag(o.has(ExtrUpdate));
        r.fFreshen = flag(o.has(ExtrFreshen) && !o.has(ExtrUpdate));
        r.fDirectories = flag(o.has(ExtrDirNames));
        r.fOverwrite = flag(o.has(ExtrOverWrite));
        r.fArgc = static_cast<int32_t>(z.FSpecArgs.size());
        r.pZipFN = texts.keep(archive);
        r.fSeven = 7;
    };
    // Above 151 specs go as records with the literal flag; 160 and above also take the password
    // request count and the target folder, an empty one as null.
    if (version > 151) {
        auto rec = std::make_unique<TUnzParams>();
        fill(*rec);
        std::vector<TUnzSpecRec> specs(z.FSpecArgs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            specs[i].FileSpec = texts.keep(z.FSpecArgs[i]);
            specs[i].Literal = z.FSpecArgsLiteral ? 1 : 0;
        }
        // No specs gives a null list.
        rec->fUFDS = specs.empty() ? nullptr : specs.data();
        if (version >= 160) {
            rec->fPwdReqCount = static_cast<int32_t>(z.PasswordReqCount());
            rec->fExtractDir = texts.keepOrNull(targetDir);
        }
        return fn(rec.get());
    }
    auto rec = std::make_unique<TUnzParams151>();
    fill(*rec);
    // As for the old zip record: specs past kOldSpecSlots are dropped.
    const size_t n = std::min<size_t>(z.FSpecArgs.size(), kOldSpecSlots);
    rec->fArgc = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) rec->FNV[i] = texts.keep(z.FSpecArgs[i]);
    return fn(reinterpret_cast<TUnzParams*>(rec.get()));
}

void TZipFront::Extract() {
    SuccessCnt = 0;
    // The request count is restored on every way out, since the unattended check below may zero it
    // for this run.
    const uint32_t savedReq = FPasswordReqCount;
    if (FZipFileName.empty() || !platform::fileExists(FZipFileName)) return ShowZipMessage(GE_NoZipSpecified);
    if (FUnzBusy) return;
    const bool loadedHere = !unzSlot().lib.loaded();
    std::string joinedTemp; // a spanned set joined into one temporary file
    auto finish = pvcommon::OnScopeExit([&] {
        FSpecArgs.clear();
        FSpecArgsLiteral = false;
        FPasswordReqCount = savedReq;
        if (!joinedTemp.empty()) platform::removeFile(joinedTemp);
        if (loadedHere) UnloadUnzDll();
        Cancel = false;
    });
    // Unattended with no password and no handler: the library is told to ask 0 times and a message
    // shows, but the run goes on.
    if (Unattended && Password.empty() && !OnPasswordError) {
        FPasswordReqCount = 0;
        ShowZipMessage(EX_UnAttPassword);
    }
    io::BusyGuard busy(FUnzBusy);
    Cancel = false;
    if (!LoadUnzDll()) return;
    std::string archive = absolutePath(FZipFileName);
    // A spanned set is first joined into one temporary file: `joined` starts as TempDir and holds
    // that file's path after ReadSpan; the library reads it and `finish` deletes it.
    if (FTotalDisks > 0) {
        std::string joined = TempDir;
        if (ReadSpan(FZipFileName, joined) != 0) return;
        joinedTemp = archive = absolutePath(joined);
    }
    // A target folder that is missing is made, and one that cannot be made stops the run:
    // extracting into whatever folder happens to be current would be wrong.
    std::string target;
    if (!ExtrBaseDir.empty()) {
        // The run stops when makeDirs fails or the folder is still missing after it.
        if (!platform::makeDirs(ExtrBaseDir) || !platform::dirExists(ExtrBaseDir))
            return ShowZipMessage(EX_FatalUnZip, "\nCannot use the folder " + ExtrBaseDir);
        target = absolutePath(ExtrBaseDir);
    }
    const int version = unzSlot().version();
    // Libraries from 160 on take the target folder in their record. An older one writes
    // into the current folder: it is entered for the run and left again before returning.
    std::string back;
    if (version < 160 && !target.empty()) {
        back = platform::currentDir();
        if (chdir(target.c_str()) != 0)
            return ShowZipMessage(EX_FatalUnZip, "\nCannot use the folder " + target);
    }
    // Declared after `finish`, so it runs first: the folder is restored before the joined file is
    // removed and the library unloaded; nothing happens when no folder was entered.
    auto leave = pvcommon::OnScopeExit([&] {
        if (!back.empty()) (void)!chdir(back.c_str());
    });
    try {
        SuccessCnt = runUnzDll(*this, unzSlot().exec, version, archive, target);
    } catch (const std::exception&) {
        ShowZipMessage(EX_FatalUnZip);
    }
}

// ---- Temporary names ----

std::string TZipFront::MakeTempFileName() {
    std::string dir;
    if (!TempDir.empty()) {
        // The '/' is added to TempDir itself, so later calls see it too.
        if (TempDir.back() != '/') TempDir += '/';
        dir = TempDir;
    }
    // The reserved file stays until the caller writes over it: the name is never freed
    // for someone else to take in between.
    platform::TempFile t = platform::makeTempFile(dir, "zip", ".zip");
    // Failure gives an empty name, which Add reports as DS_NoTempFile.
    if (t.fd < 0) return {};
    platform::closeFile(t.fd);
    return t.path;
}

int TZipFront::EraseFile(const std::string& name) {
    // A bare name is taken from the current folder; any name with a '/' is used as given.
    const std::string path = name.find('/') == std::string::npos ? platform::currentDir() + "/" + name : name;
    // -1 when the file is missing, 0 when it was trashed or removed, 1 when that failed.
    if (!platform::pathExists(path)) return -1;
    if (HowToDelete == htdAllowUndo) return platform::moveToTrash(path) ? 0 : 1;
    return platform::removeFile(path) ? 0 : 1;
}

// ---- Password questions ----

// The password window: the edit's text when OK was pressed, else empty.
bool TZipFront::PasswordDlgRun(const std::string& caption, const std::string& prompt, std::string& text) {
    platform::PasswordQuestion q;
    q.caption = caption;
    q.prompt = prompt;
    q.okText = ZipLoadStr(PW_Ok);
    q.cancelText = ZipLoadStr(PW_Cancel);
    // Matches the 80 bytes putText copies for a password.
    q.maxLength = 80;
    // Cleared before asking and again on cancel, so `text` is empty unless OK was pressed.
    text.clear();
    if (platform::askPassword(q, text)) return true;
    text.clear();
    return false;
}

std::string TZipFront::GetAddPassword() {
    if (Unattended) {
        ShowZipMessage(PW_UnatAddPWMiss);
        return {};
    }
    // Asks twice: a cancel or an empty entry at either step gives empty, and two different entries
    // show GE_WrongPassword and give empty.
    std::string first, second;
    if (!PasswordDlgRun(ZipLoadStr(PW_Caption), ZipLoadStr(PW_MessageEnter), first) || first.empty())
        return {};
    if (!PasswordDlgRun(ZipLoadStr(PW_Caption), ZipLoadStr(PW_MessageConfirm), second) || second.empty())
        return {};
    if (first != second) {
        ShowZipMessage(GE_WrongPassword);
        return {};
    }
    return second;
}

std::string TZipFront::GetExtrPassword() {
    if (Unattended) {
        // Asked again after the given password failed: the library says that one was wrong,
        // and "none given" would not be true.
        if (Password.empty()) ShowZipMessage(PW_UnatExtPWMiss);
        return {};
    }
    std::string pw;
    // The dialog's answer is not needed: `pw` is already empty after a cancel.
    PasswordDlgRun(ZipLoadStr(PW_Caption), ZipLoadStr(PW_MessageEnter), pw);
    return pw;
}
