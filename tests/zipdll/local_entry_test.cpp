// Whole local entries as the zip front-end copies them: a join takes each entry's size from
// the central directory and refuses one that runs into the next; spanning leaves no part
// behind when it is stopped; the self-extractor refuses entries that share their data, says
// a full disk as such and asks once for a password nobody can give.
#include "ziptest.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

using namespace pvtest;

namespace {

uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
}

// The id of a process that has ended: what a killed run's names carry.
pid_t deadPid() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    int st = 0;
    waitpid(p, &st, 0);
    return p;
}

// Files in `dir` whose names start with '.' (the temporaries a run makes there).
// Every entry below `dir` that is hidden or lies in a hidden folder (where a span's parts
// wait for their names).
std::vector<std::string> hidden(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        for (const auto& part : e.path().lexically_relative(dir))
            if (part.string()[0] == '.') {
                out.push_back(e.path().lexically_relative(dir).string());
                break;
            }
    return out;
}

// A set of parts of a zip with a stored 30,000-byte entry followed by another entry.
std::vector<fs::path> storedSet(const TempDir& t) {
    writeBytes(t / "in/big.bin", randomBytes(30000, 7));
    writeFile(t / "in/next.txt", sampleText(3000));
    auto r = run("zip -q -0 -X " + q((t / "s.zip").string()) + " big.bin next.txt", t / "in");
    EXPECT_EQ(r.status, 0) << r.out;
    fs::create_directories(t / "set");
    r = run(q(aetool().string()) + " zip-span " + q((t / "s.zip").string()) + " " +
            q((t / "set/p.zip").string()) + " -size 60000");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<fs::path> parts;
    for (int n = 1; fs::exists(t / ("set/p00" + std::to_string(n) + ".zip")); ++n)
        parts.push_back(t / ("set/p00" + std::to_string(n) + ".zip"));
    return parts;
}

} // namespace

