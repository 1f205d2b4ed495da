// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The private copy goes to the session's runtime folder, the user's alone and kept in memory, so
// that making and removing it costs no disk work; where there is none, to the temporary folder.
QString copyFolderTemplate()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime) || ::stat(QFile::encodeName(runtime).constData(), &st) != 0
        || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    const QString name = QCoreApplication::applicationName();
    return runtime + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("qt_temp") : name) + QStringLiteral("-XXXXXX");
}

bool plainName(QByteArrayView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool plainValue(QByteArrayView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
               || c == ':' || c == '+' || c == '-';
    });
}

// The values of an INI text of nothing but "[Section]" lines, each followed by "key=value"
// lines, names of letters, digits and '_', values of those and ".:+-", each key once, and empty
// lines: for those QSettings reads every value as the very text, under "Section/key". Anything
// else (the General section or keys outside a section, escapes, quotes, lists, variants,
// spaces, comments, carriage returns, a byte-order mark, a key twice) is for QSettings itself.
std::optional<QHash<QString, QString>> readPlain(const QByteArray& bytes)
{
    QHash<QString, QString> values;
    QString section;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = QByteArrayView(bytes).sliced(start, end - start);
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return std::nullopt;
            const QByteArrayView name = line.sliced(1, line.size() - 2);
            if (!plainName(name) || name.compare("general", Qt::CaseInsensitive) == 0)
                return std::nullopt;
            section = QString::fromLatin1(name);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (section.isEmpty() || equals < 0 || !plainName(line.first(equals)) || !plainValue(line.sliced(equals + 1)))
            return std::nullopt;
        const QString key = section + QLatin1Char('/') + QString::fromLatin1(line.first(equals));
        if (values.contains(key))
            return std::nullopt;
        values.insert(key, QString::fromLatin1(line.sliced(equals + 1)));
    }
    return values;
}

// A key as QSettings looks it up: no slash at either end, none doubled.
QString normalizedKey(const QString& key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}
} // namespace

SettingsFile::SettingsFile(const QString& path, RegularFile::Access access) : m_path(path), m_access(access)
{
    const RegularFile::Contents contents = RegularFile::read(path, maxBytes);
    m_standing = contents.standing;
    if (contents.status == RegularFile::Contents::Refused)
        m_problem = contents.why;
    if (contents.status != RegularFile::Contents::Read) {
        m_plain.emplace();
        return;
    }
    m_bytes = contents.bytes;
    m_plain = readPlain(m_bytes);
    if (!m_plain) {
        settings();
        if (m_problem.isEmpty() && m_settings->status() == QSettings::FormatError)
            m_problem = QStringLiteral("the settings file is not in a readable format");
    }
}

SettingsFile::~SettingsFile() = default;

QSettings& SettingsFile::settings()
{
    if (m_settings)
        return *m_settings;
    m_plain.reset();
    m_copyDir = std::make_unique<QTemporaryDir>(copyFolderTemplate());
    if (!m_copyDir->isValid()) {
        if (m_problem.isEmpty())
            m_problem = QStringLiteral("no temporary folder to read it in (%1)").arg(m_copyDir->errorString());
        m_settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
        return *m_settings;
    }
    const QString copy = m_copyDir->filePath(QStringLiteral("settings.ini"));
    if (!m_bytes.isNull()) {
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly) || out.write(m_bytes) != m_bytes.size() || !out.flush())
            m_problem = QStringLiteral("cannot copy it to read it (%1)").arg(out.errorString());
    }
    m_bytes.clear();
    m_settings = std::make_unique<QSettings>(copy, QSettings::IniFormat);
    return *m_settings;
}

QVariant SettingsFile::value(const QString& key, const QVariant& defaultValue) const
{
    if (!m_plain)
        return m_settings->value(key, defaultValue);
    const auto found = m_plain->constFind(normalizedKey(key));
    return found == m_plain->cend() ? defaultValue : QVariant(*found);
}

bool SettingsFile::contains(const QString& key) const
{
    return m_plain ? m_plain->contains(normalizedKey(key)) : m_settings->contains(key);
}

void SettingsFile::setValue(const QString& key, const QVariant& value)
{
    settings().setValue(key, value);
}

void SettingsFile::clear()
{
    settings().clear();
}

bool SettingsFile::save(QString* why)
{
    if (m_problem.isEmpty())
        settings();
    if (!m_problem.isEmpty()) {
        if (why)
            *why = m_problem;
        return false;
    }
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        if (why)
            *why = QStringLiteral("the settings could not be put together");
        return false;
    }
    QByteArray bytes;
    QFile copy(m_settings->fileName());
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
