# shellcheck shell=bash
# Sourced by the bench scripts.

# test_services_env ENV_FILE tls|plain: takes the env file of scripts/test-services.sh and points
# the PG* variables at its TLS cluster (sslmode require) or its plain one (sslmode disable);
# PGPORT and PGSSLMODE already set are kept.
test_services_env() {
  # shellcheck disable=SC1090
  source "$1"
  local port=$PELIDOR_TEST_PG_TLS_PORT mode=require
  if [ "$2" = plain ]; then
    port=$PELIDOR_TEST_PG_PLAIN_PORT mode=disable
  fi
  export PGHOST=$PELIDOR_TEST_PG_HOST PGPORT=${PGPORT:-$port} PGUSER=$PELIDOR_TEST_PG_USER
  export PGPASSWORD=$PELIDOR_TEST_PG_PASSWORD PGDATABASE=$PELIDOR_TEST_PG_DATABASE
  export PGSSLMODE=${PGSSLMODE:-$mode}
}

# median: the middle one of the RUNS numbers on stdin
median() { sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"; }

# timed COMMAND...: "wall-seconds peak-KiB" of one run, its output dropped; stops the script when
# the run fails. TIMES and ERRORS are scratch files of the caller's.
timed() {
  /usr/bin/time -o "$TIMES" -f '%e %M' "$@" >/dev/null 2>"$ERRORS" \
    || { echo "failed: $*" >&2; cat "$ERRORS" >&2; exit 1; }
  tail -n1 "$TIMES"
}
