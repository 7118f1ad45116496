// The ARC and PAK registration rows: their types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/arc/aeArcHeaders.h"
#include "archive/format/arc/aeArcWalk.h"
#include "archive/format/arc/aeRle90.h"
#include "archive/format/arc/aeSqueeze.h"
#include "archive/format/arc/aeUnARC.h"

namespace {

// The ARC family's start marks: 0x1A and a method. Inside a program only the methods the
// self-extractors of the family begin with are taken (stored and folder records say nothing
// there); at the start of a file every method of the row is, its header checked afterwards.
std::vector<TSignature> ArcFamilySignatures(TArcType AtStart) {
    std::vector<TSignature> v;
    for (int m : ArcFamilyMethods(AtStart)) {
        TArcType inProgram = atUnknown;
        if (m == 2 || m == aehdr::kArcFolder) inProgram = atUnsupported;
        if (m == 8 || m == 9) inProgram = atArcExe;
        if (m == 10 || m == 11) inProgram = atPakExe;
        v.push_back(
            FirstWord(static_cast<uint16_t>(aehdr::kArcMark | m << 8), inProgram, AtStart, srWeakFirstWord));
    }
    if (AtStart == atArc) {
        v.push_back(Special(0x92B7, 0xFFFF, srWeakFirstWord, ArcFixedSfxSignature));
        v.push_back(Special(0xDFB7, 0xFFFF, srWeakFirstWord, ArcFixedSfxSignature));
    }
    return v;
}

} // namespace

// The ARC family's first byte 0x1A could be an LHA header's size, so "-l" goes first. Any
// method of the family is taken at the start of a file, and its header is checked there.
TFormatRow ArcRow() {
    return {.Name = "arc",
            .Types = ArcBit(atArc) | ArcBit(atArcExe),
            .Extracts = kAllTypes,
            .Tests = kAllTypes,
            .Signatures = ArcFamilySignatures(atArc),
            .DetectSteps = {{doPlainAnswer, ArcHeaderStep}},
            .CrcDigits = 4,
            .NewWalk = NewArcWalk,
            .MethodName = ArcMethods,
            .NewExtractor = NewUn<TUnARC>};
}

TFormatRow PakRow() {
    return {.Name = "pak",
            .Types = ArcBit(atPak) | ArcBit(atPakExe),
            .Extracts = kAllTypes,
            .Tests = kAllTypes,
            .Signatures = ArcFamilySignatures(atPak),
            .NewWalk = NewArcWalk,
            .MethodName = PakMethods,
            .NewExtractor = NewUn<TUnARC>};
}
