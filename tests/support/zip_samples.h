// The third-party zips that the zip front-end must read like the engine does: one per
// PKZIP 1.x method (shrunk, reduced with factors 1 and 4, imploded) and an Info-ZIP split
// set whose third name lives only in the Unicode path extra field. Shared by the tests that
// drive the front-end through aetool and through the program's batch form, so both check
// the same names against the same reference.
#pragma once
#include "support/testutil.h"
#include "support/thirdparty.h"

#include <map>
#include <string>
#include <vector>

namespace pvtest {

struct ZipSampleCase {
    const char* archive;            // in ../shared/samples/zip
    std::vector<std::string> names; // the files it lists, in the order of its directory
};

inline const std::vector<ZipSampleCase>& ZipSampleCases() {
    static const std::vector<ZipSampleCase> cases = {
        {"SHRUNK.ZIP", {"TEST1.XML", "TEST2.XML"}},
        {"Zip.reduce1.zip", {"TECT.TXT", "TEST.EXE", "TEST.JPG"}},
        {"Zip.reduce4.zip", {"TECT.TXT", "TEST.EXE", "TEST.JPG"}},
        // The third name is stored in code page 437 without the UTF-8 flag.
        {"Zip.implode.zip", {"EXE/TEST.EXE", "JPG/TEST.JPG", "\xCE\x93\xC3\x91\xC3\x9F\xCE\x93.txt"}},
        // Stored as "#U0442#U0435#U0441#U0442.txt"; the Unicode path field says "тест.txt".
        {"Infozip.nocomp.multi.zip",
         {"exe/test.exe", "jpg/test.jpg", "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"}},
    };
    return cases;
}

// Every file below `dir` with its contents, keyed by relative path.
inline std::map<std::string, std::string> ZipSampleTree(const fs::path& dir) {
    std::map<std::string, std::string> m;
    if (!fs::exists(dir)) return m;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) m[fs::relative(e.path(), dir).string()] = readFile(e.path());
    return m;
}

// What unzip extracts from a sample (a split set joined by zip first), keyed by the names
// the sample lists. No peer here reads reduced entries; those samples hold the same files
// as the imploded one, whose entry of the same base name is their reference. Empty with
// `why` when a peer fails.
inline std::map<std::string, std::string> ZipSampleReference(const fs::path& samples, const ZipSampleCase& c,
                                                             const fs::path& work, std::string& why) {
    auto unzipped = [&](const std::string& archive, const std::string& into) {
        fs::path zip = samples / archive;
        if (std::string(archive).find(".multi.") != std::string::npos) {
            const fs::path joined = work / (into + ".joined.zip");
            // Its temporary file goes to the scratch folder: the samples may be read-only.
            auto r = run("zip -q -b " + q(work.string()) + " -s 0 " + q(zip.string()) + " --out " +
                         q(joined.string()));
            if (r.status != 0) why += "zip -s 0 " + archive + ": " + r.out;
            zip = joined;
        }
        // Status 81 is unzip's word for entries whose method it does not read.
        auto r = run("unzip -q -o " + q(zip.string()) + " -d " + q((work / into).string()));
        if (r.status != 0 && r.status != 81) why += "unzip " + archive + ": " + r.out;
        return ZipSampleTree(work / into);
    };
    const auto own = unzipped(c.archive, "ref");
    const auto imploded = unzipped("Zip.implode.zip", "ref-implode");
    std::map<std::string, std::string> want;
    for (const std::string& name : c.names) {
        if (auto it = own.find(name); it != own.end()) {
            want[name] = it->second;
            continue;
        }
        const std::string base = fs::path(name).filename().string();
        for (auto& [n, data] : imploded)
            if (fs::path(n).filename().string() == base) want[name] = data;
        if (!want.count(name)) why += "no reference for " + name + "\n";
    }
    if (!why.empty()) want.clear();
    return want;
}

// Calls check(c, want, scratch) for every sample: `want` is what unzip extracts from it,
// `scratch` a folder of the sample's own. A sample without a reference fails the test and
// ends the walk.
template <class Check> void ForEachZipSample(const fs::path& samples, Check&& check) {
    for (const ZipSampleCase& c : ZipSampleCases()) {
        SCOPED_TRACE(c.archive);
        TempDir t;
        std::string why;
        const auto want = ZipSampleReference(samples, c, t.path(), why);
        ASSERT_FALSE(want.empty()) << why;
        check(c, want, t.path());
    }
}

} // namespace pvtest
