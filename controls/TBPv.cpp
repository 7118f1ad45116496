/*
 * Keeps one process-wide table of hook callbacks, each registered for a set of event codes.
 * Application-wide Qt event filters back the table: a filter is created when a registration needs
 * its kind and deleted when that kind's use count falls to zero, and the filters turn Qt events
 * into calls through dispatch. Helpers for sorting, screens, work areas, forms and painting
 * follow. The rest lays out docked bars: LayOutBarRecords is a pure function over records, and
 * TDockPv fills records from its bars, runs it, writes rows, positions and geometry back, then
 * resizes itself to the returned thickness along its edge of the parent.
 */
#include "controls/TBPv.h"

#include "common/ScopeExit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

// ================================================================ hooks

namespace {

// One registered callback: codes is a bit set indexed by THookProcCode, and refCount counts the
// registrations of the same proc, which all share this entry.
struct THookEntry {
    THookProc proc;
    int refCount;
    THookProcCodes codes;
};

class THookFilter;

// Shared state of all hooks, reached only through hooks(); useCount and filter are indexed by
// THookIndex, and a filter exists only while its kind is in use and an application object existed
// when it was needed.
struct THookTable {
    std::vector<THookEntry>* list = nullptr; // made on first registration, freed when empty
    int useCount[3] = {0, 0, 0};
    THookFilter* filter[3] = {nullptr, nullptr, nullptr};
};

THookTable& hooks() {
    static THookTable t;
    return t;
}

// Calls every callback registered for `code`; a callback that throws is passed over.
void dispatch(THookProcCode code, QObject* window, QEvent* event, int state) {
    THookTable& t = hooks();
    if (!t.list) return;
    // A callback may register or unregister: walk a copy.
    const std::vector<THookEntry> entries = *t.list;
    for (const THookEntry& e : entries) {
        if (!(e.codes & (1u << code))) continue;
        try {
            e.proc(code, window, event, state);
        } catch (...) {
        }
    }
}

// The top-level widget a window system window belongs to, or null.
QWidget* widgetOfWindow(const QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

// One installed hook: an application-wide event filter for the events of its kinds.
class THookFilter : public QObject {
public:
    // For hiCBT, windows that already exist are tracked at once, since otherwise a window would be
    // tracked only from its next event on.
    explicit THookFilter(THookIndex index) : FIndex(index) {
        qApp->installEventFilter(this);
        if (FIndex == hiCBT)
            for (QWidget* w : QApplication::topLevelWidgets()) Track(w);
    }
    // Guarded because the application object may no longer exist when the filter is deleted.
    ~THookFilter() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    // The filter only observes: every branch returns false, so each event still reaches its
    // receiver.
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (FIndex) {
        case hiCallWndProc:
            switch (e->type()) {
            // The application's windows as a whole become active or inactive.
            case QEvent::ApplicationActivate:
            case QEvent::ApplicationDeactivate:
                // Reported only when the receiver is the application object; the state argument
                // carries the new Qt::ApplicationState.
                if (watched == qApp)
                    dispatch(hkActivateAppSent, watched, e,
                             e->type() == QEvent::ApplicationActivate ? Qt::ApplicationActive
                                                                      : Qt::ApplicationInactive);
                break;
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
            case QEvent::Move:
                // Only top-level widgets count; moves and visibility changes of child widgets are
                // not reported.
                if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                    dispatch(hkWindowPosChangedSent, watched, e, 0);
                break;
            // A window is on the screen only once the window system has mapped it, which
            // comes after its show: it is told as a change of the widget it belongs to.
            case QEvent::Expose:
                if (watched->isWindowType())
                    if (QWidget* w = widgetOfWindow(static_cast<QWindow*>(watched)))
                        dispatch(hkWindowPosChangedSent, w, e, 0);
                break;
            default:
                break;
            }
            break;
        case hiCBT:
            // Top-level windows are watched from their first event on, so their end is heard.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) Track(watched);
            break;
        case hiGetMessage:
            // Every move reaches the window first, whether or not a widget tracks the mouse;
            // it is told as a move over the widget under the mouse.
            if (e->type() == QEvent::MouseMove && watched->isWindowType()) {
                auto* me = static_cast<QMouseEvent*>(e);
                // The widget under the global position is the target; over no widget of this
                // application, the window itself is passed.
                QObject* target = QApplication::widgetAt(me->globalPosition().toPoint());
                dispatch(hkMouseMovePosted, target ? target : watched, e, 0);
            }
            break;
        }
        return false;
    }

private:
    void Track(QObject* o) {
        // insert's second member is false for an object already tracked, so each object gets one
        // connection and one report.
        if (!FTracked.insert(o).second) return;
        // destroyed is emitted from the object's destructor, so callbacks receive the object while
        // it is being torn down; the connection has this filter as context and ends with it.
        connect(o, &QObject::destroyed, this, [this](QObject* gone) {
            FTracked.erase(gone);
            dispatch(hkBeforeDestroy, gone, nullptr, 0);
        });
    }
    THookIndex FIndex;
    std::set<QObject*> FTracked;
};

// Maps event codes to the hook kinds that produce them, as a bit set over THookIndex; codes
// holding only hkBeforeDestroy give just the hiCBT bit.
unsigned hooksOf(THookProcCodes codes) {
    unsigned h = 0;
    if (codes & ((1u << hkActivateAppSent) | (1u << hkWindowPosChangedSent))) h |= 1u << hiCallWndProc;
    if (codes & (1u << hkBeforeDestroy)) h |= 1u << hiCBT;
    if (codes & (1u << hkMouseMovePosted)) h |= 1u << hiGetMessage;
    return h;
}

// Deleting the filter takes it off the application; deleting a null filter does nothing, so this
// also serves kinds never installed.
void removeHook(int i) {
    THookTable& t = hooks();
    delete t.filter[i];
    t.filter[i] = nullptr;
}

} // namespace

