/*
 * Gives each UI test its own database, created by TestDb::create under a new connection name, and
 * lets it add, void and read back invoices through InvoiceRepo. Any repository error fails the
 * running test. Declared before the window that uses db, the fixture is destroyed after it, so the
 * connection is closed only once the window is gone.
 */
#pragma once

#include "data/database.h"
#include "data/invoicerepo.h"

#include "common/testdb.h"

#include <QSqlDatabase>
#include <QtTest>

// A fresh database file on its own connection; outlives the window built on it.
struct InvoiceFixture {
    QString name;
    QSqlDatabase db;

    InvoiceFixture()
    {
        // The static counter gives every fixture in the process a distinct connection name, e.g.
        // mw1 then mw2, so a second fixture never reuses an open connection.
        static int counter = 0;
        name = QStringLiteral("mw%1").arg(++counter);
        db = TestDb::create(name);
        if (!db.isValid())
            qFatal("cannot create the test database");
    }
    ~InvoiceFixture()
    {
        // This fixture's handle is released before the connection is closed by name, so it no
        // longer holds the connection.
        db = QSqlDatabase();
        Database::close(name);
    }

    // `lines` lines of the given net price each, at 7 % VAT.
    qint64 addInvoice(const QDate& date, const QString& buyer, qint64 netCents, qint64 templateId = 0,
                      int lines = 1)
    {
        Invoice inv;
        inv.buyerCode = QStringLiteral("C-") + buyer;
        inv.buyerName = buyer;
        inv.issueDate = date;
        inv.dueDate = date.addDays(30);
        inv.templateId = templateId;
        for (int i = 0; i < lines; ++i) {
            InvoiceItem item;
            item.name = QStringLiteral("货品%1").arg(i + 1);
            item.quantity = 1;
            item.unitPriceCents = netCents;
            inv.items.append(item);
        }
        const SaveInvoiceResult r = InvoiceRepo::create(db, inv);
        if (!r.ok)
            QTest::qFail(qPrintable(QStringLiteral("create: ") + r.error), __FILE__, __LINE__);
        return r.id;
    }

    void voidNow(qint64 id)
    {
        QString error;
        if (!InvoiceRepo::voidInvoice(db, id, &error))
            QTest::qFail(qPrintable(QStringLiteral("void: ") + error), __FILE__, __LINE__);
    }

    QString status(qint64 id)
    {
        const auto inv = InvoiceRepo::load(db, id);
        return inv ? inv->status : QString();
    }
};
