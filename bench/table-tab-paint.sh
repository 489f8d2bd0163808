#!/usr/bin/env bash
# The table tab's view on an analysed table of 100,000 rows: the first page painted after the
# store has it, and an edit on a 2,000-row page with 999 staged changes staged and repainted
# (pelidor_table_tab_paint, offscreen).
#
# Usage: bench/table-tab-paint.sh BUILD_DIR [ENV_FILE]
#   BUILD_DIR  a build with -DPELIDOR_BUILD_BENCH=ON, pelidor_table_tab_paint built
#   ENV_FILE   the env file of scripts/test-services.sh (default: the PG* variables already set)
# Environment: RUNS (default 9).
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR [ENV_FILE]}
PAINT="$BUILD/bin/pelidor_table_tab_paint"
[ -x "$PAINT" ] || { echo "missing $PAINT (build the pelidor_table_tab_paint target)" >&2; exit 1; }
# shellcheck source=bench/bench-env.sh
source "$(dirname "$0")/bench-env.sh"
if [ -n "${2:-}" ]; then
  test_services_env "$2" tls
fi

if [ "$(psql -X -q -At -c "SELECT to_regclass('pelidor_fixture.hundred_k_rows') IS NULL")" = t ]; then
  echo "making pelidor_fixture.hundred_k_rows ..."
  psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
CREATE SCHEMA IF NOT EXISTS pelidor_fixture;
CREATE TABLE pelidor_fixture.hundred_k_rows (id bigint PRIMARY KEY, label text NOT NULL,
  amount numeric(12,2), note text, created timestamptz NOT NULL);
INSERT INTO pelidor_fixture.hundred_k_rows SELECT g, 'row ' || g, g * 1.25,
  CASE WHEN g % 3 = 0 THEN NULL ELSE repeat('note ', g % 40) END,
  timestamptz '2024-01-01 00:00:00+00' + g * interval '1 second' FROM generate_series(1, 100000) g;
VACUUM ANALYZE pelidor_fixture.hundred_k_rows;
SQL
fi

echo "server $PGHOST:$PGPORT sslmode=$PGSSLMODE"
"$PAINT" --runs "${RUNS:-9}" pelidor_fixture hundred_k_rows label
