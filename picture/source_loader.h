// SPDX-License-Identifier: MIT
// Decodes the input JPEG into source_picture.
#ifndef MOSARO_PICTURE_SOURCE_LOADER_H
#define MOSARO_PICTURE_SOURCE_LOADER_H

#include "picture/picture_source.h" // max_picture_scans

// Decodes the whole picture into source_picture as red, green and blue, 3 bytes
// a pixel, whatever the file's colour space. Ends the run with exit_no_input
// when the file cannot be opened or read, exit_bad_picture after libjpeg's
// message when it cannot be decoded, and exit_usage when it is too large or
// memory runs out.
void load_source_picture(const char *file_name);

#endif
