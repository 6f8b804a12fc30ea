// SPDX-License-Identifier: MIT
// The picture, read and decoded through libjpeg as mosaro's loader does it,
// with the same size and scan limits, but without keeping its pixels. A fatal
// libjpeg error comes back through the recovery point.
#include "check/picture_header.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "check/picture_notes.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "picture/picture_source.h"

std::vector<std::string> read_picture_header(const char *file_name)
{
    jpeg_decompress_struct cinfo;
    picture_error_mgr error;
    scan_limit_mgr limit;
    picture_source_mgr source;

    // Step 1: open the file.
    std::FILE *file = std::fopen(file_name, "rb");
    if (!file)
        fatal(exit_no_input, "can't open %s\n", display_text(file_name).c_str());

    // Steps 2 and 3: the standard error manager, with error_exit coming back
    // here. What mosaro would refuse the picture for is said as its refusal.
    picture_refusal_prefix = "mosaro will refuse this picture: ";
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = picture_error_exit;
    if (setjmp(error.recovery_point)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        std::exit(fatal_status_override != 0 ? fatal_status_override : exit_bad_picture);
    }

    // Step 4: the header, through mosaro's own source and scan limit, keeping
    // the markers that the notes read.
    jpeg_create_decompress(&cinfo);
    attach_scan_limit(&cinfo, limit, file_name);
    attach_picture_source(&cinfo, source, file, file_name);
    keep_note_markers(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    check_picture_size(cinfo.image_width, cinfo.image_height);

    // Steps 5 to 7: the colour mosaro asks for, and the decoding as mosaro's
    // loader does it, a line at a time into one line's room, so that every
    // picture it refuses is refused here.
    bool cmyk = choose_picture_colour(&cinfo);
    jpeg_start_decompress(&cinfo);
    if (!picture_components_showable(&cinfo, cmyk, file_name))
        std::longjmp(error.recovery_point, 1);
    source_picture.width = static_cast<std::int32_t>(cinfo.output_width);
    source_picture.height = static_cast<std::int32_t>(cinfo.output_height);
    source_picture.rows = nullptr;
    std::vector<std::string> notes = make_picture_notes(&cinfo);

    std::vector<JSAMPLE> line(std::size_t{cinfo.output_width} * 4 + 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    picture_refusal_prefix = "";
    return notes;
}
