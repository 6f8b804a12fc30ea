// SPDX-License-Identifier: MIT
// mosaro-page's options, read with getopt_long as mosaro-check reads its own.
#include "page/page_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#include "common/tables.h"

// Turns the argument vector into one page_settings: defaults are filled in first, the getopt_long
// loop overwrites them in the order of the command line, and the three required paths are checked
// once the loop is over. Nothing is copied, so the settings are valid only as long as argv is.
// Every error goes through refuse_usage, which ends the run, so a caller that gets settings back
// has a picture, a slice file and a folder. Whether those can be opened is not tested here.
static const char help_text[] =
    "Usage: mosaro-page -i PICTURE -c SLICES -o FOLDER [-h HEADER] [-f FOOTER]\n"
    "                   [-q QUALITY] [-p PREFIX] [--page NAME] [--fix]\n"
    "Cuts PICTURE into the slices that SLICES lists and writes the finished page\n"
    "into FOLDER: the page, every slice and the spacer image. The page keeps its\n"
    "slices together under the header's style sheet, and every image has a text\n"
    "alternative. FOLDER is replaced whole, and only once all of it is written;\n"
    "a folder that mosaro-page did not write is never replaced.\n"
    "\n"
    "  -i, --picture FILE   the JPEG picture to cut\n"
    "  -c, --slices FILE    the slice-coordinate file, read as mosaro reads it;\n"
    "                       \"#alt TEXT\" and \"#name NAME\" lines give the next\n"
    "                       slice its text alternative and its file name\n"
    "  -o, --output FOLDER  the folder to write (made, or replaced whole)\n"
    "  -h, --header FILE    the start of the page, copied before the table\n"
    "  -f, --footer FILE    the end of the page, copied after the table\n"
    "  -q, --quality N      the slices' JPEG quality, 1 to 100 (default 75)\n"
    "  -p, --prefix TEXT    slice files without #name are TEXT1.jpg, TEXT2.jpg, ...\n"
    "                       (default slice)\n"
    "      --page NAME      the page's file name (default index.html)\n"
    "      --fix            write the page from the slice file that mosaro-check -w\n"
    "                       would write, and list what changed\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 the folder is written, 1 the page would not join up (nothing\n"
    "is written), 2 a usage error, an input that cannot be used or a file that\n"
    "cannot be written (the folder stays as it was).\n";

// A null value is for messages that are complete in what; otherwise what brings its own colon and
// space.
[[noreturn]] static void refuse_usage(const char *what, const char *value)
{
    std::fprintf(stderr, "mosaro-page: %s%s\nTry 'mosaro-page --help' for more information.\n",
                 what, value ? value : "");
    std::exit(exit_check_unusable);
}

// The option as the user wrote it: "--output" of "--output=x", or "-x".
static std::string option_name(const char *argument)
{
    // A long option is cut at its '=', and without one find gives npos, so substr keeps the whole
    // word. Short options may be clustered or have their value attached, so their letter comes
    // from getopt's optopt instead of the argument.
    std::string text = argument;
    if (text.rfind("--", 0) == 0)
        return text.substr(0, text.find('='));
    return std::string("-") + static_cast<char>(optopt);
}

// A quality of 1 to 100, all of the value digits.
static int read_quality(const char *value)
{
    char *end = nullptr;
    long quality = std::strtol(value, &end, 10);
    // An end still at value means that no number was found, and a character left at end refuses
    // input such as "80%". A number too large for long comes back as LONG_MAX and fails the range
    // test, so the cast to int below loses nothing.
    if (end == value || *end != '\0' || quality < 1 || quality > 100)
        refuse_usage("the quality must be a number from 1 to 100: ", value);
    return static_cast<int>(quality);
}

[[noreturn]] static void print_and_exit(const char *text)
{
    // The flush comes before exit so that output that cannot be written, as on a full disk, shows
    // in the exit status.
    std::fputs(text, stdout);
    std::exit(std::fflush(stdout) == 0 ? exit_success : exit_check_unusable);
}

page_settings read_page_settings(int argc, char **argv)
{
    // Values from 256 up lie above every character code, so the options with only a long form
    // cannot collide with a short option's letter in the switch.
    enum { option_page = 256, option_fix, option_help, option_version };
    static const option long_options[] = {
        {"picture", required_argument, nullptr, 'i'}, {"slices", required_argument, nullptr, 'c'},
        {"output", required_argument, nullptr, 'o'},  {"header", required_argument, nullptr, 'h'},
        {"footer", required_argument, nullptr, 'f'},  {"quality", required_argument, nullptr, 'q'},
        {"prefix", required_argument, nullptr, 'p'},  {"page", required_argument, nullptr, option_page},
        {"fix", no_argument, nullptr, option_fix},    {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version}, {nullptr, 0, nullptr, 0}};
    // The empty braces set every pointer to null and fix to false; the checks after the loop rely
    // on null to tell that a required option was not given.
    page_settings settings{};
    settings.prefix = "slice";
    settings.page_name = "index.html";
    settings.quality = 75;
    // Silences getopt's own messages. The ':' that opens the short option string makes a missing
    // value come back as ':' instead of '?', which gives it a message of its own below.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":i:c:o:h:f:q:p:", long_options, nullptr)) != -1) {
        switch (c) {
        case 'i':
            settings.input_picture = optarg;
            break;
        case 'c':
            settings.slice_file = optarg;
            break;
        case 'o':
            settings.site_folder = optarg;
            break;
        // The short -h is taken by the header, so help has only its long form.
        case 'h':
            settings.header_file = optarg;
            break;
        case 'f':
            settings.footer_file = optarg;
            break;
        case 'q':
            settings.quality = read_quality(optarg);
            break;
        case 'p':
            settings.prefix = optarg;
            break;
        case option_page:
            settings.page_name = optarg;
            break;
        case option_fix:
            settings.fix = true;
            break;
        // No break is needed here or in the cases below, since none of the functions they call
        // returns. Help is printed as soon as it is met, before the required options are checked.
        case option_help:
            print_and_exit(help_text);
        case option_version:
            print_and_exit("mosaro-page 1.0.0\n");
        case ':':
            refuse_usage("option needs a value: ", option_name(argv[optind - 1]).c_str());
        default:
            // For a known long option given a value it does not take, getopt sets optopt to that
            // option's code; for an unknown long one it sets 0. So "--fix=x" is reported here, and
            // "--nosuch=x" falls through to the unknown option message.
            if (optopt != 0 && std::strchr(argv[optind - 1], '='))
                refuse_usage("option takes no value: ", option_name(argv[optind - 1]).c_str());
            refuse_usage("unknown option: ", option_name(argv[optind - 1]).c_str());
        }
    }
    if (optind < argc)
        refuse_usage("unexpected argument: ", argv[optind]);
    // Checked only now, so that options may come in any order; the first one missing is the one
    // reported.
    if (!settings.input_picture)
        refuse_usage("no picture given (-i PICTURE)", nullptr);
    if (!settings.slice_file)
        refuse_usage("no slice-coordinate file given (-c SLICES)", nullptr);
    if (!settings.site_folder)
        refuse_usage("no folder given (-o FOLDER)", nullptr);
    return settings;
}
