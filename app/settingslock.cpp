#include "app/settingslock.h"

#include <QDeadlineTimer>

namespace {

// As long as the database waits for a busy connection.
const int kWaitMs = 5000;

} // namespace

bool SettingsLock::lock(const QString& target, QString* why)
{
    const QDeadlineTimer deadline(kWaitMs);
    const QString inUse = target + QStringLiteral(": in use by another running copy of the program");
    bool busy = false;
    QString reason;
    // Only the copy that holds `next` waits for `work`. A copy that is done
    // and comes straight back finds `next` taken and queues behind the one
    // that waited, instead of winning every time before that one polls again.
    const QString waitPath = target + QStringLiteral(".wait");
    if (!next.lock(waitPath, FileLock::Exclusive, kWaitMs, &busy, &reason)) {
        *why = busy ? inUse : waitPath + QStringLiteral(": ") + reason;
        return false;
    }
    // Not "<file>.lock": Qt's own writer of a settings file takes that name
    // for a lock file of another kind, and would wait half a minute on ours.
    const QString turnPath = target + QStringLiteral(".turn");
    const bool had =
        work.lock(turnPath, FileLock::Exclusive, int(deadline.remainingTime()), &busy, &reason);
    next.unlock();
    if (!had)
        *why = busy ? inUse : turnPath + QStringLiteral(": ") + reason;
    return had;
}
