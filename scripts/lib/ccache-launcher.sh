#!/usr/bin/env bash
# Compiler launcher set by CMakeLists.txt when ccache is found: runs one compile through ccache
# so that a build of the same sources in another checkout (another folder, another build
# directory name at the same depth) reuses the objects:
# - paths inside the checkout are hashed relative to the build directory (base_dir), and the
#   build directory itself is not hashed (hash_dir off);
# - absolute paths into the build directory that ccache leaves alone (the precompiled header
#   handed over through -Xclang) are made relative here;
# - a precompiled header is identified by a checksum of what went into it (written next to it
#   as <pch>.sum) instead of by its bytes, which hold absolute paths.
# A precompiled header itself is compiled without ccache: a cached one would name another
# checkout's files. It is one compile per target that owns one.
#
# Usage: ccache-launcher.sh CCACHE COMPILER ARGS...
set -euo pipefail

ccache=$1
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(pwd)

export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_PCH_EXTSUM=1 \
  CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

args=()
for arg in "$@"; do
  args+=("${arg#"$build"/}")
done

emits_pch=false
for arg in "${args[@]}"; do
  [ "$arg" != -emit-pch ] || emits_pch=true
done
if ! $emits_pch; then
  exec "$ccache" "${args[@]}"
fi

out='' depfile=''
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  case ${args[i]} in
    -o) out=${args[i + 1]} ;;
    -MF) depfile=${args[i + 1]} ;;
  esac
done
if [ -z "$out" ] || [ -z "$depfile" ]; then
  echo "${0##*/}: a precompiled header compile without -o or -MF" >&2
  exit 2
fi
rm -f "$out.sum"
"${args[@]}"
# The checksum covers the compile's arguments (checkout path left out) and the contents, in
# order, of every file the header read, as the compiler's dependency file lists them.
{
  printf '%s\n' "${args[@]}" | sed "s|$root|@ROOT@|g"
  sed -e '1s/^[^:]*://' -e 's/\\$//' "$depfile" | tr -s ' \t' '\n' | sed '/^$/d' |
    xargs -d '\n' sha256sum | cut -d' ' -f1
} | sha256sum | cut -d' ' -f1 >"$out.sum.tmp"
mv "$out.sum.tmp" "$out.sum"
