// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Which messenger the bus starts for Corvello: the user's choice, made once in Corvello's
// set-up window or with `corvello-messenger use`, kept in a small INI file in the config folder.
// corvello-messenger reads it when the bus activates org.corvello.Messenger and becomes the
// program command() names.
struct MessengerChoice {
    enum class Kind { None, Demo, Xmpp, Purple };
    Kind kind = Kind::None;
    QString address; // Xmpp: the bare JID
    QString server;  // Xmpp: HOST:PORT, empty = from the JID's domain
    QString caFile;  // Xmpp: a private CA's PEM file, empty = the system's
    QString account; // Purple: a NAME as `corvello-purple accounts` lists it; empty = first signed-in

    // $XDG_CONFIG_HOME (or ~/.config), then corvello/messenger.conf.
    static QString filePath();
    // A missing file is Kind::None with no error; a file that cannot be read or holds no valid
    // choice is Kind::None with *error a sentence saying what is wrong and what to do.
    static MessengerChoice load(QString* error = nullptr);
    // Whole or not at all (a temporary file renamed over the old one), 0600 in a 0700 folder.
    // A choice that is not valid() is refused and nothing changes.
    bool save(QString* error = nullptr) const;

    // An XMPP account's address with nothing after it ("sam@example.org"), and a server as HOST or
    // HOST:PORT: what fault() asks of them, for a form that says which field is wrong.
    static bool isBareAddress(const QString& address);
    static bool isServer(const QString& server);
    // A CA file the bridge can read when it starts: a readable regular file, never a folder or
    // a FIFO it would refuse (or wait on).
    static bool isCaFile(const QString& path);
    // Empty when the choice can be stored and started; otherwise what is wrong with it.
    QString fault() const;
    bool valid() const { return fault().isEmpty(); }

    // Where corvello-standin, corvello-xmpp, corvello-purple (or corvello-messenger) are: beside
    // the running executable (installed, /usr/bin), else in the build tree's layout; never from
    // PATH, which may hold an unrelated install. Empty when none is found.
    static QString programPath(const QString& name);
    // The program that serves this kind, by name ("corvello-xmpp"); empty for None.
    QString programName() const;
    // Program and arguments corvello-messenger runs in its own place; empty for None or when
    // the program is not found.
    QStringList command() const;

    // "demo", "xmpp", "purple"; empty for None. Also the values of the file's Kind key.
    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString& name);

    friend bool operator==(const MessengerChoice&, const MessengerChoice&) = default;
};
