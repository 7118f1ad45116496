#include "app/dialogs/StatUnit.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "app/core/MainCore.h"
#include "controls/ExtProgressBar.h"
#include "controls/Win2KButton.h"

namespace {
constexpr int kWidth = 360, kHeight = 172;

TExtProgressBar* gauge(QWidget* parent, int y) {
    auto* g = new TExtProgressBar(parent);
    g->setRange(0, 100);
    g->setGeometry(12, y, kWidth - 24, 16);
    return g;
}

QLabel* plainLabel(const QString& text, QWidget* parent, QRect r) {
    auto* l = new QLabel(text, parent);
    // A file name is shown as it is, never read as markup; a long one is cut, the window
    // keeps its size.
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(r);
    return l;
}
} // namespace

TStatForm::TStatForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("StatForm");
    setWindowTitle("Status...");
    setModal(false);
    setFixedSize(kWidth, kHeight);

    pHeader = new QFrame(this);
    pHeader->setGeometry(0, 0, kWidth, 34);
    pHeader->setAutoFillBackground(true);
    QPalette white = pHeader->palette();
    white.setColor(QPalette::Window, Qt::white);
    pHeader->setPalette(white);
    lHeader = plainLabel("Extracting...", pHeader, QRect(12, 8, kWidth - 24, 18));
    QFont hf("Tahoma");
    hf.setPixelSize(13);
    hf.setBold(true);
    lHeader->setFont(hf);

    lCurrent = plainLabel("Current file :", this, QRect(12, 44, kWidth - 24, 16));
    DRGauge1 = gauge(this, 62);
    lEntireProgress = plainLabel("Entire progress :", this, QRect(12, 86, kWidth - 24, 16));
    DRGauge2 = gauge(this, 104);

    CancelBtn = new TWin2KButton("&Cancel", this);
    QFont bf = CancelBtn->font();
    bf.setBold(true);
    CancelBtn->setFont(bf);
    CancelBtn->setGeometry((kWidth - 90) / 2, 136, 90, 25);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelClick(); });
    btnMinimize = new TWin2KButton(this);
    btnMinimize->setGeometry(kWidth - 30, 136, 20, 25);
    btnMinimize->hide();
    // Every window's show and hide pass here (cheaply: two event types are looked at).
    qApp->installEventFilter(this);
}

void TStatForm::CancelClick() {
    // A question still open is closed unanswered first; its asker then finds the run
    // cancelled when its modal loop returns.
    for (QWidget* q : OpenQuestions()) {
        if (auto* d = qobject_cast<QDialog*>(q))
            d->reject();
        else
            q->close();
    }
    if (auto h = OnCancel) h();
}

std::vector<QWidget*> TStatForm::OpenQuestions() const {
    std::vector<QWidget*> out;
    for (const TLifted& l : FLifted)
        if (l.window && l.window->isVisible()) out.push_back(l.window);
    return out;
}

bool TStatForm::StacksInFront(const QWidget* upper, const QWidget* lower) {
    if (!upper || !lower || !upper->windowHandle() || !lower->windowHandle()) return false;
    const QWindow* u = upper->windowHandle();
    const QWindow* l = lower->windowHandle();
    const bool uAbove = u->flags() & Qt::WindowStaysOnTopHint;
    const bool lAbove = l->flags() & Qt::WindowStaysOnTopHint;
    if (uAbove != lAbove) return uAbove;
    for (const QWindow* p = u->transientParent(); p; p = p->transientParent())
        if (p == l) return true;
    return false;
}

bool TStatForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w == this || !w->isWindow()) return false;
    if (type == QEvent::Show) {
        // The show event comes before the window is mapped and before its modality takes
        // effect: what is set now holds from its first appearance.
        if (isVisible() && w->windowModality() != Qt::NonModal) LiftQuestion(w);
    } else {
        SettleQuestion(w);
    }
    return false;
}

void TStatForm::LiftQuestion(QWidget* question) {
    QWindow* q = question->windowHandle();
    QWindow* own = windowHandle();
    if (!q || !own) return;
    for (const TLifted& l : FLifted)
        if (l.window == question) return;
    if (FLifted.empty()) {
        FOwnTransientParent = own->transientParent();
        FOwnFlags = own->flags();
    }
    FLifted.push_back({question, q->transientParent(), q->flags(), question->windowModality()});
    QWindow* main = FOwnTransientParent;
    if (!main && parentWidget()) main = parentWidget()->window()->windowHandle();
    // Modal to the main window's family, which the progress window leaves for the time.
    if (q->transientParent() == own || !q->transientParent()) q->setTransientParent(main);
    question->setWindowModality(Qt::WindowModal);
    own->setTransientParent(nullptr);
    q->setFlags(q->flags() | Qt::WindowStaysOnTopHint);
    own->setFlags(own->flags() & ~Qt::WindowStaysOnTopHint);
    // Mapped on top is not yet focused: some window managers give a new window the focus
    // only when asked, and the question's own loop runs this first.
    QPointer<QWidget> guard(question);
    QTimer::singleShot(0, question, [guard] {
        if (!guard || !guard->isVisible()) return;
        guard->raise();
        guard->activateWindow();
    });
}

void TStatForm::SettleQuestion(QWidget* question) {
    bool settled = false;
    for (auto it = FLifted.begin(); it != FLifted.end();) {
        if (it->window && it->window != question) {
            ++it;
            continue;
        }
        if (it->window) {
            if (QWindow* q = question->windowHandle()) {
                q->setFlags(it->flags);
                q->setTransientParent(it->transientParent);
            }
            question->setWindowModality(it->modality);
        }
        it = FLifted.erase(it);
        settled = true;
    }
    if (settled && FLifted.empty())
        if (QWindow* own = windowHandle()) {
            own->setFlags(FOwnFlags);
            own->setTransientParent(FOwnTransientParent);
        }
}

void TStatForm::Sync(const TStatState& s) {
    setWindowTitle(QString::fromStdString(s.Caption));
    lHeader->setText(QString::fromStdString(s.Header));
    lCurrent->setText(QString::fromStdString(s.Current));
    DRGauge1->setValue(s.Gauge1);
    DRGauge2->setValue(s.Gauge2);
    if (s.Visible && !isVisible()) {
        // Centred on the main window each time it opens.
        if (QWidget* p = parentWidget()) {
            QRect r(QPoint(0, 0), size());
            r.moveCenter(p->geometry().center());
            setGeometry(r);
        }
        show();
    } else if (!s.Visible && isVisible()) {
        hide();
    }
}
