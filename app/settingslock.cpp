#include "app/settingslock.h"

#include <QDeadlineTimer>

namespace {

// As long as the database waits for a busy connection.
const int kWaitMs = 5000;

} // namespace

bool SettingsLock::lock(const QString& target, QString* why)
{
    const QDeadlineTimer deadline(kWaitMs);
    bool busy = false;
    // Only the copy that holds `next` waits for `work`. A copy that is done
    // and comes straight back finds `next` taken and queues behind the one
    // that waited, instead of winning every time before that one polls again.
    if (!next.lock(target + QStringLiteral(".wait"), FileLock::Exclusive, kWaitMs, &busy, why)) {
        if (busy)
            *why = QStringLiteral("in use by another running copy of the program");
        return false;
    }
    // Not "<file>.lock": Qt's own writer of a settings file takes that name
    // for a lock file of another kind, and would wait half a minute on ours.
    const bool had =
        work.lock(target + QStringLiteral(".turn"), FileLock::Exclusive, int(deadline.remainingTime()), &busy, why);
    next.unlock();
    if (!had && busy)
        *why = QStringLiteral("in use by another running copy of the program");
    return had;
}
