/*
 * Checks Statement::writePdf end to end: page margins, page counts per buyer, equality with a
 * single-document layout, progress reports and stopping, text readable back from the PDF,
 * replacing an earlier file, and failures. statementOf builds statements from a list of item-line
 * counts, one buyer each. Results are read back with the pdfinfo, pdftotext and pdftoppm tools
 * through fixture helpers. The failure and stop tests require that writePdf return false, leave
 * the folder's entries as they were and keep the earlier file's bytes. nearlyFullDisk measures a
 * good PDF first and then writes the same data with LowSpace limiting the room below or above that
 * size.
 */
#include "common/testfiles.h"
#include "common/lowspace.h"
#include "common/pdfpages.h"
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

#include <cerrno>
#include <limits>

using StatementFixture::invoice;
using StatementFixture::pdfPages;
using StatementFixture::runPoppler;

namespace {

const QDate day1(2025, 3, 1);
// A marker value for the nearlyFullDisk rows, mapped to zero room at the start of that test.
const qint64 kNoRoom = std::numeric_limits<qint64>::max();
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
    // Buyer i gets code C(i+1) and a zero-padded invoice number, for example i = 0 gives
    // INV-20250301-0001. All invoices are dated day1.
    QList<Invoice> invoices;
    for (int i = 0; i < lines.size(); ++i) {
        invoices << invoice(QStringLiteral("C%1").arg(i + 1), QStringLiteral("Buyer %1").arg(i + 1), day1,
                            QStringLiteral("INV-20250301-%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                            lineNames(lines.at(i)));
    }
    return Statement::build(StatementFixture::company(), day1, day2, invoices);
}

// What the system says when a write finds no room: a full disk, or the
// file size limit that stands in for one.
QString noRoomReason()
{
    // Uses ENOSPC when LowSpace works on a real disk and EFBIG otherwise, and returns the system
    // text that writePdf appends to its error.
    return qt_error_string(LowSpace::realDisk() ? ENOSPC : EFBIG);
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
    void samePagesAsOneDocument_data();
    void samePagesAsOneDocument();
    void progressFollowsThePages();
    void stoppedWriteLeavesPathAlone_data();
    void stoppedWriteLeavesPathAlone();
    void storedTextCopiesBackOut();
    void replacesEarlierFile_data();
    void replacesEarlierFile();
    void failedWriteLeavesPathAlone_data();
    void failedWriteLeavesPathAlone();
    void nearlyFullDisk_data();
    void nearlyFullDisk();
};

void TestStatementPdf::initTestCase()
{
    TestEnv::isolate();
    PrintText::registerFontSubstitutes();
    // The PDFs are read back through these tools, so without them every test would fail for the
    // wrong reason.
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "poppler-utils (tools/setup.sh) is needed to read the PDFs back");
    }
}

void TestStatementPdf::pageMargins()
{
    // QMarginsF takes left, top, right, bottom: 10 mm at the sides, 20 mm at the top and 15 mm at
    // the bottom.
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
    // Makes the temp folder current, so a blank path taken as relative would leave a file that
    // entries(dir) reports.
    QVERIFY(QDir::setCurrent(dir));
    QString error = QStringLiteral("untouched");
    // Whitespace-only paths count as blank, and the error text is replaced.
    QVERIFY(!Statement::writePdf(statementOf({1}), path, &error));
    QCOMPARE(error, QStringLiteral("导出路径为空"));
    QVERIFY(TestFiles::entries(dir).isEmpty());
    // A null error pointer is accepted.
    QVERIFY(!Statement::writePdf(statementOf({1}), path)); // no error text wanted
}

void TestStatementPdf::pageCounts_data()
{
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<int>("pages");
    QTest::newRow("two short buyers, a page each") << QList<int> {2, 3} << 2;
    // 40 lines take two pages and the next buyer always starts a new page, so 2 + 1 = 3.
    QTest::newRow("a long buyer, then a short one on its own page") << QList<int> {40, 1} << 3;
}

