#!/usr/bin/env bash
# Builds pelidor and runs every test against freshly started test services.
#
# Usage: sudo scripts/run-tests.sh [ctest arguments]     e.g. sudo scripts/run-tests.sh -R Ssh
# PELIDOR_BUILD_DIR picks another build directory (default: build).
#
# The tests run with HOME and the XDG directories inside the services' scratch directory, so
# they never touch the real home; QT_QPA_PLATFORM=offscreen keeps windows off the screen.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

is_root || die "the test services need root: run it as  sudo $0"

bash "$PELIDOR_ROOT/scripts/install-deps.sh"
BUILD_DIR=$(build_dir)
configure_and_build "$BUILD_DIR"

SERVICES_DIR=$(mktemp -d /tmp/pelidor-services.XXXXXX)
# shellcheck disable=SC2317  # called from the EXIT trap
stop_services() {
  bash "$PELIDOR_ROOT/scripts/test-services.sh" stop "$SERVICES_DIR" >/dev/null ||
    printf '%s: warning: the test services did not stop cleanly (%s)\n' "${0##*/}" "$SERVICES_DIR" >&2
}
trap stop_services EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

t0=$SECONDS
bash "$PELIDOR_ROOT/scripts/test-services.sh" start "$SERVICES_DIR" >/dev/null
say "services up in $((SECONDS - t0)) s"
# shellcheck source=/dev/null
. "$SERVICES_DIR/env"

scratch=$SERVICES_DIR/scratch
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache"
install -d -m 0700 "$scratch/runtime"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime XDG_DATA_HOME=$scratch/data \
  XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

# --timeout applies to tests without their own TIMEOUT property, so that a hung test cannot eat
# the whole CI budget; --no-tests=error turns "nothing matched" into a failure.
# ctest runs in a process group of its own, in the background: a signal then reaches this
# script at once, and ending the group ends ctest together with the tests it is running
# (ctest itself does not pass a SIGTERM on to them) before the services go.
setsid ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --timeout 900 -j"$(nproc)" "$@" &
ctest_pid=$!
trap 'kill -TERM -- "-$ctest_pid" 2>/dev/null; wait "$ctest_pid"; exit 130' INT
trap 'kill -TERM -- "-$ctest_pid" 2>/dev/null; wait "$ctest_pid"; exit 143' TERM
rc=0
wait "$ctest_pid" || rc=$?

# ctest ran as root inside a checkout owned by someone else: give its files back
if [ "$(build_user)" != root ]; then
  chown -R "$(build_user):" "$BUILD_DIR" 2>/dev/null || true
fi
exit "$rc"
