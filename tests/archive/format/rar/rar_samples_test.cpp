// The RAR extractor over every third-party RAR sample: each ends as expected -- extracted with
// every entry passing its CRC, or failed with a message (damaged, hostile, encrypted, RAR 5 or
// missing volumes), never a crash or a hang; the wave file and its text come out byte for byte
// from every packer version; what the extractor writes equals what unar extracts where unar
// is installed.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "archive/aeMsgs.h"
#include "archive/format/rar/aeUnRAR.h"
#include "extract_outcome.h"
#include "rar_library.h"
#include "testutil.h"
#include "thirdparty.h"

using namespace pvtest;

namespace {

enum Ending { kOk, kFails };

struct SampleRun {
    const char* path; // under rar/
    Ending ending;
    int passed; // entries that pass their check (in a failed run too)
};

// Every archive and volume part of the folder. The damaged and hostile samples fail, also
// those whose damage lies in a block passed over (a header CRC of an authenticity, sign or
// old-style block), in a file header's CRC (its entry made on Unix, so the run goes on to
// it), in the bytes after a name that a comment-covering CRC would leave out, or in an
// encoded name cut short. A later volume part opened alone extracts what starts in it and
// fails naming the entry that began in an earlier one.
const std::vector<SampleRun> kRuns = {
    {"junrar/abnormal/av-header-crc-mismatch.rar", kFails, 0},
    {"junrar/abnormal/bad-crc-enc-headers.rar", kFails, 0},
    {"junrar/abnormal/bad-header-crc.rar", kFails, 0},
    {"junrar/abnormal/channel-flood.rar", kFails, 8},
    {"junrar/abnormal/corrupt-header.rar", kFails, 0},
    {"junrar/abnormal/encname-truncated.rar", kFails, 0},
    {"junrar/abnormal/filter-flood.rar", kFails, 8},
    {"junrar/abnormal/flagsplace-oob.rar", kFails, 1},
    {"junrar/abnormal/lhd-comment-dual-crc.rar", kFails, 0},
    {"junrar/abnormal/loop.rar", kFails, 0},
    {"junrar/abnormal/loop1.rar", kFails, 0},
    {"junrar/abnormal/loop2.rar", kFails, 0},
    {"junrar/abnormal/loop3.rar", kFails, 0},
    {"junrar/abnormal/mainHeaderNull.rar", kFails, 0},
    // Sound, for all its folder: its entry is packed with unpacking version 36, the same
    // format as 29, and passes its CRC (unar agrees).
    {"junrar/abnormal/method36.rar", kOk, 1},
    {"junrar/abnormal/old-uo-header-crc-mismatch.rar", kFails, 0},
    {"junrar/abnormal/sign-header-crc-mismatch.rar", kFails, 0},
    {"junrar/abnormal/void-dist-v15.rar", kFails, 1},
    {"junrar/abnormal/void-dist-v20.rar", kFails, 0},
    {"junrar/abnormal/void-dist-v29.rar", kFails, 0},
    {"junrar/as-vm-1-trigger.rar", kFails, 0},
    {"junrar/audio/BoatModernEnglish-audio-text-unpack20.rar", kOk, 2},
    {"junrar/audio/BoatModernEnglish-audio-text-unpack30.rar", kOk, 2},
    {"junrar/audio/BoatModernEnglish-regular-unpack15-dos.rar", kOk, 2},
    {"junrar/audio/BoatModernEnglish-regular-unpack15-win.rar", kOk, 2},
    {"junrar/audio/BoatModernEnglish-regular-unpack20.rar", kOk, 2},
    {"junrar/audio/BoatModernEnglish-regular-unpack30.rar", kOk, 2},
    {"junrar/bugfixes/gh-86-missing-data.rar", kOk, 40},
    {"junrar/bugfixes/gh-88-empty.rar", kOk, 3},
    {"junrar/bugfixes/mac-subblock.rar", kOk, 2},
    {"junrar/bugfixes/protect-header-seek.rar", kFails, 0},
    {"junrar/gh108.rar", kOk, 1},
    {"junrar/mkdir-escape.rar", kFails, 0},
    {"junrar/parent-dir.rar", kFails, 0},
    {"junrar/rar14-empty.rar", kFails, 0},
    {"junrar/rar14-password-compressed.rar", kFails, 0},
    {"junrar/rar14-password-stored.rar", kFails, 0},
    {"junrar/rar14-solid-password.rar", kFails, 0},
    {"junrar/rar14-solid.rar", kFails, 0},
    {"junrar/rar15-password-compressed.rar", kFails, 0},
    {"junrar/rar15-password-stored.rar", kFails, 0},
    {"junrar/rar20-password-compressed.rar", kFails, 0},
    {"junrar/rar20-password-stored.rar", kFails, 0},
    {"junrar/rar4-ext_time.rar", kOk, 1},
    {"libarchive/test_rar_multivolume_multiple_files.part1.rar", kOk, 2},
    {"libarchive/test_rar_multivolume_multiple_files.part2.rar", kFails, 1},
    {"libarchive/test_rar_multivolume_multiple_files.part3.rar", kFails, 1},
    {"libarchive/test_rar_multivolume_multiple_files.part4.rar", kFails, 0},
    {"libarchive/test_rar_multivolume_multiple_files.part5.rar", kFails, 0},
    {"libarchive/test_rar_multivolume_multiple_files.part6.rar", kFails, 0},
    {"libarchive/test_rar_multivolume_single_file.part1.rar", kOk, 1},
    {"libarchive/test_rar_multivolume_single_file.part2.rar", kFails, 0},
    {"libarchive/test_rar_multivolume_single_file.part3.rar", kFails, 0},
    {"libarchive/test_rar_multivolume_uncompressed_files.part01.rar", kOk, 12},
    {"libarchive/test_rar_multivolume_uncompressed_files.part02.rar", kFails, 11},
    {"libarchive/test_rar_multivolume_uncompressed_files.part03.rar", kFails, 10},
    {"libarchive/test_rar_multivolume_uncompressed_files.part04.rar", kFails, 10},
    {"libarchive/test_rar_multivolume_uncompressed_files.part05.rar", kFails, 9},
    {"libarchive/test_rar_multivolume_uncompressed_files.part06.rar", kFails, 8},
    {"libarchive/test_rar_multivolume_uncompressed_files.part07.rar", kFails, 8},
    {"libarchive/test_rar_multivolume_uncompressed_files.part08.rar", kFails, 7},
    {"libarchive/test_rar_multivolume_uncompressed_files.part09.rar", kFails, 6},
    {"libarchive/test_rar_multivolume_uncompressed_files.part10.rar", kFails, 6},
    {"libarchive/test_read_format_rar.rar", kOk, 3},
    {"libarchive/test_read_format_rar3_lowdist_reset.rar", kOk, 1},
    {"libarchive/test_read_format_rar4_encrypted.rar", kFails, 2},
    {"libarchive/test_read_format_rar4_encrypted_filenames.rar", kFails, 0},
    {"libarchive/test_read_format_rar4_solid_encrypted.rar", kFails, 0},
    {"libarchive/test_read_format_rar4_solid_encrypted_filenames.rar", kFails, 0},
    {"libarchive/test_read_format_rar_binary_data.rar", kOk, 2},
    {"libarchive/test_read_format_rar_compress_best.rar", kOk, 4},
    {"libarchive/test_read_format_rar_compress_normal.rar", kOk, 4},
    {"libarchive/test_read_format_rar_encryption_data.rar", kFails, 0},
    {"libarchive/test_read_format_rar_encryption_header.rar", kFails, 0},
    {"libarchive/test_read_format_rar_encryption_partially.rar", kFails, 1},
    {"libarchive/test_read_format_rar_endarc_huge.rar", kFails, 0},
    {"libarchive/test_read_format_rar_filter.rar", kOk, 1},
    {"libarchive/test_read_format_rar_invalid1.rar", kFails, 0},
    {"libarchive/test_read_format_rar_multi_lzss_blocks.rar", kOk, 1},
    {"libarchive/test_read_format_rar_multivolume.part0001.rar", kOk, 5},
    {"libarchive/test_read_format_rar_multivolume.part0002.rar", kFails, 4},
    {"libarchive/test_read_format_rar_multivolume.part0003.rar", kFails, 4},
    {"libarchive/test_read_format_rar_multivolume.part0004.rar", kFails, 3},
    {"libarchive/test_read_format_rar_newsub_huge.rar", kFails, 0},
    {"libarchive/test_read_format_rar_newsub_rr_over_1m.rar", kOk, 0},
    {"libarchive/test_read_format_rar_noeof.rar", kOk, 1},
    {"libarchive/test_read_format_rar_overflow.rar", kFails, 0},
    {"libarchive/test_read_format_rar_ppmd_lzss_conversion.rar", kOk, 1},
    {"libarchive/test_read_format_rar_ppmd_use_after_free.rar", kFails, 0},
    {"libarchive/test_read_format_rar_ppmd_use_after_free2.rar", kFails, 0},
    {"libarchive/test_read_format_rar_seek_data_cursor0.rar", kFails, 0},
    // The type detection in front of the extractor does not take this self-extractor; the
    // extractor itself finds the archive after the stub.
    {"libarchive/test_read_format_rar_sfx.exe", kOk, 3},
    {"libarchive/test_read_format_rar_subblock.rar", kOk, 1},
    {"libarchive/test_read_format_rar_symlink_huge.rar", kFails, 0},
    {"libarchive/test_read_format_rar_unbound_staticdata.rar", kFails, 1},
    {"libarchive/test_read_format_rar_unicode.rar", kOk, 4},
    {"libarchive/test_read_format_rar_windows.rar", kOk, 3},
    {"libarchive/test_read_large_splitted_rar_aa", kFails, 0},
    {"libarchive/test_read_large_splitted_rar_ab", kFails, 0},
    {"libarchive/test_read_large_splitted_rar_ac", kFails, 0},
    {"libarchive/test_read_large_splitted_rar_ad", kFails, 0},
    {"libarchive/test_read_large_splitted_rar_ae", kFails, 0},
    {"libarchive/test_read_splitted_rar_aa", kFails, 1},
    {"libarchive/test_read_splitted_rar_ab", kFails, 0},
    {"libarchive/test_read_splitted_rar_ac", kFails, 0},
    {"libarchive/test_read_splitted_rar_ad", kFails, 0},
    {"libarchive/test_splitted_rar_seek_support_aa", kFails, 0},
    {"libarchive/test_splitted_rar_seek_support_ab", kFails, 0},
    {"libarchive/test_splitted_rar_seek_support_ac", kFails, 0},
    {"volumes/Rar2.multi.r00", kFails, 2},
    {"volumes/Rar2.multi.r01", kFails, 1},
    {"volumes/Rar2.multi.r02", kFails, 1},
    {"volumes/Rar2.multi.r03", kFails, 1},
    {"volumes/Rar2.multi.r04", kFails, 1},
    {"volumes/Rar2.multi.r05", kFails, 0},
    {"volumes/Rar2.multi.rar", kOk, 3},
    {"volumes/Rar4.multi.part01.rar", kOk, 3},
    {"volumes/Rar4.multi.part02.rar", kFails, 2},
    {"volumes/Rar4.multi.part03.rar", kFails, 1},
    {"volumes/Rar4.multi.part04.rar", kFails, 1},
    {"volumes/Rar4.multi.part05.rar", kFails, 1},
    {"volumes/Rar4.multi.part06.rar", kFails, 1},
    {"volumes/Rar4.multi.part07.rar", kFails, 0},
};

// Archive names as the folder holds them: .rar, .exe, old-style volumes .r00 and split
// pieces _aa, _ab...
bool IsArchiveName(const fs::path& p) {
    std::string n = p.filename().string();
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto endsWith = [&n](const std::string& e) {
        return n.size() > e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0;
    };
    const size_t len = n.size();
    return endsWith(".rar") || endsWith(".exe") || (len > 3 && n[len - 3] == '_' && n[len - 2] == 'a') ||
           (len > 4 && n[len - 4] == '.' && n[len - 3] == 'r' && std::isdigit(n[len - 2]) &&
            std::isdigit(n[len - 1]));
}

// The RAR extractor on one file: folders as stored, the next volume taken when it is there,
// no password given. True when a next volume was asked for and is not there (the user is
// told so by whoever answers the request).
bool Extract(const fs::path& rar, const fs::path& out, ExtractOutcome& o) {
    TUnRAR u;
    o.listen(u);
    bool missing = false;
    u.OnNextVolume = [&missing](TZipCommon&, std::string&, const std::string&, bool exists, bool& cancel) {
        cancel = !exists;
        missing = missing || !exists;
    };
    u.OnGetPassword = [](TZipCommon&, const std::string&, std::string& pw, bool& again) {
        pw.clear();
        again = false;
    };
    u.UseStoredDirs = true;
    o.run(u, rar, out, false);
    return missing;
}

using RarSamples = rartest::LibraryPresent;

TEST_F(RarSamples, EveryArchiveEndsAsExpected) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    // The table covers the whole folder: a sample added later is not silently left out.
    std::set<std::string> listed, present;
    for (const SampleRun& s : kRuns) listed.insert(s.path);
    for (const auto& f : fs::recursive_directory_iterator(dir))
        if (f.is_regular_file() && IsArchiveName(f.path()))
            present.insert(fs::relative(f.path(), dir).generic_string());
    EXPECT_EQ(listed, present);
    // The damaged and hostile folder is a folder of failures, but for the one sound archive.
    for (const SampleRun& s : kRuns) {
        const std::string p = s.path;
        if (p.rfind("junrar/abnormal/", 0) == 0 && p != "junrar/abnormal/method36.rar") {
            EXPECT_EQ(s.ending, kFails) << p;
        }
    }

