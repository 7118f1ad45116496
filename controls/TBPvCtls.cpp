/*
 * Provides a flat-framed line edit, cached per-state button glyph images, a layout routine for
 * glyph, caption and dropdown arrow, and a tool bar button that combines them. A button's
 * TButtonGlyph cuts its image from a glyph strip or from a TPvImageList entry and builds one
 * pixmap per button state. Those pixmaps are kept in TGlyphList slots that a process-wide
 * TGlyphCache shares by image size. When painting, TToolbarButtonPv draws its edges, asks
 * LayOutButtonContent where the glyph, text and arrow go, then draws them. File-level globals hold
 * shared state: the hot (hovered) button and its polling timer, a dither bitmap, the glyph cache
 * and the registered flat-edit classes, each with a live-instance count that decides when it is
 * freed.
 */
#include "controls/TBPvCtls.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace {
// The list is a function-local static, so it is built on first use whatever order other globals
// are initialised in. It holds the classes whose instances count as flat edits.
std::vector<const QMetaObject*>& flatEditClasses() {
    static std::vector<const QMetaObject*> list;
    return list;
}
// Counts live TEditPv objects: the class stays registered while at least one exists.
int editPvInstances = 0;
} // namespace

// Registers a class once; adding it again has no effect.
void AddFlatEditClass(const QMetaObject* cls) {
    auto& l = flatEditClasses();
    if (std::find(l.begin(), l.end(), cls) == l.end()) l.push_back(cls);
}

// Removes every occurrence of the class; an unregistered class leaves the list unchanged.
void RemoveFlatEditClass(const QMetaObject* cls) {
    auto& l = flatEditClasses();
    l.erase(std::remove(l.begin(), l.end(), cls), l.end());
}

const std::vector<const QMetaObject*>& FlatEditClasses() {
    return flatEditClasses();
}

// True when o's class inherits any registered class, so subclasses count too; null gives false.
// paintEvent uses this to tell whether focus sits in another flat edit.
bool IsFlatEditClassInstance(const QObject* o) {
    if (!o) return false;
    for (const QMetaObject* cls : flatEditClasses())
        if (o->metaObject()->inherits(cls)) return true;
    return false;
}

TEditPv::TEditPv(QWidget* parent) : TFlatHover<QLineEdit>(parent) {
    // The first instance registers the class and the destructor's last decrement removes it, so
    // the registry tracks whether any TEditPv is alive.
    if (editPvInstances++ == 0) AddFlatEditClass(&TEditPv::staticMetaObject);
    // When FlatBaseStyle returns null the widget keeps its default style.
    if (QStyle* s = FlatBaseStyle()) setStyle(s);
    setFrame(false);
    // The client area is the window less three pixels on every side.
    setContentsMargins(3, 3, 3, 3);
    setAttribute(Qt::WA_Hover);
    resize(width(), 19);
    // The fixed height from AdjustHeight replaces the 19 set just above; with a 13-pixel font the
    // two agree (13 + 6 = 19).
    AdjustHeight();
}

TEditPv::~TEditPv() {
    if (--editPvInstances == 0) RemoveFlatEditClass(&TEditPv::staticMetaObject);
}

// Recomputes the fixed height so it follows the font the widget has now.
void TEditPv::Loaded() {
    AdjustHeight();
}

void TEditPv::AdjustHeight() {
    // Six extra pixels give the three-pixel margin above and below the text set in the
    // constructor; a 15-pixel font gives 21.
    const int h = QFontMetrics(font()).height() + 6;
    setFixedHeight(h);
}

void TEditPv::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    QPainter p(this);
    // The frame is in the system colours, whatever colour the edit itself has.
    const QPalette pal = QApplication::palette(this);
    QRect r = rect();
    // The plain look applies when disabled, or when unfocused and either the mouse is outside or
    // focus is in another flat edit. So hovering one edit while another flat edit has focus leaves
    // the hovered one plain, and only the focused edit looks sunken.
    const bool idle =
        !isEnabled() ||
        (!hasFocus() && (!MouseInside() || IsFlatEditClassInstance(QApplication::focusWidget())));
    if (idle) {
        // Three one-pixel rings, each r.adjust moving one pixel inward: two in the face colour,
        // the innermost in the window colour.
        FrameRect(p, r, pal.color(QPalette::Button));
        r.adjust(1, 1, -1, -1);
        FrameRect(p, r, pal.color(QPalette::Button));
        r.adjust(1, 1, -1, -1);
        FrameRect(p, r, pal.color(QPalette::Base));
    } else {
        // Sunken look: outer sunken edge, then face colour along the left and top of the second
        // ring, then the bottom-right inner edge, and a window-colour ring innermost.
        DrawSunkenOuter(p, r, pal, esRect);
        r.adjust(1, 1, -1, -1);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), pal.color(QPalette::Button));
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), pal.color(QPalette::Button));
        DrawSunkenInner(p, r, pal, esBottomRight);
        r.adjust(1, 1, -1, -1);
        FrameRect(p, r, pal.color(QPalette::Base));
    }
}

void TEditPv::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        AdjustHeight();
        break;
    case QEvent::EnabledChange: {
        // The window colour while enabled, the face colour while not.
        QPalette pal = palette();
        // Only Base is replaced, in a copy of the current palette, so other colours set on the
        // widget stay.
        pal.setColor(QPalette::Base,
                     QApplication::palette(this).color(isEnabled() ? QPalette::Base : QPalette::Button));
        setPalette(pal);
        update();
        break;
    }
    default:
        break;
    }
}

// ================================================================ image lists and glyphs

TPvImageList::TPvImageList(int width, int height, QObject* parent)
    : QObject(parent), FWidth(std::max(0, width)), FHeight(std::max(0, height)) {}

// Images are scaled to the list size unless null or the list size is zero in either direction. The
// new image's index is returned: an empty list gives 0.
int TPvImageList::Add(const QPixmap& image) {
    QPixmap p = image;
    if (!p.isNull() && p.size() != QSize(FWidth, FHeight) && FWidth > 0 && FHeight > 0)
        p = p.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.push_back(p);
    emit Changed();
    return int(FImages.size()) - 1;
}

// An out-of-range index is ignored, and the image is stored unscaled, unlike Add.
void TPvImageList::Replace(int index, const QPixmap& image) {
    if (index < 0 || index >= Count()) return;
    FImages[size_t(index)] = image;
    emit Changed();
}

// An out-of-range index gives a null pixmap, which GlyphSize and StateImage treat as no image.
QPixmap TPvImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return QPixmap();
    return FImages[size_t(index)];
}

void TPvImageList::Clear() {
    FImages.clear();
    emit Changed();
}

// Reuses the lowest freed slot before growing: with used flags [true, false, true] it returns 1;
// with all used it appends and returns the new last index. FCount counts used slots.
int TGlyphList::Allocate() {
    for (size_t i = 0; i < FUsed.size(); ++i)
        if (!FUsed[i]) {
            FUsed[i] = true;
            ++FCount;
            return int(i);
        }
    FUsed.push_back(true);
    FImages.emplace_back();
    ++FCount;
    return int(FUsed.size()) - 1;
}

