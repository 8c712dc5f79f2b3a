#include "data/backup.h"

#include "data/backup_p.h"
#include "data/database.h"
#include "data/diskfile.h"
#include "data/error.h"
#include "data/filelock.h"
#include "data/tempfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

using namespace Backup;

namespace {

const char* const kLockConnection = "inv-restore-lock";

// Other connections could write on into a WAL after the copy: leaving WAL
// mode folds it into the file, and works only while nobody else has the file
// open. Taking the lock rolls back what a crashed writer left.
#ifdef Q_OS_WIN
// There the rename fails while another program has the file open, so a read
// lock, which keeps the copy whole, is enough; the write lock would also bar
// the copy from bytes it must read in files past 1 GiB.
const char* const kLockStatements[] = {"PRAGMA journal_mode = DELETE", "BEGIN", "SELECT COUNT(*) FROM sqlite_master"};
#else
// Elsewhere nobody may even have begun a write: it would be committed to the
// former file after the rename.
const char* const kLockStatements[] = {"PRAGMA journal_mode = DELETE", "BEGIN EXCLUSIVE"};
#endif

QString resolved(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

// A journal or WAL beside the restored file would be played onto it at the
// next open. Whatever is left there belongs to the former file, so it goes
// beside that file's copy, where it still fits its pages.
void moveCompanions(const QString& databasePath, const QString& copyPath)
{
    for (const char* suffix : {kJournal, kWal, kShm}) {
        const QString companion = databasePath + QLatin1String(suffix);
        if (!QFileInfo(companion).isFile())
            continue;
        const bool keep = !copyPath.isEmpty() && qstrcmp(suffix, kShm) != 0;
        if (!keep || !QFile::rename(companion, copyPath + QLatin1String(suffix)))
            QFile::remove(companion);
    }
}

// The current database file, held from before it is copied aside until the
// backup has replaced it, so that no other program commits to it in between:
// its write lock, and the handle the copy reads from.
class HeldDatabase : public HeldLock {
public:
    HeldDatabase()
        : HeldLock(kLockConnection)
    {
    }

    // False when another program keeps the file busy past the wait. A file
    // SQLite cannot use is copied without the lock: nobody commits to it.
    bool take(const QString& path)
    {
        file.setFileName(path);
        QSqlDatabase db = connection(path, QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
        if (!db.open())
            return true;
        for (const char* sql : kLockStatements) {
            QSqlQuery q(db);
            if (!q.exec(QLatin1String(sql)))
                return !isBusy(q.lastError());
            if (q.next() && q.value(0).toString() == QLatin1String("wal"))
                return false; // still in WAL mode: others have it open
        }
        return true;
    }
};

// The plain copy of the current file, written under a temporary name,
// synced and only then given its name, so that a file of that name is always
// the whole former database; a file of that name already there makes it
// fail. It has the mode of the file it copies. Nothing is left behind when
// it fails.
bool copyAside(QFile& source, const QString& asideTemplate, const QString& copyPath, QString* why)
{
    if (!source.open(QIODevice::ReadOnly)) {
        *why = source.errorString();
        return false;
    }
    DiskFile::TempFile target;
    if (!target.create(asideTemplate, why))
        return false;
    bool ok = DiskFile::copyMode(source.fileName(), target.fileName(), why) && copyContents(source, target.file, why)
        && DiskFile::sync(target.file, why);
    target.file.close();
    // Renaming never replaces a file here.
    if (ok && !target.file.rename(copyPath)) {
        *why = target.file.errorString();
        ok = false;
    }
    if (!ok) {
        QFile::remove(target.fileName());
        return false;
    }
    // Its name is on the disk before the database file is replaced.
    DiskFile::syncFolder(QFileInfo(copyPath).absolutePath());
    return true;
}

QString inUseText()
{
    return Tr::tr("无法替换当前数据库文件，请先关闭正在使用它的程序");
}

// Copies the current file aside and renames the staged backup over the file
// at the end of the links at databasePath (`target`), which keeps its mode.
// On failure copyPath names the copy when one was written.
bool putInPlace(const QString& staged, const QString& databasePath, const QString& target, const QString& asideTemplate,
                QString* copyPath, QString* why)
{
    const QString inUse = inUseText();
    HeldDatabase held;
    if (QFileInfo::exists(target)) {
        if (!held.take(target)) {
            *why = inUse;
            return false;
        }
        const QString path = QFileInfo(databasePath).absoluteFilePath() + QStringLiteral(".before-restore-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        QString reason;
        if (!copyAside(held.file, asideTemplate, path, &reason)) {
            *why = Tr::tr("无法备份当前数据库，已取消恢复: %1").arg(reason);
            return false;
        }
        *copyPath = path;
        if (!DiskFile::copyMode(target, staged, &reason)) {
            *why = copyFailedText(reason);
            return false;
        }
    }
#ifdef Q_OS_WIN
    // Windows replaces no file that is open, not even in this process, so the
    // lock goes first. Another program that has the file open still makes the
    // rename fail, and what it commits stays in the current file.
    held.release();
#endif
    // Elsewhere the lock is held until the rename is done: from then on the
    // others' writes fail, since the file they have open was moved.
    QString reason;
    if (!DiskFile::replace(staged, target, &reason)) {
        *why = inUse;
        return false;
    }
    moveCompanions(target, *copyPath);
    DiskFile::syncFolder(QFileInfo(target).absolutePath());
    return true;
}

} // namespace

namespace Backup {

bool backupDatabase(QSqlDatabase db, const QString& destinationPath, QString* error)
{
    if (destinationPath.trimmed().isEmpty()) {
        Error::set(error, Tr::tr("备份路径为空"));
        return false;
    }
    // Written where the links at the path end, and the links stay; what is
    // there must be a file, not a device or a FIFO that a rename would drop.
    QString why;
    const QString target = DiskFile::finalTarget(destinationPath, &why);
    if (target.isEmpty()) {
        Error::set(error, Tr::tr("备份失败: %1").arg(why));
        return false;
    }
    const QFileInfo destination(target);
    if (destination.exists() && !destination.isFile()) {
        Error::set(error, Tr::tr("备份失败: %1").arg(DiskFile::notRegularText(target)));
        return false;
    }
    const QString live = QFileInfo(db.databaseName()).canonicalFilePath();
    if (destination.exists() && !live.isEmpty() && destination.canonicalFilePath() == live) {
        Error::set(error, Tr::tr("备份文件不能是正在使用的数据库文件"));
        return false;
    }

    // Short enough for any destination name, with room for the journal
    // that SQLite writes beside it.
    const QString tempTemplate = DiskFile::tempTemplate(destination.absolutePath(), destination.fileName(),
                                                        QStringLiteral(".XXXXXX.tmp"), kCompanionRoom);
    DiskFile::removeTemps(tempTemplate, {QLatin1String(kJournal)});
    DiskFile::TempFile tempFile;
    if (!tempFile.create(tempTemplate, &why)) {
        Error::set(error, Tr::tr("备份失败: %1").arg(why));
        return false;
    }
    const QString temp = tempFile.fileName();
    tempFile.file.close(); // VACUUM INTO accepts an empty file as its target
    {
        QSqlQuery q(db);
        if (!q.exec(vacuumInto(temp))) {
            Error::set(error, Tr::tr("备份失败: %1").arg(q.lastError().text()));
            removeTemp(temp);
            return false;
        }
    }
    // VACUUM INTO syncs the file it wrote; its new name is synced here.
    if (!DiskFile::replace(temp, target, &why)) {
        Error::set(error, Tr::tr("备份失败: %1").arg(why));
        removeTemp(temp);
        return false;
    }
    DiskFile::syncFolder(destination.absolutePath());
    return true;
}

bool restoreDatabase(const QString& databasePath, const QString& backupPath, QString* beforeRestorePath, QString* error)
{
    if (beforeRestorePath && !beforeRestorePath->isEmpty())
        beforeRestorePath->clear();

    if (backupPath.trimmed().isEmpty() || !QFileInfo(backupPath).isFile()) {
        Error::set(error, Tr::tr("备份文件不存在"));
        return false;
    }
    if (resolved(backupPath) == resolved(databasePath)) {
        Error::set(error, Tr::tr("备份文件和当前数据库是同一个文件"));
        return false;
    }

    // The file at the end of the links is replaced; the links stay.
    QString why;
    const QString target = DiskFile::finalTarget(databasePath, &why);
    if (target.isEmpty()) {
        Error::set(error, copyFailedText(why));
        return false;
    }
    // Every running copy of the program that has the database open shares
    // this lock: their connections would go on working on the former file
    // while they find the new file's journal and WAL by name. Only the lock
    // held alone says nobody does; a copy may have opened the database
    // without one where none could be had.
    FileLock users;
    bool busy = false;
    const QString lockFile = Database::lockPath(target);
    if (!users.tryLock(lockFile, FileLock::Exclusive, &busy, &why)) {
        Error::set(error, busy ? inUseText() : Tr::tr("无法锁定数据库，已取消恢复: %1: %2").arg(lockFile, why));
        return false;
    }

    // Temporary files beside the database, and what a killed restore left
    // of them (no other restore of it runs now); none of their names is
    // ever one of a copy aside, which goes beside the path as it was given.
    const QFileInfo database(target);
    const QString folder = database.absolutePath();
    const QString tail = QStringLiteral(".XXXXXX.tmp");
    const QString stagedTemplate =
        DiskFile::tempTemplate(folder, database.fileName() + QStringLiteral(".restore"), tail, kCompanionRoom);
    const QString scratchTemplate =
        DiskFile::tempTemplate(folder, database.fileName() + QStringLiteral(".restore-check"), tail, kCompanionRoom);
    const QFileInfo given(databasePath);
    const QString asideTemplate =
        DiskFile::tempTemplate(given.absolutePath(), given.fileName() + QStringLiteral(".before-restore"), tail);
    DiskFile::removeTemps(stagedTemplate, {QLatin1String(kJournal), QLatin1String(kWal), QLatin1String(kShm)});
    DiskFile::removeTemps(scratchTemplate, {QLatin1String(kJournal)});
    DiskFile::removeTemps(asideTemplate);

    // The backup is copied and checked before the current file is touched;
    // the current file changes only by the one rename that puts the checked
    // copy in its place.
    DiskFile::TempFile staged;
    QString copyPath;
    const bool ok = stageBackup(backupPath, stagedTemplate, &staged, &why)
        && checkBackup(staged.fileName(), scratchTemplate, &why)
        && putInPlace(staged.fileName(), databasePath, target, asideTemplate, &copyPath, &why);
    removeTemp(staged.fileName()); // nothing is left under that name once it was renamed
    staged.release();
    if (!ok) {
        Error::set(error, copyPath.isEmpty() ? why : Tr::tr("%1\n恢复前的数据副本：%2").arg(why, copyPath));
        return false;
    }
    if (beforeRestorePath)
        *beforeRestorePath = copyPath;
    return true;
}

} // namespace Backup
