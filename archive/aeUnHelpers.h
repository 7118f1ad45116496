// Small pieces the LHA and ARJ extractors share: header bytes read at any offset of the
// open archive (aeHeaderReader.h), and one entry run through a stream decoder of their own
// (-lh1-, ARJ method 4) with the same reporting as the shared LZH decoder's entries.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/codec/aeDecodeIo.h"
#include "archive/aeEntryIo.h"
#include "archive/aeHeaderReader.h"
#include "archive/aeHeaders.h"
#include "archive/aeMsgs.h"
#include "archive/aeUnBase.h"
#include "platform/fileio.h"

// Runs Decode(InputBuffer&, DecodeSink&, size) over the entry's Packed bytes from the
// handle's position. A damaged or short stream and a failed write are reported and give
// False (the run goes on); the caller checks the CRC register itself.
template <class Decoder>
bool DecodeOwnEntry(TUnBase& Ex, int& InHandle, int OutHandle, TStream* OutStream, bool Decrypt, int CrcMode,
                    int64_t Packed, int64_t Unpacked, const std::string& Name, Decoder Decode) {
    ae::EntrySource src{Ex, InHandle, nullptr, Packed, Decrypt};
    ae::InputBuffer in{src, 32768};
    ae::EntrySink sink{Ex, OutHandle, OutStream, Unpacked, CrcMode};
    try {
        const ae::DecodeResult r = Decode(in, sink, static_cast<uint64_t>(std::max<int64_t>(0, Unpacked)));
        if (r.ok() && sink.produced() == static_cast<uint64_t>(Unpacked)) return true;
        if (!Ex.Cancel())
            Ex.ReportError(Name, "", "0", r.status == ae::DecodeStatus::Corrupt ? r.msg : kMsgReadError);
    } catch (const E_RAISE& e) {
        Ex.ReportCaught(e, Name);
    }
    return false;
}