void TGlyphList::Add(int index, const QImage& image, const QImage& mask) {
    // Throws when the image is smaller than the list size in either direction; only the top-left
    // FWidth by FHeight part is kept.
    if (image.width() < FWidth || image.height() < FHeight) throw EInvalidOperation("Ungültige Bildgröße");
    // The index must already exist, that is, come from Allocate.
    if (index < 0 || index >= int(FImages.size())) throw EInvalidOperation("Bild kann nicht ersetzt werden");
    QImage out = image.copy(0, 0, FWidth, FHeight).convertToFormat(QImage::Format_ARGB32);
    // Mask pixels lighter than mid grey make the image pixel fully transparent; a mask smaller
    // than the list affects only the overlapping area.
    if (!mask.isNull())
        for (int y = 0; y < FHeight && y < mask.height(); ++y)
            for (int x = 0; x < FWidth && x < mask.width(); ++x)
                if (qGray(mask.pixel(x, y)) > 127) out.setPixel(x, y, 0);
    FImages[size_t(index)] = QPixmap::fromImage(out);
}

// Like Add, but transparency comes from a key colour: pixels whose RGB equals maskColor's RGB,
// alpha ignored, become fully transparent.
void TGlyphList::AddMasked(int index, const QImage& image, QRgb maskColor) {
    if (image.width() < FWidth || image.height() < FHeight) throw EInvalidOperation("Ungültige Bildgröße");
    if (index < 0 || index >= int(FImages.size())) throw EInvalidOperation("Bild kann nicht ersetzt werden");
    QImage out = image.copy(0, 0, FWidth, FHeight).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            if ((out.pixel(x, y) & 0xFFFFFF) == (maskColor & 0xFFFFFF)) out.setPixel(x, y, 0);
    FImages[size_t(index)] = QPixmap::fromImage(out);
}

void TGlyphList::Delete(int index) {
    // An out-of-range or already free index is ignored, so FCount is never decremented twice for
    // one slot.
    if (index < 0 || index >= int(FUsed.size()) || !FUsed[size_t(index)]) return;
    FUsed[size_t(index)] = false;
    // The slot stays in the vectors, so indexes held for other slots remain valid.
    FImages[size_t(index)] = QPixmap();
    --FCount;
}

namespace {
// Created lazily by StateImage and deleted with the last TButtonGlyph, if it is empty by then.
TGlyphCache* gGlyphCache = nullptr;
int gGlyphCount = 0;
} // namespace

TGlyphCache* GlyphCache() {
    return gGlyphCache;
}

// Searches newest first for a list of the exact size and creates one when none matches; the cache
// owns every list through unique_ptr, callers get raw pointers.
TGlyphList* TGlyphCache::Get(int width, int height) {
    for (auto it = FLists.rbegin(); it != FLists.rend(); ++it)
        if ((*it)->Width() == width && (*it)->Height() == height) return it->get();
    FLists.push_back(std::make_unique<TGlyphList>(width, height));
    return FLists.back().get();
}

void TGlyphCache::Return(TGlyphList* list) {
    // A list that still has used slots stays, since other glyphs may share it; null is ignored.
    if (!list || list->Count() != 0) return;
    FLists.erase(std::remove_if(FLists.begin(), FLists.end(),
                                [&](const std::unique_ptr<TGlyphList>& l) { return l.get() == list; }),
                 FLists.end());
}

TButtonGlyph::TButtonGlyph() {
    // Counts live glyphs for the cache's lifetime. Every state slot starts at -1, meaning no
    // cached image.
    ++gGlyphCount;
    for (auto& row : FIndexes)
        for (int& i : row) i = -1;
}

TButtonGlyph::~TButtonGlyph() {
    // Disconnecting first keeps a later Changed signal from the image list from calling into this
    // destroyed object.
    QObject::disconnect(FListLink);
    Invalidate();
    if (--gGlyphCount == 0 && gGlyphCache && gGlyphCache->Empty()) {
        delete gGlyphCache;
        gGlyphCache = nullptr;
    }
}

// k = 0 is the normal-state list and k = 1 the disabled list. Each slot is freed, the list is
// handed back so the cache can drop it when empty, and the pointers are cleared so the next
// StateImage rebuilds from scratch.
void TButtonGlyph::Invalidate() {
    for (int k = 0; k < 2; ++k) {
        for (int& i : FIndexes[k]) {
            if (i >= 0 && FLists[k]) FLists[k]->Delete(i);
            i = -1;
        }
        if (FLists[k] && gGlyphCache) gGlyphCache->Return(FLists[k]);
        FLists[k] = nullptr;
    }
}

void TButtonGlyph::SetGlyph(const QPixmap& glyph) {
    Invalidate();
    FGlyph = glyph;
    const int w = glyph.width(), h = glyph.height();
    // The strip is split into square cells only when its width is a whole multiple of its height
    // from 1 to 5. A 64x16 strip gives 4 cells; 60x16 (not a multiple) and 96x16 (ratio 6) both
    // give 1.
    if (h > 0 && w % h == 0 && w / h < 6 && w / h > 0)
        FNumGlyphs = w / h;
    else
        FNumGlyphs = 1;
    if (OnChange) OnChange();
}

void TButtonGlyph::SetGlyphMask(const QPixmap& mask) {
    Invalidate();
    FGlyphMask = mask;
    if (OnChange) OnChange();
}

void TButtonGlyph::SetImages(TPvImageList* list) {
    // Setting the same list again does nothing, not even a change notification.
    if (FImages == list) return;
    QObject::disconnect(FListLink);
    Invalidate();
    FImages = list;
    if (list)
        FListLink = QObject::connect(list, &TPvImageList::Changed, [this] {
            Invalidate();
            if (OnChange) OnChange();
        });
    // An image list always means one cell; clearing the list keeps the earlier cell count.
    FNumGlyphs = list ? 1 : FNumGlyphs;
    if (OnChange) OnChange();
}

void TButtonGlyph::SetImageIndex(int index) {
    if (FImageIndex == index) return;
    FImageIndex = index;
    // Without an image list the index is only stored: the strip path never reads it.
    if (FImages) {
        Invalidate();
        if (OnChange) OnChange();
    }
}

void TButtonGlyph::SetNumGlyphs(int n) {
    // Clamped to 1..5, and forced to 1 with an image list: SetNumGlyphs(9) gives 5.
    n = std::clamp(n, 1, 5);
    if (FImages) n = 1;
    if (FNumGlyphs == n) return;
    Invalidate();
    FNumGlyphs = n;
    if (OnChange) OnChange();
}

void TButtonGlyph::SetOldDisabledStyle(bool on) {
    if (FOldDisabledStyle == on) return;
    Invalidate();
    FOldDisabledStyle = on;
    if (OnChange) OnChange();
}

