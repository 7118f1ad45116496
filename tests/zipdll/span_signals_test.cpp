// A span killed while it writes leaves none of its hidden parts: SIGTERM, SIGINT and SIGHUP
// remove them at once, and what SIGKILL left is swept by the next run into that folder.
#include "support/testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace pvtest;

namespace {

pid_t spawnAetool(const std::vector<std::string>& args) {
    const std::string tool = aetool().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Every file below `dir`, at any depth.
size_t filesBelow(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        n += it->is_regular_file(ec);
    return n;
}

// Waits until the span has made at least `parts` part files (more than the signal handler
// could once list one by one); false when the process ended first or a minute passed.
bool partsMade(pid_t pid, const fs::path& dir, size_t parts) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        if (filesBelow(dir) >= parts) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace

TEST(SpanSignals, AKilledSpanLeavesNoHiddenParts) {
    PV_REQUIRE_PEER("zip");
    TempDir t;
    writeBytes(t / "in/big.bin", randomBytes(30u << 20, 3));
    writeFile(t / "in/small.txt", "small\n");
    ASSERT_EQ(run("zip -q -X -0 ../big.zip big.bin", t / "in").status, 0);
    ASSERT_EQ(run("zip -q -X ../small.zip small.txt", t / "in").status, 0);
    const fs::path sp = t / "sp";
    // What runs after a SIGKILL: another span into the folder, or a rename of an archive
    // that lies there.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {SIGTERM, {}},
        {SIGINT, {}},
        {SIGHUP, {}},
        {SIGKILL, {"zip-span", (t / "small.zip").string(), (sp / "n.zip").string(), "-size", "65536"}},
        {SIGKILL, {"zip-rename", (sp / "other.zip").string(), "small.txt", "renamed.txt"}},
    };
    for (const auto& [sig, next] : cases) {
        SCOPED_TRACE(std::string(strsignal(sig)) + (next.empty() ? "" : " then " + next[0]));
        fs::remove_all(sp);
        fs::create_directories(sp);
        fs::copy_file(t / "small.zip", sp / "other.zip");
        const pid_t pid =
            spawnAetool({"zip-span", (t / "big.zip").string(), (sp / "s.zip").string(), "-size", "65536"});
        ASSERT_TRUE(partsMade(pid, sp, 200));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        if (!next.empty()) {
            EXPECT_GT(filesBelow(sp), 200u) << "SIGKILL leaves what it leaves";
            const pid_t after = spawnAetool(next);
            ASSERT_EQ(::waitpid(after, &status, 0), after);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        for (const auto& e : fs::directory_iterator(sp))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
        EXPECT_FALSE(fs::exists(sp / "s001.zip"));
    }
}
