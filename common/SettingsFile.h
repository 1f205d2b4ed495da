// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RegularFile.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// A settings file in QSettings' INI format, opened only through RegularFile. QSettings opens its
// file by itself, and would wait for ever on a FIFO or write a regular file in a device's place;
// here it only ever sees a private copy of what was read, and what it writes goes back whole.
// A file that is not one to use leaves every value at its default and is never written.
class SettingsFile {
public:
    // Settings files are small; anything larger is not read.
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;

    SettingsFile(const QString& path, RegularFile::Access access);
    ~SettingsFile();

    const QString& path() const { return m_path; }
    // What stands at the path; usable() also when it is missing.
    const RegularFile::Standing& standing() const { return m_standing; }
    // Empty when the file was read, or is missing; else a clause saying why it is not used.
    const QString& problem() const { return m_problem; }

    QVariant value(const QString& key, const QVariant& defaultValue = {}) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    // Every value gone: what save() writes then is only what is set after.
    void clear();

    // Writes the values whole. False with a clause in *why when it cannot, or when the file was
    // not one to use: then the file stays as it is.
    bool save(QString* why);

private:
    QString m_path;
    RegularFile::Access m_access;
    RegularFile::Standing m_standing;
    QString m_problem;
    QTemporaryDir m_copyDir;
    std::unique_ptr<QSettings> m_settings;
};
