#pragma once
// The single-instance marker: an exclusive flock on a file in the user's private
// runtime folder, named after the instance mutex. Held until the object dies.
#include <QString>

class CInstanceLock
{
public:
    explicit CInstanceLock(const QString& name);
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Another live process (or another lock object) holds the same name.
    bool AlreadyExists() const { return m_bAlreadyExists; }

    // The lock file's name for a mutex name: path separators become '_'.
    static QString FileNameFor(const QString& name);

private:
    int m_fd = -1;
    bool m_bAlreadyExists = false;
};
