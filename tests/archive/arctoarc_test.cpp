// The converter: every input kind into each of the seven output kinds, each output checked
// by independent peers and extracted by one of them byte for byte; adding to an existing
// output; refusals; damaged input and cancelled phases leave no output and no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "archive/aeArcToArc.h"
#include "archive/aeCompBase.h"
#include "archive/aeExtractors.h"
#include "archive/aeFormats.h"
#include "archive/aeZipCheck.h"
#include "archive/format/bh/aeBlakHole.h"
#include "archive/format/bh/aeUnBH.h"
#include "peer_archives.h"
#include "platform/ui_hooks.h"
#include "format/ace/ace_encoder.h"
#include "rar_builder.h"
#include "testutil.h"
#include "zoo_encoders.h"

using namespace pvtest;

namespace {

using Files = std::map<std::string, std::string>;

// What a run reported.
struct ConvertOutcome {
    // Codes handed to OnError, in the order they came; the tests below read `errors.front()` as
    // the first failure.
    std::vector<int> errors;
    std::vector<std::pair<std::string, bool>> status; // integrity pass
    std::vector<std::string> removed;                 // OnRemoveTempfile
    std::vector<std::string> begun;                   // OnExtractBegin
    // One OnExtractEnd and one OnCompressEnd are expected per converted file, so a three-file
    // input should leave both counts at 3.
    int extractEnds = 0, compressEnds = 0;
    // Copied from `Succeeded()` only after `Convert()` has returned, so it reflects the whole run.
    bool succeeded = false;
};

// Each handler is replaced wholesale. A later assignment, such as one made in a `setUp` callback,
// silently stops the matching field of the outcome from filling.
void listen(TArc2Arc& c, ConvertOutcome& o) {
    // The outcome is captured by reference, so it must outlive every call into the converter;
    // `convert` keeps both as locals of one scope for that reason.
    c.OnError = [&o](TZipCommon&, const std::string&, const std::string&, const std::string&, int code) {
        o.errors.push_back(code);
    };
    c.OnIntegrityStatus = [&o](TZipCommon&, const std::string& fn, bool pass) {
        o.status.emplace_back(fn, pass);
    };
    c.OnRemoveTempfile = [&o](TZipCommon&, const std::string& fn) { o.removed.push_back(fn); };
    c.OnExtractBegin = [&o](TZipCommon&, const std::string& fn, int, bool&) { o.begun.push_back(fn); };
    c.OnExtractEnd = [&o](TZipCommon&, const std::string&, bool) { ++o.extractEnds; };
    c.OnCompressEnd = [&o](TZipCommon&, const std::string&, bool) { ++o.compressEnds; };
}

// Message boxes of the converter answered without a window, their texts kept.
struct Boxes {
    std::vector<std::string> texts;
    // Installs a process-wide message-box hook that captures `this`. The object must therefore
    // stay where it was built until its destructor clears the hook.
    Boxes() {
        platform::uiHooks().messageBox = [this](const std::string&, const std::string& text,
                                                platform::MsgType, unsigned) {
            texts.push_back(text);
            return platform::ModalResult::Ok;
        };
    }
    // The hook is reset to empty rather than restored, so an earlier hook set by someone else is
    // not brought back.
    ~Boxes() { platform::uiHooks().messageBox = nullptr; }
};

// Builds a fresh converter for each run, wires the recorders, then sets the temporary folder,
// input, output and type before calling `Convert()`. The optional `setUp` runs last so it can
// override any of these settings or handlers.
ConvertOutcome convert(const fs::path& in, const fs::path& out, TOutArcType type, const fs::path& temp,
                       const std::function<void(TArc2Arc&)>& setUp = {}) {
    TArc2Arc c;
    ConvertOutcome o;
    listen(c, o);
    c.SetTempDir(temp.string());
    c.SetArchiveFile(in.string());
    c.OutArchiveFile = out.string();
    c.OutArcType = type;
    // Running after `listen` lets a test's own handlers take the place of the recording ones, as
    // the cancel test does.
    if (setUp) setUp(c);
    c.Convert();
    o.succeeded = c.Succeeded();
    return o;
}

std::string lower(std::string s) {
    // The cast to `unsigned char` keeps bytes above 127 out of `tolower`'s undefined negative
    // range.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Every file below dir by its path relative to dir (lower case and without folders when
// `flat`).
Files filesBelow(const fs::path& dir, bool flat = false) {
    // Keys are paths relative to `dir` with forward slashes. In flat mode the key is the lowered
    // file name alone, so two files of the same name in different folders collapse into one key,
    // the later one read winning.
    Files f;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            const std::string rel = fs::relative(e.path(), dir).generic_string();
            f[flat ? lower(e.path().filename().string()) : rel] = readFile(e.path());
        }
    return f;
}

bool emptyFolder(const fs::path& dir) {
    // `fs::is_empty` throws when the folder does not exist, so callers must pass a folder that was
    // created.
    return fs::is_empty(dir);
}

// ---- the input kinds ----

struct InputKind {
    // Used both as the test's parameter value and in trace and skip messages.
    std::string kind;
    // Returning an empty path means the tool needed to build this input is missing, and the test
    // skips.
    std::function<fs::path(const fs::path& dir)> make; // in dir, where threeFiles() are; empty: skip
    std::string skipWhy;                               // set by make when it skips
    // False when the input keeps bare file names; then both the expected and the extracted files
    // are compared by lowered file name only.
    bool folders = true;
    // True when the input holds just `readme.txt`; this takes precedence over `folders` in
    // `expectedFiles`.
    bool single = false;
};

// Example: with `folders` false, `sub/notes.txt` is expected as `notes.txt`, while `single`
// reduces the set to the one `readme.txt` entry.
Files expectedFiles(const InputKind& k) {
    Files all = threeFiles();
    if (k.single) return {{"readme.txt", all.at("readme.txt")}};
    if (k.folders) return all;
    Files flat;
    for (const auto& [name, data] : all) flat[lower(fs::path(name).filename().string())] = data;
    return flat;
}

std::vector<InputKind> inputKinds() {
    std::vector<InputKind> kinds;
    // One input kind per described peer archive. The lambda copies `p`, so it does not depend on
    // the loop variable after the loop ends.
    for (const PeerArchive& p : peerArchives())
        kinds.push_back({p.kind,
                         [p](const fs::path& dir) {
                             if (!havePeer(p.peer)) return fs::path{};
                             return makePeerArchive(dir, p);
                         },
                         "", p.folders, p.single});
    // The uuencoded form carries one file, hence `single`.
    kinds.push_back({"uue",
                     [](const fs::path& dir) {
                         if (!havePeer("uuencode")) return fs::path{};
                         // Run inside `dir`, so the encoded name is the bare `readme.txt`.
                         EXPECT_EQ(run("uuencode readme.txt readme.txt > in.uue", dir).status, 0);
                         return dir / "in.uue";
                     },
                     "", true, true});
    // Written by the library's own BH writer, so this kind never skips. `RecurseDirs` pulls
    // `sub/notes.txt` in with its folder.
    kinds.push_back({"bh",
                     [](const fs::path& dir) {
                         TBlakHole w;
                         w.SetArchiveFile((dir / "in.bh").string());
                         w.SetFileSpecPaths({(dir / "*.*").string()});
                         w.RecurseDirs = true;
                         w.Compress();
                         return dir / "in.bh";
                     },
                     ""});
    // Entries hold file names only, which is why this kind is flagged as keeping no folders.
    kinds.push_back({"zoo",
                     [](const fs::path& dir) {
                         std::vector<zooenc::Entry> entries;
                         for (const auto& [name, data] : threeFiles()) {
                             zooenc::Entry e;
                             e.name = fs::path(name).filename().string();
                             e.data.assign(data.begin(), data.end());
                             // `random.bin` is stored as is (method 0); the other files go through
                             // the test LZW encoder (method 1).
                             e.method = e.name == "random.bin" ? 0 : 1;
                             e.packed = e.method == 0 ? e.data : zooenc::lzw(e.data);
                             entries.push_back(e);
                         }
                         writeBytes(dir / "in.zoo", zooenc::archive(entries));
                         return dir / "in.zoo";
                     },
                     "", false});
    // Skips when either the cabinet extractor or `gcab` is absent. The preset `skipWhy` is printed
    // in both cases, even when only `gcab` is missing.
    kinds.push_back({"cab",
                     [](const fs::path& dir) {
                         if (!HasExtractor(atCab) || !havePeer("gcab")) return fs::path{};
                         EXPECT_EQ(run("gcab -cnz in.cab readme.txt random.bin sub/notes.txt", dir).status,
                                   0);
                         return dir / "in.cab";
                     },
                     // gcab -n keeps no folders: compare files only.
                     "no cabinet extractor yet", false});
    // Folder separators are turned into backslashes before the entries are written.
    kinds.push_back({"rar",
                     [](const fs::path& dir) {
                         // Built here (no RAR writer exists): stored entries, '\\' separators.
                         std::vector<rarfix::Entry> entries;
                         for (const auto& [name, data] : threeFiles()) {
                             std::string stored = name;
                             for (char& c : stored)
                                 if (c == '/') c = '\\';
                             entries.push_back({stored, std::vector<uint8_t>(data.begin(), data.end())});
                         }
                         writeBytes(dir / "in.rar", rarfix::archive(entries));
                         return dir / "in.rar";
                     },
                     ""});
    kinds.push_back({"ace",
                     [](const fs::path& dir) {
                         // Built by the test writer (no ACE writer exists here): LZ77 entries.
                         std::vector<acetest::File> files;
                         for (const auto& [name, data] : threeFiles()) {
                             std::string stored = name;
                             for (char& c : stored)
                                 if (c == '/') c = '\\';
                             files.push_back({stored, acetest::Bytes(data.begin(), data.end())});
                         }
                         // `build` returns a sequence of images; only the first is written as the
                         // input.
                         writeBytes(dir / "in.ace", acetest::build(files).front());
                         return dir / "in.ace";
                     },
                     ""});
    return kinds;
}

// ---- the output kinds and their peers ----

struct OutputKind {
    // Used for the output file's extension-free trace label and for the `x-` extraction folder
    // name.
    const char* name;
    TOutArcType type;
    const char* file;
    // Each command is run only when its first word names an available tool; a missing checker is
    // passed over, not failed.
    std::vector<std::string> checks; // peer commands, {a} the archive
    // An empty extract command routes extraction through `extractOwn`. This happens only for the
    // BH output, which also has no checks.
    std::string extract;             // peer extraction into folder {d}; empty: our extractor
};

// Built once on first use and shared by every parameterised run.
const std::vector<OutputKind>& outputKinds() {
    static const std::vector<OutputKind> kinds = {
        {"zip", tyZip, "out.zip", {"unzip -tq {a}", "7zz t {a}"}, "unzip -q {a} -d {d}"},
        {"jar", tyJar, "out.jar", {"unzip -tq {a}", "7zz t {a}"}, "unzip -q {a} -d {d}"},
        {"tar", tyTar, "out.tar", {"tar -tf {a}", "7zz t {a}"}, "tar -xf {a} -C {d}"},
        {"tgz", tyGzipTar, "out.tgz", {"gzip -t {a}", "tar -tzf {a}"}, "tar -xzf {a} -C {d}"},
        {"lzh", tyLzh, "out.lzh", {"lhasa t {a}", "lha t {a}"}, "cd {d} && lhasa xq {a}"},
        {"cab", tyCab, "out.cab", {"cabextract -t {a}", "7zz t {a}"}, "cabextract -q -d {d} {a}"},
        {"bh", tyBh, "out.bh", {}, ""},
    };
    return kinds;
}

std::string fill(std::string cmd, const fs::path& a, const fs::path& d) {
    // Every `{a}` is replaced by the quoted archive path, and every `{d}` below by the quoted
    // folder. A command without a placeholder comes back unchanged.
    for (size_t at; (at = cmd.find("{a}")) != std::string::npos;) cmd.replace(at, 3, q(a.string()));
    for (size_t at; (at = cmd.find("{d}")) != std::string::npos;) cmd.replace(at, 3, q(d.string()));
    return cmd;
}

std::string firstWord(const std::string& cmd) {
    // With no space, `find` returns `npos` and the whole command is the tool name.
    return cmd.substr(0, cmd.find(' '));
}

// Our BH extractor stands in for the peer nobody has.
void extractOwn(const fs::path& archive, const fs::path& dir) {
    // Extracts the BH output with the library's own reader into `dir`, for the one output kind no
    // outside tool can read.
    TUnBH u;
    u.SetArchiveFile(archive.string());
    u.SetExtractDir(dir.string());
    u.SetFileSpec({"*.*"});
    // Keeps stored folders so `sub/notes.txt` lands under `sub/`, matching the expected map.
    u.UseStoredDirs = true;
    u.Extract();
}

class ConvertMatrix : public ::testing::TestWithParam<std::string> {};

TEST_P(ConvertMatrix, IntoEveryOutputKindCheckedByPeers) {
    // The list is rebuilt for each parameter and searched by name; a name in the instantiation
    // with no matching kind fails the assert below.
    std::vector<InputKind> kinds = inputKinds();
    const auto k =
        std::find_if(kinds.begin(), kinds.end(), [](const InputKind& i) { return i.kind == GetParam(); });
    ASSERT_NE(k, kinds.end());
    TempDir t;
    writeThreeFiles(t / "src");
    // `make` builds its archive inside `src`, where the three sample files were just written.
    const fs::path input = k->make(t / "src");
    // An empty path from `make` means skip. The preset reason is used when given, otherwise a
    // generic "peer missing" note.
    if (input.empty()) GTEST_SKIP() << (k->skipWhy.empty() ? "peer for " + k->kind + " missing" : k->skipWhy);
    const Files expected = expectedFiles(*k);
    // One temporary folder serves every output kind, and it must be empty again after each
    // conversion.
    fs::create_directories(t / "tmp");

    for (const OutputKind& out : outputKinds()) {
        SCOPED_TRACE(k->kind + " -> " + out.name);
        // An output type with no writer is reported on stdout and passed over rather than failed.
        if (!TArc2Arc::NewWriter(out.type)) {
            std::printf("no cabinet writer yet: %s -> %s not converted\n", k->kind.c_str(), out.name);
            continue;
        }
        const fs::path archive = t / out.file;
        const ConvertOutcome o = convert(input, archive, out.type, t / "tmp");
        // On failure the first reported code is streamed, or 0 when the run failed without any
        // error event.
        ASSERT_TRUE(o.succeeded) << (o.errors.empty() ? 0 : o.errors.front());
        EXPECT_TRUE(o.errors.empty());
        EXPECT_EQ(o.extractEnds, static_cast<int>(expected.size()));
        EXPECT_EQ(o.compressEnds, static_cast<int>(expected.size()));
        // Cabinet outputs skip the integrity count. A `.tgz` is checked as a single file, so three
        // inputs give one status entry there and three for the other kinds, and every entry must
        // pass.
        if (out.type != tyCab) {
            // A .tar.gz is tested as the one file it compresses.
            EXPECT_EQ(o.status.size(), out.type == tyGzipTar ? 1u : expected.size());
            EXPECT_TRUE(std::all_of(o.status.begin(), o.status.end(), [](auto& s) { return s.second; }));
        }
        // Removals are expected once per extracted file and once for the private folder; three
        // files give four `OnRemoveTempfile` calls.
        EXPECT_TRUE(emptyFolder(t / "tmp")) << "temporary files left";
        // Once per extracted file and once for the private folder.
        EXPECT_EQ(o.removed.size(), expected.size() + 1);

        for (const std::string& check : out.checks) {
            if (!havePeer(firstWord(check))) continue;
            // The checks use only `{a}`, so an empty folder path is passed.
            const RunResult r = run(fill(check, archive, {}));
            EXPECT_EQ(r.status, 0) << check << "\n" << r.out;
        }
        const fs::path x = t / (std::string("x-") + out.name);
        fs::create_directories(x);
        // For a command of the form `cd {d} && tool ...`, the tool name is read after `&& `, for
        // example `lhasa`. The archive path is made absolute because that command first changes
        // into the folder. When the tool is missing, the comparison is skipped and the archive and
        // folder stay until the temporary directory goes.
        if (out.extract.empty())
            extractOwn(archive, x);
        else if (havePeer(firstWord(out.extract.substr(
                     out.extract.find("&&") == std::string::npos ? 0 : out.extract.find("&&") + 3))))
            ASSERT_EQ(run(fill(out.extract, fs::absolute(archive), x)).status, 0) << out.extract;
        else
            continue;
        // The input's `folders` flag decides whether the extracted files are compared by path or
        // by lowered bare name.
        EXPECT_EQ(filesBelow(x, !k->folders), expected);
        fs::remove_all(x);
        fs::remove(archive);
    }
}

// The parameter string becomes the test name suffix, so each input kind shows as its own test.
INSTANTIATE_TEST_SUITE_P(Inputs, ConvertMatrix,
                         ::testing::Values("zip", "jar", "arj", "lzh", "arc", "tar", "tgz", "gzip",
                                           "compress", "uue", "bh", "zoo", "cab", "rar", "ace"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// ---- the converter's own rules ----

struct Fixture {
    TempDir t;
    fs::path tmp;
    // `tmp` is initialised from `t`, which works only because `t` is declared first and so is
    // constructed first.
    Fixture() : tmp(t / "tmp") {
        writeThreeFiles(t / "src");
        fs::create_directories(tmp);
    }
    // `zip` runs inside `src`, so the stored names are relative to it, such as `sub/notes.txt`.
    // The archive itself is written beside `src`, in `t`.
    fs::path zipOf(const std::string& name, const std::string& files) {
        EXPECT_EQ(run("zip -qr " + q((t / name).string()) + " " + files, t / "src").status, 0);
        return t / name;
    }
};

TEST(ConvertRules, RefusedInputTypesAndUnknownInput) {
    // These types get no extractor, so the converter cannot read them.
    for (TArcType type : {atAceExe, atHa, atJarExe, atMsGZ, atUnknown})
        EXPECT_EQ(TArc2Arc::NewExtractor(type), nullptr) << ArcTypeIdent(type);
    // Each of these types must yield an extractor.
    for (TArcType type : {atZip, atZipExe, atZipMV, atJar, atArj, atLha, atArc, atPak, atPakExe, atTar,
                          atGZip, atUue, atBh, atZoo})
        EXPECT_NE(TArc2Arc::NewExtractor(type), nullptr) << ArcTypeIdent(type);

    Fixture f;
    writeFile(f.t / "plain.txt", "no archive\n");
    // An input of no known type: nothing happens at all.
    const ConvertOutcome o = convert(f.t / "plain.txt", f.t / "out.zip", tyZip, f.tmp);
    // An input of no known type fails without raising any error, writing any output or leaving
    // anything in the temporary folder.
    EXPECT_FALSE(o.succeeded);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_FALSE(fs::exists(f.t / "out.zip"));
    EXPECT_TRUE(emptyFolder(f.tmp));
}

TEST(ConvertRules, AddToAnExistingOutputKeepsItsEntries) {
    PV_REQUIRE_PEER("zip");
    Fixture f;
    const fs::path first = f.zipOf("first.zip", "readme.txt");
    const fs::path second = f.zipOf("second.zip", "random.bin sub");
    // `tyGzipTar` gets a `.tgz` name and the other types share `out.arc`. The file is removed at
    // the end of each pass, so every type starts from an empty slot.
    for (TOutArcType type : {tyZip, tyTar, tyGzipTar, tyLzh}) {
        SCOPED_TRACE(static_cast<int>(type));
        const fs::path out = f.t / (type == tyGzipTar ? "out.tgz" : "out.arc");
        ASSERT_TRUE(convert(first, out, type, f.tmp).succeeded);
        const ConvertOutcome o =
            convert(second, out, type, f.tmp, [](TArc2Arc& c) { c.OutArcMethod = amAddToArc; });
        ASSERT_TRUE(o.succeeded);
        // The integrity pass covers the whole result: one entry from the first run plus two added
        // gives 3. A `.tgz` is checked as one file, giving 1.
        EXPECT_EQ(o.status.size(), type == tyGzipTar ? 1u : 3u); // the integrity pass sees all
        const fs::path x = f.t / "x";
        fs::create_directories(x);
        // Converting back to zip lets the same `unzip` call compare all three files, whatever type
        // the added output has.
        const ConvertOutcome back = convert(out, f.t / "back.zip", tyZip, f.tmp);
        ASSERT_TRUE(back.succeeded);
        ASSERT_EQ(run("unzip -q " + q((f.t / "back.zip").string()) + " -d " + q(x.string())).status, 0);
        EXPECT_EQ(filesBelow(x), threeFiles());
        fs::remove_all(x);
        fs::remove(out);
        fs::remove(f.t / "back.zip");
        EXPECT_TRUE(emptyFolder(f.tmp));
    }
}

TEST(ConvertRules, ExistingOutputIsReplacedOnlyWhenAllowedAndOnlyByAFinishedOne) {
    PV_REQUIRE_PEER("zip");
    Fixture f;
    const fs::path in = f.zipOf("in.zip", "readme.txt random.bin sub");
    const fs::path out = f.t / "out.zip";
    writeFile(out, "old output");
    Boxes boxes;

    // The same file under another name is refused, for adding too.
    fs::create_hard_link(in, f.t / "alias.zip");
    // The hard link makes a second path to the very same file. Both creating and adding through it
    // must end with the single same-input-and-output code.
    for (TOutArcMethod m : {amCreateNew, amAddToArc}) {
        const ConvertOutcome same =
            convert(in, f.t / "alias.zip", tyZip, f.tmp, [m](TArc2Arc& c) { c.OutArcMethod = m; });
        EXPECT_EQ(same.errors, std::vector<int>{kMsgSameInputOutput});
        EXPECT_FALSE(same.succeeded);
    }
    // Reported through OnError once each, never again in a box of the converter's own.
    EXPECT_TRUE(boxes.texts.empty());

    // Without OnFileExists the run ends quietly; with omSkip as well.
    EXPECT_FALSE(convert(in, out, tyZip, f.tmp).succeeded);
    // No `OnFileExists` handler was assigned, and the existing output keeps its old bytes.
    EXPECT_EQ(readFile(out), "old output");
    int asked = 0;
    // Returns a setUp that installs an `OnFileExists` handler answering with `mode` and counting
    // calls in `asked`. The counter is shared by every run built from it, so counts accumulate
    // across runs.
    auto answer = [&asked](TOverwriteMode mode) {
        return [&asked, mode](TArc2Arc& c) {
            c.OnFileExists = [&asked, mode](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& m) {
                ++asked;
                m = mode;
            };
        };
    };
    EXPECT_FALSE(convert(in, out, tyZip, f.tmp, answer(omSkip)).succeeded);
    EXPECT_EQ(readFile(out), "old output");
    // Only the `omSkip` run had a handler, so the question was asked exactly once.
    EXPECT_EQ(asked, 1);

    // A damaged input: the extract phase fails, the old output stays, nothing is left over.
    std::vector<uint8_t> bytes = readBytes(in);
    const std::string r = threeFiles().at("random.bin");
    const std::vector<uint8_t> window(r.begin() + 3000, r.begin() + 3032);
    const auto at = std::search(bytes.begin(), bytes.end(), window.begin(), window.end());
    ASSERT_NE(at, bytes.end());
    at[5] ^= 1;
    writeBytes(f.t / "bad.zip", bytes);
    const ConvertOutcome bad = convert(f.t / "bad.zip", out, tyZip, f.tmp, answer(omOverwrite));
    EXPECT_FALSE(bad.succeeded);
    // No compress step starts once the extract phase has failed.
    EXPECT_EQ(bad.compressEnds, 0);
    EXPECT_EQ(readFile(out), "old output");
    EXPECT_TRUE(emptyFolder(f.tmp));

    // Allowed: the new output takes the old one's place.
    EXPECT_TRUE(convert(in, out, tyZip, f.tmp, answer(omOverwrite)).succeeded);
    EXPECT_EQ(run("unzip -tq " + q(out.string())).status, 0);
    // The scan covers all of `t`, including the temporary folder, and no path may contain
    // `.pvconv` once a replacing run has succeeded.
    const auto left = filesBelow(f.t.path());
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](auto& e) { return e.first.find(".pvconv") != std::string::npos; }),
              0);
}

