#!/usr/bin/env bash
# Builds Corvello and runs it against a real XMPP account through corvello-xmpp. Set the account
# up once first: build-run/xmpp/corvello-xmpp account set you@example.org
# Arguments are passed to `corvello-xmpp serve` (for example --server HOST:PORT).
# Ending Corvello ends the corvello-xmpp this script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-xmpp: no display (DISPLAY is not set): start it from a desktop session" >&2
    exit 1
fi
"$root/scripts/install-deps.sh"
build="$root/build-run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)"

bridge="$build/xmpp/corvello-xmpp"
if ! "$bridge" account show >/dev/null 2>&1 && [[ " $* " != *" --jid "* ]]; then
    echo "run-xmpp: no XMPP account set up yet; run: $bridge account set you@example.org" >&2
    exit 1
fi
"$bridge" serve "$@" &
bridge_pid=$!
trap 'kill "$bridge_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
# Corvello reads the account at its start: wait for the sign-in (a minute at most).
state() {
    dbus-send --session --print-reply=literal --dest=org.corvello.Messenger /org/corvello/Messenger \
        org.corvello.Messenger.LocalState 2>/dev/null | awk '{print $2}'
}
for _ in $(seq 600); do
    s=$(state)
    [ -n "$s" ] && [ "$s" != 1 ] && break
    kill -0 "$bridge_pid" 2>/dev/null || { echo "run-xmpp: corvello-xmpp ended; see its message above" >&2; exit 1; }
    sleep 0.1
done
"$build/src/app/corvello"
