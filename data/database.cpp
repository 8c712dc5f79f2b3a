/*
 * Opens the program's SQLite connections under a shared lock, creates the tables and adds the
 * columns that older database files lack. open() registers a Qt connection by name and keeps its
 * FileLock in heldLocks() until close() drops it, which happens after the connection itself is
 * gone. A restore takes the same lock file alone, so it is refused while any connection is open,
 * and open() waits up to restoreWaitMs while a restore holds it. ensureSchema() runs on the open
 * connection: it creates every table and index, then runs the pending column additions, then turns
 * foreign keys on.
 */
#include "data/database.h"
#include "data/diskfile.h"
#include "data/filelock.h"
#include "data/sqlutil_p.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// Gives the free functions here tr() with "Database" as their translation context.
struct Tr {
    Q_DECLARE_TR_FUNCTIONS(Database)
};

// Run in order on every ensureSchema(); IF NOT EXISTS makes a rerun on an existing file do
// nothing, so a column added here also needs a kMigrations entry to reach older files. Money is
// kept in integer cents, and the CHECK on companies allows only the row with id 1. Deleting an
// invoice deletes its lines, while deleting a customer or a template only clears the reference,
// and the invoice keeps its buyer_* copy.
const char* const kSchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS companies ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " name_th TEXT NOT NULL DEFAULT '',"
    " name_zh TEXT NOT NULL DEFAULT '',"
    " name_en TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '',"
    " tax_id TEXT NOT NULL DEFAULT '',"
    " phone TEXT NOT NULL DEFAULT '')",

    "CREATE TABLE IF NOT EXISTS customers ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " code TEXT NOT NULL DEFAULT '',"
    " name TEXT NOT NULL,"
    " tax_id TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '',"
    " phone TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS print_templates ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE,"
    " layout_json TEXT NOT NULL,"
    " is_default INTEGER NOT NULL DEFAULT 0,"
    " deleted INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL,"
    " updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS invoices ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " invoice_no TEXT NOT NULL UNIQUE,"
    " customer_id INTEGER REFERENCES customers(id) ON DELETE SET NULL,"
    " buyer_code TEXT NOT NULL DEFAULT '',"
    " buyer_name TEXT NOT NULL,"
    " buyer_tax_id TEXT NOT NULL DEFAULT '',"
    " buyer_address TEXT NOT NULL DEFAULT '',"
    " buyer_phone TEXT NOT NULL DEFAULT '',"
    " issue_date TEXT NOT NULL,"
    " payment_terms TEXT NOT NULL DEFAULT '',"
    " due_date TEXT NOT NULL DEFAULT '',"
    " remark TEXT NOT NULL DEFAULT '',"
    " tax_rate_bp INTEGER NOT NULL DEFAULT 700,"
    " gross_cents INTEGER NOT NULL,"
    " discount_cents INTEGER NOT NULL,"
    " subtotal_cents INTEGER NOT NULL,"
    " tax_cents INTEGER NOT NULL,"
    " total_cents INTEGER NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'normal',"
    " voided_at TEXT NOT NULL DEFAULT '',"
    " template_id INTEGER REFERENCES print_templates(id) ON DELETE SET NULL,"
    " created_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS invoice_items ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,"
    " line_no INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " spec TEXT NOT NULL DEFAULT '',"
    " unit TEXT NOT NULL DEFAULT '',"
    " quantity REAL NOT NULL,"
    " unit_price_cents INTEGER NOT NULL,"
    " discount_cents INTEGER NOT NULL DEFAULT 0,"
    " amount_cents INTEGER NOT NULL,"
    " tax_cents INTEGER NOT NULL,"
    " total_cents INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS document_sequences ("
    " seq_date TEXT PRIMARY KEY,"
    " last_value INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS units ("
    " name TEXT PRIMARY KEY)",

    "CREATE INDEX IF NOT EXISTS idx_invoices_issue_date ON invoices(issue_date)",

    // The list's line count and every invoice load look lines up by invoice.
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice_id ON invoice_items(invoice_id, line_no)",
};

struct Migration {
    const char* table;
    const char* column;
    const char* statement;
};

// Each entry is checked on every ensureSchema(); on a fresh file the CREATE TABLE above already
// has the column, so nothing runs.
const Migration kMigrations[] = {
    {"invoices", "template_id",
     "ALTER TABLE invoices ADD COLUMN template_id INTEGER REFERENCES print_templates(id) ON DELETE SET NULL"},
    {"print_templates", "deleted", "ALTER TABLE print_templates ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0"},
    {"invoices", "remark", "ALTER TABLE invoices ADD COLUMN remark TEXT NOT NULL DEFAULT ''"},
    {"invoices", "voided_at", "ALTER TABLE invoices ADD COLUMN voided_at TEXT NOT NULL DEFAULT ''"},
};

