// The find dialog: unit conversion, the three conditions on the rows' own values, and the
// dialog through its widgets.
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <set>

#include "app/dialogs/FindFileUnit.h"
#include "app/core/MainCore.h"
#include "apptest.h"

using namespace apptest;

namespace {

// The entries of the test's rows, alive as long as the rows that show them.
TListEntries& entries() {
    // A function-local static lasts until the program exits, so the rows built by row() in any
    // test keep their entries; nothing here clears the list, so it grows across tests.
    static TListEntries kept;
    return kept;
}

// Builds the entry, stores it in the kept list and returns the row that Add hands back. Only the
// row gets the selected flag, which defaults to false.
TListRow row(const char* name, int64_t size, double date, bool selected = false) {
    TListEntry e;
    e.FileName = name;
    e.UnpackedSize = size;
    e.FileDate = date;
    TListRow r = entries().Add(e);
    r.Selected = selected;
    return r;
}

// Returns one flag per row, in row order, so each expectation lists one bool for each row.
std::vector<bool> search(const std::vector<TListRow>& rows, TFindQuery q) {
    return findcore::Search(rows, q);
}

} // namespace

// Unit indices step by 1024: 0 multiplies by 1048576 bytes (see SizeInBytes below), 1 by 1024, 2
// by 1. Results are whole numbers with halves rounded to even, e.g. 1536 at index 1 is 1.5 at
// index 0 and gives 2, and 2560 is 2.5 and gives 2. Text that is not an integer gives "0".
TEST(FindFile, UnitConversion) {
    struct Case {
        const char* text;
        int from, to;
        const char* want;
    } cases[] = {
        {"2048", 1, 0, "2"},
        {"2", 0, 1, "2048"},
        {"1536", 1, 0, "2"},
        {"1", 1, 2, "1024"},
        {"abc", 1, 0, "0"},
        {"1.5", 0, 1, "0"},
        {"", 2, 1, "0"},
        // Halves go to the even neighbour, either sign.
        {"512", 1, 0, "0"},
        {"2560", 1, 0, "2"},
        {"3584", 1, 0, "4"},
        {"513", 1, 0, "1"},
        {"-512", 1, 0, "0"},
        {"-1536", 1, 0, "-2"},
        {"1536", 2, 1, "2"},
        {"2560", 2, 1, "2"},
        {"9999999999999999", 0, 2, "9223372036854775807"},
    };
    for (const auto& c : cases) EXPECT_EQ(findcore::ConvertSizeText(c.text, c.from, c.to), c.want) << c.text;
    // The rounding loses information: 1536 goes to 2 and comes back as 2048.
    EXPECT_EQ(findcore::ConvertSizeText(findcore::ConvertSizeText("1536", 1, 0), 0, 1), "2048");
    EXPECT_EQ(findcore::SizeInBytes("2", 0), 2097152);
    // 9999999999999999 × 1048576 is about 1.05e22, which is past INT64_MAX, so the result is
    // clamped instead of wrapping.
    EXPECT_EQ(findcore::SizeInBytes("9999999999999999", 0), INT64_MAX); // no overflow
}

TEST(FindFile, ConditionsOnTheRowsOwnValues) {
    // Dates are day counts; 45000 is an arbitrary day.
    const double day = 45000; // some day; + fractions are times of day
    // c.txt starts selected, so it is true in every expectation below, even where its own values
    // fail the condition: a search only adds to the selection.
    std::vector<TListRow> rows = {row("README.TXT", 0, day + 0.5), row("b.zip", 2097152, day + 1.25),
                                  row("c.txt", 500, day - 3, true), row("empty.dat", 0, day + 10)};
    TFindQuery q;
    q.Mask = "*.txt";
    // README.TXT matching "*.txt" shows the mask ignores case.
    EXPECT_EQ(search(rows, q), (std::vector<bool>{true, false, true, false}));
    q.Mask = "*.*";
    EXPECT_EQ(search(rows, q), (std::vector<bool>{true, true, true, true}));

    // Modes 0 and 1 take in the whole of the named days: README at day+0.5 and b.zip at day+1.25
    // pass. Mode 2 starts after the day, so README fails there.
    q.Page = TFindQuery::ByDate;
    struct DateCase {
        int mode;
        double b, e;
        std::vector<bool> want;
    } dates[] = {
        {0, day, 0, {true, false, true, false}},        // before, the first day included
        {1, day, day + 1, {true, true, true, false}},   // between, both days included
        {1, day + 1, day, {false, false, true, false}}, // inverted: nothing new
        {2, day, 0, {false, true, true, true}},         // after the first day
    };
    for (const auto& d : dates) {
        q.DateMode = d.mode;
        q.BeginDate = d.b;
        q.EndDate = d.e;
        EXPECT_EQ(search(rows, q), d.want) << d.mode;
    }

    // Mode 1 with 0 takes only the zero-size rows. Mode 3 with a lower bound of 1 leaves them out
    // and keeps b.zip at the upper bound 2097152.
    q.Page = TFindQuery::BySize;
    struct SizeCase {
        int mode;
        int64_t s1, s2;
        std::vector<bool> want;
    } sizes[] = {
        {0, 500, 0, {false, true, true, false}},
        {1, 0, 0, {true, false, true, true}}, // Fit (=) 0 KB: the empty entries
        {2, 500, 0, {true, false, true, true}},
        {3, 1, 2097152, {false, true, true, false}},
    };
    for (const auto& s : sizes) {
        q.SizeMode = s.mode;
        q.Size1 = s.s1;
        q.Size2 = s.s2;
        EXPECT_EQ(search(rows, q), s.want) << s.mode;
    }
}

