#pragma once

#include "data/records.h"

#include <QDate>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Small invoices for the statement tests: a buyer, a day, a number and
// lines whose stored amounts are whatever the test says.
namespace StatementFixture {

inline InvoiceItem item(const QString& name, qint64 amountCents = 100)
{
    InvoiceItem it;
    it.name = name;
    it.quantity = 1;
    it.unitPriceCents = amountCents;
    it.amountCents = amountCents;
    it.taxCents = amountCents * 7 / 100;
    it.totalCents = it.amountCents + it.taxCents;
    return it;
}

inline Invoice invoice(const QString& code, const QString& name, const QDate& day, const QString& number,
                       const QStringList& lines = {QStringLiteral("line")})
{
    Invoice inv;
    inv.buyerCode = code;
    inv.buyerName = name;
    inv.issueDate = day;
    inv.invoiceNo = number;
    for (const QString& line : lines)
        inv.items.append(item(line));
    return inv;
}

inline Company company()
{
    Company c;
    c.nameZh = QStringLiteral("曼谷贝尔沃贸易有限公司");
    c.nameEn = QStringLiteral("Bangkok Brelvo Trading Co., Ltd.");
    return c;
}

// Runs a poppler tool; false when it cannot run or fails.
inline bool runPoppler(const QString& tool, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// Page count as pdfinfo reads it; -1 when it cannot.
inline int pdfPages(const QString& path)
{
    QString info;
    if (!runPoppler(QStringLiteral("pdfinfo"), {path}, &info))
        return -1;
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

} // namespace StatementFixture
