// Tool windows: docking and floating, the frames they paint in their margins, hit testing,
// and the drag, resize and close loops. A loop is a state of the pressed window: it grabs the
// mouse and the keyboard, follows the events it receives and ends on release, Esc, another
// press or a lost grab.
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "controls/TBPv.h"

// ================================================================ plain geometry

int ResizeEdgeOfHit(int hit) {
    // Maps a window-system border hit code to the resize edge it drags. Any other code (client,
    // caption, close, nowhere) gives -1, which StartLoopAt takes as "no resize".
    switch (hit) {
    case HTLEFT:
        return reLeft;
    case HTRIGHT:
        return reRight;
    case HTTOP:
        return reTop;
    case HTTOPLEFT:
        return reTopLeft;
    case HTTOPRIGHT:
        return reTopRight;
    case HTBOTTOM:
        return reBottom;
    case HTBOTTOMLEFT:
        return reBottomLeft;
    case HTBOTTOMRIGHT:
        return reBottomRight;
    default:
        return -1;
    }
}

// The depth of the grip band of a docked window. A close button takes 14 pixels whatever the
// handle style is; otherwise a double handle takes 9, a single one 6 and none 0.
int DockedGripSize(TDragHandleStyle style, bool closeButtonWhenDocked) {
    if (closeButtonWhenDocked) return 14;
    switch (style) {
    case dhDouble:
        return 9;
    case dhSingle:
        return 6;
    case dhNone:
        break;
    }
    return 0;
}

QMargins DockedNonClient(TDockOrientation orientation, bool allowDrag, TDragHandleStyle style,
                         bool closeButtonWhenDocked) {
    // A 2-pixel border on every side. With dragging allowed the grip band is added to the top on a
    // vertical dock and to the left otherwise. Example: a horizontal dock with a double handle and
    // no close button gives left 11 and 2 elsewhere; with the close button the left is 16.
    QMargins m(2, 2, 2, 2);
    if (allowDrag) {
        const int g = DockedGripSize(style, closeButtonWhenDocked);
        if (orientation == doVert)
            m.setTop(m.top() + g);
        else
            m.setLeft(m.left() + g);
    }
    return m;
}

QMargins FloatingNonClient(bool sizable, bool showCaption, int captionHeight) {
    // The same frame on all four sides. The caption height adds to the top only while the caption
    // is shown.
    const int f = sizable ? kSizeFrame : kFixedFrame;
    return QMargins(f, f + (showCaption ? captionHeight : 0), f, f);
}

namespace {
// The same frame choice as FloatingNonClient, so the caption and border rectangles below line up
// with the margins.
int frameOf(const TFloatingFrame& f) {
    return f.Sizable ? kSizeFrame : kFixedFrame;
}
QRect clientOf(const TFloatingFrame& f) {
    // The client area in window coordinates: the whole window less the floating margins.
    const QMargins m = FloatingNonClient(f.Sizable, f.ShowCaption, f.CaptionHeight);
    return QRect(QPoint(0, 0), f.Window).marginsRemoved(m);
}
} // namespace

// The caption strip starts inside the frame and spans the client width. It is CaptionHeight-1
// tall, so its last row is left for the face-coloured line PaintNonClient draws under it. A close
// button takes a square of that height off the right end. Example: client width 100, caption
// height 15 and a close button give a caption 86 wide and a 14x14 box after it. The max calls keep
// a very small window from giving negative sizes.
QRect FloatingCaptionRect(const TFloatingFrame& f) {
    const int fw = frameOf(f);
    const int cw = std::max(0, clientOf(f).width());
    QRect r(fw, fw, cw, std::max(0, f.CaptionHeight - 1));
    if (f.CloseButton) r.setWidth(std::max(0, r.width() - (f.CaptionHeight - 1)));
    return r;
}

QRect FloatingCloseRect(const TFloatingFrame& f) {
    // No close button gives an empty rect, which contains no point, so hit tests and painting skip
    // it.
    if (!f.CloseButton) return QRect();
    const QRect c = FloatingCaptionRect(f);
    // The box sits right after the caption rect, with the caption's top and height.
    return QRect(c.left() + c.width(), c.top(), f.CaptionHeight - 1, c.height());
}

QRect DockedCloseRect(TDockOrientation orientation, int clientWidth) {
    // The box is 11 pixels square (14 - 3). On a vertical dock it sits at the top right: its right
    // side ends at clientWidth+1, just inside the 2-pixel right border. Otherwise it sits at the
    // top left of the grip band. The coordinates are the window's own.
    const int size = DockedGripSize(dhDouble, true) - 3;
    if (orientation == doVert) return QRect(clientWidth - size + 2, 3, size, size);
    return QRect(3, 2, size, size);
}

int FloatingHitTest(const TFloatingFrame& f, QPoint p) {
    const QRect all(QPoint(0, 0), f.Window);
    // Order of tests: outside, then the client, then the caption row, then the border bands, so a
    // caption pixel never counts as a resize border.
    if (!all.contains(p)) return HTNOWHERE;
    if (clientOf(f).contains(p)) return HTCLIENT;
    if (f.ShowCaption) {
        const QRect caption = FloatingCaptionRect(f), close = FloatingCloseRect(f);
        // The close box is tested before the caption, since the widened caption test below also
        // covers the box's area.
        if (close.contains(p)) return HTCLOSE;
        // The caption, or the caption plus close box widened by one row to cover the line under
        // them, counts as client. StartLoopAt then starts a drag from there.
        if (caption.contains(p) ||
            QRect(caption.left(), caption.top(), caption.width() + close.width(), caption.height() + 1)
                .contains(p))
            return HTCLIENT;
    }
    // A fixed frame has no resize zones, so the rest of the border hits nowhere.
    if (!f.Sizable) return HTNOWHERE;
    const int fw = frameOf(f);
    const int w = f.Window.width(), h = f.Window.height();
    const bool left = p.x() < fw, top = p.y() < fw;
    // The right and bottom bands are fw+1 pixels deep, one more than the left and top ones.
    const bool right = p.x() >= w - fw - 1, bottom = p.y() >= h - fw - 1;
    if (f.ResizeFromCorners) {
        // The corner zones run c pixels along each edge from every corner. Example: fw 4 and
        // caption height 15 give c = 18, so the left-border point (2, 10) is within 18 of the top
        // and hits HTTOPLEFT.
        const int c = f.CaptionHeight + fw - 1;
        const bool nearLeft = p.x() < c, nearRight = p.x() >= w - c;
        const bool nearTop = p.y() < c, nearBottom = p.y() >= h - c;
        // A point gets a corner code only if it is on some border band and near the matching
        // corner. Without corner resizing only the four sides below are reported.
        if (top || bottom || left || right) {
            if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
            if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
            if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
            if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
        }
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        return HTNOWHERE;
    }
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTNOWHERE;
}

QString EllipsizedCaption(const QString& text, int width, const std::function<int(const QString&)>& measure) {
    // Text that fits is returned whole. Otherwise one character at a time is chopped from the end
    // and "..." appended until it fits. Chopping stops at one character left, so the shortest
    // result is the first character plus "...", even if that is still too wide.
    if (measure(text) <= width) return text;
    QString base = text;
    QString s = base + "...";
    while (base.size() > 1 && measure(s) > width && s.size() > 4) {
        base.chop(1);
        s = base + "...";
    }
    return s;
}

QRect PulledBackRect(const QRect& r, const QRect& work, bool always) {
    // Without `always`, a rect that still overlaps the work area is left alone; only a fully lost
    // one is moved.
    if (!always && r.intersects(work)) return r;
    QRect n = r;
    // The rect is shifted, never resized. Right and bottom are pulled in first, then left and top,
    // so a rect bigger than the work area ends up aligned to its top-left. Example: work area
    // 0..1919, rect left 1900 width 200: right 2099 goes to 1919, so left becomes 1720.
    if (n.right() > work.right()) n.moveRight(work.right());
    if (n.bottom() > work.bottom()) n.moveBottom(work.bottom());
    if (n.left() < work.left()) n.moveLeft(work.left());
    if (n.top() < work.top()) n.moveTop(work.top());
    return n;
}

