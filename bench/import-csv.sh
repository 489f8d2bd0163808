#!/usr/bin/env bash
# Appends a 1,000,000-row CSV file (about 100 MB) to a table through the import runner and through
# psql's \copy, and prints the whole-process wall time and peak memory of each (the median of
# RUNS runs, the table emptied before each) and the import's rate as a share of \copy's.
#
# Usage: bench/import-csv.sh BUILD_DIR [ENV_FILE]
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release, pelidor_import_csv built
#   ENV_FILE   the env file of scripts/test-services.sh (default: the PG* variables already set)
# Environment: RUNS (default 3), ROWS (default 1000000), PGSSLMODE (default disable against the
# plain cluster of ENV_FILE).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR [ENV_FILE]}
IMPORT="$BUILD/bin/pelidor_import_csv"
[ -x "$IMPORT" ] || { echo "missing $IMPORT (build the pelidor_import_csv target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
if [ -n "${2:-}" ]; then
  test_services_env "$2" plain
fi
RUNS=${RUNS:-3}
ROWS=${ROWS:-1000000}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"; psql -X -q -c "DROP SCHEMA IF EXISTS import_bench CASCADE" >/dev/null 2>&1 || true' EXIT

COLUMNS="id bigint, name text, amount double precision, at timestamptz, active boolean, note text"
psql -X -q -v ON_ERROR_STOP=1 <<SQL >/dev/null
DROP SCHEMA IF EXISTS import_bench CASCADE;
CREATE SCHEMA import_bench;
CREATE TABLE import_bench.copied ($COLUMNS);
CREATE TABLE import_bench.imported ($COLUMNS);
SQL
CSV="$WORK/rows.csv"
psql -X -q -v ON_ERROR_STOP=1 -c "\\copy (SELECT g AS id, md5(g::text) AS name, g * 1.25 AS amount,
  timestamptz '2024-01-01 00:00:00+00' + g * interval '1 second' AS at, g % 2 = 0 AS active,
  'note ' || g || ', \"quoted\"' AS note FROM generate_series(1, $ROWS) g) TO '$CSV' WITH (FORMAT csv, HEADER)"

# measure LABEL TABLE COMMAND...: median wall seconds and peak RSS (MiB) over RUNS runs
measure() {
  local label=$1 table=$2; shift 2
  local times=() rss=() out
  for ((i = 0; i < RUNS; i++)); do
    psql -X -q -c "TRUNCATE import_bench.$table" >/dev/null
    out=$( { /usr/bin/time -f '%e %M' "$@" >/dev/null; } 2>&1 | tail -n1 )
    times+=("${out% *}"); rss+=("${out#* }")
  done
  local t m
  t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")
  m=$(printf '%s\n' "${rss[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")
  printf '%-36s %8.2f s %8.1f MiB %10.0f rows/s\n' "$label" "$t" "$(echo "$m / 1024" | bc -l)" \
    "$(echo "$ROWS / $t" | bc -l)"
  LAST=$t
}

echo "server $PGHOST:$PGPORT sslmode=$PGSSLMODE, $ROWS rows, $(du -m "$CSV" | cut -f1) MB, median of $RUNS runs"
measure "psql \\copy ... CSV HEADER" copied psql -X -q -c "\\copy import_bench.copied FROM '$CSV' WITH (FORMAT csv, HEADER)"
COPY=$LAST
measure "pelidor_import_csv (append)" imported "$IMPORT" "$CSV" import_bench imported
IMPORTED=$LAST
printf 'import rate / \\copy rate: %.2f\n' "$(echo "$COPY / $IMPORTED" | bc -l)"
echo "rows loaded: copied $(psql -X -At -c 'SELECT count(*) FROM import_bench.copied'), imported $(psql -X -At -c 'SELECT count(*) FROM import_bench.imported')"
