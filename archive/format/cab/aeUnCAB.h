// TUnCAB: extracts or tests cabinet files through the reading side of cabinet.dll. A scan
// pass totals the chosen files without writing anything, then the copy pass writes them,
// cabinet after cabinet of a set while OnNextVolume supplies the next one. A file continued
// in the next cabinet is completed from it. A set whose next cabinet is one already read
// stops with 25135; a failed library call is reported with the library's error, naming the
// cabinet, and the file it was writing is discarded.
#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "archive/aeUnBase.h"
#include "archive/format/cab/aeCabGbls.h"

class TUnCABInterface : public TUnBase {};

class TUnCAB : public TUnCABInterface {
public:
    TUnCAB();
    ~TUnCAB() override;

    // Whether the file Name is a cabinet (through the library); 25235 / 25137 raised when it
    // cannot be opened / closed.
    bool IsCabinet(const std::string& Name);

    // ---- the notifications of FDI, in order (the value handed back to the library) ----
    virtual TCabHandle CabinetInfo(TFdiNotification& N);
    virtual TCabHandle CopyFileCount(TFdiNotification& N); // the scan pass's copy-file answer
    virtual TCabHandle CopyFileExtract(TFdiNotification& N);
    virtual TCabHandle CloseFileInfo(TFdiNotification& N);
    virtual TCabHandle NextCabinet(TFdiNotification& N);
    TCabHandle PartialFile(TFdiNotification& N);

    // The library's write callback lands here.
    uint32_t WriteData(const void* Buffer, uint32_t Count);
    // The library's callbacks: an exception thrown inside is kept and raised again once
    // FDICopy has returned (it must not cross the library).
    static TCabHandle FdiNotify(int Type, TFdiNotification* N);
    uint32_t FdiWrite(const void* Buffer, uint32_t Count);

protected:
    void ExtractArchive(int& ArchiveHandle, TStream* Stream) override;

private:
    // The state of one run, from the first cabinet of the set to the last.
    struct TRun {
        bool Scan = false; // the pass that only totals the chosen files
        bool MoreFilesWanted = true;
        bool Capture = false;      // the next cabinet info is to be kept
        bool FirstCabinet = false; // extracting from the cabinet the run was started at
        std::string NextCabinet, NextDisk, CabinetPath;
        uint16_t SetId = 0, CabinetIndex = 0;
        uint8_t Action = 0; // of the last copy-file answer: 0 abort, 1 skip, 2 extract
        int64_t Size = 0;   // of the file being written
        // Its output could not be written (a full disk): it fails, while the library decodes
        // on to the files after it.
        bool WriteFailed = false;
        int64_t BytesToRead = 0;
        int64_t Total = 0;          // of the files chosen by the scan pass
        std::exception_ptr Pending; // thrown inside a callback, raised again after the call
    };

    void EnsureContext();
    void Copy(const std::string& Name, bool Scan);

    TStreamCabinetFileHandler FHandler;
    HFDI FContext = nullptr;
    TRun FRun;
    TCabErf FErf;
    // The output of the file being written.
    int FOut = -1;
    std::unique_ptr<TStream> FOutStream;
    std::string FOutName;
    std::string FOutFn; // the name OnEnd reports for it
};
