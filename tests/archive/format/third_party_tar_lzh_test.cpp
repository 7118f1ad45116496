// Tar and LZH archives written by other programs: pax sizes, lenient checksums, Solaris
// extended headers through an update, LArc methods, folders stored as empty entries, comments
// after a name, and a self-extractor whose own code holds a method id.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"
#include "thirdparty.h"

namespace {

using namespace pvtest;

RunResult Aetool(const std::string& args) {
    return run(q(aetool().string()) + " " + args);
}

struct TExtractCase {
    const char* Sample;   // under samples/
    int Status;           // aetool's exit status
    const char* File;     // a file that must come out ("" for none)
    const char* Contents; // its exact contents, or nullptr to check only that it exists
    const char* Said;     // text the run must print ("" for none)
};

class ThirdPartyExtract : public ::testing::TestWithParam<TExtractCase> {};

TEST_P(ThirdPartyExtract, ExtractsAsThePeersDoOrRefusesByName) {
    const TExtractCase& c = GetParam();
    PV_NEED_THIRD_PARTY(dir, "");
    if (!fs::exists(dir / c.Sample)) {
        GTEST_SKIP() << "sample absent: " << (dir / c.Sample).string();
    }
    TempDir out;
    const RunResult r = Aetool("extract " + q((dir / c.Sample).string()) + " " + q(out.str()));
    EXPECT_EQ(r.status, c.Status) << r.out;
    if (*c.File) {
        ASSERT_TRUE(fs::exists(out / c.File)) << r.out;
        if (c.Contents) {
            EXPECT_EQ(readFile(out / c.File), c.Contents);
        }
    }
    EXPECT_NE(r.out.find(c.Said), std::string::npos) << r.out;
    // What extraction wrote, the tester passes (or fails) alike.
    const RunResult t = Aetool("test " + q((dir / c.Sample).string()));
    EXPECT_EQ(t.status, c.Status) << t.out;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ThirdPartyExtract,
    ::testing::Values(
        // pax "size" overrides the ustar field of 0; the next member is then found.
        TExtractCase{"tar/Tar.PaxLocalHeader.tar", 0, "pax/overridden-name.txt", nullptr, "second.txt"},
        // The checksum's digits end at a NUL; what follows it is not part of the number.
        TExtractCase{"tar/lenient-checksum.tar", 0, "hi-gary.txt", "testtesttesttest", ""},
        // LArc's -lz4- is stored data; -lz5- is a method of its own we do not decode.
        TExtractCase{"lzh/lz4.lzs", 0, "GPL-2.GZ", nullptr, ""},
        TExtractCase{"lzh/lz5.lzs", 1, "", nullptr, "GPL-2: Unsupported compression method"},
        // A folder kept as an empty -lh0- entry is made, and the run passes.
        TExtractCase{"lzh/lh0_dirs_bug.lzh", 0, "MainDir/04_File.txt", nullptr, ""},
        // The name ends at the NUL: the comment after it is not part of it.
        TExtractCase{"lzh/h0_metadata.lzh", 0, "metadata.txt", nullptr, ""},
        TExtractCase{"lzh/h1_metadata.lzh", 0, "metadata.txt", nullptr, ""},
        TExtractCase{"lzh/h2_metadata.lzh", 0, "metadata.txt", nullptr, ""},
        // The stub's text "-lhd-" is not a header: the real archive further on is found.
        TExtractCase{"lzh/declha_sfx_ansi.exe", 0, "gpl-2", nullptr, "gpl-2\tok"},
        // OS-9 LHA: level-2 headers 2 bytes longer than their stated size, whose first
        // extended header is not the name.
        TExtractCase{"lzh/osk_h2_subdir.lzh", 0, "subdir/subdir2/hello.txt", "hello world\n", ""},
        // Level-0 folder entries without a name name no folder; the file beside them extracts.
        TExtractCase{"lzh/unix_h0_subdir.lzh", 0, "hello.txt", "hello world\n", "hello.txt\tok"},
        // A symbolic link "name|/absolute/path" leads out of the folder: refused by name.
        TExtractCase{"lzh/unix_h1_symlink3.lzh", 1, "", nullptr,
                     "subdir/symlink: Invalid file name (symbolic link to /absolute/path points outside"},
        // Sparse members of GNU tar 1.13/1.17 are named and refused, saying what they are.
        TExtractCase{"tar/gnu-sparse.tar", 1, "", nullptr, "sparse.txt: Sparse files are not supported"}));

// What the peers list of these, we list: OS-9 folders shown as folders ("Dir"), a symbolic
// link under its own name, a 64-bit size whole (lhasa: 4718592000), GNU tar's sparse members
// by their real names and sizes.
TEST(ThirdPartyLzh, NewerHeadersListAsThePeersListThem) {
    PV_NEED_THIRD_PARTY(dir, "");
    const struct {
        const char* sample;
        const char* line;
    } cases[] = {
        {"lzh/osk_h2_subdir.lzh", "\nsubdir/subdir2/\t0\t0\tDir\t"},
        {"lzh/osk_h2_subdir.lzh", "\nsubdir/subdir2/hello.txt\t12\t12\tStored\t"},
        {"lzh/unix_h1_symlink3.lzh", "\nsubdir/symlink\t0\t0\tLink\t"},
        {"lzh/morphos_h2_huge.lzh", "\nzero.bin\t4718592000\t23891\tFrozen-5\t"},
        {"tar/gnu-sparse.tar", "\nsparse_ext.txt\t45061\t2565\t"},
        {"tar/gnu-sparse.tar", "\ntotal\t4\t77646\t4526"},
    };
    for (const auto& c : cases) {
        if (!fs::exists(dir / c.sample)) continue;
        const RunResult r = Aetool("list " + q((dir / c.sample).string()));
        EXPECT_EQ(r.status, 0) << c.sample << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.sample << "\n" << r.out;
    }
    // Nothing of the refused link is made: no folders named after its target.
    TempDir out;
    Aetool("extract " + q((dir / "lzh/unix_h1_symlink3.lzh").string()) + " " + q(out.str()));
    EXPECT_FALSE(fs::exists(out / "subdir/symlink|"));
    EXPECT_FALSE(fs::exists(out / "subdir/symlink"));
}

TEST(ThirdPartyLzh, ListerAndExtractorAgreeOnNamesAndFolders) {
    PV_NEED_THIRD_PARTY(dir, "lzh");
    for (const char* sample : {"h0_metadata.lzh", "h1_metadata.lzh", "h2_metadata.lzh"}) {
        const RunResult r = Aetool("list " + q((dir / sample).string()));
        EXPECT_NE(r.out.find("\nmetadata.txt\t29\t"), std::string::npos) << sample << "\n" << r.out;
        EXPECT_EQ(r.out.find("comment"), std::string::npos) << sample << "\n" << r.out;
    }
    TempDir out;
    ASSERT_EQ(Aetool("extract " + q((dir / "lh0_dirs_bug.lzh").string()) + " " + q(out.str())).status, 0);
    EXPECT_TRUE(fs::is_directory(out / "MainDir/02_EmptyDir"));
    const RunResult l = Aetool("list " + q((dir / "lz5.lzs").string()));
    EXPECT_NE(l.out.find("GPL-2\t18092\t8480\tUnsupported"), std::string::npos) << l.out;
}

// Solaris 'X' extended headers belong to the member after them, as pax 'x' and GNU 'L' do:
// deleting or replacing a member takes its header along, so every kept member keeps its
// own name, date and bytes for every peer.
TEST(ThirdPartyTar, SolarisExtendedHeadersMoveWithTheirMember) {
    PV_NEED_THIRD_PARTY(dir, "tar");
    PV_REQUIRE_PEER("python3");
    TempDir work;
    const fs::path arc = work / "sun.tar";
    fs::copy_file(dir / "archives__SunOS_cAEf.tar", arc);
    fs::permissions(arc, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(Aetool("delete " + q(arc.string()) + " 12").status, 0);
    writeFile(work / "123", "new content\n");
    ASSERT_EQ(run("cd " + q(work.str()) + " && " + q(aetool().string()) + " add sun.tar 123").status, 0);

    // name, size, whole seconds and first bytes of every member, as python's tarfile reads them
    const RunResult py = run("python3 -c \"import tarfile,sys\n"
                             "t=tarfile.open(sys.argv[1])\n"
                             "for m in t.getmembers(): print(m.name, m.size, int(m.mtime), "
                             "t.extractfile(m).read()[:4].decode())\" " +
                             q(arc.string()));
    ASSERT_EQ(py.status, 0) << py.out;
    EXPECT_EQ(py.out.find("12 27"), std::string::npos) << py.out; // the deleted one is gone
    EXPECT_NE(py.out.find("123 12 "), std::string::npos) << py.out;
    EXPECT_NE(py.out.find(" new "), std::string::npos) << py.out;
    EXPECT_NE(py.out.find("1234 27 1238277275 abcd"), std::string::npos) << py.out;
    EXPECT_NE(py.out.find("123459 23 1238277679 efgh"), std::string::npos) << py.out;
    if (havePeer("bsdtar")) {
        const RunResult b = run("bsdtar tf " + q(arc.string()));
        EXPECT_EQ(b.status, 0) << b.out;
        EXPECT_EQ(b.out, "1\n123\n1234\n12345\n123450\n123456\n123457\n123458\n123459\n");
    }
    if (havePeer("tar")) {
        const RunResult g = run("tar tf " + q(arc.string()));
        EXPECT_EQ(g.status, 0) << g.out;
        EXPECT_EQ(g.out, "1\n123\n1234\n12345\n123450\n123456\n123457\n123458\n123459\n");
    }
}

} // namespace
