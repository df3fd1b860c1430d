#!/usr/bin/env bash
# Sets up, builds a release binary and starts tarvo with the given arguments.
# Says what it does on standard error as it goes; the output of configuring
# and building goes to build/run.log, which it names when something fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build/release"
log="$here/build/run.log"

say() { echo "run.sh: $*" >&2; }

failed() {
  say "$1 failed; the end of its output:"
  tail -n 30 "$log" >&2
  say "the whole output is in $log"
  exit 1
}

# ninja starts each step's line with "[done/total] "; on a terminal the count
# is redrawn in place, elsewhere it is one line per step.
progress() {
  local line count=""
  while IFS= read -r line; do
    # "[0/n]" only checks whether anything needs building.
    [[ $line =~ ^\[([1-9][0-9]*/[0-9]+)\]\  ]] || continue
    count="${BASH_REMATCH[1]}"
    if [ -t 2 ]; then printf '\r  [%s]' "$count" >&2; else echo "  [$count]" >&2; fi
  done
  if [ -z "$count" ]; then
    echo "  up to date" >&2
  elif [ -t 2 ]; then
    echo >&2
  fi
}

say "checking the packages that building tarvo needs"
"$here/scripts/setup.sh"

mkdir -p "$here/build"
: >"$log"
say "configuring the release build in build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF \
      >>"$log" 2>&1 || failed "configuring"

say "building tarvo (the first build takes a few minutes)"
if ! NINJA_STATUS='[%f/%t] ' cmake --build "$build" --target tarvo 2>&1 | tee -a "$log" | progress; then
  failed "building"
fi

say "starting tarvo"
exec "$build/src/tarvo" "$@"
