// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountStore.h"

#include "AccountFile.h"

#include "Secret.h"
#include "SignInProblem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace {
const QString service = QStringLiteral("corvello-xmpp");

// The store's own words say little ("Unknown error" when none runs at all); say what to do.
QString sentence(const QKeychain::Job& job, const QString& jid)
{
    if (!AccountStore::hasSecretStore())
        return SignInProblem::noSecretStore().sentence;
    switch (job.error()) {
    case QKeychain::EntryNotFound:
        return QStringLiteral("The secret store holds no password for %1: set one with corvello-xmpp account set %1.")
            .arg(jid);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("The secret store refused access to the password of %1: unlock it (%2) and try again.")
            .arg(jid, job.errorString());
    case QKeychain::NoBackendAvailable:
        return SignInProblem::noSecretStore().sentence;
    default:
        return QStringLiteral("The secret store failed (%1): make sure GNOME Keyring or KWallet runs and is unlocked, "
                              "or give the password on standard input with serve --password-stdin.")
            .arg(job.errorString());
    }
}

bool run(QKeychain::Job& job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}
} // namespace

QString AccountStore::jid(QString* problem)
{
    return AccountFile::jid(problem);
}

bool AccountStore::hasSecretStore()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    const QStringList names{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                            QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
    const QStringList activatable = bus->activatableServiceNames().value();
    for (const QString& name : names) {
        if (bus->isServiceRegistered(name).value() || activatable.contains(name))
            return true;
    }
    return false;
}

bool AccountStore::save(const QString& jid, const QString& password, QString* error)
{
    if (!hasSecretStore()) {
        *error = SignInProblem::noSecretStore().sentence;
        return false;
    }
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(jid);
    job.setTextData(password);
    if (!run(job)) {
        *error = sentence(job, jid);
        return false;
    }
    if (QString why; !AccountFile::saveJid(jid, &why)) {
        *error = QStringLiteral("Cannot write the settings file %1 (%2): make room or mend it, then try again.")
                     .arg(AccountFile::path(), why);
        return false;
    }
    return true;
}

bool AccountStore::password(const QString& jid, Secret* password, QString* error)
{
    if (!hasSecretStore()) {
        *error = SignInProblem::noSecretStore().sentence;
        return false;
    }
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(jid);
    if (!run(job)) {
        *error = sentence(job, jid);
        return false;
    }
    QString text = job.textData();
    password->take(text);
    return true;
}
