// TUnBH. No tool writes BH, so the archives are built here: 37-byte headers with the
// CRC-32 around stored data, a -lh5- stream cut out of a jlha archive (Fuse uses the -lh5-
// settings), a raw deflate stream cut out of gzip's output, each also encrypted with the
// traditional zip cipher (ZipMakeHeader, packed size counting the 12-byte header). The
// lister and the writer read the entries the extractor reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "archive/aeCommon.h"
#include "archive/aeMsgs.h"
#include "archive/codec/aeCrypt.h"
#include "archive/format/bh/aeBhHeaders.h"
#include "archive/format/lha/aeLhaHeaders.h"
#include "archive/format/bh/aeBlakHole.h"
#include "archive/format/bh/aeUnBH.h"
#include "bytes.h"
#include "extract_outcome.h"
#include "format/writer_checks.h"
#include "lister_util.h"
#include "testutil.h"

using namespace pvtest;

namespace {

struct Outcome : ExtractOutcome {
    // Counts every call to OnGetPassword, including the last one, which has no answer left.
    int asked = 0; // OnGetPassword
};

Outcome runBh(TUnBH& u, const fs::path& archive, const fs::path& out, bool test = false,
              std::vector<std::string> passwords = {}, std::vector<std::string> answers = {}) {
    Outcome o;
    o.listen(u);
    // Hands out answers in order and asks to try again only while one remains. With answers
    // {"wrong", "right"}, a third call would set again to false.
    u.OnGetPassword = [&](TZipCommon&, const std::string&, std::string& pw, bool& again) {
        again = o.asked < static_cast<int>(answers.size());
        if (again) pw = answers[static_cast<size_t>(o.asked)];
        ++o.asked;
    };
    // Passwords are moved in after the handler is set, and they are tried before anything is
    // asked.
    u.Passwords = std::move(passwords);
    o.run(u, archive, out, test);
    return o;
}

// Uses a fresh extractor for each run. The other overload lets a test read the extractor's
// Passwords afterwards.
Outcome runBh(const fs::path& archive, const fs::path& out, bool test = false,
              std::vector<std::string> passwords = {}, std::vector<std::string> answers = {}) {
    TUnBH u;
    return runBh(u, archive, out, test, std::move(passwords), std::move(answers));
}

// One entry: header, name, optional encryption header, data (encrypted in place).
void appendEntry(std::vector<uint8_t>& arc, const std::string& name, uint8_t method,
                 const std::vector<uint8_t>& plain, std::vector<uint8_t> packed,
                 const std::string& password = {}, uint8_t version = 3, uint32_t marker = 1) {
    // The CRC covers the plain data, whatever method packed holds.
    const uint32_t crc = Crc32Of(plain.data(), plain.size());
    std::vector<uint8_t> h(37, 0);
    // Fixed 37-byte header: signature at 0, header length at 4 and 37 at 6 (both 0 for a marker-0
    // record), version at 7, 14 at 8, flags at 9 with bit 0 for encryption, method at 10 and time
    // at 11.
    put32(&h[0], aehdr::kBhSig);
    put16(&h[4], marker ? 37 + static_cast<uint32_t>(name.size()) : 0);
    h[6] = marker ? 37 : 0;
    h[7] = version;
    h[8] = 14;
    h[9] = password.empty() ? 0 : 1;
    h[10] = method;
    put32(&h[11], 0x5A2B6C00); // 2025-01-11 13:32
    std::vector<uint8_t> crypt;
    if (!password.empty()) {
        // The header's one check byte lets a wrong password through one time in 256; the
        // tests' wrong passwords must be turned away, so draw headers until they are.
        TZipKeys k;
        TZipCryptHeader ch;
        // Feeds the drawn header to ZipCheckHeader with fresh keys and a wrong password. True
        // means the check byte accepts that password.
        const auto letsThrough = [&](const std::string& wrong) {
            TZipKeys w;
            uint8_t plainHeader[kZipHeaderSize];
            return ZipCheckHeader(w, ch.data(), plainHeader, ch.size(), 0, wrong, 0, crc);
        };
        // Each ZipMakeHeader call draws a new header and leaves k keyed past it, ready for the
        // data.
        do ch = ZipMakeHeader(k, password, crc);
        while (letsThrough("x") || letsThrough("wrong"));
        crypt.assign(ch.begin(), ch.end());
        // Before version 3, the data keys start afresh from the password instead of running on
        // from the header.
        if (version < 3) k.Init(password);
        // Old-version stored data stay plain behind the encryption header. Every other case is
        // encrypted in place in this copy of packed, not in the caller's vector.
        if (method != 0 || version >= 3) k.EncryptBuffer(packed.data(), packed.size());
    }
    // The packed size at 15 counts the encryption header, so 40000 stored bytes encrypted give
    // 40012. The original size goes at 19 and the CRC at 23.
    put32(&h[15], static_cast<uint32_t>(packed.size() + crypt.size()));
    put32(&h[19], static_cast<uint32_t>(plain.size()));
    put32(&h[23], crc);
    put16(&h[27], 32);
    put16(&h[33], static_cast<uint32_t>(name.size()));
    // The name follows the header directly, then the encryption header if any, then the data.
    arc.insert(arc.end(), h.begin(), h.end());
    arc.insert(arc.end(), name.begin(), name.end());
    arc.insert(arc.end(), crypt.begin(), crypt.end());
    arc.insert(arc.end(), packed.begin(), packed.end());
}

class UnBhFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixtures hold the plain text and, when the tools exist, its deflate and -lh5-
        // streams. Tests that need a missing stream skip.
        plain = bytesOf(sampleText(40000, 11));
        writeBytes(t / "in" / "p.txt", plain);
        if (havePeer("gzip")) {
            // -n keeps name and time out of the gzip header, so the header is the fixed 10 bytes.
            // The raw deflate stream sits between it and the 8-byte trailer of CRC and size.
            ASSERT_EQ(run("gzip -n -9 -c p.txt > p.gz", t / "in").status, 0);
            const auto gz = readBytes(t / "in" / "p.gz");
            ASSERT_GT(gz.size(), 18u);
            deflated.assign(gz.begin() + 10, gz.end() - 8);
        }
        if (havePeer("jlha")) {
            ASSERT_EQ(run("jlha a0o5 p.lzh p.txt", t / "in").status, 0);
            const auto lzh = readBytes(t / "in" / "p.lzh");
            // Returns what is there, clipped at the end of the file and empty past it.
            aehdr::Fetch fetch = [&](uint64_t o, size_t n) {
                if (o >= lzh.size()) return aehdr::Bytes{};
                return aehdr::Bytes(lzh.data() + o, std::min<size_t>(n, lzh.size() - o));
            };
            auto h = aehdr::readLhaHeader(fetch, 0);
            ASSERT_TRUE(h);
            ASSERT_EQ(h->method, "-lh5-");
            // The packedSize bytes after the LHA header are the bare -lh5- stream.
            fused.assign(lzh.begin() + static_cast<std::ptrdiff_t>(h->headerLength),
                         lzh.begin() + static_cast<std::ptrdiff_t>(h->headerLength + h->packedSize));
        }
    }
    TempDir t;
    std::vector<uint8_t> plain, deflated, fused;
};

