// The zip front-end behind the window's zip interface.
#include "app/core/ArchiveBackends.h"

#include "app/core/ListFormat.h"
#include "zipdll/ZipFront.h"

namespace {

// Adapts TZipFront to TZipBackend: each front-end event goes to the window's handler of the same
// role when one is set, and each operation copies a request into the front-end's fields before
// running it and reports the front-end's success count.
class LiveZip : public TZipBackend {
public:
    LiveZip() {
        FZip.OnDirUpdate = [this](TZipFront&) {
            if (OnDirUpdate) OnDirUpdate();
        };
        FZip.OnMessage = [this](TZipFront&, int code, const std::string& msg) {
            if (OnMessage) OnMessage(code, msg);
        };
        FZip.OnProgress = [this](TZipFront&, ProgressType t, const std::string& name, int64_t size) {
            if (OnProgress) OnProgress(int(t), name, size);
        };
        FZip.OnExtractOverwrite = [this](TZipFront&, const std::string& forFile, bool isOlder,
                                         bool& doOverwrite) {
            if (OnExtractOverwrite) OnExtractOverwrite(forFile, isOlder, doOverwrite);
        };
        // Bound only while the window answers: without a handler the component asks itself.
        FZip.OnPasswordError = [this](TZipFront& z, std::string& pw, const std::string& forFile,
                                      uint32_t& repeat) {
            // With no window handler the password comes from the front-end's extraction password,
            // and repeat is left as the front-end passed it.
            if (OnPasswordError)
                OnPasswordError(pw, forFile, repeat);
            else
                pw = z.GetExtrPassword();
        };
        FZip.OnCRC32Error = [this](TZipFront&, const std::string& forFile, uint32_t found, uint32_t expected,
                                   bool& doExtract) {
            if (OnCRC32Error) OnCRC32Error(forFile, found, expected, doExtract);
        };
        FZip.OnFileWritten = [this](TZipFront&, const std::string& path, bool replaced) {
            if (OnFileWritten) OnFileWritten(path, replaced);
        };
    }

    void SetZipFileName(const std::string& path) override { FZip.SetZipFileName(path); }
    std::string ZipFileName() const override { return FZip.ZipFileName(); }
    int Count() const override { return FZip.Count(); }

    // Name and facts are fetched separately so that EntryFacts can serve callers that need no
    // name; the name string is copied here.
    TListEntry Entry(int index) const override {
        TListEntry e = EntryFacts(index);
        e.FileName = FZip[index].FileName;
        return e;
    }

    TListEntry EntryFacts(int index) const override {
        const ZipDirEntry& z = FZip[index];
        TListEntry e;
        e.PackedSize = z.CompressedSize;
        e.UnpackedSize = z.UncompressedSize;
        e.FileCRC = z.CRC32;
        // The front-end stores a DOS date and time pair, converted here to the list's date value.
        e.FileDate = DosDateTimeToDateTime(z.FileDate, z.FileTime);
        e.FileAttr = z.ExtFileAttrib & 0xFF; // the DOS attribute byte
        e.Encrypted = z.Encrypted;
        return e;
    }

    // No EntryNameRef: the front-end keeps its names packed, not as strings to point at, so
    // the list copies each name once.

    std::string EntryName(int index) const override { return FZip[index].FileName; }

    int ErrCode() const override { return FZip.ErrCode; }
    void SetDLLDirectory(const std::string& dir) override { FZip.SetDLLDirectory(dir); }
    void LoadZipDll() override { FZip.LoadZipDll(); }
    void LoadUnzDll() override { FZip.LoadUnzDll(); }
    // Both libraries are unloaded, the zip one first.
    void UnloadDlls() override {
        FZip.UnloadZipDll();
        FZip.UnloadUnzDll();
    }
    void SetAddCompLevel(int level) override { FZip.AddCompLevel = level; }
    void SetMaxVolumeSize(int64_t bytes) override { FZip.MaxVolumeSize = bytes; }
    int64_t ArchiveSize() const override { return FZip.RealFileSize(); }
    int WriteSpan(const std::string& inFile, const std::string& outFile) override {
        return FZip.WriteSpan(inFile, outFile);
    }