// With an image list, the list's size if the index is valid, otherwise 0x0; with a strip, one
// cell: 64x16 over 4 cells gives 16x16. A zero size makes StateImage return a null pixmap.
QSize TButtonGlyph::GlyphSize() const {
    if (FImages) {
        if (FImageIndex < 0 || FImageIndex >= FImages->Count()) return QSize(0, 0);
        if (FImages->Width() <= 0 || FImages->Height() <= 0) return QSize(0, 0);
        return QSize(FImages->Width(), FImages->Height());
    }
    if (FGlyph.width() <= 0 || FGlyph.height() <= 0) return QSize(0, 0);
    const int w = FGlyph.width() / std::max(1, FNumGlyphs);
    if (w <= 0) return QSize(0, 0);
    return QSize(w, FGlyph.height());
}

QImage TButtonGlyph::Source(int index) const {
    const QSize s = GlyphSize();
    // An image-list entry is used whole whatever state index is asked for.
    if (FImages) return FImages->Image(FImageIndex).toImage().convertToFormat(QImage::Format_ARGB32);
    // A state index past the last cell falls back to the first cell: index 3 on a 2-cell strip
    // uses cell 0.
    if (index >= FNumGlyphs) index = 0;
    return FGlyph.toImage()
        .copy(index * s.width(), 0, s.width(), s.height())
        .convertToFormat(QImage::Format_ARGB32);
}

// The explicit transparency of an image: white where transparent; null when there is none.
QImage TButtonGlyph::SourceMask(int index) const {
    const QSize s = GlyphSize();
    // For image-list entries the mask is derived from alpha: below 128 counts as transparent
    // (white), otherwise opaque (black).
    if (FImages) {
        const QImage img = Source(index);
        // No alpha channel means no mask, and StateImage then falls back to other transparency
        // rules.
        if (!img.hasAlphaChannel()) return QImage();
        QImage m(img.size(), QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                m.setPixel(x, y, qAlpha(img.pixel(x, y)) < 128 ? 0xFFFFFF : 0);
        return m;
    }
    // Strip glyphs without a separate mask get no mask; the mask strip is cut with the same cell
    // arithmetic as the glyph.
    if (FGlyphMask.isNull()) return QImage();
    if (index >= FNumGlyphs) index = 0;
    return FGlyphMask.toImage()
        .copy(index * s.width(), 0, s.width(), s.height())
        .convertToFormat(QImage::Format_RGB32);
}

// Builds, caches and returns the image for one state. Disabled images live in their own list (k =
// 1); the state's numeric value selects both the cache slot and the strip cell.
QPixmap TButtonGlyph::StateImage(TButtonState state, const QPalette& pal) {
    const QSize s = GlyphSize();
    if (s.isEmpty()) return QPixmap();
    const int k = state == bsDisabled ? 1 : 0;
    int& slot = FIndexes[k][state];
    // A cached slot is returned as is until Invalidate clears it, which palette changes and glyph
    // setters trigger.
    if (slot >= 0 && FLists[k]) return FLists[k]->Image(slot);
    if (!gGlyphCache) gGlyphCache = new TGlyphCache;
    // The disabled list is one pixel larger each way to hold the embossed highlight drawn one
    // pixel down-right: a 16x16 glyph gives a 17x17 list.
    const QSize ls = k ? s + QSize(1, 1) : s;
    if (!FLists[k]) FLists[k] = gGlyphCache->Get(ls.width(), ls.height());
    TGlyphList* list = FLists[k];
    const int index = state;
    const QImage src = Source(index);
    const QImage mask = SourceMask(index);
    // The transparent colour: the bottom-left pixel.
    const QRgb transparent = src.isNull() ? 0 : src.pixel(0, src.height() - 1);
    // The slot is recorded before building, so a failed Add throws with the slot already counted
    // as used.
    const int at = list->Allocate();
    slot = at;
    const QRgb face = pal.color(QPalette::Button).rgb(), hi = pal.color(QPalette::Light).rgb(),
               sh = pal.color(QPalette::Dark).rgb();
    // Transparency order: an explicit mask first, then alpha for image-list entries, then a match
    // with the bottom-left key colour.
    auto isTransparent = [&](int x, int y) {
        if (!mask.isNull()) return qGray(mask.pixel(x, y)) > 127;
        if (FImages) return qAlpha(src.pixel(x, y)) < 128;
        return (src.pixel(x, y) & 0xFFFFFF) == (transparent & 0xFFFFFF);
    };
    if (state != bsDisabled) {
        // With an image list and no derived mask, Add keeps the source's alpha because the ARGB32
        // conversion preserves it.
        if (!mask.isNull() || FImages)
            list->Add(at, src, mask);
        else
            list->AddMasked(at, src, transparent);
        return list->Image(at);
    }
    QImage out(ls, QImage::Format_ARGB32);
    out.fill(0);
    if (FNumGlyphs >= 2 && !FImages) {
        // Its own disabled image: white becomes the highlight, grey the shadow.
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) {
                if (isTransparent(x, y)) continue;
                const QRgb c = src.pixel(x, y) & 0xFFFFFF;
                // Pixels of any other colour keep their colour and are made fully opaque.
                out.setPixel(x, y, c == 0xFFFFFF ? hi : c == 0x808080 ? sh : (0xFF000000u | c));
            }
    } else {
        // Generated: the dark pixels drawn embossed, highlight one pixel down-right, shadow on top.
        auto marked = [&](int x, int y) {
            const QRgb c = src.pixel(x, y) & 0xFFFFFF;
            // The old style embosses only non-transparent dark pixels, grey below 128.
            if (FOldDisabledStyle) return !isTransparent(x, y) && (c == 0 || qGray(c) < 128);
            // The default style embosses every pixel that is not white, not the light grey C0C0C0
            // and not transparent.
            return !(c == 0xFFFFFF || c == 0xC0C0C0 || isTransparent(x, y));
        };
        // The canvas starts in the face colour so that afterwards any pixel not still
        // face-coloured was painted by one of the two passes.
        QImage canvas(ls, QImage::Format_RGB32);
        canvas.fill(face);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (marked(x, y)) canvas.setPixel(x + 1, y + 1, hi);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (marked(x, y)) canvas.setPixel(x, y, sh);
        // Only pixels that differ from the face colour are copied, made opaque; a highlight or
        // shadow equal to the face colour is lost.
        for (int y = 0; y < ls.height(); ++y)
            for (int x = 0; x < ls.width(); ++x)
                if ((canvas.pixel(x, y) & 0xFFFFFF) != (face & 0xFFFFFF))
                    out.setPixel(x, y, canvas.pixel(x, y) | 0xFF000000u);
    }
    // The disabled image carries its transparency in alpha already, so no mask is passed.
    list->Add(at, out, QImage());
    return list->Image(at);
}

// ================================================================ content layout

