#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages as Debian builds them (dpkg-buildpackage, from a copy of the tree as
# a fresh clone has it, as an ordinary user, the test suite run by the build), checks the source
# and binary packages with lintian, installs them with apt, checks the installed programs,
# manual pages, desktop entry, metainfo, the session bus's service file and the user unit, runs
# the package's own installed test (autopkgtest), and purges them again, checking that nothing
# is left behind. Needs root (sudo when not root), like the install.
# Usage: check-package.sh WORK-FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:?usage: check-package.sh WORK-FOLDER}
# Every binary package of debian/control; the programs and user services are read from them.
mapfile -t packages < <(sed -n 's/^Package: //p' "$root/debian/control")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
fail() { echo "check-package: $*" >&2; exit 1; }
note() { echo "check-package: $*"; }

# A package left from an earlier run that stopped half-way would hide what this one installs.
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
        apt_get purge "${packages[@]}" >/dev/null
        break
    fi
done

# The tree as a fresh clone has it (tracked files and new ones not ignored), made a git tree of
# its own so the build's leftovers show as they would in a clone.
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
src="$work/corvello"
mkdir "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
    tar --null --no-recursion -T - -cf -) | tar -xf - -C "$src"
git -C "$src" -c init.defaultBranch=build init -q
git -C "$src" add -A
git -C "$src" -c user.name=check-package -c user.email=check-package@example.org \
    commit -q --no-verify --no-gpg-sign -m "The tree as it is"

# The one version: the project's, the changelog's, the metainfo's latest release.
version=$(sed -n 's/^project(Corvello VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
changelog_version=$(cd "$src" && dpkg-parsechangelog -S Version)
[ "$changelog_version" = "$version" ] || fail "debian/changelog is at $changelog_version, the project at $version"
changelog_date=$(date -u -d "$(cd "$src" && dpkg-parsechangelog -S Date)" +%Y-%m-%d)
for metainfo in "$src"/packaging/*.metainfo.xml; do
    release=$(grep -m1 -o '<release version="[^"]*" date="[^"]*"' "$metainfo")
    [ "$release" = "<release version=\"$version\" date=\"$changelog_date\"" ] ||
        fail "${metainfo##*/}: latest release is '$release', the changelog has $version of $changelog_date"
done

# Built as Debian's builders build it: by an ordinary user (so the tests run as one too), with
# a home of its own. Run as root, the build is nobody's.
as_builder=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$work"
    as_builder=(runuser -u nobody --)