QRect ClampFloatingDragRect(const QRect& r, const QRect& work, int frame, int topNonClient) {
    const int d = frame + 4;
    // The work area shrunk by frame+4 on each side. A rect is moved only when it lies wholly
    // beyond this inner area, so at least a strip of the window stays reachable.
    const QRect w = work.adjusted(d, d, -d, -d);
    QRect n = r;
    if (n.bottom() < w.top()) n.moveBottom(w.top());
    if (n.top() > w.bottom()) n.moveTop(w.bottom());
    if (n.right() < w.left()) n.moveRight(w.left());
    if (n.left() > w.right()) n.moveLeft(w.right());
    // At most topNonClient-4 rows of the top non-client band may go above the work area, which
    // keeps its last 4 rows on screen to grab again.
    const int highest = work.top() - (topNonClient - 4);
    if (n.top() < highest) n.moveTop(highest);
    return n;
}

namespace {
// a * b / c rounded, as the window system's MulDiv; a zero divisor gives 0.
int mulDiv(int a, int b, int c) {
    // Magnitudes are divided with half the divisor added, which rounds half away from zero, and
    // the sign is put back afterwards. The 64-bit product avoids overflow. Example: mulDiv(32, 5,
    // 9) = (160 + 4) / 9 = 18.
    if (c == 0) return 0;
    const int64_t p = int64_t(a) * b;
    const int64_t q = (std::abs(p) + std::abs(int64_t(c)) / 2) / std::abs(int64_t(c));
    return int(((p < 0) != (c < 0)) ? -q : q);
}
} // namespace

// Places a rect of the new size so the grab point keeps its relative position inside it. Example:
// grab x 50 in a start width of 101, new width 61: offset mulDiv(60, 50, 100) = 30, so left =
// cursor.x - 30. A start size of 1 gives divisor 0, so the offset is 0.
QRect ScaledDragRect(QPoint cursor, QPoint grab, QSize startSize, QSize size) {
    const int left = cursor.x() - mulDiv(size.width() - 1, grab.x(), startSize.width() - 1);
    const int top = cursor.y() - mulDiv(size.height() - 1, grab.y(), startSize.height() - 1);
    return QRect(QPoint(left, top), size);
}

bool CursorOverDock(QPoint cursor, QRect dock, bool vertical, QPoint grab, QSize startSize,
                    const QRect& barRect) {
    // An empty dock of zero thickness is widened to a 2-pixel band across its edge, so a bar can
    // still be dropped on it.
    QRect r = dock;
    if (vertical && r.width() <= 0) r = QRect(r.left() - 1, r.top(), 2, r.height());
    if (!vertical && r.height() <= 0) r = QRect(r.left(), r.top() - 1, r.width(), 2);
    // Exclusive right and bottom, as the window system counts them.
    const int rr = r.left() + r.width(), rb = r.top() + r.height();
    // gx runs from 0 to 32 with the grab point's place across the bar, and gy from 0 to 20 down
    // it. The hit zone leans toward the side the bar was held by. Example: grabbed at its left
    // edge, x may be from left-32 to right-1; grabbed at its right edge, from left to right+31.
    const int gx = mulDiv(32, grab.x(), startSize.width() - 1);
    const int gy = mulDiv(20, grab.y(), startSize.height() - 1);
    const int x = cursor.x(), y = cursor.y();
    if (x < r.left() + gx - 32 || x > rr - 1 + gx) return false;
    // On a vertical dock the cursor must be strictly within the dock's height. The 20-pixel
    // vertical slack below then only matters for horizontal docks.
    if (vertical && (y < r.top() || y >= rb)) return false;
    if (y < r.top() + gy - 20 || y > rb - 1 + gy) return false;
    // Besides the cursor test, the outline the bar would have must overlap the dock.
    return r.intersects(barRect);
}

// ================================================================ the outline

// The frame a loop shows while it tracks: an input-transparent top-level window masked to the
// frame band, painted with a half-tone brush.
class TDragOutline : public QWidget {
public:
    // A frameless top-level that stays on top and ignores input and focus. Showing it during a
    // loop does not disturb the mouse grab or activate anything.
    TDragOutline()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("TBPvDragOutline");
    }
    // Kept in FRect and FThickness so OutlineRect and OutlineThickness can report what is shown.
    void SetFrame(const QRect& r, int thickness) {
        FRect = r;
        FThickness = thickness;
        // An empty rect hides the outline; EndDrag and EndResize use this to take it down.
        if (r.isEmpty()) {
            hide();
            return;
        }
        setGeometry(r);
        const QRegion all(0, 0, r.width(), r.height());
        // The mask cuts out the inside and leaves only a band `thickness` wide. Example: 100x50 at
        // thickness 3 leaves out the inner 94x44.
        setMask(all.subtracted(
            QRegion(thickness, thickness, r.width() - 2 * thickness, r.height() - 2 * thickness)));
        show();
        update();
    }
    QRect FRect;
    int FThickness = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // White under a black dense pattern gives the half-tone checker that shows on any
        // background.
        p.fillRect(rect(), Qt::white);
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

// ================================================================ the floating parent

bool IsFormOnScreen(const QWidget* form) {
    // A form counts as on screen only when shown, not minimized, and its native window is exposed.
    if (!form || !form->isVisible() || form->isMinimized()) return false;
    const QWindow* handle = form->windowHandle();
    return handle && handle->isExposed();
}

namespace {
// Numbers the floating parents so each object name differs: the prefix plus eight hex digits.
int gFloatingSerial = 0;
// The tool windows currently floating, kept by UpdateFloatingList and the destructor. Being a
// function-local static, it exists from first use. HookProc walks it.
std::vector<TCustomToolWindowPv*>& floatingList() {
    static std::vector<TCustomToolWindowPv*> list;
    return list;
}
} // namespace

// Parented to the form as a tool window, and on top of all windows only when asked. It takes no
// focus and shows without activation, so floating bars do not take activation from the form.
TFloatingWindowParent::TFloatingWindowParent(QWidget* parentForm, bool onTopOfAll)
    : QWidget(parentForm, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                              (onTopOfAll ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())),
      FParentForm(parentForm) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QString::asprintf("TBPvFloatingWindowParent_%.8x", unsigned(++gFloatingSerial)));
}

void TFloatingWindowParent::SetOnTopOfAll(bool on) {
    // Changing window flags makes Qt re-create the native window and hide it, so nothing is done
    // when the hint already matches. ShowingChanged re-shows the window after a change.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TFloatingWindowParent::ShowingChanged() {
    // ShouldShow is set by the tool window before each call; the visibility is toggled only when
    // it differs.
    const bool show = ShouldShow;
    if (show != isVisible()) setVisible(show);
}

