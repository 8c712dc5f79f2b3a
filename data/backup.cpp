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
const char* const kJournal = "-journal";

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

// Removes a temporary file of ours together with the journal SQLite may
// have left beside it.
void removeTemp(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QLatin1String(kJournal));
}

// Temporary files of `stem` in `folder` that a killed run left behind:
// exactly the names reserveTempName gives (QTemporaryFile fills in letters)
// and their journals, nothing else.
void removeStaleTemps(const QString& folder, const QString& stem)
{
    const QRegularExpression ours(
        QStringLiteral("^%1\\.[A-Za-z]{6}\\.tmp(%2)?$").arg(QRegularExpression::escape(stem), QLatin1String(kJournal)));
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
// journal that a crashed writer left and fold a WAL into the file, so that a
// plain copy of it holds committed data only. A file that is no database,
// or that another program has locked, stays as it is.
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
// next open. Whatever settling left belongs to the former file, so it goes
// beside that file's copy, where it still fits its pages.
void moveCompanions(const QString& databasePath, const QString& copyPath)
{
    for (const char* suffix : {kJournal, "-wal", "-shm"}) {
        const QString companion = databasePath + QLatin1String(suffix);
        if (!QFileInfo(companion).isFile())
            continue;
        const bool keep = !copyPath.isEmpty() && qstrcmp(suffix, "-shm") != 0;
        if (!keep || !QFile::rename(companion, copyPath + QLatin1String(suffix)))
            QFile::remove(companion);
    }
}

bool checkBackup(const QString& backupPath, const QString& databasePath, QString* why)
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
    const bool ok = probeBackup(backupPath, scratch, why) && schemaAccepts(scratch, why);
    removeTemp(scratch);
    return ok;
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

// The plain copy of the current file; a file of that name already there
// makes it fail. Nothing is left behind when it fails.
bool copyAside(const QString& databasePath, const QString& copyPath, QString* why)
{
    QFile source(databasePath);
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

// Writes the backup beside the database and renames it into place. The old
// file stays as it was unless the whole copy succeeded.
bool placeBackup(const QString& backupPath, const QString& databasePath, QString* why)
{
    const auto copyFailed = [why](const QString& reason) {
        *why = Tr::tr("复制备份文件失败") + QStringLiteral(": ") + reason;
        return false;
    };
    QFile source(backupPath);
    if (!source.open(QIODevice::ReadOnly))
        return copyFailed(source.errorString());
    QSaveFile target(databasePath);
    if (!target.open(QIODevice::WriteOnly))
        return copyFailed(target.errorString());
    QString reason;
    if (!copyContents(source, target, &reason)) {
        target.cancelWriting();
        target.commit(); // drops the temporary file
        return copyFailed(reason);
    }
    if (!target.commit()) {
        if (target.error() == QFileDevice::RenameError) {
            *why = Tr::tr("无法替换当前数据库文件，请先关闭正在使用它的程序");
            return false;
        }
        return copyFailed(target.errorString());
    }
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

    const QFileInfo current(databasePath);
    QString why;
    if (!checkBackup(backupPath, databasePath, &why)) {
        Error::set(error, why);
        return false;
    }

    QString copyPath;
    if (current.exists()) {
        settle(databasePath);
        copyPath = current.absoluteFilePath() + QStringLiteral(".before-restore-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        if (!copyAside(databasePath, copyPath, &why)) {
            Error::set(error, Tr::tr("无法备份当前数据库，已取消恢复: %1").arg(why));
            return false;
        }
    }

    if (!placeBackup(backupPath, databasePath, &why)) {
        // The rename either happened or not; should the file be gone all the
        // same, the former data goes back where the program looks for it.
        if (!copyPath.isEmpty() && !QFileInfo::exists(databasePath))
            QFile::copy(copyPath, databasePath);
        Error::set(error, copyPath.isEmpty() ? why : Tr::tr("%1\n恢复前的数据副本：%2").arg(why, copyPath));
        return false;
    }
    moveCompanions(databasePath, copyPath);
    if (beforeRestorePath)
        *beforeRestorePath = copyPath;
    return true;
}

} // namespace Backup
