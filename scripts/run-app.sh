#!/usr/bin/env bash
# Installs what is missing, builds pelidor and starts it; arguments go to pelidor.
#
# Usage: sudo scripts/run-app.sh [pelidor arguments]
# Root installs the packages; the build belongs to the checkout's owner, and under sudo the
# application runs as the user who called sudo, inside that user's desktop session.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

bash "$PELIDOR_ROOT/scripts/install-deps.sh"
BUILD_DIR=$(build_dir)
# Only the program and what it links: the tests and benchmarks are run-tests.sh's to build.
configure_and_build "$BUILD_DIR" --target Pelidor

app=$BUILD_DIR/bin/pelidor
[ -x "$app" ] || die "the build produced no $app"

if is_root && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  # sudo dropped the session's variables; rebuild the ones a desktop program needs
  uid=$(id -u "$SUDO_USER")
  session_env=(HOME="$(getent passwd "$SUDO_USER" | cut -d: -f6)" USER="$SUDO_USER" LOGNAME="$SUDO_USER")
  if [ -d "/run/user/$uid" ]; then
    session_env+=(XDG_RUNTIME_DIR="/run/user/$uid")
    [ -S "/run/user/$uid/bus" ] && session_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$uid/bus")
  fi
  exec runuser -u "$SUDO_USER" -- env "${session_env[@]}" "$app" "$@"
fi
exec "$app" "$@"
