/*
 * Builds the format registry once, from the row functions in a fixed order, and derives every
 * lookup from it. Each table is a function-local static built on its first call and kept for the
 * run: the rows, the signatures sorted by rank, the scan marks grouped by first byte, and type
 * masks unioned from the capability cells. All of them read Formats(), so row order settles ties:
 * FindFormat takes the first row whose types hold the type, and signatures of equal rank keep row
 * order. Writers come from the serving row's factory.
 */
#include "archive/aeFormats.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "archive/aeCompBase.h"

// The rows in the order detection and the front-ends meet them; each is defined in its
// format's folder (archive/format/<format>/).
TFormatRow ZipRow();
TFormatRow JarRow();
TFormatRow GzipRow();
TFormatRow TarRow();
TFormatRow LhaRow();
TFormatRow ArjRow();
TFormatRow RarRow();
TFormatRow AceRow();
TFormatRow CabRow();
TFormatRow ZooRow();
TFormatRow HaRow();
TFormatRow ArcRow();
TFormatRow PakRow();
TFormatRow BhRow();
TFormatRow MsgzRow();
TFormatRow UueRow();

namespace {

std::vector<TFormatRow> MakeRows() {
    std::vector<TFormatRow> r;
    // This list's order becomes Formats() order, which decides FindFormat's first match and the
    // order of equal-rank signatures.
    for (TFormatRow (*row)() : {ZipRow, JarRow, GzipRow, TarRow, LhaRow, ArjRow, RarRow, AceRow, CabRow,
                                ZooRow, HaRow, ArcRow, PakRow, BhRow, MsgzRow, UueRow})
        r.push_back(row());
    return r;
}

// The union over the rows of a capability cell (each limited to its row's types).
TArcTypes RowTypes(TArcTypes TFormatRow::*Cell) {
    TArcTypes t = 0;
    // Masking with Types turns a kAllTypes cell into exactly the row's types: a cell of kAllTypes
    // in a row with Types 0b0110 adds 0b0110.
    for (const TFormatRow& f : Formats()) t |= f.*Cell & f.Types;
    return t;
}

} // namespace

const char* const kUnsupportedMethod = "Unsupported";

std::string PickMethodName(int Code, std::initializer_list<std::pair<int, const char*>> Table,
                           const char* Other) {
    // With duplicate codes in Table, the first pair wins.
    for (const auto& [c, n] : Table)
        if (c == Code) return n;
    return Other;
}

const std::vector<TFormatRow>& Formats() {
    static const std::vector<TFormatRow> rows = MakeRows();
    return rows;
}

const TFormatRow* FindFormat(TArcType Type) {
    for (const TFormatRow& f : Formats())
        if (InArcTypes(f.Types, Type)) return &f;
    return nullptr;
}

const TFormatRow& FormatOf(TArcType Type) {
    // A default row has empty cells and null factories, so callers can read its fields without
    // checking for null.
    static const TFormatRow none;
    const TFormatRow* f = FindFormat(Type);
    return f ? *f : none;
}

const std::vector<const TSignature*>& SignaturesByRank() {
    static const std::vector<const TSignature*> sigs = [] {
        std::vector<const TSignature*> v;
        for (const TFormatRow& f : Formats())
            for (const TSignature& g : f.Signatures) v.push_back(&g);
        // The stable sort keeps row order within a rank; the pointers stay valid because the
        // static rows never change.
        std::stable_sort(v.begin(), v.end(),
                         [](const TSignature* a, const TSignature* b) { return a->Rank < b->Rank; });
        return v;
    }();
    return sigs;
}

const TSignature* MatchSignature(uint32_t S) {
    for (const TSignature* g : SignaturesByRank())
        if ((S & g->Mask) == g->Value) return g;
    return nullptr;
}

const std::array<std::vector<const TScanMark*>, 256>& ScanMarksByFirstByte() {
    static const std::array<std::vector<const TScanMark*>, 256> marks = [] {
        std::array<std::vector<const TScanMark*>, 256> a;
        for (const TFormatRow& f : Formats())
            for (const TScanMark& m : f.ScanMarks) a[m.First].push_back(&m);
        return a;
    }();
    return marks;
}

TArcTypes RowsOutsideLibraryTypes() {
    static const TArcTypes t = [] {
        TArcTypes v = 0;
        for (const TFormatRow& f : Formats())
            if (f.OutsideLibrary) v |= f.Types;
        return v;
    }();
    return t;
}
TArcTypes RowsExtractableTypes() {
    static const TArcTypes t = RowTypes(&TFormatRow::Extracts);
    return t;
}
TArcTypes RowsWritableTypes() {
    static const TArcTypes t = RowTypes(&TFormatRow::Writes);
    return t;
}
TArcTypes RowsTestableTypes() {
    static const TArcTypes t = RowTypes(&TFormatRow::Tests);
    return t;
}

std::unique_ptr<TCompBase> CreateWriter(TArcType Type) {
    const TFormatRow* f = FindFormat(Type);
    // Null when no row serves Type or when the serving row has no writer factory.
    return f && f->NewWriter ? f->NewWriter(Type) : nullptr;
}
