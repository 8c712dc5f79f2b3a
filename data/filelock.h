#pragma once

#include <QString>

class QFileDevice;

// An advisory lock that every process on the machine sees: many holders may
// share it, or one holds it alone. It goes with the object, or with the
// process however that ends, so a killed holder leaves no stale lock.
//
// Never lock a database file itself with it: SQLite's own locks and these do
// not see each other. Lock a file of its own beside it, or a temporary file
// to mark it as in use.
class FileLock {
public:
    enum Mode { Shared, Exclusive };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` (creating it as a new file of the user when it is not
    // there) and takes the lock without waiting or blocking. False with the
    // reason; `busy` tells whether another holder has the lock. A name that
    // is no regular file (a folder, a FIFO) is a lock that cannot be had.
    bool tryLock(const QString& path, Mode mode, bool* busy, QString* why);

    // As tryLock, trying again for up to `waitMs` while another holds it.
    bool lock(const QString& path, Mode mode, int waitMs, bool* busy, QString* why);

    // Locks the file that `file` has open, for as long as this object holds
    // it, whether or not `file` is closed meanwhile. `path` must still name
    // that very file once the lock is had: false otherwise (a cleanup of
    // another running copy removed it first).
    bool tryLockOpenFile(QFileDevice& file, const QString& path, Mode mode, bool* busy, QString* why);

    bool isLocked() const;
    void unlock();

private:
    bool take(Mode mode, bool* busy, QString* why);

    qintptr handle = -1;
};
