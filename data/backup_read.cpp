#include "data/backup_p.h"

#include "data/database.h"
#include "data/diskfile.h"
#include "data/tempfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QSqlDatabase>
#include <QSqlQuery>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Backup {
namespace {

const char* const kCheckConnection = "inv-restore-check";
const char* const kReadConnection = "inv-restore-read";

QString busyText()
{
    return Tr::tr("备份文件正被其他程序写入，请稍后再试");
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

// A reader of a file in WAL mode writes beside it: it makes the -shm file
// and may recover the WAL. Such a file is not read through SQLite here.
bool inWalMode(const QString& path)
{
    if (QFileInfo::exists(path + QLatin1String(kWal)))
        return true;
    QFile file;
    QString why;
    if (!DiskFile::openRegular(&file, path, &why))
        return false;
    const QByteArray head = file.read(20);
    return head.size() == 20 && head.startsWith("SQLite format 3") && (head.at(18) == 2 || head.at(19) == 2);
}

// A read transaction on the backup, on a read-only connection of our own:
// while it is held no other program commits to the file.
class ReadLock : public HeldLock {
public:
    enum Outcome { Held, Busy, NotHeld };

    ReadLock()
        : HeldLock(kReadConnection)
    {
    }

    // NotHeld where SQLite cannot lock the file without writing: a WAL, or a
    // journal that a crashed writer left (SQLITE_READONLY_ROLLBACK), or a
    // file that is no database at all.
    Outcome take(const QString& path)
    {
        if (inWalMode(path))
            return NotHeld;
        Outcome outcome = NotHeld;
        {
            QSqlDatabase db =
                connection(path, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
            if (db.open())
                outcome = Held;
            for (const char* sql : {"BEGIN", "SELECT COUNT(*) FROM sqlite_master"}) {
                if (outcome != Held)
                    break;
                QSqlQuery q(db);
                if (!q.exec(QLatin1String(sql)))
                    outcome = isBusy(q.lastError()) ? Busy : NotHeld;
            }
        }
        if (outcome != Held) {
            release();
            return outcome;
        }
        QString why;
        DiskFile::openRegular(&file, path, &why); // a failure shows in the copy
        return Held;
    }
};

// What tells whether anybody wrote a file, SQLite's locks or not (a sync
// tool rewriting it in place, say): which file it is, its size and times as
// the system keeps them (a write changes the status time, which no program
// can set back), and the header, where SQLite counts its commits.
struct FileState {
    bool exists = false;
    QList<qint64> stamp;
    QByteArray head;

    bool operator==(const FileState& other) const
    {
        return exists == other.exists && stamp == other.stamp && head == other.head;
    }
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

#ifdef Q_OS_UNIX
QList<qint64> stampOf(const struct stat& st)
{
    return {qint64(st.st_dev),          qint64(st.st_ino),         qint64(st.st_size),        qint64(st.st_mtim.tv_sec),
            qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
}
#endif

FileState stateOf(const QString& path)
{
    FileState state;
#ifdef Q_OS_UNIX
    struct stat st = {};
    state.exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (state.exists)
        state.stamp = stampOf(st);
#else
    const QFileInfo info(path);
    state.exists = info.exists();
    state.stamp = {info.size(), info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(),
                   info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch()};
#endif
    QFile file;
    QString why;
    if (DiskFile::openRegular(&file, path, &why))
        state.head = file.read(100);
    return state;
}

// The same of a file held open under SQLite's read lock. Closing any other
// handle of it would let that lock go, so nothing else opens it.
FileState stateOfOpen(QFile& file)
{
#ifdef Q_OS_UNIX
    FileState state;
    struct stat st = {};
    state.exists = ::fstat(file.handle(), &st) == 0;
    if (state.exists)
        state.stamp = stampOf(st);
    char head[100];
    const ssize_t n = ::pread(file.handle(), head, sizeof head, 0);
    if (n > 0)
        state.head = QByteArray(head, int(n));
    return state;
#else
    // There a lock belongs to its handle alone.
    return stateOf(file.fileName());
#endif
}

// A backup SQLite cannot lock, with the companions that are copied along.
QList<FileState> statesOf(const QString& backupPath)
{
    return {stateOf(backupPath), stateOf(backupPath + QLatin1String(kJournal)),
            stateOf(backupPath + QLatin1String(kWal))};
}

// SQLite opens a journal or WAL beside the backup when it reads it; a FIFO
// or a device there would block it for ever, or feed it anything.
bool companionsAreFiles(const QString& backupPath, QString* why)
{
    for (const char* suffix : {kJournal, kWal}) {
        const QString companion = backupPath + QLatin1String(suffix);
        const QFileInfo info(companion);
        if (info.exists() && !info.isFile()) {
            *why = Tr::tr("无法读取备份文件: %1")
                       .arg(companion + QStringLiteral(": ") + DiskFile::notRegularText(companion));
            return false;
        }
    }
    return true;
}

// The whole of `source` into `target`, on the disk when this returns: a
// last buffered write that fails, or a sync that fails, makes it false.
bool copyInto(QFile& source, QFile& target, QString* why)
{
    if (!source.isOpen() && !source.open(QIODevice::ReadOnly)) {
        *why = source.errorString();
        return false;
    }
    return copyContents(source, target, why) && DiskFile::sync(target, why);
}

// A companion file beside the staged copy, where settling it reads it.
bool copyCompanion(const QString& from, const QString& to, QString* why)
{
    QFile source;
    if (!DiskFile::openRegular(&source, from, why))
        return false;
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        *why = target.errorString();
        return false;
    }
    return copyInto(source, target, why);
}

// Opening the file read-write and reading from it lets SQLite roll back a
// journal that a crashed writer left and fold a WAL into the file. Where
// that cannot be done (no room for the WAL's pages, say) the file alone is
// an older state of the backup, or a torn one: false, with the reason. A
// file that is no database is left to the check, which says so.
bool settle(const QString& path, QString* why)
{
    QSqlError failure;
    withCheckConnection(path, false, [&](QSqlDatabase db) {
        if (!db.open()) {
            failure = db.lastError();
            return false;
        }
        for (const char* sql : {"SELECT COUNT(*) FROM sqlite_master", "PRAGMA wal_checkpoint(TRUNCATE)"}) {
            QSqlQuery q(db);
            if (!q.exec(QLatin1String(sql))) {
                failure = q.lastError();
                return false;
            }
        }
        return true;
    });
    // Extended result codes carry the primary code in their low byte.
    const int code = failure.nativeErrorCode().toInt() & 0xff;
    if (code == 26 /* SQLITE_NOTADB */ || code == 11 /* SQLITE_CORRUPT */)
        return true;
    if (failure.isValid()) {
        *why = copyFailedText(failure.text());
        return false;
    }
    for (const char* suffix : {kJournal, kWal}) {
        if (QFileInfo(path + QLatin1String(suffix)).size() > 0) {
            *why = Tr::tr("复制备份文件失败");
            return false;
        }
    }
    return true;
}

// The first problem in the first row of integrity_check, without the
// "*** in database main ***" line that heads the problems of a b-tree.
QString firstProblem(const QString& row)
{
    for (const QString& line : row.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!(line.startsWith(QLatin1String("*** in database ")) && line.endsWith(QLatin1String(" ***"))))
            return line;
    }
    return row;
}

// Read-only probe of the staged copy: a file of ours (the invoices table is
// read first, as it always was) that holds nothing which runs code of its
// own (a trigger, a view), whole (only the full check compares the indexes
// with their rows), then copied into scratch (an empty file) for the schema
// check.
bool probeBackup(const QString& staged, const QString& scratch, QString* why)
{
    return withCheckConnection(staged, true, [&](QSqlDatabase db) {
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
        {
            // The program makes no triggers or views: one in a backup runs
            // code of somebody else's on every later save.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') "
                                       "ORDER BY type, name"))) {
                *why = Tr::tr("不是本软件的备份文件: %1").arg(q.lastError().text());
                return false;
            }
            QStringList found;
            while (q.next())
                found << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
            if (!found.isEmpty()) {
                *why = Tr::tr("不是本软件的备份文件: %1").arg(found.join(QStringLiteral(", ")));
                return false;
            }
        }
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
                *why = Tr::tr("不是本软件的备份文件: %1").arg(q.lastError().text());
                return false;
            }
            const QString first = q.next() ? q.value(0).toString() : QString();
            if (first != QLatin1String("ok")) {
                *why = Tr::tr("不是本软件的备份文件: %1").arg(firstProblem(first));
                return false;
            }
        }
        // The backup was readable; what fails now is writing the scratch
        // copy (a full disk, say), which is not the backup's fault.
        QSqlQuery q(db);
        if (!q.exec(vacuumInto(scratch))) {
            *why = copyFailedText(q.lastError().text());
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

} // namespace

QString copyFailedText(const QString& reason)
{
    return Tr::tr("复制备份文件失败") + QStringLiteral(": ") + reason;
}

void HeldLock::release()
{
    if (connected) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
        connected = false;
    }
    file.close();
}

