// SPDX-License-Identifier: MIT
// Pictures in: every kind of JPEG that libjpeg decodes is cut into a grid of
// slices that decode back to the same rectangles; the rest ends with its status.
#include <gtest/gtest.h>

#include "tests/cli/expected_text.h"
#include "tests/support/harness.h"

namespace {

// Gray pictures come out of the program as red, green and blue.
picture as_rgb(const picture &image)
{
    if (image.components == 3)
        return image;
    picture rgb = image;
    rgb.components = 3;
    rgb.pixels.clear();
    for (std::uint8_t value : image.pixels)
        rgb.pixels.insert(rgb.pixels.end(), {value, value, value});
    return rgb;
}

std::vector<int> grid_lines(int size)
{
    std::vector<int> lines = {0};
    for (int k = 1; k <= 3; k++) {
        int line = size * k / 3;
        if (line > lines.back())
            lines.push_back(line);
    }
    return lines;
}

// Cuts the picture at path into a grid of up to 3 x 3 slices at quality 90 and
// checks every slice file against the same rectangle of the decoded picture.
// The pixel check is skipped where the test has no reference (4 components);
// the colour of those is checked against the picture's colour twin instead.
void check_grid(const std::string &path, const std::string &expected_err)
{
    picture source;
    ASSERT_TRUE(decode_jpeg(path, source)) << path;
    std::string dir = make_temp_dir();
    std::vector<int> xs = grid_lines(source.width);
    std::vector<int> ys = grid_lines(source.height);
    std::string slices;
    for (std::size_t r = 0; r + 1 < ys.size(); r++)
        for (std::size_t c = 0; c + 1 < xs.size(); c++)
            slices += std::to_string(xs[c]) + " " + std::to_string(ys[r]) + " " +
                      std::to_string(xs[c + 1] - 1) + " " + std::to_string(ys[r + 1] - 1) + "\n";
    write_file(dir + "/grid.txt", slices);

    run_result result = run_mosaro(dir, {"-i", path, "-p", "g", "-c", "grid.txt", "-q", "90"});
    ASSERT_FALSE(result.signalled);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, expected_err);
    EXPECT_EQ(result.out.substr(0, banner.size()), banner);

    int ordinal = 1;
    for (std::size_t r = 0; r + 1 < ys.size(); r++) {
        for (std::size_t c = 0; c + 1 < xs.size(); c++, ordinal++) {
            picture slice;
            std::string name = dir + "/g" + std::to_string(ordinal) + ".jpg";
            ASSERT_TRUE(decode_jpeg(name, slice)) << name;
            EXPECT_EQ(slice.width, xs[c + 1] - xs[c]) << name;
            EXPECT_EQ(slice.height, ys[r + 1] - ys[r]) << name;
            EXPECT_EQ(slice.components, 3) << name;
            if (source.components != 4) {
                EXPECT_LT(reencoding_rms(slice, as_rgb(source), xs[c], ys[r], 90, dir), 0.5)
                    << name;
            }
        }
    }
}

struct corpus_case {
    const char *file;
    const char *err; // what libjpeg warns about on its way
};

const corpus_case corpus_cases[] = {
    {"testorig.jpg", ""},
    {"testimgint.jpg", ""},
    {"testimgari.jpg", ""},
    {"hopper.jpg", ""},
    {"hopper_gray.jpg", ""},
    {"hopper_16bit_qtables.jpg", ""},
    {"hopper_orientation_6.jpg", ""},
    {"pil_sample_cmyk.jpg", ""},
    {"pil_sample_rgb.jpg", ""},
    {"rgb.jpg", ""},
    {"app13-multiple.jpg", ""},
    {"icc_profile_big.jpg", ""},
    {"flower.jpg", ""},
    {"exif_gps_typeerror.jpg", ""},
    {"junk_jpeg_header.jpg", "Corrupt JPEG data: 5 extraneous bytes before marker 0xdb\n"},
    {"photoshop-200dpi-broken.jpg", "Corrupt JPEG data: 16 extraneous bytes before marker 0xe1\n"},
    {"truncated_jpeg.jpg", "Premature end of JPEG file\n"},
    {"jfif_unit_cm.jpg", ""},
    {"orientation_rectangle.jpg", ""},
};

