#!/usr/bin/env bash
# Fails, listing the files, when a tracked C++ file is not formatted as .clang-format says.
# CI runs it first; it takes seconds.
#
# Usage: scripts/check-format.sh
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

command -v clang-format >/dev/null 2>&1 || die "clang-format is missing: run scripts/install-deps.sh"
cd "$PELIDOR_ROOT"
t0=$SECONDS
# One clang-format per batch of files, as many batches as cores; it reports every offending line
# as "FILE:LINE:COL: error: code should be clang-formatted", so each file is named once below.
mapfile -t unformatted < <(
  cxx_sources | xargs -d '\n' -P "$(nproc)" -n 60 clang-format --dry-run -Werror 2>&1 >/dev/null |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u
)
if [ "${#unformatted[@]}" -gt 0 ]; then
  printf '%s: these files are not formatted as .clang-format says:\n' "${0##*/}" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  printf 'Fix them with:  scripts/format-changed.sh --all   (or: clang-format -i FILE...)\n' >&2
  exit 1
fi
say "every C++ file is formatted ($((SECONDS - t0)) s)"
