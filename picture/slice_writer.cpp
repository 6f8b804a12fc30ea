// SPDX-License-Identifier: MIT
// Cuts one slice out of the source picture and writes it as a baseline JPEG.
// Rows are copied whole; nothing here scales or converts colour.
//
// One block holds the rows of the slice being written and is reused for the
// next one, so memory stays at the source picture plus the largest slice.
#include "picture/slice_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "common/tables.h"

// libjpeg hands the stream 4 KiB at a time. With this buffer most slice files
// leave in one write, and the stream need not look up the file's block size.
static char output_buffer[64 * 1024];

static unsigned char *slice_block;
static std::size_t slice_block_size;
static std::size_t slice_row_capacity;

// Makes room for rows of row_size bytes each and points the row table at them.
static void take_slice_rows(std::size_t rows, std::size_t row_size)
{
    if (rows > slice_row_capacity) {
        void *table = std::realloc(slice_picture.rows, rows * sizeof(unsigned char *));
        if (!table)
            out_of_memory();
        slice_picture.rows = static_cast<unsigned char **>(table);
        slice_row_capacity = rows;
    }
    std::size_t size = rows * row_size;
    if (size > slice_block_size || !slice_block) {
        void *block = std::realloc(slice_block, size ? size : 1);
        if (!block)
            out_of_memory();
        slice_block = static_cast<unsigned char *>(block);
        slice_block_size = size;
    }
    for (std::size_t i = 0; i < rows; i++)
        slice_picture.rows[i] = slice_block + i * row_size;
}

void cut_slice(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    // 32-bit arithmetic, wrapping as the format's own numbers do; the range
    // rules keep every coordinate small, so the unsigned detour changes nothing there.
    std::int32_t width = static_cast<std::int32_t>(static_cast<std::uint32_t>(x2) -
                                                   static_cast<std::uint32_t>(x1) + 1u);
    std::int32_t height = static_cast<std::int32_t>(static_cast<std::uint32_t>(y2) -
                                                    static_cast<std::uint32_t>(y1) + 1u);
    slice_picture.width = width;
    slice_picture.height = height;
    if (height < 1)
        return;

    // A slice that is 0 wide or less gets rows with no bytes.
    std::size_t row_size = width > 0 ? 3 * static_cast<std::size_t>(width) : 0;
    take_slice_rows(static_cast<std::size_t>(height), row_size);
    if (width <= 0)
        return;

    // Column width lies one past the picture's right edge: it repeats the last
    // decoded column, so no byte past the decoded part of a source row is read.
    std::int32_t last_column = source_picture.width - 1;
    std::int32_t copied_to = x2 < last_column ? x2 : last_column;
    std::size_t copied = x1 <= copied_to ? 3 * static_cast<std::size_t>(copied_to - x1 + 1) : 0;
    for (std::int32_t i = 0; i < height; i++) {
        const unsigned char *source = source_picture.rows[y1 + i];
        unsigned char *row = slice_picture.rows[i];
        std::memcpy(row, source + 3 * static_cast<std::size_t>(x1 <= copied_to ? x1 : 0), copied);
        const unsigned char *edge = source + 3 * static_cast<std::size_t>(last_column);
        for (std::size_t at = copied; at < row_size; at += 3)
            std::memcpy(row + at, edge, 3);
    }
}

// As libjpeg's standard error_exit: its message, and the end of the run with
// its status, EXIT_FAILURE; a program that ends every fatal condition with a
// status of its own gets that one.
[[noreturn]] static void end_on_encode_error(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    jpeg_destroy(cinfo);
    std::exit(fatal_status_override != 0 ? fatal_status_override : EXIT_FAILURE);
}

void write_slice_jpeg(const char *file_name, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;

    // Steps 1 and 2: libjpeg's standard error manager ends the run on failure.
    cinfo.err = jpeg_std_error(&error);
    error.error_exit = end_on_encode_error;
    jpeg_create_compress(&cinfo);

    // Steps 3 and 4: the slice file, made or emptied.
    std::FILE *file = std::fopen(file_name, "wb");
    if (!file)
        fatal(exit_no_slice_out, "can't open %s\n", file_name);
    std::setvbuf(file, output_buffer, _IOFBF, sizeof output_buffer);
    jpeg_stdio_dest(&cinfo, file);

    // Steps 5 to 8: red, green and blue in; a baseline file with all its tables out.
    cinfo.image_width = static_cast<JDIMENSION>(slice_picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(slice_picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    // Step 9: one row at a time; the compressor's own count moves the loop on.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = slice_picture.rows[cinfo.next_scanline];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }

    // Step 10: finish, close, destroy. libjpeg has checked every write and the
    // flush; some file systems (NFS, one with quotas) report a failed write
    // only at the close.
    jpeg_finish_compress(&cinfo);
    if (std::fclose(file) != 0)
        fatal(exit_usage, "Error: could not write file %s\n", file_name);
    jpeg_destroy_compress(&cinfo);
}
