// The arj format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/arj/aeArjDecode.h"
#include "archive/format/arj/aeArjHeaders.h"
#include "archive/format/arj/aeArjWalk.h"
#include "archive/format/arj/aeUnARJ.h"

// One row covers both the plain and the self-extracting ARJ types. A file is recognised by its
// first word being the ARJ magic. The scan mark is the magic's low byte, which ArjScanProbe
// confirms against a whole header. Volumes apply only to atArj.
TFormatRow ArjRow() {
    return {.Name = "arj",
            .Types = ArcBit(atArj) | ArcBit(atArjExe),
            .Extracts = kAllTypes,
            .Tests = kAllTypes,
            .Signatures = {FirstWord(aehdr::kArjMagic, atArjExe, atArj)},
            .ScanMarks = {{uint8_t(aehdr::kArjMagic), atArjExe, ArjScanProbe}},
            .ImageEndGap = ArjImageEndGap,
            .Cipher = ecXorPassword,
            .Volumes = {.Types = ArcBit(atArj), .Letter = 'a', .DefaultExt = "Arj", .Unnumbered = 1},
            .NewWalk = NewArjWalk,
            .MethodName = ArjMethods,
            .NewExtractor = NewUn<TUnARJ>};
}