    TempDir t;
    int n = 0;
    for (const SampleRun& s : kRuns) {
        SCOPED_TRACE(s.path);
        // Each in a folder of its own, two levels down, so that an entry escaping it is seen.
        const fs::path out = t / std::to_string(n++) / "a" / "b";
        ExtractOutcome o;
        const bool volumeMissing = Extract(dir / s.path, out, o);
        EXPECT_EQ(o.passed(), s.passed);
        // A failure is said: an error, an entry whose check failed, or the missing volume.
        const bool failedEntry = o.passed() < static_cast<int>(o.ends.size());
        const bool said = !o.errors.empty() || o.raised != 0 || failedEntry || volumeMissing;
        if (s.ending == kOk)
            EXPECT_FALSE(said) << o.errors.size() << " errors";
        else
            EXPECT_TRUE(said) << "failed without a message";
        // Nothing is written beside the target folder (two samples try).
        const fs::path mine = t / std::to_string(n - 1);
        for (const fs::path& p : {mine, mine / "a"}) {
            size_t beside = 0;
            if (!fs::exists(p)) continue;
            for (const auto& f : fs::directory_iterator(p))
                beside += f.path().filename() != "a" && f.path().filename() != "b";
            EXPECT_EQ(beside, 0u) << p;
        }
        fs::remove_all(mine);
    }
}

