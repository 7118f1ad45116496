/*
 * Lays out a tool bar's child controls in rows, snaps floating resizes to the sizes its wrap
 * widths can produce, and draws its separators. LayOutToolbarItems only does geometry:
 * TCustomToolbarPv::OrderAndSizeControls gives it the sizes of its ordered, visible children, then
 * either just reads the resulting client size or also places the children and keeps the segments
 * and wrap lines for paintEvent. FOrder holds the child order; childEvent keeps it in step and
 * Loaded re-sorts it by position. ResizeBegin, ResizeTracking and ResizeEnd must run in that
 * order, sharing the TToolbarSnap that the first builds.
 */
#include "controls/TBPvTlbr.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstdlib>

// ================================================================ the layout

int ToolbarRowSize(const std::vector<TToolbarItem>& items, TDockOrientation orientation) {
    // Rows are never thinner than 8 pixels, so a bar with no controls, or only separators, still
    // has a row to drag.
    int r = 8;
    for (const TToolbarItem& it : items)
        if (!it.Separator) r = std::max(r, orientation == doVert ? it.Width : it.Height);
    return r;
}

// Fills each item's Bounds in client coordinates and returns the client size. Worked case,
// horizontal and floating with FloatRightX 100: items A(40 wide), sep(6), B(40), sep, C(40), all
// 22 high. A spans 4..44 and B spans 50..90. C would need 96+40+4 > 100, so it wraps. across
// becomes 2+22+6 = 30, the second separator gets width 0 and extent falls back to 90. The result
// is a client of 94 by 53.
TToolbarLayoutResult LayOutToolbarItems(std::vector<TToolbarItem>& items, const TToolbarLayoutParams& prm) {
    TToolbarLayoutResult res;
    const bool vert = prm.Orientation == doVert;
    const bool floating = !prm.Docked;
    // Margins around the items exist only when floating: 4 at both ends along the row, 2 before
    // the first row and 1 after the last.
    const int ml = floating ? 4 : 0, mt = floating ? 2 : 0, mr = floating ? 4 : 0, mb = floating ? 1 : 0;
    // Wrapping only when floating with a right edge, never narrower than the widest control.
    int64_t W = INT64_MAX;
    if (floating && prm.FloatRightX != 0) {
        int widest = 0;
        for (const TToolbarItem& it : items)
            if (!it.Separator) widest = std::max(widest, it.Width);
        // The +8 leaves room for the 4-pixel margins on both ends, so the widest control always
        // fits on a row of its own.
        W = std::max<int64_t>(prm.FloatRightX, int64_t(widest) + 8);
    }
    const int r = ToolbarRowSize(items, prm.Orientation);
    res.RowSize = r;
    // A dock can make the row thicker than the bar's own controls need; controls are then centred
    // across that thickness.
    const int t = prm.Thickness > 0 ? prm.Thickness : r;

    // Segments: each ends after a separator.
    {
        // A segment's Width and Height add up only its controls, so separator lengths never count
        // toward the wrap test of a segment.
        TToolbarSegment seg;
        for (size_t i = 0; i < items.size(); ++i) {
            const TToolbarItem& it = items[i];
            seg.Items.push_back(int(i));
            if (!it.Separator) {
                seg.Width += it.Width;
                seg.Height += it.Height;
            } else {
                res.Segments.push_back(seg);
                seg = TToolbarSegment();
            }
        }
        // A trailing segment has no separator after it; an empty one is dropped, so the segment
        // count never exceeds the separator count plus one.
        if (!seg.Items.empty()) res.Segments.push_back(seg);
    }

    // across is the offset of the current row, along the position within it, and extent the
    // longest row so far, used for the client length.
    int64_t across = mt, along = ml, extent = along;
    bool forced = false;
    int64_t extentBeforeSep = extent;
    for (size_t s = 0; s < res.Segments.size(); ++s) {
        const TToolbarSegment& seg = res.Segments[s];
        const int64_t h = vert ? seg.Height : seg.Width;
        // A whole segment moves to a new row when it would cross W, or when a control inside the
        // previous segment already had to wrap (forced).
        if (floating && (forced || along + h + mr > W)) {
            along = ml;
            // Rows begun at a segment boundary get 6 extra pixels, the gap in which paintEvent
            // draws the wrap line.
            if (s != 0) across += r + 6;
            if (s != 0) {
                TToolbarItem& last = items[size_t(res.Segments[s - 1].Items.back())];
                if (last.Separator) {
                    // The separator that ended the previous row no longer counts toward the row
                    // length: its width is zeroed, extent drops back to the value from before it,
                    // and the wrap line is recorded with its Blank flag.
                    extent = extentBeforeSep;
                    last.Bounds.setWidth(0);
                    res.WrapLines.push_back({int(across), last.Blank});
                }
            }
        }
        forced = false;
        extent = std::max(extent, along);
        for (int idx : seg.Items) {
            TToolbarItem& c = items[size_t(idx)];
            const int64_t v = c.Separator ? (vert ? c.SizeVert : c.SizeHorz) : (vert ? c.Height : c.Width);
            // A single control that still does not fit breaks the row inside its segment, with no
            // gap and no wrap line. forced then pushes the next segment onto a fresh row as well.
            if (floating && !c.Separator && along + v + mr > W) {
                along = ml;
                across += r;
                forced = true;
            }
            // Positions are 64-bit while summing, so a huge number of controls cannot overflow;
            // they are clamped only when turned into QRect coordinates.
            const int a = int(std::min<int64_t>(along, INT_MAX)), x = int(std::min<int64_t>(across, INT_MAX));
            if (vert) {
                if (c.Separator)
                    c.Bounds = QRect(x, a, t, c.SizeVert);
                else
                    c.Bounds = QRect(x + (t - c.Width) / 2, a, c.Width, c.Height);
            } else {
                if (c.Separator)
                    c.Bounds = QRect(a, x, c.SizeHorz, t);
                else
                    c.Bounds = QRect(a, x + (t - c.Height) / 2, c.Width, c.Height);
            }
            if (c.Separator) extentBeforeSep = extent;
            along += v;
            extent = std::max(extent, along);
        }
    }
    // With no items the client gets an 8-pixel length beyond the left margin, so an empty floating
    // bar measures 4+8+4 = 16.
    if (items.empty()) extent = along + 8;
    const int length = int(std::min<int64_t>(extent + mr, INT_MAX));
    const int thickness = int(std::min<int64_t>(across + r + mb, INT_MAX));
    res.Client = vert ? QSize(thickness, length) : QSize(length, thickness);
    return res;
}

