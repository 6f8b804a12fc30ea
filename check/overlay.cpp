// SPDX-License-Identifier: MIT
// The overlay (being written).
#include "check/overlay.h"

void write_overlay(const char *, const char *)
{
}
