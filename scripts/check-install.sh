#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a staging folder as `cmake --install` does for a person, and checks what
# a desktop needs to list Corvello in its menu (desktop entry, icon, AppStream metainfo) with
# Debian's validators, the manual pages, and the messenger's bus activation: the session service
# file, its user unit, and corvello-messenger finding the programs installed beside it.
# Usage: check-install.sh BUILD-FOLDER
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh BUILD-FOLDER}" && pwd)
stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
programs="corvello corvello-messenger corvello-standin corvello-xmpp corvello-purple"
for program in $programs; do
    [ -x "$stage/usr/bin/$program" ] || fail "usr/bin/$program was not installed"
    page="$stage/usr/share/man/man1/$program.1"
    [ -f "$page" ] || fail "no manual page for $program"
    # Whichever page a person opens leads to the others.
    see_also=$(sed -n '/^\.SH "SEE ALSO"/,/^\.SH [^"]/p' "$page")
    for other in $programs; do
        [ "$other" = "$program" ] || grep -q -x -F ".BR $other (1)," <<<"$see_also" ||
            grep -q -x -F ".BR $other (1)" <<<"$see_also" || fail "the SEE ALSO of $program(1) does not name $other(1)"
    done
done
# corvello --help names every program that comes with it.
help=$("$stage/usr/bin/corvello" --help)
for program in $programs; do
    grep -q -w -F "$program" <<<"${help#Usage: corvello}" || fail "corvello --help does not name $program"
done
busservice="$stage/usr/share/dbus-1/services/org.corvello.Messenger.service"
[ -f "$busservice" ] || fail "the session service file of org.corvello.Messenger was not installed"
grep -q -x "Exec=/usr/bin/corvello-messenger" "$busservice" || fail "$busservice does not start /usr/bin/corvello-messenger"
unit="$stage/usr/lib/systemd/user/corvello-messenger.service"
[ -f "$unit" ] || fail "the user unit corvello-messenger.service was not installed"
grep -q -x "ExecStart=/usr/bin/corvello-messenger" "$unit" || fail "$unit does not start /usr/bin/corvello-messenger"
# Only the messenger's unit may claim its name.
claims=$(grep -l -x "BusName=org.corvello.Messenger" "$stage"/usr/lib/systemd/user/*.service)
[ "$claims" = "$unit" ] || fail "units other than corvello-messenger.service claim org.corvello.Messenger: $claims"
# Installed, corvello-messenger runs the programs beside it, not those of a build tree.
config=$(mktemp -d)
XDG_CONFIG_HOME="$config" "$stage/usr/bin/corvello-messenger" use demo >/dev/null
runs=$(XDG_CONFIG_HOME="$config" "$stage/usr/bin/corvello-messenger" show | sed -n 's/^runs: //p')
rm -rf "$config"
[ "$runs" = "$stage/usr/bin/corvello-standin serve --demo --simulate" ] || fail "the demo chosen, corvello-messenger runs: $runs"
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
