// SPDX-License-Identifier: MIT
// The bench's floor: the shortest straightforward program that does the same
// libjpeg work as mosaro, and nothing else. It decodes the picture once, one
// heap row per scan line, copies each rectangle out and encodes it with
// jpeg_set_defaults and jpeg_set_quality(q, TRUE), one scan line per call.
// Usage: floor PICTURE.jpg SLICES PREFIX QUALITY. SLICES has "X1 Y1 X2 Y2"
// lines (both ends included, all inside the picture); slice n goes to PREFIXn.jpg.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

struct rectangle {
    int x1, y1, x2, y2;
};

static std::vector<rectangle> read_rectangles(const char *name)
{
    std::vector<rectangle> list;
    std::FILE *file = std::fopen(name, "r");
    if (!file) {
        std::perror(name);
        std::exit(1);
    }
    char line[1024];
    rectangle r;
    while (std::fgets(line, sizeof line, file))
        if (line[0] != '#' && std::sscanf(line, "%d %d %d %d", &r.x1, &r.y1, &r.x2, &r.y2) == 4)
            list.push_back(r);
    std::fclose(file);
    return list;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: floor PICTURE.jpg SLICES PREFIX QUALITY\n");
        return 1;
    }
    std::vector<rectangle> rectangles = read_rectangles(argv[2]);
    int quality = std::atoi(argv[4]);

    // Decode once, a row from the heap for every scan line.
    std::FILE *input = std::fopen(argv[1], "rb");
    if (!input) {
        std::perror(argv[1]);
        return 1;
    }
    jpeg_decompress_struct dinfo;
    jpeg_error_mgr derror;
    dinfo.err = jpeg_std_error(&derror);
    jpeg_create_decompress(&dinfo);
    jpeg_stdio_src(&dinfo, input);
    jpeg_read_header(&dinfo, TRUE);
    jpeg_start_decompress(&dinfo);
    std::size_t row_size = std::size_t{dinfo.output_width} * dinfo.output_components;
    std::vector<unsigned char *> rows(dinfo.output_height);
    while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(std::malloc(row_size));
        rows[dinfo.output_scanline] = row;
        jpeg_read_scanlines(&dinfo, &row, 1);
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    std::fclose(input);

    // Copy each rectangle into one reused buffer and encode it.
    std::vector<unsigned char> slice;
    for (std::size_t n = 0; n < rectangles.size(); n++) {
        const rectangle &r = rectangles[n];
        std::size_t width = r.x2 - r.x1 + 1, height = r.y2 - r.y1 + 1;
        slice.resize(3 * width * height);
        for (std::size_t y = 0; y < height; y++)
            std::memcpy(&slice[3 * width * y], rows[r.y1 + y] + 3 * std::size_t(r.x1), 3 * width);

        std::string name = argv[3] + std::to_string(n + 1) + ".jpg";
        std::FILE *output = std::fopen(name.c_str(), "wb");
        if (!output) {
            std::perror(name.c_str());
            return 1;
        }
        jpeg_compress_struct cinfo;
        jpeg_error_mgr cerror;
        cinfo.err = jpeg_std_error(&cerror);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, output);
        cinfo.image_width = static_cast<JDIMENSION>(width);
        cinfo.image_height = static_cast<JDIMENSION>(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = &slice[3 * width * cinfo.next_scanline];
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(output);
    }
    return 0;
}
