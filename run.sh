#!/usr/bin/env bash
# Sets up, builds a release binary and starts tarvo with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVO_TESTS=OFF >/dev/null
cmake --build "$here/build/release" --target tarvo >/dev/null
exec "$here/build/release/src/tarvo" "$@"
