// Archives made by other programs live beside the repository, in ../shared/samples; a clone of
// the project alone has none, and the tests that read them skip, naming the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pvtest {

// ../shared/samples/<sub> beside the repository (it may not exist).
inline std::filesystem::path ThirdPartyDir(const std::string& sub) {
    return std::filesystem::path(PV_SOURCE_DIR).parent_path() / "shared" / "samples" / sub;
}

} // namespace pvtest

// Skips the current test, naming the folder, when the third-party samples under `sub` are absent.
#define PV_NEED_THIRD_PARTY(dirVar, sub)                                                                     \
    const std::filesystem::path dirVar = pvtest::ThirdPartyDir(sub);                                         \
    if (!std::filesystem::is_directory(dirVar))                                                              \
    GTEST_SKIP() << "third-party samples absent: " << dirVar.string()
