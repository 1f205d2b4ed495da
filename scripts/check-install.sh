#!/usr/bin/env bash
# Installs a build into a staging folder as a package would, checks what a desktop needs to list
# Corvello in its menu (desktop entry, icon, AppStream metainfo) with Debian's validators, and
# makes the .deb. Usage: check-install.sh BUILD-FOLDER
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh BUILD-FOLDER}" && pwd)
stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
for program in corvello corvello-standin corvello-xmpp corvello-purple; do
    [ -x "$stage/usr/bin/$program" ] || fail "usr/bin/$program was not installed"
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
appstreamcli validate-tree --no-net "$stage"

rm -f "$build"/corvello_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(find "$build" -maxdepth 1 -name 'corvello_*.deb')
[ -n "$deb" ] || fail "cpack made no .deb"
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/corvello ./usr/bin/corvello-standin ./usr/bin/corvello-xmpp ./usr/bin/corvello-purple "./usr/share/applications/${entries[0]##*/}"; do
    grep -q " $f\$" <<<"$contents" || fail "$f is missing from $deb"
done
echo "check-install: $(basename "$deb") and the staged installation are complete and valid"
