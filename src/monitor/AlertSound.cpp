#include "AlertSound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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
    if (QFileInfo::exists(fileName))
        return true;
    const QByteArray data = resourceData(id);
    if (data.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // Written whole or not at all: another popup may start playing it at any moment.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(data);
    return out.commit();
}

void removeSoundFile()
{
    QFile::remove(soundFile());
}

} // namespace AlertSound
