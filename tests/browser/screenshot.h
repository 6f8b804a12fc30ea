// SPDX-License-Identifier: MIT
// The browser tests drive the engines through render/, the code that
// mosaro-check --render runs: this header adds what only the tests need.
#ifndef MOSARO_TESTS_SCREENSHOT_H
#define MOSARO_TESTS_SCREENSHOT_H

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>

#include "render/engines.h"
#include "tests/support/harness.h"

// For GoogleTest, so that a test of one engine prints the engine's name.
inline void PrintTo(engine_kind kind, std::ostream *out)
{
    *out << engine_name(kind);
}

// True when MOSARO_REQUIRE_BROWSER=1: then a missing engine is a failure, not a skip.
inline bool browser_required()
{
    const char *variable = std::getenv("MOSARO_REQUIRE_BROWSER");
    return variable && std::strcmp(variable, "1") == 0;
}

// A fresh temporary directory, as make_temp_dir makes it, but safe to call
// from several threads at once.
inline std::string make_shared_temp_dir()
{
    static std::mutex temp_dir_lock;
    std::lock_guard<std::mutex> hold(temp_dir_lock);
    return make_temp_dir();
}

#endif