void TFloatingWindowParent::keyPressEvent(QKeyEvent* e) {
    // Esc without modifiers gives activation and focus back to the form. Other keys go to the
    // default handling.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && FParentForm) {
        FParentForm->activateWindow();
        FParentForm->setFocus();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// The window system's close goes to the form.
void TFloatingWindowParent::closeEvent(QCloseEvent* e) {
    // Ignored so the floating parent is not closed on its own; whether anything closes is up to
    // the form.
    e->ignore();
    if (FParentForm) FParentForm->close();
}

// ================================================================ tool window

TCustomToolWindowPv::TCustomToolWindowPv(QWidget* parent) : QWidget(parent) {
    // Created straight on a dock, the window registers with it and counts as docked at once. Its
    // orientation is recorded so the first SetParent arranges the controls for the new orientation
    // (ArrangeFor runs only when it is known).
    if (auto* dock = qobject_cast<TDockPv*>(parent)) {
        dock->AddRemoveBar(this, true);
        FDocked = true;
        FLastOrientation = dock->Orientation();
        FLastOrientationKnown = true;
    }
    // The hook reports app activation, window position changes and the destroy notice; HookProc
    // acts only on the first two.
    RegisterHookCallback(&HookProc, (1u << hkActivateAppSent) | (1u << hkWindowPosChangedSent) |
                                        (1u << hkBeforeDestroy));
    setContentsMargins(NonClient());
}

TCustomToolWindowPv::~TCustomToolWindowPv() {
    // A loop still running holds the mouse and keyboard grabs, which must be given up before the
    // widget goes.
    if (FLoop != lpNone) {
        if (QWidget::mouseGrabber() == this) releaseMouse();
        if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    }
    delete FOutline;
    FOutline = nullptr;
    auto& list = floatingList();
    // Taken out of the floating list so HookProc never reaches a destroyed window.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (FDock) FDock->AddRemoveBar(this, false);
    // The last dock keeps this registered while UseLastDock is on, so it is told too when it is
    // not the current dock.
    if (TDockPv* last = LastDock(); last && last != FDock) last->AddRemoveBar(this, false);
    // The floating parent is scheduled for deletion here only when this window no longer lives in
    // it.
    if (FloatingParent() && FloatingParent() != parentWidget()) FloatingParent()->deleteLater();
    UnregisterHookCallback(&HookProc);
}

const std::vector<TCustomToolWindowPv*>& TCustomToolWindowPv::FloatingList() {
    return floatingList();
}

void TCustomToolWindowPv::HookProc(THookProcCode code, QObject* window, QEvent*, int) {
    // Works on a copy, so calls that change the floating list during the loop cannot break the
    // iteration.
    const std::vector<TCustomToolWindowPv*> list = floatingList();
    for (TCustomToolWindowPv* w : list) {
        switch (code) {
        case hkActivateAppSent:
            w->UpdateVisibility();
            break;
        case hkWindowPosChangedSent: {
            // Only windows floating on top of their parent form follow that form's moves, and only
            // the one whose form is the window that moved.
            if (w->FFloatingMode != fmOnTopOfParentForm || !w->FloatingParent()) break;
            QWidget* form = w->FloatingParent()->ParentForm();
            if (form && window == form) w->UpdateVisibility();
            break;
        }
        default:
            break;
        }
    }
}

TDockPv* TCustomToolWindowPv::DockedTo() const {
    // Null while floating or placed straight on the form.
    return qobject_cast<TDockPv*>(parentWidget());
}

void TCustomToolWindowPv::SetDockedTo(TDockPv* dock) {
    // No dock means floating over the owning form.
    if (dock)
        SetParent(dock);
    else
        SetParent(RequireOwningForm(this));
}

void TCustomToolWindowPv::Relayout() {
    // Only a docked window has a dock to lay out; otherwise nothing happens.
    if (TDockPv* d = DockedTo()) d->LayOutBars(false);
}

void TCustomToolWindowPv::SetDockRow(int row) {
    FDockRow = row;
    // While BeingPositioned is set, the caller lays the dock out once after setting row and
    // position, not on each change.
    if (!BeingPositioned) Relayout();
}

void TCustomToolWindowPv::SetDockPos(int pos) {
    FDockPos = pos;
    if (!BeingPositioned) Relayout();
}

void TCustomToolWindowPv::SetFullSize(bool on) {
    if (FFullSize == on) return;
    FFullSize = on;
    // The controls are sized first, so the dock then lays out with the new size.
    RelayoutControls();
    Relayout();
}

void TCustomToolWindowPv::SetLastDock(TDockPv* dock) {
    // While docked with UseLastDock, the last dock is forced to the current dock, whatever is
    // passed.
    if (FUseLastDock && FDocked) dock = DockedTo();
    if (LastDock() == dock) return;
    TDockPv* old = LastDock();
    // The old last dock drops this only when it is not the parent, since the current dock
    // registers this as one of its bars.
    if (old && old != parentWidget()) old->AddRemoveBar(this, false);
    FLastDock = static_cast<QWidget*>(dock);
    // Setting a dock turns UseLastDock on and registers this with it so it keeps a place there.
    // Setting null leaves UseLastDock as it is.
    if (dock) {
        FUseLastDock = true;
        dock->AddRemoveBar(this, true);
    }
}

void TCustomToolWindowPv::SetUseLastDock(bool on) {
    if (FUseLastDock == on) return;
    FUseLastDock = on;
    // Turning it on records the current dock, which is null while floating. Turning it off clears
    // the last dock.
    SetLastDock(on ? DockedTo() : nullptr);
}

void TCustomToolWindowPv::SetFloatingMode(TToolWindowFloatingMode mode) {
    if (FFloatingMode == mode) return;
    FFloatingMode = mode;
    // Re-applies the stay-on-top hint and visibility of an existing floating parent.
    if (FloatingParent()) ShowingChanged();
}

void TCustomToolWindowPv::SetHideWhenInactive(bool on) {
    FHideWhenInactive = on;
    UpdateVisibility();
}

void TCustomToolWindowPv::SetBorderStyle(TBorderStyle style) {
    FBorderStyle = style;
    // Border, handle style and docked close button change only the docked margins, so only a
    // docked window recalculates; a floating one picks them up when it docks.
    if (FDocked) RecalcNonClient();
}

void TCustomToolWindowPv::SetDragHandleStyle(TDragHandleStyle style) {
    FDragHandleStyle = style;
    if (FDocked) RecalcNonClient();
}

void TCustomToolWindowPv::SetCloseButtonWhenDocked(bool on) {
    FCloseButtonWhenDocked = on;
    if (FDocked) RecalcNonClient();
}

void TCustomToolWindowPv::SetCloseButton(bool on) {
    FCloseButton = on;
    // The caption and close rects are worked out at paint and hit-test time, so a repaint is all
    // this needs.
    update();
}

void TCustomToolWindowPv::SetShowCaption(bool on) {
    FShowCaption = on;
    // The caption affects only the floating margins.
    if (!FDocked) RecalcNonClient();
}

void TCustomToolWindowPv::SetCaption(const QString& caption) {
    FCaption = caption;
    setWindowTitle(caption);
    update();
}

void TCustomToolWindowPv::SetColor(TColor color) {
    FColor = color;
    update();
}

void TCustomToolWindowPv::SetFloatingPosition(QPoint p) {
    // Remembered even while docked: UpdateFloatingList moves the window there the next time it
    // floats. It is applied at once only when floating now.
    FFloatingTopLeft = p;
    FFloatingPositionKnown = true;
    if (FloatingParent() && parentWidget() == FloatingParent()) SetBounds(QRect(p, size()));
}

// ---------------------------------------------------------------- non-client

QMargins TCustomToolWindowPv::DockedNonClientFor(TDockOrientation orientation) const {
    TDockPv* d = DockedTo();
    // Drag permission comes from the current dock, or is taken as allowed when not docked.
    // BeginDrag uses this to size the window for other docks.
    const bool allowDrag = d ? d->AllowDrag() : true;
    return DockedNonClient(orientation, allowDrag, FDragHandleStyle, FCloseButtonWhenDocked);
}

QMargins TCustomToolWindowPv::FloatingNonClientNow() const {
    return FloatingNonClient(FSizable, FShowCaption, ToolCaptionHeight());
}

QMargins TCustomToolWindowPv::NonClient() const {
    // Docked, floating, or placed straight on the form: the last case has no non-client band.
    if (TDockPv* d = DockedTo()) return DockedNonClientFor(d->Orientation());
    if (FloatingParent() && parentWidget() == FloatingParent()) return FloatingNonClientNow();
    return QMargins();
}

void TCustomToolWindowPv::RecalcNonClient() {
    const QMargins m = NonClient();
    // Controls are re-laid only when the margins really change. The repaint is always done, since
    // style changes alter the painting even when margins stay.
    if (m != contentsMargins()) {
        setContentsMargins(m);
        RelayoutControls();
    }
    update();
}

QRect TCustomToolWindowPv::CloseBoxRect() const {
    if (TDockPv* d = DockedTo()) {
        // A docked close box needs both the docked close button and a dock that allows dragging;
        // otherwise there is none.
        if (!FCloseButtonWhenDocked || !d->AllowDrag()) return QRect();
        return DockedCloseRect(d->Orientation(), contentsRect().width());
    }
    if (!FloatingParent()) return QRect();
    TFloatingFrame f;
    f.Window = size();
    f.Sizable = FSizable;
    f.ShowCaption = FShowCaption;
    f.CloseButton = FCloseButton;
    f.CaptionHeight = ToolCaptionHeight();
    // Floating, the box exists only while the caption shows; coordinates are the window's own.
    return FShowCaption ? FloatingCloseRect(f) : QRect();
}

int TCustomToolWindowPv::HitTest(QPoint p) const {
    if (TDockPv* d = DockedTo()) {
        // A docked window has no resize borders: it is either its close box or client.
        if (FCloseButtonWhenDocked && d->AllowDrag() && CloseBoxRect().contains(p)) return HTCLOSE;
        return HTCLIENT;
    }
    // Placed straight on the form, the whole window is client.
    if (!FloatingParent() || parentWidget() != FloatingParent()) return HTCLIENT;
    TFloatingFrame f;
    f.Window = size();
    f.Sizable = FSizable;
    f.ShowCaption = FShowCaption;
    f.CloseButton = FCloseButton;
    f.ResizeFromCorners = GetBehavior().ResizeFromCorners;
    f.CaptionHeight = ToolCaptionHeight();
    return FloatingHitTest(f, p);
}

// ---------------------------------------------------------------- layout of the controls

QSize TCustomToolWindowPv::OrderAndSizeControls(bool, TDockOrientation, TDockPv*) {
    // Keeps the current client size. Tool bars override this to lay out their controls; with apply
    // false the result is only measured.
    return contentsRect().size();
}

void TCustomToolWindowPv::UnlockControlLayout() {
    // Extra unlocks are ignored. A relayout requested while locked runs when the count returns to
    // zero.
    if (FDisableArrange <= 0) return;
    if (--FDisableArrange == 0 && FArrangePending) RelayoutControls();
}

void TCustomToolWindowPv::RelayoutControls() {
    // Deferred while locked or parentless; the pending flag makes the next unlock run it.
    if (FDisableArrange > 0 || !parentWidget()) {
        FArrangePending = true;
        return;
    }
    // The lock stops nested RelayoutControls calls, reached through SetBounds, from re-entering.
    ++FDisableArrange;
    TDockPv* dock = DockedTo();
    const TDockOrientation o = dock ? dock->Orientation() : doNoOrient;
    QSize sz = OrderAndSizeControls(true, o, dock);
    const QMargins m = NonClient();
    if (dock) {
        // Docked, the thickness is at least the row size, so all bars in a row share one
        // thickness.
        const int rs = dock->GetRowSize(FDockRow, this);
        if (o == doVert)
            sz.setWidth(std::max(sz.width(), rs));
        else
            sz.setHeight(std::max(sz.height(), rs));
        // A full-size bar spans the dock's contents less its own margins. Example: dock contents
        // 800 wide, margins 11 and 2: client width 787, outer width 800.
        if (FFullSize) {
            const QRect c = dock->contentsRect();
            if (o == doVert)
                sz.setHeight(std::max(0, c.height() - m.top() - m.bottom()));
            else
                sz.setWidth(std::max(0, c.width() - m.left() - m.right()));
        }
    }
    sz = sz.grownBy(m);
    if (sz != size()) {
        // FUpdatingBounds stops SizeChanged firing for this internal change, and keeps the
        // floating position from being overwritten (see SetBounds).
        ++FUpdatingBounds;
        const QRect b = BoundsRect();
        SetBounds(QRect(b.topLeft(), sz));
        --FUpdatingBounds;
    }
    --FDisableArrange;
    FArrangePending = false;
}

QRect TCustomToolWindowPv::BoundsRect() const {
    // Floating, the bounds are the floating parent's, in screen coordinates; otherwise the
    // window's own geometry in its parent.
    if (FloatingParent() && parentWidget() == FloatingParent()) return FloatingParent()->geometry();
    return geometry();
}

void TCustomToolWindowPv::SetBounds(const QRect& r) {
    const QSize old = size();
    // Floating, the top-level parent takes the rect and this window fills it at 0,0.
    if (FloatingParent() && parentWidget() == FloatingParent()) {
        FloatingParent()->setGeometry(r);
        setGeometry(0, 0, r.width(), r.height());
        // During an internal bounds update the floating position is recorded only if the parent
        // really ended up at the requested point.
        if (!FUpdatingBounds || r.topLeft() == FloatingParent()->pos()) {
            FFloatingTopLeft = r.topLeft();
            FFloatingPositionKnown = true;
        }
    } else {
        setGeometry(r);
    }
    // Only outside changes report SizeChanged.
    if (old != r.size() && !FUpdatingBounds) SizeChanged(r.width(), r.height());
}

void TCustomToolWindowPv::AddDockForm(QWidget* form) {
    // Extra forms whose docks a drag also searches; a form already listed is not added twice.
    for (auto& f : FDockForms)
        if (f == form) return;
    FDockForms.emplace_back(form);
}

void TCustomToolWindowPv::RemoveDockForm(QWidget* form) {
    // Entries whose form is already gone are dropped too.
    FDockForms.erase(std::remove_if(FDockForms.begin(), FDockForms.end(),
                                    [&](const QPointer<QWidget>& f) { return !f || f == form; }),
                     FDockForms.end());
}

void TCustomToolWindowPv::Loaded() {
    // A floating window loaded from saved bounds is pulled fully into the work area, since false
    // means any overlap is corrected.
    if (FloatingParent() && parentWidget() == FloatingParent()) MoveOnScreen(false);
    AfterLoaded();
    RelayoutControls();
}

// ---------------------------------------------------------------- change of parent

void TCustomToolWindowPv::DockChangingHidden(TDockPv* dock) {
    if (OnDockChangingHidden) OnDockChangingHidden(this, dock);
}

void TCustomToolWindowPv::Moved() {
    if (OnMove) OnMove(this);
}

void TCustomToolWindowPv::ArrangeFor(TDockOrientation o, TDockPv* dock, bool resize) {
    // With resize, a full relayout that may change the window's size. Otherwise only the controls
    // are arranged for orientation o, locked against a nested relayout.
    if (resize) {
        RelayoutControls();
        return;
    }
    ++FDisableArrange;
    OrderAndSizeControls(true, o, dock);
    --FDisableArrange;
}

void TCustomToolWindowPv::SetParent(QWidget* target) {
    auto* targetDock = qobject_cast<TDockPv*>(target);
    // Only a dock, a top-level window or null is accepted as the target.
    if (target && !targetDock && !target->isWindow())
        throw EInvalidOperation("A tool window can only be placed on a TDockPv or directly on the form");
    QWidget* real = target;
    TFloatingWindowParent* newFloat = nullptr;
    if (target && !targetDock) {
        newFloat = qobject_cast<TFloatingWindowParent*>(target);
        if (!newFloat) {
            // Re-floating over the same form reuses its floating parent rather than making a new
            // one.
            if (FloatingParent() && FloatingParent()->ParentForm() == target)
                newFloat = FloatingParent();
            else
                newFloat = new TFloatingWindowParent(target, FFloatingMode == fmOnTopOfAllForms);
        }
        real = newFloat;
    }
    // Nothing to move; the docked flag and floating list are refreshed anyway.
    if (real == parentWidget()) {
        FDocked = targetDock != nullptr;
        UpdateFloatingList();
        return;
    }
    if (target) {
        if (OnDockChanging) OnDockChanging(this);
        if (OnDockChangingEx) OnDockChangingEx(this, targetDock);
        if (OnRecreating) OnRecreating(this);
    }
    // A window that never floated floats where it is now rather than at the screen's origin.
    if (newFloat && !FFloatingPositionKnown && parentWidget() && parentWidget() != newFloat) {
        FFloatingTopLeft = mapToGlobal(QPoint(0, 0));
        FFloatingPositionKnown = true;
    }
    // The steps below run hidden, with the dock-move repaint off and both docks' layout frozen.
    // Nothing shows or lays out half-way.
    ++FHidden;
    ++FDisableOnMove;
    UpdateVisibility();
    QPointer<TDockPv> oldDock = DockedTo();
    if (oldDock) oldDock->DisableLayout();
    if (targetDock) targetDock->DisableLayout();
    // Keeps SetBounds from firing SizeChanged and from storing interim floating positions while
    // the parent changes.
    ++FUpdatingBounds;
    if (target) {
        DockChangingHidden(targetDock);
        // The controls are arranged for the target's orientation before reparenting, so the size
        // used on arrival matches.
        if (FLastOrientationKnown)
            ArrangeFor(targetDock ? targetDock->Orientation() : doNoOrient, targetDock, false);
    }

    ++FDisableArrange;
    // Tells event() not to repeat its own ParentChange bookkeeping and suppresses OnVisibleChanged
    // during the move.
    FInSetParent = true;
    if (oldDock) {
        // With UseLastDock the old dock keeps this registered as the place to return to.
        if (!FUseLastDock) oldDock->AddRemoveBar(this, false);
        oldDock->UpdateBarVisibility(this, true);
    }
    auto* oldFloat = qobject_cast<TFloatingWindowParent*>(parentWidget());
    // Taken before setParent, because Qt hides a widget when its parent changes.
    const bool wasShown = IsVisibleProp(this);
    FDocked = targetDock != nullptr;
    setParent(real);
    if (real && wasShown) show();
    // The old floating parent is hidden at once and deleted later; if it was the remembered one,
    // that reference is cleared first.
    if (oldFloat && oldFloat != real) {
        if (oldFloat == FFloatParent) FFloatParent = nullptr;
        oldFloat->hide();
        oldFloat->deleteLater();
    }
    if (newFloat) FFloatParent = newFloat;
    if (targetDock) {
        // With UseLastDock the target becomes the last dock, which registers this. The target is
        // registered again only when it is not the dock already holding it.
        if (FUseLastDock) {
            SetLastDock(targetDock);
            if (FDock != targetDock) targetDock->AddRemoveBar(this, true);
            targetDock->UpdateBarVisibility(this, false);
        } else {
            targetDock->AddRemoveBar(this, true);
        }
    }
    // Floating records no orientation but still counts as known, so later moves arrange for it.
    FLastOrientation = targetDock ? targetDock->Orientation() : doNoOrient;
    FLastOrientationKnown = true;
    setContentsMargins(NonClient());
    FInSetParent = false;

    // Layout was locked during the move; the pending flag is dropped because the relayout below
    // does the work.
    --FDisableArrange;
    FArrangePending = false;
    UpdateFloatingList();
    RelayoutControls();
    --FUpdatingBounds;
    // Docks are unfrozen only after this window's final size is set, so each lays out once.
    if (targetDock) targetDock->EnableLayout();
    if (oldDock) oldDock->EnableLayout();

    --FDisableOnMove;
    // Unhidden only now, so the window shows in its final place.
    --FHidden;
    UpdateVisibility();
    if (parentWidget()) Moved();
    if (target) {
        if (OnRecreated) OnRecreated(this);
        if (OnDockChanged) OnDockChanged(this);
    }
}

void TCustomToolWindowPv::UpdateFloatingList() {
    auto& list = floatingList();
    const bool floating = FloatingParent() && parentWidget() == FloatingParent();
    auto it = std::find(list.begin(), list.end(), this);
    // A floating window joins the list and is moved to its remembered floating position, keeping
    // its size. A window no longer floating leaves the list.
    if (floating) {
        if (it == list.end()) list.push_back(this);
        ++FUpdatingBounds;
        SetBounds(QRect(FFloatingTopLeft, size()));
        --FUpdatingBounds;
    } else if (it != list.end()) {
        list.erase(it);
    }
}

// ---------------------------------------------------------------- visibility

bool TCustomToolWindowPv::ShouldBeVisible() const {
    // Hidden by its own visibility or by SetParent's hiding, it is not shown. Docked or on the
    // form, nothing else matters.
    if (!IsVisibleProp(this) || FHidden) return false;
    if (!FloatingParent() || parentWidget() != FloatingParent()) return true;
    // A window floating on top of its parent form goes with that form when the form is hidden,
    // minimized or not exposed.
    if (FFloatingMode == fmOnTopOfParentForm && !IsFormOnScreen(FloatingParent()->ParentForm())) return false;
    if (FHideWhenInactive && QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
    return true;
}

void TCustomToolWindowPv::UpdateVisibility() {
    const bool floating = FloatingParent() && parentWidget() == FloatingParent();
    // The caption is drawn inactive only when the app is inactive and the window stays shown; with
    // HideWhenInactive it is hidden instead.
    const bool inactive =
        floating && !FHideWhenInactive && QGuiApplication::applicationState() != Qt::ApplicationActive;
    if (inactive != FInactiveCaption) {
        FInactiveCaption = inactive;
        update();
    }
    // The floating parent is brought in step only when its visibility differs from the rules.
    if (floating && FloatingParent()->isVisible() != ShouldBeVisible()) ShowingChanged();
}

void TCustomToolWindowPv::ShowingChanged() {
    if (!FloatingParent()) return;
    const bool show = ShouldBeVisible();
    FloatingParent()->SetOnTopOfAll(FFloatingMode == fmOnTopOfAllForms);
    FloatingParent()->ShouldShow = show;
    FloatingParent()->ShowingChanged();
    // Hiding the active floating parent hands activation to another top-level window, so
    // activation is not lost with it.
    if (!show && FloatingParent()->isActiveWindow())
        if (QWidget* w = FindTopLevelWindowExcept(FloatingParent())) w->activateWindow();
}

void TCustomToolWindowPv::MoveOnScreen(bool onlyIfFullyOffscreen) {
    if (!FloatingParent() || parentWidget() != FloatingParent()) return;
    const QRect r = BoundsRect();
    // With true, a window still overlapping the work area stays put. With false it is pulled fully
    // in.
    const QRect n = PulledBackRect(r, GetWorkAreaOfRect(r), !onlyIfFullyOffscreen);
    if (n != r) SetBounds(n);
}

// ---------------------------------------------------------------- events and painting

bool TCustomToolWindowPv::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ParentChange: {
        // A reparent done outside SetParent still keeps the dock registrations, the docked flag
        // and the margins in step.
        if (FInSetParent) break;
        TDockPv* now = DockedTo();
        if (FDock && FDock != now) FDock->AddRemoveBar(this, false);
        if (now && FDock != now) now->AddRemoveBar(this, true);
        FDocked = now != nullptr;
        if (now) {
            FLastOrientation = now->Orientation();
            FLastOrientationKnown = true;
        }
        setContentsMargins(NonClient());
        break;
    }
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // Showing or hiding a docked bar changes its dock's layout; a floating one re-syncs its
        // floating parent.
        if (TDockPv* d = DockedTo()) d->UpdateBarVisibility(this, false);
        if (FloatingParent() && parentWidget() == FloatingParent()) UpdateVisibility();
        if (OnVisibleChanged && !FInSetParent) OnVisibleChanged(this);
        break;
    case QEvent::Hide:
        // A window hidden during a loop ends it without applying anything.
        if (FLoop != lpNone && !FInSetParent) EndLoop(false);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TCustomToolWindowPv::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (OnResize) OnResize(this);
}

void TCustomToolWindowPv::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // A docked bar over a dock background image repaints when moved, since the background it draws
    // depends on where it sits. This is skipped during SetParent.
    if (!FDisableOnMove && DockedTo() && !DockedTo()->Background().isNull()) update();
}

