// SPDX-License-Identifier: MIT
// The source picture loader. A fatal libjpeg error comes back here through the
// recovery point that follows the error manager, and the run ends with 200.
// The file is read through mosaro's own source manager (picture_source),
// libjpeg's standard I/O source but for one thing: a read error ends the run
// with 101 instead of passing for the end of the file.
//
// Colour pictures are decoded with every parameter as jpeg_read_header sets it.
// Grayscale is expanded by libjpeg itself, and CMYK/YCCK is converted here one
// scan line at a time, so every row holds red, green and blue.
#include "picture/source_loader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include <jpeglib.h>

#include "common/tables.h"
#include "picture/picture_source.h"

// libjpeg asks for 4 KiB at a time; a larger stream buffer reads the file in
// a sixteenth of the calls.
static char input_buffer[64 * 1024];

// The decoder touches every page of the source block once. Taking the pages
// in one request when the block is made costs less than a page fault for each
// 4 KiB on first touch (about 3 % of a run on a 4095 x 4095 picture). Huge
// pages were tried and left out: on a virtual machine that hands free memory
// back to its host they made a run after a pause twice as slow.
static unsigned char *take_source_block(std::size_t size)
{
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t rounded = (size + page - 1) / page * page;
    void *block = std::aligned_alloc(page, rounded);
    if (!block)
        out_of_memory();
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse the advice; the pages then come on first touch.
    madvise(block, rounded, MADV_POPULATE_WRITE);
#endif
    return static_cast<unsigned char *>(block);
}

// Takes the source rows from one block, one row of 3 * width + 1 bytes per scan
// line, and the table that points at them.
static void take_source_rows(std::size_t width, std::size_t height)
{
    std::size_t row_size = 3 * width + 1;
    source_picture.rows =
        static_cast<unsigned char **>(std::malloc((height ? height : 1) * sizeof(unsigned char *)));
    if (!source_picture.rows)
        out_of_memory();
    unsigned char *block = take_source_block(height * row_size + 1);
    for (std::size_t line = 0; line < height; line++)
        source_picture.rows[line] = block + line * row_size;
}

// Adobe CMYK files store the inks inverted, so C, M, Y and K here are really
// 255 minus the ink: the colour is then C * K / 255 for red, and so on.
static void convert_cmyk_line(const JSAMPLE *cmyk, unsigned char *rgb, std::size_t width)
{
    for (std::size_t x = 0; x < width; x++, cmyk += 4, rgb += 3) {
        unsigned k = cmyk[3];
        rgb[0] = static_cast<unsigned char>((cmyk[0] * k + 127) / 255);
        rgb[1] = static_cast<unsigned char>((cmyk[1] * k + 127) / 255);
        rgb[2] = static_cast<unsigned char>((cmyk[2] * k + 127) / 255);
    }
}

void load_source_picture(const char *file_name)
{
    jpeg_decompress_struct cinfo;
    picture_error_mgr error;
    scan_limit_mgr limit;
    picture_source_mgr source;

    // Step 1: open the file; nothing of libjpeg exists yet.
    std::FILE *file = std::fopen(file_name, "rb");
    if (!file)
        fatal(exit_no_input, "can't open %s\n", file_name);
    std::setvbuf(file, input_buffer, _IOFBF, sizeof input_buffer);

    // Step 2: the standard error manager, with only error_exit replaced.
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = picture_error_exit;

    // Step 3: arm the recovery point.
    if (setjmp(error.recovery_point)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        std::exit(exit_bad_picture);
    }

    // Steps 4 to 6: create the decompressor and read the header.
    jpeg_create_decompress(&cinfo);
    attach_scan_limit(&cinfo, limit, file_name);
    attach_picture_source(&cinfo, source, file, file_name);
    jpeg_read_header(&cinfo, TRUE);

    // A picture too large to be accepted is refused before any of it is decoded.
    check_picture_size(cinfo.image_width, cinfo.image_height);
    bool cmyk = choose_picture_colour(&cinfo);

    // Step 7: start decompression; a progressive file is read whole here.
    jpeg_start_decompress(&cinfo);
    if (!picture_components_showable(&cinfo, cmyk, file_name))
        std::longjmp(error.recovery_point, 1);

    // Step 8: the picture's size, as the decoder delivers it.
    source_picture.width = static_cast<std::int32_t>(cinfo.output_width);
    source_picture.height = static_cast<std::int32_t>(cinfo.output_height);
    take_source_rows(cinfo.output_width, cinfo.output_height);
    JSAMPROW cmyk_line = nullptr;
    if (cmyk) {
        cmyk_line = static_cast<JSAMPROW>(std::malloc(4 * std::size_t{cinfo.output_width} + 1));
        if (!cmyk_line)
            out_of_memory();
    }

    // Step 9: one scan line at a time; the decoder's own count moves the loop on.
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char *row = source_picture.rows[cinfo.output_scanline];
        JSAMPROW line = cmyk ? cmyk_line : row;
        jpeg_read_scanlines(&cinfo, &line, 1);
        if (cmyk)
            convert_cmyk_line(cmyk_line, row, cinfo.output_width);
    }

    // Step 10: finish, destroy, close.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    std::free(cmyk_line);
}
