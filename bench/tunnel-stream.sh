#!/usr/bin/env bash
# Streams a million rows through the PostgreSQL driver directly and through the SSH tunnel, in
# one run, and prints the wall time and peak memory of each (the median of RUNS runs) and the
# ratio tunnel / direct.
#
# Usage: bench/tunnel-stream.sh BUILD_DIR ENV_FILE
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release, pelidor_stream_rows built
#   ENV_FILE   the env file of scripts/test-services.sh (plain cluster, password sshd)
# Environment: RUNS (default 5).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR ENV_FILE}
STREAM="$BUILD/bin/pelidor_stream_rows"
[ -x "$STREAM" ] || { echo "missing $STREAM (build the pelidor_stream_rows target)" >&2; exit 1; }
# shellcheck disable=SC1090
source "${2:?usage: $0 BUILD_DIR ENV_FILE}"
RUNS=${RUNS:-5}

# The tunnel records the test sshd's host key in a data directory of its own, never the user's.
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/.ssh"
export HOME=$SCRATCH XDG_DATA_HOME=$SCRATCH/data
export PGHOST=$PELIDOR_TEST_PG_HOST PGPORT=$PELIDOR_TEST_PG_PLAIN_PORT PGUSER=$PELIDOR_TEST_PG_USER
export PGPASSWORD=$PELIDOR_TEST_PG_PASSWORD PGDATABASE=$PELIDOR_TEST_PG_DATABASE PGSSLMODE=disable

WIDE="SELECT g, g::text AS label, now() + g * interval '1 second' AS at, (g * 1.5)::numeric AS amount,
  md5(g::text)::uuid AS id, decode(md5(g::text), 'hex') AS digest FROM generate_series(1, 1000000) g"

# median LABEL COMMAND...: prints the median wall seconds and peak RSS (MiB), sets MEDIAN
median() {
  local label=$1; shift
  local times=() rss=() out
  for ((i = 0; i < RUNS; i++)); do
    out=$( { /usr/bin/time -f '%e %M' "$@" >/dev/null; } 2>&1 | tail -n1 )
    times+=("${out% *}"); rss+=("${out#* }")
  done
  MEDIAN=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")
  local m
  m=$(printf '%s\n' "${rss[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")
  printf '%-40s %8.2f s %8.1f MiB\n' "$label" "$MEDIAN" "$(echo "$m / 1024" | bc -l)"
}

echo "1,000,000 rows (int, text, timestamptz, numeric, uuid, bytea), plain cluster, median of $RUNS runs:"
median "  direct" "$STREAM" "$WIDE"
direct=$MEDIAN
median "  through the SSH tunnel" env PELIDOR_BENCH_SSH_HOST="$PELIDOR_TEST_SSH_HOST" \
  PELIDOR_BENCH_SSH_PORT="$PELIDOR_TEST_SSH_PORT" PELIDOR_BENCH_SSH_USER="$PELIDOR_TEST_SSH_USER" \
  PELIDOR_BENCH_SSH_PASSWORD="$PELIDOR_TEST_SSH_PASSWORD" "$STREAM" "$WIDE"
tunnel=$MEDIAN
printf 'ratio tunnel / direct: %.2f\n' "$(echo "$tunnel / $direct" | bc -l)"
