#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzzers (clang's libFuzzer, with address and undefined-behaviour sanitizers) and
# runs each for a bounded time from its seeds in fuzz/corpus/. A crash, a leak, an input that
# takes too long or too much memory fails the run, and the input that did it is kept in the
# work folder as crash-*, leak-*, timeout-* or oom-*: add it to the fuzzer's corpus once mended.
# Usage: run-fuzzers.sh BUILD-FOLDER [SECONDS-EACH] [FUZZER...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run-fuzzers.sh BUILD-FOLDER [SECONDS-EACH] [FUZZER...]}
seconds=${2:-60}
shift $(( $# > 1 ? 2 : 1 ))
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCORVELLO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzzers --parallel "$(nproc)"

fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || mapfile -t fuzzers < <(cd "$root/fuzz/corpus" && ls)
failed=()
for f in "${fuzzers[@]}"; do
    exe="$build/fuzz/$f"
    [ -x "$exe" ] || { echo "run-fuzzers: no fuzzer $f" >&2; exit 2; }
    # New inputs found go to a work corpus, so the repository's seeds stay as they are.
    work="$build/fuzz/$f.work"
    rm -rf "$work"
    mkdir -p "$work/corpus"
    dict=()
    [ -f "$root/fuzz/$f.dict" ] && dict=(-dict="$root/fuzz/$f.dict")
    echo "run-fuzzers: $f for ${seconds} s"
    if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            QT_LOGGING_RULES='*.debug=false' "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=65536 -print_final_stats=1 "${dict[@]}" corpus "$root/fuzz/corpus/$f" >"$work/log" 2>&1); then
        tail -n 60 "$work/log" >&2
        failed+=("$f")
    else
        grep -E '^Done' "$work/log" || true
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "run-fuzzers: these failed: ${failed[*]} (their inputs are in $build/fuzz/NAME.work/)" >&2
    exit 1
fi
echo "run-fuzzers: ${#fuzzers[@]} fuzzers ran ${seconds} s each without a fault"
