// TMakeCAB: writes cabinet files through the writing side of cabinet.dll. The files gathered
// by the writer base go to the library one by one with the compression type CompressMethod
// chooses; the cabinet is made as a temporary file beside the archive and put in its place only
// after the library finished it. An existing cabinet is never emptied: adding (or moving)
// writes its entries again beside the new files (a new file replaces an entry of the same
// name), deleting writes it again without the matching entries; its entries are read back
// through TUnCAB into a private folder first, and a cabinet that cannot be read whole is left
// as it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/aeCompBase.h"
#include "archive/format/cab/aeCabGbls.h"

enum TCompressionType : uint8_t { ctStore, ctMsZip, ctLzx };

class TCabInterface : public TCompBase {};

class TMakeCAB : public TCabInterface {
public:
    TMakeCAB();
    ~TMakeCAB() override;

    void SetArcType(TArcType Value) override; // pinned to atCab

    bool FailOnIncompressible = true;
    int LzxLevel() const { return FLzxLevel; }
    void SetLzxLevel(int Value); // 15..21
    int QuantumLevel() const { return FQuantumLevel; }
    void SetQuantumLevel(int Value); // 1..7
    int QuantumMemory() const { return FQuantumMemory; }
    void SetQuantumMemory(int Value); // 10..21
    TCompressionType QuantumType = ctMsZip;
    TGetNextCabinetEvent OnGetNextCabinet;

    // The compression type handed to the library for CompressMethod, and the entry's method
    // name and code.
    virtual uint16_t CompressionType() const;
    std::string CompressionName() const;
    int CompressionCode() const;
    // The parameter record for the cabinet Archive.
    TCCAB CabParameters(const std::string& Archive) const;

    // ---- the library's callbacks that need the component, in order ----
    virtual bool NextCabinet(TCCAB& Cab, uint32_t PreviousSize);
    virtual bool TempFileName(char* Buffer, int Size);
    virtual TCabHandle OpenInfo(const std::string& Name, uint16_t& Date, uint16_t& Time, uint16_t& Attribs,
                                int& Error);

    TStreamCabinetFileHandler& Handler() { return FHandler; }
    uint32_t ReadSource(TCabHandle Handle, void* Buffer, uint32_t Count, int& Error);

    void Run() override;
    bool AddFile(int TempHandle, const std::string& Name, THeadObject& Header) override;
    void AfterWrite() override {}
    void WriteDirectory() override {}

private:
    struct TKept {
        std::string Name; // as stored ('/' separators, UTF-8)
        std::string Path; // the copy in the private folder
    };
    // The longest name a cabinet's file entry holds, in bytes.
    static constexpr size_t kCabMaxName = 255;
    // Whether a found file can go into the cabinet as it is: its name fits, and it holds no
    // more than its size says. Said when not; the file is then left out alone.
    bool fitsCabinet(const std::string& Source, const std::string& Stored, int64_t Size);
    bool AddToCabinet(const std::string& Source, const std::string& Stored);
    void ReadExisting(const std::string& Folder, std::vector<TKept>& Kept);
    bool DeleteMatches(const std::string& Name) const;

    TStreamCabinetFileHandler FHandler;
    HFCI FContext = nullptr;
    TCabErf FErf;
    int FLzxLevel = 21;
    int FQuantumLevel = 7;
    int FQuantumMemory = 21;
    int64_t FFileSize = 0;
    // Bytes of a new file the library may still read: the size it was listed with, so that a
    // file growing meanwhile is stored as listed and then refused; -1 for a kept entry.
    int64_t FSourceLeft = -1;
    std::string FChangedFile; // a new file that grew or shrank while the library read it
    // New files the library took in: they are stored only when the cabinet is written, and
    // reported then, as stored or not.
    std::vector<std::string> FPendingEnds;
    void ReportPendingEnds(bool Stored);
    bool FNameIsUtf8 = false;
    // The library's scratch files of this run (in TempDir): removed when the run ends, also
    // by a terminating signal.
    struct TScratch {
        std::string Path;
        int Ticket = -1;
    };
    std::vector<TScratch> FScratch;
    void dropScratch();
};
