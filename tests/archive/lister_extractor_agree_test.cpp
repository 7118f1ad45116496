// The window lists an archive with TArcLister and extracts what is picked there: on the same
// bytes the lister must show every file the extractor takes, and nothing else, or a file
// Extract writes could never be picked (and a listed one would never come out). Checked over
// every archive of the third-party samples and over small damaged archives made here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "tests/archive/lister_util.h"
#include "thirdparty.h"

using namespace pvtest;

namespace {

struct Sides {
    bool listed = false; // the listing read the directory to its end
    std::set<std::string> files, taken;
};

// The lister's files (folders left out: only files are extracted) and the entries a test run
// takes: each reported "<name>\t<ok|failed|skipped>" by the harness, or refused by name in a
// message "aetool: <name>: ..." (a sparse member, an unsupported method).
Sides bothSides(const fs::path& archive) {
    Sides s;
    const listertest::Listing l = listertest::listArchive(archive.string());
    s.listed = l.ok;
    for (const auto& e : l.entries)
        if (!(e.attr & 0x10) && !e.name.empty() && e.name.back() != '/') s.files.insert(e.name);
    const RunResult r = run(q(aetool().string()) + " test " + q(archive.string()));
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 8, "aetool: ") == 0) {
            const size_t colon = line.find(": ", 8);
            if (colon != std::string::npos && s.files.count(line.substr(8, colon - 8)))
                s.taken.insert(line.substr(8, colon - 8));
            continue;
        }
        const size_t tab = line.rfind('\t');
        if (tab == std::string::npos || line.compare(0, 6, "total\t") == 0) continue;
        const std::string verdict = line.substr(tab + 1);
        if (verdict == "ok" || verdict == "failed" || verdict == "skipped")
            s.taken.insert(line.substr(0, tab));
    }
    return s;
}

std::string joined(const std::set<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += "[" + n + "] ";
    return s;
}

TEST(ListerAgreesWithExtractor, OnEveryThirdPartySample) {
    PV_NEED_THIRD_PARTY(dir, "");
    int archives = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
        const listertest::Listing probe = listertest::listArchive(entry.path().string());
        if (probe.type == atUnknown || probe.type == atNA || probe.type == atFileOpenErr) continue;
        const Sides s = bothSides(entry.path());
        // An archive the extractor refuses whole (damaged or hostile headers) is read by
        // neither side; the rule holds for every archive it reads.
        if (s.taken.empty()) continue;
        ++archives;
        EXPECT_EQ(joined(s.files), joined(s.taken)) << fs::relative(entry.path(), dir).string();
    }
    EXPECT_GT(archives, 80);
}

// One header block (ustar), checksum filled in.
std::vector<uint8_t> tarHeader(const std::string& name, uint64_t size, char type = '0',
                               const std::string& link = {}) {
    std::vector<uint8_t> h(512, 0);
    std::copy(name.begin(), name.end(), h.begin());
    std::snprintf(reinterpret_cast<char*>(&h[100]), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(&h[124]), 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(reinterpret_cast<char*>(&h[136]), 12, "%011o", 1600000000);
    h[156] = static_cast<uint8_t>(type);
    std::copy(link.begin(), link.end(), h.begin() + 157);
    std::copy_n("ustar\0"
                "00",
                8, h.begin() + 257);
    std::fill(h.begin() + 148, h.begin() + 156, ' ');
    unsigned sum = 0;
    for (uint8_t c : h) sum += c;
    std::snprintf(reinterpret_cast<char*>(&h[148]), 8, "%06o", sum);
    return h;
}

void tarMember(std::vector<uint8_t>& tar, const std::string& name, const std::string& data) {
    const auto h = tarHeader(name, data.size());
    tar.insert(tar.end(), h.begin(), h.end());
    tar.insert(tar.end(), data.begin(), data.end());
    tar.resize((tar.size() + 511) / 512 * 512, 0);
}

TEST(ListerAgreesWithExtractor, OnDamagedAndOddArchives) {
    TempDir t;
    struct Case {
        const char* what;
        std::string file;
        std::set<std::string> files;
    };
    std::vector<Case> cases;
    {
        // The second header's checksum spoiled: both go past it to the third member.
        std::vector<uint8_t> tar;
        tarMember(tar, "a.txt", "a");
        const size_t second = tar.size();
        tarMember(tar, "b.txt", "b");
        tar[second + 148] ^= 1;
        tarMember(tar, "c.txt", "c");
        tar.resize(tar.size() + 1024, 0);
        writeBytes(t / "damaged.tar", tar);
        cases.push_back({"a tar with a damaged header", "damaged.tar", {"a.txt", "c.txt"}});
    }
    {
        // A hard link whose header states its target's size but carries no data.
        std::vector<uint8_t> tar;
        tarMember(tar, "a.txt", "aaa");
        const auto link = tarHeader("l.txt", 3, '1', "a.txt");
        tar.insert(tar.end(), link.begin(), link.end());
        tarMember(tar, "c.txt", "ccc");
        tar.resize(tar.size() + 1024, 0);
        writeBytes(t / "hardlink.tar", tar);
        cases.push_back({"a tar with a sized hard link", "hardlink.tar", {"a.txt", "c.txt", "l.txt"}});
    }
    {
        // A BH archive followed by bytes that are no entry, under and over a header's 37.
        writeFile(t / "in.txt", "in a bh archive\n");
        ASSERT_EQ(run(q(aetool().string()) + " add x.bh in.txt", fs::path(t.str())).status, 0);
        const auto bh = readBytes(t / "x.bh");
        for (const size_t extra : {size_t{12}, size_t{100}}) {
            auto tail = bh;
            tail.resize(bh.size() + extra, 0x5A);
            const std::string name = "tail" + std::to_string(extra) + ".bh";
            writeBytes(t / name, tail);
            cases.push_back({"a BH archive with bytes after its last entry", name, {"in.txt"}});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + c.file + ")");
        const Sides s = bothSides(t / c.file);
        EXPECT_TRUE(s.listed);
        EXPECT_EQ(joined(s.files), joined(c.files));
        EXPECT_EQ(joined(s.taken), joined(c.files));
        // The totals count each member once, by its own size.
        const listertest::Listing l = listertest::listArchive((t / c.file).string());
        int64_t sum = 0;
        for (const auto& e : l.entries) sum += e.size;
        EXPECT_EQ(l.totalSize, sum);
    }
}

} // namespace
