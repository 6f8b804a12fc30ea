// SPDX-License-Identifier: MIT
// Runs Debian's Chromium headless for one screenshot and reads the PNG back.
// Each run gets a profile folder of its own and no network features, so runs
// neither share state nor wait on connections that this machine refuses.
#include "tests/browser/screenshot.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <png.h>

static bool is_executable(const std::string &path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string find_chromium()
{
    const char *variable = std::getenv("MOSARO_CHROMIUM");
    if (variable && variable[0])
        return is_executable(variable) ? variable : "";
    if (MOSARO_CHROMIUM_SETTING[0])
        return is_executable(MOSARO_CHROMIUM_SETTING) ? MOSARO_CHROMIUM_SETTING : "";
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (const char *name : {"chromium", "chromium-browser"}) {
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

bool browser_required()
{
    const char *variable = std::getenv("MOSARO_REQUIRE_BROWSER");
    return variable && std::strcmp(variable, "1") == 0;
}

// A hung browser must not hang the suite: after this long the run is ended
// and the test fails. A good run takes about a second.
constexpr int chromium_patience_seconds = 120;

bool take_screenshot(const std::string &chromium, const std::string &page, int width, int height,
                     const std::string &png_path, std::string &log)
{
    std::string work = make_temp_dir();
    std::string log_path = work + "/chromium.log";
    std::vector<std::string> arguments = {chromium,
                                          "--headless",
                                          "--user-data-dir=" + work + "/profile",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--disable-sync",
                                          "--no-first-run",
                                          "--force-device-scale-factor=1",
                                          "--force-color-profile=srgb",
                                          "--hide-scrollbars",
                                          "--window-size=" + std::to_string(width) + "," +
                                              std::to_string(height),
                                          "--screenshot=" + png_path};
    // Chromium refuses to start as root with its sandbox on; users are not root.
    if (geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.push_back("file://" + page);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    unlink(png_path.c_str());
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0); // its own group, so that its helpers can be ended with it
        int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) {
        log = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    setpgid(child, child);
    // The child is only looked at until it ends and reaped after its group has
    // been ended, so that the group's number cannot pass to another process.
    bool finished = false;
    for (int tick = 0; tick < chromium_patience_seconds * 50; tick++) {
        siginfo_t info;
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child) {
            finished = true;
            break;
        }
        usleep(20000);
    }
    kill(-child, SIGKILL); // whatever is left of the group this test started
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    log = read_file(log_path);
    if (!finished) {
        log += "\n(Chromium did not finish within " + std::to_string(chromium_patience_seconds) +
               " seconds and was ended)";
        return false;
    }
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
        log += "\n(Chromium ended with status " + std::to_string(wait_status) + ")";
        return false;
    }
    return file_exists(png_path);
}

bool read_png(const std::string &path, picture &image)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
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