TEST_F(UnBhFixtures, EveryMethodPlainAndEncrypted) {
    if (deflated.empty() || fused.empty()) GTEST_SKIP() << "gzip and jlha are needed for the fixtures";
    for (const std::string pw : {"", "s3cret"}) {
        SCOPED_TRACE(pw.empty() ? "plain" : "encrypted");
        std::vector<uint8_t> arc;
        appendEntry(arc, "stored.txt", 0, plain, plain, pw);
        // Fuse entries take the -lh5- stream as it is.
        appendEntry(arc, "dir/fused.txt", 1, plain, fused, pw);
        appendEntry(arc, "deflate8.txt", 8, plain, deflated, pw);
        // Methods 8 and 2 both carry the same raw deflate stream.
        appendEntry(arc, "deflate2.txt", 2, plain, deflated, pw);
        // No password is passed, so the empty entry is never encrypted.
        appendEntry(arc, "empty.txt", 0, {}, {});
        const fs::path file = t / (pw.empty() ? "plain.bh" : "crypt.bh");
        writeBytes(file, arc);
        const fs::path out = t / (pw.empty() ? "o-plain" : "o-crypt");
        const Outcome x = runBh(file, out, false,
                                pw.empty() ? std::vector<std::string>{} : std::vector<std::string>{"x", pw});
        EXPECT_FALSE(x.failed());
        EXPECT_EQ(x.asked, 0); // found in Passwords
        // One end per entry, the empty one included.
        ASSERT_EQ(x.ends.size(), 5u);
        for (const char* n : {"stored.txt", "dir/fused.txt", "deflate8.txt", "deflate2.txt"})
            EXPECT_EQ(readBytes(out / n), plain) << n;
        EXPECT_TRUE(readBytes(out / "empty.txt").empty());

        // Test mode checks every entry but writes nothing, not even the output folder.
        const Outcome tested = runBh(file, t / "tested", true, {pw});
        EXPECT_FALSE(tested.failed());
        EXPECT_FALSE(fs::exists(t / "tested"));
    }
}

