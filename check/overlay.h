// SPDX-License-Identifier: MIT
// The overlay: an SVG picture of the slices over the picture itself, for an
// author to see at a glance what the layout check found.
#ifndef MOSARO_CHECK_OVERLAY_H
#define MOSARO_CHECK_OVERLAY_H

#include <string>

// The SVG for slice_table and layout_result, to be written to file_name. The
// picture is referred to by a path relative to the SVG's folder. drawn_file,
// when given, names the file that -w writes, which slice_table then holds; the
// title says so.
std::string make_overlay_text(const char *file_name, const char *picture_file,
                              const char *drawn_file = nullptr);

// Writes that SVG to file_name. Ends the run with exit_check_unusable when the
// file cannot be written.
void write_overlay(const char *file_name, const char *picture_file);

#endif
