// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "XmppClient.h"

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's prosody on 127.0.0.1 for one test program: its own configuration, data folder, free
// port and a certificate made for it (its own CA, trusted only through the CA file the
// clients are given). Accounts and rosters are written as prosody's own data files before it
// starts, which is how prosody registers them itself.
class ProsodyServer {
public:
    static inline const QString domain = QStringLiteral("corvello.test");

    struct RosterItem {
        QString user; // local part
        QString subscription; // none, to, from, both
        QString name; // empty: none
    };

    ProsodyServer();
    ~ProsodyServer();

    // Writes the configuration and the certificate; false with lastError() on failure.
    bool prepare();
    void addAccount(const QString& user, const QString& password);
    void setRoster(const QString& user, const QList<RosterItem>& items);
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_proc.processId(); }
    QString caFile() const;
    // The server's own certificate and key, which the tests' hand-made servers use too.
    QString certificateFile() const;
    QString keyFile() const;
    QString jid(const QString& user) const { return user + u'@' + domain; }
    // Without the password, which the client that signs in keeps (XmppPeer).
    XmppClient::Settings settings(const QString& user, const QString& resource = {}) const;
    QString lastError() const { return m_error; }

private:
    QString dataDir() const;
    bool writeFile(const QString& path, const QByteArray& data);

    QTemporaryDir m_dir;
    QProcess m_proc;
    quint16 m_port = 0;
    QString m_error;
};
