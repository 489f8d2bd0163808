#!/usr/bin/env bash
# Starts and stops the services the test suite talks to, all on 127.0.0.1:
#   - PostgreSQL 15 cluster "tls"   (ssl = on, self-signed certificate for pelidor-test.invalid)
#   - PostgreSQL 15 cluster "plain" (ssl = off)
#   - sshd accepting passwords and public keys, and a second sshd accepting public keys only
#   - ssh-agent holding the ed25519 test key
#   - a D-Bus session bus with an unlocked gnome-keyring (Secret Service)
#
# Usage: test-services.sh start DIR   -> writes DIR/env (sourceable) and prints it
#        test-services.sh stop DIR    -> stops everything started in DIR, removes DIR
#
# Must run as root: the clusters run as the postgres OS user, and the SSH tests log in
# as the OS user "pelidortest", which is created here and deleted again by the last stop.
set -euo pipefail

readonly MARKER=.pelidor-test-services
readonly SSH_USER=pelidortest
readonly TLS_HOSTNAME=pelidor-test.invalid
readonly PG_USER=pelidor
readonly PG_DATABASE=pelidor
readonly PG_SUPERUSER=postgres
readonly PG_BIN=${PELIDOR_PG_BINDIR:-/usr/lib/postgresql/15/bin}
# Bookkeeping shared by all service directories: the test OS user is one per machine, so
# concurrent service directories share it (and its password) and the last stop removes it.
readonly REGISTRY=${PELIDOR_TEST_SERVICES_REGISTRY:-/run/pelidor-test-services}

log() { printf 'test-services: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

usage() {
  printf 'usage: %s start|stop DIR\n' "${0##*/}" >&2
  exit 2
}

now() { printf '%s' "${EPOCHREALTIME/,/.}"; }

random_secret() {
  # 24 characters of [A-Za-z0-9]: safe inside SQL literals, connection strings and env files
  local s=""
  while [ "${#s}" -lt 24 ]; do
    s+=$(head -c 48 /dev/urandom | base64 -w0 | tr -d '+/=')
  done
  printf '%s' "${s:0:24}"
}

# ---------------------------------------------------------------------------------------
# process bookkeeping

# record NAME PID: remembers a started process together with its executable, so that stop
# never signals a PID that has since been reused by some other program.
record() {
  local name=$1 pid=$2 exe
  exe=$(readlink "/proc/$pid/exe") || die "$name (pid $pid) exited right after starting"
  printf '%s %s\n' "$pid" "${exe% (deleted)}" >"$DIR/pids/$name.pid"
}

is_alive() {
  # zombies count as gone: their parent may be slow to reap them
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# descendants PID: PID and all processes below it (e.g. sshd's per-connection children)
descendants() {
  ps -e -o pid= -o ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      keep[root] = 1; changed = 1
      while (changed) {
        changed = 0
        for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; changed = 1 }
      }
      for (p in keep) print p
    }'
}

# terminate PID...: SIGTERM, up to 5 s grace, then SIGKILL
terminate() {
  local pid i alive
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for ((i = 0; i < 50; i++)); do
    alive=()
    for pid in "$@"; do is_alive "$pid" && alive+=("$pid"); done
    [ "${#alive[@]}" -eq 0 ] && return 0
    sleep 0.1
  done
  log "sending SIGKILL to ${alive[*]}"
  kill -KILL "${alive[@]}" 2>/dev/null || true
  sleep 0.2
  for pid in "${alive[@]}"; do
    if is_alive "$pid"; then return 1; fi
  done
}

# stop_recorded NAME: stops a process written by record(), with everything it spawned
stop_recorded() {
  local file="$DIR/pids/$1.pid" pid exe actual
  [ -f "$file" ] || return 0
  read -r pid exe <"$file" || true
  if [ -n "${pid:-}" ] && actual=$(readlink "/proc/$pid/exe" 2>/dev/null) &&
     [ "${actual% (deleted)}" = "$exe" ] && is_alive "$pid"; then
    local -a tree
    mapfile -t tree < <(descendants "$pid")
    terminate "${tree[@]}" || { log "could not stop $1 (pid $pid)"; return 1; }
  fi
  rm -f "$file"
}

