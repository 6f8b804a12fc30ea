// SPDX-License-Identifier: MIT
#include "check/rewrite.h"

#include "common/tables.h"

int write_fixed_slice_file(const char *, const char *, const char *)
{
    return exit_check_unusable;
}
