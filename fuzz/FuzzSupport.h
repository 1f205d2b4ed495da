// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzzer shares: one application object, a private folder on a file system in
// memory where there is one, and a check that aborts (so libFuzzer keeps the input) instead of
// an assert that a release build would drop.
namespace FuzzSupport {

inline QCoreApplication* application(const char* name)
{
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app = [name] {
        QCoreApplication::setApplicationName(QString::fromLatin1(name));
        return new QCoreApplication(argc, argv);
    }();
    return app;
}

// Removed at exit; /dev/shm keeps the file writes of every run off the disk.
inline const QString& folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/corvello-fuzz-XXXXXX")
                                                                       : QDir::tempPath() + QStringLiteral("/corvello-fuzz-XXXXXX"));
    static const QString path = [] {
        if (!dir.isValid()) {
            std::fprintf(stderr, "fuzz: no temporary folder: %s\n", qPrintable(dir.errorString()));
            std::abort();
        }
        return dir.path();
    }();
    return path;
}

inline void write(const QString& path, QByteArrayView bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes.data(), bytes.size()) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

// The input cut at each NUL: several texts from one input, the separator a byte no text needs.
inline QList<QByteArray> parts(const uint8_t* data, size_t size)
{
    // Copied, so every part ends in a NUL of its own as C functions expect.
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
}

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

} // namespace FuzzSupport
