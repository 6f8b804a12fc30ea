// SPDX-License-Identifier: MIT
// mosaro-check's options, read with getopt_long as everyday tools read theirs.
#include "check/check_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#include "common/tables.h"
#include "output/display_text.h"

// Turns the command line into a check_settings, or ends the process with a message. The
// getopt_long loop stores pointers to the option values and parses just the engine names and the
// quality. Rules that involve several options are checked after the loop, so the order in which
// the user gives them does not matter. A usage error goes through refuse_usage, which does not
// return, so code after such a call can rely on the tested condition. The help and version options
// exit from inside the loop, before missing inputs are looked for.
static const char help_text[] =
    "Usage: mosaro-check -i PICTURE -c SLICES [-h HEADER] [-f FOOTER] [-o OVERLAY.svg]\n"
    "                    [-w FIXED] [--render ENGINE [--keep DIR] [-p PREFIX] [-q QUALITY]]\n"
    "Tells, before any slice is written, whether the page that mosaro writes for\n"
    "PICTURE and the slice-coordinate file SLICES joins up, and which slices will\n"
    "be drawn elsewhere, and why.\n"
    "\n"
    "  -i, --picture FILE   the JPEG picture (only its header is read)\n"
    "  -c, --slices FILE    the slice-coordinate file, read as mosaro reads it\n"
    "  -h, --header FILE    the header file given to mosaro: its doctype and style\n"
    "  -f, --footer FILE    the footer file given to mosaro: its style\n"
    "  -o, --overlay FILE   also draw the slices and the problems into an SVG file\n"
    "  -w, --write FILE     also write a slice-coordinate file that joins up,\n"
    "                       keeping every slice's link, and list what changed\n"
    "      --render ENGINE  also render the page in chromium, firefox, webkit or\n"
    "                       all, headless, and say whether it joins up there\n"
    "      --keep DIR       write the rendered page into DIR (new or empty), to open\n"
    "  -p, --prefix TEXT    the slice files' prefix given to mosaro (default pg)\n"
    "  -q, --quality N      the quality given to mosaro (default 75)\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 the page joins up (with -w: the written file does), 1 it does\n"
    "not, 2 an input cannot be read or a file cannot be written. With --render\n"
    "the status is the render's: 0 it joins up in every engine, 1 not in one,\n"
    "2 an engine is missing or failed.\n";

[[noreturn]] static void refuse_usage(const char *what, const char *value)
{
    // The string from display_text is a temporary that lives until the whole fprintf call ends, so
    // its c_str() stays valid here. A null value prints nothing after the message.
    std::fprintf(stderr, "mosaro-check: %s%s\nTry 'mosaro-check --help' for more information.\n",
                 what, value ? display_text(value).c_str() : "");
    std::exit(exit_check_unusable);
}

// The option as the user wrote it: "--overlay" of "--overlay=x", or "-x" of
// a short option, which may stand in a group ("-qx").
static std::string option_name(const char *argument)
{
    std::string text = argument;
    if (text.rfind("--", 0) == 0)
        return text.substr(0, text.find('='));
    // getopt_long leaves the offending letter in optopt, which names the right option even when
    // several share one argument.
    return std::string("-") + static_cast<char>(optopt);
}

// --render's engines as bits of render_engine_bits; a name it does not know
// is a usage error.
static int read_engine_names(const char *text)
{
    static const char *const names[] = {"chromium", "firefox", "webkit"};
    // 7 is 1 | 2 | 4, the bits of the three names together. A single name gives 1 shifted by its
    // index, so webkit at index 2 gives 4; the order of the array therefore fixes the bits.
    if (std::strcmp(text, "all") == 0)
        return 7;
    for (int k = 0; k < 3; k++)
        if (std::strcmp(text, names[k]) == 0)
            return 1 << k;
    refuse_usage("--render takes chromium, firefox, webkit or all, not: ", text);
}