namespace {
// A raised one-pixel edge: highlight top and left, shadow bottom and right.
void raisedInner(QPainter& p, const QRect& r, const QPalette& pal) {
    // Light on the top and left rows, Dark on the bottom and right.
    const QColor hi = pal.color(QPalette::Light), sh = pal.color(QPalette::Dark);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), hi);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), hi);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), sh);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), sh);
}

// The caption's close box: a small raised button with a cross, sunken while pressed.
void drawCloseBox(QPainter& p, const QRect& r, const QPalette& pal, bool pressed) {
    // Drawn raised with a cross. Pressed, the outer edges swap colours, the inner shadow is left
    // out and the cross moves one pixel down and right. Each stroke is two lines side by side, for
    // a 2-pixel cross.
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(r, pal.color(QPalette::Button));
    const QColor hi = pal.color(QPalette::Light), sh = pal.color(QPalette::Dark),
                 dk = pal.color(QPalette::Shadow);
    const QColor tl = pressed ? dk : hi, br = pressed ? hi : dk;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    if (!pressed) {
        p.fillRect(QRect(r.left() + 1, r.bottom() - 1, r.width() - 2, 1), sh);
        p.fillRect(QRect(r.right() - 1, r.top() + 1, 1, r.height() - 2), sh);
    }
    const int o = pressed ? 1 : 0;
    const QRect c = r.adjusted(3 + o, 3 + o, -4 + o, -4 + o);
    p.save();
    p.setPen(QPen(pal.color(QPalette::ButtonText), 1));
    p.drawLine(c.topLeft(), c.bottomRight());
    p.drawLine(c.topLeft() + QPoint(1, 0), c.bottomRight() + QPoint(0, -1));
    p.drawLine(c.bottomLeft(), c.topRight());
    p.drawLine(c.bottomLeft() + QPoint(1, 0), c.topRight() + QPoint(0, 1));
    p.restore();
}
} // namespace

