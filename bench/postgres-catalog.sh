#!/usr/bin/env bash
# Catalog reads of a database with 20,000 tables in 50 schemas: the driver's calls
# (pelidor_catalog_times) against the same statements run through psql (their \timing).
#
# Usage: bench/postgres-catalog.sh BUILD_DIR ENV_FILE [keep]
#   Creates the schemas bench_catalog_01 ... _50 (400 tables each, with a primary key and an
#   index) as the test user, measures, and drops them again unless "keep" is given.
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR ENV_FILE [keep]}
TIMES="$BUILD/bin/pelidor_catalog_times"
[ -x "$TIMES" ] || { echo "missing $TIMES (build the pelidor_catalog_times target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
test_services_env "${2:?usage: $0 BUILD_DIR ENV_FILE [keep]}" tls

fixture() {
  psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
SET client_min_messages = warning;
DO $$
BEGIN
  FOR s IN 1..50 LOOP
    EXECUTE format('DROP SCHEMA IF EXISTS bench_catalog_%s CASCADE', to_char(s, 'FM00'));
    EXECUTE format('CREATE SCHEMA bench_catalog_%s', to_char(s, 'FM00'));
    FOR t IN 1..400 LOOP
      EXECUTE format('CREATE TABLE bench_catalog_%s.t%s (id int PRIMARY KEY, name text, ref int, at timestamptz)',
                     to_char(s, 'FM00'), to_char(t, 'FM000'));
      EXECUTE format('CREATE INDEX ON bench_catalog_%s.t%s (ref)', to_char(s, 'FM00'), to_char(t, 'FM000'));
    END LOOP;
    COMMIT;
  END LOOP;
END $$;
SQL
}

echo "creating 50 schemas of 400 tables ..."
time fixture

echo "driver (pelidor_catalog_times), twice:"
"$TIMES" bench_catalog_ bench_catalog_25 t200
"$TIMES" bench_catalog_ bench_catalog_25 t200

# The same statements through psql, values written as literals; the sum of psql's \timing.
psql_ms() {
  psql -X -q -o /dev/null -c '\timing on' -f - 2>&1 <<<"$1" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' |
    awk '{ s += $1 } END { printf "%.1f", s }'
}
objects=""
for s in $(seq -w 1 50); do
  objects+="SELECT c.relname, c.relkind::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'bench_catalog_$s' AND c.relkind IN ('r', 'p', 'v', 'm', 'S') ORDER BY c.relname;
SELECT p.proname, pg_get_function_identity_arguments(p.oid) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
WHERE n.nspname = 'bench_catalog_$s' AND p.prokind IN ('f', 'p') ORDER BY p.proname;
"
done
T="'\"bench_catalog_25\".\"t200\"'"
info="SELECT a.attname, format_type(a.atttypid, a.atttypmod), NOT a.attnotnull, pg_get_expr(d.adbin, d.adrelid), a.attnum::int4
FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
WHERE a.attrelid = to_regclass($T) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum;
SELECT a.attname, ci.relname FROM pg_index i JOIN pg_class ci ON ci.oid = i.indexrelid
JOIN unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) ON true
JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum
WHERE i.indrelid = to_regclass($T) AND i.indisprimary ORDER BY k.ord;
SELECT c.relname, i.indisunique, pg_get_indexdef(i.indexrelid), CASE WHEN i.indpred IS NOT NULL OR am.amname <> 'btree'
OR i.indnkeyatts <> i.indnatts OR 0 = ANY(i.indkey::int2[]) THEN NULL ELSE (SELECT array_agg(a.attname::text ORDER BY k.ord)
FROM unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum) END
FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am am ON am.oid = c.relam
WHERE i.indrelid = to_regclass($T) AND NOT i.indisprimary ORDER BY c.relname;
SELECT con.conname, rn.nspname, rc.relname,
(SELECT array_agg(a.attname::text ORDER BY k.ord) FROM unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord)
 JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum),
(SELECT array_agg(a.attname::text ORDER BY k.ord) FROM unnest(con.confkey) WITH ORDINALITY AS k(attnum, ord)
 JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.attnum),
con.confdeltype::text, con.confupdtype::text, pg_get_constraintdef(con.oid)
FROM pg_constraint con JOIN pg_class rc ON rc.oid = con.confrelid JOIN pg_namespace rn ON rn.oid = rc.relnamespace
WHERE con.conrelid = to_regclass($T) AND con.contype = 'f' ORDER BY con.conname;
SELECT tgname, pg_get_triggerdef(t.oid) FROM pg_trigger t WHERE t.tgrelid = to_regclass($T) AND NOT t.tgisinternal ORDER BY tgname;"
echo "psql (sum of \\timing), twice:"
for run in 1 2; do
  echo "listObjects $(psql_ms "$objects") ms, tableInfo $(psql_ms "$info") ms"
done

if [ "${3:-}" != keep ]; then
  { echo "SET client_min_messages = warning;"
    for s in $(seq -w 1 50); do echo "DROP SCHEMA bench_catalog_$s CASCADE;"; done; } | psql -X -q -v ON_ERROR_STOP=1 -f -
fi
