#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvello and runs it beside the Pidgin or Finch already running in this session, through
# corvello-purple. Arguments are passed to corvello-purple (for example --account NAME).
# Ending Corvello ends the corvello-purple this script started.
# CORVELLO_BUILD_DIR=DIR runs the programs of that build folder as they are, building nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/beside-bridge.sh"

corvello_need_display run-purple
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "run-purple: no session bus: start it from the desktop session Pidgin runs in" >&2
    exit 1
fi
corvello_run_build "$root" corvello corvello-purple

bridge="$build/purple/corvello-purple"
"$bridge" "$@" &
bridge_pid=$!
corvello_beside_bridge run-purple corvello-purple "$bridge_pid" "$build/src/app/corvello"
