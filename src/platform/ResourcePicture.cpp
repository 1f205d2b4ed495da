// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResourcePicture.h"

#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QThreadPool>

#include <future>
#include <memory>

namespace {
// Decodes PNG pictures on demand or ahead of time on a pool thread. prefetch() puts a future for
// each path in a shared table guarded by pendingLock; image() takes it out and waits for it, or
// reads the file itself when there is none. A prefetched picture is thus handed out once, and a
// later request reads the file again.
QImage read(const QString& path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QMutex pendingLock;
QHash<QString, std::shared_future<QImage>>& pending()
{
    static QHash<QString, std::shared_future<QImage>> reads;
    return reads;
}
} // namespace

namespace ResourcePicture {

void prefetch(const QStringList& paths)
{
    // Promises cannot be copied but the pool's task must be, so the task shares the list.
    auto promises = std::make_shared<std::vector<std::pair<QString, std::promise<QImage>>>>();
    {
        const QMutexLocker lock(&pendingLock);
        for (const QString& path : paths) {
            if (pending().contains(path))
                continue;
            promises->emplace_back(path, std::promise<QImage>());
            pending().insert(path, promises->back().second.get_future().share());
        }
    }
    if (promises->empty())
        return;
    QThreadPool::globalInstance()->start([promises] {
        for (auto& [path, promise] : *promises)
            promise.set_value(read(path));
    });
}

QImage image(const QString& path)
{
    std::shared_future<QImage> prefetched;
    {
        const QMutexLocker lock(&pendingLock);
        prefetched = pending().take(path);
    }
    // Waiting happens outside the lock, so other threads can use the table meanwhile.
    return prefetched.valid() ? prefetched.get() : read(path);
}

QPixmap pixmap(const QString& path)
{
    return QPixmap::fromImage(image(path));
}

} // namespace ResourcePicture
