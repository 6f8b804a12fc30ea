// SPDX-License-Identifier: MIT
// mosaro-check --render against the browser test's own judgement, and its
// failure paths.
//
// A corpus of headers (doctype families, the rules that mend a standards-mode
// page, and rules that tear a page in every mode, one of them in a linked
// local style sheet) is rendered by the built mosaro-check in each engine,
// and the same layout with the same header is judged by join_check.h's
// screenshot of the engine's own layout numbers: the two must agree.
//
// Every run has a private TMPDIR and a variable of its own, MOSARO_RUN_MARK,
// that every process it starts inherits. The failure paths: an engine that
// is not installed, one that exits 1 at its start, one that hangs, and
// SIGINT and SIGTERM during a render. Afterwards no process that carries the
// run's mark may be left, and its TMPDIR must be empty.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/browser/engine_gate.h"
#include "tests/browser/join_check.h"
#include "tests/browser/screenshot.h"
#include "tests/support/harness.h"

namespace
{

// Two bands, the lower one cut in three, small enough for a quick page.
generated_layout corpus_layout()
{
    generated_layout layout;
    layout.name = "render_corpus";
    layout.family = "bands";
    layout.width = 120;
    layout.height = 60;
    layout.slice_text = "0 0 119 19\n0 20 39 59\n40 20 79 59\n80 20 119 59\n";
    layout.expected = layout_expectation::joins;
    return layout;
}

struct header_case {
    const char *name;
    const char *header;
    const char *sheet; // style/page.css beside the page, or nullptr
};

#define STANDARDS_PAGE(style) \
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" \
    "<title>corpus</title>\n<style>" style "</style>\n</head>\n<body>\n"

const header_case header_corpus[] = {
    {"quirks_no_doctype", "<html>\n<head>\n<title>corpus</title>\n<style>body{margin:0}</style>\n"
                          "</head>\n<body>\n",
     nullptr},
    {"quirks_with_body_margin", "<html><head><title>corpus</title></head><body>\n", nullptr},
    {"standards_unmended", STANDARDS_PAGE("body{margin:0}"), nullptr},
    {"standards_display_block", STANDARDS_PAGE("body{margin:0}img{display:block}"), nullptr},
    {"standards_vertical_align_top", STANDARDS_PAGE("body{margin:0}img{vertical-align:top}"),
     nullptr},
    {"standards_line_height_0", STANDARDS_PAGE("body{margin:0}td{line-height:0;font-size:0}"),
     nullptr},
    {"almost_standards_html401",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
     "\"http://www.w3.org/TR/html4/loose.dtd\">\n<html><head><title>corpus</title>\n"
     "<style>body{margin:0}</style></head><body>\n",
     nullptr},
    {"almost_standards_xhtml10",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
     "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n<html><head>"
     "<title>corpus</title>\n<style>body{margin:0}</style></head><body>\n",
     nullptr},
    {"standards_html401_strict",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
     "\"http://www.w3.org/TR/html4/strict.dtd\">\n<html><head><title>corpus</title>\n"
     "<style>body{margin:0}</style></head><body>\n",
     nullptr},
    {"centred_with_margin", STANDARDS_PAGE("img{display:block}table{margin:13px auto}"), nullptr},
    {"padding", STANDARDS_PAGE("body{margin:0}img{display:block}td{padding:2px}"), nullptr},
    {"border_spacing", STANDARDS_PAGE("body{margin:0}img{display:block}table{border-spacing:3px}"),
     nullptr},
    {"height_auto", STANDARDS_PAGE("body{margin:0}img{display:block;height:auto}"), nullptr},
    {"image_border", STANDARDS_PAGE("body{margin:0}img{display:block;border:1px solid red}"),
     nullptr},
    {"quirks_padding", "<html><head><style>body{margin:0}td{padding:1px}</style></head><body>\n",
     nullptr},
    {"zoom", STANDARDS_PAGE("body{margin:0;zoom:1.5}img{display:block}"), nullptr},
    {"table_full_width", STANDARDS_PAGE("body{margin:0}img{display:block}table{width:100%}"),
     nullptr},
    {"narrow_container",
     STANDARDS_PAGE("body{margin:0}img{display:block;max-width:100%}div{width:70px}") "<div>\n",
     nullptr},
    {"linked_sheet_mends",
     "<!DOCTYPE html>\n<html><head><title>corpus</title>\n"
     "<link rel=\"stylesheet\" href=\"style/page.css\"></head><body>\n",
     "body{margin:0}img{display:block}\n"},
    {"linked_sheet_tears",
     "<!DOCTYPE html>\n<html><head><title>corpus</title>\n"
     "<link rel=\"stylesheet\" href=\"style/page.css\"></head><body>\n",
     "body{margin:0}img{display:block}td{padding:1px}\n"},
};

// What mosaro-check printed and how it ended.
struct check_run {
    int status = -1;
    int signal_number = 0; // the signal that ended it, or 0
    std::string out, err;
};

// Runs the built mosaro-check in folder with environment added ("NAME=value").
// When stop_when is given it is asked every 50 ms, and once it says yes the
// run is sent signal_number.
check_run run_check(const std::string &folder, const std::vector<std::string> &arguments,
                    const std::vector<std::string> &environment,
                    const std::function<bool(pid_t)> &stop_when = nullptr,
                    int signal_number = 0)
{
    std::string outputs = make_shared_temp_dir();
    std::string out_path = outputs + "/out", err_path = outputs + "/err";
    std::vector<std::string> argument_copies = {mosaro_check_binary()};
    argument_copies.insert(argument_copies.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : argument_copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    pid_t pid = fork();
    if (pid == 0) {
        for (std::string &variable : variables)
            putenv(variable.data());
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    check_run run;
    if (pid < 0)
        return run;
    int wait_status = 0;
    bool sent = false;
    for (int waited = 0;; waited++) {
        pid_t ended = waitpid(pid, &wait_status, stop_when ? WNOHANG : 0);
        if (ended == pid)
            break;
        if (!sent && stop_when && (stop_when(pid) || waited > 1200)) {
            kill(pid, signal_number);
            sent = true;
        }
        usleep(50000);
    }
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.signal_number = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

// The processes (not zombies) whose environment holds the entry; each as
// its number and command line.
std::vector<std::string> processes_with(const std::string &entry)
{
    std::vector<std::string> found;
    DIR *proc = opendir("/proc");
    while (proc) {
        dirent *process = readdir(proc);
        if (!process)
            break;
        std::string number = process->d_name;
        if (number.find_first_not_of("0123456789") != std::string::npos ||
            number == std::to_string(getpid()))
            continue;
        std::string base = "/proc/" + number;
        std::string stat = read_file(base + "/stat");
        std::size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos || close_paren + 2 >= stat.size() ||
            stat[close_paren + 2] == 'Z')
            continue;
        std::string environment = read_file(base + "/environ");
        std::size_t at = environment.find(entry);
        if (at == std::string::npos || (at > 0 && environment[at - 1] != '\0') ||
            (at + entry.size() < environment.size() && environment[at + entry.size()] != '\0'))
            continue;
        std::string command = read_file(base + "/cmdline");
        for (char &c : command)
            if (c == '\0')
                c = ' ';
        found.push_back(number + " " + command.substr(0, 160));
    }
    if (proc)
        closedir(proc);
    return found;
}

// Waits a little for processes that were just killed to be gone; what is
// still there after two seconds.
std::vector<std::string> processes_left(const std::string &entry)
{
    std::vector<std::string> left;
    for (int tries = 0; tries < 40; tries++) {
        left = processes_with(entry);
        if (left.empty())
            break;
        usleep(50000);
    }
    return left;
}

std::vector<std::string> folder_entries(const std::string &path)
{
    std::vector<std::string> names;
    DIR *folder = opendir(path.c_str());
    while (folder) {
        dirent *entry = readdir(folder);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    if (folder)
        closedir(folder);
    return names;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// A folder with the corpus page's picture and slice file, and a private
// TMPDIR for mosaro-check under it.
struct render_folder {
    std::string folder;
    std::string temporary;
    std::string mark; // "MOSARO_RUN_MARK=..."
};

render_folder make_render_folder(const generated_layout &layout)
{
    render_folder made;
    made.folder = make_shared_temp_dir();
    made.temporary = made.folder + "/.tmp";
    mkdir(made.temporary.c_str(), 0700);
    made.mark = "MOSARO_RUN_MARK=" + made.folder;
    write_jpeg(made.folder + "/picture.jpg", make_block_picture(layout.width, layout.height, 8),
               90);
    write_file(made.folder + "/page.slices", layout.slice_text);
    return made;
}

// The line that mosaro-check printed for the engine, or "".
std::string render_line(const std::string &out)
{
    std::size_t at = out.find("rendered in ");
    if (at == std::string::npos)
        return "";
    if (at >= 4 && out.compare(at - 4, 4, "not ") == 0)
        at -= 4;
    return out.substr(at, out.find('\n', at) - at);
}

class render_corpus : public ::testing::TestWithParam<engine_kind>
{
  protected:
    void SetUp() override
    {
        need_installed_engine(GetParam());
    }
};

// Every header of the corpus in one engine: the render and the browser
// test's judgement agree, and a page that the model says joins up joins up
// in the engine too. The table of both verdicts goes to the log.
TEST_P(render_corpus, agrees_with_the_browser_test)
{
    engine_kind engine = GetParam();
    generated_layout layout = corpus_layout();
    engine_driver driver;
    std::string log;
    ASSERT_TRUE(start_engine(engine, driver, log)) << log;
    render_folder page = make_render_folder(layout);
    for (const header_case &header : header_corpus) {
        SCOPED_TRACE(header.name);
        std::vector<std::pair<std::string, std::string>> files;
        if (header.sheet)
            files.push_back({"style/page.css", header.sheet});
        write_file(page.folder + "/header.html", header.header);
        mkdir((page.folder + "/style").c_str(), 0755);
        write_file(page.folder + "/style/page.css", header.sheet ? header.sheet : "");
        check_run run = run_check(page.folder,
                                  {"-i", "picture.jpg", "-c", "page.slices", "-h", "header.html",
                                   "--render", engine_name(engine)},
                                  {"TMPDIR=" + page.temporary, page.mark});
        join_verdict verdict = check_header_joins(driver, layout, header.header, files);
        std::string line = render_line(run.out);
        bool model_joins =
            run.out.find("joins up") == 0 || run.out.find("\njoins up") != std::string::npos;
        std::printf("agreement: %-28s %-8s render %-6s test %-9s model %s\n", header.name,
                    engine_name(engine),
                    run.status == 0 ? "joins" : run.status == 1 ? "tears" : "fails",
                    outcome_name(verdict.outcome), model_joins ? "joins" : "tears");
        // WebKitGTK reads a local file with an XHTML doctype as XML, in which
        // mosaro's table is no markup: neither judgement can be made.
        if (line.find("not as HTML") != std::string::npos) {
            EXPECT_EQ(engine, engine_kind::webkit) << line;
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(verdict.outcome, join_outcome::no_answer) << verdict.reason;
            continue;
        }
        ASSERT_NE(verdict.outcome, join_outcome::no_answer) << verdict.reason;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.out << run.err;
        EXPECT_EQ(run.status == 0, verdict.outcome == join_outcome::joins)
            << "render: " << line << "\ntest: " << verdict.reason;
        EXPECT_EQ(line.find(run.status == 0 ? ": joins up pixel for pixel"
                                            : ": does not join up: "),
                  line.find(':'))
            << line;
        if (model_joins) {
            EXPECT_EQ(run.status, 0) << "the model said it joins up; " << line;
        }
        // The model may say "does not join up" where it cannot be sure, but
        // its document mode is the engine's.
        EXPECT_EQ(line.find(" mode; the model expected"), std::string::npos) << line;
        EXPECT_EQ(line.find("; the model expected it to join up"), std::string::npos) << line;
    }
    stop_engine(driver);
    EXPECT_EQ(folder_entries(page.temporary), std::vector<std::string>());
    EXPECT_EQ(joined(processes_left(page.mark)), "");
}

INSTANTIATE_TEST_SUITE_P(browser, render_corpus, ::testing::ValuesIn(every_engine),
                         [](const ::testing::TestParamInfo<engine_kind> &info) {
                             return std::string(engine_name(info.param));
                         });

// The variable that names each engine's browser, its package, and how it
// is written in the lines.
struct engine_names {
    const char *browser_variable;
    const char *package;
    const char *title;
};

engine_names names_of(engine_kind kind)
{
    switch (kind) {
    case engine_kind::chromium:
        return {"MOSARO_CHROMIUM", "chromium", "Chromium"};
    case engine_kind::firefox:
        return {"MOSARO_FIREFOX", "firefox-esr", "Firefox"};
    case engine_kind::webkit:
        return {"MOSARO_MINIBROWSER", "libwebkit2gtk-4.1-0,", "WebKit"};
    }
    return {"", "", ""};
}

class render_failure : public ::testing::TestWithParam<engine_kind>
{
  protected:
    void SetUp() override
    {
        need_installed_engine(GetParam());
        if (IsSkipped() || HasFailure())
            return;
        page = make_render_folder(corpus_layout());
        write_file(page.folder + "/header.html", STANDARDS_PAGE("img{display:block}"));
        programs = make_shared_temp_dir();
        write_file(programs + "/exits", "#!/bin/sh\nexit 1\n");
        write_file(programs + "/hangs", "#!/bin/sh\nexec sleep 600\n");
        chmod((programs + "/exits").c_str(), 0755);
        chmod((programs + "/hangs").c_str(), 0755);
    }

    check_run render(const std::vector<std::string> &environment,
                     const std::function<bool(pid_t)> &stop_when = nullptr, int signal_number = 0)
    {
        std::vector<std::string> variables = environment;
        variables.push_back("TMPDIR=" + page.temporary);
        variables.push_back(page.mark);
        return run_check(page.folder,
                         {"-i", "picture.jpg", "-c", "page.slices", "-h", "header.html",
                          "--render", engine_name(GetParam())},
                         variables, stop_when, signal_number);
    }

    // Nothing of the run is left: no process, no file in its TMPDIR.
    void expect_nothing_left()
    {
        EXPECT_EQ(joined(processes_left(page.mark)), "");
        EXPECT_EQ(folder_entries(page.temporary), std::vector<std::string>());
    }

    render_folder page;
    std::string programs;
};

TEST_P(render_failure, engine_not_installed_names_the_package_and_the_variable)
{
    engine_names names = names_of(GetParam());
    check_run run = render({std::string(names.browser_variable) + "=/nonexistent/browser"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    std::string line = render_line(run.out);
    EXPECT_EQ(line.find(std::string("not rendered in ") + names.title + ": not installed: install " +
                        names.package + " "),
              0u)
        << line;
    EXPECT_NE(line.find(names.browser_variable), line.rfind(names.browser_variable)) << line;
    expect_nothing_left();
}

TEST_P(render_failure, engine_that_exits_at_its_start)
{
    engine_names names = names_of(GetParam());
    check_run run = render({std::string(names.browser_variable) + "=" + programs + "/exits",
                            "MOSARO_RENDER_SECONDS=10"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    std::string line = render_line(run.out);
    EXPECT_EQ(line.find(std::string("not rendered in ") + names.title + ": it did not start: "),
              0u)
        << line;
    EXPECT_NE(line.find(names.browser_variable), std::string::npos) << line;
    expect_nothing_left();
}

TEST_P(render_failure, engine_that_hangs_is_ended_after_the_time)
{
    engine_names names = names_of(GetParam());
    check_run run = render({std::string(names.browser_variable) + "=" + programs + "/hangs",
                            "MOSARO_RENDER_SECONDS=2"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    std::string line = render_line(run.out);
    EXPECT_EQ(line.find(std::string("not rendered in ") + names.title), 0u) << line;
    EXPECT_NE(line.find("within 2 seconds"), std::string::npos) << line;
    expect_nothing_left();
}

// The signal comes once the engine's own browser process is running.
TEST_P(render_failure, sigint_and_sigterm_during_a_render_end_everything)
{
    const char *browser_word = GetParam() == engine_kind::chromium  ? "chromium"
                               : GetParam() == engine_kind::firefox ? "firefox"
                                                                    : "MiniBrowser";
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        bool browser_seen = false;
        check_run run = render(
            {},
            [&](pid_t check) {
                // mosaro-check's own command line names the engine too.
                std::string own = std::to_string(check) + " ";
                for (const std::string &process : processes_with(page.mark))
                    if (process.rfind(own, 0) != 0 &&
                        process.find(browser_word) != std::string::npos)
                        browser_seen = true;
                return browser_seen;
            },
            signal_number);
        EXPECT_TRUE(browser_seen) << "no " << browser_word << " process came up";
        EXPECT_EQ(run.signal_number, signal_number) << run.out << run.err;
        expect_nothing_left();
    }
}

INSTANTIATE_TEST_SUITE_P(browser, render_failure, ::testing::ValuesIn(every_engine),
                         [](const ::testing::TestParamInfo<engine_kind> &info) {
                             return std::string(engine_name(info.param));
                         });

} // namespace
