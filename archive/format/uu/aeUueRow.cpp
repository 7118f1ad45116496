// The uuencoded and xxencoded files' registration row: its types, capabilities, detection marks and
// factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/uu/aeUUCommon.h"
#include "archive/format/uu/aeUUDecode.h"
#include "archive/format/uu/aeUUEncode.h"
#include "archive/format/uu/aeUueWalk.h"

// Found by its "begin " line, not by a signature.
TFormatRow UueRow() {
    return {.Name = "uue",
            .Types = ArcBit(atUue),
            .Extracts = kAllTypes,
            .Writes = kAllTypes,
            .DetectSteps = {{doPlainText, UueBeginStep}},
            .TextEncoding = true,
            .NewWalk = NewUueWalk,
            .NewExtractor = NewUn<TUUDecode>,
            .NewWriter = NewWr<TUUEncode>};
}
