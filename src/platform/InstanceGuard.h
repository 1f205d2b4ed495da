#pragma once

#include <QLockFile>

#include <memory>

// One running Corvello per user. The lock names its owner's process, so a lock left behind by
// a killed instance is taken over instead of blocking every later start.
class InstanceGuard {
public:
    InstanceGuard();
    ~InstanceGuard();
    // True when this process now holds the lock.
    bool acquire();
    static QString lockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};
