// SPDX-License-Identifier: MIT
// Draws the example picture, a 760 x 200 web banner with a title, a row of five
// buttons and a footer strip, and writes it as a JPEG: make_banner banner.jpg.
// Everything is integer arithmetic on fixed shapes, so the pixels are the same
// on every machine; only the JPEG bytes depend on the libjpeg build.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace
{

constexpr int banner_width = 760;
constexpr int banner_height = 200;
constexpr int button_top = 120;    // the row of buttons: rows 120 to 169
constexpr int button_bottom = 169; // inclusive
constexpr int button_width = 152;  // five buttons side by side

struct colour {
    int red, green, blue;
};

struct banner {
    std::vector<std::uint8_t> pixels; // rows top to bottom, red, green, blue
};

// Glyphs of a 5 x 7 pixel font, one string a row, for the letters the banner uses.
struct glyph {
    char letter;
    const char *rows[7];
};

const glyph font[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
};

void put_pixel(banner &image, int x, int y, colour c)
{
    if (x < 0 || y < 0 || x >= banner_width || y >= banner_height)
        return;
    std::uint8_t *pixel = &image.pixels[(static_cast<std::size_t>(y) * banner_width + x) * 3];
    pixel[0] = static_cast<std::uint8_t>(c.red);
    pixel[1] = static_cast<std::uint8_t>(c.green);
    pixel[2] = static_cast<std::uint8_t>(c.blue);
}

void fill_rectangle(banner &image, int left, int top, int right, int bottom, colour c)
{
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++)
            put_pixel(image, x, y, c);
}

// A rectangle with its corners cut round by radius pixels.
void fill_rounded(banner &image, int left, int top, int right, int bottom, int radius, colour c)
{
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            int dx = 0;
            int dy = 0;
            if (x < left + radius)
                dx = left + radius - x;
            else if (x > right - radius)
                dx = x - (right - radius);
            if (y < top + radius)
                dy = top + radius - y;
            else if (y > bottom - radius)
                dy = y - (bottom - radius);
            if (dx * dx + dy * dy <= radius * radius)
                put_pixel(image, x, y, c);
        }
    }
}

void fill_circle(banner &image, int centre_x, int centre_y, int radius, colour c)
{
    for (int y = centre_y - radius; y <= centre_y + radius; y++)
        for (int x = centre_x - radius; x <= centre_x + radius; x++)
            if ((x - centre_x) * (x - centre_x) + (y - centre_y) * (y - centre_y) <=
                radius * radius)
                put_pixel(image, x, y, c);
}

const glyph *find_glyph(char letter)
{
    for (const glyph &g : font)
        if (g.letter == letter)
            return &g;
    return nullptr;
}

// Text is drawn in glyph cells of 6 x 7 font pixels (one blank column between
// letters), each font pixel a square of scale x scale.
int text_width(const char *text, int scale)
{
    int letters = static_cast<int>(std::strlen(text));
    return letters > 0 ? (letters * 6 - 1) * scale : 0;
}

void draw_text(banner &image, int left, int top, const char *text, int scale, colour c)
{
    for (int i = 0; text[i] != '\0'; i++) {
        const glyph *g = find_glyph(text[i]);
        if (!g)
            continue; // a blank
        for (int row = 0; row < 7; row++)
            for (int column = 0; column < 5; column++)
                if (g->rows[row][column] == '#')
                    fill_rectangle(image, left + (i * 6 + column) * scale, top + row * scale,
                                   left + (i * 6 + column) * scale + scale - 1,
                                   top + row * scale + scale - 1, c);
    }
}

void draw_centred_text(banner &image, int left, int right, int top, const char *text, int scale,
                       colour c)
{
    draw_text(image, left + (right - left + 1 - text_width(text, scale)) / 2, top, text, scale, c);
}

