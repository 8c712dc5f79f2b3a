#include "common/testenv.h"
#include "statementfixture.h"
#include "print/printtext.h"
#include "statement/statement.h"
#include "statement/statement_p.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextDocument>
#include <QtTest>

using StatementFixture::invoice;
using StatementFixture::pdfPages;
using StatementFixture::runPoppler;

namespace {

const QDate day1(2025, 3, 1);
const QDate day2(2025, 3, 31);

QStringList lineNames(int n)
{
    QStringList names;
    for (int i = 1; i <= n; ++i)
        names << QStringLiteral("商品%1").arg(i);
    return names;
}

// Buyers with the given numbers of item lines, one invoice each.
StatementData statementOf(const QList<int>& lines)
{
    QList<Invoice> invoices;
    for (int i = 0; i < lines.size(); ++i) {
        invoices << invoice(QStringLiteral("C%1").arg(i + 1), QStringLiteral("Buyer %1").arg(i + 1), day1,
                            QStringLiteral("INV-20250301-%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                            lineNames(lines.at(i)));
    }
    return Statement::build(StatementFixture::company(), day1, day2, invoices);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Page images of a PDF at a low resolution, in page order.
QList<QByteArray> pageImages(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral("-page");
    if (!runPoppler(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), pdf, prefix}))
        return {};
    QList<QByteArray> images;
    const QFileInfo info(prefix);
    QStringList files = QDir(info.path()).entryList({info.fileName() + QStringLiteral("-*.ppm")}, QDir::Files);
    files.sort();
    for (const QString& file : files)
        images << fileBytes(QDir(info.path()).filePath(file));
    return images;
}

} // namespace

class TestStatementPdf : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageMargins();
    void refusesBlankPath_data();
    void refusesBlankPath();
    void pageCounts_data();
    void pageCounts();
    void samePagesAsOneDocument();
    void storedTextCopiesBackOut();
    void replacesEarlierFile_data();
    void replacesEarlierFile();
    void failedWriteLeavesPathAlone_data();
    void failedWriteLeavesPathAlone();
};

void TestStatementPdf::initTestCase()
{
    TestEnv::isolate();
    PrintText::registerFontSubstitutes();
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "poppler-utils (tools/setup.sh) is needed to read the PDFs back");
    }
}

void TestStatementPdf::pageMargins()
{
    QCOMPARE(Statement::pageMargins(), QMarginsF(10, 20, 10, 15));
}

void TestStatementPdf::refusesBlankPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << "   ";
    QTest::newRow("tab and newline") << "\t\n";
}

void TestStatementPdf::refusesBlankPath()
{
    QFETCH(QString, path);
    const QString dir = TestEnv::newTempDir();
    QVERIFY(QDir::setCurrent(dir));
    QString error = QStringLiteral("untouched");
    QVERIFY(!Statement::writePdf(statementOf({1}), path, &error));
    QCOMPARE(error, QStringLiteral("导出路径为空"));
    QVERIFY(entries(dir).isEmpty());
    QVERIFY(!Statement::writePdf(statementOf({1}), path)); // no error text wanted
}

void TestStatementPdf::pageCounts_data()
{
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<int>("pages");
    QTest::newRow("two short buyers, a page each") << QList<int> {2, 3} << 2;
    QTest::newRow("a long buyer, then a short one on its own page") << QList<int> {40, 1} << 3;
}

