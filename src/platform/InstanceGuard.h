// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One running Corvello per user. Only a live instance holding the lock counts: whatever a lock
// file left behind says (nothing, garbage, a dead or foreign process), it is taken over. A path
// that cannot hold a lock at all is reported with its reason instead of passing for a running
// instance.
class InstanceGuard {
public:
    enum class Result { Acquired, HeldByAnother, Unusable };
    enum class Problem { None, IsFolder, NotAFile, System };

    InstanceGuard();
    explicit InstanceGuard(const QString& path);
    ~InstanceGuard();

    Result acquire();
    // Gives the lock up (and its file with it) before the guard goes.
    void release() { m_lock.reset(); }

    QString path() const { return m_path; }
    // Why the path is unusable; for System, the error number in systemError().
    Problem problem() const { return m_problem; }
    int systemError() const { return m_errno; }

    static QString lockPath();

private:
    Result unusable(Problem problem, int err = 0);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    Problem m_problem = Problem::None;
    int m_errno = 0;
};
