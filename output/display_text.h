// SPDX-License-Identifier: MIT
// Text from an author's files and names, made safe to show on a terminal or to
// put into a line of a text file.
#ifndef MOSARO_OUTPUT_DISPLAY_TEXT_H
#define MOSARO_OUTPUT_DISPLAY_TEXT_H

#include <cstddef>
#include <string>

// The length of the well-formed UTF-8 sequence that begins at text[i] (no
// overlong form, no surrogate, nothing past U+10FFFF), and its code point;
// 0 when the byte begins none.
std::size_t measure_utf8_character(const std::string &text, std::size_t i,
                                   unsigned long &code_point);

// The text as it may be shown: well-formed UTF-8 stays as it is, but the C0
// controls and DEL (line feed, carriage return and ESC among them) become
// \NNN in octal (\012, \015, \033), a C1 control's two bytes and every byte
// that begins no well-formed UTF-8 character become \xNN (\xc2\x9b, \xff),
// and a backslash becomes \\, so that what is shown reads back unambiguously.
// The result is one line and holds no byte that a terminal takes as a command.
std::string display_text(const std::string &text);

// display_text cut to at most max_bytes: when it is longer, whole escapes and
// whole characters up to max_bytes - 3, then "...".
std::string display_text_cut(const std::string &text, std::size_t max_bytes);

#endif