void TestStatementPdf::pageCounts()
{
    QFETCH(QList<int>, lines);
    QFETCH(int, pages);
    const QString path = TestEnv::newTempDir() + QStringLiteral("/statement.pdf");
    QString error;
    QVERIFY2(Statement::writePdf(statementOf(lines), path, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(pdfPages(path), pages);
}

// The sections are laid out one by one: the pages must be those of the
// statement laid out as a single document.
void TestStatementPdf::samePagesAsOneDocument()
{
    const StatementData data = statementOf({3, 40, 1});
    const QString dir = TestEnv::newTempDir();
    QVERIFY(Statement::writeSingleDocumentPdf(data, dir + QStringLiteral("/single.pdf")));
    QVERIFY(Statement::writePdf(data, dir + QStringLiteral("/sections.pdf")));
    const QList<QByteArray> single = pageImages(dir + QStringLiteral("/single.pdf"));
    const QList<QByteArray> sections = pageImages(dir + QStringLiteral("/sections.pdf"));
    QCOMPARE(single.size(), 4);
    QCOMPARE(sections.size(), single.size());
    for (qsizetype i = 0; i < single.size(); ++i)
        QVERIFY2(sections.at(i) == single.at(i), qPrintable(QStringLiteral("page %1 differs").arg(i + 1)));
}

// People search and copy from the statement: the stored names come back out
// of the PDF as they were stored.
void TestStatementPdf::storedTextCopiesBackOut()
{
    Company seller;
    seller.nameZh = QStringLiteral("曼谷贝尔沃贸易有限公司");
    seller.nameThai = QStringLiteral("บริษัท ไทยพาณิชย์");
    seller.nameEn = QStringLiteral("Bangkok Brelvo Trading Co., Ltd.");
    seller.address = QStringLiteral("ถนนสุขุมวิท กรุงเทพมหานคร 10110");
    Invoice a = invoice(QStringLiteral("C001"), QStringLiteral("上海浦东长龙贸易公司"), day1,
                        QStringLiteral("INV-20250301-0001"));
    a.remark = QStringLiteral("A&B <C> \"D\"");
    const Invoice b =
        invoice(QStringLiteral("C002"), QStringLiteral("ธนาคารกรุงเทพ"), day1, QStringLiteral("INV-20250301-0002"));
    const Invoice c = invoice(QStringLiteral("C003"), QStringLiteral("Smith & Sons <Thailand>"), day1,
                              QStringLiteral("INV-20250301-0003"));
    const QString path = TestEnv::newTempDir() + QStringLiteral("/statement.pdf");
    QVERIFY(Statement::writePdf(Statement::build(seller, day1, day2, {a, b, c}), path));

    QString text;
    QVERIFY(runPoppler(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")}, &text));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList expected = {
        seller.nameZh, seller.nameThai,
        seller.nameEn, QStringLiteral("地址: ") + seller.address,
        a.buyerName,   b.buyerName,
        c.buyerName,   QStringLiteral("客户号: C002"),
        a.remark,      QStringLiteral("VAT 7%: 0.07"),
    };
    for (const QString& text : expected)
        QVERIFY2(lines.contains(text), qPrintable(QStringLiteral("not found: %1").arg(text)));
}

void TestStatementPdf::replacesEarlierFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "statement.pdf";
    QTest::newRow("surrounding spaces kept") << " statement march.pdf ";
}

void TestStatementPdf::replacesEarlierFile()
{
    QFETCH(QString, name);
    const QString dir = TestEnv::newTempDir();
    const QString path = dir + QLatin1Char('/') + name;
    const QByteArray stale("%PDF-1.4 last month's statement");
    QVERIFY(writeFile(path, stale));
    QString error;
    QVERIFY2(Statement::writePdf(statementOf({1, 1}), path, &error), qPrintable(error));
    const QByteArray written = fileBytes(path);
    QVERIFY(written.startsWith("%PDF"));
    QVERIFY(written != stale);
    QCOMPARE(pdfPages(path), 2);
    QCOMPARE(entries(dir), QStringList {name}); // no temporary file left behind
}

void TestStatementPdf::failedWriteLeavesPathAlone_data()
{
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<QString>("setup");
    QTest::newRow("a folder at the path") << "statement.pdf"
                                          << "dir";
    QTest::newRow("a file where the folder must be") << "plain.txt/statement.pdf"
                                                     << "file";
    QTest::newRow("missing folder") << "missing/statement.pdf"
                                    << "";
}

// The earlier check only asked whether something non-empty sat at the path;
// a folder there (or a stale file) passed it.
void TestStatementPdf::failedWriteLeavesPathAlone()
{
    QFETCH(QString, target);
    QFETCH(QString, setup);
    const QString dir = TestEnv::newTempDir();
    const QString path = dir + QLatin1Char('/') + target;
    if (setup == QLatin1String("dir")) {
        QVERIFY(QDir(dir).mkdir(target));
        QVERIFY(writeFile(path + QStringLiteral("/keep.txt"), "earlier"));
    } else if (setup == QLatin1String("file")) {
        QVERIFY(writeFile(dir + QStringLiteral("/plain.txt"), "earlier"));
    }
    const QStringList before = entries(dir);

    QString error;
    QVERIFY(!Statement::writePdf(statementOf({1}), path, &error));
    QCOMPARE(error, QStringLiteral("无法写入 PDF: %1").arg(path));
    QCOMPARE(entries(dir), before);
    if (setup == QLatin1String("dir"))
        QCOMPARE(fileBytes(path + QStringLiteral("/keep.txt")), QByteArray("earlier"));
    if (setup == QLatin1String("file"))
        QCOMPARE(fileBytes(dir + QStringLiteral("/plain.txt")), QByteArray("earlier"));
}

QTEST_MAIN(TestStatementPdf)
#include "tst_statementpdf.moc"
