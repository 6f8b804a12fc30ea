// SPDX-License-Identifier: MIT
// mosaro-page's command line.
#ifndef MOSARO_PAGE_PAGE_OPTIONS_H
#define MOSARO_PAGE_PAGE_OPTIONS_H

// Each text points into the argument vector; nullptr means not given.
struct page_settings {
    const char *input_picture; // -i
    const char *slice_file;    // -c
    const char *site_folder;   // -o
    const char *header_file;   // -h
    const char *footer_file;   // -f
    const char *prefix;        // -p, "slice" when not given
    const char *page_name;     // --page, "index.html" when not given
    int quality;               // -q, 75 when not given
    bool fix;                  // --fix
};

// Reads the options; --help and --version end the run with status 0, and a
// usage error ends it with exit_check_unusable after saying what is wrong.
page_settings read_page_settings(int argc, char **argv);

#endif
