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

# Sets rules to what folder $1 may include; fails for a folder with no row.
allowed() {
  case "$1" in
    base) rules="" ;;
    unicode) rules="base" ;;
    document | cli) rules="base unicode" ;;
    term/input) rules="base unicode" ;;
    term/frame) rules="base unicode term/input" ;;
    term/tty) rules="base unicode term/input term/frame" ;;
    text) rules="base unicode document" ;;
    editor) rules="base unicode document term text" ;;
    app) rules="base unicode document term text editor" ;;
    main) rules="any" ;;
    *) return 1 ;;
  esac
}

# Sets room to the folder of a path below src/, or of an include's "X/...";
# no command substitution, which costs a process per include.
room_of() {
  case "$1" in
    term/*/*)
      room="${1#term/}"
      room="term/${room%%/*}"
      ;;
    */*) room="${1%%/*}" ;;
    *) room=main ;;
  esac
}

status=0
cd "$src"
for file in $(find . -name '*.cpp' -o -name '*.hpp' | sed 's#^\./##' | sort); do
  room_of "$file"
  from="$room"
  if ! allowed "$from"; then
    echo "$file: no rule for the folder $from" >&2
    status=1
    continue
  fi
  for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file"); do
    room_of "$included"
    to="$room"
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
