// SPDX-License-Identifier: MIT
// Makes the bench's photo-like test pictures: the same bytes on every run.
// Usage: make_picture WIDTH HEIGHT SEED QUALITY OUT.jpg (written as 4:2:0).
//
// A photograph has smooth areas, edges and grain. Here several octaves of
// value noise give hills and shading, a few hard-edged shapes give edges, and
// per-pixel noise gives the grain that makes the entropy coder work as hard
// as on a camera picture. Only integer hashing drives the randomness.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

static std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

static double lattice(int x, int y, std::uint32_t seed)
{
    return hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) / 4294967296.0;
}

// Smoothly interpolated noise in 0..1 with features about `scale` pixels apart.
static double value_noise(double x, double y, double scale, std::uint32_t seed)
{
    double fx = x / scale, fy = y / scale;
    int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double top = lattice(ix, iy, seed) * (1 - tx) + lattice(ix + 1, iy, seed) * tx;
    double bottom = lattice(ix, iy + 1, seed) * (1 - tx) + lattice(ix + 1, iy + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}

static unsigned char clamp_byte(double v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_picture WIDTH HEIGHT SEED QUALITY OUT.jpg\n");
        return 1;
    }
    int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    std::uint32_t seed = static_cast<std::uint32_t>(std::atoi(argv[3]));
    int quality = std::atoi(argv[4]);
    std::FILE *file = std::fopen(argv[5], "wb");
    if (width < 1 || height < 1 || !file) {
        std::fprintf(stderr, "make_picture: bad size or cannot create %s\n", argv[5]);
        return 1;
    }

    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo); // YCbCr with 2 x 2 luma sampling: 4:2:0
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    // Sizes of the features follow the picture, so small pictures look alike.
    double side = width > height ? width : height;
    std::vector<unsigned char> row(3 * static_cast<std::size_t>(width));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            double light = 0, amplitude = 0.5;
            for (double scale = side / 3; scale >= 2; scale /= 2.3, amplitude *= 0.55)
                light += amplitude * (value_noise(x, y, scale, seed) - 0.5);
            double hue = value_noise(x, y, side / 5, seed + 1);
            double tint = value_noise(x, y, side / 11, seed + 2);
            // Hard-edged discs: sharp borders as between objects in a scene.
            double disc = 0;
            for (int k = 0; k < 12; k++) {
                double cx = lattice(k, 0, seed + 3) * width, cy = lattice(k, 1, seed + 3) * height;
                double r = (0.03 + 0.12 * lattice(k, 2, seed + 3)) * side;
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                    disc += (lattice(k, 3, seed + 3) - 0.5) * 90;
            }
            double base = 128 + 230 * light + disc;
            std::uint32_t g =
                hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed + 4);
            double grain =
                (static_cast<int>(g & 0xff) + static_cast<int>((g >> 8) & 0xff) - 255) / 16.0;
            unsigned char *pixel = &row[3 * static_cast<std::size_t>(x)];
            pixel[0] = clamp_byte(base + 60 * (hue - 0.5) + grain);
            pixel[1] = clamp_byte(base + 40 * (tint - 0.5) + grain);
            pixel[2] = clamp_byte(base - 60 * (hue - 0.5) + grain);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0 ? 0 : 1;
}
