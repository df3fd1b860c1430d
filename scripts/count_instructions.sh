#!/usr/bin/env bash
# Instructions per iteration of benchmark cases, counted by callgrind inside
# each case's timed loop: the figure to compare two builds by where timings
# wander from run to run. The count_* programs are built beside the bench_*
# ones in a build without sanitizers when valgrind's headers are there.
#
#   scripts/count_instructions.sh BUILD PROGRAM ITERATIONS [CASE...]
#
# PROGRAM is a bench/*.cpp name (keystroke, buffer, save, ...); without a
# CASE, every case of it. Prints "CASE INSTRUCTIONS" a line. ITERATIONS
# should make the loop outweigh a case's first iteration; a case that
# loads 8 MiB each iteration needs only a few.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD PROGRAM ITERATIONS [CASE...]" >&2
  exit 2
fi
program="$1/bench/count_$2"
iterations="$3"
shift 3
[ -x "$program" ] || { echo "$0: no $program; build it in a build with valgrind's headers" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "$0: valgrind is needed" >&2; exit 1; }
cases=("$@")
[ ${#cases[@]} -gt 0 ] || mapfile -t cases < <("$program")
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for name in "${cases[@]}"; do
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$program" "$name" "$iterations" >/dev/null 2>&1
  total="$(awk '/^(summary|totals):/ {print $2; exit}' "$out")"
  [ -n "$total" ] || { echo "$0: $name did not run" >&2; exit 1; }
  echo "$name $((total / iterations))"
done