TEST(ConvertRules, CancelInAnyPhaseLeavesNoOutputAndNoTemporaryFile) {
    PV_REQUIRE_PEER("zip");
    Fixture f;
    const fs::path in = f.zipOf("in.zip", "readme.txt random.bin sub");
    const std::vector<std::pair<const char*, std::function<void(TArc2Arc&)>>> phases = {
        {"extract",
         [](TArc2Arc& c) {
             // Cancels when the callback's count argument reaches 2, so the extract phase has
             // already begun when it stops.
             c.OnExtractBegin = [&c](TZipCommon&, const std::string&, int n, bool&) {
                 if (n == 2) c.SetCancel(true);
             };
         }},
        {"compress",
         [](TArc2Arc& c) {
             // Cancels on the first compress callback.
             c.OnCompressBegin = [&c](TZipCommon&, const std::string&, int, bool&) { c.SetCancel(true); };
         }},
        {"integrity",
         [](TArc2Arc& c) {
             // Replaces the integrity recorder and cancels on the first status report.
             c.OnIntegrityStatus = [&c](TZipCommon&, const std::string&, bool) { c.SetCancel(true); };
         }},
    };
    for (const auto& [phase, setUp] : phases) {
        SCOPED_TRACE(phase);
        // Each phase is cancelled both with and without an existing output. The old output must
        // survive unchanged, and a new one must never appear.
        for (bool existing : {false, true}) {
            const fs::path out = f.t / "out.zip";
            if (existing) writeFile(out, "old output");
            std::vector<std::string> removed;
            const ConvertOutcome o = convert(in, out, tyZip, f.tmp, [&](TArc2Arc& c) {
                // Turning confirmations off keeps an existing output from ending the run before
                // the cancelled phase is reached.
                c.ConfirmOverwrites = false;
                setUp(c);
                // A private record is needed because this handler replaces the one `listen`
                // installed, so `o.removed` stays empty here.
                c.OnRemoveTempfile = [&removed](TZipCommon&, const std::string& fn) {
                    removed.push_back(fn);
                };
            });
            EXPECT_FALSE(o.succeeded);
            if (existing)
                EXPECT_EQ(readFile(out), "old output");
            else
                EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(emptyFolder(f.tmp));
            ASSERT_FALSE(removed.empty());
            // The private folder is reported last, and its name ends with a slash.
            EXPECT_EQ(removed.back().back(), '/'); // the folder comes last
            // Clears the output so the next pass starts without one.
            fs::remove(out);
        }
    }
}

