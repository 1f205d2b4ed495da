# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the run scripts: the build to run, and (run-xmpp.sh, run-purple.sh) Corvello run
# beside a bridge started in the background, the bridge ended when Corvello ends.

#   corvello_need_display SCRIPT
corvello_need_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "$1: no display (DISPLAY is not set): start it from a desktop session" >&2
        exit 1
    fi
}

#   corvello_run_build ROOT PROGRAM...
# Sets build: CORVELLO_BUILD_DIR as it is, or ROOT/build-run with the programs brought up to
# date (only those: the tests and benchmarks are not what a person running it waits for).
corvello_run_build() {
    local root=$1; shift
    build=${CORVELLO_BUILD_DIR:-}
    if [ -z "$build" ]; then
        "$root/scripts/install-deps.sh"
        build="$root/build-run"
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$build" --parallel "$(nproc)" --target "$@"
    fi
}

#   corvello_beside_bridge SCRIPT BRIDGE_NAME BRIDGE_PID CORVELLO
# Exits with Corvello's exit code, or with the bridge's when it ends before it is on the bus.
corvello_beside_bridge() {
    local script=$1 name=$2 pid=$3 corvello=$4
    # A global, for the EXIT trap.
    beside_bridge_pid=$pid
    trap 'kill "$beside_bridge_pid" 2>/dev/null || true; wait "$beside_bridge_pid" 2>/dev/null || true' EXIT

    # Corvello shows the account signed out until the bridge has signed in, and attaches to a
    # messenger that comes later; waiting for the bridge to be on the bus only spares it the
    # start-up's "not running" box. The bridge takes its name before anything that can keep
    # it waiting (the secret store's unlock, the server), and says on the bus what it waits for.
    local answer rc on_bus=""
    for _ in $(seq 100); do
        answer=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.corvello.Messenger 2>/dev/null) || answer=""
        [[ $answer == *true* ]] && { on_bus=1; break; }
        if ! kill -0 "$pid" 2>/dev/null; then
            rc=0
            wait "$pid" || rc=$?
            echo "$script: $name ended (exit code $rc); see its message above" >&2
            exit $((rc == 0 ? 1 : rc))
        fi
        sleep 0.1
    done
    [ -n "$on_bus" ] || echo "$script: $name is not on the session bus after 10 s; starting Corvello, which attaches once it is" >&2

    rc=0
    "$corvello" || rc=$?
    exit "$rc"
}
