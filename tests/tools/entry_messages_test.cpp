// What aetool says when a file or an entry fails says what is wrong with it: a file too short
// for any archive, an entry whose check fails, one refused by the ACE library (named with '/'),
// a wrong password given to the zip front-end.
#include <gtest/gtest.h>

#include <functional>

#include "testutil.h"
#include "thirdparty.h"

using namespace pvtest;

namespace {

RunResult aetoolRun(const std::string& args) {
    return run(q(aetool().string()) + " " + args);
}

struct MessageCase {
    const char* title;
    // Makes the input in the folder given and returns the aetool arguments (empty: skip).
    std::function<std::string(const fs::path&)> make;
    std::vector<std::string> said;    // texts the output must hold
    std::vector<std::string> notSaid; // texts it must not
};

std::vector<MessageCase> Cases() {
    return {
        {"a file of five bytes, listed",
         [](const fs::path& d) {
             writeFile(d / "tiny.zip", "hello");
             return "list " + q((d / "tiny.zip").string());
         },
         {"5 bytes, too short for an archive"},
         {"File not found"}},
        {"a file of five bytes, tested",
         [](const fs::path& d) {
             writeFile(d / "tiny.zip", "hello");
             return "test " + q((d / "tiny.zip").string());
         },
         {"not an archive", "5 bytes, too short for an archive"},
         {"cannot open"}},
        {"an empty file, extracted",
         [](const fs::path& d) {
             writeFile(d / "empty.lzh", "");
             return "extract " + q((d / "empty.lzh").string()) + " " + q((d / "out").string());
         },
         {"0 bytes, too short for an archive"},
         {"cannot open"}},
        {"an entry whose data fail their CRC",
         [](const fs::path& d) -> std::string {
             if (!havePeer("zip")) return {};
             writeFile(d / "c.txt", "checked text, to be spoiled\n");
             EXPECT_EQ(run("zip -q -0 c.zip c.txt", d).status, 0);
             std::vector<uint8_t> z = readBytes(d / "c.zip");
             const std::string s(z.begin(), z.end());
             z[s.find("spoiled")] = 'S';
             writeBytes(d / "c.zip", z);
             return "test " + q((d / "c.zip").string());
         },
         {"c.txt\tfailed", "c.txt: File fails CRC check"},
         {}},
        {"ACE 2.0 entries in folders",
         [](const fs::path&) -> std::string {
             const fs::path ace = ThirdPartyDir("ace") / "Ace.method2-solid.ace";
             if (!fs::exists(ace)) return {};
             return "test " + q(ace.string());
         },
         {"exe/test.exe: ", "ACE 2.0 compression is not supported"},
         {"exe\\test.exe"}},
        {"the zip front-end given a wrong password",
         [](const fs::path& d) -> std::string {
             if (!havePeer("zip")) return {};
             writeFile(d / "s.txt", "secret\n");
             EXPECT_EQ(run("zip -q -P right pw.zip s.txt", d).status, 0);
             return "zip-test " + q((d / "pw.zip").string()) + " -password WRONG";
         },
         {"password"},
         {"no extract password given"}},
    };
}

TEST(EntryMessages, SayWhatIsWrong) {
    for (const MessageCase& c : Cases()) {
        SCOPED_TRACE(c.title);
        TempDir t;
        const std::string args = c.make(t.path());
        if (args.empty()) {
            std::cout << "[  SKIPPED ] " << c.title << ": peer missing, or " << ThirdPartyDir("ace").string()
                      << " absent\n";
            continue;
        }
        const RunResult r = aetoolRun(args);
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        for (const std::string& s : c.notSaid)
            EXPECT_EQ(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    }
}

} // namespace
