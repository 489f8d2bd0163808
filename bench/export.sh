#!/usr/bin/env bash
# Exports a 1,000,000-row table (int, text, numeric, timestamptz, bytea) through the export
# runner and through psql's \copy, and prints the whole-process wall time and peak memory of
# each (the median of RUNS runs).
#
# Usage: bench/export.sh BUILD_DIR [ENV_FILE]
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release, pelidor_export_file built
#   ENV_FILE   the env file of scripts/test-services.sh (default: the PG* variables already set)
# Environment: RUNS (default 5), PGSSLMODE (default disable against the plain cluster of ENV_FILE).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR [ENV_FILE]}
EXPORT="$BUILD/bin/pelidor_export_file"
[ -x "$EXPORT" ] || { echo "missing $EXPORT (build the pelidor_export_file target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
if [ -n "${2:-}" ]; then
  test_services_env "$2" plain
fi
RUNS=${RUNS:-5}
OUT=$(mktemp -d)
TABLE=bench_export.numbers
trap 'rm -rf "$OUT"; psql -X -q -c "DROP SCHEMA IF EXISTS bench_export CASCADE" >/dev/null' EXIT

psql -X -q -v ON_ERROR_STOP=1 >/dev/null <<SQL
DROP SCHEMA IF EXISTS bench_export CASCADE;
CREATE SCHEMA bench_export;
CREATE TABLE $TABLE AS
  SELECT g AS id, 'label ' || g AS label, (g * 1.5)::numeric AS amount,
         timestamptz '2024-01-01 00:00:00+00' + g * interval '1.25 second' AS at,
         decode(md5(g::text), 'hex') AS digest
  FROM generate_series(1, 1000000) g;
ALTER TABLE $TABLE ADD PRIMARY KEY (id);
VACUUM ANALYZE $TABLE;
SQL

# The commands run in rounds, each once per round, so a change in the machine's load touches all
# of them alike; each line shows the median and the fastest wall time and the median peak RSS
# over RUNS rounds (on a busy machine the fastest round says most about the program itself).
LABELS=(
  "psql \\copy table TO … CSV HEADER"
  "pelidor CSV, table"
  "psql \\copy (SELECT … ORDER BY id) TO … CSV HEADER"
  "pelidor CSV, query SELECT * … ORDER BY id"
  "pelidor JSON (pretty), table"
  "pelidor SQL INSERT (100 rows each), table"
)
# command I: sets CMD to the command line of entry I, writing to $OUT/I
command() {
  case $1 in
    0) CMD=(psql -X -q -c "\\copy $TABLE TO '$OUT/$1' WITH (FORMAT csv, HEADER)") ;;
    1) CMD=("$EXPORT" csv table "$TABLE" "$OUT/$1") ;;
    2) CMD=(psql -X -q -c "\\copy (SELECT * FROM $TABLE ORDER BY id) TO '$OUT/$1' WITH (FORMAT csv, HEADER)") ;;
    3) CMD=("$EXPORT" csv query "SELECT * FROM $TABLE ORDER BY id" "$OUT/$1") ;;
    4) CMD=("$EXPORT" json table "$TABLE" "$OUT/$1") ;;
    5) CMD=("$EXPORT" sql table "$TABLE" "$OUT/$1") ;;
  esac
}
declare -A TIMES RSS
for ((round = 0; round < RUNS; round++)); do
  for i in "${!LABELS[@]}"; do
    command "$i"
    if ! /usr/bin/time -o "$OUT/time" -f '%e %M' "${CMD[@]}" >/dev/null 2>"$OUT/stderr"; then
      echo "failed: ${LABELS[$i]}" >&2; cat "$OUT/stderr" >&2; exit 1
    fi
    out=$(tail -n1 "$OUT/time")
    TIMES[$i]+="${out% *} "; RSS[$i]+="${out#* } "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"; }
fastest() { tr ' ' '\n' | grep . | sort -n | head -n1; }

echo "server $PGHOST:$PGPORT sslmode=$PGSSLMODE, $RUNS rounds: median wall time (fastest), median peak RSS, file size"
echo "1,000,000 rows (int, text, numeric, timestamptz, bytea):"
for i in "${!LABELS[@]}"; do
  printf '  %-56s %6.2f s (%5.2f s) %6.1f MiB %7.1f MB\n' "${LABELS[$i]}" "$(echo "${TIMES[$i]}" | median)" \
    "$(echo "${TIMES[$i]}" | fastest)" \
    "$(echo "$(echo "${RSS[$i]}" | median) / 1024" | bc -l)" "$(echo "$(stat -c %s "$OUT/$i") / 1000000" | bc -l)"
done
