#!/usr/bin/env bash
# A read's round trips and time in a SQL tab over a slow link, against psql. A proxy
# (bench/delay-proxy.py) holds each direction DELAY ms (25: a 50 ms round trip, an ordinary SSH
# tunnel to a cloud server). pelidor_sql_run runs a statement, then the measured one on the same
# warm session (a SQLEditorStore, as a SQL tab runs it); psql runs the measured one twice with
# \timing and the second is taken. Cases: SELECT 1, and a 10-row table with a key read again,
# each outside and inside a transaction block. The proxy counts the round trips: the SQL tab's
# session's while the measured statement ran, and one statement's of psql (two runs less one).
# Medians of RUNS runs.
#
# Usage: bench/round-trips.sh BUILD_DIR ENV_FILE
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release, pelidor_sql_run built
#   ENV_FILE   the env file of scripts/test-services.sh (its plain cluster is used)
# Environment: RUNS (default 5), DELAY (default 25, milliseconds each way), PORT (default 25432,
# where the proxy listens).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR ENV_FILE}
RUN="$BUILD/bin/pelidor_sql_run"
[ -x "$RUN" ] || { echo "missing $RUN (build the pelidor_sql_run target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
test_services_env "${2:?usage: $0 BUILD_DIR ENV_FILE}" plain
RUNS=${RUNS:-5}
DELAY=${DELAY:-25}
PORT=${PORT:-25432}

SCRATCH=$(mktemp -d)
LOG=$SCRATCH/round-trips
python3 "$(dirname "$0")/delay-proxy.py" "$PORT" "$PGHOST" "$PGPORT" "$LOG" "$DELAY" &
PROXY=$!
trap 'kill "$PROXY" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
DROP TABLE IF EXISTS round_trip_rows;
CREATE TABLE round_trip_rows (id int PRIMARY KEY, note text);
INSERT INTO round_trip_rows SELECT g, 'row ' || g FROM generate_series(1, 10) g;
SQL
export PGHOST=127.0.0.1 PGPORT=$PORT
for ((i = 0; i < 100; i++)); do
  psql -X -q -c '' >/dev/null 2>&1 && break
  sleep 0.1
done

# flights FROM TO: the round trips of the connection that made the most in that time.
flights() {
  awk -v from="$1" -v to="$2" '$2 >= from && $2 <= to { n[$1]++ } END { m = 0; for (c in n) if (n[c] > m) m = n[c]; print m }' "$LOG"
}

# psql_ms BLOCK SQL: psql's \timing of the second of two runs of SQL, in milliseconds.
psql_ms() {
  local open='' close=''
  if [ "$1" = block ]; then open='BEGIN;'; close='ROLLBACK;'; fi
  printf '%s\n\\timing on\n%s;\n%s;\n%s\n' "$open" "$2" "$2" "$close" | psql -X -q \
    | sed -nE 's/^Time: ([0-9.]+) ms.*/\1/p' | sed -n 2p
}

# psql_trips BLOCK SQL: the round trips of one statement of psql's.
psql_trips() {
  local open='' close='' before once
  if [ "$1" = block ]; then open='BEGIN;'; close='ROLLBACK;'; fi
  before=$(wc -l <"$LOG")
  printf '%s\n%s;\n%s\n' "$open" "$2" "$close" | psql -X -q >/dev/null
  once=$(($(wc -l <"$LOG") - before))
  before=$(wc -l <"$LOG")
  printf '%s\n%s;\n%s;\n%s\n' "$open" "$2" "$2" "$close" | psql -X -q >/dev/null
  echo $(($(wc -l <"$LOG") - before - once))
}

TABLE="SELECT * FROM round_trip_rows"
echo "round trip ${DELAY} ms each way through bench/delay-proxy.py, median of $RUNS runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-38s %14s %12s %14s %12s\n' "" "SQL tab" "round trips" "psql" "round trips"
while IFS='|' read -r name block first measured; do
  times=() trips=() psqls=()
  for ((i = 0; i < RUNS; i++)); do
    out=$("$RUN" "$first" "$measured")
    times+=("$(echo "$out" | sed -E 's/.* next ([0-9.]+) s.*/\1/')")
    read -r from to < <(echo "$out" | sed -E 's/.* window ([0-9.]+) ([0-9.]+).*/\1 \2/')
    trips+=("$(flights "$from" "$to")")
    psqls+=("$(psql_ms "$block" "$measured")")
  done
  printf '  %-38s %12.3f s %12s %12.3f s %12s\n' "$name" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${trips[@]}" | median)" \
    "$(echo "$(printf '%s\n' "${psqls[@]}" | median) / 1000" | bc -l)" "$(psql_trips "$block" "$measured")"
done <<CASES
SELECT 1, no block|none|SELECT 1|SELECT 1
SELECT 1 in a block|block|BEGIN; SELECT 1|SELECT 1
10-row table read again, no block|none|$TABLE|$TABLE
10-row table read again, in a block|block|BEGIN; $TABLE|$TABLE
CASES
PGHOST=$PELIDOR_TEST_PG_HOST PGPORT=$PELIDOR_TEST_PG_PLAIN_PORT psql -X -q -c 'DROP TABLE round_trip_rows'
