// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

// The password, in one buffer of UTF-8 for the whole run: handed to the library by pointer at
// each attempt, never copied into strings of ours, and wiped when the program ends.
class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { clear(); }

    // Takes the bytes and wipes the source.
    void take(QByteArray& bytes)
    {
        clear();
        m_bytes = QByteArray(bytes.constData(), bytes.size()); // a detached copy of our own
        wipe(bytes);
    }
    void take(QString& text)
    {
        QByteArray bytes = text.toUtf8();
        wipe(text);
        take(bytes);
    }
    const char* data() const { return m_bytes.constData(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    void clear() { wipe(m_bytes); m_bytes.clear(); }

    static void wipe(QByteArray& bytes)
    {
        if (!bytes.isEmpty())
            explicit_bzero(bytes.data(), size_t(bytes.size()));
    }
    static void wipe(QString& text)
    {
        if (!text.isEmpty())
            explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    }
    // A buffer that libstrophe handed out and is about to free without wiping.
    static void wipe(const char* libraryCopy)
    {
        if (libraryCopy)
            explicit_bzero(const_cast<char*>(libraryCopy), std::strlen(libraryCopy));
    }

private:
    QByteArray m_bytes;
};
