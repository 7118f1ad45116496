// The LZH decoder wired to an extractor's block reader and writer.
#include "archive/aeLzhEntry.h"

#include "archive/aeEntryIo.h"
#include "archive/aeMsgs.h"

// Builds the archive reader, its buffer and the output sink around one entry. It runs the LZH
// decoder inside a try block. A decode failure or a caught exception leaves ok false, and then the
// CRC register is overwritten.
bool DecodeLzhEntry(TUnBase& Ex, int& InHandle, TStream* InStream, int OutHandle, TStream* OutStream,
                    const ae::LzhParams& Params, std::int64_t Packed, std::int64_t Unpacked,
                    std::uint32_t ExpectedCrc, const std::string& Name) {
    ae::EntrySource src{Ex, InHandle, InStream, Packed, Params.decrypts()};
    ae::InputBuffer in{src, 32768};
    ae::EntrySink sink{Ex, OutHandle, OutStream, Unpacked, Params.checkMode};
    bool ok = false;
    try {
        // A negative Unpacked is clamped to 0 before the cast, so -1 reaches the decoder as size 0
        // and not as 2^64-1.
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, Unpacked));
        const ae::DecodeResult r = ae::LzhDecode(in, sink, Params, size);
        ok = r.ok();
        // A cancelled run reports nothing; the False result alone ends the entry.
        if (!ok && !Ex.Cancel())
            Ex.ReportError(Name, "", "0", r.status == ae::DecodeStatus::Corrupt ? r.msg : kMsgReadError);
    } catch (const E_RAISE& e) {
        Ex.ReportCaught(e, Name);
    }
    if (!ok) {
        auto& ctx = Ex.Ctx();
        // Each store flips the lowest bit of the expected value (the 32-bit one also inverted), so
        // the caller's check after the call fails.
        if (Params.checkMode == 16)
            ctx.Crc16Value = static_cast<std::uint16_t>(ExpectedCrc ^ 1u);
        else
            ctx.Crc32Value = ~ExpectedCrc ^ 1u;
    }
    return ok;
}