TEST_F(UnBhFixtures, OldVersionEncryptionStartsTheKeysAfresh) {
    if (deflated.empty()) GTEST_SKIP() << "gzip is needed for the fixture";
    std::vector<uint8_t> arc;
    // Version 2 headers, so the data keys restart from the password and the stored entry's data
    // stay unencrypted.
    appendEntry(arc, "old-stored.txt", 0, plain, plain, "pw", 2);
    appendEntry(arc, "old-deflated.txt", 8, plain, deflated, "pw", 2);
    writeBytes(t / "old.bh", arc);
    const Outcome x = runBh(t / "old.bh", t / "out", false, {"pw"});
    EXPECT_FALSE(x.failed());
    EXPECT_EQ(readBytes(t / "out" / "old-stored.txt"), plain);
    EXPECT_EQ(readBytes(t / "out" / "old-deflated.txt"), plain);
}

TEST_F(UnBhFixtures, WrongPasswordsAndMarkerZero) {
    std::vector<uint8_t> arc;
    // A marker-0 record comes first, with zero header length, and must not be extracted.
    appendEntry(arc, "skip.txt", 0, bytesOf("not an entry"), bytesOf("not an entry"), {}, 3, 0);
    appendEntry(arc, "a.txt", 0, plain, plain, "right");
    appendEntry(arc, "b.txt", 0, plain, plain, "right");
    writeBytes(t / "p.bh", arc);

    TUnBH u;
    // The first answer, "wrong", is refused with an invalid-password error, and the second is
    // accepted.
    const Outcome ok = runBh(u, t / "p.bh", t / "ok", false, {}, {"wrong", "right"});
    EXPECT_EQ(ok.asked, 2);
    EXPECT_TRUE(ok.hasError(kMsgInvalidPassword));
    EXPECT_EQ(ok.ends.size(), 2u);
    // The accepted answer is kept at the front of Passwords, so b.txt needs no further asking and
    // there are two calls in all.
    ASSERT_FALSE(u.Passwords.empty());
    EXPECT_EQ(u.Passwords.front(), "right");
    EXPECT_FALSE(fs::exists(t / "ok" / "skip.txt"));
    EXPECT_EQ(readBytes(t / "ok" / "b.txt"), plain);

    // With only "wrong" to give, the next prompt ends with again false and the password fails.
    // Extraction ends after a.txt, which ends unsuccessfully and leaves no file.
    const Outcome bad = runBh(t / "p.bh", t / "bad", false, {}, {"wrong"});
    EXPECT_TRUE(bad.hasError(kMsgPasswordFailed));
    ASSERT_EQ(bad.ends.size(), 1u);
    EXPECT_FALSE(bad.ends[0].second);
    EXPECT_FALSE(fs::exists(t / "bad" / "a.txt"));
}

