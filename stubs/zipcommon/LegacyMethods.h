// The PKZIP 1.x methods -- shrunk (1), reduced with factors 1-4 (2-5) and imploded (6) --
// through the engine's decoders. Kept apart from the rest of the zip stand-ins' code so
// that the self-extractor, which travels on its own, links this and the decoders alone.
#pragma once
#include "archive/codec/aeDecodeIo.h"

#include <cstdint>

namespace zipstub {

bool isLegacyMethod(uint16_t method);

// Decodes one entry's data of a legacy `method` from `src` into `sink`, stopping at `size`
// bytes (imploding reads its dictionary and tree choice from the general-purpose `flags`).
// A method that is not legacy gives Corrupt.
ae::DecodeResult decodeLegacy(ae::DecodeSource& src, ae::DecodeSink& sink, uint16_t method, uint16_t flags,
                              int64_t size);

} // namespace zipstub
