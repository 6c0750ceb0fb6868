#!/usr/bin/env bash
# Pictures of the library window at 96 dpi and at twice the scale, under a
# virtual X server: docs/screenshots/library-*.png; the tool bar at each edge,
# the drop menu and the Confirm Delete and Properties dialogs at 96 dpi:
# toolbar-*.png, dropmenu.png, confirm-delete.png, properties-*.png.
#   tools/screenshots.sh [build directory]
# The Properties dialogs show where the library lives. Where the system
# allows a private mount namespace (unshare), the library is made in
# /home/user/Downloads/Fetchmoor on a private tmpfs hiding the real /home for
# that one program, so the pictures show a usual place; otherwise it stays
# in a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target library_screenshots library_action_screenshots
out=docs/screenshots
mkdir -p "$out"
# run <screen size> <command...>: on a fresh virtual X server at 96 dpi; the
# screen is larger than the window, also at twice the scale.
run() {
  local screen=$1
  shift
  xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" env QT_QPA_PLATFORM=xcb "$@"
}
run 1920x1200 "$build/tests/manager/library_screenshots" "$out" ""
run 3840x2400 env QT_SCALE_FACTOR=2 "$build/tests/manager/library_screenshots" "$out" "-2x"
run 1920x1200 "$build/tests/manager/library_screenshots" "$out" "-dark" dark
run 3840x2400 env QT_SCALE_FACTOR=2 "$build/tests/manager/library_screenshots" "$out" "-dark-2x" dark

shown_root=/home/user/Downloads/Fetchmoor
if unshare -rm true 2>/dev/null; then
  # Inside: mapped to root of a user namespace, with its own /home.
  abs_out=$(realpath "$out")
  abs_prog=$(realpath "$build/tests/manager/library_action_screenshots")
  unshare -rm bash -c '
    set -euo pipefail
    mount -t tmpfs tmpfs /home
    mkdir -p "$3"
    xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" env QT_QPA_PLATFORM=xcb "$1" "$2" "$3"
  ' screenshots "$abs_prog" "$abs_out" "$shown_root"
else
  echo "no private mount namespace: the Properties pictures show a temporary path" >&2
  run 1920x1200 "$build/tests/manager/library_action_screenshots" "$out"
fi
