#!/usr/bin/env bash
# Pictures of the report dialog (save and print modes) under a virtual X
# server, and the first page of a printed report rendered from its PDF:
# docs/screenshots/report-*.png. Needs xvfb-run and pdftoppm (poppler-utils).
#   tests/report/report_screenshots.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target report_screenshots
out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" env QT_QPA_PLATFORM=xcb \
  "$build/tests/report/report_screenshots" "$work"
cp "$work/report-save-dialog.png" "$work/report-print-dialog.png" "$out/"
pdftoppm -png -r 110 -f 1 -l 1 -singlefile "$work/report-printed.pdf" "$out/report-printed"
echo "wrote $out/report-printed.png"
