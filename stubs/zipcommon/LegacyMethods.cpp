/*
 * Routes the PKZIP 1.x methods to the engine's decoders: 1 unshrinks, 6 explodes using the entry's
 * flags, and 2 to 5 unreduce with factor method minus 1 (3 gives 2). A negative size asks for 0
 * bytes, and other methods give Corrupt.
 */
#include "stubs/zipcommon/LegacyMethods.h"

#include "archive/codec/aeExplode.h"
#include "archive/codec/aeUnshrink.h"

#include <algorithm>

namespace zipstub {

bool isLegacyMethod(uint16_t method) {
    return method >= 1 && method <= 6;
}

ae::DecodeResult decodeLegacy(ae::DecodeSource& src, ae::DecodeSink& sink, uint16_t method, uint16_t flags,
                              int64_t size) {
    ae::InputBuffer in(src);
    const auto want = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    if (method == 1) return ae::Unshrink(in, sink, want);
    if (method == 6) return ae::Explode(in, sink, flags, want);
    if (method >= 2 && method <= 5) return ae::Unreduce(in, sink, static_cast<unsigned>(method - 1), want);
    ae::DecodeResult r;
    r.status = ae::DecodeStatus::Corrupt;
    r.msg = ae::kMsgUnsupportedMethod;
    return r;
}

} // namespace zipstub
