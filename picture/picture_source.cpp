// SPDX-License-Identifier: MIT
// The picture's bytes for libjpeg: its standard file source, but a failed read
// ends the run instead of passing for the end of the file. Shared by mosaro's
// loader and by mosaro-check, which reads only the header.
#include "picture/picture_source.h"

#include <jerror.h> // ERREXIT and WARNMS, as libjpeg's own source uses them

#include "common/tables.h"

static void start_picture_source(j_decompress_ptr cinfo)
{
    reinterpret_cast<picture_source_mgr *>(cinfo->src)->start_of_file = true;
}

// Refills the buffer with the next 4 KiB of the file. A short read with the
// stream's error indicator set is a failed read, not the end of the file:
// taken for the end, it would leave the rest of the picture grey under a
// warning, and the run would pass for a success. A file that really ends
// early is libjpeg's own case: an error when it holds no byte at all, else a
// warning and an end-of-picture marker, so the decoder keeps what it has.
static boolean fill_picture_buffer(j_decompress_ptr cinfo)
{
    auto *source = reinterpret_cast<picture_source_mgr *>(cinfo->src);
    std::size_t length = std::fread(source->buffer, 1, sizeof source->buffer, source->file);
    if (std::ferror(source->file))
        fatal(exit_no_input, "Error: could not read file %s\n", source->file_name);
    if (length == 0) {
        if (source->start_of_file)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        length = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = length;
    source->start_of_file = false;
    return TRUE;
}

static void skip_picture_data(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr *source = cinfo->src;
    if (count <= 0)
        return;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        fill_picture_buffer(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

static void end_picture_source(j_decompress_ptr)
{
}

// Points the decompressor at source, which reads file.
void attach_picture_source(j_decompress_ptr cinfo, picture_source_mgr &source, std::FILE *file,
                           const char *file_name)
{
    source.manager.init_source = start_picture_source;
    source.manager.fill_input_buffer = fill_picture_buffer;
    source.manager.skip_input_data = skip_picture_data;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = end_picture_source;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    source.file = file;
    source.file_name = file_name;
    source.start_of_file = true;
    cinfo->src = &source.manager;
}

bool choose_picture_colour(j_decompress_ptr cinfo)
{
    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    if (cinfo->jpeg_color_space == JCS_GRAYSCALE)
        cinfo->out_color_space = JCS_RGB;
    else if (cmyk)
        cinfo->out_color_space = JCS_CMYK;
    return cmyk;
}

bool picture_components_showable(j_decompress_ptr cinfo, bool cmyk, const char *file_name)
{
    if (cinfo->output_components == (cmyk ? 4 : 3))
        return true;
    warning("%sError: %s has %d colour components, which mosaro cannot show\n",
            picture_refusal_prefix, file_name, cinfo->output_components);
    return false;
}

void picture_error_exit(j_common_ptr cinfo)
{
    if (picture_refusal_prefix[0] == '\0') {
        (*cinfo->err->output_message)(cinfo);
    } else {
        char message[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, message);
        std::fprintf(stderr, "%s%s\n", picture_refusal_prefix, message);
    }
    std::longjmp(reinterpret_cast<picture_error_mgr *>(cinfo->err)->recovery_point, 1);
}

// Called by libjpeg as it works through the file; stops a file with too many
// scans through the same recovery path as any other decoding error.
static void limit_scans(j_common_ptr cinfo)
{
    auto *decompressor = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompressor->input_scan_number <= max_picture_scans)
        return;
    auto *limit = reinterpret_cast<scan_limit_mgr *>(cinfo->progress);
    warning("%sError: %s has more than %d scans, it is not decoded\n", picture_refusal_prefix,
            limit->file_name, max_picture_scans);
    std::longjmp(reinterpret_cast<picture_error_mgr *>(cinfo->err)->recovery_point, 1);
}

void attach_scan_limit(j_decompress_ptr cinfo, scan_limit_mgr &limit, const char *file_name)
{
    limit.progress.progress_monitor = limit_scans;
    limit.file_name = file_name;
    cinfo->progress = &limit.progress;
}
