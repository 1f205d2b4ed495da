#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvello and runs it against a real XMPP account through corvello-xmpp. Set the account
# up once first: build-run/xmpp/corvello-xmpp account set you@example.org
# Arguments are passed to `corvello-xmpp serve` (for example --server HOST:PORT); with
# --password-stdin the bridge reads the password from this script's standard input.
# Ending Corvello ends the corvello-xmpp this script started.
# CORVELLO_BUILD_DIR=DIR runs the programs of that build folder as they are, building nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run-xmpp: no display (DISPLAY is not set): start it from a desktop session" >&2
    exit 1
fi
build=${CORVELLO_BUILD_DIR:-}
if [ -z "$build" ]; then
    "$root/scripts/install-deps.sh"
    build="$root/build-run"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --parallel "$(nproc)"
fi

# A desktop has a session bus; a bare X server (Xvfb, ssh -X) may not. The secret store lives
# on the desktop's bus, so on a bus of our own only --password-stdin can give the password.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "run-xmpp: no session bus here; starting one (no secret store runs on it: give the password with --password-stdin)" >&2
    CORVELLO_BUILD_DIR="$build" exec dbus-run-session -- "$0" "$@"
fi

bridge="$build/xmpp/corvello-xmpp"
if ! "$bridge" account show >/dev/null 2>&1 && [[ " $* " != *" --jid "* ]]; then
    echo "run-xmpp: no XMPP account set up yet; run: $bridge account set you@example.org" >&2
    exit 1
fi
# Given explicitly: a background command would otherwise read nothing but /dev/null.
"$bridge" serve "$@" <&0 &
bridge_pid=$!
trap 'kill "$bridge_pid" 2>/dev/null || true; wait "$bridge_pid" 2>/dev/null || true' EXIT

# Corvello shows the account signed out until the bridge has signed in, and attaches to a
# messenger that comes later; waiting for the bridge to be on the bus only spares it the
# start-up's "not running" box.
on_bus() {
    local answer
    answer=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.corvello.Messenger 2>/dev/null) || return 1
    [[ $answer == *true* ]]
}
for _ in $(seq 100); do
    on_bus && break
    if ! kill -0 "$bridge_pid" 2>/dev/null; then
        rc=0
        wait "$bridge_pid" || rc=$?
        echo "run-xmpp: corvello-xmpp ended (exit code $rc); see its message above" >&2
        exit $((rc == 0 ? 1 : rc))
    fi
    sleep 0.1
done

rc=0
"$build/src/app/corvello" || rc=$?
exit "$rc"
