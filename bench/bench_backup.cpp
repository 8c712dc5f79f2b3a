// Backup and restore of the bench database: the backup to a file beside it,
// and the restore of that backup onto a copy of the database file (the
// bench's own file stays as it is), each run leaving a pre-restore copy that
// is removed before the next.

#include "bench/benchutil.h"
#include "bench/sections.h"

#include "data/backup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

void benchBackup(BenchContext& ctx)
{
    const QDir folder = QFileInfo(ctx.dbPath).absoluteDir();
    if (!folder.mkpath(QStringLiteral("restore"))) {
        BenchUtil::note(QStringLiteral("backup: cannot create a folder beside %1").arg(ctx.dbPath));
        return;
    }
    const QString backup = folder.filePath(QStringLiteral("inv-backup.db"));
    const QString target = folder.filePath(QStringLiteral("restore/inv.db"));
    QString error;
    int failed = 0;

    const double backupMs = BenchUtil::medianMs(ctx.runs, [&] {
        if (!Backup::backupDatabase(ctx.db, backup, &error))
            ++failed;
    });
    BenchUtil::print("backup_ms", backupMs);
    BenchUtil::print("backup_file_mb", QFileInfo(backup).size() / (1024.0 * 1024.0));

    if (!QFile::copy(backup, target)) {
        BenchUtil::note(QStringLiteral("backup: cannot copy %1 to %2").arg(backup, target));
        return;
    }
    QList<double> ms;
    for (int i = 0; i < ctx.runs; ++i) {
        QString copy;
        QElapsedTimer timer;
        timer.start();
        if (!Backup::restoreDatabase(target, backup, &copy, &error))
            ++failed;
        ms << timer.nsecsElapsed() / 1e6;
        if (!copy.isEmpty())
            QFile::remove(copy);
    }
    BenchUtil::print("restore_ms", BenchUtil::median(ms));

    if (failed)
        BenchUtil::note(QStringLiteral("backup: %1 runs failed: %2").arg(failed).arg(error));
    QFile::remove(backup);
    QDir(folder.filePath(QStringLiteral("restore"))).removeRecursively();
}
