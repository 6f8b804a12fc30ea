// SPDX-License-Identifier: MIT
// Cuts one slice out of source_picture and writes it as a baseline JPEG.
#ifndef MOSARO_PICTURE_SLICE_WRITER_H
#define MOSARO_PICTURE_SLICE_WRITER_H

#include <cstdint>

// Copies columns x1..x2 of rows y1..y2 of source_picture into slice_picture.
// x may be 0..width (column width repeats the last column) and y 0..height - 1.
void cut_slice(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// Encodes slice_picture into file_name at quality (1..100). Ends the run with
// exit_no_slice_out when the file cannot be created, with exit_usage when it
// cannot be closed, and with libjpeg's own failure status when libjpeg
// refuses the slice or a write fails.
void write_slice_jpeg(const char *file_name, int quality);

#endif
