// SPDX-License-Identifier: MIT
// The three rendering engines of the browser test, headless: finding them,
// starting one, taking screenshots of pages with it, and ending it.
//
// Gecko runs as Debian's firefox-esr, driven through Marionette, its own
// remote protocol. WebKit runs as MiniBrowser under WebKitWebDriver on an Xvfb
// display of its own, and Blink as chromium under chromedriver. One session
// serves many pages; without chromedriver every page gets a chromium process
// of its own. A driver
// belongs to the thread that started it: its processes are killed when that
// thread ends.
#ifndef MOSARO_TESTS_SCREENSHOT_H
#define MOSARO_TESTS_SCREENSHOT_H

#include <ostream>
#include <string>

#include "tests/browser/processes.h"
#include "tests/support/harness.h"

enum class engine_kind { chromium, firefox, webkit };

constexpr engine_kind every_engine[] = {engine_kind::chromium, engine_kind::firefox,
                                        engine_kind::webkit};

// "chromium", "firefox" or "webkit": the word that test names carry.
const char *engine_name(engine_kind kind);

// For GoogleTest, so that a test of one engine prints the engine's name.
void PrintTo(engine_kind kind, std::ostream *out);

struct engine_programs {
    std::string browser; // chromium, firefox-esr, or WebKit's MiniBrowser
    std::string driver;  // WebKitWebDriver, or chromedriver (optional) for Chromium
    std::string display; // Xvfb, for WebKit only
    std::string missing; // when something is not found: what to install, what was looked for
};

// Where the engine's programs are. Chromium: MOSARO_CHROMIUM in the
// environment, else the CMake setting MOSARO_CHROMIUM, else chromium or
// chromium-browser on PATH, and chromedriver (MOSARO_CHROMEDRIVER, else on
// PATH) when there is one. Firefox: MOSARO_FIREFOX, else firefox-esr or
// firefox on PATH. WebKit: WebKitWebDriver and Xvfb on PATH (or
// MOSARO_WEBKITWEBDRIVER, MOSARO_XVFB) and MiniBrowser where
// libwebkit2gtk-4.1-0 puts it, or MOSARO_MINIBROWSER.
engine_programs find_engine(engine_kind kind);

// True when MOSARO_REQUIRE_BROWSER=1: then a missing engine is a failure, not a skip.
bool browser_required();

struct engine_driver {
    engine_kind kind = engine_kind::chromium;
    engine_programs programs;
    std::string work; // this driver's scratch folder
    int pages = 0;    // screenshots taken, for the names of scratch files
    bool started = false;
    bool uses_session = false;    // driven through WebDriver, one session for every page
    std::string profile_template; // Chromium alone: has run once; each page gets a copy
    child_process display;        // WebKit: Xvfb
    child_process server;         // the WebDriver server, or Firefox itself
    int marionette = -1;          // Firefox: the connection to its Marionette server
    int commands = 0;             // Marionette: the number of the last command
    int port = 0;
    std::string session;
    int chrome_width = 0; // what the browser's window has around the page
    int chrome_height = 0;
    int window_width = 0; // the window's size as last set
    int window_height = 0;
};

// Finds and starts the engine. Returns false, with the reason in log, when it
// is not installed (log then begins with the package to install) or did not
// start.
bool start_engine(engine_kind kind, engine_driver &driver, std::string &log);

// Renders page (an absolute file path) with a viewport of width x height and
// returns the screenshot, exactly width x height. Returns false, with what
// the engine said in log, when no screenshot came out after a few tries (a
// WebDriver session that failed is started again once).
bool take_screenshot(engine_driver &driver, const std::string &page, int width, int height,
                     picture &shot, std::string &log);

// Ends every process of the driver and removes its scratch folder.
void stop_engine(engine_driver &driver);

// A fresh temporary directory, as make_temp_dir makes it, but safe to call
// from several threads at once.
std::string make_shared_temp_dir();

// Reads an 8-bit PNG as red, green and blue; false when libpng cannot.
bool read_png(const std::string &path, picture &image);

// Writes a 3-component picture as a PNG, for a look at what a test saw.
bool write_png(const std::string &path, const picture &image);

#endif