TButtonContentLayout LayOutButtonContent(const TButtonContentParams& p) {
    // Places glyph, text and dropdown arrow inside p.Client. In the side-by-side case items run
    // along x and are centred on y; otherwise they stack along y and are centred on x.
    TButtonContentLayout out;
    const QRect R = p.Client;
    const QSize g = p.GlyphSize.isEmpty() ? QSize(0, 0) : p.GlyphSize;
    const bool hasGlyph = g.width() > 0 && g.height() > 0;
    const int a = p.ArrowWidth;
    // Without a glyph the layout is always side by side.
    const bool beside = p.Layout == blGlyphLeft || p.Layout == blGlyphRight || !hasGlyph;
    int spacing = p.Spacing, margin = p.Margin;
    // The text's size.
    QSize t(0, 0);
    // Text is measured only when a measuring callback exists. The width offered excludes the arrow
    // when side by side, and with word wrap also the glyph, the spacing and two margins, each -1
    // standing for 4. Client 100, glyph 16, both -1: 100 - 16 - 4 - 8 = 72.
    if (p.HasText && p.MeasureText) {
        int w = R.width() - (beside ? a : 0);
        if (p.WordWrap) {
            if (beside && hasGlyph) w -= g.width() + (spacing == -1 ? 4 : spacing);
            const int m = margin == -1 ? (spacing == -1 ? 4 : spacing) : margin;
            w -= 2 * m;
        }
        t = p.MeasureText(std::max(0, w));
    }
    const bool hasText = t.width() > 0 && t.height() > 0;
    QPoint gp, tp;
    int arrowX = 0;
    if (beside) {
        // Centring rounds up: a 20-pixel client and 16-pixel glyph give y = (20 - 16 + 1) / 2 = 2.
        gp.setY((R.height() - g.height() + 1) / 2);
        tp.setY((R.height() + 1 - t.height()) / 2);
    } else {
        gp.setX((R.width() - g.width() - a + 1) / 2);
        tp.setX((R.width() + 1 - t.width()) / 2);
        // When stacked, the arrow follows the glyph if there is one, else the text.
        arrowX = hasGlyph ? gp.x() + g.width() : tp.x() + t.width();
    }
    // With only a glyph or only text there is nothing to space, so spacing becomes 0, even when it
    // was -1.
    if (!hasText || !hasGlyph) spacing = 0;
    const int extent = beside ? R.width() : R.height();
    const int ge = beside ? g.width() : g.height();
    const int te = beside ? t.width() : t.height();
    const int ae = beside ? a : 0;
    // -1 values are derived from the space left. Both -1: extent 100, glyph 16, text 40, no arrow
    // gives margin = spacing = 44 / 3 = 14. Margin alone -1 with spacing 4 centres the block: (100
    // - 60 + 1) / 2 = 20. Spacing alone -1 with margin 4: (100 - 4 - 16 - 40) / 2 = 20.
    if (margin == -1) {
        if (spacing == -1) {
            margin = spacing = (extent - (ge + te + ae)) / 3;
        } else {
            margin = (extent - (ge + spacing + te + ae) + 1) / 2;
        }
    } else if (spacing == -1) {
        spacing = ((extent - margin - ge - ae) - te) / 2;
    }
    TButtonLayout layout = p.Layout;
    // A top or bottom layout without a glyph falls back to glyph-left.
    if (!hasGlyph && (layout == blGlyphTop || layout == blGlyphBottom)) layout = blGlyphLeft;
    switch (layout) {
    case blGlyphLeft:
        gp.setX(margin);
        tp.setX(margin + g.width() + spacing);
        arrowX = tp.x() + t.width();
        break;
    case blGlyphRight:
        // Glyph-right works from the right edge: margin, then the arrow, then the glyph, then
        // spacing and the text to its left.
        arrowX = R.width() - margin - a;
        gp.setX(arrowX - g.width());
        tp.setX(gp.x() - spacing - t.width());
        break;
    case blGlyphTop:
        // Top and bottom layouts set only y; the x positions come from the centring above.
        gp.setY(margin);
        tp.setY(margin + g.height() + spacing);
        break;
    case blGlyphBottom:
        gp.setY(R.height() - margin - g.height());
        tp.setY(gp.y() - spacing - t.height());
        break;
    }
    ++arrowX;
    // The arrow is three rows high, so it is centred on the glyph, or on the text without one.
    const int arrowY = hasGlyph ? gp.y() + (g.height() - 3) / 2 : tp.y() + (t.height() - 3) / 2;
    // Every result is shifted by the client's top-left plus the pressed offset.
    const QPoint o = R.topLeft() + p.Offset;
    out.Glyph = gp + o;
    out.Text = QRect(tp + o, t);
    out.Arrow = QPoint(arrowX, arrowY) + o;
    return out;
}

// ================================================================ action link

TToolbarButtonPvActionLink::TToolbarButtonPvActionLink(TToolbarButtonPv* client, QAction* action)
    : QObject(client), FClient(client), FAction(action) {
    // Any change to the action reapplies all its properties, overwriting the button's own;
    // destroying the action detaches the button.
    connect(action, &QAction::changed, this, [this] { ActionChange(false); });
    connect(action, &QObject::destroyed, this, [this] { FClient->SetAction(nullptr); });
}

bool TToolbarButtonPvActionLink::IsCheckedLinked() const {
    // Each Is...Linked test is true when the button's value currently matches the action's.
    return FAction && FAction->isChecked() == FClient->Down();
}
bool TToolbarButtonPvActionLink::IsHelpContextLinked() const {
    return FAction && FAction->property("HelpContext").toInt() == FClient->HelpContext;
}
bool TToolbarButtonPvActionLink::IsImageIndexLinked() const {
    return FAction && FAction->property("ImageIndex").toInt() == FClient->ImageIndex();
}

// With checkDefaults (first link) only button values still at their defaults are filled: not down,
// help context 0, image index -1, empty caption or tooltip. Enabled and visible are always copied;
// HelpContext and ImageIndex only when the action has a property of that name.
void TToolbarButtonPvActionLink::ActionChange(bool checkDefaults) {
    if (!FAction) return;
    TToolbarButtonPv* b = FClient;
    if (!checkDefaults || !b->Down()) b->SetDown(FAction->isChecked());
    const QVariant help = FAction->property("HelpContext");
    if (help.isValid() && (!checkDefaults || b->HelpContext == 0)) b->HelpContext = help.toInt();
    const QVariant image = FAction->property("ImageIndex");
    if (image.isValid() && (!checkDefaults || b->ImageIndex() == -1)) b->SetImageIndex(image.toInt());
    if (!checkDefaults || b->Caption().isEmpty()) b->SetCaption(FAction->text());
    b->setEnabled(FAction->isEnabled());
    b->setVisible(FAction->isVisible());
    if (!checkDefaults || b->toolTip().isEmpty()) b->setToolTip(FAction->toolTip());
}

// ================================================================ tool bar button

