#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every user unit the build installs, verified by systemd together, as a session's service
# manager loads them all at once; and every session service file consistent with its unit: its
# program installed, the unit it names shipped and claiming the same bus name.
# Usage: verify-units.sh BUILD-FOLDER
#        verify-units.sh --installed FILE...   (the user units and session service files that
#                                               packages installed under /usr)
set -euo pipefail
usage="usage: verify-units.sh BUILD-FOLDER | --installed FILE..."
fail() { echo "verify-units: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
if [ "${1:?$usage}" = --installed ]; then
    # Only the files named: the machine's other units are not this check's to judge.
    shift
    prefix=/usr
    units=()
    services=()
    for file in "$@"; do
        case $file in
            "$prefix"/lib/systemd/user/*.service) units+=("$file") ;;
            "$prefix"/share/dbus-1/services/*.service) services+=("$file") ;;
            *) fail "$file is neither a user unit nor a session service file under $prefix" ;;
        esac
    done
else
    # Installed under a prefix of its own, so that each unit's command exists where it names it.
    prefix="$work/usr"
    cmake --install "$1" --prefix "$prefix" >/dev/null
    units=("$prefix"/lib/systemd/user/*.service)
    services=("$prefix"/share/dbus-1/services/*.service)
fi
[ ${#units[@]} -gt 0 ] || fail "the build installs no user unit"
[ ${#services[@]} -gt 0 ] || fail "the build installs no session service file"

# The analyzer's user mode needs a runtime folder, not a running manager. Without manual pages
# in this build (a sanitizer build makes none) it cannot check that each unit's page exists.
mkdir -m 700 "$work/run"
man_check=yes
[ -d "$prefix/share/man/man1" ] || man_check=no
verify=$(XDG_RUNTIME_DIR="$work/run" MANPATH="$prefix/share/man" \
    systemd-analyze --user --man="$man_check" verify "${units[@]}" 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze: $verify"

# At most one unit claims each bus name.
claimed=$(sed -n 's/^BusName=//p' "${units[@]}" | sort | uniq -d)
[ -z "$claimed" ] || fail "more than one unit claims $claimed"
for service in "${services[@]}"; do
    name=$(sed -n 's/^Name=//p' "$service")
    exec=$(sed -n 's/^Exec=//p' "$service")
    unit=$(sed -n 's/^SystemdService=//p' "$service")
    [ -x "${exec%% *}" ] || fail "${service##*/}: Exec=$exec is not an installed program"
    [ -n "$unit" ] || continue
    [ -f "$prefix/lib/systemd/user/$unit" ] || fail "${service##*/}: SystemdService=$unit is not shipped"
    grep -q -x "BusName=$name" "$prefix/lib/systemd/user/$unit" || fail "$unit does not claim $name, which ${service##*/} starts it for"
    grep -q -x "ExecStart=$exec" "$prefix/lib/systemd/user/$unit" || fail "$unit does not run $exec as ${service##*/} does"
done
echo "verify-units: ${#units[@]} user unit(s) and ${#services[@]} session service file(s) load together and agree"
