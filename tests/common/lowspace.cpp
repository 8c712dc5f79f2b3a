/*
 * Gives tests a place where writes run out of room. On Linux it tries once per process to mount an
 * 8 MiB tmpfs in a private mount namespace. smallDisk() caches the mount point, which stays empty
 * when mounting failed, and realDisk() and folder() use it to choose between the tmpfs and an
 * ordinary temporary folder. withRoom() then either fills the tmpfs up to the requested room or,
 * without the tmpfs, lowers the file size limit for the length of the step.
 */
#include "common/lowspace.h"

#include "common/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/statvfs.h>
#endif
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace {

// Size of the tmpfs: 8 MiB.
const qint64 kDiskBytes = 8 * 1024 * 1024;

QString& mountPoint()
{
    // Empty until a mount succeeds; an empty value sends every caller to the file size limit
    // instead.
    static QString path;
    return path;
}

#ifdef Q_OS_LINUX
void unmount()
{
    // A lazy detach, so files still open on the tmpfs do not keep the unmount from going through.
    umount2(QFile::encodeName(mountPoint()).constData(), MNT_DETACH);
}

// The mount lives in a namespace of this process only, so a test that dies
// leaves nothing mounted behind.
QString mountSmallDisk()
{
    const QString path = TestEnv::newTempDir();
    const QByteArray options = "size=" + QByteArray::number(kDiskBytes);
    // Making "/" recursively private first keeps the tmpfs mount from propagating back to the
    // parent namespace. Any failing step gives an empty path.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) != 0)
        return QString();
    return path;
}
#endif

const QString& smallDisk()
{
    // Only one attempt per process, so callers never retry a mount that already failed.
    static bool tried = false;
    if (!tried) {
        tried = true;
#ifdef Q_OS_LINUX
        mountPoint() = mountSmallDisk();
        if (!mountPoint().isEmpty())
            qAddPostRoutine(unmount); // before the temporary folders go
        else
            qInfo().noquote() << "no tmpfs can be mounted here; a file size limit stands in for a full disk";
#endif
    }
    return mountPoint();
}

} // namespace

namespace LowSpace {

bool available()
{
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}

bool realDisk()
{
    return !smallDisk().isEmpty();
}

QString folder()
{
    if (!realDisk())
        return TestEnv::newTempDir();
    // Each call gets a subfolder with a random name, which keeps the folders of different tests
    // apart on the one tmpfs.
    const QString path = smallDisk() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(path);
    return path;
}

void withRoom(qint64 bytes, const std::function<void()>& step)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(bytes);
    step();
#else
    if (realDisk()) {
        // A filler beside the folders takes everything but the room.
        const QString fillerPath = smallDisk() + QStringLiteral("/filler");
        struct statvfs fs;
        statvfs(QFile::encodeName(smallDisk()).constData(), &fs);
        // For example, 8 MiB free and 4096 bytes of room give a filler of 8 MiB less 4096. It is
        // written in 64 KiB chunks, with the last chunk cut to what is left. Room larger than the
        // free space writes nothing.
        qint64 fill = qint64(fs.f_bavail) * qint64(fs.f_frsize) - bytes;
        QFile filler(fillerPath);
        filler.open(QIODevice::WriteOnly);
        const QByteArray chunk(64 * 1024, '\0');
        while (fill > 0 && filler.write(chunk.constData(), qMin<qint64>(fill, chunk.size())) > 0)
            fill -= chunk.size();
        filler.close();
        step();
        QFile::remove(fillerPath);
        return;
    }
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = rlim_t(bytes);
    // With SIGXFSZ ignored, a write past the limit fails with "File too large" instead of raising
    // a signal that ends the process. Only the soft limit is lowered, and both the limit and the
    // handler are restored after the step.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    step();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
#endif
}

} // namespace LowSpace
