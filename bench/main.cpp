// brelvo-bench: builds a database of N invoices (3 lines each, spread over
// five years) and runs the sections of sections.h on it.
//
//   brelvo-bench [--invoices N] [--runs R] [--dir FOLDER] [--section NAME ...]

#include "bench/benchutil.h"
#include "bench/sections.h"

#include "data/database.h"
#include "data/invoicemath.h"
#include "data/invoicerepo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Runs a prepared statement. On failure it writes the SQL error to stderr and gives false.
bool run(QSqlQuery& q)
{
    if (q.exec())
        return true;
    BenchUtil::note(QStringLiteral("bench database: %1").arg(q.lastError().text()));
    return false;
}

// Runs one statement given as SQL text, on its own query, and reports failure the same way.
bool exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    BenchUtil::note(QStringLiteral("bench database: %1").arg(q.lastError().text()));
    return false;
}

// Direct inserts with reused statements inside one transaction: what the
// program stores, without a sync per invoice. Amounts come from InvoiceMath,
// numbers from InvoiceRepo::formatInvoiceNo, as InvoiceRepo::create does.
bool buildInvoices(QSqlDatabase db, const BenchContext& ctx)
{
    // A fixed seed, so runs with the same N and dates build the same customers, lines and voided
    // flags.
    QRandomGenerator rng(20261126);
    const int customers = 500;
    // The span counts days with both ends included; a first and last day that are equal give 1.
    const qint64 span = ctx.firstDay.daysTo(ctx.lastDay) + 1;
    // IMMEDIATE takes the write lock at once. Every insert up to COMMIT is in one transaction, so
    // the file is synced once and not per invoice.
    if (!exec(db, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    {
        QSqlQuery customer(db);
        customer.prepare(
            QStringLiteral("INSERT INTO customers (code, name, tax_id, address, phone, created_at) "
                           "VALUES (?, ?, '0105550000000', 'Bangkok', '02-000-0000', '2021-01-01T00:00:00Z')"));
        // The invoice rows below bind the same number c both as customer_id and to rebuild this
        // customer's code and name.
        for (int c = 1; c <= customers; ++c) {
            customer.bindValue(0, QStringLiteral("C%1").arg(c, 4, 10, QLatin1Char('0')));
            customer.bindValue(1, QStringLiteral("Customer %1 Co., Ltd.").arg(c));
            if (!run(customer))
                return false;
        }

        QSqlQuery invoice(db);
        invoice.prepare(QStringLiteral(
            "INSERT INTO invoices (invoice_no, customer_id, buyer_code, buyer_name, buyer_tax_id, buyer_address, "
            "buyer_phone, issue_date, payment_terms, due_date, tax_rate_bp, gross_cents, discount_cents, "
            "subtotal_cents, tax_cents, total_cents, status, template_id, created_at, remark, voided_at) "
            "VALUES (?, ?, ?, ?, '0105550000000', 'Bangkok', '02-000-0000', ?, '30 days', ?, 700, ?, ?, ?, ?, ?, ?, "
            "NULL, ?, '', ?)"));
        QSqlQuery item(db);
        item.prepare(QStringLiteral(
            "INSERT INTO invoice_items (invoice_id, line_no, name, spec, unit, quantity, unit_price_cents, "
            "discount_cents, amount_cents, tax_cents, total_cents) VALUES (?, ?, ?, 'Std', 'pcs', ?, ?, ?, ?, ?, ?)"));
        QHash<QDate, qint64> counters;
        for (int i = 0; i < ctx.invoices; ++i) {
            // Spreads the invoices evenly over the span. With span 1826 and 100,000 invoices,
            // invoice 50,000 falls 913 days after firstDay. Multiplying in 64 bits before dividing
            // keeps the product from overflowing.
            const QDate day = ctx.firstDay.addDays(qint64(i) * span / ctx.invoices);
            // Each day counts up from 1, so every invoice gets the next number of its day. The
            // final counts are stored as the day sequences at the end.
            const qint64 counter = ++counters[day];
            const int c = 1 + int(rng.bounded(customers));
            QList<InvoiceItem> lines;
            for (int l = 0; l < 3; ++l) {
                InvoiceItem it;
                it.name = QStringLiteral("Item %1").arg(rng.bounded(2000));
                it.quantity = 1 + rng.bounded(20);
                it.unitPriceCents = 100 + rng.bounded(500000);
                // About one line in four gets a discount of a tenth of its unit price.
                it.discountCents = rng.bounded(4) == 0 ? it.unitPriceCents / 10 : 0;
                lines << InvoiceMath::computeLine(it, 700);
            }
            // The totals use the same 700 tax rate that the SQL writes as a literal into
            // tax_rate_bp.
            const InvoiceTotals t = InvoiceMath::computeTotals(lines, 700);
            // About one invoice in fifty is voided, and its voided_at equals its creation time.
            const bool voided = rng.bounded(50) == 0;
            // Creation times start at 09:00 UTC and step one minute per number. The third invoice
            // of a day is created at 09:03.
            const QString created = QDateTime(day, QTime(9, 0), Qt::UTC).addSecs(counter * 60).toString(Qt::ISODate);
            // The values follow the placeholders of the invoice statement in order; the literals
            // in the SQL fill the other columns.
            const QVariantList values = {
                InvoiceRepo::formatInvoiceNo(day, counter),
                c,
                QStringLiteral("C%1").arg(c, 4, 10, QLatin1Char('0')),
                QStringLiteral("Customer %1 Co., Ltd.").arg(c),
                day.toString(Qt::ISODate),
                day.addDays(30).toString(Qt::ISODate),
                t.grossCents,
                t.discountCents,
                t.subtotalCents,
                t.taxCents,
                t.totalCents,
                voided ? QStringLiteral("voided") : QStringLiteral("normal"),
                created,
                voided ? created : QString(""),
            };
            for (int v = 0; v < values.size(); ++v)
                invoice.bindValue(v, values.at(v));
            if (!run(invoice))
                return false;
            // The new invoice row's id, which every one of its lines refers to.
            const qint64 id = invoice.lastInsertId().toLongLong();
            for (int l = 0; l < lines.size(); ++l) {
                const InvoiceItem& it = lines.at(l);
                const QVariantList lineValues = {id,
                                                 l + 1,
                                                 it.name,
                                                 it.quantity,
                                                 it.unitPriceCents,
                                                 it.discountCents,
                                                 it.amountCents,
                                                 it.taxCents,
                                                 it.totalCents};
                for (int v = 0; v < lineValues.size(); ++v)
                    item.bindValue(v, lineValues.at(v));
                if (!run(item))
                    return false;
            }
        }

        // Stores each day's highest counter under its yyyyMMdd key, matching the numbers given to
        // that day's invoices.
        QSqlQuery sequence(db);
        sequence.prepare(QStringLiteral("INSERT INTO document_sequences (seq_date, last_value) VALUES (?, ?)"));
        for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
            sequence.bindValue(0, it.key().toString(QStringLiteral("yyyyMMdd")));
            sequence.bindValue(1, it.value());
            if (!run(sequence))
                return false;
        }
    }
    return exec(db, QStringLiteral("COMMIT"));
}

} // namespace

