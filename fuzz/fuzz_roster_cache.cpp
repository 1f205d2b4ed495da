// SPDX-License-Identifier: GPL-3.0-or-later
// The roster cache as any program of the user may have left it: read without a crash, and
// what is taken from it is written and read back the same.
#include "FuzzSupport.h"
#include "RosterCache.h"

#include <QStandardPaths>

namespace {
const QString account = QStringLiteral("me@fuzz.example");
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("XDG_CACHE_HOME", FuzzSupport::folder().toLocal8Bit());
    FuzzSupport::application("corvello-xmpp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const RosterCache cache(account);
    QDir().mkpath(QFileInfo(cache.path()).path());
    FuzzSupport::write(cache.path(), QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    QString problem;
    const std::optional<RosterCache::Data> read = cache.load(&problem);
    if (!read) {
        FuzzSupport::check(QFileInfo::exists(cache.path()) && !problem.isEmpty(), "a cache refused without a reason");
        return 0;
    }
    FuzzSupport::check(!read->version.isEmpty(), "a cache taken without its version");
    FuzzSupport::check(cache.save(*read, &problem), "a cache that was read cannot be written");
    const std::optional<RosterCache::Data> again = cache.load(&problem);
    FuzzSupport::check(again && again->version == read->version && again->items == read->items,
                       "the cache changed on its way round");
    return 0;
}
