// A name of absurd folder depth (thousands of "a/" or "./a/") costs memory in proportion to
// its length, not to its length times its depth: aetool extract ends such an entry with
// "File name too long" within a few megabytes more than a plain run takes (the limit allows
// for the sanitizers). Memory is the peak resident size /usr/bin/time reports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testutil.h"

using namespace pvtest;

namespace {

// The peak resident size of an aetool run in kilobytes, and its output.
struct Measured {
    RunResult run;
    long peakKb = -1;
};

Measured aetoolMeasured(const std::string& args, const fs::path& dir) {
    Measured m;
    const fs::path report = dir / "time.txt";
    m.run = run("/usr/bin/time -f %M -o " + q(report.string()) + " " + q(aetool().string()) + " " + args);
    m.peakKb = std::atol(readFile(report).c_str());
    return m;
}

// Writes the archives of one deep name with python: a tar (pax) and a zip, one file each, or
// one folder entry of that name (a zip name stops short of 65,535 bytes).
void makeArchives(const fs::path& dir, const std::string& part, int depth, const std::string& leaf) {
    std::string py = "import io,sys,tarfile,zipfile\n";
    py += "part,depth,leaf='" + part + "'," + std::to_string(depth) + ",'" + leaf + "'\n";
    py += "name=part*depth+leaf\n"
          "t=tarfile.open(sys.argv[1]+'/deep.tar','w',format=tarfile.PAX_FORMAT)\n"
          "i=tarfile.TarInfo(name)\n"
          "if name.endswith('/'):\n"
          "  i.type=tarfile.DIRTYPE;t.addfile(i)\n"
          "else:\n"
          "  i.size=4;t.addfile(i,io.BytesIO(b'deep'))\n"
          "t.close()\n"
          "z=zipfile.ZipFile(sys.argv[1]+'/deep.zip','w',zipfile.ZIP_DEFLATED)\n"
          "z.writestr(part*min(depth,65000//len(part))+leaf,b'' if leaf=='' else b'deep')\n"
          "z.close()\n";
    writeFile(dir / "mk.py", py);
    ASSERT_EQ(run("/usr/bin/python3 " + q((dir / "mk.py").string()) + " " + q(dir.string())).status, 0);
}

struct DeepCase {
    const char* part;
    int depth;
    const char* leaf; // "" ends the name in '/': a folder entry
};

TEST(DeepNames, FileNameTooLongWithinBoundedMemory) {
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "/usr/bin/time missing";
    TempDir base;
    writeFile(base / "small/a.txt", "small\n");
    ASSERT_EQ(run("tar -cf small.tar a.txt", base / "small").status, 0);
    const Measured plain = aetoolMeasured("extract " + q((base / "small/small.tar").string()) + " " +
                                              q((base / "small/out").string()),
                                          base.path());
    ASSERT_EQ(plain.run.status, 0) << plain.run.out;
    ASSERT_GT(plain.peakKb, 0);

    for (const DeepCase& c : std::vector<DeepCase>{
             {"a/", 4000, "f"}, {"a/", 32000, "f"}, {"./a/", 32000, "f"}, {"./a/", 222000, ""}}) {
        SCOPED_TRACE(std::string(c.part) + " x " + std::to_string(c.depth) +
                     (*c.leaf ? " + file" : " (folder)"));
        TempDir t;
        makeArchives(t.path(), c.part, c.depth, c.leaf);
        for (const char* arc : {"deep.tar", "deep.zip"}) {
            SCOPED_TRACE(arc);
            const fs::path out = t / (std::string("out_") + arc);
            const Measured m =
                aetoolMeasured("extract " + q((t / arc).string()) + " " + q(out.string()), t.path());
            EXPECT_EQ(m.run.status, 1);
            EXPECT_NE(m.run.out.find("File name too long"), std::string::npos) << m.run.out.substr(0, 300);
            EXPECT_LT(m.peakKb - plain.peakKb, 32 * 1024)
                << "peak " << m.peakKb << " KB, a plain run " << plain.peakKb << " KB";
        }
    }
}

} // namespace
