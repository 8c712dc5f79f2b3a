#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class QFileDevice;

namespace DiskFile {
class TempFile;
}

// What the sources of the backup module share: the translation context, the
// names of SQLite's companion files, the copy loop, and the reading and
// checking of a chosen backup file (backup_read.cpp).
namespace Backup {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(Backup)
};

inline const char* const kJournal = "-journal";
inline const char* const kWal = "-wal";
inline const char* const kShm = "-shm";

// The longest companion name SQLite adds to a database's name: a temporary
// database name leaves room for it.
inline constexpr int kCompanionRoom = 8; // "-journal"

// As long as a save of another running copy waits for the file.
inline constexpr int kLockWaitMs = 5000;

inline bool isBusy(const QSqlError& error)
{
    // Extended result codes carry the primary code in their low byte.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */;
}

inline QString vacuumInto(const QString& path)
{
    // Doubling the quotes keeps any path one SQL string literal.
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("VACUUM INTO '%1'").arg(quoted);
}

// An SQLite lock on a file, held on a connection of its own, and the handle
// the copy reads the file through. Closing any handle of a file drops every
// POSIX lock that this process holds on it, so that handle is opened under
// the lock and closed only after it.
class HeldLock {
    Q_DISABLE_COPY(HeldLock)

public:
    explicit HeldLock(const char* connectionName)
        : name(QLatin1String(connectionName))
    {
    }
    ~HeldLock() { release(); }

    // Lets the lock go, then closes the file.
    void release();

    QFile file;

protected:
    // A new connection on `path` with the connect options, not yet open; the
    // lock taken on it goes with release().
    QSqlDatabase connection(const QString& path, const QString& options);

private:
    QString name;
    bool connected = false;
};

// "复制备份文件失败: <reason>".
QString copyFailedText(const QString& reason);

// Removes a temporary database of ours with what SQLite left beside it.
void removeTemp(const QString& path);

// Copies what is left of `source` into `target`; false with the reason when
// not all of it arrived.
bool copyContents(QFile& source, QFileDevice& target, QString* why);

// One consistent state of the backup as SQLite reads it, in a new file made
// from `stagedTemplate` and synced; `staged` holds it as soon as it exists.
// Refused while another program writes the backup.
bool stageBackup(const QString& backupPath, const QString& stagedTemplate, DiskFile::TempFile* staged, QString* why);

// The staged copy is a whole database of ours on which the schema step of
// every start works; the scratch file it needs for that comes from
// `scratchTemplate` and goes again.
bool checkBackup(const QString& staged, const QString& scratchTemplate, QString* why);

} // namespace Backup