namespace {
// A QPointer, so it becomes null on its own when the hot button is destroyed.
QPointer<TToolbarButtonPv> gHotButton;
// One timer shared by all buttons, polling every 125 ms whether the cursor still is over the hot
// button.
QTimer* gHotTimer = nullptr;
int gButtonCount = 0;
QPixmap* gDither = nullptr;
// The colours the cached dither bitmap was built with, used to spot palette changes.
QRgb gDitherFace = 0, gDitherHighlight = 0;

// Face with highlight on the pixels whose row and column have the same parity.
const QPixmap& ditherBitmap(const QPalette& pal) {
    const QRgb face = pal.color(QPalette::Button).rgb(), hi = pal.color(QPalette::Light).rgb();
    // A palette change rebuilds the bitmap rather than reusing one in stale colours.
    if (gDither && (gDitherFace != face || gDitherHighlight != hi)) {
        delete gDither;
        gDither = nullptr;
    }
    if (!gDither) {
        QImage img(8, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) img.setPixel(x, y, (x & 1) == (y & 1) ? hi : face);
        gDither = new QPixmap(QPixmap::fromImage(img));
        gDitherFace = face;
        gDitherHighlight = hi;
    }
    return *gDither;
}

// Top and left in tl, then bottom and right in br; drawn last, br wins both shared corners.
void edge(QPainter& p, const QRect& r, const QColor& tl, const QColor& br) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
}

// A raised or sunken edge: two pixels for the standard look, one for the flat look.
void drawButtonEdge(QPainter& p, const QRect& r, const QPalette& pal, bool flat, bool down) {
    const QColor hi = pal.color(QPalette::Light), sh = pal.color(QPalette::Dark),
                 dk = pal.color(QPalette::Shadow), lt = pal.color(QPalette::Midlight);
    // The flat look is a single one-pixel ring; down swaps the two colours.
    if (flat) {
        edge(p, r, down ? sh : hi, down ? hi : sh);
        return;
    }
    // The standard look fills the inside with the face colour, then draws two rings: pressed uses
    // dark outside and shadow inside, raised the reverse.
    p.fillRect(r.adjusted(1, 1, -1, -1), pal.color(QPalette::Button));
    if (down) {
        edge(p, r, sh, hi);
        edge(p, r.adjusted(1, 1, -1, -1), dk, lt);
    } else {
        edge(p, r, hi, dk);
        edge(p, r.adjusted(1, 1, -1, -1), lt, sh);
    }
}

void drawArrow(QPainter& p, int x, int y, const QColor& c) {
    // A filled triangle (x - 2, y), (x + 2, y), (x, y + 2).
    for (int i = 0; i < 3; ++i) p.fillRect(QRect(x - 2 + i, y + i, 5 - 2 * i, 1), c);
}
} // namespace

// Null when no button is hot or the hot one was destroyed.
TToolbarButtonPv* TToolbarButtonPv::HotButton() {
    return gHotButton;
}

// The count lets the last button free the shared timer and dither bitmap.
TToolbarButtonPv::TToolbarButtonPv(QWidget* parent) : QWidget(parent) {
    ++gButtonCount;
    resize(23, 22);
    // Mouse tracking makes mouseMoveEvent arrive without a pressed button, which is what starts
    // hot tracking.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    // Any glyph change repaints the button.
    FGlyph.OnChange = [this] { Redraw(); };
    if (parent && parent->isVisible()) show();
}

TToolbarButtonPv::~TToolbarButtonPv() {
    FGlyph.OnChange = nullptr;
    if (gHotButton == this) gHotButton = nullptr;
    // The last button frees the shared objects; the next button to need them recreates them
    // lazily.
    if (--gButtonCount == 0) {
        delete gHotTimer;
        gHotTimer = nullptr;
        delete gDither;
        gDither = nullptr;
    }
}

void TToolbarButtonPv::Redraw() {
    update();
}

void TToolbarButtonPv::SetAlignment(TAlignment a) {
    // Each setter of this shape assigns and repaints only when the value changes.
    if (FAlignment != a) FAlignment = a, Redraw();
}
void TToolbarButtonPv::SetColor(TColor c) {
    if (FColor != c) FColor = c, Redraw();
}
void TToolbarButtonPv::SetDisplayMode(TButtonDisplayMode m) {
    if (FDisplayMode != m) FDisplayMode = m, Redraw();
}
void TToolbarButtonPv::SetDropdownArrow(bool on) {
    if (FDropdownArrow != on) FDropdownArrow = on, Redraw();
}
void TToolbarButtonPv::SetDropdownAlways(bool on) {
    if (FDropdownAlways != on) FDropdownAlways = on, Redraw();
}
void TToolbarButtonPv::SetDropdownMenu(QMenu* menu) {
    if (FDropdownMenu != menu) FDropdownMenu = menu, Redraw();
}
void TToolbarButtonPv::SetFlat(bool on) {
    if (FFlat != on) FFlat = on, Redraw();
}
void TToolbarButtonPv::SetGlyph(const QPixmap& glyph) {
    FGlyph.SetGlyph(glyph);
}
void TToolbarButtonPv::SetGlyphMask(const QPixmap& mask) {
    FGlyph.SetGlyphMask(mask);
}
void TToolbarButtonPv::SetImageIndex(int index) {
    FGlyph.SetImageIndex(index);
}
void TToolbarButtonPv::SetImages(TPvImageList* list) {
    // Repaints here too, because the glyph returns without notifying when the same list is set
    // again.
    FGlyph.SetImages(list);
    Redraw();
}
void TToolbarButtonPv::SetLayout(TButtonLayout l) {
    if (FLayout != l) FLayout = l, Redraw();
}
void TToolbarButtonPv::SetMargin(int m) {
    // Values below -1 are ignored.
    if (m >= -1 && FMargin != m) FMargin = m, Redraw();
}
void TToolbarButtonPv::SetNoBorder(bool on) {
    if (FNoBorder != on) FNoBorder = on, Redraw();
}
void TToolbarButtonPv::SetNumGlyphs(int n) {
    FGlyph.SetNumGlyphs(n);
}
void TToolbarButtonPv::SetOldDisabledStyle(bool on) {
    FGlyph.SetOldDisabledStyle(on);
}
void TToolbarButtonPv::SetOpaque(bool on) {
    if (FOpaque != on) FOpaque = on, Redraw();
}
void TToolbarButtonPv::SetSpacing(int s) {
    if (FSpacing != s) FSpacing = s, Redraw();
}
void TToolbarButtonPv::SetWordWrap(bool on) {
    if (FWordWrap != on) FWordWrap = on, Redraw();
}
void TToolbarButtonPv::SetCaption(const QString& caption) {
    if (FCaption != caption) FCaption = caption, Redraw();
}
void TToolbarButtonPv::SetHighlightWhenDown(bool on) {
    // Only a down button looks different, so only then is a repaint needed.
    if (FHighlightWhenDown == on) return;
    FHighlightWhenDown = on;
    if (FDown) Redraw();
}

void TToolbarButtonPv::SetDropdownCombo(bool on) {
    if (FDropdownCombo == on) return;
    FDropdownCombo = on;
    // Combo mode adds a separate arrow part of arrow width plus 2: arrow width 12 widens a
    // 23-pixel button to 37, and turning it off narrows it again, never below 1.
    const int d = FDropdownArrowWidth + 2;
    resize(on ? width() + d : std::max(1, width() - d), height());
    Redraw();
}

