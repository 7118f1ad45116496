// A fixture for the tests that go through the unrar.dll stand-in: the library, built with
// the tests, is loaded before each test (a test that unloads it leaves it to be loaded again).
#pragma once
#include <gtest/gtest.h>

#include "archive/format/rar/aeUnRAR.h"

namespace rartest {

struct LibraryPresent : ::testing::Test {
    void SetUp() override {
        if (RarLibrary().Missing) LoadRarLibrary();
        ASSERT_FALSE(RarLibrary().Missing) << "unrar.dll is built with the tests";
    }
};

} // namespace rartest
