#!/usr/bin/env bash
# Start-up under Xvfb as a user lives it: from exec to the saved connections listed, the first
# connection's 50 restored tabs shown once its row is clicked, and the event loop answering,
# for the program (pelidor_startup_probe: the program's own start-up, watched from inside) over
# 100 saved connections and a 50-tab session, and for a bare Qt main window (Qt's own floor);
# alternating runs, medians. Further BUILD_DIRs (e.g. an older commit's build) join the rounds.
#
# Usage: bench/startup.sh BUILD_DIR [ROUNDS] [OTHER_BUILD_DIR...]
#        (each BUILD_DIR configured with -DPELIDOR_BUILD_BENCH=ON)
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-21}
shift $(($# < 2 ? $# : 2))
builds=("$build")
for other in "$@"; do
  builds+=("$(cd "$other" && pwd)")
done
for b in "${builds[@]}"; do
  cmake --build "$b" --target pelidor_startup_probe >/dev/null
done
cmake --build "$build" --target pelidor_bare_window pelidor_startup_time pelidor_startup_home >/dev/null
scratch=$(mktemp -d)
home_pid=
cleanup() {
  [ -z "$home_pid" ] || kill "$home_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/bare" "$scratch/run"
chmod 700 "$scratch/run"
# The home's connections name a port that this program holds and never answers.
"$build/bin/pelidor_startup_home" "$scratch/home" >"$scratch/home.out" &
home_pid=$!
until grep -q ready "$scratch/home.out" 2>/dev/null; do
  kill -0 "$home_pid" 2>/dev/null || { echo "pelidor_startup_home failed" >&2; exit 1; }
  sleep 0.1
done
# No session bus: start-up must not wait on one.
common="XDG_RUNTIME_DIR=$scratch/run,DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus"
programs=("$common,HOME=$scratch/bare,$build/bin/pelidor_bare_window")
for b in "${builds[@]}"; do
  programs+=("$common,HOME=$scratch/home,$b/bin/pelidor_startup_probe")
done
"$build/bin/pelidor_startup_time" "$rounds" "${programs[@]}"
