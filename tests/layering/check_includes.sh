#!/bin/sh
# The layers of src/ as a rule: a file may include its own folder and the
# folders listed for it, nothing else of the project. The terminal's rooms
# go by their own rows, and input and frame, which work in memory alone,
# include no system header (<x.h>, <sys/...>) through which an OS call
# would come.
#
#   check_includes.sh SRC_DIR
set -eu
src="$1"

allowed() {
  case "$1" in
    base) echo "" ;;
    unicode) echo "base" ;;
    document | cli) echo "base unicode" ;;
    term/input) echo "base unicode" ;;
    term/frame) echo "base unicode term/input" ;;
    term/tty) echo "base unicode term/input term/frame" ;;
    text) echo "base unicode document" ;;
    editor) echo "base unicode document term text" ;;
    app) echo "base unicode document term text editor" ;;
    main) echo "any" ;;
    *) return 1 ;;
  esac
}

# The room of a path below src/, or of an include's "X/...".
room() {
  case "$1" in
    term/*/*) echo "$1" | cut -d/ -f1-2 ;;
    */*) echo "${1%%/*}" ;;
    *) echo main ;;
  esac
}

status=0
cd "$src"
for file in $(find . -name '*.cpp' -o -name '*.hpp' | sed 's#^\./##' | sort); do
  from="$(room "$file")"
  if ! rules="$(allowed "$from")"; then
    echo "$file: no rule for the folder $from" >&2
    status=1
    continue
  fi
  for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file"); do
    to="$(room "$included")"
    ok=0
    for rule in "$from" $rules; do
      case "$rule" in
        any | "$to" | "${to%%/*}") ok=1 ;;
      esac
    done
    if [ "$ok" = 0 ]; then
      echo "$file: $from may not include \"$included\"" >&2
      status=1
    fi
  done
  case "$from" in
    term/input | term/frame)
      if grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(sys/.*\|.*\.h\)>' "$file" >&2; then
        echo "$file: $from makes no OS call, so includes no system header" >&2
        status=1
      fi
      ;;
  esac
done
exit "$status"