// The title strip, rows 0 to 119: a sky from deep to light blue, a sun with a
// ring, clouds, hills, the title and a tag line.
void draw_title_strip(banner &image)
{
    for (int y = 0; y < button_top; y++)
        fill_rectangle(image, 0, y, banner_width - 1, y, {20 + y / 2, 50 + y, 120 + y});
    fill_circle(image, 78, 58, 38, {255, 196, 40});
    fill_circle(image, 78, 58, 28, {255, 232, 120});
    const int puffs[][3] = {{560, 48, 16}, {584, 38, 22}, {612, 46, 18}, {636, 52, 12},
                            {668, 70, 10}, {686, 64, 14}, {706, 70, 10}};
    for (const auto &puff : puffs)
        fill_circle(image, puff[0], puff[1], puff[2], {236, 244, 252});
    fill_rectangle(image, 548, 52, 646, 64, {236, 244, 252});
    fill_rectangle(image, 660, 70, 714, 80, {236, 244, 252});
    for (int x = 0; x < banner_width; x++) {
        int crest = 100 + ((x * 7) % 160 < 80 ? (x * 7) % 160 : 160 - (x * 7) % 160) / 8;
        fill_rectangle(image, x, crest, x, button_top - 1, {30, 110 + (x % 40) / 4, 60});
    }
    draw_text(image, 150, 18, "MOSARO", 8, {16, 24, 64});
    draw_text(image, 146, 14, "MOSARO", 8, {255, 255, 255});
    draw_text(image, 150, 80, "SLICED WEB BANNERS", 2, {255, 240, 200});
}

// The row of buttons, rows 120 to 169: five rounded buttons on a dark band,
// each with its label; the links of the example slice file lead behind them.
void draw_button_row(banner &image)
{
    const char *labels[] = {"HOME", "NEWS", "GALLERY", "ABOUT", "CONTACT"};
    const colour faces[] = {
        {230, 90, 40}, {40, 150, 90}, {150, 60, 170}, {30, 120, 200}, {200, 160, 20}};
    fill_rectangle(image, 0, button_top, banner_width - 1, button_bottom, {24, 28, 48});
    for (int i = 0; i < 5; i++) {
        int left = i * button_width;
        int right = left + button_width - 1;
        fill_rounded(image, left + 6, button_top + 6, right - 6, button_bottom - 6, 10,
                     {faces[i].red / 2, faces[i].green / 2, faces[i].blue / 2});
        fill_rounded(image, left + 6, button_top + 6, right - 8, button_bottom - 8, 10, faces[i]);
        draw_centred_text(image, left, right - 2, button_top + 14, labels[i], 3, {255, 255, 255});
    }
}

// The bottom strip, rows 170 to 199: a thin bright rule and a credit line.
void draw_bottom_strip(banner &image)
{
    fill_rectangle(image, 0, button_bottom + 1, banner_width - 1, banner_height - 1, {48, 40, 36});
    fill_rectangle(image, 0, button_bottom + 3, banner_width - 1, button_bottom + 4,
                   {255, 196, 40});
    draw_centred_text(image, 0, banner_width - 1, button_bottom + 12, "MADE WITH MOSARO", 2,
                      {230, 220, 200});
}

// Writes the banner as a baseline JPEG of quality 95 (the steps of libjpeg's
// own example program); a failure ends the program through libjpeg.
void write_banner(const char *file_name, const banner &image)
{
    std::FILE *file = std::fopen(file_name, "wb");
    if (!file) {
        std::fprintf(stderr, "make_banner: cannot create %s\n", file_name);
        std::exit(EXIT_FAILURE);
    }
    // Step 1: allocate and initialise the compressor.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // Step 2: name the destination.
    jpeg_stdio_dest(&cinfo, file);
    // Step 3: describe the picture and set the quality.
    cinfo.image_width = banner_width;
    cinfo.image_height = banner_height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    // Step 4: write the rows, top to bottom.
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            &image.pixels[static_cast<std::size_t>(cinfo.next_scanline) * banner_width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Step 5: finish, release, close.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "make_banner: cannot write %s\n", file_name);
        std::exit(EXIT_FAILURE);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: make_banner picture.jpg\n", stderr);
        return EXIT_FAILURE;
    }
    banner image;
    image.pixels.assign(static_cast<std::size_t>(banner_width) * banner_height * 3, 0);
    draw_title_strip(image);
    draw_button_row(image);
    draw_bottom_strip(image);
    write_banner(argv[1], image);
    return EXIT_SUCCESS;
}
