#include "data/invoicerepo.h"

namespace InvoiceRepo {

QString formatInvoiceNo(const QDate& issueDate, qint64 counter)
{
    return QStringLiteral("INV-%1-%2")
        .arg(issueDate.toString(QStringLiteral("yyyyMMdd")), QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0')));
}

SaveInvoiceResult create(QSqlDatabase, Invoice&) { return {}; }
std::optional<Invoice> load(QSqlDatabase, qint64, QString*) { return std::nullopt; }
QList<InvoiceListRow> list(QSqlDatabase, const InvoiceFilter&, QString*) { return {}; }
bool voidInvoice(QSqlDatabase, qint64, QString*) { return false; }
bool updateRemark(QSqlDatabase, qint64, const QString&, QString*) { return false; }

} // namespace InvoiceRepo
