// SPDX-License-Identifier: MIT
// Runs Debian's Chromium, Firefox and WebKit headless for screenshots and
// layout numbers, and reads the PNGs back. Every browser gets a home and profile of its own under
// the driver's scratch folder and no network features, so runs share no state
// with the user's browsers and wait on no connection that this machine refuses.
#include "render/engines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <glob.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <png.h>

#include "render/webdriver.h"

namespace
{

constexpr int chromium_least_window = 200;
// The viewport that a session's window starts with, width and height: as
// large as nearly every page of the tests.
constexpr int least_session_view[2] = {1280, 1024};
// Each screenshot waits for the page's images to decode and two frames to be
// drawn; even so the first WebKit screenshot after a navigation is now and then
// still blank.
constexpr int blank_screenshot_tries = 5;

using steady = std::chrono::steady_clock;

std::string read_whole_file(const std::string &path)
{
    std::string bytes;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, count);
    std::fclose(file);
    return bytes;
}

bool write_whole_file(const std::string &path, const std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// The seconds that a command may take: its own patience, cut to what is left
// of the page's time while a page is shown, and at least one.
int command_seconds_left(const engine_driver &driver)
{
    if (driver.page_deadline == steady::time_point())
        return driver.command_seconds;
    auto left = std::chrono::duration_cast<std::chrono::seconds>(driver.page_deadline -
                                                                 steady::now());
    return std::max(1, std::min(driver.command_seconds, static_cast<int>(left.count()) + 1));
}

bool page_time_over(const engine_driver &driver)
{
    return driver.page_deadline != steady::time_point() && steady::now() >= driver.page_deadline;
}

bool is_executable(const std::string &path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string find_on_path(const std::vector<std::string> &names)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (const std::string &name : names) {
        std::size_t start = 0;
        while (start <= folders.size()) {
            std::size_t end = folders.find(':', start);
            if (end == std::string::npos)
                end = folders.size();
            std::string folder = folders.substr(start, end - start);
            std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
            if (is_executable(candidate))
                return candidate;
            start = end + 1;
        }
    }
    return "";
}

// A program named by an environment variable or setting when one is given
// (then nothing else is tried), else the first of names on PATH.
std::string find_program(const char *variable_name, const char *setting,
                         const std::vector<std::string> &names, std::string &looked)
{
    const char *variable = std::getenv(variable_name);
    if (variable && variable[0]) {
        looked = std::string(variable_name) + "=" + variable;
        return is_executable(variable) ? variable : "";
    }
    if (setting[0]) {
        looked = std::string("-D") + variable_name + "=" + setting;
        return is_executable(setting) ? setting : "";
    }
    looked.clear();
    for (const std::string &name : names)
        looked += (looked.empty() ? "" : " or ") + name;
    looked += " on PATH";
    return find_on_path(names);
}

std::string find_minibrowser(std::string &looked)
{
    const char *variable = std::getenv("MOSARO_MINIBROWSER");
    if (variable && variable[0]) {
        looked = std::string("MOSARO_MINIBROWSER=") + variable;
        return is_executable(variable) ? variable : "";
    }
    looked = "/usr/lib/*/webkit2gtk-4.1/MiniBrowser";
    glob_t found;
    std::string program;
    if (glob(looked.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0 &&
        is_executable(found.gl_pathv[0]))
        program = found.gl_pathv[0];
    globfree(&found);
    return program;
}

std::string tail_of_file(const std::string &path)
{
    std::string text = read_whole_file(path);
    return text.size() > 3000 ? "…" + text.substr(text.size() - 3000) : text;
}

bool read_png_bytes(const std::string &bytes, picture &image)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return false;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.components = 3;
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

// The screenshot cut to the viewport that was asked for; false when it is smaller.
bool fit_screenshot(picture &shot, int width, int height, std::string &log)
{
    if (shot.width < width || shot.height < height) {
        log += "screenshot is " + std::to_string(shot.width) + " x " + std::to_string(shot.height) +
               ", smaller than the viewport asked for (" + std::to_string(width) + " x " +
               std::to_string(height) + ")\n";
        return false;
    }
    if (shot.width == width && shot.height == height)
        return true;
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; y++)
        std::copy_n(&shot.pixels[static_cast<std::size_t>(y) * shot.width * 3],
                    static_cast<std::size_t>(width) * 3,
                    &kept[static_cast<std::size_t>(y) * width * 3]);
    shot.pixels.swap(kept);
    shot.width = width;
    shot.height = height;
    return true;
}

bool all_one_colour(const picture &shot)
{
    for (std::size_t i = 3; i < shot.pixels.size(); i++)
        if (shot.pixels[i] != shot.pixels[i % 3])
            return false;
    return true;
}

// Runs one browser process to its end, or ends it after the page patience.
bool run_browser(const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment, const std::string &log_path,
                 int seconds, std::string &log)
{
    child_process child;
    if (!start_child(arguments, environment, log_path, child, log))
        return false;
    bool finished = wait_for_child(child, seconds * 1000);
    end_child(child); // whatever is left of the group this test started
    log = tail_of_file(log_path);
    if (!finished) {
        log += "\n(" + arguments[0] + " did not finish within " + std::to_string(seconds) +
               " seconds and was ended)";
        return false;
    }
    if (child.wait_status != 0) {
        log += "\n(" + arguments[0] + " ended with wait status " +
               std::to_string(child.wait_status) + ")";
        return false;
    }
    return true;
}

// A home of the driver's own, and its temporary files under it, so that
// they go with the driver's scratch folder.
std::vector<std::string> home_environment(const std::string &home)
{
    return {"HOME=" + home, "XDG_CACHE_HOME=" + home + "/.cache",
            "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
            "TMPDIR=" + home + "/tmp"};
}

// A copy of the driver's profile, made after the browser has run with it
// once, so that every page starts from a fresh profile that is already set up.
void copy_profile(const engine_driver &driver, const std::string &copy)
{
    std::error_code error;
    std::filesystem::copy(driver.profile_template, copy,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::skip_symlinks,
                          error);
}

std::vector<std::string> chromium_flags()
{
    std::vector<std::string> flags = {"--headless",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--disable-sync",
                                      "--no-first-run",
                                      "--force-device-scale-factor=1",
                                      "--force-color-profile=srgb",
                                      "--hide-scrollbars"};
    // Chromium refuses to start as root with its sandbox on; users are not root.
    if (geteuid() == 0)
        flags.push_back("--no-sandbox");
    return flags;
}

bool chromium_run(engine_driver &driver, const std::string &profile, const std::string &url,
                  int width, int height, const std::string &png_path, std::string &log)
{
    std::vector<std::string> arguments = {driver.programs.browser};
    for (const std::string &flag : chromium_flags())
        arguments.push_back(flag);
    arguments.push_back("--user-data-dir=" + profile);
    arguments.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
    arguments.push_back("--screenshot=" + png_path);
    arguments.push_back(url);
    return run_browser(arguments, home_environment(driver.work + "/home"), profile + ".log",
                       driver.page_seconds, log);
}

bool chromium_screenshot(engine_driver &driver, const std::string &page, int width, int height,
                         picture &shot, std::string &log)
{
    std::string profile = driver.work + "/page" + std::to_string(driver.pages);
    std::string png_path = profile + ".png";
    copy_profile(driver, profile);
    // Below about 145 pixels of height headless Chromium paints the page only
    // down to 87 pixels above the window's bottom edge, as if a toolbar took
    // them: its window is never made smaller than chromium_least_window.
    bool ran =
        chromium_run(driver, profile, "file://" + page, std::max(width, chromium_least_window),
                     std::max(height, chromium_least_window), png_path, log);
    bool read = ran && read_png(png_path, shot);
    if (ran && !read)
        log += "\n(no screenshot that libpng reads)";
    remove_tree(profile);
    unlink((profile + ".log").c_str());
    unlink(png_path.c_str());
    return read && fit_screenshot(shot, width, height, log);
}

// Preferences that keep Firefox from reaching out or colour-managing the page.
const char firefox_preferences[] =
    "user_pref(\"app.update.enabled\", false);\n"
    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
    "user_pref(\"browser.safebrowsing.malware.enabled\", false);\n"
    "user_pref(\"browser.safebrowsing.phishing.enabled\", false);\n"
    "user_pref(\"browser.safebrowsing.downloads.enabled\", false);\n"
    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
    "user_pref(\"datareporting.healthreport.uploadEnabled\", false);\n"
    "user_pref(\"extensions.update.enabled\", false);\n"
    "user_pref(\"gfx.color_management.mode\", 0);\n"
    "user_pref(\"toolkit.telemetry.enabled\", false);\n"
    // One content process and none started ahead: a fifth less work a page.
    "user_pref(\"fission.autostart\", false);\n"
    "user_pref(\"dom.ipc.processCount\", 1);\n"
    "user_pref(\"dom.ipc.processPrelaunch.enabled\", false);\n"
    "user_pref(\"browser.startup.page\", 0);\n"
    "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n"
    "user_pref(\"browser.newtabpage.enabled\", false);\n"
    "user_pref(\"extensions.enabledScopes\", 0);\n"
    "user_pref(\"network.captive-portal-service.enabled\", false);\n"
    "user_pref(\"network.connectivity-service.enabled\", false);\n"
    "user_pref(\"network.http.speculative-parallel-limit\", 0);\n"
    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n";

// Chromium spends a good part of its start setting up a new profile. Without
// chromedriver, the driver makes one profile and runs Chromium with it once on
// a blank page; every page then starts from a copy of it.
void make_profile_template(engine_driver &driver)
{
    std::string profile = driver.work + "/profile";
    mkdir(profile.c_str(), 0700);
    std::string blank = driver.work + "/blank.html";
    write_whole_file(blank, "<html><body></body></html>\n");
    std::string png_path = driver.work + "/blank.png";
    std::string log;
    chromium_run(driver, profile, "file://" + blank, 200, 200, png_path, log);
    driver.profile_template = profile;
}

// One WebDriver command; the answer's "value", or false with the reason in log.
bool webdriver_command(engine_driver &driver, const std::string &method, const std::string &path,
                       const json &body, json &value, std::string &log)
{
    http_reply reply;
    std::string error;
    if (!http_request(driver.port, method, path, body.is_null() ? "" : json_text(body),
                      command_seconds_left(driver), reply, error)) {
        log += error + "\n";
        return false;
    }
    if (reply.status != 200) {
        log += method + " " + path + ": HTTP " + std::to_string(reply.status) + ": " +
               reply.body.substr(0, 500) + "\n";
        return false;
    }
    json answer = parse_json(reply.body);
    const json *member = json_member(answer, "value");
    if (!member) {
        log += method + " " + path + ": no value in the answer: " + reply.body.substr(0, 300) +
               "\n";
        return false;
    }
    value = *member;
    return true;
}

// The Marionette command that does what a WebDriver endpoint does.
const char *marionette_name(const std::string &method, const std::string &what)
{
    if (method == "POST" && what == "/window/rect")
        return "WebDriver:SetWindowRect";
    if (method == "POST" && what == "/url")
        return "WebDriver:Navigate";
    if (method == "POST" && what == "/execute/sync")
        return "WebDriver:ExecuteScript";
    if (method == "POST" && what == "/execute/async")
        return "WebDriver:ExecuteAsyncScript";
    if (method == "GET" && what == "/screenshot")
        return "WebDriver:TakeScreenshot";
    if (method == "DELETE" && what.empty())
        return "WebDriver:DeleteSession";
    return nullptr;
}

bool marionette_command(engine_driver &driver, const char *name, const json &params,
                        json &result, std::string &log)
{
    std::string error;
    if (!marionette_call(driver.marionette, ++driver.commands, name, params,
                         command_seconds_left(driver), result, error)) {
        log += error + "\n";
        return false;
    }
    return true;
}

// A command of the page's session: to the WebDriver server, or for Firefox
// the same command through Marionette. value is what WebDriver answers as
// "value".
bool session_command(engine_driver &driver, const std::string &method, const std::string &what,
                     const json &body, json &value, std::string &log)
{
    if (driver.kind != engine_kind::firefox)
        return webdriver_command(driver, method, "/session/" + driver.session + what, body, value,
                                 log);
    const char *name = marionette_name(method, what);
    if (!name) {
        log += method + " " + what + ": no Marionette command for it\n";
        return false;
    }
    // The viewport only, as WebDriver's screenshot is; Marionette's default
    // is the whole document.
    json params = what == "/screenshot" ? json{{"full", false}} : body.is_null() ? json::object()
                                                                                 : body;
    json result;
    if (!marionette_command(driver, name, params, result, log))
        return false;
    const json *member = json_member(result, "value");
    value = member ? *member : result;
    return true;
}

// Xvfb picks a free display and names it on file descriptor 3.
bool start_display(engine_driver &driver, std::string &display, std::string &log)
{
    int ends[2];
    if (pipe(ends) != 0) {
        log = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    bool started = start_child({driver.programs.display, "-displayfd", "3", "-screen", "0",
                                "4200x4200x24", "-nolisten", "tcp"},
                               {}, driver.work + "/xvfb.log", driver.display, log, ends[1]);
    close(ends[1]);
    std::string number;
    pollfd ready = {ends[0], POLLIN, 0};
    while (started && poll(&ready, 1, std::min(20, driver.start_seconds) * 1000) > 0) {
        char c;
        if (read(ends[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(ends[0]);
    if (!started || number.empty()) {
        log += "Xvfb named no display:\n" + tail_of_file(driver.work + "/xvfb.log");
        return false;
    }
    display = ":" + number;
    return true;
}

bool start_webdriver_server(engine_driver &driver, const std::string &display, std::string &log)
{
    std::vector<std::string> environment = home_environment(driver.work + "/home");
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    environment.push_back("XDG_RUNTIME_DIR=" + driver.work + "/home");
    auto deadline = steady::now() + std::chrono::seconds(driver.start_seconds);
    for (int attempt = 0; attempt < 3 && steady::now() < deadline; attempt++) {
        driver.port = pick_free_port();
        if (!start_child({driver.programs.driver, "--port=" + std::to_string(driver.port)},
                         environment, driver.work + "/webdriver.log", driver.server, log))
            return false;
        // Up to about 20 seconds for the server to answer.
        auto answer_by = std::min(deadline, steady::now() + std::chrono::seconds(20));
        while (steady::now() < answer_by && child_running(driver.server)) {
            http_reply reply;
            std::string error;
            if (http_request(driver.port, "GET", "/status", "", 1, reply, error) &&
                reply.status == 200)
                return true;
            usleep(50000);
        }
        end_child(driver.server); // most likely the port was taken meanwhile
    }
    log += driver.programs.driver + " did not answer within " +
           std::to_string(driver.start_seconds) + " seconds:\n" +
           tail_of_file(driver.work + "/webdriver.log");
    return false;
}

bool set_window(engine_driver &driver, int width, int height, std::string &log)
{
    json value;
    if (!session_command(driver, "POST", "/window/rect", {{"width", width}, {"height", height}},
                         value, log))
        return false;
    driver.window_width = width;
    driver.window_height = height;
    return true;
}

// What the session asks of the browser: MiniBrowser in automation mode, or
// Chromium headless with the flags that a one-page run gets.
json session_capabilities(const engine_driver &driver)
{
    if (driver.kind == engine_kind::webkit)
        return {{"capabilities",
                 {{"alwaysMatch",
                   {{"webkitgtk:browserOptions",
                     {{"binary", driver.programs.browser},
                      {"args", json::array({"--automation"})}}}}}}}};
    json arguments = json::array();
    for (const std::string &flag : chromium_flags())
        arguments.push_back(flag);
    arguments.push_back("--user-data-dir=" + driver.work + "/profile");
    return {{"capabilities",
             {{"alwaysMatch",
               {{"goog:chromeOptions",
                 {{"binary", driver.programs.browser}, {"args", arguments}}}}}}}};
}

// Firefox's own release, with its "esr" for an extended-support build, as
// firefox --version gives it: the capabilities leave the "esr" out.
std::string firefox_release(const engine_driver &driver)
{
    char resolved[PATH_MAX];
    if (!realpath(driver.programs.browser.c_str(), resolved))
        return driver.browser_version;
    std::string folder = resolved;
    folder = folder.substr(0, folder.rfind('/'));
    std::string settings = read_whole_file(folder + "/application.ini");
    bool extended = settings.find("\nSourceRepository=") != std::string::npos &&
                    settings.find("/mozilla-esr", settings.find("\nSourceRepository=")) !=
                        std::string::npos;
    return extended ? driver.browser_version + "esr" : driver.browser_version;
}

// The session's number, and the browser's name and version from its
// capabilities; false when the answer names no session.
bool read_new_session(engine_driver &driver, const json &answer)
{
    driver.session = json_string(answer, "sessionId");
    const json *capabilities = json_member(answer, "capabilities");
    if (capabilities) {
        driver.browser_name = json_string(*capabilities, "browserName");
        driver.browser_version = json_string(*capabilities, "browserVersion");
        if (driver.kind == engine_kind::firefox && !driver.browser_version.empty())
            driver.browser_version = firefox_release(driver);
    }
    return !driver.session.empty();
}

bool measure_chrome(engine_driver &driver, std::string &log);

// Firefox with Marionette on a port of its own choice, which it writes into
// the profile, and a session on it.
bool start_firefox(engine_driver &driver, std::string &log)
{
    std::string profile = driver.work + "/profile";
    remove_tree(profile);
    mkdir(profile.c_str(), 0700);
    write_whole_file(profile + "/user.js",
                     std::string(firefox_preferences) + "user_pref(\"marionette.port\", 0);\n");
    std::string port_file = profile + "/MarionetteActivePort";
    std::vector<std::string> environment = home_environment(driver.work + "/home");
    environment.push_back("MOZ_CRASHREPORTER_DISABLE=1");
    if (!start_child({driver.programs.browser, "--headless", "--marionette", "-no-remote",
                      "-profile", profile, "about:blank"},
                     environment, driver.work + "/webdriver.log", driver.server, log))
        return false;
    // Up to start_seconds for Firefox to start listening.
    std::string error;
    auto deadline = steady::now() + std::chrono::seconds(driver.start_seconds);
    while (steady::now() < deadline && child_running(driver.server)) {
        int port = std::atoi(read_whole_file(port_file).c_str());
        if (port > 0 &&
            marionette_connect(port, driver.command_seconds, driver.marionette, error))
            break;
        usleep(100000);
    }
    json answer;
    if (driver.marionette < 0 ||
        !marionette_command(driver, "WebDriver:NewSession", {{"capabilities", json::object()}},
                            answer, log) ||
        !read_new_session(driver, answer)) {
        if (driver.marionette < 0 && error.empty())
            error = child_running(driver.server)
                        ? "Marionette did not listen within " +
                              std::to_string(driver.start_seconds) + " seconds"
                        : "it ended at its start";
        log += "no Firefox session: " + error + "\n" + tail_of_file(driver.work + "/webdriver.log");
        return false;
    }
    return true;
}

// One browser session for every page: Firefox through Marionette, WebKit
// (on a display of its own) and Chromium (when chromedriver is there)
// through their WebDriver servers.
bool start_session(engine_driver &driver, std::string &log)
{
    if (driver.kind == engine_kind::firefox) {
        if (!start_firefox(driver, log))
            return false;
        return measure_chrome(driver, log);
    }
    std::string display;
    if (driver.kind == engine_kind::webkit && !start_display(driver, display, log))
        return false;
    if (!start_webdriver_server(driver, display, log))
        return false;
    json answer;
    // A new session starts the browser: it has the start's time, not a command's.
    int command_seconds = driver.command_seconds;
    driver.command_seconds = driver.start_seconds;
    bool made = webdriver_command(driver, "POST", "/session", session_capabilities(driver),
                                  answer, log);
    driver.command_seconds = command_seconds;
    if (!made || !read_new_session(driver, answer)) {
        log += "no " + std::string(engine_name(driver.kind)) + " session:\n" +
               json_text(answer) + "\n" + tail_of_file(driver.work + "/webdriver.log");
        return false;
    }
    return measure_chrome(driver, log);
}

// The window has a toolbar or its room around the page: measure it once.
bool measure_chrome(engine_driver &driver, std::string &log)
{
    json inner;
    if (!set_window(driver, 800, 600, log) ||
        !session_command(driver, "POST", "/execute/sync",
                         {{"script", "return [window.innerWidth, window.innerHeight]"},
                          {"args", json::array()}},
                         inner, log))
        return false;
    if (!inner.is_array() || inner.size() != 2 || !inner[0].is_number() ||
        !inner[1].is_number()) {
        log += "cannot read the browser's viewport: " + json_text(inner) + "\n";
        return false;
    }
    driver.chrome_width = 800 - inner[0].get<int>();
    driver.chrome_height = 600 - inner[1].get<int>();
    return true;
}

// Shows page in a window whose viewport holds width x height.
bool show_page(engine_driver &driver, const std::string &page, int width, int height,
               std::string &log)
{
    json value;
    // Resizing the window costs more than the page itself (Firefox waits a
    // few hundred milliseconds for it), and a page whose table holds images
    // of fixed sizes lays out alike in any viewport that holds it: the window
    // starts at least_session_view and only grows, and the screenshot is cut
    // to the size asked for.
    int window_width = std::max(width, least_session_view[0]) + driver.chrome_width;
    int window_height = std::max(height, least_session_view[1]) + driver.chrome_height;
    if ((window_width > driver.window_width || window_height > driver.window_height) &&
        !set_window(driver, std::max(window_width, driver.window_width),
                    std::max(window_height, driver.window_height), log))
        return false;
    // A page served over HTTP keeps its address; a file path becomes a file URL.
    std::string address = page.rfind("http://", 0) == 0 ? page : "file://" + page;
    return session_command(driver, "POST", "/url", {{"url", address}}, value, log);
}

// Waits for every image of the page to decode and two frames to be drawn.
bool wait_for_images(engine_driver &driver, std::string &log)
{
    json value;
    return session_command(driver, "POST", "/execute/async",
                           {{"script", "var done = arguments[arguments.length - 1]; "
                                       "var decoded = Array.prototype.map.call(document.images, "
                                       "function (i) { return i.decode().catch(function () {}); "
                                       "}); Promise.all(decoded).then(function () { "
                                       "requestAnimationFrame(function () { "
                                       "requestAnimationFrame(function () { done(1); }); }); });"},
                            {"args", json::array()}},
                           value, log);
}

// The viewport's screenshot at width x height, after the images have decoded.
bool grab_screenshot(engine_driver &driver, int width, int height, picture &shot,
                     std::string &log)
{
    for (int attempt = 0; attempt < blank_screenshot_tries; attempt++) {
        json value;
        std::string image;
        if (!wait_for_images(driver, log) ||
            !session_command(driver, "GET", "/screenshot", json(), value, log) ||
            !value.is_string() || !decode_base64(value.get<std::string>(), image) ||
            !read_png_bytes(image, shot)) {
            log += "no screenshot from " + std::string(engine_name(driver.kind)) + "\n";
            return false;
        }
        if (!all_one_colour(shot))
            return fit_screenshot(shot, width, height, log);
    }
    log += std::string(engine_name(driver.kind)) + "'s screenshot stayed blank\n";
    return false;
}

bool session_page(engine_driver &driver, const std::string &page, int width, int height,
                  picture &shot, std::string &log)
{
    return show_page(driver, page, width, height, log) &&
           grab_screenshot(driver, width, height, shot, log);
}

void stop_session(engine_driver &driver)
{
    if (!driver.session.empty() && child_running(driver.server)) {
        json value;
        std::string log;
        int command_seconds = driver.command_seconds;
        driver.command_seconds = std::min(command_seconds, 5);
        driver.page_deadline = steady::time_point();
        session_command(driver, "DELETE", "", json(), value, log);
        driver.command_seconds = command_seconds;
    }
    driver.session.clear();
    if (driver.marionette >= 0)
        close(driver.marionette);
    driver.marionette = -1;
    end_child(driver.server);
    end_child(driver.display);
    driver.window_width = 0;
    driver.window_height = 0;
}

} // namespace

const char *engine_name(engine_kind kind)
{
    switch (kind) {
    case engine_kind::chromium:
        return "chromium";
    case engine_kind::firefox:
        return "firefox";
    case engine_kind::webkit:
        return "webkit";
    }
    return "";
}

engine_programs find_engine(engine_kind kind, bool need_session)
{
    engine_programs programs;
    std::string looked;
    switch (kind) {
    case engine_kind::chromium:
        programs.browser = find_program("MOSARO_CHROMIUM", MOSARO_CHROMIUM_SETTING,
                                        {"chromium", "chromium-browser"}, looked);
        if (programs.browser.empty())
            programs.missing = "chromium (looked for " + looked + ")";
        // Optional for screenshots: without it every page gets a Chromium of its own.
        programs.driver = find_program("MOSARO_CHROMEDRIVER", "", {"chromedriver"}, looked);
        if (programs.driver.empty() && need_session)
            programs.missing += std::string(programs.missing.empty() ? "" : ", ") +
                                "chromium-driver (looked for " + looked + ")";
        break;
    case engine_kind::firefox:
        programs.browser = find_program("MOSARO_FIREFOX", "", {"firefox-esr", "firefox"}, looked);
        if (programs.browser.empty())
            programs.missing = "firefox-esr (looked for " + looked + ")";
        break;
    case engine_kind::webkit:
        programs.driver = find_program("MOSARO_WEBKITWEBDRIVER", "", {"WebKitWebDriver"}, looked);
        if (programs.driver.empty())
            programs.missing = "webkit2gtk-driver (looked for " + looked + ")";
        programs.browser = find_minibrowser(looked);
        if (programs.browser.empty())
            programs.missing +=
                std::string(programs.missing.empty() ? "" : ", ") +
                "libwebkit2gtk-4.1-0, which webkit2gtk-driver depends on (looked for " + looked +
                ")";
        programs.display = find_program("MOSARO_XVFB", "", {"Xvfb"}, looked);
        if (programs.display.empty())
            programs.missing += std::string(programs.missing.empty() ? "" : ", ") +
                                "xvfb (looked for " + looked + ")";
        break;
    }
    return programs;
}

std::string make_scratch_folder(const std::string &prefix)
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return "";
    return name.data();
}

std::string make_remembered_scratch_folder(const std::string &prefix)
{
    // The handlers are set up first, and the signals that end the run wait
    // until the folder is remembered, so that a Ctrl-C or SIGTERM between
    // its making and its remembering cannot leave it behind.
    install_cleanup_handlers();
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&ending, signal_number);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    std::string folder = make_scratch_folder(prefix);
    int saved_errno = errno;
    if (!folder.empty() && !remember_scratch_folder(folder)) {
        rmdir(folder.c_str());
        folder.clear();
        saved_errno = EMFILE;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
    return folder;
}

bool start_engine(engine_kind kind, engine_driver &driver, std::string &log, bool keep_limits)
{
    engine_driver limits = driver;
    driver = engine_driver();
    if (keep_limits) {
        driver.start_seconds = limits.start_seconds;
        driver.command_seconds = limits.command_seconds;
        driver.page_seconds = limits.page_seconds;
    }
    driver.kind = kind;
    driver.programs = find_engine(kind);
    if (!driver.programs.missing.empty()) {
        log = "not installed: " + driver.programs.missing;
        return false;
    }
    driver.work = make_remembered_scratch_folder("mosaro-engine-");
    if (driver.work.empty()) {
        log = std::string("cannot make a scratch folder: ") + std::strerror(errno);
        return false;
    }
    mkdir((driver.work + "/home").c_str(), 0700);
    mkdir((driver.work + "/home/tmp").c_str(), 0700);
    driver.started = true;
    driver.uses_session = kind != engine_kind::chromium || !driver.programs.driver.empty();
    if (!driver.uses_session)
        make_profile_template(driver);
    if (driver.uses_session && !start_session(driver, log)) {
        stop_engine(driver);
        return false;
    }
    return true;
}

bool take_screenshot(engine_driver &driver, const std::string &page, int width, int height,
                     picture &shot, std::string &log)
{
    log.clear();
    driver.pages++;
    if (!driver.uses_session)
        return chromium_screenshot(driver, page, width, height, shot, log);
    if (session_page(driver, page, width, height, shot, log))
        return true;
    // A session that failed once is not trusted again: start a new one.
    log += tail_of_file(driver.work + "/webdriver.log");
    stop_session(driver);
    if (!start_session(driver, log)) {
        log += std::string(engine_name(driver.kind)) + " could not be started again\n";
        return false;
    }
    return session_page(driver, page, width, height, shot, log);
}

bool render_page(engine_driver &driver, const std::string &page, int width, int height,
                 const std::string &script, std::string &measures, picture &shot,
                 bool &timed_out, std::string &log)
{
    log.clear();
    timed_out = false;
    driver.pages++;
    if (!driver.uses_session) {
        log = "no WebDriver session to read the layout through";
        return false;
    }
    driver.page_deadline = steady::now() + std::chrono::seconds(driver.page_seconds);
    json value;
    bool shown = show_page(driver, page, width, height, log) && wait_for_images(driver, log) &&
                 session_command(driver, "POST", "/execute/sync",
                                 {{"script", script}, {"args", json::array()}}, value, log) &&
                 grab_screenshot(driver, width, height, shot, log);
    timed_out = !shown && page_time_over(driver);
    driver.page_deadline = steady::time_point();
    if (shown)
        measures = json_text(value);
    return shown;
}

void stop_engine(engine_driver &driver)
{
    if (!driver.started)
        return;
    if (driver.uses_session)
        stop_session(driver);
    remove_tree(driver.work);
    forget_scratch_folder(driver.work);
    driver.started = false;
}

bool read_png(const std::string &path, picture &image)
{
    return read_png_bytes(read_whole_file(path), image);
}

bool write_png(const std::string &path, const picture &image)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}
