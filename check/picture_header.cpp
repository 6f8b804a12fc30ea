// SPDX-License-Identifier: MIT
// The picture's header, read through libjpeg as mosaro's loader reads it, up
// to the point where the decoder knows the size and the colour components it
// will deliver. A fatal libjpeg error comes back through the recovery point.
#include "check/picture_header.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "check/picture_notes.h"
#include "common/tables.h"
#include "output/display_text.h"
#include "picture/picture_source.h"

struct header_error_mgr {
    jpeg_error_mgr manager;
    std::jmp_buf recovery_point;
};

[[noreturn]] static void header_error_exit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<header_error_mgr *>(cinfo->err)->recovery_point, 1);
}

std::vector<std::string> read_picture_header(const char *file_name)
{
    jpeg_decompress_struct cinfo;
    header_error_mgr error;
    picture_source_mgr source;

    // Step 1: open the file.
    std::FILE *file = std::fopen(file_name, "rb");
    if (!file)
        fatal(exit_no_input, "can't open %s\n", display_text(file_name).c_str());

    // Steps 2 and 3: the standard error manager, with error_exit coming back here.
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = header_error_exit;
    if (setjmp(error.recovery_point)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        std::exit(fatal_status_override != 0 ? fatal_status_override : exit_bad_picture);
    }

    // Step 4: the header, through mosaro's own source, keeping the markers
    // that the notes read.
    jpeg_create_decompress(&cinfo);
    attach_picture_source(&cinfo, source, file, file_name);
    keep_note_markers(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    check_picture_size(cinfo.image_width, cinfo.image_height);

    // Step 5: the colour mosaro asks for, and what the decoder would deliver.
    bool cmyk = choose_picture_colour(&cinfo);
    jpeg_calc_output_dimensions(&cinfo);
    if (!picture_components_showable(&cinfo, cmyk, file_name))
        std::longjmp(error.recovery_point, 1);
    source_picture.width = static_cast<std::int32_t>(cinfo.output_width);
    source_picture.height = static_cast<std::int32_t>(cinfo.output_height);
    source_picture.rows = nullptr;

    std::vector<std::string> notes = make_picture_notes(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return notes;
}
