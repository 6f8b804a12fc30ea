// SPDX-License-Identifier: MIT
// Reads the command line. Every argument is examined in its turn, an option's
// value included: "-p -c cuts.txt" makes "-c" the prefix and then reads -c cuts.txt.
#include "driver/options.h"

#include <cstdio>
#include <cstdlib>

#include "common/tables.h"

static const char help_text[] =
    "mosaro v1.0.0\n"
    "\n"
    "\tOptions Available -\n"
    "\t-i Input JPEG file [ie frontPage.jpg]\n"
    "\t-p Ouput JPEG file prefix [ie fpactive]\n"
    "\t-c Cut/Slice file [ie frontpage.slices]\n"
    "\t-q Quality of JPEG output [ie 85]\n"
    "\t-h OPTIONAL - Header file to prefix to HTML output [ie header.html]\n"
    "\t-f OPTIONAL - Footer file to suffix to HTML output [ie footer.html]\n"
    "\t--help produce this help.\n"
    "\t\n"
    "\texample of using mosaro...\n"
    "\t\tmosaro -i frontpage_active.jpg -p fpa -c frontpage.slices -q 75 -h header.html -f "
    "footer.html > index.html\n"
    "\n"
    "\tend of help.\n"
    "\n";

[[noreturn]] static void show_help()
{
    std::fputs(help_text, stderr);
    std::exit(exit_usage);
}

// An option is selected by its second character alone and takes the next
// argument, or nullptr when it is the last one; the last occurrence wins.
static run_settings scan_options(int argc, char **argv)
{
    run_settings settings = {nullptr, nullptr, nullptr, 0, nullptr, nullptr};
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (argument[0] != '-')
            continue;
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        switch (argument[1]) {
        case 'i':
            settings.input_picture = value;
            break;
        case 'p':
            settings.prefix = value;
            break;
        case 'c':
            settings.slice_file = value;
            break;
        case 'q':
            settings.quality = value ? convert_decimal(value) : 0;
            break;
        case 'h':
            settings.header_file = value;
            break;
        case 'f':
            settings.footer_file = value;
            break;
        default:
            show_help();
        }
    }
    return settings;
}

run_settings read_run_settings(int argc, char **argv)
{
    run_settings settings = scan_options(argc, argv);
    if (!settings.input_picture)
        fatal(exit_usage, "Error: I -need- an input JPEG file, use the -i option\n");
    if (!settings.prefix)
        fatal(exit_usage, "Error: output file PREFIX required, use the -p option\n");
    if (!settings.slice_file)
        fatal(exit_usage, "Error: cutlist file not specified, use the -c option\n");
    if (settings.quality == 0) {
        warning("Warning: quality not specified, using %d%%\n", default_quality);
        settings.quality = default_quality;
    } else if (settings.quality < 1 || settings.quality > 100) {
        fatal(exit_usage,
              "Invalid JPEG quality setting, please choose a value between 1 and 100\n");
    }
    return settings;
}
