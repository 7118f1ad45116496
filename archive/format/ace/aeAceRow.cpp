// The ace format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/ace/aeAceDll.h"
#include "archive/format/ace/aeAceHeaders.h"
#include "archive/format/ace/aeAceWalk.h"
#include "archive/format/ace/aeUnACE.h"

// Known by "**ACE**" 7 bytes in, which beats any signature but a zip's.
TFormatRow AceRow() {
    return {.Name = "ace",
            .Types = ArcBit(atACE) | ArcBit(atAceExe),
            .Extracts = kAllTypes,
            .Tests = kAllTypes,
            .OutsideLibrary = true,
            .ScanMarks = {{'*', atAceExe, AceScanProbe}},
            .DetectSteps = {{doPlainOverride, AceMarkStep}},
            .Volumes = {.Types = ArcBit(atACE), .Letter = 'C', .DefaultExt = "Ace"},
            .NewWalk = NewAceWalk,
            .MethodName = AceMethods,
            .NewExtractor = NewUn<TUnACE>};
}
