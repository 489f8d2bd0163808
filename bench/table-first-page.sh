#!/usr/bin/env bash
# The first page of an analysed table of a million rows, as a table tab opens it (the table's
# description, its estimate and the page, through TableTabStore), side by side with psql
# running the same page statement. Prints the median wall time and peak memory of each whole
# process over RUNS runs (the programs run in turn, so a busy machine slows them alike), then
# the in-process times: the store's activate() to the loaded page against the statement alone
# as psql's \timing reports it. The program's start-up alone (the libraries the core links) is
# measured too: it is paid once per application launch, not per table tab.
#
# Usage: bench/table-first-page.sh BUILD_DIR [ENV_FILE]
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release,
#              pelidor_table_first_page built
#   ENV_FILE   the env file of scripts/test-services.sh (default: the PG* variables already set)
# Environment: RUNS (default 7), PGSSLMODE (default require against the TLS cluster of ENV_FILE).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR [ENV_FILE]}
PAGE="$BUILD/bin/pelidor_table_first_page"
[ -x "$PAGE" ] || { echo "missing $PAGE (build the pelidor_table_first_page target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
if [ -n "${2:-}" ]; then
  test_services_env "$2" tls
fi
RUNS=${RUNS:-7}

# The same table as the store's server tests make (tests/core/tabletab).
if [ "$(psql -X -q -At -c "SELECT to_regclass('pelidor_fixture.million_rows') IS NULL")" = t ]; then
  echo "making pelidor_fixture.million_rows ..."
  psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
CREATE SCHEMA IF NOT EXISTS pelidor_fixture;
CREATE TABLE pelidor_fixture.million_rows (id bigint PRIMARY KEY, label text NOT NULL,
  amount numeric(12,2), created timestamptz NOT NULL);
INSERT INTO pelidor_fixture.million_rows SELECT g, 'row ' || g, g * 1.25,
  timestamptz '2024-01-01 00:00:00+00' + g * interval '1 second' FROM generate_series(1, 1000000) g;
VACUUM ANALYZE pelidor_fixture.million_rows;
SQL
fi

TIMES=$(mktemp); ERRORS=$(mktemp)
trap 'rm -f "$TIMES" "$ERRORS"' EXIT

# compare PAGE_SIZE SQL: the store and psql run in turn, so that both meet the same load
compare() {
  local size=$1 sql=$2 store=() aligned=() unaligned=() inner=() statement=() out
  for ((i = 0; i < RUNS; i++)); do
    store+=("$(timed "$PAGE" --page-size "$size" pelidor_fixture million_rows)")
    aligned+=("$(timed psql -X -q -c "$sql")")
    unaligned+=("$(timed psql -X -q -A -t -c "$sql")")
    out=$("$PAGE" --page-size "$size" pelidor_fixture million_rows)
    inner+=("$(echo "$out" | sed -E 's/.*first-page ([0-9.]+) s.*/\1/')")
    out=$(psql -X -q -c '\timing on' -c "$sql" | sed -nE 's/^Time: ([0-9.]+) ms.*/\1/p')
    statement+=("$(echo "$out / 1000" | bc -l)")
  done
  report "  pelidor_table_first_page" "${store[@]}"
  report "  psql -c (aligned output)" "${aligned[@]}"
  report "  psql -At -c (unaligned output)" "${unaligned[@]}"
  printf '  in process: store activate() to loaded page %.3f s, psql \\timing of the statement %.3f s\n' \
    "$(printf '%s\n' "${inner[@]}" | median)" "$(printf '%s\n' "${statement[@]}" | median)"
}

# report LABEL "SECONDS KIB"...: the medians
report() {
  local label=$1; shift
  local t m
  t=$(printf '%s\n' "$@" | cut -d' ' -f1 | median)
  m=$(printf '%s\n' "$@" | cut -d' ' -f2 | median)
  printf '%-56s %8.3f s %8.1f MiB\n' "$label" "$t" "$(echo "$m / 1024" | bc -l)"
}

echo "server $PGHOST:$PGPORT sslmode=$PGSSLMODE, median of $RUNS runs"
startup=()
for ((i = 0; i < RUNS; i++)); do startup+=("$(timed "$PAGE" --start-only)"); done
report "start-up alone (pelidor_table_first_page --start-only)" "${startup[@]}"
for size in 300 2000; do
  SQL=$("$PAGE" --print-sql --page-size "$size" pelidor_fixture million_rows)
  echo "page size $size: $SQL"
  compare "$size" "$SQL"
done
