// SPDX-License-Identifier: MIT
// A decoded picture in memory: what a screenshot reads back as, and what the
// tests decode JPEG files into.
#ifndef MOSARO_RENDER_PICTURE_H
#define MOSARO_RENDER_PICTURE_H

#include <cstdint>
#include <vector>

struct picture {
    int width = 0;
    int height = 0;
    int components = 3;
    std::vector<std::uint8_t> pixels; // rows top to bottom, components bytes a pixel
};

#endif