// Registering a proc again only raises its refCount: the entry keeps the codes of its first
// registration, while the hook counts below rise for the codes passed now. With skipInstall the
// callback is recorded but no count changes and no filter is made.
void RegisterHookCallback(THookProc proc, THookProcCodes codes, bool skipInstall) {
    THookTable& t = hooks();
    if (!t.list) t.list = new std::vector<THookEntry>;
    auto it =
        std::find_if(t.list->begin(), t.list->end(), [&](const THookEntry& e) { return e.proc == proc; });
    if (it != t.list->end())
        ++it->refCount;
    else
        t.list->push_back({proc, 1, codes});
    if (skipInstall) return;
    const unsigned need = hooksOf(codes);
    for (int i = 0; i < 3; ++i) {
        if (!(need & (1u << i))) continue;
        ++t.useCount[i];
        // Without an application object the count still rises but no filter is made; a later
        // registration needing the same kind creates it.
        if (!t.filter[i] && qApp) t.filter[i] = new THookFilter(THookIndex(i));
    }
}

// Undoes one registration: the entry leaves the list only when its refCount reaches zero, but
// every call lowers the count of each kind its codes need and deletes a filter whose count is
// zero.
void UnregisterHookCallback(THookProc proc) {
    THookTable& t = hooks();
    if (!t.list) return;
    auto it =
        std::find_if(t.list->begin(), t.list->end(), [&](const THookEntry& e) { return e.proc == proc; });
    if (it == t.list->end()) return;
    // Read before the erase below, which invalidates the iterator.
    const unsigned need = hooksOf(it->codes);
    if (--it->refCount == 0) t.list->erase(it);
    for (int i = 0; i < 3; ++i) {
        if (!(need & (1u << i))) continue;
        // A registration that skipped installing never raised the count: it stays at 0.
        if (t.useCount[i] > 0) --t.useCount[i];
        if (t.useCount[i] == 0) removeHook(i);
    }
    // Freed once empty, so dispatch returns early and HookCallbackCount reads 0.
    if (t.list->empty()) {
        delete t.list;
        t.list = nullptr;
    }
}

// Drops every filter and registration regardless of counts, leaving the table as before the first
// registration.
void FinalizeHooks() {
    THookTable& t = hooks();
    for (int i = 0; i < 3; ++i) {
        removeHook(i);
        t.useCount[i] = 0;
    }
    delete t.list;
    t.list = nullptr;
}

// hook indexes the arrays directly, so it must be one of the three kinds.
int HookUseCount(THookIndex hook) {
    return hooks().useCount[hook];
}
bool HookInstalled(THookIndex hook) {
    return hooks().filter[hook] != nullptr;
}

// 0 both for a proc never registered and once the list has been freed.
int HookCallbackRefCount(THookProc proc) {
    const THookTable& t = hooks();
    if (!t.list) return 0;
    for (const THookEntry& e : *t.list)
        if (e.proc == proc) return e.refCount;
    return 0;
}

int HookCallbackCount() {
    return hooks().list ? int(hooks().list->size()) : 0;
}

// ================================================================ sorting

void SortPointerList(std::vector<void*>& list, TListSortCompareEx compare, void* extra) {
    // Binds extra into a two-argument comparison for QuickSortList.
    QuickSortList(list, [&](void* a, void* b) { return compare(a, b, extra); });
}

// ================================================================ windows and screens

bool ApplicationHasActiveWindow() {
    return QApplication::activeWindow() != nullptr;
}

int ToolCaptionHeight() {
    // A tool-window title bar option, so a style that draws tool captions at another height
    // reports that height.
    QStyleOptionTitleBar opt;
    opt.titleBarFlags = Qt::Tool;
    return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt);
}

QRect GetDesktopWorkArea() {
    // Available geometry leaves out the desktop's own panels; with no primary screen an empty
    // rectangle is returned.
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->availableGeometry();
    return QRect();
}

namespace {
// Squared gap between nearest edges; int64 keeps the subtraction and the squares from overflowing
// int. Example: a = QRect(0,0,10,10), whose right() is 9, and b starting at left 15 on the same
// rows give dx = 15 - 9 - 1 = 5, dy = 0, result 25.
int64_t distanceSquared(const QRect& a, const QRect& b) {
    // Gaps between the two rectangles along each axis (0 where they overlap).
    const int64_t dx =
        std::max<int64_t>({0, int64_t(a.left()) - b.right() - 1, int64_t(b.left()) - a.right() - 1});
    const int64_t dy =
        std::max<int64_t>({0, int64_t(a.top()) - b.bottom() - 1, int64_t(b.top()) - a.bottom() - 1});
    return dx * dx + dy * dy;
}
} // namespace

