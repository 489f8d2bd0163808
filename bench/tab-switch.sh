#!/usr/bin/env bash
# "Next Tab" in a workspace of 50 loaded table tabs: the time from the strip's change to the next
# tab's content painted, offscreen (median, 90th percentile and slowest of ROUNDS switches, and
# the GUI thread's CPU time per switch, which a busy machine inflates less).
#
# Usage: bench/tab-switch.sh BUILD_DIR [ENV_FILE]
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON, pelidor_tab_switch built
#   ENV_FILE   the env file of scripts/test-services.sh (default: the PG* variables already set)
# Environment: ROUNDS (default 200), PGSSLMODE (default require against the TLS cluster).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR [ENV_FILE]}
SWITCH="$BUILD/bin/pelidor_tab_switch"
[ -x "$SWITCH" ] || { echo "missing $SWITCH (build the pelidor_tab_switch target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
if [ -n "${2:-}" ]; then
  test_services_env "$2" tls
fi
QT_QPA_PLATFORM=offscreen "$SWITCH" "${ROUNDS:-200}"
echo "the tab area alone (a label for each table tab):"
QT_QPA_PLATFORM=offscreen "$SWITCH" "${ROUNDS:-200}" --plain
