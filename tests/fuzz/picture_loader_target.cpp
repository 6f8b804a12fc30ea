// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as the input picture. The bytes go into an anonymous
// memory file that the loader opens by its /proc name, as it opens any file.
// Every byte that the readers of source_picture take is then read once, so a
// row shorter than 3 * width shows under AddressSanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "common/tables.h"
#include "picture/source_loader.h"

static volatile unsigned picture_sum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    int fd = memfd_create("picture", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);

    load_source_picture(name);
    // main refuses the picture here; the loader has already refused it after the header.
    check_picture_size(source_picture.width, source_picture.height);

    unsigned sum = 0;
    for (std::int32_t y = 0; y < source_picture.height; y++) {
        const unsigned char *row = source_picture.rows[y];
        for (std::int32_t x = 0; x < 3 * source_picture.width; x++)
            sum += row[x];
    }
    picture_sum = sum;
    close(fd);
    return 0;
}