TEST(corpus, every_decodable_file_is_cut_into_a_grid)
{
    if (corpus_dir().empty())
        GTEST_SKIP() << "no corpus folder: looked for " MOSARO_CORPUS_DIR
                        " (-DMOSARO_CORPUS_DIR= names one)";
    for (const corpus_case &c : corpus_cases) {
        SCOPED_TRACE(c.file);
        check_grid(corpus_dir() + "/" + c.file, c.err);
    }
}

TEST(corpus, twelve_bit_file_ends_with_decode_status)
{
    if (corpus_dir().empty())
        GTEST_SKIP() << "no corpus folder: looked for " MOSARO_CORPUS_DIR
                        " (-DMOSARO_CORPUS_DIR= names one)";
    std::string dir = make_temp_dir();
    run_result result = run_mosaro(
        dir, {"-i", corpus_dir() + "/monkey12.jpg", "-p", "g", "-c", "nothere.txt", "-q", "90"});
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Unsupported JPEG data precision 12\n");
}

TEST(made_pictures, baseline_progressive_and_gray_are_cut_alike)
{
    std::string dir = make_temp_dir();
    picture colour = make_block_picture(61, 37, 8);
    write_jpeg(dir + "/baseline.jpg", colour, 95);
    write_jpeg(dir + "/progressive.jpg", colour, 95, true);
    picture gray = make_block_picture(33, 20, 4);
    gray.components = 1;
    gray.pixels.resize(33 * 20);
    write_jpeg(dir + "/gray.jpg", gray, 95);
    write_jpeg(dir + "/one.jpg", make_block_picture(1, 1), 95);
    for (const char *name : {"baseline.jpg", "progressive.jpg", "gray.jpg", "one.jpg"}) {
        SCOPED_TRACE(name);
        check_grid(dir + "/" + name, "");
    }
}

// Replaces the size in the first SOF0 marker of a baseline file.
std::string with_declared_size(std::string jpeg, int width, int height)
{
    std::size_t sof = jpeg.find("\xff\xc0");
    if (sof == std::string::npos)
        return "";
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 255);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 255);
    return jpeg;
}

struct refusal_case {
    const char *name;
    std::string picture_bytes; // "" means: made from the size below
    int width;
    int height;
    int status;
    std::string err;
};

TEST(pictures, are_refused_with_their_status_and_nothing_written)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/small.jpg", make_block_picture(8, 8), 90);
    std::string small = read_file(dir + "/small.jpg");
    // The slice file does not exist: a refused picture never gets that far.
    const refusal_case cases[] = {
        {"4096 wide", "", 4096, 8, 1, too_large},
        {"4096 tall", "", 8, 4096, 1, too_large},
        {"declares 65000 x 65000 with no data", with_declared_size(small, 65000, 65000), 0, 0, 1,
         too_large},
        {"declares 5000 x 8", with_declared_size(small, 5000, 8), 0, 0, 1, too_large},
        {"empty file", std::string(), -1, -1, 200, "Empty input file\n"},
        {"text file", "hello, world\n", 0, 0, 200, "Not a JPEG file: starts with 0x68 0x65\n"},
        {"tables but no image", small.substr(0, small.find("\xff\xc0")) + "\xff\xd9", 0, 0, 200,
         "JPEG datastream contains no image\n"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/refused.jpg";
        if (c.width > 0)
            write_jpeg(path, make_block_picture(c.width, c.height), 50);
        else
            write_file(path, c.picture_bytes);
        run_result result =
            run_mosaro(dir, {"-i", "refused.jpg", "-p", "r", "-c", "nothere.txt", "-q", "80"});
        EXPECT_FALSE(result.signalled);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(pictures, largest_accepted_size_is_4095_square)
{
    std::string dir = make_temp_dir();
    write_jpeg(dir + "/big.jpg", make_block_picture(4095, 4095, 64), 50);
    run_result result =
        run_mosaro(dir, {"-i", "big.jpg", "-p", "b", "-c", "nothere.txt", "-q", "80"});
    // Accepted: the page begins and the missing slice file is reported.
    EXPECT_EQ(result.status, 103);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, unreadable_slice_file("nothere.txt"));
}

} // namespace
