// The zip and jar registration rows: their types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "common/ZipLayout.h"
#include "archive/format/zip/aeUnZIP.h"
#include "archive/format/zip/aeZipDecode.h"
#include "archive/format/zip/aeZipIT.h"
#include "archive/format/zip/aeZipWalk.h"

// A program's own header never tells a gzip, HA, ZOO, cabinet or ARC 1.x archive inside
// it apart from data, so those answer atUnsupported there.
TFormatRow ZipRow() {
    return {
        .Name = "zip",
        .Types = ArcBit(atZip) | ArcBit(atZipExe) | ArcBit(atZipMV),
        .Extracts = kAllTypes,
        .Writes = ArcBit(atZip),
        .Tests = ArcBit(atZip) | ArcBit(atZipExe),
        // A local header at the end of a DOS image is left to the central directory.
        .Signatures = {Special(pvcommon::zip::kDescriptorSig, 0xFFFFFFFF, srWhole, ZipSpanMarkerSignature),
                       Special(pvcommon::zip::kCentralSig, 0xFFFFFFFF, srWhole, ZipLaterDiskSignature),
                       Whole(0x34474B50, atNA, atNA),
                       NotAtImageEnd(Whole(pvcommon::zip::kLocalSig, atZipExe, atZip)),
                       FirstWord(0x4B50, atZipExe, atZip)},
        .ScanMarks = {{'P', atZipExe, ZipScanProbe}},
        .DetectSteps = {{doProgramFirst, FindZipAtFixedOffsets},
                        {doProgramDirectory, ZipProgramDirectoryStep},
                        {doPlainAnswer, ZipAnswerStep},
                        {doPlainDrive, ZipSpannedDiskStep},
                        {doPlainLast, ZipEndRecordStep}},
        .ResourceDirFlags = zdLocalHeader, // the entries are read from the local header there
        .HeaderSize = pvcommon::zip::kCentralSize,
        .Cipher = ecZipKeys,
        .NewWalk = NewZipWalk,
        .MethodName = ZipMethods,
        .NewExtractor = NewUn<TUnZIP>,
        .NewWriter = NewWr<TZip>};
}

TFormatRow JarRow() {
    return {.Name = "jar",
            .Types = ArcBit(atJar) | ArcBit(atJarExe),
            .Extracts = ArcBit(atJar),
            .Writes = ArcBit(atJar),
            .Tests = kAllTypes,
            .NameRules = {{atZip, ".JAR", atJar}},
            .HeaderSize = pvcommon::zip::kCentralSize,
            .Cipher = ecZipKeys,
            .PackerKind = 4,
            .NewWalk = NewZipWalk,
            .MethodName = ZipMethods,
            .NewExtractor = NewUn<TUnJar>,
            .NewWriter = NewWr<TJar>};
}
