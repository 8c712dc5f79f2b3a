#include "app/translator.h"
#include "common/testenv.h"
#include "statementfixture.h"
#include "data/invoicemath.h"
#include "print/printtext.h"
#include "statement/statement.h"
#include "statement/statement_p.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QtTest>

#include <limits>

using StatementFixture::runPoppler;

namespace {

const QDate periodFrom(2025, 3, 1);
const QDate periodTo(2025, 3, 31);

enum class Amounts { Ordinary, Billions, Absurd };

// Six invoices of three lines for one buyer, as people fill them in: a
// spec with its packing, names in three scripts, a remark on every other
// invoice. `longWord` is a spec no column can hold on one line.
StatementData statement(Amounts amounts, const QString& longWord = QString())
{
    QList<Invoice> invoices;
    for (int i = 0; i < 6; ++i) {
        Invoice inv;
        inv.issueDate = periodFrom.addDays(1 + i);
        inv.invoiceNo =
            QStringLiteral("INV-202503%1-%2").arg(2 + i, 2, 10, QLatin1Char('0')).arg(i + 1, 4, 10, QLatin1Char('0'));
        inv.buyerCode = QStringLiteral("C0001");
        inv.buyerName = QStringLiteral("上海浦东长龙贸易公司");
        inv.remark = i % 2 ? QStringLiteral("月底前付款 please pay by the end of the month") : QString();
        const QStringList names = {QStringLiteral("A4复印纸 70g"), QStringLiteral("Stapler heavy duty model 2000"),
                                   QStringLiteral("ปากกาลูกลื่นสีน้ำเงิน")};
        for (const QString& name : names) {
            InvoiceItem item;
            item.name = name;
            item.spec = longWord.isEmpty() ? QStringLiteral("500张/包 5包/箱") : longWord;
            item.unit = QStringLiteral("箱");
            item.quantity = 10 + i;
            item.unitPriceCents = amounts == Amounts::Billions ? 999999999999LL : 12550;
            item.discountCents = 100;
            item = InvoiceMath::computeLine(item, inv.taxRateBp);
            if (amounts == Amounts::Absurd) {
                item.quantity = 123456789012.0;
                item.unitPriceCents = item.discountCents = item.amountCents = std::numeric_limits<qint64>::max() / 4;
            }
            inv.items << item;
        }
        invoices << inv;
    }
    Company seller = StatementFixture::company();
    seller.nameThai = QStringLiteral("บริษัท แบงค็อก เบลโว เทรดดิ้ง จำกัด");
    return Statement::build(seller, periodFrom, periodTo, invoices);
}

// The statement laid out as the PDF export lays it out.
void layOut(QTextDocument& doc, const StatementData& data)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, Statement::pageMargins(),
                                      QPageLayout::Millimeter));
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Leelawadee UI"), QStringLiteral("SimSun")});
    font.setPointSize(9);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    doc.setPageSize(printer.pageLayout().paintRect(QPageLayout::Point).size());
    Statement::setDocumentHtml(doc, Statement::toHtml(data));
    doc.documentLayout()->documentSize();
}

QTextTable* itemTable(const QTextDocument& doc)
{
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table && table->columns() == 10)
            return table;
    }
    return nullptr;
}

bool isHan(QChar c)
{
    return c.script() == QChar::Script_Han;
}

// Where each line after the first of a laid-out block starts.
QList<int> lineStarts(const QTextBlock& block)
{
    QList<int> starts;
    const QTextLayout* layout = block.layout();
    for (int i = 1; i < layout->lineCount(); ++i)
        starts << layout->lineAt(i).textStart();
    return starts;
}

// The first line start in `block` that is not where a word ends: not a
// line-break opportunity, or for a title one between two Han characters
// ("数"/"量"). -1 when there is none.
int breakInsideWord(const QTextBlock& block, bool title)
{
    const QString text = block.text();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (int start : lineStarts(block)) {
        finder.setPosition(start);
        if (!finder.isAtBoundary() || (title && isHan(text.at(start - 1)) && isHan(text.at(start))))
            return start;
    }
    return -1;
}

