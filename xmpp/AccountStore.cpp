#include "AccountStore.h"

#include <QEventLoop>
#include <QSettings>

#include <qt6keychain/keychain.h>

namespace {
const QString service = QStringLiteral("corvello-xmpp");

QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("corvello-xmpp"),
                     QStringLiteral("corvello-xmpp"));
}

bool run(QKeychain::Job& job, QString* error)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() == QKeychain::NoError)
        return true;
    *error = job.errorString();
    return false;
}
}

QString AccountStore::jid()
{
    return settings().value(QStringLiteral("Account/Jid")).toString();
}

bool AccountStore::save(const QString& jid, const QString& password, QString* error)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(jid);
    job.setTextData(password);
    if (!run(job, error))
        return false;
    QSettings s = settings();
    s.setValue(QStringLiteral("Account/Jid"), jid);
    s.sync();
    if (s.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write the settings file %1").arg(s.fileName());
        return false;
    }
    return true;
}

std::optional<QString> AccountStore::password(const QString& jid, QString* error)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(jid);
    if (!run(job, error))
        return std::nullopt;
    return job.textData();
}
