#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvello and runs it beside the stand-in messenger with its demo contacts, who act by
# themselves every few seconds. Ending Corvello ends the stand-in this script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-demo: no display (DISPLAY is not set): start it from a desktop session, or under Xvfb with DISPLAY set" >&2
    exit 1
fi

# A desktop normally has a session bus; a bare X server (Xvfb, ssh -X) may not.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    "$root/scripts/install-deps.sh"
    CORVELLO_DEMO_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
own_bus=${CORVELLO_DEMO_OWN_BUS:-}
unset CORVELLO_DEMO_OWN_BUS

. "$root/scripts/beside-bridge.sh"
# Only the two programs it runs: a first window should not wait for the tests to build.
corvello_run_build "$root" corvello corvello-standin

# The messenger's warning line is a machine-wide value; an account that may not write /etc/xdg
# keeps the demo's copy in its own folder, seen by Corvello and the stand-in alike.
machine_dir="${XDG_CONFIG_DIRS:-/etc/xdg}"
machine_dir="${machine_dir%%:*}"
if [ ! -w "$machine_dir" ]; then
    export XDG_CONFIG_DIRS="$HOME/.local/share/corvello-demo/xdg:${XDG_CONFIG_DIRS:-/etc/xdg}"
    mkdir -p "$HOME/.local/share/corvello-demo/xdg"
fi

standin="$build/standin/corvello-standin"
corvello="$build/src/app/corvello"

standin_pid=""
if "$standin" profile >/dev/null 2>&1; then
    echo "run-demo: a stand-in messenger is already running; using it"
else
    "$standin" serve --demo --simulate &
    standin_pid=$!
    trap '{ [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null; } || true; wait 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        "$standin" profile >/dev/null 2>&1 && break
        kill -0 "$standin_pid" 2>/dev/null || { echo "run-demo: the stand-in messenger did not start" >&2; exit 1; }
        sleep 0.05
    done
fi

# Commands from another terminal reach the stand-in only on the same bus.
if [ -n "$own_bus" ]; then
    echo "run-demo: this demo has a session bus of its own; to drive it from another terminal, paste there:"
    echo "export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
fi

"$corvello"
