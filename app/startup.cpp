/*
 * Holds the start-up steps that main calls: the process identity, opening and migrating the
 * database under one fixed connection name, and the failure box.
 */
#include "app/startup.h"
#include "app/paths.h"
#include "data/database.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSqlDatabase>

namespace {

// Gives tr() the context "main" for the failure box title.
struct Tr {
    Q_DECLARE_TR_FUNCTIONS(main)
};

} // namespace

namespace Startup {

const char kConnectionName[] = "inv";

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brelvo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.10"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
}

bool openDatabase(QString* error)
{
    const QString name = QString::fromLatin1(kConnectionName);
    const QString path = appDataDir() + QStringLiteral("/inv.db");
    // The schema is checked only after the open succeeds. Either failure leaves its reason in
    // *error for fail().
    if (!Database::open(path, name, error))
        return false;
    return Database::ensureSchema(QSqlDatabase::database(name), error);
}

int fail(const QString& error)
{
    QMessageBox::critical(nullptr, Tr::tr("启动失败"), error);
    return 1;
}

} // namespace Startup