QString describe(const QTextBlock& block)
{
    QStringList lines;
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
        lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    return lines.join(QLatin1String(" / "));
}

struct CellBlock {
    int row;
    int column;
    QTextBlock block;
};

QList<CellBlock> cellBlocks(QTextTable* table)
{
    QList<CellBlock> blocks;
    for (int r = 0; r < table->rows(); ++r) {
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                if (it.currentBlock().isValid())
                    blocks.append({r, c, it.currentBlock()});
            }
        }
    }
    return blocks;
}

QString where(const CellBlock& cell)
{
    return QStringLiteral("row %1, column %2: %3").arg(cell.row).arg(cell.column).arg(describe(cell.block));
}

// The first line of the item table that runs over its cell or off the page;
// empty when there is none.
QString lineOutsideItsCell(const QTextDocument& doc, QTextTable* table)
{
    for (const CellBlock& cell : cellBlocks(table)) {
        const QRectF rect = doc.documentLayout()->blockBoundingRect(cell.block);
        const QTextLayout* layout = cell.block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const qreal width = layout->lineAt(i).naturalTextWidth();
            if (width > rect.width() + 0.5 || rect.left() + width > doc.pageSize().width())
                return where(cell);
        }
    }
    return {};
}

QStringList pdfTokens(const QString& pdf)
{
    QString text;
    if (!runPoppler(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}, &text))
        return {};
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

Q_DECLARE_METATYPE(Amounts)

class TestStatementLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void numbersReadBackWhole_data();
    void numbersReadBackWhole();
    void tokensStayWholeOnThePage_data();
    void tokensStayWholeOnThePage();
    void wordWiderThanItsColumnBreaksInside();
    void numberWiderThanThePageWraps();
};

void TestStatementLayout::initTestCase()
{
    TestEnv::isolate();
    PrintText::registerFontSubstitutes();
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "poppler-utils (tools/setup.sh) is needed to read the PDFs back");
}

void TestStatementLayout::cleanup()
{
    installAppTranslator(QStringLiteral("zh_CN"));
}

void TestStatementLayout::numbersReadBackWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<Amounts>("amounts");
    for (const char* language : {"zh_CN", "en", "th"}) {
        QTest::addRow("%s", language) << QString::fromLatin1(language) << Amounts::Ordinary;
        QTest::addRow("%s, billions", language) << QString::fromLatin1(language) << Amounts::Billions;
    }
}