// Picks the screen covering the largest area of r, the first on a tie since only a larger area
// replaces the best; when r meets no screen, the nearest one. Returns -1 only for an empty list.
int ScreenIndexOfRect(const std::vector<QRect>& screens, const QRect& r) {
    if (screens.empty()) return -1;
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRect x = screens[i].intersected(r);
        const int64_t area = x.isEmpty() ? 0 : int64_t(x.width()) * x.height();
        if (area > bestArea) {
            bestArea = area;
            best = int(i);
        }
    }
    if (best >= 0) return best;
    int64_t bestDist = INT64_MAX;
    for (size_t i = 0; i < screens.size(); ++i) {
        const int64_t d =
            distanceSquared(screens[i], r.normalized().isEmpty() ? QRect(r.topLeft(), QSize(1, 1)) : r);
        if (d < bestDist) {
            bestDist = d;
            best = int(i);
        }
    }
    return best;
}

QRect GetWorkAreaOfRect(const QRect& r) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With one screen or none the primary screen's work area is the answer without a search.
    if (screens.size() <= 1) return GetDesktopWorkArea();
    std::vector<QRect> rects;
    // Screens are matched by their full geometry, but the result is the available part of the
    // chosen one.
    for (QScreen* s : screens) rects.push_back(s->geometry());
    const int i = ScreenIndexOfRect(rects, r);
    return i < 0 ? GetDesktopWorkArea() : screens[i]->availableGeometry();
}

QRect GetWorkAreaOfPoint(const QPoint& p) {
    // A point counts as the 1x1 rectangle at it, so it gets the screen containing it or, failing
    // that, the nearest.
    return GetWorkAreaOfRect(QRect(p, QSize(1, 1)));
}

QWidget* OwningFormOf(QWidget* control) {
    if (!control) return nullptr;
    // window() returns the control itself when it is top level.
    QWidget* form = control->window();
    // A control that stands alone is on no form.
    if (form == control && !control->inherits("QDialog") && !control->inherits("QMainWindow") &&
        !control->parentWidget() && control->children().isEmpty())
        return nullptr;
    return form;
}

// Throws EInvalidOperation naming the control by objectName where OwningFormOf finds no form; a
// null control gives an empty name.
QWidget* RequireOwningForm(QWidget* control) {
    QWidget* form = OwningFormOf(control);
    if (!form)
        throw EInvalidOperation("Element '" +
                                (control ? control->objectName().toStdString() : std::string()) +
                                "' hat kein übergeordnetes Fenster");
    return form;
}

void FlushPaintMessages() {
    // Delivers pending repaint requests for every receiver now instead of waiting for the event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

bool IsVisibleProp(const QWidget* w) {
    // Reads the visibility a widget asks for, not whether it is on screen: only a widget hidden by
    // an explicit hide() counts as invisible, so one never shown or hidden counts as visible.
    return !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

QWidget* FindTopLevelWindowExcept(QWidget* except) {
    // Visible, enabled top-level widgets other than except are checked in topLevelWidgets order;
    // the first one not kept on top wins, and a stay-on-top window is returned only when no other
    // qualifies.
    QWidget* topmost = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == except || !w->isVisible() || !w->isEnabled()) continue;
        if (!(w->windowFlags() & Qt::WindowStaysOnTopHint)) return w;
        if (!topmost) topmost = w;
    }
    return topmost;
}

void RecalcFrame(QWidget* control) {
    if (!control) return;
    // A dock gets its current bound lines applied again, which resets its margins and lays out its
    // bars.
    if (auto* tw = qobject_cast<TCustomToolWindowPv*>(control)) tw->RecalcNonClient();
    if (auto* dock = qobject_cast<TDockPv*>(control))
        dock->SetBoundLines(dock->BoundLines()); // margins from the bound lines again
    control->updateGeometry();
    control->update();
}

// ================================================================ the arrangement

namespace {
// Saturating narrowing: values outside int become INT_MIN or INT_MAX, so row and position
// arithmetic cannot wrap.
int clampInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}
int saturatedAdd(int a, int b) {
    return clampInt(int64_t(a) + b);
}
} // namespace

