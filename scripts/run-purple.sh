#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvello and runs it beside the Pidgin or Finch already running in this session, through
# corvello-purple. Arguments are passed to corvello-purple (for example --account NAME).
# Ending Corvello ends the corvello-purple this script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-purple: no display (DISPLAY is not set): start it from a desktop session" >&2
    exit 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "run-purple: no session bus: start it from the desktop session Pidgin runs in" >&2
    exit 1
fi
"$root/scripts/install-deps.sh"
build="$root/build-run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)"

bridge="$build/purple/corvello-purple"
"$bridge" "$@" &
bridge_pid=$!
trap 'kill "$bridge_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
# Corvello reads the account at its start: wait for the sign-in (half a minute at most; it says
# on its own why when Pidgin is not there or the account is signed off).
state() {
    dbus-send --session --print-reply=literal --dest=org.corvello.Messenger /org/corvello/Messenger \
        org.corvello.Messenger.LocalState 2>/dev/null | awk '{print $2}'
}
for _ in $(seq 300); do
    s=$(state)
    [ -n "$s" ] && [ "$s" != 1 ] && break
    kill -0 "$bridge_pid" 2>/dev/null || { echo "run-purple: corvello-purple ended; see its message above" >&2; exit 1; }
    sleep 0.1
done
"$build/src/app/corvello"
