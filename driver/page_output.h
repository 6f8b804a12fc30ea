// SPDX-License-Identifier: MIT
// The page that mosaro writes to standard output: its banner, the header
// file, the slice table (with the slice files) and the footer file.
#ifndef MOSARO_DRIVER_PAGE_OUTPUT_H
#define MOSARO_DRIVER_PAGE_OUTPUT_H

#include <cstddef>

// Writes the page for the picture in source_picture; header_file and
// footer_file may be nullptr. Ends the run as write_slice_page does.
void write_whole_page(const char *header_file, const char *slice_file, const char *prefix,
                      int quality, const char *footer_file);

// The spacer image that the table's spacer row names (spacer.gif): one
// transparent pixel.
extern const unsigned char spacer_image[];
extern const std::size_t spacer_image_size;

#endif