// Works in place, in content coordinates along the dock: rows normalized, empty rows squeezed,
// bars sorted, full-size bars given rows of their own, overlaps removed, rows fitted into the
// available length, then bounds placed row after row. Row numbers may keep gaps, which take no
// space.
TDockLayoutResult LayOutBarRecords(std::vector<TDockBarRecord>& bars, const TDockLayoutParams& prm) {
    TDockLayoutResult res;
    const bool horz = prm.Orientation != doVert;
    const bool anyShown =
        std::any_of(bars.begin(), bars.end(), [](const TDockBarRecord& b) { return b.Shown; });
    if (!anyShown) {
        // With no shown bar the records and RowSizes stay untouched; a FixAlign dock reports 1
        // pixel instead of 0.
        res.Thickness = prm.FixAlign ? 1 : 0;
        return res;
    }
    for (TDockBarRecord& b : bars) {
        if (prm.LimitToOneRow) b.DockRow = 0;
        // Rows above the first do not exist: such a bar goes to the first row.
        if (b.DockRow < 0) b.DockRow = 0;
    }

    // Empty rows go, one of each two neighbours at a time: walking the rows upwards, each empty
    // row moves the rows above it down by one and the walk steps on. Over a run of g empty rows
    // that removes ceil(g/2) of them; done per run, so no empty row is ever visited.
    {
        // Example: used rows {0, 3, 4}: row 0 stays 0; a gap of 2 lies before row 3, so removed
        // becomes 1 and 3 goes to 2; row 4 follows with no gap and goes to 3. A first used row of
        // 1 has a gap of 1 and becomes 0.
        std::set<int> used;
        for (const TDockBarRecord& b : bars) used.insert(b.DockRow);
        std::map<int, int> newRow;
        int64_t removed = 0;
        int prev = -1;
        for (int r : used) {
            const int64_t gap = int64_t(r) - prev - 1;
            removed += (gap + 1) / 2;
            newRow[r] = int(r - removed);
            prev = r;
        }
        for (TDockBarRecord& b : bars) b.DockRow = newRow[b.DockRow];
    }

    // Sort by row, then position.
    std::vector<size_t> order(bars.size());
    // Indices are sorted and the records copied afterwards in that order; Tag still ties each
    // record to its bar.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto cmp = [&](size_t a, size_t b) {
        const TDockBarRecord &x = bars[a], &y = bars[b];
        if (x.DockRow != y.DockRow) return x.DockRow < y.DockRow ? -1 : 1;
        if (x.DockPos != y.DockPos) return x.DockPos < y.DockPos ? -1 : 1;
        return 0;
    };
    QuickSortList(order, cmp);
    {
        std::vector<TDockBarRecord> sorted;
        sorted.reserve(bars.size());
        for (size_t i : order) sorted.push_back(bars[i]);
        bars.swap(sorted);
    }

    // A full-size bar sharing its row pushes every other bar of that row and beyond down one.
    {
        // Finds the smallest used row at or above from, so the walk below also reaches rows that
        // the pushes create.
        auto rowFrom = [&](int64_t from, int& row) {
            bool found = false;
            for (const TDockBarRecord& b : bars)
                if (b.DockRow >= from && (!found || b.DockRow < row)) {
                    row = b.DockRow;
                    found = true;
                }
            return found;
        };
        int i = 0;
        // Example: full-size A and normal B in row 0, C in row 1: A shares its row, so B goes to 1
        // and C to 2. Hidden bars count as sharing, and only the first full-size bar found in a
        // row pushes.
        for (bool more = rowFrom(0, i); more; more = rowFrom(int64_t(i) + 1, i)) {
            for (size_t k = 0; k < bars.size(); ++k) {
                if (bars[k].DockRow != i || !bars[k].FullSize) continue;
                bool shared = false;
                for (size_t m = 0; m < bars.size(); ++m)
                    if (m != k && bars[m].DockRow == i) shared = true;
                if (!shared) continue;
                for (size_t m = 0; m < bars.size(); ++m)
                    if (m != k && bars[m].DockRow >= i) bars[m].DockRow = saturatedAdd(bars[m].DockRow, 1);
                break;
            }
        }
    }
    // The order stays by row: moved bars kept their relative order and moved as a block.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const TDockBarRecord& a, const TDockBarRecord& b) { return a.DockRow < b.DockRow; });

    // Row sizes over the shown bars; at least 8 for a row in use.
    for (const TDockBarRecord& b : bars) {
        // Rows holding only hidden bars get no entry, so they take no space in placement.
        if (!b.Shown) continue;
        int& s = res.RowSizes[b.DockRow];
        s = std::max({s, b.RowSize, 8});
    }

    auto lengthOf = [&](const TDockBarRecord& b) { return horz ? b.Width : b.Height; };
    // No overlap within a row.
    {
        int row = INT_MIN;
        int64_t a = 0;
        for (TDockBarRecord& b : bars) {
            if (!b.Shown) continue;
            if (b.DockRow != row) {
                row = b.DockRow;
                a = 0;
            }
            // Full-size bars sit at 0 and do not advance the running end; after the pushing they
            // are alone in their row.
            if (b.FullSize) {
                b.DockPos = 0;
                continue;
            }
            // Example: two bars of length 50 at DockPos 10 and 30: the first stays at 10 and ends
            // at 60, so the second moves to 60.
            b.DockPos = clampInt(std::max<int64_t>(b.DockPos, a));
            a = int64_t(b.DockPos) + lengthOf(b);
        }
    }

    // Fit each row into the available length: back from the end, then forward from the start.
    const int avail = std::max(0, prm.AvailableLength);
    {
        size_t i = 0;
        while (i < bars.size()) {
            size_t j = i;
            while (j < bars.size() && bars[j].DockRow == bars[i].DockRow) ++j;
            // The backward pass pulls each bar left to end before the next one's fitted start; the
            // forward pass then pushes bars right so none starts below 0 or overlaps, so an
            // overlong row keeps its start and runs past the end. Example, avail 100, lengths 40
            // and 40 at 0 and 70: backward gives 0 and 60, forward keeps both; lengths 60 and 60
            // give -20 and 40, then 0 and 60.
            int64_t l = avail;
            for (size_t k = j; k-- > i;) {
                TDockBarRecord& b = bars[k];
                if (!b.Shown || b.FullSize) continue;
                l -= lengthOf(b);
                b.FittedPos = clampInt(std::min<int64_t>(b.DockPos, l));
                l = b.FittedPos;
            }
            int64_t s = 0;
            for (size_t k = i; k < j; ++k) {
                TDockBarRecord& b = bars[k];
                if (!b.Shown) continue;
                if (b.FullSize) {
                    b.FittedPos = 0;
                    continue;
                }
                b.FittedPos = clampInt(std::max<int64_t>(b.FittedPos, s));
                s = int64_t(b.FittedPos) + lengthOf(b);
            }
            i = j;
        }
        // With ClipPositions the fitted positions are stored; otherwise DockPos keeps the asked
        // position and only Bounds use the fitted one, so a bar goes back there once room returns.
        if (prm.ClipPositions)
            for (TDockBarRecord& b : bars)
                if (b.Shown && !b.FullSize) b.DockPos = b.FittedPos;
    }

    // Place the rows one after the other.
    int64_t s = 0;
    for (const auto& [row, size] : res.RowSizes) {
        // Each row takes its size plus 4 pixels. Example: sizes 22 and 8 put rows at 0 and 26, for
        // a thickness of 38 plus the non-client thickness.
        const int t = size + 4;
        for (TDockBarRecord& b : bars) {
            if (b.DockRow != row || !b.Shown) continue;
            if (horz)
                b.Bounds = QRect(b.FittedPos, clampInt(s), b.FullSize ? avail : b.Width, t);
            else
                b.Bounds = QRect(clampInt(s), b.FittedPos, t, b.FullSize ? avail : b.Height);
        }
        s += t;
    }
    res.Thickness = clampInt(s + prm.NonClientThickness);
    return res;
}

