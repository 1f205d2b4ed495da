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
. "$root/scripts/beside-bridge.sh"

corvello_need_display run-xmpp
corvello_run_build "$root" corvello corvello-xmpp

# A desktop has a session bus; a bare X server (Xvfb, ssh -X) may not. The desktop's secret
# store, already unlocked at login, lives on the desktop's bus; one that a bus of our own starts
# is locked, and asks on the screen for its password before it hands over the account's.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "run-xmpp: no session bus here; starting one. A secret store it starts (GNOME Keyring) asks on the screen to be unlocked first; or give the password with --password-stdin" >&2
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
corvello_beside_bridge run-xmpp corvello-xmpp "$bridge_pid" "$build/src/app/corvello"