void TToolbarButtonPv::SetDropdownArrowWidth(int w) {
    // At least 7; in combo mode the width follows the difference, so going from 12 to 16 widens
    // the button by 4.
    w = std::max(7, w);
    if (FDropdownArrowWidth == w) return;
    const int diff = w - FDropdownArrowWidth;
    FDropdownArrowWidth = w;
    if (FDropdownCombo) resize(std::max(1, width() + diff), height());
    Redraw();
}

void TToolbarButtonPv::SetGroupIndex(int index) {
    if (FGroupIndex == index) return;
    FGroupIndex = index;
    UpdateGroup();
}

void TToolbarButtonPv::SetAllowAllUp(bool on) {
    if (FAllowAllUp == on) return;
    FAllowAllUp = on;
    UpdateGroup();
}

void TToolbarButtonPv::SetDown(bool down) {
    // Buttons outside a group (index 0) can never be down.
    if (FGroupIndex == 0) down = false;
    if (down == FDown) return;
    // A down button can be raised only when AllowAllUp is set.
    if (FDown && !FAllowAllUp) return;
    FDown = down;
    FState = !isEnabled() ? bsDisabled : down ? bsExclusive : bsUp;
    Redraw();
    // Only pressing down affects the group: the others are raised.
    if (down) UpdateGroup();
    // Checking the action fires its changed signal, which calls SetDown with the same value and so
    // returns at once.
    if (FActionLink && FActionLink->Action() && FActionLink->Action()->isCheckable())
        FActionLink->Action()->setChecked(down);
}

// The other buttons of the group: a down one goes up; all take this button's AllowAllUp.
void TToolbarButtonPv::UpdateGroup() {
    // Group members are found among the parent's direct children; without a group or parent
    // nothing happens.
    if (FGroupIndex == 0 || !parentWidget()) return;
    for (QObject* o : parentWidget()->children()) {
        auto* b = qobject_cast<TToolbarButtonPv*>(o);
        if (!b || b == this || b->FGroupIndex != FGroupIndex) continue;
        if (FDown && b->FDown) {
            b->FDown = false;
            b->FState = b->isEnabled() ? bsUp : bsDisabled;
            b->Redraw();
        }
        // AllowAllUp is set directly on siblings, without recursing into their UpdateGroup.
        b->FAllowAllUp = FAllowAllUp;
    }
}

void TToolbarButtonPv::SetAction(QAction* action) {
    // The old link is deleted first; a null action just detaches.
    delete FActionLink;
    FActionLink = nullptr;
    if (!action) return;
    FActionLink = new TToolbarButtonPvActionLink(this, action);
    // The first sync only fills values the button still has at their defaults.
    FActionLink->ActionChange(true);
}

// ---------------------------------------------------------------- hot tracking and mouse

void TToolbarButtonPv::HotTimerTick() {
    // Catches leaves that no leave event reported; with no hot button the timer stops itself.
    TToolbarButtonPv* b = gHotButton;
    if (!b) {
        if (gHotTimer) gHotTimer->stop();
        return;
    }
    if (!b->CursorOver()) b->MouseLeft();
}

bool TToolbarButtonPv::CursorOver() const {
    // Where the cursor really is: a popup menu takes the mouse without the button hearing
    // that it left, so the widget's own under-mouse mark can be stale. Under an open popup
    // no button is hot.
    return isVisible() && !QApplication::activePopupWidget() &&
           rect().contains(mapFromGlobal(QCursor::pos()));
}

void TToolbarButtonPv::MouseEntered() {
    // Ignored while disabled or already inside, so repeated moves enter once.
    if (!isEnabled() || FMouseInControl) return;
    FMouseInControl = true;
    if (FState == bsUp) FState = bsHot;
    // Only flat buttons and those with five glyph cells redraw, since other buttons look the same
    // when hot.
    if (FFlat || NumGlyphs() == 5) Redraw();
    if (OnMouseEnter) OnMouseEnter(this);
}

void TToolbarButtonPv::MouseLeft() {
    // Ignored while the left button is held, so dragging outside keeps the press alive.
    if (!isEnabled() || !FMouseInControl || FMouseIsDown) return;
    FMouseInControl = false;
    if (gHotButton == this) {
        gHotButton = nullptr;
        if (gHotTimer) gHotTimer->stop();
    }
    const TButtonState old = FState;
    // A press still in progress, not in Click, is undone on leaving.
    if (FState == bsHot || (FState == bsDown && !FInClick)) FState = FDown ? bsExclusive : bsUp;
    // Also redraws when the state changed from anything but hot.
    if (FFlat || NumGlyphs() == 5 || (old != FState && old != bsHot)) Redraw();
    if (OnMouseExit) OnMouseExit(this);
}

void TToolbarButtonPv::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
}

void TToolbarButtonPv::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    // Only the hot button reacts; leaves from other buttons are handled by the hot tracking.
    if (gHotButton == this) MouseLeft();
}

bool TToolbarButtonPv::InsideForMouse(QPoint p) const {
    QRect r = rect();
    // In combo mode the arrow part is excluded, so a press there does not count for the main part.
    if (FDropdownCombo && UsesDropdown()) r.setRight(r.right() - (FDropdownArrowWidth + 2));
    return r.contains(p);
}

void TToolbarButtonPv::mouseMoveEvent(QMouseEvent* e) {
    // Becoming hot happens on movement, not on enter: the previous hot button leaves first, and an
    // inactive application makes no button hot unless ShowBorderWhenInactive.
    if (gHotButton != this && !FMouseIsDown) {
        if (TToolbarButtonPv* old = gHotButton) old->MouseLeft();
        if (ShowBorderWhenInactive || QGuiApplication::applicationState() == Qt::ApplicationActive) {
            gHotButton = this;
            if (!gHotTimer) {
                gHotTimer = new QTimer;
                gHotTimer->setInterval(125);
                QObject::connect(gHotTimer, &QTimer::timeout, &TToolbarButtonPv::HotTimerTick);
            }
            gHotTimer->start();
            MouseEntered();
        }
    }
    // While pressed, the look follows the cursor: inside shows down, outside up, and a button
    // already down stays exclusive.
    if (FMouseIsDown) {
        const bool inside = InsideForMouse(e->position().toPoint());
        FMouseInside = inside;
        // Moving back inside restarts a running repeat timer at its current interval.
        if (inside && FRepeatTimer) FRepeatTimer->start();
        const TButtonState s = FDown ? bsExclusive : inside ? bsDown : bsUp;
        if (s != FState) {
            FState = s;
            Redraw();
        }
    }
    QWidget::mouseMoveEvent(e);
}