# processes_using PATH: processes whose command line mentions PATH, except this script and
# its ancestors (whose arguments name the directory)
processes_using() {
  local -A mine=()
  local pid=$$ stat proc args
  local -a argv
  while [ "$pid" -gt 1 ]; do
    mine[$pid]=1
    { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || break
    stat=${stat##*) }
    read -r _ pid _ <<<"$stat"
  done
  mine[$BASHPID]=1
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [ -z "${mine[$pid]:-}" ] || continue
    { mapfile -d '' -t argv <"$proc/cmdline"; } 2>/dev/null || continue
    args="${argv[*]}"
    [ "${args#*"$1"}" != "$args" ] && printf '%s %s\n' "$pid" "$args"
  done
  return 0
}

# wait_listening PID PORT: waits until PID listens on 127.0.0.1:PORT; fails if PID dies
wait_listening() {
  local pid=$1 port=$2 i
  for ((i = 0; i < 100; i++)); do
    is_alive "$pid" || return 1
    if ss -Hltnp "sport = :$port" 2>/dev/null | grep -q "pid=$pid,"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# ---------------------------------------------------------------------------------------
# ports

declare -A TAKEN_PORTS=()

# pick_port: sets PORT to a random port that nothing listens on, outside the kernel's
# ephemeral range so that outgoing connections cannot take it in the meantime
pick_port() {
  local low high from to i p
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  if [ "$low" -gt 16000 ]; then from=15000 to=$((low - 1))
  elif [ "$high" -lt 64000 ]; then from=$((high + 1)) to=65000
  else from=10000 to=65000; fi
  for p in $(ss -Hltn | awk '{n = split($4, a, ":"); print a[n]}'); do TAKEN_PORTS[$p]=1; done
  for ((i = 0; i < 1000; i++)); do
    PORT=$((from + (RANDOM * 32768 + RANDOM) % (to - from + 1)))
    if [ -z "${TAKEN_PORTS[$PORT]:-}" ]; then
      TAKEN_PORTS[$PORT]=1
      return 0
    fi
  done
  die "no free port found"
}

# ---------------------------------------------------------------------------------------
# the shared test OS user

REGISTRY_FD=

lock_registry() {
  [ -z "$REGISTRY_FD" ] || return 0  # already held (a failed start cleaning up after itself)
  mkdir -p "$REGISTRY"
  chmod 700 "$REGISTRY"
  exec {REGISTRY_FD}>"$REGISTRY/lock"
  flock -w 60 "$REGISTRY_FD" || die "timed out waiting for $REGISTRY/lock"
}

unlock_registry() {
  exec {REGISTRY_FD}>&-
  REGISTRY_FD=
}

# prune_registry: forgets service directories that no longer exist (crashed runs, rm -rf)
prune_registry() {
  local entry
  mkdir -p "$REGISTRY/users"
  for entry in "$REGISTRY/users"/*; do
    [ -f "$entry" ] || continue
    [ -f "$(cat "$entry")/$MARKER" ] || rm -f "$entry"
  done
}

registry_entry() { printf '%s/users/%s' "$REGISTRY" "$(printf '%s' "$DIR" | sha256sum | cut -c1-32)"; }

live_entries() { find "$REGISTRY/users" -type f 2>/dev/null | wc -l; }

acquire_ssh_user() {
  lock_registry
  prune_registry
  if [ "$(live_entries)" -eq 0 ] || ! id "$SSH_USER" >/dev/null 2>&1 || [ ! -s "$REGISTRY/password" ]; then
    # first user of the account (or leftovers of a crashed run): start from scratch
    if id "$SSH_USER" >/dev/null 2>&1; then
      userdel "$SSH_USER" 2>>"$DIR/logs/setup.log" || die "cannot remove stale OS user $SSH_USER (setup.log below)"
    fi
    useradd -M -d "$DIR/home" -s /bin/bash -c "pelidor test services" "$SSH_USER"
    random_secret >"$REGISTRY/password"
    chmod 600 "$REGISTRY/password"
  fi
  SSH_PASSWORD=$(cat "$REGISTRY/password")
  printf '%s:%s\n' "$SSH_USER" "$SSH_PASSWORD" | chpasswd
  printf '%s\n' "$DIR" >"$(registry_entry)"
  : >"$DIR/state/ssh-user"
  unlock_registry
}

release_ssh_user() {
  [ -f "$DIR/state/ssh-user" ] || return 0
  lock_registry
  rm -f "$(registry_entry)"
  prune_registry
  local rc=0
  if [ "$(live_entries)" -eq 0 ]; then
    if id "$SSH_USER" >/dev/null 2>&1; then
      userdel "$SSH_USER" || { log "could not delete OS user $SSH_USER"; rc=1; }
    fi
    rm -f "$REGISTRY/password"
  else
    # another service directory still uses the account: hand the home directory over to it
    local home other
    home=$(getent passwd "$SSH_USER" | cut -d: -f6)
    if [ "${home#"$DIR"/}" != "$home" ]; then
      other=$(cat "$(find "$REGISTRY/users" -type f | head -n1)")
      usermod -d "$other/home" "$SSH_USER" 2>/dev/null || log "note: $SSH_USER keeps home $home"
    fi
  fi
  unlock_registry
  [ "$rc" -eq 0 ] && rm -f "$DIR/state/ssh-user"
  return "$rc"
}

# ---------------------------------------------------------------------------------------
# PostgreSQL

as_postgres() { runuser -u postgres -- "$@"; }

# init_cluster NAME: initdb into DIR/pg/NAME/data (the superuser gets SUPER_PASSWORD)
init_cluster() {
  local name=$1 base="$DIR/pg/$1"
  install -d -o postgres -g postgres -m 0700 "$base" "$base/sock"
  as_postgres "$PG_BIN/initdb" -D "$base/data" -U "$PG_SUPERUSER" --pwfile="$DIR/pg/superpw" \
    -A scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync --no-instructions \
    >"$DIR/logs/initdb-$name.log" 2>&1 || die "initdb for cluster $name failed (initdb-$name.log below)"
  printf "include 'pelidor-test.conf'\n" >>"$base/data/postgresql.conf"
}

# start_cluster NAME SSL(on|off): starts the cluster on a free port, sets PG_PORT
start_cluster() {
  local name=$1 ssl=$2 base="$DIR/pg/$1" attempt
  for attempt in 1 2 3; do
    pick_port
    PG_PORT=$PORT
    {
      printf "listen_addresses = '127.0.0.1'\n"
      printf "port = %s\n" "$PG_PORT"
      printf "unix_socket_directories = '%s'\n" "$base/sock"
      printf "password_encryption = 'scram-sha-256'\n"
      printf "ssl = %s\n" "$ssl"
      if [ "$ssl" = on ]; then
        printf "ssl_cert_file = '%s'\n" "$DIR/pg/server.crt"
        printf "ssl_key_file = '%s'\n" "$DIR/pg/server.key"
      fi
      printf "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
      printf "shared_preload_libraries = ''\n"
      printf "log_line_prefix = '%%m [%%p] %%q%%u@%%d '\n"
    } >"$base/data/pelidor-test.conf"
    chown postgres:postgres "$base/data/pelidor-test.conf"
    if as_postgres "$PG_BIN/pg_ctl" -D "$base/data" -l "$base/server.log" -w -t 30 start \
        >>"$DIR/logs/setup.log" 2>&1; then
      return 0
    fi
    log "cluster $name did not start on port $PG_PORT (attempt $attempt)"
  done
  tail -n 20 "$base/server.log" >&2 || true
  die "PostgreSQL cluster $name does not start"
}

stop_cluster() {
  local data="$DIR/pg/$1/data" pid
  [ -f "$data/postmaster.pid" ] || return 0
  as_postgres "$PG_BIN/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null 2>&1 && return 0
  pid=$(head -n1 "$data/postmaster.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$PG_BIN/postgres" ]; then
    local -a tree
    mapfile -t tree < <(descendants "$pid")
    terminate "${tree[@]}" || { log "could not stop cluster $1 (pid $pid)"; return 1; }
  fi
}

# superuser_sql NAME SQL...: runs statements as the superuser over the cluster's unix socket
superuser_sql() {
  local name=$1; shift
  local -a args=()
  local s
  for s in "$@"; do args+=(-c "$s"); done
  PGPASSWORD=$SUPER_PASSWORD psql -X -q -v ON_ERROR_STOP=1 -h "$DIR/pg/$name/sock" -p "$PG_PORT" \
    -U "$PG_SUPERUSER" -d postgres "${args[@]}" >>"$DIR/logs/setup.log" 2>&1 ||
    die "setting up cluster $name failed (setup.log below)"
}

# ---------------------------------------------------------------------------------------
# sshd

SSHD=$(command -v sshd 2>/dev/null || printf /usr/sbin/sshd)

# start_sshd NAME EXTRA_CONFIG: starts a private sshd, sets SSHD_PORT
start_sshd() {
  local name=$1 extra=$2 conf="$DIR/ssh/sshd-$1.conf" attempt pid
  for attempt in 1 2 3; do
    pick_port
    SSHD_PORT=$PORT
    cat >"$conf" <<EOF
Port $SSHD_PORT
ListenAddress 127.0.0.1
AddressFamily inet
HostKey $DIR/ssh/host/ssh_host_ed25519_key
HostKey $DIR/ssh/host/ssh_host_ecdsa_key
HostKey $DIR/ssh/host/ssh_host_rsa_key
PidFile $DIR/ssh/sshd-$name.pid
AuthorizedKeysFile $DIR/ssh/authorized_keys
AllowUsers $SSH_USER
PermitRootLogin no
UsePAM no
StrictModes no
PubkeyAuthentication yes
KbdInteractiveAuthentication no
AllowTcpForwarding yes
PermitOpen any
AllowAgentForwarding no
X11Forwarding no
PrintMotd no
MaxStartups 100
MaxSessions 50
LogLevel VERBOSE
$extra
EOF
    if [ "$attempt" -eq 1 ]; then
      local check privsep
      check=$("$SSHD" -t -f "$conf" 2>&1 || true)
      privsep=$(printf '%s\n' "$check" | tr -d '\r' | sed -n 's/^Missing privilege separation directory: //p')
      if [ -n "$privsep" ]; then
        install -d -m 0755 "$privsep"
        check=$("$SSHD" -t -f "$conf" 2>&1 || true)
      fi
      [ -z "$check" ] || die "sshd rejects its configuration: $check"
    fi
    setsid "$SSHD" -D -f "$conf" -E "$DIR/logs/sshd-$name.log" </dev/null >/dev/null 2>&1 &
    pid=$!
    if wait_listening "$pid" "$SSHD_PORT"; then
      record "sshd-$name" "$pid"
      return 0
    fi
    log "sshd $name did not start on port $SSHD_PORT (attempt $attempt)"
    if is_alive "$pid"; then terminate "$pid" || true; fi
  done
  tail -n 20 "$DIR/logs/sshd-$name.log" >&2 || true
  die "sshd $name does not start"
}

# ---------------------------------------------------------------------------------------
# smoke checks

# The smoke checks are independent of each other, so they run concurrently: check and
# check_fails queue one in the background, checks_passed collects them all.
CHECK_PIDS=()
CHECK_NAMES=()

check() {
  local what=$1 n=${#CHECK_PIDS[@]}; shift
  "$@" >"$DIR/logs/check-$n.log" 2>&1 &
  CHECK_PIDS+=("$!")
  CHECK_NAMES+=("$what")
}

check_fails() {
  local what=$1; shift
  check "$what (must be refused)" refused "$@"
}

refused() { ! "$@"; }

checks_passed() {
  local i failed=0
  for i in "${!CHECK_PIDS[@]}"; do
    if ! wait "${CHECK_PIDS[i]}"; then
      log "check failed: ${CHECK_NAMES[i]}"
      sed 's/^/    /' "$DIR/logs/check-$i.log" >&2
      failed=1
    fi
  done
  CHECK_PIDS=()
  CHECK_NAMES=()
  return "$failed"
}

psql_expect() {
  local expected=$1 conninfo=$2 sql=$3 password=$4 got
  got=$(PGPASSWORD=$password psql -X -At -v ON_ERROR_STOP=1 "$conninfo" -c "$sql") || return 1
  [ "$got" = "$expected" ] || { printf 'expected %s, got %s\n' "$expected" "$got"; return 1; }
}

ssh_run() {
  local port=$1; shift
  ssh -F none -o BatchMode=yes -o ConnectTimeout=10 -o StrictHostKeyChecking=yes \
    -o UserKnownHostsFile="$DIR/ssh/known_hosts" -o GlobalKnownHostsFile=/dev/null \
    -p "$port" "$@" "$SSH_USER@127.0.0.1" true </dev/null
}

ssh_with_password() {
  local port=$1
  PELIDOR_ASKPASS_SECRET=$SSH_PASSWORD SSH_ASKPASS="$DIR/ssh/askpass" SSH_ASKPASS_REQUIRE=force \
    ssh -F none -o BatchMode=no -o ConnectTimeout=10 -o StrictHostKeyChecking=yes \
    -o UserKnownHostsFile="$DIR/ssh/known_hosts" -o GlobalKnownHostsFile=/dev/null \
    -o PreferredAuthentications=password -o PubkeyAuthentication=no -o NumberOfPasswordPrompts=1 \
    -p "$port" "$SSH_USER@127.0.0.1" true </dev/null
}

keyring_roundtrip() {
  local token got
  token=$(random_secret)
  printf '%s' "$token" | secret-tool store --label="pelidor test services check" pelidor-services-check "$token"
  got=$(secret-tool lookup pelidor-services-check "$token")
  secret-tool clear pelidor-services-check "$token"
  [ "$got" = "$token" ] || { printf 'keyring returned %q\n' "$got"; return 1; }
  ! secret-tool lookup pelidor-services-check "$token"
}

agent_has_key() {
  local listed expected
  listed=$(SSH_AUTH_SOCK=$1 ssh-add -l) || return 1
  expected=$(ssh-keygen -lf "$2" | cut -d' ' -f2)
  [ "$(printf '%s\n' "$listed" | cut -d' ' -f2)" = "$expected" ] || { printf 'agent holds: %s\n' "$listed"; return 1; }
}

# dump_logs: the tail of every log, for a start that failed (its directory is removed)
dump_logs() {
  local f
  for f in "$DIR"/logs/*.log "$DIR"/pg/*/server.log; do
    [ -s "$f" ] || continue
    printf -- "--- %s\n" "${f#"$DIR"/}" >&2
    tail -n 15 "$f" >&2
  done
}

# ---------------------------------------------------------------------------------------

shell_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

cmd_start() {
  [ "$(id -u)" -eq 0 ] || die "must run as root (try: sudo $0 start $1)"
  [ -x "$PG_BIN/initdb" ] || die "PostgreSQL 15 server is not installed (run scripts/install-deps.sh)"
  id postgres >/dev/null 2>&1 || die "OS user postgres is missing (run scripts/install-deps.sh)"
  local t0
  t0=$(now)

  mkdir -p "$1"
  DIR=$(cd "$1" && pwd -P)
  [ -z "$(ls -A "$DIR")" ] || die "$DIR is not empty (stop the services there first, or pick a new directory)"
  # unix sockets live in here: keep room for "/pg/plain/sock/.s.PGSQL.NNNNN" within 107 bytes
  [ "${#DIR}" -le 70 ] || die "$DIR is too long for unix socket paths (max 70 characters)"
  chmod 0755 "$DIR"
  runuser -u postgres -- test -x "$DIR" || die "the postgres OS user cannot enter $DIR (check the parent directories' permissions)"
  : >"$DIR/$MARKER"
  mkdir -p "$DIR/pids" "$DIR/state" "$DIR/logs" "$DIR/ssh/host" "$DIR/pg" "$DIR/dbus"
  install -d -m 0700 "$DIR/keyring" "$DIR/keyring/home" "$DIR/keyring/runtime"

  # from here on a failure tears down whatever was started
  trap 'rc=$?; if [ "$rc" -ne 0 ]; then dump_logs; log "start failed, stopping what was started"; cmd_stop "$DIR" || true; fi' EXIT

  # unrelated settings in the caller's environment must not leak into the checks
  unset PGHOST PGHOSTADDR PGPORT PGUSER PGDATABASE PGPASSWORD PGPASSFILE PGSERVICE PGSERVICEFILE \
    PGSSLMODE PGSSLROOTCERT PGSSLCERT PGSSLKEY PGOPTIONS SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS
  export PGPASSFILE=/dev/null PGCONNECT_TIMEOUT=10

  local super_password pg_password
  SUPER_PASSWORD=$(random_secret)
  super_password=$SUPER_PASSWORD
  pg_password=$(random_secret)

  # key generation runs in the background while initdb works
  (
    for t in ed25519 ecdsa rsa; do
      ssh-keygen -q -t "$t" -N '' -C "pelidor-test-host" -f "$DIR/ssh/host/ssh_host_${t}_key" &
    done
    ssh-keygen -q -t ed25519 -N '' -C "pelidor-test-ed25519" -f "$DIR/ssh/id_ed25519" &
    ssh-keygen -q -t rsa -b 3072 -N '' -C "pelidor-test-rsa" -f "$DIR/ssh/id_rsa" &
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
      -subj "/CN=$TLS_HOSTNAME" -addext "subjectAltName=DNS:$TLS_HOSTNAME" \
      -keyout "$DIR/pg/server.key" -out "$DIR/pg/server.crt" &
    wait
  ) >"$DIR/logs/keygen.log" 2>&1 &
  local keygen_pid=$!

  # PostgreSQL: one initdb, copied for the second cluster
  printf '%s\n' "$super_password" >"$DIR/pg/superpw"
  chown postgres:postgres "$DIR/pg/superpw"
  chmod 600 "$DIR/pg/superpw"
  init_cluster tls
  rm -f "$DIR/pg/superpw"
  install -d -o postgres -g postgres -m 0700 "$DIR/pg/plain" "$DIR/pg/plain/sock"
  cp -a "$DIR/pg/tls/data" "$DIR/pg/plain/data"

  wait "$keygen_pid" || die "key generation failed (keygen.log below)"
  for f in "$DIR/ssh/id_ed25519" "$DIR/ssh/id_rsa" "$DIR/pg/server.key" "$DIR/pg/server.crt" \
           "$DIR/ssh/host/ssh_host_ed25519_key" "$DIR/ssh/host/ssh_host_ecdsa_key" "$DIR/ssh/host/ssh_host_rsa_key"; do
    [ -s "$f" ] || die "key generation did not produce $f (keygen.log below)"
  done
  chown postgres:postgres "$DIR/pg/server.key" "$DIR/pg/server.crt"
  chmod 600 "$DIR/pg/server.key"

  local name tls_port plain_port
  for name in tls plain; do
    if [ "$name" = tls ]; then start_cluster tls on; tls_port=$PG_PORT
    else start_cluster plain off; plain_port=$PG_PORT; fi
    superuser_sql "$name" \
      "CREATE ROLE $PG_USER LOGIN PASSWORD '$pg_password'" \
      "CREATE DATABASE $PG_DATABASE OWNER $PG_USER"
  done
  local pg_t
  pg_t=$(now)

  # SSH: test OS user, keys, two sshd, agent
  acquire_ssh_user
  install -d -o "$SSH_USER" -g "$SSH_USER" -m 0755 "$DIR/home"
  cat "$DIR/ssh/id_ed25519.pub" "$DIR/ssh/id_rsa.pub" >"$DIR/ssh/authorized_keys"
  chmod 644 "$DIR/ssh/authorized_keys"
  cat >"$DIR/ssh/askpass" <<'EOF'
#!/bin/sh
printf '%s\n' "$PELIDOR_ASKPASS_SECRET"
EOF
  chmod 700 "$DIR/ssh/askpass"

  local ssh_port pubkey_port
  start_sshd password "PasswordAuthentication yes"
  ssh_port=$SSHD_PORT
  start_sshd pubkey "PasswordAuthentication no
AuthenticationMethods publickey"
  pubkey_port=$SSHD_PORT
  local port t
  for port in "$ssh_port" "$pubkey_port"; do
    for t in ed25519 ecdsa rsa; do
      printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$DIR/ssh/host/ssh_host_${t}_key.pub")"
    done
  done >"$DIR/ssh/known_hosts"

  local agent_sock="$DIR/ssh/agent.sock" agent_pid i
  setsid ssh-agent -D -a "$agent_sock" </dev/null >"$DIR/logs/ssh-agent.log" 2>&1 &
  agent_pid=$!
  for ((i = 0; i < 100; i++)); do
    [ -S "$agent_sock" ] && break
    is_alive "$agent_pid" || break
    sleep 0.05
  done
  [ -S "$agent_sock" ] || die "ssh-agent did not come up (ssh-agent.log below)"
  record ssh-agent "$agent_pid"
  SSH_AUTH_SOCK=$agent_sock ssh-add -q "$DIR/ssh/id_ed25519" 2>>"$DIR/logs/setup.log" ||
    die "ssh-add failed"
  local ssh_t
  ssh_t=$(now)

  # D-Bus session bus and gnome-keyring, with HOME/XDG_RUNTIME_DIR inside DIR
  local bus_address bus_pid
  local -a desktop_env=(HOME="$DIR/keyring/home" XDG_RUNTIME_DIR="$DIR/keyring/runtime"
    XDG_DATA_HOME="$DIR/keyring/home/.local/share" XDG_CONFIG_HOME="$DIR/keyring/home/.config"
    XDG_CACHE_HOME="$DIR/keyring/home/.cache")
  env "${desktop_env[@]}" dbus-daemon --session --fork --nosyslog --nopidfile \
    --address="unix:path=$DIR/dbus/bus" --print-address=1 --print-pid=1 \
    </dev/null >"$DIR/dbus/info" 2>"$DIR/logs/dbus.log" || die "dbus-daemon failed (dbus.log below)"
  { read -r bus_address && read -r bus_pid; } <"$DIR/dbus/info" || die "dbus-daemon printed no address"
  record dbus-daemon "$bus_pid"

  local keyring_password keyring_pid=""
  keyring_password=$(random_secret)
  printf '%s' "$keyring_password" |
    setsid env "${desktop_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus_address" \
      gnome-keyring-daemon --unlock --components=secrets >"$DIR/logs/keyring.log" 2>&1 ||
    die "gnome-keyring-daemon failed (keyring.log below)"
  for ((i = 0; i < 100; i++)); do
    keyring_pid=$(DBUS_SESSION_BUS_ADDRESS=$bus_address dbus-send --session --print-reply=literal \
      --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
      string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}') || true
    [ -n "$keyring_pid" ] && break
    sleep 0.05
  done
  [ -n "$keyring_pid" ] || die "gnome-keyring-daemon did not claim org.freedesktop.secrets"
  record gnome-keyring "$keyring_pid"
  local desktop_t
  desktop_t=$(now)

  # smoke checks: every service answers the way the tests will use it
  local tls_ci="host=127.0.0.1 port=$tls_port dbname=$PG_DATABASE user=$PG_USER"
  local plain_ci="host=127.0.0.1 port=$plain_port dbname=$PG_DATABASE user=$PG_USER"
  check "TLS cluster, sslmode=require" \
    psql_expect "t|$PG_USER" "$tls_ci sslmode=require" \
    "SELECT ssl, current_user FROM pg_stat_ssl WHERE pid = pg_backend_pid()" "$pg_password"
  check "TLS cluster certificate for $TLS_HOSTNAME" \
    psql_expect "t" "host=$TLS_HOSTNAME hostaddr=127.0.0.1 port=$tls_port dbname=$PG_DATABASE user=$PG_USER sslmode=verify-full sslrootcert=$DIR/pg/server.crt" \
    "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()" "$pg_password"
  check "plain cluster, sslmode=disable" \
    psql_expect "f|$PG_USER" "$plain_ci sslmode=disable" \
    "SELECT ssl, current_user FROM pg_stat_ssl WHERE pid = pg_backend_pid()" "$pg_password"
  check_fails "plain cluster refuses sslmode=require" \
    env PGPASSWORD="$pg_password" psql -X -c "SELECT 1" "$plain_ci sslmode=require"
  for port in "$tls_port" "$plain_port"; do
    check "superuser login and contrib extensions on port $port" \
      psql_expect "2" "host=127.0.0.1 port=$port dbname=postgres user=$PG_SUPERUSER" \
      "SELECT count(*) FROM pg_available_extensions WHERE name IN ('file_fdw', 'postgres_fdw')" "$super_password"
  done
  for port in "$ssh_port" "$pubkey_port"; do
    check "ssh ed25519 key on port $port" ssh_run "$port" -o IdentityAgent=none -o IdentitiesOnly=yes -i "$DIR/ssh/id_ed25519"
    check "ssh rsa key on port $port" ssh_run "$port" -o IdentityAgent=none -o IdentitiesOnly=yes -i "$DIR/ssh/id_rsa"
  done
  check "ssh via agent" ssh_run "$pubkey_port" -o IdentityAgent="$agent_sock"
  check "ssh password on port $ssh_port" ssh_with_password "$ssh_port"
  check_fails "pubkey-only sshd refuses passwords" ssh_with_password "$pubkey_port"
  check "ssh-agent holds exactly the ed25519 key" agent_has_key "$agent_sock" "$DIR/ssh/id_ed25519.pub"
  DBUS_SESSION_BUS_ADDRESS=$bus_address check "keyring store/lookup/clear" keyring_roundtrip
  checks_passed || die "the services are not usable"
  local check_t
  check_t=$(now)

  {
    printf '# pelidor test services in %s (stop with: scripts/test-services.sh stop %s)\n' "$DIR" "$DIR"
    local -a vars=(
      PELIDOR_TEST_SERVICES 1
      PELIDOR_TEST_PG_HOST 127.0.0.1
      PELIDOR_TEST_PG_TLS_PORT "$tls_port"
      PELIDOR_TEST_PG_PLAIN_PORT "$plain_port"
      PELIDOR_TEST_PG_USER "$PG_USER"
      PELIDOR_TEST_PG_PASSWORD "$pg_password"
      PELIDOR_TEST_PG_DATABASE "$PG_DATABASE"
      PELIDOR_TEST_PG_SUPERUSER "$PG_SUPERUSER"
      PELIDOR_TEST_PG_SUPERPASSWORD "$super_password"
      PELIDOR_TEST_PG_TLS_HOSTNAME "$TLS_HOSTNAME"
      PELIDOR_TEST_SSH_HOST 127.0.0.1
      PELIDOR_TEST_SSH_PORT "$ssh_port"
      PELIDOR_TEST_SSH_PUBKEY_PORT "$pubkey_port"
      PELIDOR_TEST_SSH_USER "$SSH_USER"
      PELIDOR_TEST_SSH_PASSWORD "$SSH_PASSWORD"
      PELIDOR_TEST_SSH_KEY_ED25519 "$DIR/ssh/id_ed25519"
      PELIDOR_TEST_SSH_KEY_RSA "$DIR/ssh/id_rsa"
      PELIDOR_TEST_SSH_KNOWN_HOSTS "$DIR/ssh/known_hosts"
      PELIDOR_TEST_SSH_HOST_KEY_ED25519_PUB "$DIR/ssh/host/ssh_host_ed25519_key.pub"
      SSH_AUTH_SOCK "$agent_sock"
      PELIDOR_TEST_SSH_AGENT_SOCK "$agent_sock"
      DBUS_SESSION_BUS_ADDRESS "$bus_address"
      PELIDOR_TEST_KEYRING 1
    )
    for ((i = 0; i < ${#vars[@]}; i += 2)); do
      printf 'export %s=%s\n' "${vars[i]}" "$(shell_quote "${vars[i + 1]}")"
    done
  } >"$DIR/env.tmp"
  chmod 600 "$DIR/env.tmp"
  mv "$DIR/env.tmp" "$DIR/env"

  trap - EXIT
  awk -v t0="$t0" -v pg="$pg_t" -v ssh="$ssh_t" -v dt="$desktop_t" -v ck="$check_t" -v end="$(now)" 'BEGIN {
    printf "test-services: up in %.1f s (postgres %.1f, ssh %.1f, dbus+keyring %.1f, checks %.1f)\n",
      end - t0, pg - t0, ssh - pg, dt - ssh, ck - dt }' >&2
  cat "$DIR/env"
}

cmd_stop() {
  [ "$(id -u)" -eq 0 ] || die "must run as root (try: sudo $0 stop $1)"
  if [ ! -d "$1" ]; then
    log "nothing to stop in $1"
    return 0
  fi
  DIR=$(cd "$1" && pwd -P)
  if [ ! -f "$DIR/$MARKER" ]; then
    # refuse to delete a directory these services did not create
    if [ -z "$(ls -A "$DIR")" ]; then rmdir "$DIR"; return 0; fi
    die "$DIR was not set up by this script; leaving it alone"
  fi
  local rc=0 name
  # sshd first: its per-connection children belong to the test OS user, which goes next
  for name in sshd-password sshd-pubkey ssh-agent gnome-keyring dbus-daemon; do
    stop_recorded "$name" || rc=1
  done
  for name in tls plain; do
    stop_cluster "$name" || rc=1
  done
  release_ssh_user || rc=1
  # anything still running from this directory means a leak: report it, delete nothing
  local leftovers
  leftovers=$(processes_using "$DIR/")
  if [ -n "$leftovers" ]; then
    log "processes still refer to $DIR:"
    printf '%s\n' "$leftovers" >&2
    rc=1
  fi
  if [ "$rc" -eq 0 ]; then
    rm -rf "$DIR"
    log "stopped; removed $DIR"
  else
    log "stop incomplete; kept $DIR for inspection"
  fi
  return "$rc"
}

[ $# -eq 2 ] || usage
case $1 in
  start) cmd_start "$2" ;;
  stop) cmd_stop "$2" ;;
  *) usage ;;
esac
