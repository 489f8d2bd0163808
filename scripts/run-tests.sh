#!/usr/bin/env bash
# Builds pelidor and runs every test against freshly started test services.
#
# Usage: sudo scripts/run-tests.sh [--sanitize] [ctest arguments]     e.g. sudo scripts/run-tests.sh -R Ssh
# PELIDOR_BUILD_DIR picks another build directory (default: build).
#
# --sanitize (always on in CI) also builds pelidor with AddressSanitizer and
# UndefinedBehaviorSanitizer in a second directory (PELIDOR_SANITIZE_BUILD_DIR, default
# build-sanitize) and runs the same tests there but the end-to-end runs, against the same
# services, each test folder as one program unless ctest arguments are given; any sanitizer
# report fails the test it comes from. That build runs at low priority while the services start and the
# normal build's tests run.
#
# The tests run with HOME and the XDG directories inside the services' scratch directory, so
# they never touch the real home; QT_QPA_PLATFORM=offscreen keeps windows off the screen.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

is_root || die "the test services need root: run it as  sudo $0"

sanitize=false
if [ "${1:-}" = --sanitize ]; then
  sanitize=true
  shift
fi

bash "$PELIDOR_ROOT/scripts/install-deps.sh"
# Both trees, the compiler cache and the services' files take a few GB: say what room there is,
# so that a run that fills the disk says so at its start.
say "$(df -h --output=avail "$PELIDOR_ROOT" | tail -n 1 | tr -d ' ') free beside the checkout, $(df -h --output=avail /tmp | tail -n 1 | tr -d ' ') in /tmp"
BUILD_DIR=$(build_dir)
configure_and_build "$BUILD_DIR"
build_dirs=("$BUILD_DIR")

# The sanitizer build is made while the services start and the normal build's tests run, which
# mostly wait on the services: at the lowest priority, so that the tests get the processors
# they want and the build what they leave. It runs in a session of its own, as the kernel's
# autogroups share the processors between sessions before niceness counts within one, and it
# starts before HOME changes below, so that it uses the same compiler cache. Its output is shown
# once the normal build's tests are over.
sanitize_pid=
# shellcheck disable=SC2317  # called from the EXIT trap
stop_sanitize_build() {
  if [ -n "$sanitize_pid" ]; then
    kill -TERM -- "-$sanitize_pid" 2>/dev/null || true
    wait "$sanitize_pid" 2>/dev/null || true
    rm -f "$sanitize_log"
  fi
}
if $sanitize; then
  SANITIZE_DIR=$(sanitize_build_dir)
  build_dirs+=("$SANITIZE_DIR")
  sanitize_log=$(mktemp /tmp/pelidor-sanitize-build.XXXXXX)
  trap stop_sanitize_build EXIT
  # Lean: no benchmarks or fuzz targets (the CMake option adds -O0 and line tables only).
  # shellcheck disable=SC2016  # expanded by the inner shell
  setsid nice -n 19 bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true
    set -euo pipefail
    . "$1/scripts/lib/common.sh"
    shift
    configure_and_build "$@"' "${0##*/}" "$PELIDOR_ROOT" "$SANITIZE_DIR" -DPELIDOR_SANITIZE=ON \
    -DPELIDOR_BUILD_BENCH=OFF -DPELIDOR_BUILD_FUZZ=OFF </dev/null >"$sanitize_log" 2>&1 &
  sanitize_pid=$!
fi

SERVICES_DIR=$(mktemp -d /tmp/pelidor-services.XXXXXX)
# shellcheck disable=SC2317  # called from the EXIT trap
stop_services() {
  bash "$PELIDOR_ROOT/scripts/test-services.sh" stop "$SERVICES_DIR" >/dev/null ||
    printf '%s: warning: the test services did not stop cleanly (%s)\n' "${0##*/}" "$SERVICES_DIR" >&2
}
trap 'stop_sanitize_build; stop_services' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

t0=$SECONDS
cpu_now
c0=$CPU_NOW
bash "$PELIDOR_ROOT/scripts/test-services.sh" start "$SERVICES_DIR" >/dev/null
cpu_now
say "services up in $((SECONDS - t0)) s ($((CPU_NOW - c0)) CPU-s)"
# shellcheck source=/dev/null
. "$SERVICES_DIR/env"

scratch=$SERVICES_DIR/scratch
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache"
install -d -m 0700 "$scratch/runtime"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime XDG_DATA_HOME=$scratch/data \
  XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

