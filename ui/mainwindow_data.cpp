#include "ui/mainwindow.h"

#include "app/paths.h"
#include "data/backup.h"
#include "data/database.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QtDebug>

// Backup and restore of the database file.

namespace {

const char* const kConnectionName = "inv";

} // namespace

void MainWindow::backupData()
{
    const QString proposed =
        QStringLiteral("inv-backup-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QString path = QFileDialog::getSaveFileName(this, tr("备份数据库"), proposed, tr("SQLite 数据库 (*.db)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!Backup::backupDatabase(db, path, &error)) {
        qWarning().noquote() << error;
        QMessageBox::warning(this, tr("备份失败"), error);
        return;
    }
    QMessageBox::information(this, tr("备份完成"), QDir::toNativeSeparators(path));
}

void MainWindow::restoreData()
{
    const QString title = tr("恢复数据");
    const QString backupPath = QFileDialog::getOpenFileName(this, title, appDataDir(), tr("SQLite 数据库 (*.db)"));
    if (backupPath.isEmpty())
        return;
    if (QMessageBox::warning(this, title, tr("恢复会用所选备份文件覆盖当前全部数据，确定继续吗？"),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    // No handle of ours may stay open while the file is replaced.
    db.close();
    db = QSqlDatabase();

    QString copyPath;
    QString restoreError;
    const bool restored = Backup::restoreDatabase(databasePath, backupPath, &copyPath, &restoreError);
    if (!restored)
        qWarning().noquote() << restoreError;

    // Reopened whatever happened: a failed restore leaves the former file in place.
    const QString connection = QLatin1String(kConnectionName);
    QString error;
    if (!Database::open(databasePath, connection, &error)) {
        qWarning().noquote() << error;
        QMessageBox::critical(this, tr("恢复后无法打开数据库"), tr("%1\n\n请重启软件。").arg(error));
        return;
    }
    db = QSqlDatabase::database(connection);
    if (!Database::ensureSchema(db, &error)) {
        qWarning().noquote() << error;
        QMessageBox::critical(this, tr("恢复后无法打开数据库"), tr("%1\n\n请重启软件。").arg(error));
        return;
    }

    if (!restored) {
        QMessageBox::warning(this, tr("恢复失败"), restoreError);
        refreshInvoices();
        return;
    }
    refreshInvoices();
    QMessageBox::information(this, tr("恢复完成"),
                             copyPath.isEmpty()
                                 ? tr("数据已恢复")
                                 : tr("数据已恢复。恢复前的数据副本：\n%1").arg(QDir::toNativeSeparators(copyPath)));
}