void TToolbarButtonPv::mousePressEvent(QMouseEvent* e) {
    // The press that closed this button's own menu is eaten here.
    if (FSwallowPress) {
        e->accept();
        return;
    }
    if (!isEnabled()) {
        QWidget::mousePressEvent(e);
        return;
    }
    MouseEntered();
    // Handlers called below may delete the button; every later step checks the pointer first.
    QPointer<TToolbarButtonPv> self(this);
    if (e->button() == Qt::LeftButton) {
        // The menu part is the whole button without combo mode, otherwise only the arrow part on
        // the right: width 37, arrow 12 gives x >= 23.
        FMenuIsDown =
            UsesDropdown() && (!FDropdownCombo || e->position().x() >= width() - FDropdownArrowWidth - 2);
        if (!FDown) {
            FState = bsDown;
            Redraw();
        } else if (FAllowAllUp) {
            Redraw();
        }
        // Menu presses leave FMouseIsDown false, so the release does not click again.
        if (!FMenuIsDown) {
            FMouseIsDown = true;
            FMouseInside = true;
        }
    }
    if (OnMouseDown) OnMouseDown(this, e);
    if (!self) return;
    if (e->button() == Qt::LeftButton) {
        // The menu opens on the press itself; repeating buttons click at once, then after
        // RepeatDelay and every RepeatInterval while held and inside.
        if (FMenuIsDown) {
            Click();
        } else if (Repeating) {
            Click();
            if (!self) return;
            if (!FRepeatTimer) {
                FRepeatTimer = new QTimer(this);
                connect(FRepeatTimer, &QTimer::timeout, this, [this] {
                    FRepeatTimer->setInterval(RepeatInterval);
                    if (Repeating && FMouseIsDown && FMouseInside)
                        Click();
                    else
                        StopRepeat();
                });
            }
            FRepeatTimer->start(RepeatDelay);
        }
        if (self) FMenuIsDown = false;
    }
}

void TToolbarButtonPv::StopRepeat() {
    // The timer is deleted and built again on the next repeating press.
    delete FRepeatTimer;
    FRepeatTimer = nullptr;
}

void TToolbarButtonPv::mouseReleaseEvent(QMouseEvent* e) {
    StopRepeat();
    QPointer<TToolbarButtonPv> self(this);
    // A right-button release ends the press and leaves the button.
    if (e->button() == Qt::RightButton && isEnabled()) {
        FMouseIsDown = false;
        MouseLeft();
    }
    if (OnMouseUp) OnMouseUp(this, e);
    if (!self) return;
    // Only a left press that started on this button counts, and a click needs the release inside;
    // repeating buttons already clicked, so release only restores the look.
    if (e->button() == Qt::LeftButton && FMouseIsDown) {
        FMouseIsDown = false;
        const bool inside = InsideForMouse(e->position().toPoint());
        if (!inside || Repeating) {
            if (FState == bsDown) FState = FDown ? bsExclusive : bsUp;
            Redraw();
            if (!inside) MouseLeft();
        } else {
            Click();
        }
    }
}

void TToolbarButtonPv::mouseDoubleClickEvent(QMouseEvent* e) {
    if (FSwallowPress) return;
    // A double click on a down button goes only to OnDblClick.
    if (FDown && OnDblClick) {
        OnDblClick(this);
        return;
    }
    // Otherwise a second press like the first.
    mousePressEvent(e);
}

void TToolbarButtonPv::Click() {
    QPointer<TToolbarButtonPv> self(this);
    // Repeating clicks only call OnClick, with no toggling or state change.
    if (Repeating && !FMenuIsDown) {
        if (OnClick) OnClick(this);
        return;
    }
    FInClick = true;
    // Grouped buttons toggle, subject to SetDown's rules.
    if (FGroupIndex != 0 && !FMenuIsDown) SetDown(!FDown);
    if (FState == bsUp || FState == bsHot) {
        FState = bsDown;
        // repaint, not update, so the pressed look shows before handlers that may run for a while.
        repaint();
    }
    if (UsesDropdown() && (!FDropdownCombo || FMenuIsDown)) {
        if (!FDropdownCombo && OnClick) OnClick(this);
        if (!self) return;
        // The grab is released so the menu receives the mouse.
        if (QWidget::mouseGrabber() == this) releaseMouse();
        bool showMenu = FDropdownMenu != nullptr, removeClicks = true;
        // The handler may cancel showing the menu or the click removal.
        if (OnDropdown) OnDropdown(this, showMenu, removeClicks);
        if (!self) return;
        if (FDropdownMenu && showMenu) {
            QMenu* menu = FDropdownMenu;
            QPoint at = mapToGlobal(QPoint(0, height()));
            // The menu drops below the button; a left dock opens it to the right, a right dock to
            // the left.
            const int dock = GetDockPositionOfControl(this);
            if (dock == dpLeft) at = mapToGlobal(QPoint(width(), 0));
            if (dock == dpRight) at = mapToGlobal(QPoint(0, 0)) - QPoint(menu->sizeHint().width(), 0);
            FMenuShowing = true;
            // exec blocks until the menu closes; the button may be gone afterwards.
            menu->exec(at);
            if (!self) return;
            FMenuShowing = false;
        }
        // The press that closed the menu over this button must not open it again.
        if (removeClicks) {
            FSwallowPress = true;
            // The flag clears on the next event-loop pass, after any queued press has been eaten.
            QTimer::singleShot(0, this, [this] { FSwallowPress = false; });
        }
    } else {
        // The result is set before the action and OnClick run, and the dialog closes only after
        // them.
        if (ModalResult != 0)
            if (auto* dlg = qobject_cast<QDialog*>(window())) dlg->setResult(ModalResult);
        if (FActionLink && FActionLink->Action()) FActionLink->Action()->trigger();
        if (!self) return;
        if (OnClick) OnClick(this);
        if (!self) return;
        if (ModalResult != 0)
            if (auto* dlg = qobject_cast<QDialog*>(window())) dlg->done(ModalResult);
    }
    if (!self) return;
    FInClick = false;
    // Returns from the pressed look and leaves if the cursor went elsewhere meanwhile.
    if (FState == bsDown) FState = FDown ? bsExclusive : bsUp;
    Redraw();
    if (!CursorOver()) MouseLeft();
}

void TToolbarButtonPv::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) {
        bool left = false;
        if (!isEnabled()) {
            FState = bsDisabled;
            // A button disabled under the mouse (typically by the command its click started)
            // is left: whoever changed its looks on the way in hears it, or the hot looks
            // would outlive the run and show on the enabled button.
            left = FMouseInControl;
            FMouseInControl = false;
            FMouseIsDown = false;
            if (gHotButton == this) gHotButton = nullptr;
            StopRepeat();
        } else if (FState == bsDisabled) {
            // Re-enabled buttons show exclusive only if grouped and down.
            FState = FDown && FGroupIndex != 0 ? bsExclusive : bsUp;
        }
        Redraw();
        if (left && OnMouseExit) {
            QPointer<TToolbarButtonPv> self(this);
            OnMouseExit(this);
            if (!self) return;
        }
    } else if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
        // Cached images use palette colours, so a palette change rebuilds them.
        if (e->type() == QEvent::PaletteChange) FGlyph.Invalidate();
        Redraw();
    }
    QWidget::changeEvent(e);
}

