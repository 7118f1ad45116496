// The zoo format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/zoo/aeUnZOO.h"
#include "archive/format/zoo/aeZooHeaders.h"
#include "archive/format/zoo/aeZooWalk.h"

TFormatRow ZooRow() {
    return {.Name = "zoo",
            .Types = ArcBit(atZoo),
            .Extracts = kAllTypes,
            .Tests = kAllTypes,
            .Signatures = {FirstWord(0x4F5A, atUnsupported, atZoo)}, // "ZO"
            .NewWalk = NewZooWalk,
            .MethodName = ZooMethods,
            .NewExtractor = NewUn<TUnZOO>};
}