// The first local header of a set says 29,000 bytes where the directory says 30,000: the
// join takes the directory's size (the data are there, up to the next entry) and the joined
// zip passes unzip -t; a directory size that runs into the next entry is refused (exit 1).
TEST(LocalEntry, JoinTakesTheCentralSizeAndRefusesAnEntryRunningIntoTheNext) {
    PV_REQUIRE_PEER("zip");
    PV_REQUIRE_PEER("unzip");
    struct Case {
        const char* what;
        bool patchLocal;   // the local header's packed size becomes 29,000
        bool patchCentral; // the central record's packed size becomes 31,000
        int status;
    } cases[] = {
        {"local header too small", true, false, 0},
        {"central size past the next entry", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const auto parts = storedSet(t);
        ASSERT_GE(parts.size(), 1u);
        if (c.patchLocal) {
            std::string first = readFile(parts.front());
            ASSERT_EQ(le32(first, 4), 0x04034b50u);
            ASSERT_EQ(le32(first, 4 + 18), 30000u);
            put32(first, 4 + 18, 29000);
            writeFile(parts.front(), first);
        }
        if (c.patchCentral) {
            std::string last = readFile(parts.back());
            const size_t at = last.find(std::string("PK\1\2", 4));
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(le32(last, at + 20), 30000u);
            put32(last, at + 20, 31000);
            writeFile(parts.back(), last);
        }
        const fs::path out = t / "joined.zip";
        auto r = run(q(aetool().string()) + " zip-join " + q(parts.back().string()) + " " + q(out.string()));
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            auto u = run("unzip -tq " + q(out.string()));
            EXPECT_EQ(u.status, 0) << u.out;
            auto x = run("unzip -p " + q(out.string()) + " big.bin > " + q((t / "big.out").string()));
            EXPECT_TRUE(readBytes(t / "big.out") == readBytes(t / "in/big.bin"));
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// Spanning stopped by SIGTERM leaves no part file; the parts a killed run (SIGKILL) left are
// swept by the next span into the folder, and the part files and stand-in temporaries of a
// killed extraction by the next extraction there.
TEST(LocalEntry, SpanAndExtractionLeaveNoTemporaries) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeBytes(t / "in/big.bin", randomBytes(24u << 20, 3));
    auto r = run("zip -q -0 -X " + q((t / "big.zip").string()) + " big.bin", t / "in");
    ASSERT_EQ(r.status, 0) << r.out;
    fs::create_directories(t / "set");
    for (int trial = 0; trial < 3; ++trial) {
        const pid_t child = fork();
        if (child == 0) {
            const std::string tool = aetool().string(), in = (t / "big.zip").string(),
                              out = (t / "set/p.zip").string();
            execl(tool.c_str(), tool.c_str(), "zip-span", in.c_str(), out.c_str(), "-size", "1000000",
                  "-overwrite", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Stopped once it has written some parts (later in each trial).
        int st = 0;
        bool ended = false;
        for (int wait = 0; wait < 2000 && !ended && hidden(t / "set").size() < size_t(1 + 3 * trial);
             ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ended = waitpid(child, &st, WNOHANG) == child;
        }
        if (!ended) {
            kill(child, SIGTERM);
            waitpid(child, &st, 0);
        }
        EXPECT_FALSE(ended) << "the span ended before it could be stopped, trial " << trial;
        EXPECT_TRUE(hidden(t / "set").empty()) << "after SIGTERM, trial " << trial;
        for (auto& e : fs::directory_iterator(t / "set")) fs::remove(e.path());
    }
    // What killed runs left: a span part, an extraction's part file, the stand-in's file.
    const std::string pid = std::to_string(deadPid());
    const std::string spanLeft = ".pvspan" + pid + "-a1B2c3.tmp";
    writeFile(t / "set" / spanLeft, "left");
    writeFile(t / "set/keep.txt", "a user's file");
    writeFile(t / "set/.notes.12-abc.part", "not ours: no six-character tail");
    r = run(q(aetool().string()) + " zip-span " + q((t / "big.zip").string()) + " " +
            q((t / "set/p.zip").string()) + " -size 30000000");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(t / "set" / spanLeft));
    EXPECT_TRUE(fs::exists(t / "set/keep.txt"));
    EXPECT_TRUE(fs::exists(t / "set/.notes.12-abc.part"));

    for (const char* verb : {"extract", "zip-extract"}) {
        SCOPED_TRACE(verb);
        const fs::path dir = t / (std::string("x-") + verb);
        const std::string part = ".big.bin." + pid + "-Zz09Aa.part", unz = ".pvunz" + pid + "-q1w2e3.tmp";
        writeFile(dir / part, "left");
        writeFile(dir / unz, "left");
        // A real kill in the middle of a large entry, then the next run.
        const pid_t child = fork();
        if (child == 0) {
            const std::string tool = aetool().string(), in = (t / "big.zip").string(), out = dir.string();
            execl(tool.c_str(), tool.c_str(), verb, in.c_str(), out.c_str(), "-overwrite",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, SIGKILL);
        int st = 0;
        waitpid(child, &st, 0);
        r = run(q(aetool().string()) + " " + verb + " " + q((t / "big.zip").string()) + " " +
                q(dir.string()) + " -overwrite");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(hidden(dir).empty()) << r.out;
        EXPECT_TRUE(readBytes(dir / "big.bin") == readBytes(t / "in/big.bin"));
    }
}

namespace {

// The self-extractor of `zip`, made by aetool; its path.
fs::path makeSfx(const fs::path& zip) {
    auto r = run(q(aetool().string()) + " zip-sfx " + q(zip.string()) + " -stub " +
                 q((binDir() / "ZIPSFX.BIN").string()));
    EXPECT_EQ(r.status, 0) << r.out;
    fs::path exe = zip;
    exe.replace_extension(".exe");
    return exe;
}

size_t lines(const std::string& s, const std::string& word) {
    size_t n = 0;
    for (size_t at = 0; (at = s.find(word, at)) != std::string::npos; at += word.size()) ++n;
    return n;
}

} // namespace

// 1,100 directory records pointing at one 10 MiB stream: refused at once, nothing written.
TEST(LocalEntry, SelfExtractorRefusesEntriesSharingData) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeFile(t / "in/z.txt", std::string(10u << 20, 'z'));
    auto r = run("zip -q -9 -X " + q((t / "one.zip").string()) + " z.txt", t / "in");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string one = readFile(t / "one.zip");
    const size_t cd = one.find(std::string("PK\1\2", 4)), end = one.find(std::string("PK\5\6", 4));
    ASSERT_NE(cd, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string record = one.substr(cd, end - cd); // 46 + "z.txt"
    ASSERT_EQ(record.size(), 46u + 5u);
    std::string dir;
    const int count = 1100;
    for (int i = 0; i < count; ++i) {
        std::string rec = record.substr(0, 28);
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        rec += record.substr(28, 18) + name; // the same length of name, another name
        dir += rec;
    }
    std::string bomb = one.substr(0, cd) + dir + one.substr(end, 22);
    const size_t e = bomb.size() - 22;
    bomb[e + 8] = bomb[e + 10] = static_cast<char>(count & 0xFF);
    bomb[e + 9] = bomb[e + 11] = static_cast<char>(count >> 8);
    put32(bomb, e + 12, static_cast<uint32_t>(dir.size()));
    put32(bomb, e + 16, static_cast<uint32_t>(cd));
    writeFile(t / "bomb.zip", bomb);
    const fs::path exe = makeSfx(t / "bomb.zip");
    const auto start = std::chrono::steady_clock::now();
    r = run(q(exe.string()) + " -y -d " + q((t / "out").string()) + " < /dev/null");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("overlap"), std::string::npos) << r.out;
    EXPECT_LT(took, std::chrono::seconds(5));
    size_t written = 0;
    if (fs::exists(t / "out"))
        for (auto& f : fs::recursive_directory_iterator(t / "out")) written += f.is_regular_file();
    EXPECT_EQ(written, 0u);
}

// Without a terminal and without -p, encrypted entries are said once, and no folder is made
// for entries that cannot be written.
TEST(LocalEntry, SelfExtractorSaysAMissingPasswordOnce) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    for (int i = 0; i < 40; ++i)
        writeFile(t / ("in/d" + std::to_string(i % 8) + "/f" + std::to_string(i)), "x");
    auto r = run("zip -q -r -D -P secret " + q((t / "enc.zip").string()) + " .", t / "in");
    ASSERT_EQ(r.status, 0) << r.out;
    const fs::path exe = makeSfx(t / "enc.zip");
    r = run(q(exe.string()) + " -d " + q((t / "out/deep").string()) + " < /dev/null 2>&1 | cat");
    EXPECT_EQ(lines(r.out, "password"), 1u) << r.out;
    EXPECT_FALSE(fs::exists(t / "out")) << r.out;
    r = run(q(exe.string()) + " -d " + q((t / "out").string()) + " < /dev/null > /dev/null 2>&1");
    EXPECT_EQ(r.status, 1);
    // With the password everything comes out.
    r = run(q(exe.string()) + " -y -p secret -d " + q((t / "ok").string()) + " < /dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(t / "ok/d3/f11"), "x");
}

// A full disk is said as the system says it, with the file.
TEST(LocalEntry, SelfExtractorSaysAFullDisk) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeBytes(t / "in/big.bin", randomBytes(600000, 5));
    auto r = run("zip -q -X " + q((t / "big.zip").string()) + " big.bin", t / "in");
    ASSERT_EQ(r.status, 0) << r.out;
    const fs::path exe = makeSfx(t / "big.zip");
    fs::create_directories(t / "small");
    if (mount("tmpfs", (t / "small").c_str(), "tmpfs", 0, "size=200k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    r = run(q(exe.string()) + " -y -d " + q((t / "small").string()) + " < /dev/null");
    umount((t / "small").c_str());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("big.bin"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fails its check"), std::string::npos) << r.out;
}
