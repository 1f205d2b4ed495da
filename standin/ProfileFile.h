#pragma once

#include "Profile.h"

#include <QString>

// The profile on disk. Reading never writes; every save replaces the file in one step, so a
// crash or a full disk leaves the previous profile whole.
class ProfileFile {
public:
    explicit ProfileFile(QString path) : m_path(std::move(path)) {}

    // The default place: profile.json in the stand-in's data directory.
    static QString defaultPath();

    const QString& path() const { return m_path; }

    enum class Load { Read, Missing, Refused };
    // Missing leaves *profile alone; Refused sets *fault to a one-line description.
    Load load(Profile* profile, QString* fault) const;

    // Returns false with a one-line description in *error.
    bool save(const QByteArray& json, QString* error) const;

private:
    QString m_path;
};