// mosaro's quality: a whole number from 1 to 100.
static int read_quality(const char *text)
{
    char *end = nullptr;
    long quality = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "85x" leaves end on the x and is
    // refused. An empty text is refused too, and a number too large for long comes back as
    // LONG_MAX and fails the upper limit.
    if (!text[0] || *end || quality < 1 || quality > 100)
        refuse_usage("the quality is a whole number from 1 to 100, not: ", text);
    return static_cast<int>(quality);
}

check_settings read_check_settings(int argc, char **argv)
{
    // Long options without a short form return capital letters that are absent from the short
    // option string. Help needs 'H' because 'h' already means the header file.
    static const option long_options[] = {
        {"picture", required_argument, nullptr, 'i'}, {"slices", required_argument, nullptr, 'c'},
        {"overlay", required_argument, nullptr, 'o'}, {"write", required_argument, nullptr, 'w'},
        {"header", required_argument, nullptr, 'h'}, {"footer", required_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'H'},          {"version", no_argument, nullptr, 'V'},
        {"render", required_argument, nullptr, 'R'},  {"keep", required_argument, nullptr, 'K'},
        {"prefix", required_argument, nullptr, 'p'},  {"quality", required_argument, nullptr, 'q'},
        {nullptr, 0, nullptr, 0}};
    // Value initialization sets the pointers to null and the numbers to 0, which the checks after
    // the loop read as not given.
    check_settings settings{};
    // Silences getopt_long's own messages, since refuse_usage reports the errors.
    opterr = 0;
    int c;
    // The leading colon makes a missing value return ':' instead of '?', so it gets its own
    // message below.
    while ((c = getopt_long(argc, argv, ":i:c:o:w:h:f:p:q:", long_options, nullptr)) != -1) {
        switch (c) {
        case 'i':
            settings.input_picture = optarg;
            break;
        case 'c':
            settings.slice_file = optarg;
            break;
        case 'o':
            settings.overlay_file = optarg;
            break;
        case 'w':
            settings.fixed_file = optarg;
            break;
        case 'h':
            settings.header_file = optarg;
            break;
        case 'f':
            settings.footer_file = optarg;
            break;
        case 'R':
            settings.render_engines = read_engine_names(optarg);
            break;
        case 'K':
            settings.keep_folder = optarg;
            break;
        case 'p':
            settings.prefix = optarg;
            break;
        case 'q':
            settings.quality = read_quality(optarg);
            break;
        case 'H':
            std::fputs(help_text, stdout);
            // The flush makes a failed write to stdout show up in the exit status.
            std::exit(std::fflush(stdout) == 0 ? exit_check_joins : exit_check_unusable);
        case 'V':
            std::puts("mosaro-check 1.0.0");
            std::exit(std::fflush(stdout) == 0 ? exit_check_joins : exit_check_unusable);
        case ':':
            refuse_usage("option needs a value: ", option_name(argv[optind - 1]).c_str());
        default:
            // getopt_long names a known option given a value it takes none of.
            if (optopt != 0 && std::strchr(argv[optind - 1], '='))
                refuse_usage("option takes no value: ", option_name(argv[optind - 1]).c_str());
            refuse_usage("unknown option: ", option_name(argv[optind - 1]).c_str());
        }
    }
    // Whatever getopt_long leaves over is an operand, and none is accepted; the first one is
    // named.
    if (optind < argc)
        refuse_usage("unexpected argument: ", argv[optind]);
    if (!settings.input_picture)
        refuse_usage("no picture given (-i PICTURE)", nullptr);
    if (!settings.slice_file)
        refuse_usage("no slice-coordinate file given (-c SLICES)", nullptr);
    // Testing quality against 0 works because read_quality refuses 0, so a given quality is
    // nonzero.
    if (!settings.render_engines && (settings.keep_folder || settings.prefix || settings.quality))
        refuse_usage("--keep, -p and -q go with --render", nullptr);
    // The empty text is tested apart because it has no slash to find: "pg" passes, while "" and
    // "out/pg" are refused.
    if (settings.prefix && (!settings.prefix[0] || std::strchr(settings.prefix, '/')))
        refuse_usage("--render writes the slices beside the page: the prefix must be a "
                     "file name without a folder: ",
                     settings.prefix);
    return settings;
}