fi
builder() { "${as_builder[@]}" env HOME="$work/home" "$@"; }
mkdir -p "$work/home"
[ ${#as_builder[@]} -eq 0 ] || chown nobody:nogroup "$work/home"

note "building the source and binary packages of $version with dpkg-buildpackage (and the tests)"
log="$work/build.log"
if ! (cd "$src" && builder DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc >"$log" 2>&1); then
    tail -n 60 "$log" >&2
    fail "dpkg-buildpackage failed; the whole log is $log"
fi
grep -q "100% tests passed" "$log" || fail "the package build did not run the tests; the log is $log"
# Built as a clone would be: nothing the build leaves is outside .gitignore, and `clean`
# takes away all it left.
litter=$(builder git -C "$src" status --porcelain --untracked-files=all)
[ -z "$litter" ] || fail "the package build left files git would show:"$'\n'"$litter"
(cd "$src" && builder debian/rules clean >/dev/null 2>&1)
litter=$(builder git -C "$src" status --porcelain --ignored --untracked-files=all)
[ -z "$litter" ] || fail "debian/rules clean left:"$'\n'"$litter"

debs=()
for p in "${packages[@]}"; do
    deb="$work/${p}_${version}_$(dpkg --print-architecture).deb"
    [ -f "$deb" ] || fail "no $deb"
    debs+=("$deb")
done
dsc="$work/corvello_${version}.dsc"
[ -f "$dsc" ] || fail "no source package $dsc"
note "lintian, on the source and the binary packages"
lintian --fail-on error,warning --profile debian "$work"/corvello_"${version}"_*.changes ||
    fail "lintian found errors or warnings"

# Everything the packages need must come with the set-up already, or the check of what
# is left after the purge would count another package's files.
extra=$(apt-get install -s --no-install-recommends "${debs[@]}" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -v -x -F "${packages[@]/#/-e}" || true)
[ -z "$extra" ] || fail "the packages need $(echo $extra); add them to scripts/debian-packages.txt"

# What exists before: every path of the packages, and the file system where a package or its
# maintainer scripts could leave something.
snapshot() {
    find /etc /usr /opt /srv /var -xdev \
        \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache/apt -o -path /var/log \
           -o -path /var/tmp -o -path /var/cache/man -o -path /var/cache/fontconfig \) -prune \
        -o -print 2>/dev/null | LC_ALL=C sort
}
contents=$(for deb in "${debs[@]}"; do dpkg-deb --contents "$deb"; done |
    awk '{print substr($6, 2)}' | sed 's|/$||' | grep -v '^$' | LC_ALL=C sort -u)
existed=$(while read -r path; do [ -e "$path" ] && echo "$path"; done <<<"$contents" || true)
before=$(snapshot)

note "installing ${debs[*]##*/}"
apt_get install --no-install-recommends "${debs[@]}" >/dev/null
listed=$(dpkg -L "${packages[@]}" | grep -v -x -F '/.' | LC_ALL=C sort -u)

programs=$(sed -n 's|^/usr/bin/||p' <<<"$contents")
[ -n "$programs" ] || fail "no programs in the packages"
units=$(grep '^/usr/lib/systemd/user/.*\.service$' <<<"$contents" || true)
[ -n "$units" ] || fail "no user service in the packages"
busservices=$(grep '^/usr/share/dbus-1/services/.*\.service$' <<<"$contents" || true)
[ -n "$busservices" ] || fail "no session service file in the packages"
for program in $programs; do
    first=$("$program" --version | head -n 1)
    [ "$first" = "$program $version" ] || fail "$program --version says '$first', not '$program $version'"
    "$program" --help >/dev/null || fail "$program --help failed"
    page=$(man -w "$program") || fail "no manual page for $program"
    grep -q -x -F "$page" <<<"$listed" || fail "$page is not listed in the package"
    lexgrog "$page" >/dev/null || fail "$page has no NAME line whatis can read"
done
# --help and --version of the companion answer without a display, settings or a lock.
home=$(mktemp -d)
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=no-such-platform \
    corvello --version >/dev/null || fail "corvello --version needs more than it should"
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=no-such-platform \
    corvello --help >/dev/null || fail "corvello --help needs more than it should"
touched=$(find "$home" -mindepth 1)
rm -rf "$home"
[ -z "$touched" ] || fail "corvello --help/--version wrote: $touched"

entry=/usr/share/applications/io.github.corvello.Corvello.desktop
desktop-file-validate "$entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no installed icon named $icon"
for metainfo in /usr/share/metainfo/io.github.corvello.Corvello*.metainfo.xml; do
    appstreamcli validate --pedantic --no-net "$metainfo" >/dev/null ||
        fail "$(appstreamcli validate --pedantic --no-net "$metainfo")"
done

# Every user unit, verified by systemd all at once as a session loads them, and every session
# service file consistent with its unit, as the build's own test checks them; then each unit's
# manual page tells how to enable it, and it is enabled for nobody, not even by the presets
# (systemd's default preset is to enable).
# shellcheck disable=SC2086 # one file a word
"$root/tests/packaging/verify-units.sh" --installed $units $busservices ||
    fail "the installed user units and session service files do not load together or agree"
for unit in $units; do
    name=${unit##*/}
    program=$(sed -n 's|^ExecStart=/usr/bin/\([^ ]*\).*|\1|p' "$unit")
    [ -n "$program" ] || fail "$name does not start a program in /usr/bin"
    man -P cat "$program" 2>/dev/null | grep -q "systemctl --user enable --now $name" ||
        fail "the manual page of $program does not tell how to enable $name"
    systemctl --global preset "$name" 2>/dev/null || fail "systemctl --global preset $name failed"
    enabled=$(systemctl --global is-enabled "$name" 2>/dev/null || true)
    [ "$enabled" = "disabled" ] || fail "$name is '$enabled' for every user; it must be 'disabled'"
    wants=$(find /etc/systemd/user -name "$name" 2>/dev/null || true)
    [ -z "$wants" ] || fail "the package enabled the user service: $wants"
done

# The package's own test, as Debian's CI runs it on the installed packages: the demo chosen,
# Corvello started, the bus starting the messenger for it. It keeps a screenshot.
note "autopkgtest"
if ! $sudo autopkgtest --quiet --output-dir "$work/autopkgtest" -B "${debs[@]}" "$dsc" -- null \
    >"$work/autopkgtest.out" 2>&1; then
    tail -n 30 "$work/autopkgtest.out" >&2
    fail "autopkgtest failed; its log is $work/autopkgtest/log"
fi

note "purging"
apt_get purge "${packages[@]}" >/dev/null
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q -v 'not-installed'; then
        fail "$p is still known to dpkg after the purge"
    fi
done
left=$(while read -r path; do
    [ -e "$path" ] && ! grep -q -x -F "$path" <<<"$existed" && echo "$path"
done <<<"$listed" || true)
[ -z "$left" ] || fail "left after the purge: $left"
# What else appeared, unless another package owns it (one installed meanwhile by someone else).
appeared=$(LC_ALL=C comm -13 <(echo "$before") <(snapshot) | while read -r path; do
    dpkg -S "$path" >/dev/null 2>&1 || echo "$path"
done)
[ -z "$appeared" ] || fail "the packages left behind:"$'\n'"$appeared"
note "${debs[*]##*/} build, pass lintian, install, work and purge without a trace"
