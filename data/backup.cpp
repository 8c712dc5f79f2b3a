#include "data/backup.h"

#include "data/database.h"
#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace {

const char* const kCheckConnection = "inv-restore-check";
const char* const kLockConnection = "inv-restore-lock";
const char* const kJournal = "-journal";
const char* const kWal = "-wal";
const char* const kShm = "-shm";

// As long as a save of another running copy waits for the file.
const int kLockWaitMs = 5000;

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

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(Backup)
};

QString vacuumInto(const QString& path)
{
    // Doubling the quotes keeps any path one SQL string literal.
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("VACUUM INTO '%1'").arg(quoted);
}

QString resolved(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

// Removes a temporary file of ours together with the journal or WAL that
// SQLite may have left beside it.
void removeTemp(const QString& path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    for (const char* suffix : {kJournal, kWal, kShm})
        QFile::remove(path + QLatin1String(suffix));
}

// Temporary files of `stem` in `folder` that a killed run left behind:
// exactly the names reserveTempName gives (QTemporaryFile fills in letters)
// and the given companions of them, nothing else.
void removeStaleTemps(const QString& folder, const QString& stem, const QStringList& companions = {kJournal})
{
    QStringList suffixes;
    for (const QString& suffix : companions)
        suffixes << QRegularExpression::escape(suffix);
    const QRegularExpression ours(QStringLiteral("^%1\\.[A-Za-z]{6}\\.tmp(%2)?$")
                                      .arg(QRegularExpression::escape(stem), suffixes.join(QLatin1Char('|'))));
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (ours.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

// An empty, unused file name in the given folder; VACUUM INTO accepts an
// empty file as its target.
bool reserveTempName(const QString& folder, const QString& stem, QString* name, QString* why)
{
    QTemporaryFile file(QDir(folder).filePath(stem + QStringLiteral(".XXXXXX.tmp")));
    file.setAutoRemove(false);
    if (!file.open()) {
        *why = file.errorString();
        return false;
    }
    *name = file.fileName();
    file.close();
    return true;
}

// Moves a finished file over the target in one step, so the target is
// always either the old file or the new one.
bool replaceFile(const QString& from, const QString& to, QString* why)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            ec);
    if (ec) {
        *why = QString::fromLocal8Bit(ec.message().c_str());
        return false;
    }
    return true;
}

// Runs one step on a connection that exists only for that step.
template <typename Step>
bool withCheckConnection(const QString& path, bool readOnly, Step step)
{
    const QString name = QLatin1String(kCheckConnection);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        ok = step(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Read-only probe of the chosen file, copied on success into scratch (an
// empty file) for the schema check.
bool probeBackup(const QString& backupPath, const QString& scratch, QString* why)
{
    return withCheckConnection(backupPath, true, [&](QSqlDatabase db) {
        if (!db.open()) {
            *why = Tr::tr("无法读取备份文件: %1").arg(db.lastError().text());
            return false;
        }
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM invoices"))) {
                *why = Tr::tr("不是本软件的备份文件: %1").arg(q.lastError().text());
                return false;
            }
        }
        // The backup was readable; what fails now is writing the scratch
        // copy (a full disk, say), which is not the backup's fault.
        QSqlQuery q(db);
        if (!q.exec(vacuumInto(scratch))) {
            *why = Tr::tr("复制备份文件失败") + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
        return true;
    });
}

// The schema step that start-up will run, tried on a scratch copy: a file
// on which it fails would make every later start fail.
bool schemaAccepts(const QString& scratch, QString* why)
{
    return withCheckConnection(scratch, false, [&](QSqlDatabase db) {
        QString error;
        if (!db.open()) {
            *why = Tr::tr("无法读取备份文件: %1").arg(db.lastError().text());
            return false;
        }
        if (!Database::ensureSchema(db, &error)) {
            *why = Tr::tr("不是本软件的备份文件: %1").arg(error);
            return false;
        }
        return true;
    });
}

// Opening the file read-write and reading from it lets SQLite roll back a
// journal that a crashed writer left and fold a WAL into the file. A file
// that is no database stays as it is.
void settle(const QString& path)
{
    withCheckConnection(path, false, [](QSqlDatabase db) {
        if (!db.open())
            return false;
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    });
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

// Copies what is left of `source` into `target`; false with the reason when
// not all of it arrived. A short write sets no error on the file: count the
// bytes, and write the rest again so that the failure comes back with the
// system's reason.
bool copyContents(QFile& source, QFileDevice& target, QString* why)
{
    qint64 written = 0;
    bool stuck = false;
    while (!stuck && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        qint64 done = 0;
        while (done < chunk.size()) {
            const qint64 n = target.write(chunk.constData() + done, chunk.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        written += done;
        stuck = chunk.isEmpty() || done != chunk.size();
    }
    if (written == source.size() && source.error() == QFileDevice::NoError)
        return true;
    *why = source.error() != QFileDevice::NoError ? source.errorString() : target.errorString();
    return false;
}

// A complete copy of `from` at `to`, on disk before this returns.
bool copyFile(const QString& from, const QString& to, QString* why)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *why = source.errorString();
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        *why = target.errorString();
        return false;
    }
    if (!copyContents(source, target, why))
        return false; // the unfinished copy goes with `target`
    // commit() does not notice that the last buffered write failed.
    if (!target.flush()) {
        *why = target.errorString();
        return false;
    }
    if (target.commit())
        return true;
    *why = target.errorString();
    return false;
}

// The backup as SQLite reads it, in a file of its own beside the database:
// a journal or WAL that a crashed writer left beside the backup is copied
// along and settled into the copy, and whatever is left of them then is
// dropped. So the file that is checked is the very file put in place, and
// the backup itself is only read.
bool stageBackup(const QString& backupPath, const QString& databasePath, QString* staged, QString* why)
{
    const QFileInfo db(databasePath);
    const QString stem = db.fileName() + QStringLiteral(".restore");
    removeStaleTemps(db.absolutePath(), stem, {kJournal, kWal, kShm});
    QString reason;
    bool copied = reserveTempName(db.absolutePath(), stem, staged, &reason) && copyFile(backupPath, *staged, &reason);
    bool companions = false;
    for (const char* suffix : {kJournal, kWal}) {
        const QString companion = backupPath + QLatin1String(suffix);
        if (copied && QFileInfo(companion).isFile()) {
            copied = copyFile(companion, *staged + QLatin1String(suffix), &reason);
            companions = true;
        }
    }
    if (!copied) {
        *why = Tr::tr("复制备份文件失败") + QStringLiteral(": ") + reason;
        return false;
    }
    if (companions)
        settle(*staged);
    for (const char* suffix : {kJournal, kWal, kShm})
        QFile::remove(*staged + QLatin1String(suffix));
    return true;
}

bool checkBackup(const QString& staged, const QString& databasePath, QString* why)
{
    const QFileInfo db(databasePath);
    const QString stem = db.fileName() + QStringLiteral(".restore-check");
    removeStaleTemps(db.absolutePath(), stem);
    QString scratch;
    QString reason;
    if (!reserveTempName(db.absolutePath(), stem, &scratch, &reason)) {
        *why = Tr::tr("复制备份文件失败") + QStringLiteral(": ") + reason;
        return false;
    }
    const bool ok = probeBackup(staged, scratch, why) && schemaAccepts(scratch, why);
    removeTemp(scratch);
    return ok;
}

bool isBusy(const QSqlError& error)
{
    // Extended result codes carry the primary code in their low byte.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */;
}

// The current database file, held from before it is copied aside until the
// backup has replaced it, so that no other program commits to it in between:
// its write lock, on a connection of our own, and the handle the copy reads
// from. Closing any handle of a file drops every POSIX lock that this
// process holds on it, so that handle is opened under the lock and closed
// with it.
class HeldDatabase {
    Q_DISABLE_COPY(HeldDatabase)

public:
    HeldDatabase() = default;
    ~HeldDatabase() { release(); }

    // False when another program keeps the file busy past the wait. A file
    // SQLite cannot use is copied without the lock: nobody commits to it.
    bool take(const QString& path)
    {
        file.setFileName(path);
        connected = true;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kLockConnection));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
        db.setDatabaseName(path);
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

    void release()
    {
        if (connected) {
            QSqlDatabase::database(QLatin1String(kLockConnection), false).close();
            QSqlDatabase::removeDatabase(QLatin1String(kLockConnection));
            connected = false;
        }
        file.close();
    }

    QFile file;

private:
    bool connected = false;
};

// The plain copy of the current file; a file of that name already there
// makes it fail. Nothing is left behind when it fails.
bool copyAside(QFile& source, const QString& copyPath, QString* why)
{
    if (!source.open(QIODevice::ReadOnly)) {
        *why = source.errorString();
        return false;
    }
    QFile target(copyPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *why = target.errorString();
        return false;
    }
    if (copyContents(source, target, why)) {
        if (target.flush())
            return true;
        *why = target.errorString();
    }
    target.close();
    QFile::remove(copyPath);
    return false;
}

// Copies the current file aside and renames the staged backup over it. On
// failure copyPath names the copy when one was written.
bool putInPlace(const QString& staged, const QString& databasePath, QString* copyPath, QString* why)
{
    const QString inUse = Tr::tr("无法替换当前数据库文件，请先关闭正在使用它的程序");
    HeldDatabase held;
    if (QFileInfo::exists(databasePath)) {
        if (!held.take(databasePath)) {
            *why = inUse;
            return false;
        }
        const QString path = QFileInfo(databasePath).absoluteFilePath() + QStringLiteral(".before-restore-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        QString reason;
        if (!copyAside(held.file, path, &reason)) {
            *why = Tr::tr("无法备份当前数据库，已取消恢复: %1").arg(reason);
            return false;
        }
        *copyPath = path;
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
    if (!replaceFile(staged, databasePath, &reason)) {
        *why = inUse;
        return false;
    }
    moveCompanions(databasePath, *copyPath);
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
    const QFileInfo destination(destinationPath);
    const QString live = QFileInfo(db.databaseName()).canonicalFilePath();
    if (destination.exists() && !live.isEmpty() && destination.canonicalFilePath() == live) {
        Error::set(error, Tr::tr("备份文件不能是正在使用的数据库文件"));
        return false;
    }

    removeStaleTemps(destination.absolutePath(), destination.fileName());
    QString temp;
    QString why;
    if (!reserveTempName(destination.absolutePath(), destination.fileName(), &temp, &why)) {
        Error::set(error, Tr::tr("备份失败: %1").arg(why));
        return false;
    }
    {
        QSqlQuery q(db);
        if (!q.exec(vacuumInto(temp))) {
            Error::set(error, Tr::tr("备份失败: %1").arg(q.lastError().text()));
            removeTemp(temp);
            return false;
        }
    }
    if (!replaceFile(temp, destinationPath, &why)) {
        Error::set(error, Tr::tr("备份失败: %1").arg(why));
        removeTemp(temp);
        return false;
    }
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

    // The backup is copied and checked before the current file is touched;
    // the current file changes only by the one rename that puts the checked
    // copy in its place.
    QString staged;
    QString copyPath;
    QString why;
    const bool ok = stageBackup(backupPath, databasePath, &staged, &why) && checkBackup(staged, databasePath, &why)
        && putInPlace(staged, databasePath, &copyPath, &why);
    removeTemp(staged); // nothing is left under that name once it was renamed
    if (!ok) {
        Error::set(error, copyPath.isEmpty() ? why : Tr::tr("%1\n恢复前的数据副本：%2").arg(why, copyPath));
        return false;
    }
    if (beforeRestorePath)
        *beforeRestorePath = copyPath;
    return true;
}

} // namespace Backup