// A damaged block header is named as one, by a test and by an extraction alike: a block
// passed over (authenticity, sign, old-style owner), a file header whose CRC fails or which a
// comment-covering CRC would leave partly unchecked, an encoded name cut short. No entry
// passes and nothing is written.
TEST_F(RarSamples, DamagedHeadersAreNamedAsSuch) {
    PV_NEED_THIRD_PARTY(dir, "rar/junrar/abnormal");
    TempDir t;
    for (const char* s :
         {"av-header-crc-mismatch.rar", "sign-header-crc-mismatch.rar", "old-uo-header-crc-mismatch.rar",
          "bad-header-crc.rar", "lhd-comment-dual-crc.rar", "encname-truncated.rar"}) {
        for (const bool test : {true, false}) {
            SCOPED_TRACE(std::string(s) + (test ? " (test)" : " (extract)"));
            const fs::path out = t / "out";
            TUnRAR u;
            ExtractOutcome o;
            o.listen(u);
            o.run(u, dir / s, out, test);
            EXPECT_TRUE(o.hasError(kMsgBadFileHeader) || o.raised == kMsgBadFileHeader)
                << o.errors.size() << " errors, raised " << o.raised;
            EXPECT_EQ(o.passed(), 0);
            EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
            fs::remove_all(out);
        }
    }
}