void TCustomToolWindowPv::PaintNonClient(QPainter& p) {
    const QPalette& pal = palette();
    const QColor color = ColorToQColor(FColor, pal);
    const QRect all = rect();
    const QRect client = contentsRect();
    if (TDockPv* d = DockedTo()) {
        // Over a dock with a background shown on tool bars, the background fills only the
        // non-client band here; paintEvent fills the client.
        const bool tiled = !d->Background().isNull() && d->BackgroundOnToolbars();
        if (tiled) {
            p.save();
            p.setClipRegion(QRegion(all).subtracted(QRegion(client)));
            d->DrawBackground(p, all, this);
            p.restore();
        } else {
            p.fillRect(all, color);
        }
        if (FBorderStyle == bsSingle)
            raisedInner(p, all, pal);
        else
            FrameRect(p, all, color);
        if (!d->AllowDrag()) return;
        const bool vert = d->Orientation() == doVert;
        const int grip = DockedGripSize(FDragHandleStyle, FCloseButtonWhenDocked);
        // Double handles draw two grip bars and single ones one. e is where the first starts and
        // moves further in when a close button shares the band.
        int count = FDragHandleStyle == dhDouble ? 2 : FDragHandleStyle == dhSingle ? 1 : 0;
        int e = FDragHandleStyle == dhDouble ? 2 : 1;
        if (FCloseButtonWhenDocked) e = FDragHandleStyle == dhDouble ? 3 : 5;
        const int cw = client.width(), ch = client.height();
        for (int i = 0; i < count; ++i) {
            // Bars are 3 pixels thick and 3 apart. Example: horizontal, double handle, no close
            // button: bars at x 4 and 7, from y 2 down through the client height.
            const int at = e + 2 + i * 3;
            QRect bar;
            if (!vert) {
                // With a close button, horizontal bars start below the 14-pixel band holding the
                // box. Vertical bars stop short of the box at the right.
                const int y0 = FCloseButtonWhenDocked ? grip : 2;
                bar = QRect(at, y0, 3, ch + 2 - y0);
            } else {
                const int x1 = FCloseButtonWhenDocked ? cw - grip + 4 : cw + 2;
                bar = QRect(2, at, x1 - 2, 3);
            }
            if (bar.width() <= 0 || bar.height() <= 0) continue;
            p.fillRect(bar, pal.color(QPalette::Button));
            raisedInner(p, bar, pal);
            // One highlight pixel at the far end.
            p.fillRect(vert ? QRect(bar.right(), bar.top(), 1, 1) : QRect(bar.left(), bar.bottom(), 1, 1),
                       pal.color(QPalette::Light));
        }
        if (FCloseButtonWhenDocked) drawCloseBox(p, CloseBoxRect(), pal, FClosePressed);
        return;
    }
    if (!FloatingParent() || parentWidget() != FloatingParent()) {
        p.fillRect(all, color);
        return;
    }
    // Floating: a raised edge, the band in the face colour, the caption and its close box.
    const QColor face = pal.color(QPalette::Button);
    p.fillRect(all, face);
    p.fillRect(QRect(all.left(), all.top(), all.width(), 1), pal.color(QPalette::Midlight));
    p.fillRect(QRect(all.left(), all.top(), 1, all.height()), pal.color(QPalette::Midlight));
    p.fillRect(QRect(all.left(), all.bottom(), all.width(), 1), pal.color(QPalette::Shadow));
    p.fillRect(QRect(all.right(), all.top(), 1, all.height()), pal.color(QPalette::Shadow));
    raisedInner(p, all.adjusted(1, 1, -1, -1), pal);
    p.fillRect(client, color);
    if (!FShowCaption) return;
    TFloatingFrame f;
    f.Window = size();
    f.Sizable = FSizable;
    f.ShowCaption = true;
    f.CloseButton = FCloseButton;
    f.CaptionHeight = ToolCaptionHeight();
    const QRect cap = FloatingCaptionRect(f);
    const QRect closeR = FloatingCloseRect(f);
    const QPalette::ColorGroup g = FInactiveCaption ? QPalette::Inactive : QPalette::Active;
    // Active captions use the Highlight colour and inactive ones Dark, both from the matching
    // palette group.
    const QColor capColor =
        FInactiveCaption ? pal.color(g, QPalette::Dark) : pal.color(g, QPalette::Highlight);
    p.fillRect(cap.united(closeR.isValid() ? closeR : cap), capColor);
    QFont font = p.font();
    font.setPixelSize(11);
    p.save();
    p.setFont(font);
    p.setPen(pal.color(g, QPalette::HighlightedText));
    const QRect textR = cap.adjusted(1, 0, -1, 0);
    const QFontMetrics fm(font);
    // The text is cut with "..." to the caption width less 1 pixel each side, measured with the
    // same 11-pixel font it is drawn in.
    const QString text =
        EllipsizedCaption(FCaption, textR.width(), [&](const QString& s) { return fm.horizontalAdvance(s); });
    p.drawText(textR, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    p.restore();
    // The row under the caption and close box is reset to the face colour; the caption's height
    // leaves this row for it.
    p.fillRect(QRect(cap.left(), cap.bottom() + 1, cap.width() + closeR.width(), 1), face);
    // The close box is drawn one pixel inside its rect, on the caption colour.
    if (FCloseButton) drawCloseBox(p, closeR.adjusted(1, 1, -1, -1), pal, FClosePressed);
}

void TCustomToolWindowPv::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintNonClient(p);
    TDockPv* d = DockedTo();
    // On a dock whose background also goes on tool bars, the client is covered with it too.
    if (d && !d->Background().isNull() && d->BackgroundOnToolbars())
        d->DrawBackground(p, contentsRect(), this);
}

