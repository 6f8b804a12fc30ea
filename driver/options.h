// SPDX-License-Identifier: MIT
// The command line: the six run settings, the option scan and the checks.
#ifndef MOSARO_DRIVER_OPTIONS_H
#define MOSARO_DRIVER_OPTIONS_H

#include <cstdint>

// Each text points into the argument vector; nullptr means not given.
struct run_settings {
    const char *input_picture;
    const char *prefix;
    const char *slice_file;
    std::int32_t quality; // 0 means not given
    const char *header_file;
    const char *footer_file;
};

constexpr std::int32_t default_quality = 75;

// Reads the options into settings and checks them; ends the run with
// exit_usage (help, missing option, bad quality) and never returns otherwise
// without settings that name an input, a prefix, a slice file and a quality in 1..100.
run_settings read_run_settings(int argc, char **argv);

#endif
