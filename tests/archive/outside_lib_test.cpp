// The outside-library loader: a missing library is silent and leaves failing routines bound;
// a present one binds its own entry points.
#include <gtest/gtest.h>

#include "archive/aeOutsideLib.h"

namespace {

int Failing() {
    return -1;
}
using TFn = int (*)();

TEST(OutsideLibrary, MissingLibraryBindsTheFallbacksQuietly) {
    TOutsideLibrary lib("no-such-library.dll");
    EXPECT_FALSE(lib.Load());
    EXPECT_TRUE(lib.Missing());
    TFn fn = nullptr;
    EXPECT_FALSE(lib.Bind("FDICreate", fn, &Failing));
    ASSERT_EQ(fn, &Failing);
    EXPECT_EQ(fn(), -1);
}

TEST(OutsideLibrary, PresentLibraryBindsItsOwnEntryPointsAndUnloads) {
    // cabinet.dll is built beside the test programs.
    TOutsideLibrary lib("CABINET.DLL");
    ASSERT_TRUE(lib.Load()) << "the cabinet stand-in is built with the tests";
    EXPECT_FALSE(lib.Missing());
    TFn fn = nullptr;
    EXPECT_TRUE(lib.Bind("FDICreate", fn, &Failing));
    EXPECT_NE(fn, &Failing);
    EXPECT_FALSE(lib.Bind("NoSuchEntryPoint", fn, &Failing));
    EXPECT_EQ(fn, &Failing);
    lib.Unload();
    EXPECT_TRUE(lib.Missing());
    EXPECT_EQ(lib.Symbol("FDICreate"), nullptr);
}

// The password loop around a library that decides itself, driven by a scripted library that
// opens the entry only with "right" and answers 255 (another failure) for "broken".
class PasswordLoop : public TUnOutsideLib {
public:
    void CountEntries(THeaderReader&, int64_t, const std::string&) override {}
    void ExtractArchive(int&, TStream*) override {}
    using TUnOutsideLib::RunWithPasswords;
    using TUnOutsideLib::TPasswordRun;
};

constexpr int kOk = 0, kBad = 22, kOther = 255;

TEST(OutsideLibrary, PasswordTriesAroundTheLibrary) {
    using R = TUnBase::TPasswordResult;
    struct Case {
        const char* what;
        std::string password;             // at hand before the entry
        std::vector<std::string> answers; // OnGetPassword's, in order; "-" declines
        int attempts;
        bool restartFails;
        // expected
        int result;
        R outcome;
        std::vector<std::string> runWith; // the password of each library run
        int asked;
        std::string passwordAfter, firstOfPasswords;
        int restarts;
    };
    // Passwords holds "listed" (which the library refuses) before every case.
    // clang-format off
    const std::vector<Case> cases = {
        {"right at hand: no question", "right", {}, 3, false,
         kOk, R::prAccepted, {"right"}, 0, "right", "", 0},
        {"wrong at hand, then the list, then questions", "wrong", {"x", "right"}, 3, false,
         kOk, R::prAccepted, {"wrong", "listed", "x", "right"}, 2, "right", "right", 3},
        {"empty answers fail their try unheard", "", {"", "", "", "right"}, 3, false,
         kBad, R::prFailed, {"", "listed"}, 3, "", "", 1},
        {"declined: no more tries", "", {"a", "-", "right"}, 3, false,
         kBad, R::prFailed, {"", "listed", "a"}, 2, "", "", 2},
        {"another failure is not the password's", "", {"broken", "right"}, 3, false,
         kOther, R::prAccepted, {"", "listed", "broken"}, 1, "broken", "broken", 2},
        {"no attempts set: asked once all the same", "wrong", {"right"}, 0, false,
         kOk, R::prAccepted, {"wrong", "listed", "right"}, 1, "right", "right", 2},
        {"library refuses at once: nothing asked", "broken", {"right"}, 3, false,
         kOther, R::prAccepted, {"broken"}, 0, "broken", "", 0},
        {"a failed restart ends the tries", "wrong", {"right"}, 3, true,
         kBad, R::prFailed, {"wrong"}, 0, "", "", 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordLoop u;
        u.Password = c.password;
        u.PasswordAttempts = c.attempts;
        u.Passwords = {"listed"};
        size_t next = 0;
        int asked = 0, restarts = 0;
        u.OnGetPassword = [&](TZipCommon&, const std::string& fn, std::string& pw, bool& again) {
            EXPECT_EQ(fn, "e.bin");
            ++asked;
            const std::string a = next < c.answers.size() ? c.answers[next++] : "-";
            if (a == "-")
                again = false;
            else
                pw = a;
        };
        std::vector<std::string> runWith;
        PasswordLoop::TPasswordRun p;
        p.Ok = kOk;
        p.BadPassword = kBad;
        p.Run = [&] {
            runWith.push_back(u.Password);
            return u.Password == "right" ? kOk : u.Password == "broken" ? kOther : kBad;
        };
        p.Restart = [&] {
            ++restarts;
            return !c.restartFails;
        };
        R outcome = R::prNoEvent;
        EXPECT_EQ(u.RunWithPasswords("e.bin", true, p, outcome), c.result);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(runWith, c.runWith);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(u.Password, c.passwordAfter);
        EXPECT_EQ(u.Passwords.front(), c.firstOfPasswords.empty() ? "listed" : c.firstOfPasswords);
        EXPECT_EQ(restarts, c.restarts);
    }
    // An entry that is not encrypted runs once as it is; an encrypted one without
    // OnGetPassword tries what it has, then reports the missing event.
    for (bool encrypted : {false, true}) {
        PasswordLoop u;
        u.Passwords = {"listed"};
        int runs = 0, missing = 0;
        u.OnError = [&](TZipCommon&, const std::string&, const std::string& extra, const std::string&,
                        int id) { missing += id == kMsgEventMissing && extra == "OnGetPassword"; };
        PasswordLoop::TPasswordRun p;
        p.BadPassword = kBad;
        p.Run = [&] { return ++runs, kBad; };
        R outcome = R::prFailed;
        EXPECT_EQ(u.RunWithPasswords("e.bin", encrypted, p, outcome), kBad);
        EXPECT_EQ(outcome, encrypted ? R::prNoEvent : R::prAccepted);
        EXPECT_EQ(runs, encrypted ? 2 : 1);
        EXPECT_EQ(missing, encrypted ? 1 : 0);
    }
}

} // namespace
