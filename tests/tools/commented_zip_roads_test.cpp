// A zip with an archive comment through every road of aetool -- extract, test, convert and
// list, of the zip itself and of the self-extractor aetool zip-sfx makes of it -- reads like
// the same zip without one: same entries, same modes; and a streamed zip with a comment.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testutil.h"

using namespace pvtest;

namespace {

RunResult aetoolRun(const std::string& args) {
    return run(q(aetool().string()) + " " + args);
}

int modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The zip of two files by zip, with the comment given (none when empty; zip -z reads it).
fs::path makeZip(const TempDir& t, const std::string& name, const std::string& comment) {
    writeFile(t / "in/secret.txt", "only mine\n");
    writeFile(t / "in/tool.sh", "#!/bin/sh\necho hi\n");
    ::chmod((t / "in/secret.txt").c_str(), 0600);
    ::chmod((t / "in/tool.sh").c_str(), 0755);
    const fs::path zip = t / name;
    EXPECT_EQ(run("zip -q -X " + q(zip.string()) + " secret.txt tool.sh", t / "in").status, 0);
    if (!comment.empty()) {
        writeFile(t / "comment.txt", comment);
        EXPECT_EQ(run("zip -q -z " + q(zip.string()) + " < " + q((t / "comment.txt").string())).status, 0);
    }
    return zip;
}

void expectTree(const fs::path& out) {
    EXPECT_EQ(readFile(out / "secret.txt"), "only mine\n");
    EXPECT_EQ(readFile(out / "tool.sh"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(modeOf(out / "secret.txt"), 0600);
    EXPECT_EQ(modeOf(out / "tool.sh"), 0755);
}

TEST(CommentedZipRoads, ZipAndSelfExtractorReadLikeUncommented) {
    PV_REQUIRE_PEER("zip");
    const fs::path stub = binDir() / "ZIPSFX.BIN";
    for (const std::string& comment :
         {std::string(), std::string("a comment\n"), std::string(20000, 'c') + "\n"}) {
        SCOPED_TRACE("comment of " + std::to_string(comment.size()) + " bytes");
        TempDir t;
        const fs::path zip = makeZip(t, "x.zip", comment);
        std::vector<fs::path> arcs{zip};
        if (fs::exists(stub)) {
            fs::copy_file(zip, t / "s.zip");
            const RunResult s =
                aetoolRun("zip-sfx " + q((t / "s.zip").string()) + " -stub " + q(stub.string()));
            EXPECT_EQ(s.status, 0) << s.out;
            arcs.push_back(t / "s.exe");
        }
        for (const fs::path& arc : arcs) {
            SCOPED_TRACE(arc.filename().string());
            const RunResult tested = aetoolRun("test " + q(arc.string()));
            EXPECT_EQ(tested.status, 0) << tested.out;
            EXPECT_NE(tested.out.find("total\t2\t2\t0\n"), std::string::npos) << tested.out;
            const fs::path out = t / ("out_" + arc.stem().string());
            const RunResult x = aetoolRun("extract " + q(arc.string()) + " " + q(out.string()));
            EXPECT_EQ(x.status, 0) << x.out;
            expectTree(out);
            const RunResult l = aetoolRun("list " + q(arc.string()));
            EXPECT_EQ(l.status, 0) << l.out;
            EXPECT_NE(l.out.find("\ntool.sh\t18\t"), std::string::npos) << l.out;
            const fs::path tar = t / (arc.stem().string() + ".tar");
            const RunResult c = aetoolRun("convert " + q(arc.string()) + " " + q(tar.string()) + " -to tar");
            EXPECT_EQ(c.status, 0) << c.out;
            EXPECT_EQ(aetoolRun("test " + q(tar.string())).status, 0);
        }
    }
}

// A zip written to a pipe keeps its sizes in descriptors and marks its local headers for
// Zip64; its directory has the sizes, with a comment or without.
TEST(CommentedZipRoads, StreamedZipWithComment) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeFile(t / "data.txt", "streamed through a pipe\n");
    const fs::path zip = t / "st.zip";
    ASSERT_EQ(run("zip -q - - < data.txt > st.zip", t.path()).status, 0);
    writeFile(t / "comment.txt", "streamed\n");
    ASSERT_EQ(run("zip -q -z st.zip < comment.txt", t.path()).status, 0);
    const RunResult x = aetoolRun("extract " + q(zip.string()) + " " + q((t / "out").string()));
    EXPECT_EQ(x.status, 0) << x.out;
    EXPECT_EQ(readFile(t / "out/-"), "streamed through a pipe\n");
}

} // namespace