// A customer checks the statement against the invoices and searches it:
// every invoice number, date and amount comes out of the PDF whole, as many
// times as it stands in the statement.
void TestStatementLayout::numbersReadBackWhole()
{
    QFETCH(QString, language);
    QFETCH(Amounts, amounts);
    installAppTranslator(language);
    const StatementData data = statement(amounts);
    const QString path = TestEnv::newTempDir() + QStringLiteral("/statement.pdf");
    QString error;
    QVERIFY2(Statement::writePdf(data, path, &error), qPrintable(error));
    const QStringList tokens = pdfTokens(path);
    QVERIFY(!tokens.isEmpty());

    QMap<QString, int> expected;
    for (const StatementRow& row : data.groups.at(0).rows) {
        ++expected[row.invoiceNo];
        ++expected[InvoiceMath::formatDate(row.issueDate)];
        ++expected[InvoiceMath::formatMoney(row.unitPriceCents)];
    }
    const StatementGroup& group = data.groups.at(0);
    ++expected[InvoiceMath::formatMoney(group.discountCents)];
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(tokens.count(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1: %2 of %3").arg(it.key()).arg(tokens.count(it.key())).arg(it.value())));
}

void TestStatementLayout::tokensStayWholeOnThePage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<Amounts>("amounts");
    QTest::addColumn<QString>("longWord");
    QTest::addColumn<bool>("wordsWhole"); // names, specs and remarks too
    for (const char* language : {"zh_CN", "en", "th"}) {
        const QString code = QString::fromLatin1(language);
        QTest::addRow("%s", language) << code << Amounts::Ordinary << QString() << true;
        QTest::addRow("%s, billions", language) << code << Amounts::Billions << QString() << true;
        QTest::addRow("%s, 1e16", language) << code << Amounts::Absurd << QString() << false;
        QTest::addRow("%s, long spec", language)
            << code << Amounts::Ordinary << QStringLiteral("A4/80g/500sheets/5reams-per-box-ISO216") << true;
    }
}

// In every cell of the item table: numbers and dates on one line, column
// titles broken only where a word ends, nothing past the page edge or over
// the next cell; names, specs and remarks too break only where a word ends,
// as long as their words fit.
void TestStatementLayout::tokensStayWholeOnThePage()
{
    QFETCH(QString, language);
    QFETCH(Amounts, amounts);
    QFETCH(QString, longWord);
    QFETCH(bool, wordsWhole);
    installAppTranslator(language);
    QTextDocument doc;
    layOut(doc, statement(amounts, longWord));
    QTextTable* table = itemTable(doc);
    QVERIFY(table);
    const QString outside = lineOutsideItsCell(doc, table);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    for (const CellBlock& cell : cellBlocks(table)) {
        if (cell.block.blockFormat().nonBreakableLines())
            QVERIFY2(cell.block.layout()->lineCount() == 1, qPrintable(where(cell)));
        else if (cell.row == 0 || wordsWhole)
            QVERIFY2(breakInsideWord(cell.block, cell.row == 0) < 0, qPrintable(where(cell)));
    }
    // Every cell holding a number or date is one that stays whole.
    for (int c : {0, 1, 4, 6, 7, 8}) {
        const QTextBlock block = table->cellAt(1, c).firstCursorPosition().block();
        QVERIFY2(block.blockFormat().nonBreakableLines(), qPrintable(block.text()));
    }
}

// A word no column can hold breaks inside itself, and pushes nothing else
// off the page or onto two lines.
void TestStatementLayout::wordWiderThanItsColumnBreaksInside()
{
    installAppTranslator(QStringLiteral("en"));
    const QString word = QStringLiteral("ABCDEFGHIJ").repeated(8);
    QTextDocument doc;
    layOut(doc, statement(Amounts::Ordinary, word));
    QTextTable* table = itemTable(doc);
    QVERIFY(table);
    const QString outside = lineOutsideItsCell(doc, table);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    const QTextBlock spec = table->cellAt(1, 3).firstCursorPosition().block();
    QCOMPARE(spec.text(), word);
    QVERIFY2(spec.layout()->lineCount() > 1, qPrintable(describe(spec)));
    for (int c : {0, 1, 4, 6, 7, 8})
        QCOMPARE(table->cellAt(1, c).firstCursorPosition().block().layout()->lineCount(), 1);
    const QTextBlock title = table->cellAt(0, 4).firstCursorPosition().block();
    QCOMPARE(title.text(), QStringLiteral("Quantity"));
    QCOMPARE(title.layout()->lineCount(), 1);
}

// Stored text is not bounded: an invoice number wider than the page at any
// size wraps rather than being cut off at the edge.
void TestStatementLayout::numberWiderThanThePageWraps()
{
    StatementData data = statement(Amounts::Ordinary);
    const QString number = QStringLiteral("INV-") + QStringLiteral("0123456789").repeated(30);
    data.groups[0].rows[0].invoiceNo = number;
    QTextDocument doc;
    layOut(doc, data);
    QTextTable* table = itemTable(doc);
    QVERIFY(table);
    const QString outside = lineOutsideItsCell(doc, table);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    const QTextBlock cell = table->cellAt(1, 0).firstCursorPosition().block();
    QCOMPARE(cell.text(), number);
    QVERIFY(cell.layout()->lineCount() > 1);
}

QTEST_MAIN(TestStatementLayout)
#include "tst_statementlayout.moc"
