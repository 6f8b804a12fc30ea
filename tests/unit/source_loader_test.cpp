// SPDX-License-Identifier: MIT
// The loader's rows: red, green and blue for every kind of picture.
#include <gtest/gtest.h>

#include <cmath>

#include "common/tables.h"
#include "picture/source_loader.h"
#include "tests/support/harness.h"

namespace {

// Loads JPEG files and compares the resulting rows with those of a second picture or with what
// decode_jpeg returns. loaded_picture copies three bytes per pixel out of the shared
// source_picture, starting at row 0, so its result survives the next load.
picture loaded_picture()
{
    picture image;
    image.width = source_picture.width;
    image.height = source_picture.height;
    for (int y = 0; y < image.height; y++)
        image.pixels.insert(image.pixels.end(), source_picture.rows[y],
                            source_picture.rows[y] + 3 * image.width);
    return image;
}

TEST(source_loader, cmyk_comes_out_close_to_its_colour_twin)
{
    if (corpus_dir().empty())
        GTEST_SKIP() << "no corpus folder: looked for " MOSARO_CORPUS_DIR
                        " (-DMOSARO_CORPUS_DIR= names one)";
    load_source_picture((corpus_dir() + "/pil_sample_cmyk.jpg").c_str());
    picture cmyk = loaded_picture();
    load_source_picture((corpus_dir() + "/pil_sample_rgb.jpg").c_str());
    picture rgb = loaded_picture();
    ASSERT_EQ(cmyk.width, 100);
    ASSERT_EQ(cmyk.height, 100);
    double rms = rectangle_rms(cmyk, rgb, 0, 0);
    // This is a signal-to-noise ratio in decibels; 28 allows an rms of about 10.15 on the 0 to 255
    // scale.
    EXPECT_GE(20 * std::log10(255 / rms), 28.0);
}

TEST(source_loader, gray_value_becomes_three_equal_bytes)
{
    std::string dir = make_temp_dir();
    picture gray;
    gray.width = 5;
    gray.height = 3;
    gray.components = 1;
    gray.pixels = {0, 40, 80, 120, 160, 200, 240, 255, 10, 20, 30, 40, 50, 60, 70};
    write_jpeg(dir + "/gray.jpg", gray, 100);
    picture decoded;
    // JPEG is lossy even at quality 100, so the reference is the decoded file and not gray.pixels.
    ASSERT_TRUE(decode_jpeg(dir + "/gray.jpg", decoded));
    ASSERT_EQ(decoded.components, 1);

    load_source_picture((dir + "/gray.jpg").c_str());
    ASSERT_EQ(source_picture.width, 5);
    ASSERT_EQ(source_picture.height, 3);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            // Loaded rows hold three bytes per pixel, the decoded gray picture one: x = 4, y = 2
            // compares bytes 12 to 14 of row 2 with decoded byte 14.
            const unsigned char *pixel = source_picture.rows[y] + 3 * x;
            std::uint8_t v = decoded.pixels[y * 5 + x];
            EXPECT_EQ(pixel[0], v);
            EXPECT_EQ(pixel[1], v);
            EXPECT_EQ(pixel[2], v);
        }
    }
}

TEST(source_loader, colour_rows_hold_what_the_decoder_delivers_top_first)
{
    std::string dir = make_temp_dir();
    // Neither 19 nor 7 is a multiple of 8, so the picture ends inside JPEG blocks.
    picture image = make_block_picture(19, 7, 3);
    write_jpeg(dir + "/colour.jpg", image, 90);
    picture decoded;
    ASSERT_TRUE(decode_jpeg(dir + "/colour.jpg", decoded));
    load_source_picture((dir + "/colour.jpg").c_str());
    ASSERT_EQ(source_picture.width, 19);
    ASSERT_EQ(source_picture.height, 7);
    // Comparing whole vectors covers size and order: 19 * 7 * 3 = 399 bytes, where flipped rows or
    // swapped colours would differ.
    EXPECT_EQ(loaded_picture().pixels, decoded.pixels);
}

} // namespace
