// SPDX-License-Identifier: MIT
// Headless Chromium for the browser test: finding it, taking a screenshot of a
// page, and reading the screenshot back as a picture.
#ifndef MOSARO_TESTS_SCREENSHOT_H
#define MOSARO_TESTS_SCREENSHOT_H

#include <string>

#include "tests/support/harness.h"

// The Chromium to use: the environment variable MOSARO_CHROMIUM, else the CMake
// setting MOSARO_CHROMIUM, else chromium or chromium-browser on PATH; "" when
// there is none.
std::string find_chromium();

// True when MOSARO_REQUIRE_BROWSER=1: then a missing browser is a failure, not a skip.
bool browser_required();

// Renders page (a file path) in a fresh headless Chromium with a viewport of
// width x height and writes the screenshot to png_path. Returns false, with
// Chromium's own output in log, when no screenshot came out.
bool take_screenshot(const std::string &chromium, const std::string &page, int width, int height,
                     const std::string &png_path, std::string &log);

// Reads an 8-bit PNG as red, green and blue; false when libpng cannot.
bool read_png(const std::string &path, picture &image);

#endif