// Collects the distinct client sizes a layout can take as its wrap edge shrinks, widest first.
// layout(0) means no wrap. When a width comes back narrower than the request, the scan jumps
// straight to it rather than stepping down one pixel at a time. The scan stops once even the
// narrowest layout is wider than the request.
std::vector<QSize> ToolbarWrapSizes(const std::function<QSize(int)>& layout) {
    std::vector<QSize> list;
    const QSize first = layout(0);
    list.push_back(first);
    int i = first.width() - 1;
    while (i >= 8) {
        const QSize s = layout(i);
        if (s.width() > i) break;
        if (s.width() == i) {
            if (std::find(list.begin(), list.end(), s) == list.end()) {
                // The first entry, the unwrapped size, is never replaced. A later size with the
                // same height as the last entry replaces it, so each row count keeps only its
                // narrowest width.
                if (list.size() > 1 && s.height() == list.back().height())
                    list.back() = s;
                else
                    list.push_back(s);
            }
            --i;
        } else {
            i = s.width();
        }
    }
    return list;
}

// Current becomes the last index whose size equals current, or -1. The snap distance starts at 12
// and shrinks to one less than the gap to either neighbour's Extent, never below 0. With extents
// 300, 200 and 100 and current 200, it stays 12.
void TToolbarSnap::Start(QSize current) {
    Current = -1;
    for (size_t i = 0; i < Sizes.size(); ++i)
        if (Sizes[i] == current) Current = int(i);
    SnapDistance = 12;
    if (Current < 0) return;
    const size_t i = size_t(Current);
    if (i > 0) SnapDistance = std::min(SnapDistance, std::abs(Extent(i - 1) - Extent(i)) - 1);
    if (i + 1 < Sizes.size()) SnapDistance = std::min(SnapDistance, std::abs(Extent(i) - Extent(i + 1)) - 1);
    SnapDistance = std::max(SnapDistance, 0);
}

