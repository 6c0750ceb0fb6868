#!/usr/bin/env bash
# Pictures of the library window at 96 dpi and at twice the scale, under a
# virtual X server: docs/screenshots/library-*.png; the tool bar at each edge,
# the drop menu and the Confirm Delete and Properties dialogs at 96 dpi:
# toolbar-*.png, dropmenu.png, confirm-delete.png, properties-*.png.
#   tools/screenshots.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target library_screenshots library_action_screenshots
out=docs/screenshots
mkdir -p "$out"
run() {
  xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" env QT_QPA_PLATFORM=xcb "$@"
}
run "$build/tests/manager/library_screenshots" "$out" ""
run env QT_SCALE_FACTOR=2 "$build/tests/manager/library_screenshots" "$out" "-2x"
run "$build/tests/manager/library_action_screenshots" "$out"