void TestStatementPdf::pageCounts()
{
    QFETCH(QList<int>, lines);
    QFETCH(int, pages);
    const QString path = TestEnv::newTempDir() + QStringLiteral("/statement.pdf");
    QString error;
    QVERIFY2(Statement::writePdf(statementOf(lines), path, &error), qPrintable(error));
    // Success leaves the error text empty.
    QVERIFY(error.isEmpty());
    QCOMPARE(pdfPages(path), pages);
}

void TestStatementPdf::samePagesAsOneDocument_data()
{
    QTest::addColumn<bool>("withProgress");
    QTest::newRow("plain") << false;
    QTest::newRow("reporting its progress") << true;
}

// The sections are laid out one by one: the pages must be those of the
// statement laid out as a single document.
void TestStatementPdf::samePagesAsOneDocument()
{
    QFETCH(bool, withProgress);
    // 1 + 2 + 1 pages for the three buyers, which is the 4 checked below.
    const StatementData data = statementOf({3, 40, 1});
    const QString dir = TestEnv::newTempDir();
    QVERIFY(Statement::writeSingleDocumentPdf(data, dir + QStringLiteral("/single.pdf")));
    int reports = 0;
    // Always returns true after counting, so reporting never stops the write.
    const StatementProgressFn progress = [&reports](const StatementProgress&) { return ++reports > 0; };
    QVERIFY(Statement::writePdf(data, dir + QStringLiteral("/sections.pdf"), nullptr,
                                withProgress ? progress : StatementProgressFn()));
    QCOMPARE(reports > 0, withProgress);
    // Pages are compared as rendered images byte for byte, so any shift in layout between the two
    // paths fails.
    const QList<QByteArray> single = PdfPages::images(dir + QStringLiteral("/single.pdf"));
    const QList<QByteArray> sections = PdfPages::images(dir + QStringLiteral("/sections.pdf"));
    QCOMPARE(single.size(), 4);
    QCOMPARE(sections.size(), single.size());
    for (qsizetype i = 0; i < single.size(); ++i)
        QVERIFY2(sections.at(i) == single.at(i), qPrintable(QStringLiteral("page %1 differs").arg(i + 1)));
}

// Each buyer is reported before its layout, once its pages are known, and
// after each of them.
void TestStatementPdf::progressFollowsThePages()
{
    const QString path = TestEnv::newTempDir() + QStringLiteral("/statement.pdf");
    QStringList reports;
    QVERIFY(Statement::writePdf(statementOf({40, 1}), path, nullptr, [&reports](const StatementProgress& p) {
        // Each report is "group groupPagesDone/groupPages pagesDone".
        reports << QStringLiteral("%1 %2/%3 %4").arg(p.group).arg(p.groupPagesDone).arg(p.groupPages).arg(p.pagesDone);
        return true;
    }));
    // Buyer 0 reports 0/0 before layout, 0/2 once its two pages are known, then 1/2 and 2/2 while
    // pagesDone goes to 2. Buyer 1 starts at pagesDone 2 and ends at 3, which makes seven reports.
    const QStringList expected = {
        QStringLiteral("0 0/0 0"), QStringLiteral("0 0/2 0"), QStringLiteral("0 1/2 1"), QStringLiteral("0 2/2 2"),
        QStringLiteral("1 0/0 2"), QStringLiteral("1 0/1 2"), QStringLiteral("1 1/1 3"),
    };
    QCOMPARE(reports, expected);
    QCOMPARE(pdfPages(path), 3);
}

void TestStatementPdf::stoppedWriteLeavesPathAlone_data()
{
    // The callback returns false on that report. For the 40 + 1 statement, 1 is buyer 0 before
    // layout, 3 is "0 1/2 1", 5 is "1 0/0 2" and 7 is the last page "1 1/1 3".
    QTest::addColumn<int>("reports"); // the one that says stop, from 1
    QTest::newRow("before the first layout") << 1;
    QTest::newRow("after the first page") << 3;
    QTest::newRow("in the second buyer") << 5;
    QTest::newRow("after the last page") << 7;
}