# run_ctest DIR [ENV=VALUE...]: runs every test of the build in DIR.
# --timeout applies to tests without their own TIMEOUT property, so that a hung test cannot eat
# the whole CI budget; --no-tests=error turns "nothing matched" into a failure.
# ctest runs in a process group of its own, in the background: a signal then reaches this
# script at once, and ending the group ends ctest together with the tests it is running
# (ctest itself does not pass a SIGTERM on to them) before the services go. Its CPU time is
# counted in the shell around it, which waits for nothing else (this script's own count would
# take in the sanitizer build too, should it end meanwhile).
run_ctest() {
  local dir=$1 t0=$SECONDS rc=0 cpu
  shift
  cpu=$(mktemp)
  # shellcheck disable=SC2016  # expanded by the inner shell
  env "$@" setsid bash -c '. "$1/scripts/lib/common.sh"
    out=$2
    shift 2
    rc=0
    ctest "$@" || rc=$?
    cpu_now
    printf "%s" "$CPU_NOW" >"$out"
    exit "$rc"' "${0##*/}" "$PELIDOR_ROOT" "$cpu" --test-dir "$dir" --output-on-failure --no-tests=error \
    --timeout 900 -j"$ctest_jobs" "${ctest_args[@]}" &
  ctest_pid=$!
  wait "$ctest_pid" || rc=$?
  ctest_pid=
  say "tests of ${dir##*/} ran in $((SECONDS - t0)) s ($(cat "$cpu") CPU-s)"
  rm -f "$cpu"
  return "$rc"
}
ctest_args=("$@")
# Most tests wait on the services far more than they compute, so small machines run at least
# four at once. (Six on 2 cores was faster, but some server tests then ran out of time.)
ctest_jobs=$(nproc)
[ "$ctest_jobs" -ge 4 ] || ctest_jobs=4
ctest_pid=
trap '[ -z "$ctest_pid" ] || { kill -TERM -- "-$ctest_pid" 2>/dev/null; wait "$ctest_pid"; }; exit 130' INT
trap '[ -z "$ctest_pid" ] || { kill -TERM -- "-$ctest_pid" 2>/dev/null; wait "$ctest_pid"; }; exit 143' TERM

rc=0
run_ctest "$BUILD_DIR" || rc=$?
sanitize_built=false
if $sanitize; then
  wait "$sanitize_pid" && sanitize_built=true
  sanitize_pid=
  cat "$sanitize_log"
  rm -f "$sanitize_log"
  $sanitize_built || { say "the sanitizer build failed: its tests do not run"; rc=1; }
fi
if $sanitize_built; then
  # A report ends the process (halt_on_error, and no recovery compiled in) and fails its test;
  # leaks are reported when a test program ends. What the libraries we use do themselves is
  # listed in scripts/sanitizers/.
  # scripts/sanitizers/excluded-tests names the tests of known faults owned elsewhere.
  sanitizers=$PELIDOR_ROOT/scripts/sanitizers
  excluded=$(grep -v -e '^#' -e '^[[:space:]]*$' "$sanitizers/excluded-tests" | paste -sd'|' || true)
  if [ ${#ctest_args[@]} -eq 0 ] && [ -z "$excluded" ]; then
    # Every test folder runs as one program (the tests labelled "whole"): under the sanitizers a
    # program's start and end cost more than most of its tests, and one program per test cost
    # about three times the processor time. A failure names its test in the program's output.
    ctest_args=(-L '^whole$')
  else
    # Chosen or excluded tests run one by one. The end-to-end runs go one after another on one
    # desktop and cost the sanitizer tree about ten minutes on 2 cores: they run in the normal
    # tree only, and the views they drive run under the sanitizers in the application tests.
    excluded="^e2e\.${excluded:+|$excluded}"
    ctest_args=(-LE '^whole$' -E "$excluded" "${ctest_args[@]}")
    # The same tests, so until the sanitizer tree has times of its own, its tests start longest
    # first by the normal tree's times.
    costs=Testing/Temporary/CTestCostData.txt
    if [ -f "$BUILD_DIR/$costs" ] && [ ! -f "$SANITIZE_DIR/$costs" ]; then
      mkdir -p "$SANITIZE_DIR/Testing/Temporary"
      cp "$BUILD_DIR/$costs" "$SANITIZE_DIR/$costs"
    fi
  fi
  run_ctest "$SANITIZE_DIR" \
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1 \
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$sanitizers/ubsan.supp" \
    "LSAN_OPTIONS=suppressions=$sanitizers/lsan.supp:print_suppressions=0" || rc=$?
fi

# ctest ran as root inside a checkout owned by someone else: give its files back
if [ "$(build_user)" != root ]; then
  for dir in "${build_dirs[@]}"; do
    chown -R "$(build_user):" "$dir" 2>/dev/null || true
  done
fi
exit "$rc"
