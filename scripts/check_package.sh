#!/usr/bin/env bash
# Builds the Release configuration and its Debian package (build/rel), then
# checks the package: the files it installs, the libraries it declares, and
# that the binary it holds runs from an extracted copy.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/rel"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARVO_TESTS=OFF -DTARVO_BENCH=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/tarvo_*.deb
if ! packed="$(cd "$build" && cpack -G DEB 2>&1)"; then
  echo "$packed" >&2
  exit 1
fi
debs=("$build"/tarvo_*.deb)
deb="${debs[0]}"

fail() {
  echo "check_package.sh: $(basename "$deb"): $*" >&2
  exit 1
}

contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
for file in ./usr/bin/tarvo ./usr/share/man/man1/tarvo.1 ./usr/share/doc/tarvo/README.md; do
  grep -qx -- "$file" <<<"$contents" || fail "no $file in the package"
done

depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libstdc++6 libnettle8 libutf8proc; do
  grep -q -- "$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done

extracted="$(mktemp -d)"
trap 'rm -rf "$extracted"' EXIT
dpkg-deb --extract "$deb" "$extracted"
version="$(dpkg-deb --field "$deb" Version)"
shown="$("$extracted/usr/bin/tarvo" --version)"
[ "$shown" = "tarvo $version" ] || fail "the packaged binary says \"$shown\", not \"tarvo $version\""

echo "check_package.sh: $(basename "$deb") holds the binary, the man page and the README; Depends: $depends"
