// The lha format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/lha/aeLha.h"
#include "archive/format/lha/aeLhaHeaders.h"
#include "archive/format/lha/aeLhaWalk.h"
#include "archive/format/lha/aeUnLHA.h"

TFormatRow LhaRow() {
    return {.Name = "lha",
            .Types = ArcBit(atLha) | ArcBit(atLhaExe) | ArcBit(atLzh) | ArcBit(atLzhExe),
            .Extracts = kAllTypes,
            .Writes = ArcBit(atLha) | ArcBit(atLzh),
            .Tests = kAllTypes,
            // "-l" at bytes 2..3, after the header's size and checksum bytes
            .Signatures = {{0x6C2D0000, 0xFFFF0000, atLhaExe, atLha, srSecondWord}},
            .ScanMarks = {{'-', atLhaExe, LhaScanProbe}},
            .DetectSteps = {{doPlainOverride, LhaHeaderStep}},
            .HeaderSize = 37,
            .PackerKind = 5,
            .CrcDigits = 4,
            .NewWalk = NewLhaWalk,
            .MethodName = LhaMethods,
            .NewExtractor = NewUn<TUnLHA>,
            .NewWriter = NewWr<TLha>};
}
