// SPDX-License-Identifier: MIT
// For a browser test's SetUp: an engine that is not installed skips the test
// with the package to install, or fails it under MOSARO_REQUIRE_BROWSER=1.
#ifndef MOSARO_TESTS_ENGINE_GATE_H
#define MOSARO_TESTS_ENGINE_GATE_H

#include <gtest/gtest.h>

#include <string>

#include "tests/browser/screenshot.h"

// gtest leaves out the test's body after either; the caller returns when
// ::testing::Test::IsSkipped() or HasFailure() says so.
inline void need_installed_engine(engine_kind kind)
{
    std::string missing = find_engine(kind).missing;
    if (!missing.empty() && browser_required())
        FAIL() << engine_name(kind) << " is not installed, and MOSARO_REQUIRE_BROWSER=1: install "
               << missing;
    if (!missing.empty())
        GTEST_SKIP() << engine_name(kind) << " is not installed: install " << missing;
}

#endif