// Every packer version (1.5 DOS and Windows, 2.0 with and without audio blocks, 2.9 with and
// without the Audio filter) gives exactly the original wave file, and all the same text.
TEST_F(RarSamples, WaveFileFromEveryPackerVersion) {
    PV_NEED_THIRD_PARTY(dir, "rar/junrar/audio");
    const std::vector<uint8_t> wave = readBytes(dir / "BoatModernEnglish.wav");
    std::vector<uint8_t> text;
    TempDir t;
    int n = 0;
    for (const auto& f : fs::directory_iterator(dir)) {
        if (f.path().extension() != ".rar") continue;
        SCOPED_TRACE(f.path().filename().string());
        const fs::path out = t / std::to_string(n++);
        ExtractOutcome o;
        Extract(f.path(), out, o);
        EXPECT_FALSE(o.failed());
        EXPECT_EQ(o.passed(), 2);
        // The DOS packer stored short upper-case names.
        const bool dos = fs::exists(out / "BOATMO~1.WAV");
        EXPECT_EQ(readBytes(out / (dos ? "BOATMO~1.WAV" : "BoatModernEnglish.wav")), wave);
        const std::vector<uint8_t> got = readBytes(out / (dos ? "LICENSE.TXT" : "LICENSE.txt"));
        EXPECT_FALSE(got.empty());
        if (text.empty()) text = got;
        EXPECT_EQ(got, text);
    }
    EXPECT_EQ(n, 6);
}