    // ErrCode is reset before the run so a nonzero value afterwards belongs to this extraction;
    // the result is the front-end's SuccessCnt rather than an error code, so callers read ErrCode
    // for failures.
    int Extract(const ExtractRequest& r) override {
        FZip.FSpecArgs = r.specs;
        FZip.ExtrBaseDir = r.baseDir;
        ExtrOpts o;
        if (r.dirNames) o.include(ExtrDirNames);
        if (r.overwrite) o.include(ExtrOverWrite);
        if (r.update) o.include(ExtrUpdate);
        if (r.test) o.include(ExtrTest);
        FZip.ExtrOptions = o;
        // The window asks for entries by their stored names: an entry named "*.txt" is
        // that entry alone.
        FZip.FSpecArgsLiteral = true;
        FZip.ErrCode = 0;
        FZip.Extract();
        return FZip.SuccessCnt;
    }
    void SetCancel(bool on) override { FZip.Cancel = on; }

    // Every option is rebuilt from the request, so flags from an earlier Add never carry over;
    // Verbose and Trace are forced off.
    int Add(const AddRequest& r) override {
        AddOpts o;
        if (r.update) o.include(AddUpdate);
        if (r.freshen) o.include(AddFreshen);
        if (r.move) o.include(AddMove);
        if (r.diskSpan) o.include(AddDiskSpan);
        if (r.diskSpanErase) o.include(AddDiskSpanErase);
        if (r.dirNames) o.include(AddDirNames);
        if (r.recurse) o.include(AddRecurseDirs);
        if (r.encrypt) o.include(AddEncrypt);
        if (r.hidden) o.include(AddHiddenFiles);
        if (r.forceDOS) o.include(AddForceDOS);
        FZip.Verbose = false;
        FZip.Trace = false;
        FZip.AddOptions = o;
        FZip.AddCompLevel = r.level;
        // The password reaches the front-end only for an encrypted add, and it is cleared again
        // after the run so it does not stay there for a later operation.
        FZip.Password = r.encrypt ? r.password : std::string();
        FZip.SetRootDir(r.rootDir);
        FZip.FSpecArgs = r.specs;
        FZip.FSpecArgsExcl = r.excludeSpecs;
        FZip.ErrCode = 0;
        FZip.Add();
        FZip.Password.clear();
        return FZip.SuccessCnt;
    }
    // Exclusions left by an earlier Add are cleared so they cannot narrow the delete, and the
    // specs are matched literally as in Extract.
    int Delete(const std::vector<std::string>& specs) override {
        FZip.FSpecArgs = specs;
        FZip.FSpecArgsLiteral = true;
        FZip.FSpecArgsExcl.clear();
        FZip.ErrCode = 0;
        FZip.Delete();
        return FZip.SuccessCnt;
    }
    std::string Comment() const override { return FZip.Comment(); }
    // Success is judged only by ErrCode staying 0 across the call.
    bool SetComment(const std::string& comment) override {
        FZip.ErrCode = 0;
        FZip.SetComment(comment);
        return FZip.ErrCode == 0;
    }
    int Rename(const std::vector<RenameItem>& items) override {
        // All records are built before any pointer is taken: taking addresses while push_back may
        // still reallocate recs would leave list pointing at freed memory.
        std::vector<ZipRenameRec> recs;
        for (const RenameItem& i : items) recs.push_back({i.source, i.dest, i.dateTime});
        std::vector<ZipRenameRec*> list;
        for (ZipRenameRec& r : recs) list.push_back(&r);
        // recs must outlive this call because list points into it; the second argument is passed
        // as 0.
        return FZip.Rename(list, 0);
    }
    int ConvertSFX(const SfxRequest& r) override {
        SFXOpts o;
        if (r.askCmdLine) o.include(SFXAskCmdLine);
        if (r.askFiles) o.include(SFXAskFiles);
        if (r.hideOverwriteBox) o.include(SFXHideOverWriteBox);
        FZip.SFXOptions = o;
        // overwriteMode 1 maps to OvrAlways, 2 to OvrNever, and any other value, 0 included, to
        // OvrConfirm.
        FZip.SFXOverWriteMode = r.overwriteMode == 1   ? OvrAlways
                                : r.overwriteMode == 2 ? OvrNever
                                                       : OvrConfirm;
        FZip.SFXDefaultDir = r.defaultDir;
        FZip.SFXCommandLine = r.commandLine;
        FZip.SFXCaption = r.caption;
        return FZip.ConvertSFX();
    }
    int ConvertZIP() override { return FZip.ConvertZIP(); }

private:
    TZipFront FZip;
};

} // namespace

// Each call makes a fresh front-end with its events already bound to the new adapter.
std::unique_ptr<TZipBackend> CreateLiveZip() {
    return std::make_unique<LiveZip>();
}
