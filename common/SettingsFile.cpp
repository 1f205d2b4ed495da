// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

#include <QFile>

// Works on a settings file at arm's length: the bytes come in through RegularFile::read, are
// copied into a temporary folder, and QSettings sees only that copy. Lookups and changes go to the
// copy until save() syncs it and hands its bytes to RegularFile::write. A problem noted while
// loading is never cleared, so every later save() on the object is refused with that same reason.
SettingsFile::SettingsFile(const QString& path, RegularFile::Access access) : m_path(path), m_access(access)
{
    const RegularFile::Contents contents = RegularFile::read(path, maxBytes);
    m_standing = contents.standing;
    if (contents.status == RegularFile::Contents::Refused)
        m_problem = contents.why;
    if (!m_copyDir.isValid()) {
        if (m_problem.isEmpty())
            m_problem = QStringLiteral("no temporary folder to read it in (%1)").arg(m_copyDir.errorString());
        // The other methods use m_settings without a null check, so even this early return has to
        // leave an object there.
        m_settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
        return;
    }
    const QString copy = m_copyDir.filePath(QStringLiteral("settings.ini"));
    if (contents.status == RegularFile::Contents::Read) {
        QFile out(copy);
        // QFile buffers its writes, so a full disk may show only at the flush.
        if (!out.open(QIODevice::WriteOnly) || out.write(contents.bytes) != contents.bytes.size() || !out.flush())
            m_problem = QStringLiteral("cannot copy it to read it (%1)").arg(out.errorString());
    }
    m_settings = std::make_unique<QSettings>(copy, QSettings::IniFormat);
    // An earlier problem is kept, since it is the cause.
    if (m_problem.isEmpty() && m_settings->status() == QSettings::FormatError)
        m_problem = QStringLiteral("the settings file is not in a readable format");
}

SettingsFile::~SettingsFile() = default;

QVariant SettingsFile::value(const QString& key, const QVariant& defaultValue) const
{
    return m_settings->value(key, defaultValue);
}

bool SettingsFile::contains(const QString& key) const
{
    return m_settings->contains(key);
}

void SettingsFile::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void SettingsFile::clear()
{
    m_settings->clear();
}

bool SettingsFile::save(QString* why)
{
    if (!m_problem.isEmpty()) {
        if (why)
            *why = m_problem;
        return false;
    }
    // Puts pending changes into the copy, which is read back below.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        if (why)
            *why = QStringLiteral("the settings could not be put together");
        return false;
    }
    QByteArray bytes;
    QFile copy(m_settings->fileName());
    // With no file at the start and nothing set, there may be no copy; empty bytes are then
    // written.
    if (copy.exists()) {
        if (!copy.open(QIODevice::ReadOnly)) {
            if (why)
                *why = QStringLiteral("cannot read back the settings (%1)").arg(copy.errorString());
            return false;
        }
        bytes = copy.readAll();
    }
    return RegularFile::write(m_path, bytes, m_access, why, &m_standing);
}
