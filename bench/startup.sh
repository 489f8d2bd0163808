#!/usr/bin/env bash
# Start-up from outside under Xvfb: exec to a mapped "pelidor" window, for the program with 100
# saved connections and a 50-tab session, and for a bare Qt main window built beside it (Qt's own
# floor); alternating runs, medians.
#
# Usage: bench/startup.sh BUILD_DIR [ROUNDS]   (BUILD_DIR configured with -DPELIDOR_BUILD_BENCH=ON)
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-21}
cmake --build "$build" --target pelidor pelidor_bare_window pelidor_startup_time pelidor_startup_home >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/bare" "$scratch/run"
chmod 700 "$scratch/run"
"$build/bin/pelidor_startup_home" "$scratch/home"
# No session bus: start-up must not wait on one.
common="XDG_RUNTIME_DIR=$scratch/run,DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus"
"$build/bin/pelidor_startup_time" "$rounds" \
  "$common,HOME=$scratch/bare,$build/bin/pelidor_bare_window" \
  "$common,HOME=$scratch/home,$build/bin/pelidor"