bool TToolbarButtonPv::event(QEvent* e) {
    // With ShowHint off, tooltip events are consumed so no tooltip appears.
    if (e->type() == QEvent::ToolTip && !ShowHint) {
        e->ignore();
        return true;
    }
    if (e->type() == QEvent::Shortcut || e->type() == QEvent::KeyPress) {
        // Enter with Default, Esc with Cancel.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Only unmodified keys on an enabled, visible button trigger the click.
            if (k->modifiers() == Qt::NoModifier && isEnabled() && isVisible() &&
                (((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && Default) ||
                 (k->key() == Qt::Key_Escape && Cancel))) {
                Click();
                return true;
            }
        }
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- painting

TButtonContentParams TToolbarButtonPv::ContentParams(const QRect& r, QPoint offset) const {
    TButtonContentParams p;
    p.Client = r;
    // Text-only mode hides the glyph and glyph-only mode the text by giving them zero size.
    p.GlyphSize = FDisplayMode == dmTextOnly ? QSize(0, 0) : FGlyph.GlyphSize();
    p.HasText = FDisplayMode != dmGlyphOnly && !FCaption.isEmpty();
    p.Layout = FLayout;
    p.Margin = FMargin;
    p.Spacing = FSpacing;
    p.WordWrap = FWordWrap;
    // An arrow width is reserved only for a dropdown arrow drawn inside the button, not for the
    // combo arrow part.
    p.ArrowWidth = FDropdownArrow && !FDropdownCombo && UsesDropdown() ? FDropdownArrowWidth : 0;
    p.Offset = offset;
    const QFontMetrics fm = fontMetrics();
    const QString text = FCaption;
    const bool wrap = FWordWrap;
    // The lambda captures copies, so it stays valid whenever the layout calls it; the 10000-pixel
    // height leaves the text room to grow downward.
    p.MeasureText = [fm, text, wrap](int w) {
        const QRect b =
            fm.boundingRect(QRect(0, 0, std::max(1, w), 10000),
                            Qt::TextShowMnemonic | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine), text);
        return b.size();
    };
    return p;
}

TButtonContentLayout TToolbarButtonPv::ContentLayout() const {
    QRect r = rect();
    if (FDropdownCombo && UsesDropdown()) r.setRight(r.right() - (FDropdownArrowWidth + 2));
    // Content sits inside the border: one pixel flat, two standard.
    if (!FNoBorder) r = r.adjusted(FFlat ? 1 : 2, FFlat ? 1 : 2, FFlat ? -1 : -2, FFlat ? -1 : -2);
    const bool downLook = (FState == bsDown || FState == bsExclusive) && !(FDropdownCombo && FMenuIsDown);
    return LayOutButtonContent(ContentParams(r, downLook ? QPoint(1, 1) : QPoint()));
}

void TToolbarButtonPv::paintEvent(QPaintEvent*) {
    const QPalette& pal = palette();
    QPixmap buffer;
    // Opaque or standard buttons draw to a buffer filled with FColor; transparent flat ones paint
    // straight over their parent.
    const bool offscreen = FOpaque || !FFlat;
    QPainter wp(this);
    if (offscreen) {
        buffer = QPixmap(size());
        buffer.fill(ColorToQColor(FColor, pal));
    }
    QPainter bp;
    if (offscreen) bp.begin(&buffer);
    QPainter& p = offscreen ? bp : wp;

    QRect r = rect();
    const bool combo = FDropdownCombo && UsesDropdown();
    const bool downLook = (FState == bsDown || FState == bsExclusive) && !(combo && FMenuShowing);
    // Standard buttons always show a border; flat ones only while pressed, or hovered and enabled.
    const bool border = !FNoBorder && (!FFlat || FState == bsDown || FState == bsExclusive ||
                                       (FMouseInControl && FState != bsDisabled));
    if (combo) {
        const QRect arrowPart(width() - FDropdownArrowWidth - 2, 0, FDropdownArrowWidth + 2, height());
        if (border)
            drawButtonEdge(p, arrowPart.adjusted(0, 0, -0, 0), pal, FFlat, FMenuShowing && FState == bsDown);
        r.setRight(r.right() - (FDropdownArrowWidth + 2));
    }
    if (border) drawButtonEdge(p, r, pal, FFlat, downLook);
    if (!FNoBorder) r = r.adjusted(FFlat ? 1 : 2, FFlat ? 1 : 2, FFlat ? -1 : -2, FFlat ? -1 : -2);
    // The dither fills the face of a button held down, except a hovered flat one.
    if (downLook && FState == bsExclusive && !(FFlat && FMouseInControl) && FHighlightWhenDown)
        p.fillRect(r, QBrush(ditherBitmap(pal)));

    const TButtonContentLayout c = LayOutButtonContent(ContentParams(r, downLook ? QPoint(1, 1) : QPoint()));
    if (FDisplayMode != dmTextOnly) {
        const QPixmap img = FGlyph.StateImage(FState, pal);
        if (!img.isNull()) p.drawPixmap(c.Glyph, img);
    }
    if (FDisplayMode != dmGlyphOnly && !FCaption.isEmpty()) {
        const int align = (FAlignment == taLeftJustify    ? Qt::AlignLeft
                           : FAlignment == taRightJustify ? Qt::AlignRight
                                                          : Qt::AlignHCenter) |
                          Qt::AlignVCenter | Qt::TextShowMnemonic |
                          (FWordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
        p.setFont(font());
        // Disabled text is embossed: a light copy one pixel down-right, then the text in the dark
        // colour.
        if (FState == bsDisabled) {
            p.setPen(pal.color(QPalette::Light));
            p.drawText(c.Text.translated(1, 1), align, FCaption);
            p.setPen(pal.color(QPalette::Dark));
        } else {
            p.setPen(pal.color(QPalette::ButtonText));
        }
        p.drawText(c.Text, align, FCaption);
    }
    auto arrow = [&](int x, int y) {
        if (FState == bsDisabled) {
            drawArrow(p, x + 1, y + 1, pal.color(QPalette::Light));
            drawArrow(p, x, y, pal.color(QPalette::Dark));
        } else {
            drawArrow(p, x, y, pal.color(QPalette::ButtonText));
        }
    };
    // The arrow is centred in its reserved width, starting at the layout's arrow point.
    if (FDropdownArrow && !combo && UsesDropdown()) arrow(c.Arrow.x() + FDropdownArrowWidth / 2, c.Arrow.y());
    if (combo) {
        const int ax = width() - FDropdownArrowWidth - 2;
        // The combo arrow is centred in its own part, a little above the middle.
        arrow(ax + (FDropdownArrowWidth + 2) / 2, height() / 2 - 1);
    }
    if (offscreen) {
        bp.end();
        // The finished buffer is copied in one go.
        wp.drawPixmap(0, 0, buffer);
    }
}