// ---------------------------------------------------------------- mouse and loops

void TCustomToolWindowPv::mousePressEvent(QMouseEvent* e) {
    if (FLoop != lpNone) {
        // Another left press ends the loop without a change; right and middle are swallowed.
        if (e->button() == Qt::LeftButton) EndLoop(false);
        return;
    }
    // Outside a loop, only a left press starts anything; other buttons take the default handling.
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    StartLoopAt(e->position().toPoint(), e->globalPosition().toPoint(), e->modifiers(), false);
}

void TCustomToolWindowPv::mouseDoubleClickEvent(QMouseEvent* e) {
    if (FLoop != lpNone) {
        if (e->button() == Qt::LeftButton) EndLoop(false);
        return;
    }
    // A left double click runs DoubleClick (dock or undock) instead of a drag.
    if (e->button() != Qt::LeftButton) return;
    StartLoopAt(e->position().toPoint(), e->globalPosition().toPoint(), e->modifiers(), true);
}

void TCustomToolWindowPv::StartLoopAt(QPoint pos, QPoint globalPos, Qt::KeyboardModifiers mods, bool dbl) {
    const bool floating = FloatingParent() && parentWidget() == FloatingParent();
    // With ActivateParent, pressing a bar floating over its form activates that form first.
    if (floating && ActivateParent && FFloatingMode == fmOnTopOfParentForm) {
        QWidget* form = FloatingParent()->ParentForm();
        if (form && !form->isActiveWindow()) form->activateWindow();
    }
    const int hit = HitTest(pos);
    if (hit == HTCLIENT) {
        TDockPv* d = DockedTo();
        // On a dock that forbids dragging, a client press does nothing, not even a double click.
        if (d && !d->AllowDrag()) return;
        if (dbl)
            DoubleClick();
        else
            BeginDrag(pos, globalPos, mods);
        return;
    }
    if (hit == HTCLOSE) {
        BeginClose();
        return;
    }
    const int edge = ResizeEdgeOfHit(hit);
    // Resizing needs a border hit on a sizable floating window.
    if (edge >= 0 && floating && FSizable) BeginResize(edge, globalPos);
}

