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
