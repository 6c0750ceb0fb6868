#!/usr/bin/env bash
# Fails when a logic source, or the header beside it, includes a Qt header.
set -u
list=$1
srcdir=$2
bad=0
while IFS= read -r src; do
  [ -n "$src" ] || continue
  case "$src" in /*) ;; *) src="$srcdir/$src" ;; esac
  for f in "$src" "${src%.cpp}.h"; do
    [ -f "$f" ] || continue
    if grep -nE '^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/)' "$f"; then
      echo "logic file includes Qt: $f"
      bad=1
    fi
  done
done < "$list"
[ $bad -eq 0 ] && echo "logic files are free of Qt"
exit $bad