// A record whose marker is 0 is no entry: the lister steps over it as the extractor does and
// lists what follows; the writer cannot carry it over and leaves the archive alone.
TEST_F(UnBhFixtures, MarkerZeroIsNoEntryOnEverySide) {
    std::vector<uint8_t> arc;
    appendEntry(arc, "a.txt", 0, plain, plain);
    appendEntry(arc, "skip.txt", 0, bytesOf("not an entry"), bytesOf("not an entry"), {}, 3, 0);
    appendEntry(arc, "b.txt", 0, plain, plain);
    writeBytes(t / "m.bh", arc);

    // The lister steps over the marker-0 record as well and lists both entries around it.
    const listertest::Listing l = listertest::listArchive((t / "m.bh").string());
    EXPECT_TRUE(l.ok);
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].name, "a.txt");
    EXPECT_EQ(l.entries[1].name, "b.txt");
    const Outcome x = runBh(t / "m.bh", t / "out");
    EXPECT_FALSE(x.failed());
    EXPECT_EQ(x.ends.size(), 2u);
    EXPECT_FALSE(fs::exists(t / "out" / "skip.txt"));

    writeFile(t / "in" / "c.txt", "new");
    // The writer reports a bad file header, and the archive bytes stay exactly as built.
    const WriterRun w = writerRun<TBlakHole>(t / "m.bh", {(t / "in" / "c.txt").string()}, swAdd, cmStore);
    EXPECT_TRUE(w.o.hasError(kMsgBadFileHeader));
    EXPECT_EQ(readBytes(t / "m.bh"), arc);
}

TEST_F(UnBhFixtures, WrongCrcAndTruncationFail) {
    if (deflated.empty()) GTEST_SKIP() << "gzip is needed for the fixture";
    std::vector<uint8_t> arc;
    appendEntry(arc, "d.txt", 8, plain, deflated, "pw");
    writeBytes(t / "good.bh", arc);
    auto wrong = arc;
    // Flips one bit of the stored CRC-32 at offset 23. The entry must then end unsuccessfully and
    // leave no file.
    wrong[23] ^= 1;
    writeBytes(t / "crc.bh", wrong);
    const Outcome x = runBh(t / "crc.bh", t / "crc", false, {"pw"});
    ASSERT_EQ(x.ends.size(), 1u);
    EXPECT_FALSE(x.ends[0].second);
    EXPECT_FALSE(fs::exists(t / "crc" / "d.txt"));
    // Cuts at each multiple of 37 short of the full size: an empty file, a header with no name,
    // and points inside the data. No cut may produce the file or a successful end.
    for (size_t n = 0; n < arc.size(); n += 37) {
        writeBytes(t / "cut.bh",
                   std::vector<uint8_t>(arc.begin(), arc.begin() + static_cast<std::ptrdiff_t>(n)));
        fs::remove_all(t / "cut");
        const Outcome c = runBh(t / "cut.bh", t / "cut", false, {"pw"});
        EXPECT_FALSE(fs::exists(t / "cut" / "d.txt")) << "cut at " << n;
        for (const auto& e : c.ends) EXPECT_FALSE(e.second) << "cut at " << n;
    }
}

TEST_F(UnBhFixtures, HostileNamesStayInside) {
    std::vector<uint8_t> arc;
    appendEntry(arc, "../up.txt", 0, bytesOf("up"), bytesOf("up"));
    appendEntry(arc, "C:\\win\\x.txt", 0, bytesOf("x"), bytesOf("x"));
    writeBytes(t / "h.bh", arc);
    const fs::path out = t / "a" / "out";
    // The ../ entry makes the run fail while nothing lands above out. The drive prefix is dropped
    // and backslashes act as separators, so the second entry lands at out/win/x.txt.
    const Outcome x = runBh(t / "h.bh", out);
    EXPECT_TRUE(x.failed());
    EXPECT_FALSE(fs::exists(t / "a" / "up.txt"));
    EXPECT_EQ(readFile(out / "win" / "x.txt"), "x");
}

} // namespace
