#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString ProfileFile::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("profile.json"));
}

ProfileFile::Load ProfileFile::load(Profile* profile, QString* fault) const
{
    QFile file(m_path);
    if (!file.exists())
        return Load::Missing;
    if (QFileInfo(m_path).isDir()) {
        *fault = QStringLiteral("it is a directory");
        return Load::Refused;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *fault = QStringLiteral("cannot be read (%1)").arg(file.errorString());
        return Load::Refused;
    }
    std::optional<Profile> read = Profile::fromJson(file.readAll(), fault);
    if (!read)
        return Load::Refused;
    *profile = std::move(*read);
    return Load::Read;
}

bool ProfileFile::save(const QByteArray& json, QString* error) const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
