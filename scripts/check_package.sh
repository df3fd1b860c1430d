#!/usr/bin/env bash
# Builds the Release configuration and its Debian package (build/rel) with
# Debian's build flags, then checks the package: lintian finds no error and
# no warning; it holds the files it should, the compressed ones reproducible;
# it declares the libraries it needs and its copyright names each library the
# binary links, and GCC's runtime linked in with its licence and exception; the binary it holds runs from an extracted copy; installing
# it into a scratch root offers tarvo as the `editor` alternative, an upgrade
# keeps the administrator's choice, and removing it withdraws the offer.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/rel"

# The flags a Debian build uses, hardening included. Given on the command
# line, as the cache would otherwise keep those of the first configure.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(cd "$here" && dpkg-buildflags --get CPPFLAGS) $(cd "$here" && dpkg-buildflags --get CXXFLAGS)"
ldflags="$(cd "$here" && dpkg-buildflags --get LDFLAGS)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARVO_TESTS=OFF -DTARVO_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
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

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

command -v lintian >/dev/null || fail "no lintian; scripts/setup.sh installs it"
# Errors and warnings fail; the finer notes are shown for a person to weigh.
# Its complaint about running as root says nothing about the package. It
# leaves temporary files behind, so they go to the scratch directory.
if ! lint="$(TMPDIR="$scratch" lintian --display-info --pedantic --fail-on error,warning "$deb" 2>&1)"; then
  echo "$lint" >&2
  fail "lintian reports an error or a warning"
fi
lint="$(grep -v '^running with root privileges' <<<"$lint" || true)"
[ -z "$lint" ] || echo "$lint"

contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
for file in ./usr/bin/tarvo ./usr/share/man/man1/tarvo.1.gz ./usr/share/doc/tarvo/README.md \
            ./usr/share/doc/tarvo/copyright ./usr/share/doc/tarvo/changelog.gz; do
  grep -qx -- "$file" <<<"$contents" || fail "no $file in the package"
done

depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libnettle8 libutf8proc; do
  grep -q -- "$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done

extracted="$scratch/extracted"
dpkg-deb --extract "$deb" "$extracted"
version="$(dpkg-deb --field "$deb" Version)"
shown="$("$extracted/usr/bin/tarvo" --version)"
[ "$shown" = "tarvo $version" ] || fail "the packaged binary says \"$shown\", not \"tarvo $version\""

# The same text always gives the same bytes: no file name, no time stamp.
doc="$extracted/usr/share/doc/tarvo"
cmp -s <(gzip -9n -c "$here/doc/tarvo.1") "$extracted/usr/share/man/man1/tarvo.1.gz" ||
  fail "the man page is not doc/tarvo.1 compressed with gzip -9n"
cmp -s <(gzip -9n -c "$here/packaging/deb/changelog") "$doc/changelog.gz" ||
  fail "the changelog is not packaging/deb/changelog compressed with gzip -9n"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
logged="$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)"
[ "$logged" = "$version" ] || fail "the changelog's latest entry is $logged, the package is $version"

# A library linked and not named, or named and no longer linked, is a
# licence the copyright file gets wrong.
# The dynamic loader (ld-linux*, needed by the statically linked C++
# runtime's thread-local storage) is the C library's, named with it.
linked="$(objdump -p "$extracted/usr/bin/tarvo" | awk '$1 == "NEEDED" && $2 !~ /^ld-linux/ {print $2}' |
  sort -u)"
named="$(grep -o 'lib[[:alnum:]_+-]*\.so\.[0-9]*' "$doc/copyright" | sort -u)"
[ "$linked" = "$named" ] ||
  fail "the copyright file names $(tr '\n' ' ' <<<"$named")but the binary links $(tr '\n' ' ' <<<"$linked")"
# GCC's C++ runtime is inside the binary: the copyright file names it with
# the exception that lets it be.
if grep -Eq 'libstdc\+\+|libgcc' <<<"$linked"; then
  fail "the binary links GCC's runtime dynamically: $(tr '\n' ' ' <<<"$linked")"
fi
grep -q 'License: GPL-3+ with GCC-exception-3.1' "$doc/copyright" &&
  grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$doc/copyright" ||
  fail "the copyright file does not name GCC's runtime with its licence and exception"

# A scratch root with an empty package database: the machine's own
# alternatives stay as they are, and no root is needed. Its scripts run
# outside a chroot, with the root in DPKG_ROOT, which update-alternatives
# follows.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
: >"$root/var/lib/dpkg/status"
in_root() {
  local log="$scratch/dpkg.log"
  dpkg --root="$root" --log="$root/var/log/dpkg.log" --force-script-chrootless \
    --force-depends --force-not-root "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "dpkg $* failed"; }
}
alternatives() { update-alternatives --root "$root" "$@"; }

in_root --install "$deb"
query="$(alternatives --query editor)" || fail "installed, it offers no editor alternative"
grep -qx 'Alternative: /usr/bin/tarvo' <<<"$query" || fail "the editor alternatives do not list tarvo: $query"
grep -qx ' editor.1.gz /usr/share/man/man1/tarvo.1.gz' <<<"$query" ||
  fail "the editor man page is not tarvo's: $query"
[ -f "$root/usr/share/man/man1/tarvo.1.gz" ] || fail "the editor man page points at no file"
# The links are absolute, meant for inside the root: followed one at a time.
[ "$(readlink "$root/usr/bin/editor")" = /etc/alternatives/editor ] &&
  [ "$(readlink "$root/etc/alternatives/editor")" = /usr/bin/tarvo ] ||
  fail "editor does not lead to tarvo in a root that has no other editor"

alternatives --set editor /usr/bin/tarvo >/dev/null || fail "update-alternatives --set editor failed"
in_root --install "$deb"
alternatives --query editor | grep -qx 'Status: manual' ||
  fail "an upgrade lost the administrator's choice of editor"

in_root --remove tarvo
if query="$(alternatives --query editor 2>&1)"; then
  fail "removed, it still offers the editor alternative: $query"
fi
[ ! -e "$root/usr/bin/editor" ] && [ ! -L "$root/usr/bin/editor" ] ||
  fail "removed, it leaves /usr/bin/editor behind"

echo "check_package.sh: $(basename "$deb") passes lintian, offers and withdraws the editor alternative; Depends: $depends"
