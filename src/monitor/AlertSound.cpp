// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlertSound.h"

#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStandardPaths>
#include <QThreadPool>

#include <canberra.h>

namespace {

// libcanberra, opened when the first popup plays: the sound system and everything it brings
// (the sound server's client, codecs) stay out of the program's start. Its context is safe to
// use from any thread, and stays open to the end.
struct Player {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_play) play = nullptr;
    ca_context* context = nullptr;

    Player()
    {
        QLibrary library(QStringLiteral("canberra"), 0);
        if (!library.load())
            return;
        create = reinterpret_cast<decltype(create)>(library.resolve("ca_context_create"));
        changeProps = reinterpret_cast<decltype(changeProps)>(library.resolve("ca_context_change_props"));
        play = reinterpret_cast<decltype(play)>(library.resolve("ca_context_play"));
        if (!create || !changeProps || !play || create(&context) != CA_SUCCESS) {
            context = nullptr;
            return;
        }
        changeProps(context, CA_PROP_APPLICATION_NAME, "Corvello", CA_PROP_APPLICATION_ID, "io.github.corvello.Corvello",
                    nullptr);
    }
};

Player& player()
{
    static Player p;
    return p;
}

} // namespace

namespace AlertSound {

QString soundFile()
{
    // The program's own folder is not writable once installed; the cache folder is the user's.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("online.wav"));
}

QByteArray resourceData(int id)
{
    if (id != resourceId)
        return {};
    QFile f(QStringLiteral(":/sounds/online.wav"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool LoadDataIntoFile(int id, const QString& fileName)
{
    // A FIFO or a device in its place is neither played (the player would wait on it for ever)
    // nor replaced.
    const RegularFile::Standing standing = RegularFile::look(fileName);
    if (standing.kind == RegularFile::Kind::Regular)
        return true;
    if (!standing.usable())
        return false;
    const QByteArray data = resourceData(id);
    if (data.isEmpty())
        return false;
    // Written whole or not at all: another popup may start playing it at any moment.
    return RegularFile::write(fileName, data, RegularFile::Access::Shared, nullptr);
}

void removeSoundFile()
{
    const QString file = soundFile();
    if (RegularFile::look(file).kind == RegularFile::Kind::Regular)
        QFile::remove(file);
}

void play(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Loading the library and opening the sound device take their time, once: not on the
    // window's thread.
    QThreadPool::globalInstance()->start([path] {
        Player& p = player();
        if (p.context)
            p.play(p.context, 0, CA_PROP_MEDIA_FILENAME, path.constData(), CA_PROP_MEDIA_ROLE, "event",
                   CA_PROP_EVENT_DESCRIPTION, "A contact's state changed", nullptr);
    });
}

} // namespace AlertSound