// The shared lock of each open connection, by connection name.
QHash<QString, std::shared_ptr<FileLock>>& heldLocks()
{
    // Dropping an entry releases its shared_ptr, and when the last owner goes, the FileLock's
    // destructor lets the lock go.
    static QHash<QString, std::shared_ptr<FileLock>> locks;
    return locks;
}

// Milliseconds that open() keeps retrying while a restore holds the lock alone; setRestoreWait()
// changes it.
int restoreWaitMs = 30000;

// In-memory and unnamed databases have no file anyone could replace.
bool isFile(const QString& path)
{
    return !path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"));
}

} // namespace

namespace Database {

void setRestoreWait(int ms)
{
    restoreWaitMs = ms;
}

QString lockPath(const QString& path)
{
    // finalTarget follows links, so a link and the file it points to share one lock file. Where it
    // fails, as with a circle of links, the plain absolute path is used and the reason is dropped.
    QString why;
    const QString target = DiskFile::finalTarget(path, &why);
    return (target.isEmpty() ? QFileInfo(path).absoluteFilePath() : target) + QStringLiteral(".lock");
}

bool open(const QString& path, const QString& connectionName, QString* error)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        Error::set(error, Tr::tr("SQLite 驱动未加载"));
        return false;
    }
    // A name already in use is replaced: its connection and then its lock are dropped before
    // anything new is made.
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    heldLocks().remove(connectionName);
    // Made for every path; one that isFile() rejects stores it unlocked.
    auto lock = std::make_shared<FileLock>();
    if (isFile(path)) {
        // SQLite would block in its open() of a FIFO it may only read.
        const QFileInfo file(path);
        if (file.exists() && !file.isFile()) {
            Error::set(error, Tr::tr("无法打开数据库: %1").arg(DiskFile::notRegularText(path)));
            return false;
        }
        bool busy = false;
        QString why;
        // Where no lock can be had the database is opened all the same (a
        // read-only data folder): a restore, which must hold it alone, is
        // then refused too.
        if (!lock->lock(lockPath(path), FileLock::Shared, restoreWaitMs, &busy, &why) && busy) {
            Error::set(error, Tr::tr("无法打开数据库: %1").arg(Tr::tr("数据库正在恢复中，请稍后再试")));
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // On failure `lock` goes out of scope unstored and releases the lock at once, while the
    // connection stays registered under the name until the next open() or close().
    if (!db.open()) {
        Error::set(error, Tr::tr("无法打开数据库: %1").arg(db.lastError().text()));
        return false;
    }
    // Stored only after a successful open, so an entry exists only for a connection that opened.
    heldLocks().insert(connectionName, lock);
    return true;
}

bool columnExists(QSqlDatabase db, const QString& table, const QString& column, bool* exists, QString* error)
{
    QSqlQuery q(db);
    // Each row describes one column, with its name in field 1. A table that does not exist gives
    // no rows, so exists comes out false while the call still returns true.
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        Error::set(error, q.lastError().text());
        return false;
    }
    bool found = false;
    while (q.next()) {
        if (q.value(1).toString() == column) {
            found = true;
            break;
        }
    }
    if (exists)
        *exists = found;
    return true;
}

bool ensureSchema(QSqlDatabase db, QString* error)
{
    for (const char* statement : kSchemaStatements) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(statement))) {
            Error::set(error, Tr::tr("建表失败: %1").arg(q.lastError().text()));
            return false;
        }
    }
    // Runs after the CREATE statements, so each named table exists by the time its columns are
    // checked.
    for (const Migration& m : kMigrations) {
        bool exists = false;
        if (!columnExists(db, QString::fromLatin1(m.table), QString::fromLatin1(m.column), &exists, error))
            return false;
        if (exists)
            continue;
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(m.statement))) {
            Error::set(error, Tr::tr("升级表结构失败: %1").arg(q.lastError().text()));
            return false;
        }
    }
    QSqlQuery q(db);
    // SQLite keeps this setting per connection and not in the file, so every connection must run
    // it; without it the ON DELETE actions in the schema do nothing.
    if (!q.exec(QStringLiteral("PRAGMA foreign_keys = ON"))) {
        Error::set(error, Tr::tr("无法开启外键约束: %1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

void close(const QString& connectionName)
{
    if (QSqlDatabase::contains(connectionName)) {
        {
            // Held in an inner scope so that this handle is gone before removeDatabase(), which
            // needs the connection unused; the false argument keeps database() from opening it.
            QSqlDatabase db = QSqlDatabase::database(connectionName, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }
    // After the connection, so that nobody can replace the file under it.
    heldLocks().remove(connectionName);
}

} // namespace Database
