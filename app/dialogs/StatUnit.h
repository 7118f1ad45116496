// The progress window: a white header with the operation, the current file, the file and run
// bars and Cancel. It shows what the main window's core keeps in its TStatState and hands
// Cancel back to it. No close box; it stays on top and opens centred on the main window.
//
// Kept above the other windows, it would also cover the questions a run asks (a password,
// an overwrite, the next disk, a retry): a modal box the user cannot see, behind a progress
// window whose Cancel the box blocks. So while it shows, every modal window that opens is
// put in front of it: the question takes the above-layer and the progress window steps down
// to the ordinary one (it stays transient for the main window, so it stays above that), the
// question is raised and given the keyboard focus; and it is made modal to the main window
// only, so that the progress window's Cancel still works: it closes the question and stops
// the run. Everything is put back when the question closes.
#pragma once
#include <QDialog>
#include <QPointer>
#include <QWindow>
#include <functional>
#include <vector>

class QFrame;
class QLabel;
class TExtProgressBar;
class TWin2KButton;
struct TStatState;

class TStatForm : public QDialog {
    Q_OBJECT
public:
    explicit TStatForm(QWidget* parent = nullptr);
    // Mirrors the state: texts, bars, and shown or hidden (never modal).
    void Sync(const TStatState& state);
    std::function<void()> OnCancel;

    QFrame* pHeader = nullptr;
    QLabel* lHeader = nullptr;
    QLabel* lCurrent = nullptr;
    TExtProgressBar* DRGauge1 = nullptr;
    QLabel* lEntireProgress = nullptr;
    TExtProgressBar* DRGauge2 = nullptr;
    TWin2KButton* CancelBtn = nullptr;
    TWin2KButton* btnMinimize = nullptr;

    // Whether `upper` stacks in front of `lower` by what the window manager is told: a higher
    // layer (kept above), or the same layer and transient for `lower`.
    static bool StacksInFront(const QWidget* upper, const QWidget* lower);
    // The questions open in front of the window now.
    std::vector<QWidget*> OpenQuestions() const;

protected:
    void reject() override {} // no closing but by Cancel
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TLifted {
        QPointer<QWidget> window;
        QPointer<QWindow> transientParent;
        Qt::WindowFlags flags;
        Qt::WindowModality modality;
    };
    std::vector<TLifted> FLifted;
    // What the window itself was told before the first question stepped it down.
    QPointer<QWindow> FOwnTransientParent;
    Qt::WindowFlags FOwnFlags;
    void LiftQuestion(QWidget* question);
    void SettleQuestion(QWidget* question);
    void CancelClick();
};
