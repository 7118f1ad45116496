// The bh format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/bh/aeBhHeaders.h"
#include "archive/format/bh/aeBhWalk.h"
#include "archive/format/bh/aeBlakHole.h"
#include "archive/format/bh/aeUnBH.h"

// Both types are extracted and tested, but only atBh is written. Detection pairs the whole header
// signature with a scan mark on 'B' that BhScanProbe checks, and encrypted entries use the zip
// keys cipher.
TFormatRow BhRow() {
    return {.Name = "bh",
            .Types = ArcBit(atBh) | ArcBit(atBhExe),
            .Extracts = kAllTypes,
            .Writes = ArcBit(atBh),
            .Tests = kAllTypes,
            .Signatures = {Whole(aehdr::kBhSig, atBhExe, atBh)}, // "BH" 05 07
            .ScanMarks = {{'B', atBhExe, BhScanProbe}},
            .HeaderSize = aehdr::BhHeader::kSize,
            .Cipher = ecZipKeys,
            .PackerKind = 1,
            .NewWalk = NewBhWalk,
            .MethodName = BhMethods,
            .NewExtractor = NewUn<TUnBH>,
            .NewWriter = NewWr<TBlakHole>};
}