// A stopped export leaves the earlier file as it was and nothing beside it.
void TestStatementPdf::stoppedWriteLeavesPathAlone()
{
    QFETCH(int, reports);
    const QString dir = TestEnv::newTempDir();
    const QString path = dir + QStringLiteral("/statement.pdf");
    const QByteArray earlier("%PDF-1.4 last month's statement");
    QVERIFY(TestFiles::write(path, earlier));
    int seen = 0;
    QString error = QStringLiteral("untouched");
    QVERIFY(!Statement::writePdf(statementOf({40, 1}), path, &error,
                                 [&](const StatementProgress&) { return ++seen < reports; }));
    // No report comes after the one that said stop.
    QCOMPARE(seen, reports);
    // Stopping is not an error, so the error text is left as it was.
    QCOMPARE(error, QStringLiteral("untouched"));
    // The only entry is the earlier file, with its original bytes: no partial or temporary file
    // stays.
    QCOMPARE(TestFiles::entries(dir), QStringList {QStringLiteral("statement.pdf")});
    QCOMPARE(TestFiles::bytes(path), earlier);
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
    // Markup characters in a remark must come out of the PDF literally, not as the entities used
    // in the HTML.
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
    // Every expected text must match a whole line of pdftotext output, so a name split across
    // lines or merged with a neighbour fails.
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
    // Spaces around the name are kept; only a wholly blank path is refused.
    QTest::newRow("surrounding spaces kept") << " statement march.pdf ";
    // As long as a file name may be: the file beside it must fit too.
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('s')) + QStringLiteral(".pdf");
    // Each of these characters is 3 bytes in UTF-8: 81 × 3 + 4 = 247 bytes.
    QTest::newRow("81 Han characters") << QString(81, QChar(0x5BF9)) + QStringLiteral(".pdf");
}

void TestStatementPdf::replacesEarlierFile()
{
    QFETCH(QString, name);
    const QString dir = TestEnv::newTempDir();
    const QString path = dir + QLatin1Char('/') + name;
    const QByteArray stale("%PDF-1.4 last month's statement");
    QVERIFY(TestFiles::write(path, stale));
    QString error;
    QVERIFY2(Statement::writePdf(statementOf({1, 1}), path, &error), qPrintable(error));
    const QByteArray written = TestFiles::bytes(path);
    QVERIFY(written.startsWith("%PDF"));
    QVERIFY(written != stale);
    QCOMPARE(pdfPages(path), 2);
    // The only entry is the given name, in its exact form.
    QCOMPARE(TestFiles::entries(dir), QStringList {name}); // no temporary file left behind
}

void TestStatementPdf::failedWriteLeavesPathAlone_data()
{
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    // A folder at the path, holding keep.txt, must survive with its content.
    QTest::newRow("a folder at the path") << "statement.pdf"
                                          << "dir" << qt_error_string(EISDIR);
    // plain.txt is a file, so the path through it cannot be opened as a folder.
    QTest::newRow("a file where the folder must be") << "plain.txt/statement.pdf"
                                                     << "file" << qt_error_string(ENOTDIR);
    QTest::newRow("missing folder") << "missing/statement.pdf"
                                    << "" << qt_error_string(ENOENT);
    // statement.pdf links to other.pdf, which links back to statement.pdf, so opening either
    // loops.
    QTest::newRow("links that go round") << "statement.pdf"
                                         << "circle" << qt_error_string(ELOOP);
}

