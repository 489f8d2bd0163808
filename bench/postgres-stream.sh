#!/usr/bin/env bash
# Streams rows through the PostgreSQL driver and through psql, and prints the whole-process
# wall time, processor time (user + system) and peak memory of each (the median of RUNS runs).
#
# Usage: bench/postgres-stream.sh BUILD_DIR [ENV_FILE]
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release, pelidor_stream_rows built
#   ENV_FILE   the env file of scripts/test-services.sh (default: the PG* variables already set)
# Environment: RUNS (default 5), PGSSLMODE (default require against the TLS cluster of ENV_FILE).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR [ENV_FILE]}
STREAM="$BUILD/bin/pelidor_stream_rows"
[ -x "$STREAM" ] || { echo "missing $STREAM (build the pelidor_stream_rows target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
if [ -n "${2:-}" ]; then
  test_services_env "$2" tls
fi
RUNS=${RUNS:-5}

WIDE="SELECT g, g::text AS label, now() + g * interval '1 second' AS at, (g * 1.5)::numeric AS amount,
  md5(g::text)::uuid AS id, decode(md5(g::text), 'hex') AS digest FROM generate_series(1, 1000000) g"
LONG="SELECT g, md5(g::text) FROM generate_series(1, 5000000) g"

# measure LABEL COMMAND...: median wall seconds, processor seconds and peak RSS (MiB) over RUNS runs
measure() {
  local label=$1; shift
  local times=() cpus=() rss=() out
  for ((i = 0; i < RUNS; i++)); do
    out=$( { /usr/bin/time -f '%e %U %S %M' "$@" >/dev/null; } 2>&1 | tail -n1 )
    read -r wall user sys peak <<<"$out"
    times+=("$wall"); cpus+=("$(echo "$user + $sys" | bc -l)"); rss+=("$peak")
  done
  local middle=$(( (RUNS + 1) / 2 ))
  local t c m
  t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "${middle}p")
  c=$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "${middle}p")
  m=$(printf '%s\n' "${rss[@]}" | sort -n | sed -n "${middle}p")
  printf '%-52s %8.2f s wall %8.2f s cpu %8.1f MiB\n' "$label" "$t" "$c" "$(echo "$m / 1024" | bc -l)"
}

echo "server $PGHOST:$PGPORT sslmode=$PGSSLMODE, median of $RUNS runs"
echo "1,000,000 rows (int, text, timestamptz, numeric, uuid, bytea):"
measure "  pelidor_stream_rows" "$STREAM" "$WIDE"
measure "  psql -c (aligned output)" psql -X -q -c "$WIDE"
measure "  psql -At -c (unaligned output)" psql -X -q -A -t -c "$WIDE"
measure "  psql -At with FETCH_COUNT 1000" psql -X -q -A -t -v FETCH_COUNT=1000 -c "$WIDE"
echo "first 501 rows of 5,000,000:"
measure "  pelidor_stream_rows --stop-after 501" "$STREAM" --stop-after 501 "$LONG"
measure "  psql -c ... LIMIT 501" psql -X -q -c "$LONG LIMIT 501"
echo "pelidor_stream_rows' own figures:"
echo "  1,000,000 rows:   $("$STREAM" "$WIDE")"
echo "  501 of 5,000,000: $("$STREAM" --stop-after 501 --wait-for-session "$LONG")"
