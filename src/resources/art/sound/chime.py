#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the popup's alert: a two-note chime, PCM mono 8000 Hz 16-bit, 3058 samples
(6160 bytes with its header). Deterministic, so a re-run gives the same bytes; commit the
output (../../sounds/online.wav) beside this script."""
import math
import os
import struct

RATE = 8000
SAMPLES = 3058
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sounds", "online.wav")


def note(t, start, freq):
    """A struck bell-like note: fundamental plus a soft upper partial, quick attack, long decay."""
    if t < start:
        return 0.0
    u = t - start
    attack = min(1.0, u / 0.004)
    decay = math.exp(-u * 9.0)
    return attack * decay * (math.sin(2 * math.pi * freq * u) + 0.3 * math.sin(2 * math.pi * 2.76 * freq * u))


frames = bytearray()
for n in range(SAMPLES):
    t = n / RATE
    v = 0.55 * note(t, 0.0, 880.0) + 0.55 * note(t, 0.11, 1318.5)
    # A short fade at the very end so the last sample meets silence without a click.
    tail = min(1.0, (SAMPLES - 1 - n) / 80.0)
    s = int(round(max(-1.0, min(1.0, v * tail)) * 26000))
    frames += struct.pack("<h", s)

fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames
data = b"RIFF" + struct.pack("<I", len(body)) + body
assert len(data) == 6160, len(data)
with open(out, "wb") as f:
    f.write(data)