QSqlDatabase HeldLock::connection(const QString& path, const QString& options)
{
    connected = true;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(options);
    db.setDatabaseName(path);
    return db;
}

void removeTemp(const QString& path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    for (const char* suffix : {kJournal, kWal, kShm})
        QFile::remove(path + QLatin1String(suffix));
}

// A short write sets no error on the file: count the bytes, and write the
// rest again so that the failure comes back with the system's reason.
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

// Under the read lock the file alone is the last commit: a journal beside
// it belongs to a writer that may not touch the file before we let go. A
// backup that SQLite cannot lock is copied with its journal or WAL, as
// SQLite would read it. Either way the copy counts only when none of them
// changed meanwhile, for a program that ignores SQLite's locks may write
// too. The backup itself is only read.
bool stageBackup(const QString& backupPath, const QString& stagedTemplate, DiskFile::TempFile* stagedFile, QString* why)
{
    if (!companionsAreFiles(backupPath, why))
        return false;
    QString reason;
    if (!stagedFile->create(stagedTemplate, &reason)) {
        *why = copyFailedText(reason);
        return false;
    }
    QFile& target = stagedFile->file;
    const QString staged = stagedFile->fileName();

    ReadLock lock;
    const ReadLock::Outcome outcome = lock.take(backupPath);
    if (outcome == ReadLock::Busy) {
        *why = busyText();
        return false;
    }
    bool copied = false;
    bool companions = false;
    bool changed = false;
    if (outcome == ReadLock::Held) {
        const FileState before = stateOfOpen(lock.file);
        copied = copyInto(lock.file, target, &reason);
        changed = stateOfOpen(lock.file) != before;
        lock.release();
    } else {
        const QList<FileState> before = statesOf(backupPath);
        QFile source;
        copied = DiskFile::openRegular(&source, backupPath, &reason) && copyInto(source, target, &reason);
        source.close();
        for (const char* suffix : {kJournal, kWal}) {
            const QString companion = backupPath + QLatin1String(suffix);
            if (copied && QFileInfo(companion).isFile()) {
                copied = copyCompanion(companion, staged + QLatin1String(suffix), &reason);
                companions = true;
            }
        }
        changed = statesOf(backupPath) != before;
    }
    if (copied && changed) {
        *why = busyText();
        return false;
    }
    target.close();
    if (!copied) {
        *why = copyFailedText(reason);
        return false;
    }
    if (companions && !settle(staged, why))
        return false;
    for (const char* suffix : {kJournal, kWal, kShm})
        QFile::remove(staged + QLatin1String(suffix));
    // What settling wrote reaches the disk as well.
    if (companions && !DiskFile::syncPath(staged, &reason)) {
        *why = copyFailedText(reason);
        return false;
    }
    return true;
}

bool checkBackup(const QString& staged, const QString& scratchTemplate, QString* why)
{
    DiskFile::TempFile scratchFile;
    QString reason;
    if (!scratchFile.create(scratchTemplate, &reason)) {
        *why = copyFailedText(reason);
        return false;
    }
    const QString scratch = scratchFile.fileName();
    scratchFile.file.close();
    const bool ok = probeBackup(staged, scratch, why) && schemaAccepts(scratch, why);
    removeTemp(scratch);
    return ok;
}

} // namespace Backup
