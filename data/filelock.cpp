#include "data/filelock.h"

#include "data/diskfile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileDevice>
#include <QThread>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const int kPollMs = 20;

#ifdef Q_OS_WIN
// Windows locks byte ranges, and others' reads and writes of a locked range
// fail. A byte far past the end of any real file is locked, so that a
// temporary file stays readable and writable while it is marked.
const DWORD kLockOffsetHigh = 0x7fffffff;

HANDLE asHandle(qintptr h)
{
    return reinterpret_cast<HANDLE>(h);
}

HANDLE openShared(const QString& path, DWORD disposition)
{
    // Everything is shared, deleting and renaming too: the lock alone says
    // "in use", and the holder itself renames and removes its files.
    return CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

QString lastErrorText()
{
    return qt_error_string(int(GetLastError()));
}
#endif

} // namespace

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::tryLock(const QString& path, Mode mode, bool* busy, QString* why)
{
    unlock();
    *busy = false;
#ifdef Q_OS_WIN
    const HANDLE h = openShared(path, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) {
        *why = lastErrorText();
        return false;
    }
    handle = reinterpret_cast<qintptr>(h);
    // A device or pipe under the name is no lock file.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        unlock();
        *why = DiskFile::notRegularText(path);
        return false;
    }
#else
    // The mode any new file of the user gets. A lock needs no right to
    // write: a lock file that another user made may be read-only to us.
    // Never blocking: opened for reading alone, a FIFO put under the name
    // would wait for a writer for ever.
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            errno = EACCES; // nothing there to read either: the first reason holds
    }
    if (fd < 0) {
        *why = DiskFile::errnoText(errno);
        return false;
    }
    handle = fd;
    if (const int error = DiskFile::notRegularError(fd)) {
        unlock();
        *why = DiskFile::errnoText(error);
        return false;
    }
#endif
    return take(mode, busy, why);
}

bool FileLock::lock(const QString& path, Mode mode, int waitMs, bool* busy, QString* why)
{
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (tryLock(path, mode, busy, why))
            return true;
        if (!*busy || deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
}

bool FileLock::tryLockOpenFile(QFileDevice& file, const QString& path, Mode mode, bool* busy, QString* why)
{
    unlock();
    *busy = false;
#ifdef Q_OS_WIN
    const HANDLE h = openShared(path, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        *why = lastErrorText();
        return false;
    }
    handle = reinterpret_cast<qintptr>(h);
    if (!take(mode, busy, why))
        return false;
    BY_HANDLE_FILE_INFORMATION ours = {};
    BY_HANDLE_FILE_INFORMATION theirs = {};
    const HANDLE fileHandle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    const bool same = GetFileInformationByHandle(h, &ours) && GetFileInformationByHandle(fileHandle, &theirs)
        && ours.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber && ours.nFileIndexHigh == theirs.nFileIndexHigh
        && ours.nFileIndexLow == theirs.nFileIndexLow;
#else
    // A second handle on the same open file: the lock belongs to both, and
    // stays when `file` closes its own.
    const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        *why = DiskFile::errnoText(errno);
        return false;
    }
    handle = fd;
    if (!take(mode, busy, why))
        return false;
    struct stat ours = {};
    struct stat atPath = {};
    const bool same = ::fstat(fd, &ours) == 0 && ::stat(QFile::encodeName(path).constData(), &atPath) == 0
        && ours.st_dev == atPath.st_dev && ours.st_ino == atPath.st_ino;
#endif
    if (!same) {
        unlock();
        *why = DiskFile::errnoText(ENOENT);
        return false;
    }
    return true;
}

bool FileLock::isLocked() const
{
    return handle != -1;
}

void FileLock::unlock()
{
    if (handle == -1)
        return;
#ifdef Q_OS_WIN
    CloseHandle(asHandle(handle)); // lets its locks go
#else
    ::close(int(handle)); // the last handle on the open file lets its lock go
#endif
    handle = -1;
}

bool FileLock::take(Mode mode, bool* busy, QString* why)
{
#ifdef Q_OS_WIN
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(asHandle(handle), flags, 0, 1, 0, &at))
        return true;
    const DWORD error = GetLastError();
    *busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    *why = qt_error_string(int(error));
#else
    if (::flock(int(handle), (mode == Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return true;
    const int error = errno;
    *busy = error == EWOULDBLOCK;
    *why = DiskFile::errnoText(error);
#endif
    unlock();
    return false;
}
