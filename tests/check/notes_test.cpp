// SPDX-License-Identifier: MIT
// mosaro-check's notes on what the page shows differently from the picture:
// each corpus picture with its exact notes before the verdict, and the status
// still that of the layout alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/harness.h"

namespace
{

struct notes_case {
    const char *picture;
    const char *notes; // the lines before the verdict
};

const notes_case notes_cases[] = {
    {"hopper.jpg", ""},
    {"hopper_orientation_6.jpg",
     "note: EXIF orientation 6: viewers show this picture turned 90\xc2\xb0 clockwise; the page "
     "will show it as stored\n"},
    {"icc_profile_big.jpg",
     "note: colour profile \"TIFF RGB\": browsers colour-manage this picture, but the slices "
     "carry no profile and are shown as sRGB: colours will shift\n"},
    {"rgb.jpg", "note: colour profile \"sRGB IEC61966-2.1\": browsers colour-manage this picture, "
                "but the slices carry no profile and are shown as sRGB, which this profile "
                "describes: nothing visible should change\n"},
    {"pil_sample_cmyk.jpg", "note: YCCK picture: mosaro converts it to red, green and blue by a "
                            "plain formula without colour management: colours are approximate\n"},
};

void PrintTo(const notes_case &c, std::ostream *out)
{
    *out << c.picture;
}

class check_notes : public testing::TestWithParam<notes_case>
{
};

// One slice over the whole picture joins up, so the notes alone stand before
// the verdict and the status stays 0.
TEST_P(check_notes, come_before_the_verdict_and_keep_the_status)
{
    const notes_case &c = GetParam();
    if (corpus_dir().empty())
        GTEST_SKIP() << "no folder of real-world pictures (looked for ../shared/corpus)";
    std::string picture_path = corpus_dir() + "/" + c.picture;
    picture decoded;
    ASSERT_TRUE(decode_jpeg(picture_path, decoded));
    std::string dir = make_temp_dir();
    write_file(dir + "/whole.slices", "0 0 " + std::to_string(decoded.width - 1) + " " +
                                          std::to_string(decoded.height - 1) + "\n");
    run_result r =
        run_program(mosaro_check_binary(), dir, {"-i", picture_path, "-c", "whole.slices"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(c.notes) + "joins up (no header: quirks mode)\n");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(corpus, check_notes, testing::ValuesIn(notes_cases),
                         [](const testing::TestParamInfo<notes_case> &info) {
                             std::string name = info.param.picture;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
