# Helpers shared by the scripts in scripts/ (sourced, not run).
# shellcheck shell=bash

PELIDOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

say() { printf '%s: %s\n' "${0##*/}" "$*"; }
die() { printf '%s: error: %s\n' "${0##*/}" "$*" >&2; exit 1; }

is_root() { [ "$(id -u)" -eq 0 ]; }

# cpu_now: sets CPU_NOW to the CPU time (user + system, whole seconds) used so far by the
# processes this shell has waited for. Call it directly: inside $(...) it would count a subshell's.
cpu_now() {
  local out user sys
  out=$(mktemp)
  times >"$out"
  { read -r _ _; read -r user sys; } <"$out"
  rm -f "$out"
  CPU_NOW=$(awk -v u="$user" -v s="$sys" \
    'function sec(t, p) { split(t, p, "m"); return p[1] * 60 + p[2] } BEGIN { printf "%d", sec(u) + sec(s) }')
}

# as_root CMD...: runs CMD as root, through sudo when needed
as_root() {
  if is_root; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "need root for: $* (run this script as root, or install sudo)"
  fi
}

# The user that builds: when root works in someone else's checkout (sudo scripts/run-app.sh),
# the build tree and node_modules stay owned by the checkout's owner, so that the same
# checkout still builds without sudo afterwards.
build_user() {
  local owner
  owner=$(stat -c %U "$PELIDOR_ROOT")
  if is_root && [ "$owner" != root ] && [ "$owner" != UNKNOWN ]; then
    printf '%s' "$owner"
  else
    id -un
  fi
}

# as_build_user CMD...
as_build_user() {
  local user home
  user=$(build_user)
  if [ "$user" = "$(id -un)" ]; then
    "$@"
  else
    home=$(getent passwd "$user" | cut -d: -f6)
    runuser -u "$user" -- env HOME="$home" USER="$user" LOGNAME="$user" "$@"
  fi
}

# build_dir: $PELIDOR_BUILD_DIR (relative to the repository root) or build/
build_dir() {
  local dir=${PELIDOR_BUILD_DIR:-build}
  case $dir in
    /*) printf '%s' "$dir" ;;
    *) printf '%s/%s' "$PELIDOR_ROOT" "$dir" ;;
  esac
}

# sanitize_build_dir: $PELIDOR_SANITIZE_BUILD_DIR (relative to the repository root) or
# build-sanitize/, the build instrumented with AddressSanitizer and UndefinedBehaviorSanitizer
sanitize_build_dir() {
  PELIDOR_BUILD_DIR=${PELIDOR_SANITIZE_BUILD_DIR:-build-sanitize} build_dir
}

# ccache_room: a cache smaller than 10 GB (ccache's default is 5) may drop the objects of one
# build tree while the other is built, or those the builds made while working left for CI;
# raise such a limit for this run. (The launcher in scripts/lib sets the other ccache settings.)
ccache_room() {
  local size
  size=$(ccache -k max_size 2>/dev/null | numfmt --from=auto 2>/dev/null) || return 0
  if [ "$size" -gt 0 ] && [ "$size" -lt 10000000000 ]; then
    export CCACHE_MAXSIZE=10G
  fi
}

# configure_and_build DIR [--target TARGET] [CMAKE ARGS...]: configures (Ninja, RelWithDebInfo,
# ccache when present, plus the given arguments) and builds every target, or only TARGET and
# what it needs
configure_and_build() {
  local dir=$1 t0=$SECONDS c0
  shift
  local -a target=()
  if [ "${1:-}" = --target ]; then
    target=(--target "$2")
    shift 2
  fi
  cpu_now
  c0=$CPU_NOW
  local -a args=(-S "$PELIDOR_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@")
  if command -v ccache >/dev/null 2>&1; then
    args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    ccache_room
  fi
  [ -f "$PELIDOR_ROOT/CMakeLists.txt" ] || die "no CMakeLists.txt in $PELIDOR_ROOT"
  as_build_user cmake "${args[@]}"
  as_build_user cmake --build "$dir" "${target[@]}"
  cpu_now
  say "built ${dir##*/} in $((SECONDS - t0)) s ($((CPU_NOW - c0)) CPU-s)"
}

# cxx_sources [REV]: the tracked C++ files that .clang-format governs (our own code; the bundled
# grammar and node_modules stay out), one per line; with REV, only those changed since REV
# (committed or not) that still exist
cxx_sources() {
  local -a pathspec=('*.cpp' '*.h' '*.c' ':(exclude)third_party/' ':(exclude)node_modules/')
  if [ $# -gt 0 ]; then
    git -C "$PELIDOR_ROOT" diff --name-only --diff-filter=d "$1" -- "${pathspec[@]}"
    git -C "$PELIDOR_ROOT" ls-files --others --exclude-standard -- "${pathspec[@]}"
  else
    git -C "$PELIDOR_ROOT" ls-files -- "${pathspec[@]}"
  fi
}