void TCustomToolWindowPv::DoubleClick() {
    if (FDocked) {
        // Docked, only a window that may float undocks. It floats over its form and is pulled back
        // only if it lands fully off screen.
        if (DockMode != dmCanFloat) return;
        SetParent(RequireOwningForm(this));
        MoveOnScreen(true);
        return;
    }
    // Floating, it returns to its last dock, or else goes to the default dock at row 0.
    if (TDockPv* last = LastDock()) {
        SetParent(last);
    } else if (TDockPv* def = DefaultDock()) {
        FDockRow = 0;
        FDockPos = -8;
        SetParent(def);
    }
}

void TCustomToolWindowPv::mouseMoveEvent(QMouseEvent* e) {
    if (FLoop == lpNone) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    // A grab lost to another window ends the loop without applying.
    if (QWidget::mouseGrabber() != this) {
        EndLoop(false);
        return;
    }
    const QPoint g = e->globalPosition().toPoint();
    switch (FLoop) {
    case lpDrag:
        TrackDrag(g, e->modifiers() & Qt::ControlModifier);
        break;
    case lpResize:
        // Resizing is redone only when the cursor really moved.
        if (g != FLastCursor) TrackResize(g);
        break;
    case lpClose:
        TrackClose(e->position().toPoint());
        break;
    case lpNone:
        break;
    }
}

void TCustomToolWindowPv::mouseReleaseEvent(QMouseEvent* e) {
    if (FLoop == lpNone) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // During a loop only the left button's release ends it.
    if (e->button() != Qt::LeftButton) return;
    if (FLoop == lpClose) {
        TrackClose(e->position().toPoint());
        // Closing happens only if the cursor is still on the box at release.
        EndLoop(FClosePressed);
        return;
    }
    // The drop is tracked once more at the release point with the Ctrl state, then applied.
    if (FLoop == lpDrag) TrackDrag(e->globalPosition().toPoint(), FCtrl);
    EndLoop(true);
}

void TCustomToolWindowPv::keyPressEvent(QKeyEvent* e) {
    if (FLoop == lpNone) {
        QWidget::keyPressEvent(e);
        return;
    }
    // Esc cancels a drag or resize. A close loop ignores it and ends only on release or another
    // press.
    if (e->key() == Qt::Key_Escape) {
        if (FLoop != lpClose) EndLoop(false);
    } else if (e->key() == Qt::Key_Control && FLoop == lpDrag && !e->isAutoRepeat()) {
        TrackDrag(FLastCursor, true);
    }
}

void TCustomToolWindowPv::keyReleaseEvent(QKeyEvent* e) {
    if (FLoop == lpNone) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Control && FLoop == lpDrag && !e->isAutoRepeat()) TrackDrag(FLastCursor, false);
}

void TCustomToolWindowPv::EndLoop(bool accept) {
    // Each End step clears FLoop before anything else, so events during the ending see no loop.
    switch (FLoop) {
    case lpDrag:
        EndDrag(accept);
        break;
    case lpResize:
        EndResize(accept);
        break;
    case lpClose:
        EndClose(accept);
        break;
    case lpNone:
        break;
    }
}

QRect TCustomToolWindowPv::OutlineRect() const {
    // Empty, or 0, whenever the outline is not showing.
    return FOutline && FOutline->isVisible() ? FOutline->FRect : QRect();
}

int TCustomToolWindowPv::OutlineThickness() const {
    return FOutline && FOutline->isVisible() ? FOutline->FThickness : 0;
}

void TCustomToolWindowPv::ShowOutline(const QRect& r, int thickness) {
    // Created on first use and deleted in the destructor.
    if (!FOutline) FOutline = new TDragOutline;
    FOutline->SetFrame(r, thickness);
}

namespace {
// The docks of a form, depth first: for each position in turn its docks, then the other
// windowed children that are not docks. The dragged window and what lies inside it are
// never searched; a panel that holds the dragged window's own dock is, since the docks a
// form keeps around its central area live in such a panel.
void collectDocks(QWidget* w, QWidget* dragged, std::vector<TDockPv*>& out) {
    const QObjectList& kids = w->children();
    // Order matters: TrackDrag takes the first candidate that matches. So top docks come before
    // bottom, left and right ones, and a form's own docks before those of panels inside it.
    for (int pos : {dpTop, dpBottom, dpLeft, dpRight})
        for (QObject* o : kids)
            if (auto* d = qobject_cast<TDockPv*>(o))
                if (d->Position() == pos && !d->isHidden()) out.push_back(d);
    for (QObject* o : kids) {
        auto* c = qobject_cast<QWidget*>(o);
        // Other windows, and docks themselves, are not searched inside.
        if (!c || c->isWindow() || qobject_cast<TDockPv*>(c)) continue;
        if (c == dragged || dragged->isAncestorOf(c) || !c->isVisible()) continue;
        collectDocks(c, dragged, out);
    }
}
} // namespace

void TCustomToolWindowPv::BeginDrag(QPoint local, QPoint global, Qt::KeyboardModifiers mods) {
    // FGrab is the press point in window coordinates. ScaledDragRect keeps it under the cursor as
    // the outline changes size.
    FGrab = local;
    FStartSize = size();
    FCtrl = mods & Qt::ControlModifier;
    FCannotFloat = DockMode != dmCanFloat;
    TDockPv* cur = DockedTo();
    const TDockOrientation curO = cur ? cur->Orientation() : doNoOrient;

    std::vector<TDockPv*> docks;
    // With this mode the only candidate is the current dock.
    if (DockMode == dmCannotFloatOrChangeDocks) {
        if (cur) docks.push_back(cur);
    } else {
        QWidget* form = FloatingParent() && parentWidget() == FloatingParent()
                            ? FloatingParent()->ParentForm()
                            : window();
        if (form) collectDocks(form, this, docks);
        for (auto& f : FDockForms)
            if (f && f != form) collectDocks(f, this, docks);
    }
    FCandidates.clear();
    ++FDisableArrange;
    // The size the window would have floating: its controls laid out with no dock, plus the
    // floating frame.
    FFloatSize = OrderAndSizeControls(false, curO, nullptr).grownBy(FloatingNonClientNow());
    for (TDockPv* d : docks) {
        // DockableTo holds one bit per dock position; docks that forbid dragging or lie outside
        // the mask are skipped.
        if (!d->AllowDrag() || !(DockableTo & (1u << d->Position()))) continue;
        QSize s;
        const QMargins m = DockedNonClientFor(d->Orientation());
        // The current dock keeps the actual size. Other docks get a trial layout, which the lock
        // keeps from changing the window.
        if (d == cur)
            s = size();
        else
            s = OrderAndSizeControls(false, curO, d).grownBy(m);
        FCandidates.push_back({d, s});
    }
    --FDisableArrange;

    FlushPaintMessages();
    FLoop = lpDrag;
    // Whether a cursor was set is saved, so EndDrag restores or unsets it as it was.
    FHadCursor = testAttribute(Qt::WA_SetCursor);
    FSavedCursor = cursor();
    grabMouse();
    grabKeyboard();
    // The first track shows the outline at once, before the mouse moves.
    TrackDrag(global, FCtrl);
}

