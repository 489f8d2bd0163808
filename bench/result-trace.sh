#!/usr/bin/env bash
# What a SQL tab adds per result before letting it be edited: the reads of the source table
# counted in the statement's plan (one EXPLAIN, pipelined with a read of the table's partitions
# and children), beside the statement itself and the description of its table, outside and
# inside an open transaction block.
#
# Usage: bench/result-trace.sh BUILD_DIR ENV_FILE [tls|plain [OTHER_BUILD_DIR...]]
#   BUILD_DIR        a build with -DPELIDOR_BUILD_BENCH=ON, pelidor_result_trace built
#   ENV_FILE         the env file of scripts/test-services.sh; its TLS cluster unless "plain"
#   OTHER_BUILD_DIR  builds to time beside it (the code before a change, say), in turns with it
# Environment: ROUNDS (default 51); PASSES, the turns of every build (default 1 alone, 2 with
# others). Creates the schema bench_trace and drops it at the end.
set -euo pipefail

usage="usage: $0 BUILD_DIR ENV_FILE [tls|plain [OTHER_BUILD_DIR...]]"
BUILDS=("${1:?$usage}")
ENV_FILE=${2:?$usage}
MODE=${3:-tls}
BUILDS+=("${@:4}")
for build in "${BUILDS[@]}"; do
  [ -x "$build/bin/pelidor_result_trace" ] \
    || { echo "missing $build/bin/pelidor_result_trace (build the pelidor_result_trace target)" >&2; exit 1; }
done
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
test_services_env "$ENV_FILE" "$MODE"
ROUNDS=${ROUNDS:-51}
PASSES=${PASSES:-$([ ${#BUILDS[@]} -gt 1 ] && echo 2 || echo 1)}

psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
SET client_min_messages = warning;
DROP SCHEMA IF EXISTS bench_trace CASCADE;
CREATE SCHEMA bench_trace;
SET search_path = bench_trace;
CREATE TABLE items (id int PRIMARY KEY, name text, ref int);
INSERT INTO items SELECT i, md5(i::text), i % 100 FROM generate_series(1, 10000) i;
CREATE TABLE t1 (id int PRIMARY KEY, v int);
CREATE TABLE t2 (id int PRIMARY KEY, v int);
CREATE TABLE t3 (id int PRIMARY KEY, v int);
CREATE TABLE t4 (id int PRIMARY KEY, v int);
CREATE TABLE t5 (id int PRIMARY KEY, v int);
INSERT INTO t1 SELECT i, i FROM generate_series(0, 99) i;
INSERT INTO t2 SELECT * FROM t1; INSERT INTO t3 SELECT * FROM t1;
INSERT INTO t4 SELECT * FROM t1; INSERT INTO t5 SELECT * FROM t1;
CREATE TABLE parts (id int PRIMARY KEY, name text) PARTITION BY HASH (id);
DO $$ BEGIN
  FOR p IN 0..15 LOOP
    EXECUTE format('CREATE TABLE parts_%s PARTITION OF parts FOR VALUES WITH (MODULUS 16, REMAINDER %s)', p, p);
  END LOOP;
END $$;
INSERT INTO parts SELECT i, md5(i::text) FROM generate_series(1, 10000) i;
ANALYZE items, t1, t2, t3, t4, t5, parts;
SQL

for pass in $(seq "$PASSES"); do
  for build in "${BUILDS[@]}"; do
    echo "== $build (pass $pass of $PASSES): server $PGHOST:$PGPORT sslmode=$PGSSLMODE, median of $ROUNDS rounds," \
      "load $(cut -d' ' -f1-3 /proc/loadavg)"
    "$build/bin/pelidor_result_trace" "$ROUNDS" \
      "SELECT * FROM bench_trace.items ORDER BY id LIMIT 500" \
      "SELECT a.id, b.name FROM bench_trace.items a JOIN bench_trace.items b ON b.id = a.id + 1 ORDER BY a.id LIMIT 500" \
      "SELECT i.* FROM bench_trace.items i JOIN bench_trace.t1 ON t1.id = i.ref JOIN bench_trace.t2 ON t2.id = t1.v
         JOIN bench_trace.t3 ON t3.id = t2.v JOIN bench_trace.t4 ON t4.id = t3.v JOIN bench_trace.t5 ON t5.id = t4.v
         ORDER BY i.id LIMIT 500" \
      "SELECT * FROM bench_trace.parts ORDER BY id LIMIT 500"
  done
done

psql -X -q -c "SET client_min_messages = warning; DROP SCHEMA bench_trace CASCADE"