// Returns the row whose band, in the same size-plus-4 steps as placement, holds offset; rows above
// highestRow or of size 0 are skipped. Example: rows 0 and 1 of size 22: offset 30 passes 26 and
// falls in row 1, which ends at 52; offset 60 gives highestRow + 1.
int RowAtOffsetOf(const std::map<int, int>& rowSizes, int highestRow, int offset) {
    int64_t sum = 0;
    for (const auto& [row, size] : rowSizes) {
        if (row > highestRow || size == 0) continue;
        sum += int64_t(size) + 4;
        if (sum > offset) return row;
    }
    return saturatedAdd(highestRow, 1);
}

// The first 5 pixels of a row's band mean a new row inserted there; from there up to 6 pixels
// before the band's end, joining the row; the pixels after that fall to the next row's check,
// where they mean a new row before it. Example: a row 0 of size 22 spans 0 to 26: offset 3 gives a
// new row 0, 10 joins row 0, 24 asks for a new row at the next one.
int DropRowAtOffsetOf(const std::map<int, int>& rowSizes, int highestRow, int offset, bool& newRow) {
    int64_t b = 0;
    auto tryRow = [&](int row, int64_t end) {
        if (offset < b + 5) {
            newRow = true;
            return true;
        }
        if (offset <= end - 6) {
            newRow = false;
            return true;
        }
        return false;
    };
    for (const auto& [row, size] : rowSizes) {
        if (row < 0 || row > highestRow || size == 0) continue;
        const int64_t end = b + size + 4;
        if (tryRow(row, end)) return row;
        b = end;
    }
    // The row past the last reaches to the end of all offsets.
    const int past = saturatedAdd(highestRow, 1);
    if (tryRow(past, INT64_MAX)) return past;
    newRow = false;
    return 0;
}

// ================================================================ the dock