// With sizes sorted largest first, dragging past the snap distance picks the smallest size still
// larger than distance when growing, and the largest size that fits when shrinking. With extents
// 300, 200 and 100 and the current one at 200: 205 holds 200, 250 picks 300 and 150 picks 100.
int TToolbarSnap::Choose(int distance) {
    if (Sizes.empty()) return -1;
    const int cur = Current >= 0 ? Extent(size_t(Current)) : distance;
    const int dir = distance > cur ? 1 : distance < cur ? -1 : 0;
    if (dir != 0 && dir != LastDirection) LastDirection = dir;
    // Within the snap distance the current size holds.
    if (std::abs(distance - cur) <= SnapDistance) distance = cur;
    int chosen;
    if (distance > cur) {
        chosen = 0; // the largest if none is greater
        for (size_t k = Sizes.size(); k-- > 0;)
            if (Extent(k) > distance) {
                chosen = int(k);
                break;
            }
    } else {
        chosen = int(Sizes.size()) - 1; // the smallest if none fits
        for (size_t k = 0; k < Sizes.size(); ++k)
            if (Extent(k) <= distance) {
                chosen = int(k);
                break;
            }
    }
    // Restarting around the new size recomputes SnapDistance for its neighbours. Current is set
    // again afterwards because Start keeps the last match among equal sizes.
    if (chosen != Current) Start(Sizes[size_t(chosen)]);
    Current = chosen;
    return chosen;
}

// ================================================================ the tool bar

TCustomToolbarPv::TCustomToolbarPv(QWidget* parent) : TCustomToolWindowPv(parent) {}

// Only children still alive are unhooked; QPointer entries for destroyed ones are null.
TCustomToolbarPv::~TCustomToolbarPv() {
    for (auto& c : FOrder)
        if (c) c->removeEventFilter(this);
}

void TCustomToolbarPv::SetFloatRightX(int x) {
    FFloatRightX = x;
    // The wrap edge only affects floating layout, so a docked bar is not re-laid out here.
    if (!Docked()) RelayoutControls();
}

// The floating right edge is the client width a wrap fits in; the frame lies around it.
int TCustomToolbarPv::FloatingWidth() const {
    // 0 means no wrap edge, and it stays 0 rather than gaining the frame widths.
    if (FFloatRightX == 0) return 0;
    const QMargins nc = FloatingNonClientNow();
    return FFloatRightX + nc.left() + nc.right();
}

void TCustomToolbarPv::SetFloatingWidth(int width) {
    const QMargins nc = FloatingNonClientNow();
    // A positive width always maps to at least 1, so it can never turn into the 0 that disables
    // wrapping.
    SetFloatRightX(width <= 0 ? 0 : std::max(1, width - nc.left() - nc.right()));
}

void TCustomToolbarPv::childEvent(QChildEvent* e) {
    if (e->added() && e->child()->isWidgetType()) {
        auto* w = static_cast<QWidget*>(e->child());
        if (std::find(FOrder.begin(), FOrder.end(), w) == FOrder.end()) {
            // New widget children join the end of the order and are watched so that their show,
            // hide and resize events re-lay out the bar.
            FOrder.emplace_back(w);
            w->installEventFilter(this);
        }
    } else if (e->removed()) {
        QObject* gone = e->child();
        // Null pointers and the removed child are dropped together, along with any orientation
        // pair that names it, so that VisibleFor cannot match a gone widget.
        FOrder.erase(std::remove_if(FOrder.begin(), FOrder.end(),
                                    [&](const QPointer<QWidget>& p) { return !p || p.data() == gone; }),
                     FOrder.end());
        FPairs.erase(std::remove_if(FPairs.begin(), FPairs.end(),
                                    [&](const TPair& p) { return p.Vertical == gone || p.Other == gone; }),
                     FPairs.end());
        if (e->child()->isWidgetType()) RelayoutControls();
    }
    TCustomToolWindowPv::childEvent(e);
}

bool TCustomToolbarPv::eventFilter(QObject* watched, QEvent* e) {
    // FPositioning is raised while the bar itself moves or shows children, so its own changes do
    // not start another layout from inside one.
    if (!FPositioning && watched->parent() == this) {
        switch (e->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Resize:
            RelayoutControls();
            // The bar's size can change, so the dock holding it must re-arrange its bars too.
            if (TDockPv* d = DockedTo()) d->LayOutBars(false);
            break;
        default:
            break;
        }
    }
    return TCustomToolWindowPv::eventFilter(watched, e);
}

