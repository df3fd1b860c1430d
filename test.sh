#!/usr/bin/env bash
# Sets up, builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# with g++, builds and checks the Debian package from a Release build, runs
# every fuzz target for a short while (TARVO_FUZZ_SECONDS each, default 20;
# 0 skips them), then every test through CTest, whose summary comes last.
# The exit status is the suite's.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fuzz_seconds="${TARVO_FUZZ_SECONDS:-20}"
if [ "$fuzz_seconds" != 0 ]; then export TARVO_WITH_FUZZ=1; fi
"$here/scripts/setup.sh"
build="$here/build/test"
# CXX is read only when the directory is configured the first time.
CXX=g++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON >/dev/null
cmake --build "$build"
"$here/scripts/check_package.sh"
fuzz_status=0
if [ "$fuzz_seconds" != 0 ]; then
  # A smoke run on a copy of the corpus, so the tree stays as it is.
  "$here/fuzz.sh" --scratch "$fuzz_seconds" || fuzz_status=$?
fi
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
if [ "$fuzz_status" != 0 ]; then
  echo "test.sh: a fuzz target failed (status $fuzz_status); see its log above" >&2
fi
exit "$fuzz_status"