void TCustomToolWindowPv::TrackDrag(QPoint global, bool ctrl) {
    FLastCursor = global;
    FCtrl = ctrl;
    TDockPv* target = nullptr;
    QSize targetSize;
    // Ctrl held means floating only; no dock is looked for.
    if (!ctrl)
        for (const TCandidate& c : FCandidates) {
            TDockPv* d = c.Dock;
            if (!d) continue;
            const QRect dr(d->mapToGlobal(QPoint(0, 0)), d->size());
            const QRect bar = ScaledDragRect(global, FGrab, FStartSize, c.Size);
            if (!CursorOverDock(global, dr, d->Orientation() == doVert, FGrab, FStartSize, bar)) continue;
            bool accept = true;
            // A dock's handler may turn the bar down, and the search then moves on to the next
            // candidate.
            if (d->OnRequestDock) d->OnRequestDock(d, this, accept);
            if (!accept) continue;
            target = d;
            targetSize = c.Size;
            break;
        }
    QPoint pt = global;
    QRect r;
    int thickness = 1;
    // Docked, the outline has the target's size and is 1 pixel thick.
    if (target) {
        r = ScaledDragRect(pt, FGrab, FStartSize, targetSize);
    } else {
        // Floating, the cursor is first clamped into its screen's work area. The outline takes the
        // floating size and frame thickness and is kept reachable.
        const QRect work = GetWorkAreaOfPoint(pt);
        pt.setX(std::clamp(pt.x(), work.left(), work.right()));
        pt.setY(std::clamp(pt.y(), work.top(), work.bottom()));
        thickness = FSizable ? kSizeFrame : kFixedFrame;
        r = ClampFloatingDragRect(ScaledDragRect(pt, FGrab, FStartSize, FFloatSize), work, thickness,
                                  FloatingNonClientNow().top());
    }
    // A window that cannot float, with no dock under the cursor, shows no outline and a forbidden
    // cursor. The empty rect makes EndDrag do nothing.
    if (!target && FCannotFloat) {
        r = QRect();
        setCursor(Qt::ForbiddenCursor);
    } else if (FHadCursor) {
        setCursor(FSavedCursor);
    } else {
        unsetCursor();
    }
    FDragTarget = target;
    FDragRect = r;
    ShowOutline(r, thickness);
}

void TCustomToolWindowPv::EndDrag(bool accept) {
    FLoop = lpNone;
    if (FOutline) FOutline->SetFrame(QRect(), 0);
    if (QWidget::mouseGrabber() == this) releaseMouse();
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    if (FHadCursor)
        setCursor(FSavedCursor);
    else
        unsetCursor();
    const QRect r = FDragRect;
    TDockPv* target = FDragTarget;
    FCandidates.clear();
    FDragTarget = nullptr;
    // Nothing is applied on cancel or when no outline was showing.
    if (!accept || r.isEmpty()) return;
    if (target) {
        const QMargins dm = target->contentsMargins();
        // The outline's top-left in the dock's content coordinates.
        const QPoint tl = target->mapFromGlobal(r.topLeft()) - QPoint(dm.left(), dm.top());
        const bool vert = target->Orientation() == doVert;
        // The outline's centre across the rows picks the row. Example: horizontal dock, outline
        // top at 30 and height 26: offset 43.
        const int centre = vert ? tl.x() + r.width() / 2 : tl.y() + r.height() / 2;
        bool newRow = false;
        int row = target->DropRowAtOffset(centre, newRow);
        if (newRow) {
            target->InsertRowBefore(row);
        } else if (FFullSize && target->BarCountInRow(row, this) > 0) {
            ++row;
            target->InsertRowBefore(row);
        }
        FDockRow = row;
        // The position along the dock is the outline's left edge, or its top on a vertical dock.
        FDockPos = vert ? tl.y() : tl.x();
        SetParent(target);
        target->LayOutBars(true);
        return;
    }
    // Floating, the outline's top-left becomes the floating position: either the window undocks
    // there or an already floating one moves.
    FFloatingTopLeft = r.topLeft();
    FFloatingPositionKnown = true;
    if (FDocked)
        SetParent(RequireOwningForm(this));
    else
        SetBounds(QRect(r.topLeft(), size()));
    MoveOnScreen(true);
}

void TCustomToolWindowPv::BeginResize(int edge, QPoint global) {
    // The smallest outer size the resize may reach.
    FResizeMin = MinimumClientSize().grownBy(NonClient());
    FResizeEdge = edge;
    // Subclasses prepare here before tracking; a tool bar works out its snap sizes.
    ResizeBegin(edge);
    FlushPaintMessages();
    FLoop = lpResize;
    grabMouse();
    grabKeyboard();
    FResizeStart = BoundsRect();
    FResizeRect = FResizeStart;
    // Unlike a drag, FGrab holds the press point in screen coordinates here.
    FGrab = global;
    FLastCursor = global;
    ShowOutline(FResizeRect, FSizable ? kSizeFrame : kFixedFrame);
}

void TCustomToolWindowPv::TrackResize(QPoint global) {
    FLastCursor = global;
    const QPoint d = global - FGrab;
    const int e = FResizeEdge;
    // Each track starts again from the start rect plus the whole cursor offset, so nothing adds
    // up.
    QRect r = FResizeStart;
    const bool leftSide = e == reLeft || e == reTopLeft || e == reBottomLeft;
    const bool rightSide = e == reRight || e == reTopRight || e == reBottomRight;
    const bool topSide = e == reTop || e == reTopLeft || e == reTopRight;
    const bool bottomSide = e == reBottom || e == reBottomLeft || e == reBottomRight;
    if (leftSide) {
        r.setLeft(r.left() + d.x());
        // An edge that passes the minimum is moved back to it. Example: minimum width 40, start
        // left 100 right 199, left dragged by +80: width 20, so left becomes 199+1-40 = 160.
        if (r.width() < FResizeMin.width()) r.setLeft(r.right() + 1 - FResizeMin.width());
    }
    if (rightSide) {
        r.setRight(r.right() + d.x());
        if (r.width() < FResizeMin.width()) r.setRight(r.left() + FResizeMin.width() - 1);
    }
    if (topSide) {
        r.setTop(r.top() + d.y());
        if (r.height() < FResizeMin.height()) r.setTop(r.bottom() + 1 - FResizeMin.height());
    }
    if (bottomSide) {
        r.setBottom(r.bottom() + d.y());
        if (r.height() < FResizeMin.height()) r.setBottom(r.top() + FResizeMin.height() - 1);
    }
    // The subclass may change r, for instance to snap it, and sees the previous rect for
    // direction.
    ResizeTracking(r, FResizeRect);
    FResizeRect = r;
    ShowOutline(FResizeRect, FSizable ? kSizeFrame : kFixedFrame);
}

void TCustomToolWindowPv::EndResize(bool accept) {
    FLoop = lpNone;
    if (QWidget::mouseGrabber() == this) releaseMouse();
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    if (FOutline) FOutline->SetFrame(QRect(), 0);
    // Called also when cancelled, so the subclass can drop its resize state.
    ResizeEnd(accept);
    if (!accept) return;
    // The new bounds are set with layout locked, then one relayout fits the controls and may
    // adjust the size.
    ++FDisableArrange;
    SetBounds(FResizeRect);
    --FDisableArrange;
    FArrangePending = false;
    RelayoutControls();
    MoveOnScreen(true);
}

void TCustomToolWindowPv::BeginClose() {
    FLoop = lpClose;
    // Starts pressed, so the box is drawn sunken.
    FClosePressed = true;
    grabMouse();
    grabKeyboard();
    update();
}

void TCustomToolWindowPv::TrackClose(QPoint local) {
    // The box is drawn pressed only while the cursor is over it.
    const bool in = CloseBoxRect().contains(local);
    if (in != FClosePressed) {
        FClosePressed = in;
        update();
    }
}

void TCustomToolWindowPv::EndClose(bool accept) {
    FLoop = lpNone;
    if (QWidget::mouseGrabber() == this) releaseMouse();
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    FClosePressed = false;
    update();
    if (!accept) return;
    bool canClose = true;
    // A handler can refuse. Otherwise the window hides and OnClose follows.
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    hide();
    if (OnClose) OnClose(this);
}

int TCustomToolWindowPv::RowSize(TDockOrientation orientation) const {
    // The thickness across the dock: width on a vertical dock, height otherwise.
    return orientation == doVert ? width() : height();
}

int GetDockPositionOfControl(QWidget* control) {
    // The nearest enclosing tool window decides. Not docked, or not inside one, gives
    // kNoDockPosition.
    for (QWidget* w = control; w; w = w->parentWidget())
        if (auto* tw = qobject_cast<TCustomToolWindowPv*>(w)) {
            if (TDockPv* d = tw->DockedTo()) return d->Position();
            return kNoDockPosition;
        }
    return kNoDockPosition;
}

void TCustomToolWindowPv::SetDefaultDock(TDockPv* dock) {
    // Only stored; DoubleClick uses it when there is no last dock.
    FDefaultDock = dock;
}