TEST(FindFile, TheDialogSelectsThroughItsWidgets) {
    IsolatedHome home;
    ScriptedBoxes boxes;
    TMainCore core{nullptr, nullptr};
    core.Rows = {row("a.txt", 0, 45000), row("b.zip", 2097152, 45000), row("c.txt", 500, 45000)};
    TFindFileForm f(core);
    f.show();
    // Tab index 2 is the size page whose mode combo is set next.
    f.pcSearch->setCurrentIndex(2);
    f.cbSizeMode->setCurrentIndex(1); // Fit (=)
    // Fit compares against one value, so the end-size field is disabled.
    EXPECT_FALSE(f.meEndSize->isEnabled());
    f.meFileSize->setText("2");
    // 2 at index 1 is 2/1024 at index 0, which rounds to 0.
    f.cbSize->setCurrentIndex(0); // MB: the KB value converts
    EXPECT_EQ(f.meFileSize->text(), "0");
    // 2 at index 0 is 2097152 bytes, which only b.zip has.
    f.meFileSize->setText("2");
    const auto out = std::filesystem::path(PV_BUILD_DIR) / "find_dialog.png";
    EXPECT_TRUE(f.grab().save(QString::fromStdString(out.string())));
    // Set first, so that the following check shows that Ok cleared it.
    core.FCancelled = true;
    QTest::mouseClick(f.btnOk, Qt::LeftButton);
    EXPECT_FALSE(core.FCancelled);
    EXPECT_FALSE(core.Rows[0].Selected);
    EXPECT_TRUE(core.Rows[1].Selected);
    EXPECT_FALSE(f.isVisible());

    // A second dialog on the same core, where Cancel sets the flag again.
    TFindFileForm g(core);
    g.show();
    QTest::mouseClick(g.btnCancel, Qt::LeftButton);
    EXPECT_TRUE(core.FCancelled);
}

// Find and delete by mask choose by one rule: for every mask, delete by mask removes from a
// real zip archive exactly the entries that Find selects in its list.
TEST(FindFile, FindAndDeleteByMaskChooseTheSameEntries) {
    // python3 builds the zip, so the test needs it.
    PV_REQUIRE_PEER("python3");
    IsolatedHome home;
    ScriptedBoxes boxes;
    namespace fs = std::filesystem;
    const std::vector<std::string> names = {"readme",         "README.TXT", "read.me", "Readme.txt.bak",
                                            "notes",          "a.b",        "ab",      "sub/readme.txt",
                                            "sub/deep/x.TXT", ".profile",   "r.e.t"};
    const fs::path original = home.dir / "masks.zip";
    // Each name goes inside single quotes in the script, so the names hold no quote or backslash.
    std::string py = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    for (const auto& n : names) py += "z.writestr('" + n + "', 'x')\n";
    pvtest::writeFile(home.dir / "make.py", py + "z.close()\n");
    ASSERT_EQ(pvtest::run("python3 make.py " + pvtest::q(original.string()), fs::path(home.dir.str())).status,
              0);

    // Sets make the comparison independent of order. With a null filter the lambda collects every
    // row.
    auto storedNames = [](const TMainCore& core, const std::vector<bool>* only) {
        std::set<std::string> out;
        for (size_t i = 0; i < core.Rows.size(); ++i)
            if (!only || (*only)[i]) out.insert(core.Rows[i].StoredName());
        return out;
    };
    // The counts encode the rule. Names match on their last path part and ignore case. Only the
    // exact "*.*" also takes names with no dot: "read*.*" takes 4, but "read*" also takes "readme"
    // for 5. "?" needs exactly one character, so "a?b" takes "a.b" but not "ab".
    const struct {
        const char* mask;
        int count; // how many entries the rule takes
    } masks[] = {{"*.*", 11},    {"*", 11},    {"read*.*", 4}, {"read*", 5}, {"*.txt", 3},
                 {"?EADME*", 4}, {"*.", 0},    {"a?b", 1},     {"*e", 3},    {"r*e.t?t", 2},
                 {"", 0},        {"x.txt", 1}, {".*", 1},      {"*.*.*", 2}, {"r.e.t", 1}};
    for (const auto& m : masks) {
        SCOPED_TRACE(m.mask);
        const fs::path arc = home.dir / "work.zip";
        // Each mask starts from a fresh copy, because the delete changes the archive.
        fs::copy_file(original, arc, fs::copy_options::overwrite_existing);
        TMainCore core(CreateLiveZip(), CreateLiveLister());
        core.FormCreate((pvtest::binDir() / "parvex").string());
        core.OpenArchive(arc.string());
        ASSERT_EQ(core.Rows.size(), names.size());
        TFindQuery q;
        q.Mask = m.mask;
        const std::vector<bool> found = findcore::Search(core.Rows, q);
        const std::set<std::string> before = storedNames(core, nullptr), chosen = storedNames(core, &found);
        EXPECT_EQ(chosen.size(), size_t(m.count));

        core.FDeleteMode = dmMask;
        core.FCancelled = false;
        core.DeleteCore(false, m.mask);
        // Reopening lists what the archive file holds after the delete, not the rows kept in
        // memory.
        core.CloseArchive();
        core.OpenArchive(arc.string());
        std::set<std::string> deleted;
        const std::set<std::string> after = storedNames(core, nullptr);
        // Both sets are sorted, as set_difference requires. The result is the names the delete
        // removed.
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::inserter(deleted, deleted.end()));
        EXPECT_EQ(deleted, chosen);
    }
}
