/*
 * Moves data in and out of the program: a statement PDF of the invoices the current filter fields
 * select, a copy of the database file, and a restore that replaces that file. All three work on
 * the window's db handle. Restore drops and closes that handle, lets Backup replace the file at
 * databasePath, reopens it under a fixed connection name, checks the schema and refreshes the
 * list.
 */
#include "ui/mainwindow.h"

#include "app/paths.h"
#include "data/backup.h"
#include "data/companyrepo.h"
#include "data/database.h"
#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "statement/statement.h"
#include "ui/dialogparts_p.h"
#include "ui/statementexport_p.h"

#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QtDebug>

// Data in and out of the program: the statement PDF, backup and restore.

namespace {

// Connection name used to reopen the database after a restore; the old connection is closed under
// whatever name it had.
const char* const kConnectionName = "inv";

// Eight digits, year first, so the proposed file names sort by day.
QString dayText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

// Follows the filter fields as they are now, not the rows on screen.
void MainWindow::exportStatement()
{
    const QString title = tr("导出对账单");
    InvoiceFilter filter;
    filter.from = fromEdit->date();
    filter.to = toEdit->date();
    filter.buyerKeyword = customerFilterEdit->text();
    filter.invoiceNoKeyword = invoiceNoFilterEdit->text();
    // An inverted range is refused before any query is made.
    if (filter.from > filter.to) {
        DialogParts::tell(this, QMessageBox::Warning, title, tr("日期范围无效：起始日期晚于结束日期"));
        return;
    }

    QString error;
    const QList<InvoiceListRow> rows = InvoiceRepo::list(db, filter, &error);
    if (!error.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("查询失败"), error);
        return;
    }
    QList<Invoice> invoices;
    // Only invoices with status normal go into the statement; voided ones and any other status are
    // left out, and each kept row is loaded again in full through InvoiceRepo::load.
    for (const InvoiceListRow& row : rows) {
        if (row.status != QLatin1String("normal"))
            continue;
        if (std::optional<Invoice> invoice = InvoiceRepo::load(db, row.id, &error)) {
            invoices.append(std::move(*invoice));
        } else if (!error.isEmpty()) {
            // A statement that silently lacks an invoice would be sent to the customer as complete.
            qWarning().noquote() << error;
            DialogParts::tell(this, QMessageBox::Warning, tr("查询失败"), error);
            return;
        }
    }
    if (invoices.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Information, title, tr("当前条件下没有可导出的发票"));
        return;
    }
    // A company that cannot be read is treated like one without a name.
    const std::optional<Company> company = CompanyRepo::load(db);
    if (!company || !InvoiceMath::hasCompanyName(*company)) {
        DialogParts::tell(this, QMessageBox::Warning, title, tr("请先在“我的企业”中填写企业信息"));
        return;
    }
    const StatementData statement = Statement::build(*company, filter.from, filter.to, invoices);

    // Both ends of the range appear as eight digits, as in statement-<from>-<to>.pdf.
    const QString proposed = QStringLiteral("statement-%1-%2.pdf").arg(dayText(filter.from), dayText(filter.to));
    QString path = QFileDialog::getSaveFileName(this, title, proposed, tr("PDF 文件 (*.pdf)"));
    if (path.isEmpty())
        return;
    // Only a path with no suffix gains .pdf: report becomes report.pdf, while report.txt is kept
    // as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");

    switch (StatementExport::write(this, statement, path, &error)) {
    // Cancelled ends quietly; only Failed is logged and shown.
    case StatementExport::Outcome::Cancelled:
        return;
    case StatementExport::Outcome::Failed:
        qWarning().noquote() << error;
        DialogParts::tell(this, QMessageBox::Warning, tr("导出失败"), error);
        return;
    case StatementExport::Outcome::Written:
        DialogParts::tell(this, QMessageBox::Information, tr("导出完成"), QDir::toNativeSeparators(path));
        return;
    }
}

void MainWindow::backupData()
{
    // Today's day is part of the proposed name, so backups made on different days get distinct
    // default names.
    const QString proposed = QStringLiteral("inv-backup-%1.db").arg(dayText(QDate::currentDate()));
    const QString path = QFileDialog::getSaveFileName(this, tr("备份数据库"), proposed, tr("SQLite 数据库 (*.db)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!Backup::backupDatabase(db, path, &error)) {
        qWarning().noquote() << error;
        DialogParts::tell(this, QMessageBox::Warning, tr("备份失败"), error);
        return;
    }
    DialogParts::tell(this, QMessageBox::Information, tr("备份完成"), QDir::toNativeSeparators(path));
}

void MainWindow::restoreData()
{
    const QString title = tr("恢复数据");
    const QString backupPath = QFileDialog::getOpenFileName(this, title, appDataDir(), tr("SQLite 数据库 (*.db)"));
    if (backupPath.isEmpty())
        return;
    // Nothing is closed until the user confirms, so cancelling either the file choice or this
    // question leaves the session untouched.
    if (!DialogParts::askYesNo(this, QMessageBox::Warning, title,
                               tr("恢复会用所选备份文件覆盖当前全部数据，确定继续吗？")))
        return;

    // No handle of ours may stay open while the file is replaced, and our
    // share of the lock that keeps other copies' restores out goes with it.
    const QString connection = QLatin1String(kConnectionName);
    const QString ownConnection = db.connectionName();
    // The member copy is dropped before closing, so no handle kept by this window holds the
    // connection open.
    db = QSqlDatabase();
    Database::close(ownConnection);

    QString copyPath;
    QString restoreError;
    // copyPath receives where Backup put a copy of the data as it was before the restore; it may
    // stay empty.
    const bool restored = Backup::restoreDatabase(databasePath, backupPath, &copyPath, &restoreError);
    if (!restored)
        qWarning().noquote() << restoreError;

    // Reopened whatever happened: a failed restore leaves the former file in place.
    QString error;
    // If this fails, db stays an empty handle, the list is not refreshed and the user is told to
    // restart.
    if (!Database::open(databasePath, connection, &error)) {
        qWarning().noquote() << error;
        DialogParts::tell(this, QMessageBox::Critical, tr("恢复后无法打开数据库"), tr("%1\n\n请重启软件。").arg(error));
        return;
    }
    db = QSqlDatabase::database(connection);
    // The reopened file, whether restored or former, gets the same schema check before the list
    // queries it.
    if (!Database::ensureSchema(db, &error)) {
        qWarning().noquote() << error;
        DialogParts::tell(this, QMessageBox::Critical, tr("恢复后无法打开数据库"), tr("%1\n\n请重启软件。").arg(error));
        return;
    }

    // A failed restore still refreshes, so the list shows the former data read back from the
    // reopened file.
    if (!restored) {
        DialogParts::tell(this, QMessageBox::Warning, tr("恢复失败"), restoreError);
        refreshInvoices();
        return;
    }
    // Refreshed before the message, so the list behind the box already shows the restored data.
    refreshInvoices();
    DialogParts::tell(this, QMessageBox::Information, tr("恢复完成"),
                      copyPath.isEmpty()
                          ? tr("数据已恢复")
                          : tr("数据已恢复。恢复前的数据副本：\n%1").arg(QDir::toNativeSeparators(copyPath)));
}
