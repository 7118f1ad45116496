// The ha format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/ha/aeHaHeaders.h"
#include "archive/format/ha/aeHaWalk.h"

TFormatRow HaRow() {
    return {.Name = "ha",
            .Types = ArcBit(atHa),
            .Signatures = {FirstWord(0x4148, atUnsupported, atHa)}, // "HA"
            .NewWalk = NewHaWalk,
            .MethodName = HaMethods};
}
