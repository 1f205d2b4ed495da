// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in's profile and its journal as they may lie on disk after anything: read without
// a crash, and a profile that is read is one the stand-in can write and read back.
//
// The input is the profile, a NUL, then the journal. A journal that starts with '@' is given
// the heading that ties it to this very profile, so its changes are replayed, not set aside.
#include "FuzzSupport.h"
#include "Profile.h"
#include "ProfileFile.h"

#include <QCryptographicHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::application("corvello-standin");
    const QList<QByteArray> parts = FuzzSupport::parts(data, size);
    const QString path = FuzzSupport::folder() + QStringLiteral("/profile.json");
    const QByteArray profileBytes = parts.at(0);
    FuzzSupport::write(path, profileBytes);
    QFile::remove(path + QStringLiteral(".journal"));
    if (parts.size() > 1) {
        QByteArray journal = parts.mid(1).join('\0');
        if (journal.startsWith('@'))
            journal = "{\"profileSha256\":\"" + QCryptographicHash::hash(profileBytes, QCryptographicHash::Sha256).toHex()
                      + "\"}\n" + journal.mid(1);
        FuzzSupport::write(path + QStringLiteral(".journal"), journal);
    }

    Profile profile;
    QString fault;
    QStringList notes;
    ProfileFile file(path);
    if (file.load(&profile, &fault, &notes) != ProfileFile::Load::Read)
        return 0;
    // Whatever was taken is kept as the stand-in keeps it, and reads back the same.
    const QByteArray written = profile.toJson();
    QString again;
    const std::optional<Profile> reread = Profile::fromJson(written, &again);
    FuzzSupport::check(reread.has_value(), "a profile the stand-in wrote is refused");
    FuzzSupport::check(reread->toJson() == written, "a profile changed on its way round");
    return 0;
}