void TCustomToolbarPv::PurgeOrder() {
    FOrder.erase(std::remove_if(FOrder.begin(), FOrder.end(),
                                [&](const QPointer<QWidget>& p) { return !p || p->parent() != this; }),
                 FOrder.end());
}

// Returns a snapshot that skips controls which are gone or no longer children.
std::vector<QWidget*> TCustomToolbarPv::OrderList() const {
    std::vector<QWidget*> out;
    for (auto& c : FOrder)
        if (c && c->parent() == this) out.push_back(c);
    return out;
}

void TCustomToolbarPv::SetOrderIndex(QWidget* control, int index) {
    PurgeOrder();
    auto it = std::find(FOrder.begin(), FOrder.end(), control);
    if (it == FOrder.end()) return;
    FOrder.erase(it);
    // The index counts positions after the control is taken out. For example, 99 with three other
    // controls puts it last, at 3.
    index = std::clamp(index, 0, int(FOrder.size()));
    FOrder.insert(FOrder.begin() + index, QPointer<QWidget>(control));
    RelayoutControls();
}

void TCustomToolbarPv::AddOrientationPair(QWidget* forVertical, QWidget* forOther) {
    // Of each pair, the first control shows only on a vertical dock and the second in every other
    // case, floating included.
    FPairs.push_back({forVertical, forOther});
    RelayoutControls();
}

void TCustomToolbarPv::Loaded() {
    // Purging first is needed because the comparator dereferences every pointer. The stable sort
    // keeps insertion order for controls at equal positions.
    PurgeOrder();
    TDockPv* d = DockedTo();
    const bool vert = d && d->Orientation() == doVert;
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
                         return vert ? a->y() < b->y() : a->x() < b->x();
                     });
    TCustomToolWindowPv::Loaded();
}

bool TCustomToolbarPv::VisibleFor(QWidget* c, TDockOrientation o) const {
    for (const TPair& p : FPairs) {
        // The first pair that names the control decides; other controls follow their own visible
        // property.
        if (p.Vertical == c) return o == doVert;
        if (p.Other == c) return o != doVert;
    }
    return IsVisibleProp(c);
}

std::vector<QWidget*> TCustomToolbarPv::Candidates(bool apply, TDockOrientation o) const {
    std::vector<QWidget*> out;
    for (auto& c : FOrder) {
        if (!c || c->parent() != this || c->isWindow()) continue;
        // When applying, pair visibility has already been set, so the real property is read. When
        // only measuring, visibility is predicted for o without touching any widget.
        if (apply ? IsVisibleProp(c) : VisibleFor(c, o)) out.push_back(c);
    }
    return out;
}

int TCustomToolbarPv::RowSize(TDockOrientation orientation) const {
    int r = 8;
    for (auto& c : FOrder) {
        // Same rule as ToolbarRowSize, applied to the live children that would show for that
        // orientation.
        if (!c || c->parent() != this || qobject_cast<TToolbarSepPv*>(c) || !VisibleFor(c, orientation))
            continue;
        r = std::max(r, orientation == doVert ? c->width() : c->height());
    }
    return r;
}

bool TCustomToolbarPv::ChildIsIgnoredByGrip(QWidget* child) const {
    return qobject_cast<TToolbarSepPv*>(child) != nullptr;
}

