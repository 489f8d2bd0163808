#!/usr/bin/env bash
# The catalog of a database with 20,000 tables in 50 schemas loaded through a ConnectionWorkspace
# (pelidor_workspace_catalog: activate() to the loaded catalog, then object searches) against the
# same catalog statements run through psql (the sum of their \timing), in alternating rounds.
#
# Usage: bench/workspace-catalog.sh BUILD_DIR ENV_FILE [keep]
#   Makes the schemas of postgres-catalog.sh unless they are there, measures, and drops them
#   again unless "keep" is given.
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR ENV_FILE [keep]}
LOAD="$BUILD/bin/pelidor_workspace_catalog"
[ -x "$LOAD" ] || { echo "missing $LOAD (build the pelidor_workspace_catalog target)" >&2; exit 1; }
ENV_FILE=${2:?usage: $0 BUILD_DIR ENV_FILE [keep]}
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
test_services_env "$ENV_FILE" tls
DATA_HOME=$(mktemp -d)
trap 'rm -rf "$DATA_HOME"' EXIT
export XDG_DATA_HOME=$DATA_HOME # the workspace's history directory

if [ "$(psql -X -At -c "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'bench\_catalog\_%'")" != 50 ]; then
  "$(dirname "$0")/postgres-catalog.sh" "$BUILD" "$ENV_FILE" keep
fi

# The workspace's statements with the values written in: databases, schemas, then the relations
# and the functions of every schema that is not a system schema, as the workspace sees them now.
statements="SELECT datname FROM pg_database WHERE NOT datistemplate AND datallowconn ORDER BY datname;
SELECT nspname FROM pg_namespace WHERE nspname NOT LIKE 'pg_temp_%' AND nspname NOT LIKE 'pg_toast%' ORDER BY nspname;
"
for s in $(psql -X -At -c "SELECT nspname FROM pg_namespace WHERE nspname NOT LIKE 'pg_%' AND nspname <> 'information_schema'"); do
  statements+="SELECT c.relname, c.relkind::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = '$s' AND c.relkind IN ('r', 'p', 'v', 'm', 'S') ORDER BY c.relname;
SELECT p.proname, pg_get_function_identity_arguments(p.oid) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
WHERE n.nspname = '$s' AND p.prokind IN ('f', 'p') ORDER BY p.proname;
"
done
psql_ms() {
  psql -X -q -o /dev/null -c '\timing on' -f - 2>&1 <<<"$statements" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' |
    awk '{ s += $1 } END { printf "%.1f", s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "round: workspace (activate to loaded) | psql (sum of \\timing, same statements)"
ours=() theirs=()
for round in 1 2 3 4 5 6 7 8 9; do
  ours+=("$("$LOAD" | sed -n 's/^load \([0-9.]*\) ms.*/\1/p')")
  theirs+=("$(psql_ms)")
  echo "$round: ${ours[-1]} ms | ${theirs[-1]} ms"
done
a=$(printf '%s\n' "${ours[@]}" | median) b=$(printf '%s\n' "${theirs[@]}" | median)
echo "median: $a ms | $b ms ($(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')x)"
echo "searches through the workspace (median of 11):"
"$LOAD" t t2 t200 t4000 | grep -v '^load'

if [ "${3:-}" != keep ]; then
  { echo "SET client_min_messages = warning;"
    for s in $(seq -w 1 50); do echo "DROP SCHEMA bench_catalog_$s CASCADE;"; done; } | psql -X -q -v ON_ERROR_STOP=1 -f -
fi
