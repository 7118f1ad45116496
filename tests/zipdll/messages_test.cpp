// The front-end's messages say what is wrong: an AES entry, a Zip64 archive it cannot take,
// a spanned Zip64 set, and a disk that fills up while it writes.
#include "ziptest.h"

using namespace pvtest;
using namespace ziptest;

namespace {

struct Front {
    TZipFront z;
    Events ev;
    Front() { attach(z, ev); }
};

class ZipFrontSays : public ::testing::Test {
protected:
    void SetUp() override { cwd_ = fs::current_path(); }
    void TearDown() override { fs::current_path(cwd_); }
    fs::path cwd_;
};

} // namespace

// An entry encrypted with AES is said to be so, in a test run and in an extraction, and
// the other entries come out.
TEST_F(ZipFrontSays, AnAesEntryIsSaidToBeAes) {
    PV_REQUIRE_PEER("7zz");
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeFile(t / "in/secret.txt", sampleText(2000, 3));
    writeFile(t / "in/plain.txt", "plain\n");
    ASSERT_EQ(run("7zz a -bd -tzip -mem=AES256 -ppw ../m.zip secret.txt", t / "in").status, 0);
    ASSERT_EQ(run("zip -q ../m.zip plain.txt", t / "in").status, 0);
    for (bool test : {true, false}) {
        SCOPED_TRACE(test ? "test" : "extract");
        Front f;
        f.z.SetZipFileName((t / "m.zip").string());
        f.z.Password = "pw";
        f.z.ExtrBaseDir = (t / "out").string();
        f.z.ExtrOptions = {test ? ExtrTest : ExtrDirNames};
        f.z.Extract();
        fs::current_path(cwd_);
        EXPECT_EQ(f.z.SuccessCnt, 1) << f.ev.all();
        EXPECT_TRUE(f.ev.saw("AES encryption is not supported: secret.txt")) << f.ev.all();
        EXPECT_FALSE(f.ev.saw("Compression method")) << f.ev.all();
    }
    EXPECT_EQ(readFile(t / "out/plain.txt"), "plain\n");
    EXPECT_FALSE(fs::exists(t / "out/secret.txt"));
}

// An end record with every field at its largest, whose Zip64 record the front-end cannot
// take, is said to be Zip64, not a damaged end record; a spanned Zip64 set is said to be
// unreadable, not unwritable.
TEST_F(ZipFrontSays, Zip64ArchivesAndSetsAreSaidToBeZip64) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    auto r = python("import struct, zipfile\n"
                    "with zipfile.ZipFile('plain.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    z.writestr('a.txt', 'hello a\\n' * 10)\n"
                    "d = open('plain.zip', 'rb').read()\n"
                    "e = d.rfind(b'PK\\x05\\x06')\n"
                    "n, size, off = struct.unpack('<HII', d[e + 10:e + 20])\n"
                    "body = d[:e]\n"
                    "z64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, size, off)\n"
                    "loc = struct.pack('<IIQI', 0x07064b50, 0, len(body), 1)\n"
                    "end = struct.pack('<IHHHHIIH', 0x06054b50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,\n"
                    "                  0xFFFFFFFF, 0xFFFFFFFF, 0)\n"
                    "open('z64.zip', 'wb').write(body + z64 + loc + end)\n",
                    t.path());
    ASSERT_EQ(r.status, 0) << r.out;
    {
        Front f;
        f.z.SetZipFileName((t / "z64.zip").string());
        EXPECT_EQ(f.z.Count(), 0);
        EXPECT_TRUE(f.ev.saw("Zip64 archives whose end record leaves every field to the Zip64 record"))
            << f.ev.all();
        EXPECT_FALSE(f.ev.saw("Error while reading the End Of Central Directory")) << f.ev.all();
    }
    writeBytes(t / "in/r.bin", randomBytes(150000, 4));
    fs::create_directories(t / "sp");
    ASSERT_EQ(run("zip -q -fz -s 64k ../sp/x.zip r.bin", t / "in").status, 0);
    for (const char* part : {"x.zip", "x.z01"}) {
        SCOPED_TRACE(part);
        Front f;
        f.z.SetZipFileName((t / "sp" / part).string());
        f.z.ExtrOptions = {ExtrTest};
        f.z.Extract();
        fs::current_path(cwd_);
        EXPECT_EQ(f.z.SuccessCnt, 0);
        EXPECT_TRUE(f.ev.saw("Spanned Zip64 archives")) << f.ev.all();
        EXPECT_FALSE(f.ev.saw("cannot be written")) << f.ev.all();
    }
}

// A disk that fills up while a self-extractor is made or entries are renamed is said to be
// full (not a damaged archive), and the archive and its folder stay as they were. The full
// disk is a small tmpfs in a mount namespace of the test's own; where none can be made, a
// file-size limit stands in (and the system then says the file would be too large).
TEST_F(ZipFrontSays, AFullDiskIsSaidToBeFull) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeBytes(t / "in/m.bin", randomBytes(100000, 5));
    ASSERT_EQ(run("zip -q -X ../m.zip m.bin", t / "in").status, 0);
    const std::string original = readFile(t / "m.zip");
    const std::string d = (t / "d").string();
    fs::create_directories(d);
    const bool tmpfs = run("unshare -rm sh -c " + q("mount -t tmpfs -o size=64k none " + q(d))).status == 0;
    const std::string tool = q(aetool().string());
    const std::string said = tmpfs ? "The disk is full" : "The file would be larger than this system allows";
    struct Case {
        const char* verb;
        const char* args;
        const char* failed;
    };
    for (const Case& c : {Case{"zip-sfx", "", "conversion failed with code -2"},
                          Case{"zip-rename", " m.bin n.bin", "renaming failed with code -7"}}) {
        SCOPED_TRACE(c.verb);
        fs::remove_all(d);
        fs::create_directories(d);
        const std::string zip = q(d + "/m.zip");
        std::string cmd;
        if (tmpfs) {
            // 160 KiB: the archive and a filler leave about 20 KiB free.
            cmd = "unshare -rm sh -c " +
                  q("mount -t tmpfs -o size=160k none " + q(d) + " && cp " + q((t / "m.zip").string()) + " " +
                    zip + " && head -c 40000 /dev/zero > " + q(d + "/fill") + " && " + tool + " " + c.verb +
                    " " + zip + c.args + "; s=$?; ls -A " + q(d) + "; cmp " + q((t / "m.zip").string()) +
                    " " + zip + " && exit $s");
        } else {
            fs::copy_file(t / "m.zip", d + "/m.zip");
            writeFile(d + "/fill", "");
            cmd = "/usr/bin/python3 -c " +
                  q("import os, resource, signal, sys\n"
                    "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                    "resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))\n"
                    "os.execv(sys.argv[1], sys.argv[1:])\n") +
                  " " + tool + " " + c.verb + " " + zip + c.args + "; s=$?; ls -A " + q(d) + "; cmp " +
                  q((t / "m.zip").string()) + " " + zip + " && exit $s";
        }
        auto r = run(cmd);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.failed), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Error while reading"), std::string::npos) << r.out;
        // Only the archive and the filler are in the folder.
        EXPECT_NE(r.out.find("fill\nm.zip\n"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(readFile(t / "m.zip") == original);
}
