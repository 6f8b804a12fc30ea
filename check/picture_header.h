// SPDX-License-Identifier: MIT
// Reads only the header of the picture that mosaro would cut: its size, and
// what the notes need. The same pictures are refused as by mosaro's loader.
#ifndef MOSARO_CHECK_PICTURE_HEADER_H
#define MOSARO_CHECK_PICTURE_HEADER_H

#include <string>
#include <vector>

// Sets source_picture's width and height (it holds no rows) and returns the
// notes on what the page will show differently from the picture. Ends the run
// through fatal, with mosaro's message, when the picture cannot be opened,
// read or decoded, or is too large.
std::vector<std::string> read_picture_header(const char *file_name);

#endif
