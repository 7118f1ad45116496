// The damaged and hostile RAR samples through aetool: a test and an extraction each end with
// exit status 1 and a message saying what is wrong, nothing lands outside the target folder,
// and the lister ends (with or without complaint) instead of crashing.
#include <gtest/gtest.h>

#include "testutil.h"
#include "thirdparty.h"

using namespace pvtest;

namespace {

RunResult aetoolRun(const std::string& args) {
    return run(q(aetool().string()) + " " + args);
}

TEST(RarAbnormalSamples, TestAndExtractFailWithAMessage) {
    PV_NEED_THIRD_PARTY(dir, "rar/junrar/abnormal");
    TempDir t;
    int n = 0;
    for (const auto& f : fs::directory_iterator(dir)) {
        if (f.path().extension() != ".rar") continue;
        const std::string name = f.path().filename().string();
        SCOPED_TRACE(name);
        ++n;
        // The folder's one sound archive: its entry is packed with unpacking version 36, which
        // is version 29's format, and passes its CRC.
        const bool sound = name == "method36.rar";
        RunResult r = aetoolRun("test " + q(f.path().string()));
        EXPECT_EQ(r.status, sound ? 0 : 1) << r.out;
        // Each extraction two levels down in a folder of its own, so that an escape is seen.
        const fs::path mine = t / std::to_string(n);
        r = aetoolRun("extract " + q(f.path().string()) + " " + q((mine / "a" / "b").string()));
        EXPECT_EQ(r.status, sound ? 0 : 1) << r.out;
        // The reason is said on a line of its own, after the program's name.
        if (!sound) {
            EXPECT_NE(r.out.find("aetool: "), std::string::npos) << r.out;
        }
        for (const fs::path& p : {mine, mine / "a"}) {
            if (!fs::exists(p)) continue;
            for (const auto& e : fs::directory_iterator(p))
                EXPECT_TRUE(e.path().filename() == "a" || e.path().filename() == "b") << e.path();
        }
        r = aetoolRun("list " + q(f.path().string()));
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.out;
    }
    EXPECT_GT(n, 0);
}

} // namespace
