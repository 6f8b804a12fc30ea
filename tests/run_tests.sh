#!/usr/bin/env bash
# Builds mosaro twice, as users build it and under AddressSanitizer and
# UndefinedBehaviorSanitizer, both with warnings as errors, and runs the whole
# test suite on each. Usage: bash tests/run_tests.sh [build-folder-prefix]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSARO_WERROR=ON
cmake --build "$prefix" -j "$jobs"
ctest --test-dir "$prefix" --output-on-failure -j "$jobs"

cmake -S . -B "$prefix-asan" -DCMAKE_BUILD_TYPE=Debug -DMOSARO_WERROR=ON -DMOSARO_SANITIZE=ON
cmake --build "$prefix-asan" -j "$jobs"
ctest --test-dir "$prefix-asan" --output-on-failure -j "$jobs"