// The samples that extract (those of libarchive, and a RAR 4 volume set whose executable
// runs through the E8 filter) do so exactly as unar extracts them.
TEST_F(RarSamples, ExtractedAsUnarExtracts) {
    PV_NEED_THIRD_PARTY(dir, "rar");
    PV_REQUIRE_PEER("unar");
    const char* samples[] = {
        "libarchive/test_read_format_rar.rar",
        "libarchive/test_read_format_rar3_lowdist_reset.rar",
        "libarchive/test_read_format_rar_binary_data.rar",
        "libarchive/test_read_format_rar_compress_best.rar",
        "libarchive/test_read_format_rar_compress_normal.rar",
        "libarchive/test_read_format_rar_filter.rar",
        "libarchive/test_read_format_rar_multi_lzss_blocks.rar",
        "libarchive/test_read_format_rar_unicode.rar",
        "libarchive/test_read_format_rar_windows.rar",
        "libarchive/test_rar_multivolume_multiple_files.part1.rar",
        "libarchive/test_rar_multivolume_uncompressed_files.part01.rar",
        "volumes/Rar4.multi.part01.rar",
    };
    TempDir t;
    for (const char* s : samples) {
        SCOPED_TRACE(s);
        const fs::path ours = t / "ours", theirs = t / "theirs";
        ExtractOutcome o;
        Extract(dir / s, ours, o);
        EXPECT_FALSE(o.failed());
        auto r = run("unar -q -D -o " + q(theirs.string()) + " " + q((dir / s).string()));
        ASSERT_EQ(r.status, 0) << r.out;
        r = run("diff -r --no-dereference " + q(theirs.string()) + " " + q(ours.string()));
        EXPECT_EQ(r.status, 0) << r.out;
        fs::remove_all(ours);
        fs::remove_all(theirs);
    }
}

} // namespace
