/*
 * Enters a private mount namespace once per process and bind-mounts paths onto themselves there,
 * optionally read-only. Outside Linux both calls do nothing, and bind reports false.
 */
#include "common/privatemount.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace {

#ifdef Q_OS_LINUX
bool ownNamespace()
{
    // Tried on the first call only; a failure is cached as well, so every later bind fails the
    // same way.
    static const bool entered =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}
#endif

} // namespace

namespace PrivateMount {

bool bind(const QString& path, bool readOnly)
{
#ifdef Q_OS_LINUX
    const QByteArray target = QFile::encodeName(path);
    if (!ownNamespace() || mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    // Linux applies a read-only flag to a bind mount only through a remount. If that remount
    // fails, the bind is undone so that no writable bind stays behind.
    if (readOnly && mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        unbind(path);
        return false;
    }
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(readOnly);
    return false;
#endif
}

void unbind(const QString& path)
{
#ifdef Q_OS_LINUX
    umount2(QFile::encodeName(path).constData(), MNT_DETACH);
#else
    Q_UNUSED(path);
#endif
}

} // namespace PrivateMount
