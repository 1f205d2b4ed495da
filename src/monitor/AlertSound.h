// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The popup's alert sound: carried inside the program and played from a file in the user's
// cache folder, which one popup writes and the first popup to end deletes.
namespace AlertSound {

inline constexpr int resourceId = 101;

// <cache folder>/online.wav
QString soundFile();

// Writes the resource of that id to fileName as raw bytes, unless a file of that name exists
// already (whatever it holds, it is then what plays). False when nothing could be written;
// the popup goes on silently then.
bool LoadDataIntoFile(int id, const QString& fileName);

// The file as it is carried; empty for an id the program does not have.
QByteArray resourceData(int id);

// Deletes the sound file; a file already gone or still in use is no concern of the caller.
void removeSoundFile();

// Starts playing the file and returns at once; silent when it cannot play (no sound device, no
// sound library), and never holds the caller. The player is loaded at the first sound.
void play(const QString& fileName);

} // namespace AlertSound
