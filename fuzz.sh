#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs each of them for
# a bounded time (default 60 s each). New inputs are kept in
# fuzz/corpus/<target>/; a fault leaves crash-* (or leak-*, timeout-*) there
# and makes the script fail.
#
#   ./fuzz.sh [seconds]              run every target, then keep in the corpus
#                                    the inputs that cover something
#   ./fuzz.sh --scratch [seconds]    the same on a copy of the corpus (CI)
#
# TARVO_FUZZ_BUILD picks the build directory (default build/fuzz),
# TARVO_FUZZ_CXX the compiler (default clang++-19).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

scratch=0
if [ "${1:-}" = --scratch ]; then
  scratch=1
  shift
fi
seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [--scratch] [seconds]" >&2; exit 2 ;;
esac

TARVO_WITH_FUZZ=1 "$here/scripts/setup.sh"
# Absolute: a target may change its working directory.
build="$(realpath -m "${TARVO_FUZZ_BUILD:-$here/build/fuzz}")"
cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="${TARVO_FUZZ_CXX:-clang++-19}" >/dev/null
cmake --build "$build" -j "$(nproc)"

work="$build/runs"
rm -rf "$work"
mkdir -p "$work"
status=0
for source in "$here"/fuzz/*_fuzz.cpp; do
  target="$(basename "$source" .cpp)"
  name="${target%_fuzz}"
  corpus="$here/fuzz/corpus/$name"
  mkdir -p "$corpus"
  if [ "$scratch" = 1 ]; then
    cp -r "$corpus" "$work/$name-corpus"
    corpus="$work/$name-corpus"
  fi
  dict=()
  [ -f "$here/fuzz/$name.dict" ] && dict=(-dict="$here/fuzz/$name.dict")
  log="$work/$name.log"
  echo "== $target: ${seconds} s"
  if "$build/$target" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$here/fuzz/corpus/$name/" \
      >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/   /'
    grep -E '^#[0-9]+.*DONE' "$log" | tail -1 | sed 's/^/   /'
    if [ "$scratch" = 0 ]; then
      # Keep only inputs that add coverage, so the corpus stays small.
      min="$work/$name-min"
      mkdir -p "$min"
      if "$build/$target" -set_cover_merge=1 "$min" "$corpus" >"$work/$name-merge.log" 2>&1 &&
          [ -n "$(ls -A "$min")" ]; then
        find "$corpus" -maxdepth 1 -type f ! -name 'crash-*' ! -name 'leak-*' \
          ! -name 'timeout-*' ! -name 'oom-*' -delete
        cp -r "$min"/. "$corpus"/
        echo "   corpus: $(find "$corpus" -type f | wc -l) inputs"
      fi
    fi
  else
    status=1
    echo "   FAULT in $target; log: $log" >&2
    grep -E 'ERROR|fault|SUMMARY|Test unit written' "$log" | head -20 >&2 || true
  fi
done
exit "$status"
