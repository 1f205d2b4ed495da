// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountStore.h"

#include "AccountFile.h"

#include "Secret.h"
#include "SignInProblem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {
// Keeps an account in two places: the password in the desktop's secret store, under this service
// name with the JID as its key, and the JID itself in the settings file. save() writes the
// password first and the JID last, so a failed password write leaves the settings as they were.
// password() blocks in a nested event loop through run(), while readPassword() returns at once and
// reports through a callback. All three ask hasSecretStore() before starting a job and turn a
// job's failure into a sentence for the user.
const QString service = QStringLiteral("corvello-xmpp");

// The store's own words say little ("Unknown error" when none runs at all); say what to do.
QString sentence(const QKeychain::Job& job, const QString& jid)
{
    // Asked again after the failure: a store that has gone since the caller's check gets the
    // plainer sentence, whatever error code the job ended with.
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

// One slot for the whole process, built on first use. Only run() calls what it holds, so
// readPassword() gives no such notice.
std::function<void(const QString&)>& waitNotice()
{
    static std::function<void(const QString&)> notice;
    return notice;
}

// Callers switch auto-delete off, because the job sits on their stack and its error and text are
// read after it has finished.
bool run(QKeychain::Job& job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer slow;
    slow.setSingleShot(true);
    QObject::connect(&slow, &QTimer::timeout, [] {
        if (waitNotice())
            waitNotice()(QStringLiteral("Still waiting for the secret store: it may be asking on the screen to be "
                                        "unlocked, or for the password of a new keyring; answer it there."));
    });
    // A job done in 400 ms ends the loop before the notice is due; one that takes 3 s triggers it
    // once, after the first second, and goes on waiting.
    slow.start(1000);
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
        // A store that is not running yet counts too, if the bus can start it on demand.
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
    // Without a usable store the job then fails, rather than keeping the password unencrypted in
    // ordinary settings.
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

void AccountStore::setWaitNotice(std::function<void(const QString&)> notice)
{
    waitNotice() = std::move(notice);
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

// The caller keeps *password alive for as long as context lives, since it is filled in just before
// done() gets its empty sentence for success.
void AccountStore::readPassword(const QString& jid, Secret* password, QObject* context,
                                std::function<void(const QString&)> done)
{
    // Begun from the event loop, so that done() never runs before the caller's loop does.
    QTimer::singleShot(0, context, [=] {
        if (!hasSecretStore()) {
            done(SignInProblem::noSecretStore().sentence);
            return;
        }
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(jid);
        // The job is not a child of context and may outlast it; this guard then skips both the
        // write to *password and done().
        QPointer<QObject> alive(context);
        QObject::connect(job, &QKeychain::Job::finished, [=] {
            // Deferred, because the job is still emitting the signal that runs this lambda.
            job->deleteLater();
            if (!alive)
                return;
            if (job->error() != QKeychain::NoError) {
                done(sentence(*job, jid));
                return;
            }
            QString text = job->textData();
            password->take(text);
            done({});
        });
        job->start();
    });
}
