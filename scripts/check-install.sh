#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a staging folder as `cmake --install` does for a person, and checks what
# a desktop needs to list Corvello in its menu (desktop entry, icon, AppStream metainfo) with
# Debian's validators, the manual pages and the bridge's user service.
# Usage: check-install.sh BUILD-FOLDER
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh BUILD-FOLDER}" && pwd)
stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
for program in corvello corvello-standin corvello-xmpp corvello-purple; do
    [ -x "$stage/usr/bin/$program" ] || fail "usr/bin/$program was not installed"
    [ -f "$stage/usr/share/man/man1/$program.1" ] || fail "no manual page for $program"
done
for bridge in corvello-xmpp corvello-purple; do
    unit="$stage/usr/lib/systemd/user/$bridge.service"
    [ -f "$unit" ] || fail "the user service of $bridge was not installed"
    grep -q -x "ExecStart=/usr/bin/$bridge serve" "$unit" || fail "$unit does not start /usr/bin/$bridge"
done
mapfile -t entries < <(find "$stage/usr/share/applications" -name '*.desktop')
[ ${#entries[@]} -eq 1 ] || fail "expected one desktop entry, found ${#entries[@]}"
desktop-file-validate "${entries[0]}"
icon=$(sed -n 's/^Icon=//p' "${entries[0]}")
for size in 16x16 22x22 32x32 48x48 64x64 128x128; do
    [ -f "$stage/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon named $icon"
done
[ -f "$stage/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
# Checks the metainfo and that the desktop entry it launches is installed beside it.
appstreamcli validate-tree --pedantic --no-net "$stage" >/dev/null || appstreamcli validate-tree --pedantic --no-net "$stage"

echo "check-install: the staged installation is complete and valid"
