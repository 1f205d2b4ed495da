// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The program's own pictures are PNG files in its resources. Read with the reader Qt has built
// in: asked to guess, Qt first loads every image plugin of the system to ask each one whether
// it can read the file, which costs more at start-up than the picture itself.
namespace ResourcePicture {
// A null image if the file is missing or unreadable; "@2x" files come with their pixel ratio.
QImage image(const QString& path);
// Starts reading these on a worker thread, for image() to take when they are needed.
void prefetch(const QStringList& paths);
QPixmap pixmap(const QString& path);
} // namespace ResourcePicture
