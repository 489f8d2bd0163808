#!/usr/bin/env bash
# Installs what building, running and testing pelidor needs on Debian 12: the apt packages
# below (only when one is missing, so a ready machine pays nothing) and the npm packages of
# package.json (npm ci, when node_modules is missing or older than the lock file).
# Runs as root, or uses sudo for apt.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

PACKAGES=(
  # toolchain
  build-essential clang clang-format lld cmake ninja-build ccache pkg-config
  # libraries
  qt6-base-dev qt6-base-dev-tools libqscintilla2-qt6-dev qtkeychain-qt6-dev libtree-sitter-dev
  libpq-dev libssh-dev libssl-dev libasio-dev qcoro-qt6-dev libjavascriptcoregtk-4.1-dev
  qt6-svg-dev # draws the SVG icons: the bundled symbols, the engine icon, the application icon
  libxcb1-dev # the X server's key events, as the program reads them
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev
  # services for the tests, and the PostgreSQL client tools (pg_dump, pg_restore, psql)
  postgresql-15 postgresql-client-15 postgresql-contrib-15 openssh-server openssh-client
  gnome-keyring dbus dbus-x11 libsecret-tools xvfb xauth x11-utils qt6-qpa-plugins procps iproute2 openssl
  desktop-file-utils
  # the German, Russian, Korean and Chinese locales, for the tests of restores whose server or
  # programs speak those languages
  locales
  # the end-to-end test: the accessibility bus and its Python bindings, X input, the X server's
  # keyboard layouts (setxkbmap, xkbcomp), the clipboard, screenshots, and a window manager for
  # the day that runs under one
  at-spi2-core python3-gi python3-pyatspi gir1.2-atspi-2.0 xdotool x11-xkb-utils xclip python3-pil openbox
)
# a node/npm from elsewhere (e.g. a newer release) is fine as it is
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

# missing_packages: prints the packages of PACKAGES that are not installed; a virtual package
# counts as installed when an installed package provides it (postgresql-15 provides
# postgresql-contrib-15 on Debian 12)
missing_packages() {
  dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\n' |
    awk -F'\t' -v wanted="${PACKAGES[*]}" '
      substr($1, 2, 1) == "i" {
        have[$2] = 1
        n = split($3, provided, ",")
        for (i = 1; i <= n; i++) { split(provided[i], word, " "); have[word[1]] = 1 }
      }
      END {
        n = split(wanted, list, " ")
        for (i = 1; i <= n; i++) if (!(list[i] in have)) print list[i]
      }'
}

t0=$SECONDS
cpu_now
c0=$CPU_NOW
mapfile -t missing < <(missing_packages)
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing ${#missing[@]} missing packages: ${missing[*]}"
  apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q)
  as_root "${apt_get[@]}" update
  as_root "${apt_get[@]}" install -y "${missing[@]}"
  mapfile -t missing < <(missing_packages)
  [ "${#missing[@]}" -eq 0 ] || die "still missing after apt-get install: ${missing[*]}"
fi

# the locales' files come with the locales package; building each takes a few seconds, once. A
# server reads its messages' language from a locale (lc_messages) into the database's encoding,
# so the UTF-8 locales serve the WIN1251, EUC_KR and EUC_CN databases of the restore tests too.
# The server sees locales made after it started only once restarted.
for lang in de_DE ru_RU ko_KR zh_CN; do
  if ! locale -a 2>/dev/null | grep -x "$lang.utf8" >/dev/null; then
    say "making the $lang.UTF-8 locale"
    as_root localedef -i "$lang" -f UTF-8 "$lang.UTF-8"
  fi
done

cd "$PELIDOR_ROOT"
if [ -f package.json ]; then
  stamp=node_modules/.package-lock.json
  [ -e "$stamp" ] || stamp=node_modules
  if [ ! -e node_modules ] || [ package-lock.json -nt "$stamp" ] || [ package.json -nt "$stamp" ]; then
    say "npm ci"
    # only the packages' files are used (grammar sources, the formatter bundle); their install
    # scripts would fetch prebuilt tools from outside the npm registry
    as_build_user npm ci --ignore-scripts --no-audit --no-fund
  fi
fi
cpu_now
say "dependencies ready in $((SECONDS - t0)) s ($((CPU_NOW - c0)) CPU-s)"
