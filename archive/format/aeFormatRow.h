// What a format's registration row is written with: the factories of plain extractors and
// writers, and the signature shorthands.
#pragma once
#include <memory>

#include "archive/aeFormats.h"

template <class T> std::unique_ptr<TUnBase> NewUn(TArcType) {
    return std::make_unique<T>();
}
template <class T> std::unique_ptr<TCompBase> NewWr(TArcType) {
    return std::make_unique<T>();
}

// Signature shorthands: the whole four bytes, the first word, a mark decided by its own code.
inline TSignature Whole(uint32_t V, TArcType InProgram, TArcType AtStart) {
    return {V, 0xFFFFFFFF, InProgram, AtStart, srWhole};
}
inline TSignature FirstWord(uint16_t V, TArcType InProgram, TArcType AtStart,
                            TSignatureRank R = srFirstWord) {
    return {V, 0xFFFF, InProgram, AtStart, R};
}
inline TSignature NotAtImageEnd(TSignature S) {
    S.AtImageEnd = false;
    return S;
}
inline TSignature Special(uint32_t V, uint32_t Mask, TSignatureRank R,
                          TArcType (*Decide)(TArcDetector&, int)) {
    return {V, Mask, atUnknown, atUnknown, R, Decide};
}
