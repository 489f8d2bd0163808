#!/usr/bin/env bash
# Formats, in place, the C++ files that a change touched: those changed since REV (default: the
# merge base with main, so a branch formats all of its own work), committed or not, plus new
# untracked files. --all formats every tracked C++ file.
#
# Usage: scripts/format-changed.sh [REV | --all]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

command -v clang-format >/dev/null 2>&1 || die "clang-format is missing: run scripts/install-deps.sh"
cd "$PELIDOR_ROOT"
if [ "${1:-}" = --all ]; then
  mapfile -t files < <(cxx_sources)
else
  base=${1:-$(git merge-base HEAD main 2>/dev/null || echo HEAD)}
  mapfile -t files < <(cxx_sources "$base" | sort -u)
fi
[ "${#files[@]}" -gt 0 ] || { say "nothing to format"; exit 0; }
printf '%s\n' "${files[@]}" | xargs -d '\n' -P "$(nproc)" -n 40 clang-format -i
say "formatted ${#files[@]} files"