namespace {
// A dock cannot sit inside another dock or a tool window.
QWidget* checkedDockParent(QWidget* parent) {
    // Walks from parent up to and including its window, never beyond; a null parent passes.
    for (QWidget* w = parent; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (qobject_cast<TDockPv*>(w) || qobject_cast<TCustomToolWindowPv*>(w))
            throw EInvalidOperation(
                "A TDockPv control cannot be placed inside a tool window or another TDockPv");
    return parent;
}
} // namespace

// checkedDockParent runs in the base initializer, so a forbidden parent throws before the widget
// is built; the parent is then watched for resizes.
TDockPv::TDockPv(QWidget* parent, TDockPosition position)
    : QWidget(checkedDockParent(parent)), FPosition(position) {
    setObjectName("DockPv");
    WatchParent(parent);
    AlignToParent();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

TDockPv::~TDockPv() {
    // Bars keep a pointer back to their dock; clearing it keeps them from reaching this dock once
    // it is gone.
    for (TCustomToolWindowPv* b : FBarList) b->FDock = nullptr;
    FBarList.clear();
    FVisibleBars.clear();
    if (FWatchedParent) FWatchedParent->removeEventFilter(this);
}

// Checked before reparenting, so a forbidden parent throws and leaves the dock where it was.
void TDockPv::SetParent(QWidget* parent) {
    setParent(checkedDockParent(parent));
    WatchParent(parent);
    AlignToParent();
}

void TDockPv::WatchParent(QWidget* parent) {
    // Returns early for the parent already watched, so the ParentChange handling after setParent
    // does not install the filter again.
    if (FWatchedParent == parent) return;
    if (FWatchedParent) FWatchedParent->removeEventFilter(this);
    FWatchedParent = parent;
    if (parent) parent->installEventFilter(this);
}

bool TDockPv::eventFilter(QObject* watched, QEvent* e) {
    if (watched == FWatchedParent && e->type() == QEvent::Resize) AlignToParent();
    return QWidget::eventFilter(watched, e);
}

// Without a layout to place it, the dock keeps itself along its edge of the parent.
void TDockPv::AlignToParent() {
    QWidget* p = parentWidget();
    // A parent with a layout places the dock itself, through sizeHint and minimumSizeHint.
    if (!p || p->layout()) return;
    const QRect r = p->contentsRect();
    switch (FPosition) {
    case dpTop:
        setGeometry(r.left(), r.top(), r.width(), FThickness);
        break;
    case dpBottom:
        // Example: a content rectangle from top 0 with bottom() 199 and thickness 30 put the dock
        // at y = 199 + 1 - 30 = 170.
        setGeometry(r.left(), r.bottom() + 1 - FThickness, r.width(), FThickness);
        break;
    case dpLeft:
        setGeometry(r.left(), r.top(), FThickness, r.height());
        break;
    case dpRight:
        setGeometry(r.right() + 1 - FThickness, r.top(), FThickness, r.height());
        break;
    }
}

TDockOrientation TDockPv::Orientation() const {
    return FPosition == dpTop || FPosition == dpBottom ? doHorz : doVert;
}

// Each child tool window recomputes its frame for the new flag.
void TDockPv::SetAllowDrag(bool on) {
    if (FAllowDrag == on) return;
    FAllowDrag = on;
    for (QObject* o : children())
        if (auto* tw = qobject_cast<TCustomToolWindowPv*>(o)) RecalcFrame(tw);
}

void TDockPv::SetBackground(const QPixmap& pixmap) {
    // The transparent cache is built from the pixmap and the colour, so it is dropped whenever
    // either changes.
    FBackground = pixmap;
    FTransparentCache = QPixmap();
    RepaintBackground();
}

void TDockPv::SetBackgroundOnToolbars(bool on) {
    if (FBackgroundOnToolbars == on) return;
    FBackgroundOnToolbars = on;
    RepaintBackground();
}

void TDockPv::SetBackgroundTransparent(bool on) {
    if (FBackgroundTransparent == on) return;
    FBackgroundTransparent = on;
    FTransparentCache = QPixmap();
    RepaintBackground();
}

// No early return on equal lines: RecalcFrame calls this with the current value to reapply margins
// and relayout. One pixel of margin per drawn line keeps bars off the lines paintEvent draws.
void TDockPv::SetBoundLines(TDockBoundLines lines) {
    FBoundLines = lines;
    setContentsMargins(lines & blLeft ? 1 : 0, lines & blTop ? 1 : 0, lines & blRight ? 1 : 0,
                       lines & blBottom ? 1 : 0);
    LayOutBars(false);
    update();
}

void TDockPv::SetColor(TColor color) {
    if (FColor == color) return;
    FColor = color;
    FTransparentCache = QPixmap();
    RepaintBackground();
}

void TDockPv::SetFixAlign(bool on) {
    if (FFixAlign == on) return;
    FFixAlign = on;
    LayOutBars(false);
}

void TDockPv::SetLimitToOneRow(bool on) {
    // Applied without comparing, so setting the current value still relays out.
    FLimitToOneRow = on;
    LayOutBars(false);
}

void TDockPv::SetPosition(TDockPosition position) {
    if (FPosition == position) return;
    // Any child widget, bar or not, blocks the change; non-widget children do not.
    for (QObject* o : children())
        if (o->isWidgetType())
            throw EInvalidOperation("Cannot change Position of a TDockPv if it already contains controls");
    FPosition = position;
    AlignToParent();
    LayOutBars(false);
}

void TDockPv::Loaded() {
    // Layouts asked for while loading were only marked pending; this runs one regardless of that
    // mark.
    FLoading = false;
    LayOutBars(false);
}

void TDockPv::EnableLayout() {
    // Only the call that brings the count to zero runs a layout, and only if one was asked for
    // meanwhile, keeping a clip request made during that time.
    if (FDisableArrange <= 0) return;
    if (--FDisableArrange == 0 && FArrangePending) LayOutBars(FClipPositions);
}

bool TDockPv::IsShownOnDock(TCustomToolWindowPv* bar) const {
    // Visible as a property: not hidden on purpose (a child shows with its dock).
    return bar && bar->parentWidget() == this && IsVisibleProp(bar);
}

int TDockPv::AvailableLength() const {
    const QRect c = contentsRect();
    return std::max(0, Orientation() == doHorz ? c.width() : c.height());
}

void TDockPv::LayOutBars(bool clipPositions) {
    // Latched so that a layout deferred now still clips when it finally runs.
    if (clipPositions) FClipPositions = true;
    if (FDisableArrange > 0 || FLoading) {
        FArrangePending = true;
        return;
    }
    // The count doubles as a re-entry guard: layout requests raised while the geometry below is
    // set only mark pending, and the exit clears that mark, so they cause no second pass.
    ++FDisableArrange;
    auto done = pvcommon::OnScopeExit([this] {
        --FDisableArrange;
        FArrangePending = false;
        FClipPositions = false;
    });
    raise();

    const TDockOrientation orient = Orientation();
    std::vector<TDockBarRecord> recs;
    recs.reserve(FBarList.size());
    for (size_t i = 0; i < FBarList.size(); ++i) {
        TCustomToolWindowPv* b = FBarList[i];
        TDockBarRecord r;
        r.DockRow = b->DockRow();
        r.DockPos = b->DockPos();
        r.FullSize = b->FullSize();
        r.Shown = IsShownOnDock(b);
        r.Width = b->width();
        r.Height = b->height();
        // Hidden bars contribute no row size.
        r.RowSize = r.Shown ? b->RowSize(orient) : 0;
        // Tag is the bar's index in FBarList, so each record can be matched to its bar after
        // LayOutBarRecords sorts them.
        r.Tag = int(i);
        recs.push_back(r);
    }
    TDockLayoutParams prm;
    prm.Orientation = orient;
    prm.LimitToOneRow = FLimitToOneRow;
    prm.FixAlign = FFixAlign;
    prm.ClipPositions = FClipPositions;
    prm.AvailableLength = AvailableLength();
    const QMargins m = contentsMargins();
    prm.NonClientThickness = orient == doHorz ? m.top() + m.bottom() : m.left() + m.right();
    const TDockLayoutResult res = LayOutBarRecords(recs, prm);

    std::vector<TCustomToolWindowPv*> sorted;
    sorted.reserve(recs.size());
    for (const TDockBarRecord& r : recs) sorted.push_back(FBarList[size_t(r.Tag)]);
    // RowSizes has entries only for rows of shown bars, so it tells whether any bar is shown; with
    // none shown, bar order, rows and positions stay as they were.
    const bool anyShown = !res.RowSizes.empty();
    if (anyShown) {
        FBarList = sorted;
        std::vector<TCustomToolWindowPv*> vis;
        for (TCustomToolWindowPv* b : FBarList)
            if (std::find(FVisibleBars.begin(), FVisibleBars.end(), b) != FVisibleBars.end())
                vis.push_back(b);
        FVisibleBars = vis;
        FRowSizes = res.RowSizes;
        for (size_t i = 0; i < recs.size(); ++i) {
            const TDockBarRecord& r = recs[i];
            TCustomToolWindowPv* b = FBarList[i];
            // The bar's BeingPositioned count stays raised while the dock writes its row, position
            // and geometry.
            ++b->BeingPositioned;
            b->FDockRow = r.DockRow;
            b->FDockPos = r.DockPos;
            // Records are in content coordinates; the left and top margins move them into the
            // dock's. Hidden bars keep their geometry.
            if (r.Shown) b->setGeometry(r.Bounds.translated(m.left(), m.top()));
            --b->BeingPositioned;
        }
    } else {
        FRowSizes.clear();
    }
    SetThickness(res.Thickness);
}

// The edge against the parent's edge stays put: a dpBottom dock at top 170, height 30, given
// thickness 40 moves to top 160 and keeps its bottom. updateGeometry tells a parent layout of the
// new hints.
void TDockPv::SetThickness(int thickness) {
    FThickness = thickness;
    const QRect g = geometry();
    switch (FPosition) {
    case dpTop:
        setGeometry(g.left(), g.top(), g.width(), thickness);
        break;
    case dpBottom:
        setGeometry(g.left(), g.top() + g.height() - thickness, g.width(), thickness);
        break;
    case dpLeft:
        setGeometry(g.left(), g.top(), thickness, g.height());
        break;
    case dpRight:
        setGeometry(g.left() + g.width() - thickness, g.top(), thickness, g.height());
        break;
    }
    updateGeometry();
}

QSize TDockPv::sizeHint() const {
    return Orientation() == doHorz ? QSize(width(), FThickness) : QSize(FThickness, height());
}

QSize TDockPv::minimumSizeHint() const {
    return Orientation() == doHorz ? QSize(0, FThickness) : QSize(FThickness, 0);
}

// Inserting adds the bar once and points it at this dock; removing drops it and clears its pointer
// only if it still points here, so a bar already on another dock keeps that one. A removal then
// counts as hidden for the visible list.
void TDockPv::AddRemoveBar(TCustomToolWindowPv* bar, bool inserting) {
    auto it = std::find(FBarList.begin(), FBarList.end(), bar);
    if (inserting) {
        if (it == FBarList.end()) FBarList.push_back(bar);
        bar->FDock = this;
    } else {
        if (it != FBarList.end()) FBarList.erase(it);
        if (bar->FDock == this) bar->FDock = nullptr;
    }
    UpdateBarVisibility(bar, !inserting);
}

// A bar counts as visible when it is in FBarList and shown as a property on this dock; only a
// change of that status relays out and fires OnInsertRemoveBar, whose flag tells whether it joined
// or left.
void TDockPv::UpdateBarVisibility(TCustomToolWindowPv* bar, bool forceHidden) {
    const bool belongs = !forceHidden && std::find(FBarList.begin(), FBarList.end(), bar) != FBarList.end() &&
                         IsShownOnDock(bar);
    auto it = std::find(FVisibleBars.begin(), FVisibleBars.end(), bar);
    const bool listed = it != FVisibleBars.end();
    if (belongs == listed) return;
    if (belongs)
        FVisibleBars.push_back(bar);
    else
        FVisibleBars.erase(it);
    LayOutBars(false);
    if (OnInsertRemoveBar) OnInsertRemoveBar(this, belongs, bar);
}

int TDockPv::GetRowSize(int row, TCustomToolWindowPv* bar) const {
    auto it = FRowSizes.find(row);
    // A row missing from the last layout, or of size 0, falls back to the bar's own row size, or
    // to 0 without a bar.
    if (it != FRowSizes.end() && it->second != 0) return it->second;
    return bar ? bar->RowSize(Orientation()) : 0;
}

int TDockPv::HighestRow() const {
    // -1 with no bars; hidden bars count too, so their rows widen the search in RowAtOffset and
    // DropRowAtOffset.
    int h = -1;
    for (TCustomToolWindowPv* b : FBarList) h = std::max(h, b->DockRow());
    return h;
}

int TDockPv::RowAtOffset(int offset) const {
    return RowAtOffsetOf(FRowSizes, HighestRow(), offset);
}

int TDockPv::DropRowAtOffset(int offset, bool& newRow) const {
    return DropRowAtOffsetOf(FRowSizes, HighestRow(), offset, newRow);
}

bool TDockPv::HasVisibleBars() const {
    return std::any_of(FBarList.begin(), FBarList.end(),
                       [this](TCustomToolWindowPv* b) { return IsShownOnDock(b); });
}

int TDockPv::BarCountInRow(int row, TCustomToolWindowPv* except) const {
    return int(std::count_if(FBarList.begin(), FBarList.end(),
                             [&](TCustomToolWindowPv* b) { return b != except && b->DockRow() == row; }));
}

// Shifts the stored rows of bars at row or beyond by one; no layout runs here.
void TDockPv::InsertRowBefore(int row) {
    for (TCustomToolWindowPv* b : FBarList)
        if (b->DockRow() >= row) b->FDockRow = saturatedAdd(b->FDockRow, 1);
}

void TDockPv::RepaintBackground() {
    update();
    for (TCustomToolWindowPv* b : FBarList)
        if (IsShownOnDock(b)) {
            RecalcFrame(b);
            b->update();
        }
}

const QPixmap& TDockPv::BackgroundToDraw() {
    if (!FBackgroundTransparent) return FBackground;
    if (FTransparentCache.isNull()) {
        // The bottom-left pixel is the key: every pixel of the same RGB, alpha ignored, shows the
        // dock colour instead, and the rest are copied. The result is cached until the image,
        // colour, transparency flag or palette changes.
        QImage src = FBackground.toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb key = src.pixel(0, src.height() - 1);
        QImage out(src.size(), QImage::Format_ARGB32);
        out.fill(ColorToQColor(FColor, palette()));
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                if ((src.pixel(x, y) & 0xFFFFFF) != (key & 0xFFFFFF)) out.setPixel(x, y, src.pixel(x, y));
        FTransparentCache = QPixmap::fromImage(out);
    }
    return FTransparentCache;
}

void TDockPv::DrawBackground(QPainter& p, const QRect& rect, QWidget* onBehalfOf) {
    // The early return for an empty pixmap also keeps BackgroundToDraw from reading a pixel of an
    // empty image.
    if (FBackground.width() == 0 || FBackground.height() == 0) return;
    const QPixmap& tile = BackgroundToDraw();
    // The pattern starts at the form's client origin, so that all docks and bars join up.
    QWidget* host = onBehalfOf ? onBehalfOf : this;
    QWidget* form = host->window();
    const QPoint origin = host->mapTo(form, QPoint(0, 0));
    p.save();
    p.setClipRect(rect);
    // The double modulo keeps the offset in range for negative origins: rect left 0, origin x -5
    // and tile width 32 give -5, then 27, then 27.
    p.drawTiledPixmap(rect, tile,
                      QPoint(((rect.left() + origin.x()) % tile.width() + tile.width()) % tile.width(),
                             ((rect.top() + origin.y()) % tile.height() + tile.height()) % tile.height()));
    p.restore();
}

void TDockPv::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    // Lines are drawn only while a bar is shown, but the margins stay, so without shown bars the
    // colour fills them too; top and left use the Dark colour, bottom and right the Light one.
    if (FBoundLines && HasVisibleBars()) {
        const QColor shadow = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
        if (FBoundLines & blTop) {
            p.fillRect(QRect(r.left(), r.top(), r.width(), 1), shadow);
            r.setTop(r.top() + 1);
        }
        if (FBoundLines & blLeft) {
            p.fillRect(QRect(r.left(), r.top(), 1, r.height()), shadow);
            r.setLeft(r.left() + 1);
        }
        if (FBoundLines & blBottom) {
            p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), light);
            r.setBottom(r.bottom() - 1);
        }
        if (FBoundLines & blRight) {
            p.fillRect(QRect(r.right(), r.top(), 1, r.height()), light);
            r.setRight(r.right() - 1);
        }
    }
    p.fillRect(r, ColorToQColor(FColor, palette()));
    DrawBackground(p, contentsRect());
}

void TDockPv::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // While loading no layout runs and OnResize is not called.
    if (FLoading) return;
    LayOutBars(false);
    if (OnResize) OnResize(this);
}

void TDockPv::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // The tiled pattern is anchored to the form's origin, so a move shifts it within the dock and
    // needs a repaint.
    if (!FBackground.isNull()) RepaintBackground();
}

void TDockPv::changeEvent(QEvent* e) {
    // The cached image holds a colour resolved through the palette.
    if (e->type() == QEvent::PaletteChange) FTransparentCache = QPixmap();
    if (e->type() == QEvent::ParentChange) {
        // Also covers reparenting done through setParent directly.
        WatchParent(parentWidget());
        AlignToParent();
    }
    QWidget::changeEvent(e);
}

void TDockPv::mousePressEvent(QMouseEvent* e) {
    // The base handler is not called, so the event stays accepted and does not reach the parent.
    if (OnMouseDown) OnMouseDown(this, e);
}
void TDockPv::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) OnMouseMove(this, e);
}
void TDockPv::mouseReleaseEvent(QMouseEvent* e) {
    if (OnMouseUp) OnMouseUp(this, e);
}
