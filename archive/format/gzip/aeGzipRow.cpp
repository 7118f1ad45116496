// The gzip format's registration row: its types, capabilities, detection marks and factories.
#include "archive/aeBase.h"
#include "archive/aeCompBase.h"
#include "archive/format/aeFormatRow.h"
#include "archive/format/gzip/aeGZip.h"
#include "archive/format/gzip/aeGzHeader.h"
#include "archive/format/gzip/aeGzipHeaders.h"
#include "archive/format/gzip/aeGzipWalk.h"
#include "archive/format/gzip/aeUnGZIP.h"

namespace {

// Each gzip extractor gets its own tar extractor.
std::unique_ptr<TUnBase> NewGzipExtractor(TArcType) {
    // A .tar.gz unpacks its tar in the same run.
    auto g = std::make_unique<TUnGZIP>();
    // This lets RunTar hand a decompressed tar to that private TUnTAR, with this extractor's
    // callbacks and settings copied onto it.
    g->UseOwnTar();
    return g;
}

} // namespace

TFormatRow GzipRow() {
    // Each signature is the file's first little-endian word, so the bytes 1F 8B appear as 0x8B1F.
    // The lister walk, the method names, the TUnGZIP extractor and the TGZip writer come from the
    // factories named here.
    return {.Name = "gzip",
            .Types = ArcBit(atGZip),
            .Extracts = kAllTypes,
            .Writes = kAllTypes,
            .Tests = kAllTypes,
            .Signatures = {FirstWord(0x1E1F, atUnsupported, atGZip), FirstWord(0x2125, atUnsupported, atGZip),
                           FirstWord(0x8B1F, atUnsupported, atGZip), FirstWord(0x9D1F, atUnsupported, atGZip),
                           FirstWord(0x9E1F, atUnsupported, atGZip),
                           FirstWord(0xA01F, atUnsupported, atGZip)},
            .PackerKind = 3,
            .NewWalk = NewGzipWalk,
            .MethodName = GzipMethods,
            .NewExtractor = NewGzipExtractor,
            .NewWriter = NewWr<TGZip>};
}
