#include "InstanceGuard.h"

#include "AppSettings.h"

#include <QDir>
#include <QStandardPaths>

InstanceGuard::InstanceGuard() = default;
InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::lockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(AppSettings::applicationName() + QStringLiteral(".lock"));
}

bool InstanceGuard::acquire()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Age alone never makes a lock stale: only a dead owner does.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}
