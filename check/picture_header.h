// SPDX-License-Identifier: MIT
// Reads the picture that mosaro would cut: its size, and what the notes need.
// The same pictures are refused as by mosaro's loader, for the same reasons.
#ifndef MOSARO_CHECK_PICTURE_HEADER_H
#define MOSARO_CHECK_PICTURE_HEADER_H

#include <string>
#include <vector>

// Sets source_picture's width and height (it holds no rows) and returns the
// notes on what the page will show differently from the picture. Ends the run
// with exit_check_unusable when the picture cannot be opened or read (with
// mosaro's message), and when it cannot be decoded, is too large or has too
// many scans ("mosaro will refuse this picture: " and mosaro's message).
std::vector<std::string> read_picture_header(const char *file_name);

#endif