// The earlier check only asked whether something non-empty sat at the path;
// a folder there (or a stale file) passed it.
void TestStatementPdf::failedWriteLeavesPathAlone()
{
    QFETCH(QString, target);
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const QString dir = TestEnv::newTempDir();
    const QString path = dir + QLatin1Char('/') + target;
    if (setup == QLatin1String("dir")) {
        QVERIFY(QDir(dir).mkdir(target));
        QVERIFY(TestFiles::write(path + QStringLiteral("/keep.txt"), "earlier"));
    } else if (setup == QLatin1String("file")) {
        QVERIFY(TestFiles::write(dir + QStringLiteral("/plain.txt"), "earlier"));
    } else if (setup == QLatin1String("circle")) {
        QVERIFY(QFile::link(QStringLiteral("other.pdf"), path));
        QVERIFY(QFile::link(QStringLiteral("statement.pdf"), dir + QStringLiteral("/other.pdf")));
    }
    // The snapshot is taken after setup, so the links and files made above must all still be there
    // afterwards.
    const QStringList before = TestFiles::entries(dir);

    QString error;
    QVERIFY(!Statement::writePdf(statementOf({1}), path, &error));
    // The error holds the full path and the system's text for the errno of that row.
    QCOMPARE(error, QStringLiteral("无法写入 PDF: %1: %2").arg(path, reason));
    QCOMPARE(TestFiles::entries(dir), before);
    if (setup == QLatin1String("dir"))
        QCOMPARE(TestFiles::bytes(path + QStringLiteral("/keep.txt")), QByteArray("earlier"));
    if (setup == QLatin1String("file"))
        QCOMPARE(TestFiles::bytes(dir + QStringLiteral("/plain.txt")), QByteArray("earlier"));
    if (setup == QLatin1String("circle"))
        QVERIFY(QFileInfo(dir + QStringLiteral("/other.pdf")).isSymbolicLink());
}

void TestStatementPdf::nearlyFullDisk_data()
{
    // Bytes less room than the file needs; 0: room for its start only;
    // kNoRoom: not one free byte.
    QTest::addColumn<qint64>("shortBy");
    QTest::newRow("one byte") << qint64(1);
    // The rows give the room left below: room is size − shortBy, except 0 maps to 4096 and kNoRoom
    // maps to 0.
    QTest::newRow("the last buffered write") << qint64(4096);
    QTest::newRow("12 KiB") << qint64(12 * 1024);
    QTest::newRow("30 KiB") << qint64(30 * 1024);
    QTest::newRow("its start only") << qint64(0);
    QTest::newRow("not one free byte") << kNoRoom;
    // A negative shortBy gives size + 65536 of room, the only row expected to succeed.
    QTest::newRow("room to spare") << qint64(-64 * 1024);
}

// Qt's PDF writer never checks its writes: on a disk a little too small the
// file came out without its end and still replaced the earlier one.
void TestStatementPdf::nearlyFullDisk()
{
    QFETCH(qint64, shortBy);
    if (!LowSpace::available())
        QSKIP("cannot run out of room here");
    // 40, 60 and 1 lines take 2 + 3 + 1 = 6 pages, checked in the success branch.
    const StatementData data = statementOf({40, 60, 1});
    // Written once with plenty of room to learn the real file size that the room is cut against.
    const QString sized = TestEnv::newTempDir() + QStringLiteral("/statement.pdf");
    QVERIFY(Statement::writePdf(data, sized));
    const qint64 size = QFileInfo(sized).size();
    // Over 40 KiB, so size − 30 KiB still leaves more than the 4096 of the "start only" row.
    QVERIFY2(size > 40 * 1024, qPrintable(QString::number(size)));
    // For example, with a 50000-byte file the "12 KiB" row gets 50000 − 12288 = 37712 bytes of
    // room.
    const qint64 room = shortBy == kNoRoom ? 0 : shortBy == 0 ? 4096 : size - shortBy;

    const QString dir = LowSpace::folder();
    const QString path = dir + QStringLiteral("/statement.pdf");
    const QByteArray earlier = "%PDF-1.4 last month's statement " + QByteArray(20000, 'x');
    QVERIFY(TestFiles::write(path, earlier));
    bool ok = false;
    QString error;
    LowSpace::withRoom(room, [&] { ok = Statement::writePdf(data, path, &error); });
    // Success or failure, the folder must hold only the target: nothing left beside it.
    QCOMPARE(TestFiles::entries(dir), QStringList {QStringLiteral("statement.pdf")});
    // Only the negative shortBy gives room above size; shortBy 1 gives size − 1 and must fail.
    if (room > size) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(pdfPages(path), 6);
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("无法写入 PDF: %1: %2").arg(path, noRoomReason()));
    // The failed write must leave the earlier file's exact bytes in place.
    QCOMPARE(TestFiles::bytes(path), earlier);
}

QTEST_MAIN(TestStatementPdf)
#include "tst_statementpdf.moc"
