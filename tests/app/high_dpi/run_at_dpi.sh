#!/usr/bin/env bash
# Runs a Qt program on a virtual X server whose resources say Xft.dpi: <dpi>,
# as a desktop set to 200 % or 150 % does; Qt's xcb plugin reads it when it
# connects and scales every window by dpi / 96.
# Usage: run_at_dpi.sh <dpi> <program> [arguments]...
# Exits with 77 (skipped) when Xvfb or xrdb is not installed.
set -uo pipefail
dpi=$1
shift

# shellcheck source-path=SCRIPTDIR source=../../support/display_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../support/display_test.sh"
require_tools test.txt Xvfb xrdb
start_x_server 1600x1200x24 "$dpi"

mkdir -m 700 "$work/runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" "$@"
