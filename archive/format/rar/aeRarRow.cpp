// The rar format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/rar/aeRarHeaders.h"
#include "archive/format/rar/aeRarWalk.h"
#include "archive/format/rar/aeUnRAR.h"
#include "archive/format/rar/aeUnRarDll.h"

// Builds the rar format's row: plain and self-extracting RAR types, all extracted and tested
// through an outside library, the "Rar!" signature and an 'R' scan mark checked by RarScanProbe, a
// 32-byte header size, letter-rolling volume names, and factories for the walk, method names and
// extractor.
TFormatRow RarRow() {
    return {.Name = "rar",
            .Types = ArcBit(atRar) | ArcBit(atRarExe),
            .Extracts = kAllTypes,
            .Tests = kAllTypes,
            .OutsideLibrary = true,
            .Signatures = {Whole(0x21726152, atRarExe, atRar)}, // "Rar!"
            .ScanMarks = {{'R', atRarExe, RarScanProbe}},
            .HeaderSize = 32,
            .Volumes = {.Types = kAllTypes, .Letter = 'q', .DefaultExt = "Rar", .LetterRolls = true},
            .NewWalk = NewRarWalk,
            .MethodName = RarMethods,
            .NewExtractor = NewUn<TUnRAR>};
}
