/*
 * Declares the records that the repositories fill from rows and that create and the totals
 * functions read; invoice-level totals are derived from the items by the invoice math rather than
 * entered.
 */
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

// Plain value records shared by storage, printing, the dialogs and the statement.
// Money is always a signed 64-bit count of cents; ids are row ids, 0 = none.

struct InvoiceItem {
    QString name;
    QString spec;
    QString unit;
    // quantity may be fractional; lineGrossCents multiplies it by unitPriceCents and rounds to
    // cents.
    double quantity = 0;
    qint64 unitPriceCents = 0;
    qint64 discountCents = 0;
    qint64 amountCents = 0;
    qint64 taxCents = 0;
    qint64 totalCents = 0;
};

struct Invoice {
    qint64 id = 0;
    QString invoiceNo;
    qint64 customerId = 0;
    QString buyerCode;
    QString buyerName;
    QString buyerTaxId;
    QString buyerAddress;
    QString buyerPhone;
    QDate issueDate;
    QString paymentTerms;
    QDate dueDate;
    QString remark;
    // 700 is only the starting value; create stores whatever rate the invoice carries and computes
    // line tax with it.
    int taxRateBp = 700;
    // normal matches the status create inserts and the only status voidInvoice will change.
    QString status = QStringLiteral("normal");
    qint64 templateId = 0;
    qint64 grossCents = 0;
    qint64 discountCents = 0;
    qint64 subtotalCents = 0;
    qint64 taxCents = 0;
    qint64 totalCents = 0;
    QList<InvoiceItem> items;
};

// What computeTotals returns and create copies into the invoice after commit.
struct InvoiceTotals {
    qint64 grossCents = 0;
    qint64 discountCents = 0;
    qint64 subtotalCents = 0;
    qint64 taxCents = 0;
    qint64 totalCents = 0;
};

struct Customer {
    qint64 id = 0;
    QString code;
    QString name;
    QString taxId;
    QString address;
    QString phone;
};

struct Company {
    QString nameThai;
    QString nameZh;
    QString nameEn;
    QString address;
    QString taxId;
    QString phone;
};

struct InvoiceFilter {
    // An invalid from or to date, or a keyword that trims to empty, adds no condition in list.
    QDate from;
    QDate to;
    QString buyerKeyword;
    QString invoiceNoKeyword;
};

struct InvoiceListRow {
    qint64 id = 0;
    QString invoiceNo;
    QDate issueDate;
    QString buyerName;
    qint64 totalCents = 0;
    QString status = QStringLiteral("normal");
    int itemCount = 0;
    QDateTime createdAt;
    QDateTime voidedAt;
};

struct SaveInvoiceResult {
    bool ok = false;
    qint64 id = 0;
    QString invoiceNo;
    QString error;
};

struct TemplateInfo {
    qint64 id = 0;
    QString name;
    bool isDefault = false;
};
