// SPDX-License-Identifier: MIT
// The three rendering engines, headless: finding them, starting one, showing
// pages in it, reading back what it laid out and a screenshot, and ending it.
//
// Gecko runs as Debian's firefox-esr, driven through Marionette, its own
// remote protocol. WebKit runs as MiniBrowser under WebKitWebDriver on an Xvfb
// display of its own, and Blink as chromium under chromedriver. One session
// serves many pages; without chromedriver every page gets a chromium process
// of its own (screenshots only). A driver belongs to the thread that started
// it: its processes are killed when that thread ends.
#ifndef MOSARO_RENDER_ENGINES_H
#define MOSARO_RENDER_ENGINES_H

#include <chrono>
#include <string>

#include "render/picture.h"
#include "render/processes.h"

enum class engine_kind { chromium, firefox, webkit };

constexpr engine_kind every_engine[] = {engine_kind::chromium, engine_kind::firefox,
                                        engine_kind::webkit};

// "chromium", "firefox" or "webkit": the word that names it on a command line.
const char *engine_name(engine_kind kind);

struct engine_programs {
    std::string browser; // chromium, firefox-esr, or WebKit's MiniBrowser
    std::string driver;  // WebKitWebDriver, or chromedriver (optional) for Chromium
    std::string display; // Xvfb, for WebKit only
    std::string missing; // when something is not found: what to install, what was looked for
};

// Where the engine's programs are. Chromium: MOSARO_CHROMIUM in the
// environment, else the CMake setting MOSARO_CHROMIUM, else chromium or
// chromium-browser on PATH, and chromedriver (MOSARO_CHROMEDRIVER, else on
// PATH) when there is one; need_session makes chromedriver a must. Firefox:
// MOSARO_FIREFOX, else firefox-esr or firefox on PATH. WebKit:
// WebKitWebDriver and Xvfb on PATH (or MOSARO_WEBKITWEBDRIVER, MOSARO_XVFB)
// and MiniBrowser where libwebkit2gtk-4.1-0 puts it, or MOSARO_MINIBROWSER.
engine_programs find_engine(engine_kind kind, bool need_session = false);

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
    std::string browser_name;    // as the session names it: "chrome", "firefox", "MiniBrowser"
    std::string browser_version; // as the session gives it: "153.9.0esr"
    int chrome_width = 0;        // what the browser's window has around the page
    int chrome_height = 0;
    int window_width = 0; // the window's size as last set
    int window_height = 0;
    // How long the engine may take: to start, for one command, for one page
    // (a page run of its own, or every command of a page together).
    int start_seconds = 60;
    int command_seconds = 60;
    int page_seconds = 120;
    std::chrono::steady_clock::time_point page_deadline; // while a page is shown
};

// Finds and starts the engine. Returns false, with the reason in log, when it
// is not installed (log then begins with "not installed: " and the package to
// install) or did not start. driver's time limits are kept when
// keep_limits is set (the caller set them), else they are the defaults.
bool start_engine(engine_kind kind, engine_driver &driver, std::string &log,
                  bool keep_limits = false);

// Renders page (an absolute file path) with a viewport of width x height and
// returns the screenshot, exactly width x height. Returns false, with what
// the engine said in log, when no screenshot came out after a few tries (a
// WebDriver session that failed is started again once).
bool take_screenshot(engine_driver &driver, const std::string &page, int width, int height,
                     picture &shot, std::string &log);

// Shows page (an absolute file path, or an http:// address) in the driver's session with a viewport
// of at least width x height, waits until every image of it has decoded and
// two frames have been drawn, runs script (the body of a function) and
// returns its result as JSON text in measures and a screenshot of the
// viewport at width x height. One try, within driver.page_seconds; false with
// the reason in log (timed_out set when the time ran out).
bool render_page(engine_driver &driver, const std::string &page, int width, int height,
                 const std::string &script, std::string &measures, picture &shot,
                 bool &timed_out, std::string &log);

// Ends every process of the driver and removes its scratch folder.
void stop_engine(engine_driver &driver);

// A fresh private folder under TMPDIR (or /tmp) whose name begins with
// prefix; "" when none can be made. Safe from several threads at once.
std::string make_scratch_folder(const std::string &prefix);

// make_scratch_folder's folder, remembered to go with the process however it
// ends (see remember_scratch_folder); "" with errno when none can be made.
std::string make_remembered_scratch_folder(const std::string &prefix);

// Reads an 8-bit PNG as red, green and blue; false when libpng cannot.
bool read_png(const std::string &path, picture &image);

// Writes a 3-component picture as a PNG, for a look at what a test saw.
bool write_png(const std::string &path, const picture &image);

#endif
