#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvello and runs it beside the Pidgin or Finch already running in this session, through
# corvello-purple. Arguments are passed to corvello-purple (for example --account NAME).
# Ending Corvello ends the corvello-purple this script started.
# CORVELLO_BUILD_DIR=DIR runs the programs of that build folder as they are, building nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run-purple: no display (DISPLAY is not set): start it from a desktop session" >&2
    exit 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "run-purple: no session bus: start it from the desktop session Pidgin runs in" >&2
    exit 1
fi
build=${CORVELLO_BUILD_DIR:-}
if [ -z "$build" ]; then
    "$root/scripts/install-deps.sh"
    build="$root/build-run"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --parallel "$(nproc)"
fi

bridge="$build/purple/corvello-purple"
"$bridge" "$@" &
bridge_pid=$!
trap 'kill "$bridge_pid" 2>/dev/null || true; wait "$bridge_pid" 2>/dev/null || true' EXIT

# Corvello shows the account signed out until Pidgin's account is signed in, and attaches to a
# messenger that comes later; waiting for the bridge to be on the bus only spares it the
# start-up's "not running" box. The bridge says on its own why it ends (Pidgin not running, an
# unknown account).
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
        echo "run-purple: corvello-purple ended (exit code $rc); see its message above" >&2
        exit $((rc == 0 ? 1 : rc))
    fi
    sleep 0.1
done

rc=0
"$build/src/app/corvello" || rc=$?
exit "$rc"