// The orientation argument is not used; the dock's orientation decides, and no dock means floating
// with no orientation.
QSize TCustomToolbarPv::OrderAndSizeControls(bool apply, TDockOrientation, TDockPv* dock) {
    const TDockOrientation o = dock ? dock->Orientation() : doNoOrient;
    if (apply && !FPairs.empty()) {
        ++FPositioning;
        for (const TPair& p : FPairs) {
            if (p.Vertical) p.Vertical->setVisible(o == doVert);
            if (p.Other) p.Other->setVisible(o != doVert);
        }
        --FPositioning;
    }
    const std::vector<QWidget*> cands = Candidates(apply, o);
    std::vector<TToolbarItem> items;
    items.reserve(cands.size());
    for (size_t i = 0; i < cands.size(); ++i) {
        TToolbarItem it;
        if (auto* sep = qobject_cast<TToolbarSepPv*>(cands[i])) {
            it.Separator = true;
            it.SizeHorz = sep->SizeHorz();
            it.SizeVert = sep->SizeVert();
            it.Blank = sep->Blank();
        } else {
            it.Width = cands[i]->width();
            it.Height = cands[i]->height();
        }
        // Tag maps each laid-out item back to its widget in cands.
        it.Tag = int(i);
        items.push_back(it);
    }
    TToolbarLayoutParams prm;
    prm.Orientation = o;
    prm.Docked = dock != nullptr;
    prm.FloatRightX = FFloatRightX;
    // The dock's row thickness is used only when measuring for the dock the bar is in now;
    // otherwise rows take the controls' own size.
    prm.Thickness = dock && dock == DockedTo() ? dock->GetRowSize(DockRow(), this) : 0;
    TToolbarLayoutResult res = LayOutToolbarItems(items, prm);
    if (apply) {
        ++FPositioning;
        // Placed for the margins the bar has (or is about to have) on the target.
        const QMargins target =
            dock ? DockedNonClient(o, dock->AllowDrag(), DragHandleStyle(), CloseButtonWhenDocked())
                 : FloatingNonClientNow();
        const QPoint at(target.left(), target.top());
        // Bounds are client coordinates, so each is shifted by the target's left and top
        // non-client margins.
        for (const TToolbarItem& it : items) cands[size_t(it.Tag)]->setGeometry(it.Bounds.translated(at));
        --FPositioning;
        FSegments = res.Segments;
        FWrapLines = res.WrapLines;
        update();
    }
    return res.Client;
}

void TCustomToolbarPv::ReadPositionData(const TPositionDataProc& proc, void* extra) {
    // Reads a stored wrap edge keyed by the object's name, with 0 (no wrap) as the default; it is
    // not laid out here.
    FFloatRightX = proc(objectName(), "FloatRightX", 0, extra);
}

void TCustomToolbarPv::WritePositionData(const TPositionDataProc& proc, void* extra) {
    proc(objectName(), "FloatRightX", FFloatRightX, extra);
}

void TCustomToolbarPv::ResizeBegin(int edge) {
    FResizeEdge = edge;
    // The lambda changes FFloatRightX through its reference capture for each trial layout, and the
    // saved value is put back before anything else reads it.
    FSnap = std::make_unique<TToolbarSnap>();
    const int saved = FFloatRightX;
    const QMargins nc = FloatingNonClientNow();
    std::vector<QSize> sizes = ToolbarWrapSizes([&](int x) {
        FFloatRightX = x;
        return OrderAndSizeControls(false, doNoOrient, nullptr);
    });
    FFloatRightX = saved;
    struct Entry {
        QSize outer;
        int rightX;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < sizes.size(); ++i)
        entries.push_back({sizes[i].grownBy(nc), i == 0 ? 0
                                                        : sizes[i].width() + nc.left() + nc.right() -
                                                              2 * (Sizable() ? kSizeFrame : kFixedFrame)});
    FSnap->Horizontal = edge == reLeft || edge == reRight;
    const bool horz = FSnap->Horizontal;
    // Entries are sorted largest first along the dragged axis, the order Choose relies on.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return horz ? a.outer.width() > b.outer.width() : a.outer.height() > b.outer.height();
    });
    for (const Entry& e : entries) {
        FSnap->Sizes.push_back(e.outer);
        FSnap->RightX.push_back(e.rightX);
    }
    FSnap->Start(size());
}

void TCustomToolbarPv::ResizeTracking(QRect& rect, const QRect&) {
    if (!FSnap || FSnap->Sizes.empty()) return;
    const int distance = FSnap->Horizontal ? rect.width() : rect.height();
    const int i = FSnap->Choose(distance);
    const QSize s = FSnap->Sizes[size_t(i)];
    switch (FResizeEdge) {
    case reLeft:
        // Dragging the left or top edge keeps the opposite edge fixed. For example, right() 199
        // and a chosen width of 150 give left 50.
        rect = QRect(rect.right() + 1 - s.width(), rect.top(), s.width(), s.height());
        break;
    case reTop:
        rect = QRect(rect.left(), rect.bottom() + 1 - s.height(), s.width(), s.height());
        break;
    default:
        rect = QRect(rect.topLeft(), s);
        break;
    }
}

void TCustomToolbarPv::ResizeEnd(bool accepted) {
    // Only an accepted resize adopts the chosen wrap edge; the snap state is dropped either way.
    if (accepted && FSnap && FSnap->Current >= 0) FFloatRightX = FSnap->RightX[size_t(FSnap->Current)];
    FSnap.reset();
}

