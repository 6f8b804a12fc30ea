// SPDX-License-Identifier: MIT
// mosaro-check's command line.
#ifndef MOSARO_CHECK_CHECK_OPTIONS_H
#define MOSARO_CHECK_CHECK_OPTIONS_H

// Each text points into the argument vector; nullptr means not given.
struct check_settings {
    const char *input_picture;
    const char *slice_file;
    const char *overlay_file; // -o
    const char *fixed_file;   // -w
    const char *header_file;  // -h, as mosaro takes it
    const char *footer_file;  // -f
    int render_engines;       // --render: bit 1 << k for engine k (chromium, firefox, webkit)
    const char *keep_folder;  // --keep
    const char *prefix;       // -p, for --render
    int quality;              // -q, for --render; 0 when not given
};

// Reads the options; --help and --version end the run with status 0, and a
// usage error ends it with exit_check_unusable after saying what is wrong.
check_settings read_check_settings(int argc, char **argv);

#endif
