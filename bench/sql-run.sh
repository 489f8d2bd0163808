#!/usr/bin/env bash
# A capped SELECT in a SQL tab against psql with LIMIT: a SQLEditorStore with the row cap 500
# runs a 5,000,000-row SELECT (pelidor_sql_run), psql runs the same SELECT with LIMIT 501;
# whole-process wall time and peak memory, median of RUNS runs, side by side in one run. Then
# the store's own figures: the run until its 500 rows are in, and the next statement on the same
# session right after it (the session must be free at once, not reading the rest).
#
# Usage: bench/sql-run.sh BUILD_DIR [ENV_FILE]
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release, pelidor_sql_run built
#   ENV_FILE   the env file of scripts/test-services.sh (default: the PG* variables already set)
# Environment: RUNS (default 7), PGSSLMODE (default require against the TLS cluster of ENV_FILE).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR [ENV_FILE]}
RUN="$BUILD/bin/pelidor_sql_run"
[ -x "$RUN" ] || { echo "missing $RUN (build the pelidor_sql_run target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
if [ -n "${2:-}" ]; then
  test_services_env "$2" tls
fi
RUNS=${RUNS:-7}

LONG="SELECT g, md5(g::text) FROM generate_series(1, 5000000) g"

TIMES=$(mktemp); ERRORS=$(mktemp)
trap 'rm -f "$TIMES" "$ERRORS"' EXIT

report() {
  local label=$1; shift
  printf '  %-44s %6.2f s wall %7.1f MiB peak\n' "$label" \
    "$(printf '%s\n' "$@" | cut -d' ' -f1 | median)" \
    "$(echo "$(printf '%s\n' "$@" | cut -d' ' -f2 | median) / 1024" | bc -l)"
}

store=() limit=() start=() runs=() nexts=()
for ((i = 0; i < RUNS; i++)); do
  store+=("$(timed "$RUN" --first-only "$LONG")")
  limit+=("$(timed psql -X -q -c "$LONG LIMIT 501")")
  start+=("$(timed psql -X -q -c "SELECT 1")")
  out=$("$RUN" "$LONG")
  runs+=("$(echo "$out" | sed -E 's/.* run ([0-9.]+) s.*/\1/')")
  nexts+=("$(echo "$out" | sed -E 's/.* next ([0-9.]+) s.*/\1/')")
done
echo "server $PGHOST:$PGPORT sslmode=$PGSSLMODE, median of $RUNS runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "500 of 5,000,000 rows:"
report "pelidor_sql_run (cap 500)" "${store[@]}"
report "psql -c ... LIMIT 501" "${limit[@]}"
report "psql -c 'SELECT 1' (start-up and connect)" "${start[@]}"
printf '  in process: run until its 500 rows are in %.3f s, the next statement %.3f s\n' \
  "$(printf '%s\n' "${runs[@]}" | median)" "$(printf '%s\n' "${nexts[@]}" | median)"