void TCustomToolbarPv::paintEvent(QPaintEvent* e) {
    TCustomToolWindowPv::paintEvent(e);
    // Wrap lines are drawn only while floating inside its floating parent.
    if (Docked() || !FloatingParent() || parentWidget() != FloatingParent()) return;
    QPainter p(this);
    const QRect c = contentsRect();
    for (const TToolbarWrapLine& w : FWrapLines) {
        if (w.Blank) continue;
        // The two 1-pixel lines, dark above light, sit at 4 and 3 pixels above the new row, inside
        // the 6-pixel gap added at a segment wrap.
        p.fillRect(QRect(c.left() + 1, c.top() + w.Across - 4, c.width() - 2, 1),
                   palette().color(QPalette::Dark));
        p.fillRect(QRect(c.left() + 1, c.top() + w.Across - 3, c.width() - 2, 1),
                   palette().color(QPalette::Light));
    }
}

// ================================================================ the separator

namespace {
QWidget* checkedSepParent(QWidget* parent) {
    // A null parent passes, so a separator can be made without a parent and placed later.
    if (parent && !qobject_cast<TCustomToolbarPv*>(parent))
        throw EInvalidOperation("TToolbarSepPv can only be placed on a TToolbarPv");
    return parent;
}
} // namespace

TToolbarSepPv::TToolbarSepPv(QWidget* parent) : QWidget(checkedSepParent(parent)) {
    // The initial height of 22 is replaced once the bar lays the separator out.
    resize(FSizeHorz, 22);
    // A control is visible from its creation on, also on a bar that is already showing.
    if (parent && parent->isVisible()) show();
}

void TToolbarSepPv::SetParent(QWidget* parent) {
    setParent(checkedSepParent(parent));
}

void TToolbarSepPv::Rearrange() {
    if (auto* bar = qobject_cast<TCustomToolbarPv*>(parentWidget())) {
        bar->RelayoutControls();
        if (TDockPv* d = bar->DockedTo()) d->LayOutBars(false);
    }
}

void TToolbarSepPv::SetSizeHorz(int size) {
    // Sizes are at least 1, and an unchanged size skips the relayout of the bar and its dock.
    size = std::max(1, size);
    if (FSizeHorz == size) return;
    FSizeHorz = size;
    Rearrange();
}

void TToolbarSepPv::SetSizeVert(int size) {
    size = std::max(1, size);
    if (FSizeVert == size) return;
    FSizeVert = size;
    Rearrange();
}

void TToolbarSepPv::SetBlank(bool on) {
    // Only this separator repaints. The bar's wrap lines read Blank during layout, so they change
    // at the next layout, not here.
    FBlank = on;
    update();
}

void TToolbarSepPv::paintEvent(QPaintEvent*) {
    if (FBlank) return;
    QPainter p(this);
    const QColor sh = palette().color(QPalette::Dark), hi = palette().color(QPalette::Light);
    // On left and right docks the groove runs across the middle of the separator's height;
    // otherwise it runs down the middle of its width.
    if (GetDockPositionOfControl(this) == dpLeft || GetDockPositionOfControl(this) == dpRight) {
        p.fillRect(QRect(0, height() / 2 - 1, width(), 1), sh);
        p.fillRect(QRect(0, height() / 2, width(), 1), hi);
    } else {
        p.fillRect(QRect(width() / 2 - 1, 0, 1, height()), sh);
        p.fillRect(QRect(width() / 2, 0, 1, height()), hi);
    }
}

// A press on a separator drags its bar.
void TToolbarSepPv::mousePressEvent(QMouseEvent* e) {
    // Left presses start the bar's drag loop at the press point mapped into bar coordinates. Other
    // buttons, or a parent that is not a tool window, fall back to default handling.
    auto* bar = qobject_cast<TCustomToolWindowPv*>(parentWidget());
    if (!bar || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    bar->StartLoopAt(mapTo(bar, e->position().toPoint()), e->globalPosition().toPoint(), e->modifiers(),
                     false);
}

void TToolbarSepPv::mouseDoubleClickEvent(QMouseEvent* e) {
    auto* bar = qobject_cast<TCustomToolWindowPv*>(parentWidget());
    // Same as a press, except that true is passed as the last argument of StartLoopAt.
    if (!bar || e->button() != Qt::LeftButton) return;
    bar->StartLoopAt(mapTo(bar, e->position().toPoint()), e->globalPosition().toPoint(), e->modifiers(),
                     true);
}
