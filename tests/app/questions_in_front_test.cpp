// The questions a run asks come up in front of the progress window, active and modal, and
// the progress window's Cancel still works while one is open: through the real window, with
// the zip front-end's stand-ins, the Qt message hooks and archives zip makes at test time.
// Offscreen, what the window manager is told is checked through Qt; under a real window
// manager (the app_questions_under_wm test starts Xvfb and openbox) the X server's own
// stacking order and active window are checked too.
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>

#include "app/dialogs/OverwriteUnit.h"
#include "app/dialogs/PWord1Unit.h"
#include "app/dialogs/StatUnit.h"
#include "app/window/MainUnit.h"
#include "apptest.h"
#include "controls/Win2KButton.h"
#include "platform/qt/QtUiHooks.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

bool underWindowManager() {
    return QGuiApplication::platformName() == "xcb" && std::getenv("PV_WM_NAME");
}

// The X server's stacking order of the clients, bottom first, as the window manager keeps it.
std::vector<WId> xStacking() {
    QProcess p;
    p.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    p.waitForFinished(5000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    std::vector<WId> ids;
    const qsizetype hash = out.indexOf('#');
    if (hash < 0) return ids;
    for (const QString& part : out.mid(hash + 1).split(',', Qt::SkipEmptyParts))
        ids.push_back(WId(part.trimmed().toULongLong(nullptr, 16)));
    return ids;
}

WId xActiveWindow() {
    QProcess p;
    p.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    p.waitForFinished(5000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const qsizetype hash = out.indexOf('#');
    return hash < 0 ? 0 : WId(out.mid(hash + 1).split(',').first().trimmed().toULongLong(nullptr, 16));
}

// What was seen of one question while it was open.
struct TSeen {
    QString title;
    bool activeModal = false, active = false, inFront = false, statBehind = false, statShown = false;
    bool xAbove = false, xActive = false; // under a window manager only
};

// Watches for the first modal window while `stat` shows, records what it sees once the
// question is up and settled, then acts on it.
class TQuestionWatch {
public:
    TQuestionWatch(TStatForm* stat, std::function<void(QWidget* question)> act)
        : FStat(stat), FAct(std::move(act)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(10);
    }
    std::optional<TSeen> seen;

private:
    void Poll() {
        QWidget* q = QApplication::activeModalWidget();
        if (!q || !q->isVisible() || seen) return;
        // Give the window manager and the question's raise a moment: activation arrives
        // through the event queue.
        if (++FWaited < (underWindowManager() ? 50 : 5) && QApplication::activeWindow() != q) return;
        TSeen s;
        s.title = q->windowTitle();
        s.activeModal = true;
        s.active = QApplication::activeWindow() == q;
        s.inFront = TStatForm::StacksInFront(q, FStat);
        s.statBehind = !TStatForm::StacksInFront(FStat, q);
        s.statShown = FStat->isVisible();
        if (underWindowManager()) {
            const std::vector<WId> order = xStacking();
            auto at = [&](WId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
            // The native windows as they are now (changing a window's flags may replace its X window).
            const WId qid = q->windowHandle()->winId(), sid = FStat->windowHandle()->winId();
            s.xAbove = at(qid) < qsizetype(order.size()) && at(sid) < at(qid);
            s.xActive = xActiveWindow() == qid;
            if (std::getenv("PV_WM_DEBUG")) {
                std::string ids;
                for (WId id : order) ids += " " + std::to_string(id);
                fprintf(stderr, "stack:%s question=%llu stat=%llu active=%llu\n", ids.c_str(),
                        (unsigned long long)qid, (unsigned long long)sid,
                        (unsigned long long)xActiveWindow());
            }
        }
        seen = s;
        FTimer.stop();
        FAct(q);
    }
    TStatForm* FStat;
    std::function<void(QWidget*)> FAct;
    QTimer FTimer;
    int FWaited = 0;
};

void expectInFront(const std::optional<TSeen>& seen, const char* title) {
    ASSERT_TRUE(seen.has_value()) << title << " was never asked";
    EXPECT_EQ(seen->title, title);
    EXPECT_TRUE(seen->activeModal);
    EXPECT_TRUE(seen->active) << "the question has not the keyboard focus";
    EXPECT_TRUE(seen->inFront) << "the question does not stack in front of the progress window";
    EXPECT_TRUE(seen->statBehind) << "the progress window stacks above the question";
    EXPECT_TRUE(seen->statShown);
    if (underWindowManager()) {
        EXPECT_TRUE(seen->xAbove) << "the window manager stacks the progress window above the question";
        EXPECT_TRUE(seen->xActive) << "the window manager did not make the question active";
    }
}

struct QuestionsFixture : ::testing::Test {
    IsolatedHome home;
    fs::path src = home.dir / "src";
    std::unique_ptr<TMainForm> form;
    void SetUp() override {
        if (!pvtest::havePeer("zip")) GTEST_SKIP() << "peer tool 'zip' is not installed";
        pvtest::writeFile(src / "a.txt", pvtest::sampleText(300000, 1));
        pvtest::writeFile(src / "b.txt", pvtest::sampleText(300000, 2));
        form = std::make_unique<TMainForm>(CreateLiveZip(), CreateLiveLister(),
                                           (pvtest::binDir() / "parvex").string());
        form->show();
        QApplication::processEvents();
    }
    fs::path zip(const std::string& name, const std::string& options) {
        const fs::path arc = home.dir / name;
        EXPECT_EQ(
            pvtest::run("zip -q -X " + options + " " + pvtest::q(arc.string()) + " a.txt b.txt", src).status,
            0);
        return arc;
    }
    void runQuestions();
};

void QuestionsFixture::runQuestions() {
    TStatForm* stat = form->StatWindow();
    ASSERT_NE(stat, nullptr);

    // The password of an encrypted zip, answered.
    form->OpenArchive(zip("locked.zip", "-P secret").string());
    ASSERT_EQ(form->Rows.size(), 2u);
    {
        TQuestionWatch watch(stat, [](QWidget* q) {
            auto* pw = qobject_cast<TPWordForm*>(q);
            ASSERT_NE(pw, nullptr);
            pw->PWord->setText("secret");
            pw->OkBtn->click();
        });
        EXPECT_TRUE(form->ExtractCore({.folder = (home.dir / "out1").string(), .overwrite = true}));
        expectInFront(watch.seen, "Password needed");
    }

    // The overwrite question of a second run into the same folder.
    form->OpenArchive(zip("plain.zip", "").string());
    const fs::path out = home.dir / "out2";
    ASSERT_TRUE(form->ExtractCore({.folder = out.string(), .overwrite = true}));
    {
        TQuestionWatch watch(stat, [](QWidget* q) {
            auto* ow = qobject_cast<TOverwriteForm*>(q);
            ASSERT_NE(ow, nullptr);
            ow->btnYestoall->click();
        });
        EXPECT_TRUE(form->ExtractCore({.folder = out.string(), .overwrite = false}));
        expectInFront(watch.seen, "Confirm file overwrite");
    }

    // The next disk, asked through the desktop's own input box while a run shows its progress.
    {
        platform::UiHooks saved = platform::uiHooks();
        platform::installQtUiHooks();
        form->pvZipFrontProgress(4, "", 1000); // a run begins: the progress window shows
        ASSERT_TRUE(stat->isVisible());
        TQuestionWatch watch(stat, [](QWidget* q) {
            auto* in = qobject_cast<QInputDialog*>(q);
            ASSERT_NE(in, nullptr);
            in->setTextValue("/media/disk2/part.arj");
            in->accept();
        });
        std::string volume = "part.a01";
        bool cancel = true;
        form->aeNextVolume(volume, cancel, false, "7");
        EXPECT_FALSE(cancel);
        EXPECT_EQ(volume, "/media/disk2/part.arj");
        expectInFront(watch.seen, "Get next volume");
        form->pvZipFrontProgress(2, "", 0);
        platform::uiHooks() = saved;
    }
    // After each question, the progress window is what it was: kept above, above the main window.
    EXPECT_TRUE(stat->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(stat->windowHandle()->transientParent(), form->windowHandle());

    // The progress window's Cancel, clicked while the password question is open: the
    // question closes, the run stops and takes back what it made.
    form->OpenArchive((home.dir / "locked.zip").string());
    const fs::path none = home.dir / "made" / "none";
    {
        TQuestionWatch watch(stat, [stat](QWidget*) { QTest::mouseClick(stat->CancelBtn, Qt::LeftButton); });
        EXPECT_FALSE(form->ExtractCore({.folder = none.string(), .overwrite = true}));
        ASSERT_TRUE(watch.seen.has_value());
    }
    EXPECT_FALSE(form->PWordForm()->isVisible());
    EXPECT_FALSE(stat->isVisible());
    EXPECT_TRUE(form->AllEnabled);
    EXPECT_FALSE(fs::exists(home.dir / "made"));
}

} // namespace

TEST_F(QuestionsFixture, EachQuestionOfARunComesInFrontAndCancelStillWorks) {
    if (underWindowManager()) GTEST_SKIP() << "the window-manager run has its own test";
    runQuestions();
}

TEST_F(QuestionsFixture, UnderAWindowManager) {
    if (!underWindowManager()) {
        const char* why = std::getenv("PV_WM_ABSENT");
        GTEST_SKIP() << (why ? why
                             : "no window manager here: the app_questions_under_wm test runs this one "
                               "under Xvfb and openbox");
    }
    runQuestions();
}
