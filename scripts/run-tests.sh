#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvello twice (plain, and with address + undefined-behaviour sanitizers) and runs every
# test of both builds. Each test gets its own private session bus and offscreen display. The
# plain build is also installed into a staging folder and checked as a desktop program; the
# fuzzers run for a minute each; then the Debian packages are built, checked, installed, tried
# and purged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

run_suite() {
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$jobs"
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs")
}

run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Installed as `cmake --install` does: staged and validated.
"$root/scripts/check-install.sh" "$root/build-test"
# Qt and fontconfig keep caches until exit that LeakSanitizer would report; leaks are not what
# this build is for.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCORVELLO_SANITIZE=ON
# The code that reads outside input, fuzzed for a bounded time each.
"$root/scripts/run-fuzzers.sh" "$root/build-fuzz" 60
# The Debian packages, one more (release) build of the same sources.
"$root/scripts/check-package.sh" "$root/build-deb"