int main(int argc, char** argv)
{
    // With no display set, the offscreen platform lets QApplication, printers and widgets work. A
    // platform the caller set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brelvo-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speed and memory figures of Brelvo"));
    parser.addHelpOption();
    const QCommandLineOption invoicesOption(QStringLiteral("invoices"), QStringLiteral("Invoices in the database."),
                                            QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per figure (median)."),
                                        QStringLiteral("R"), QStringLiteral("5"));
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Folder for the database file (default: a temporary folder)."),
                                       QStringLiteral("FOLDER"));
    const QCommandLineOption sectionOption(
        QStringLiteral("section"),
        QStringLiteral("Run only this section (storage, backup, print, mainwindow, statement); repeatable."),
        QStringLiteral("NAME"));
    parser.addOptions({invoicesOption, runsOption, dirOption, sectionOption});
    parser.process(app);

    BenchContext ctx;
    bool ok = false;
    // Both numbers must parse and be at least 1. Otherwise the program exits with 2, as it does
    // for an unknown section.
    ctx.invoices = parser.value(invoicesOption).toInt(&ok);
    if (!ok || ctx.invoices < 1) {
        BenchUtil::note(QStringLiteral("--invoices wants a positive number"));
        return 2;
    }
    ctx.runs = parser.value(runsOption).toInt(&ok);
    if (!ok || ctx.runs < 1) {
        BenchUtil::note(QStringLiteral("--runs wants a positive number"));
        return 2;
    }

    struct Section {
        const char* name;
        void (*run)(BenchContext&);
    };
    // Sections run in this table's order, whatever order --section gives them in.
    const Section sections[] = {{"storage", benchStorage},
                                {"backup", benchBackup},
                                {"print", benchPrint},
                                {"mainwindow", benchMainWindow},
                                {"statement", benchStatement}};
    // Every name is checked before the database is built, so a wrong name fails at once, not after
    // the long build.
    const QStringList chosen = parser.values(sectionOption);
    for (const QString& name : chosen) {
        if (std::none_of(std::begin(sections), std::end(sections),
                         [&](const Section& section) { return name == QLatin1String(section.name); })) {
            BenchUtil::note(QStringLiteral("no section named %1").arg(name));
            return 2;
        }
    }

    // QTemporaryDir makes only the last level of its path.
    if (parser.isSet(dirOption) && !QDir().mkpath(parser.value(dirOption))) {
        BenchUtil::note(QStringLiteral("cannot create the folder %1").arg(parser.value(dirOption)));
        return 1;
    }
    // Uses a unique folder inside the chosen one, or in the system temporary folder. QTemporaryDir
    // removes the folder and the database when main returns.
    QTemporaryDir temp(parser.isSet(dirOption) ? QDir(parser.value(dirOption)).filePath(QStringLiteral("bench-XXXXXX"))
                                               : QDir::temp().filePath(QStringLiteral("brelvo-bench-XXXXXX")));
    if (!temp.isValid()) {
        BenchUtil::note(QStringLiteral("cannot create a folder for the database: %1").arg(temp.errorString()));
        return 1;
    }
    ctx.dbPath = temp.filePath(QStringLiteral("inv.db"));
    // The data spans five years ending today: firstDay is lastDay minus five years plus one day.
    ctx.lastDay = QDate::currentDate();
    ctx.firstDay = ctx.lastDay.addYears(-5).addDays(1);
    // The last full month, as the main window shows a month.
    const QDate monthStart = QDate(ctx.lastDay.year(), ctx.lastDay.month(), 1).addMonths(-1);
    // The month before lastDay's month, from its 1st to its last day.
    ctx.monthFilter.from = monthStart;
    ctx.monthFilter.to = monthStart.addMonths(1).addDays(-1);

    {
        QString error;
        // Opens the file under the connection name "inv", then creates the schema on that same
        // connection.
        if (!Database::open(ctx.dbPath, QStringLiteral("inv"), &error)
            || !Database::ensureSchema(QSqlDatabase::database(QStringLiteral("inv")), &error)) {
            BenchUtil::note(error);
            return 1;
        }
        ctx.db = QSqlDatabase::database(QStringLiteral("inv"));
        BenchUtil::note(QStringLiteral("building %1 invoices in %2").arg(ctx.invoices).arg(ctx.dbPath));
        QElapsedTimer timer;
        timer.start();
        if (!buildInvoices(ctx.db, ctx))
            return 1;
        // The build time is printed in seconds, unlike the millisecond figures of the sections.
        BenchUtil::print("bench_build_db_s", timer.elapsed() / 1000.0);

        for (const Section& section : sections) {
            // With no --section given, every section runs.
            if (chosen.isEmpty() || chosen.contains(QLatin1String(section.name)))
                section.run(ctx);
        }

        BenchUtil::print("peak_memory_mb", BenchUtil::peakMemoryMb());
        // Drops the context's handle before Database::close, so the connection is no longer in use
        // when it is removed.
        ctx.db = QSqlDatabase();
    }
    Database::close(QStringLiteral("inv"));
    return 0;
}