TEST(ConvertRules, HostileNamesStayInsideThePrivateFolder) {
    PV_REQUIRE_PEER("python3");
    Fixture f;
    // Entries that climb out, are absolute, or go through a link stored before them.
    const std::string script = "import zipfile,sys\n"
                               "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                               "z.writestr('ok.txt','fine\\n')\n"
                               "z.writestr('../escape.txt','out\\n')\n"
                               "z.writestr('/abs.txt','abs\\n')\n"
                               "i=zipfile.ZipInfo('link')\n"
                               "i.external_attr=(0o120777<<16)\n"
                               "z.writestr(i,sys.argv[2])\n"
                               "z.writestr('link/through.txt','through\\n')\n"
                               "z.close()\n";
    // The script writes a normal entry, a climbing `../` entry and an absolute entry. It also
    // stores a link entry whose target is the victim folder path (given as the second argument),
    // followed by an entry that goes through that link.
    writeFile(f.t / "mk.py", script);
    fs::create_directories(f.t / "victim");
    ASSERT_EQ(run("python3 mk.py hostile.zip " + q((f.t / "victim").string()), f.t.path()).status, 0);
    // The output's own folder `out` does not exist beforehand.
    const ConvertOutcome o = convert(f.t / "hostile.zip", f.t / "out" / "o.zip", tyZip, f.tmp,
                                     [](TArc2Arc& c) { c.ConfirmOverwrites = false; });
    // Nothing may reach the victim folder through the stored link.
    EXPECT_TRUE(emptyFolder(f.t / "victim"));
    EXPECT_FALSE(fs::exists(f.t / "escape.txt"));
    EXPECT_FALSE(fs::exists(f.tmp.parent_path() / "escape.txt"));
    EXPECT_TRUE(emptyFolder(f.tmp));
    EXPECT_FALSE(o.succeeded); // the refused names are failures of the extract phase
}

TEST(ConvertRules, RemovingTheTreeFollowsNoLink) {
    // The tree holds a link to a folder and a link to a file, both pointing outside it.
    TempDir t;
    writeFile(t / "outside" / "keep.txt", "keep");
    writeFile(t / "tree" / "a" / "b" / "f.txt", "x");
    fs::create_directory_symlink(t / "outside", t / "tree" / "a" / "link");
    fs::create_symlink(t / "outside" / "keep.txt", t / "tree" / "filelink");
    EXPECT_TRUE(platform::removeTree((t / "tree").string()));
    EXPECT_FALSE(fs::exists(t / "tree"));
    // Removing the tree deletes the links themselves and leaves the files they point to untouched.
    EXPECT_EQ(readFile(t / "outside" / "keep.txt"), "keep");
}

} // namespace
