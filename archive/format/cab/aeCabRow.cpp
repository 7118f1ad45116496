// The cab format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/cab/aeCabDll.h"
#include "archive/format/cab/aeCabGbls.h"
#include "archive/format/cab/aeCabHeaders.h"
#include "archive/format/cab/aeCabWalk.h"
#include "archive/format/cab/aeMakeCab.h"
#include "archive/format/cab/aeUnCAB.h"

// Builds the registry entry for the cab type, linking it to the cabinet walker, the method-name
// lookup, the TUnCAB extractor and the TMakeCAB writer. Detection uses the same "MSCF" value as
// kCabSig, and the 36-byte header size matches CabHeader::kFixedSize. Extracts and Writes are both
// set to kAllTypes.
TFormatRow CabRow() {
    return {.Name = "cab",
            .Types = ArcBit(atCab),
            .Extracts = kAllTypes,
            .Writes = kAllTypes,
            .OutsideLibrary = true,
            .Signatures = {Whole(0x4643534D, atUnsupported, atCab)}, // "MSCF"
            .HeaderSize = 36,
            .PackerKind = 2,
            .CrcDigits = 0,
            .NewWalk = NewCabWalk,
            .MethodName = CabMethods,
            .NewExtractor = NewUn<TUnCAB>,
            .NewWriter = NewWr<TMakeCAB>};
}
