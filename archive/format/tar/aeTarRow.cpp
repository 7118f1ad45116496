// The tar format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/tar/aeTar.h"
#include "archive/format/tar/aeTarHeaders.h"
#include "archive/format/tar/aeTarWalk.h"
#include "archive/format/tar/aeUnTAR.h"

// Builds the registration row for tar: detection runs TarHeaderStep on the plain header,
// NewTarWalk lists, TUnTAR extracts and tests, and TTar writes.
TFormatRow TarRow() {
    // HeaderSize and EntryBlock are both one 512-byte tar block, and every type is extracted,
    // written and tested.
    return {.Name = "tar",
            .Types = ArcBit(atTar),
            .Extracts = kAllTypes,
            .Writes = kAllTypes,
            .Tests = kAllTypes,
            .DetectSteps = {{doPlainHeader, TarHeaderStep}},
            .HeaderSize = 512,
            .EntryBlock = 512,
            .PackerKind = 6,
            .NewWalk = NewTarWalk,
            .MethodName = TarMethods,
            .NewExtractor = NewUn<TUnTAR>,
            .NewWriter = NewWr<TTar>};
}
