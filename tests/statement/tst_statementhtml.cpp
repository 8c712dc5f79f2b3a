/*
 * Checks the HTML that Statement::toHtml builds from StatementData, and the escaping done by
 * Statement::htmlCell. groupWith and dataWith build one buyer group over a March 2025 period, and
 * infoCell cuts the seller or buyer block out of the output by finding the shared cell tag. Some
 * tests compare the whole document and others look for fixed substrings. They cover empty input,
 * escaping of stored text, the order of lines in each block, the VAT label built from the rates,
 * the item table with its totals, page breaks between groups, and translated labels inserted
 * without escaping.
 */
#include "statementfixture.h"
#include "statement/statement.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

using StatementFixture::invoice;

namespace {

// The statement period; the section test expects it rendered day first, as "01/03/2025 ---
// 31/03/2025".
const QDate day1(2025, 3, 1);
const QDate day2(2025, 3, 31);

// The opening tag used by both the seller cell and the buyer cell, so the first match is the
// seller and the second is the buyer.
const QString blockCell = QStringLiteral("<td width=\"50%\" valign=\"top\">");
// The exact paragraph toHtml puts between groups; onePageBreakBetweenTwoGroups counts occurrences
// of this whole string.
const QString pageBreak = QStringLiteral("<p style=\"page-break-before:always;margin:0\"></p>");

// The seller (0) or buyer (1) cell of the first section.
QString infoCell(const QString& html, int which)
{
    // Searching again from at + 1 skips the seller match. If no cell exists, at is -1, the second
    // search starts at 0 and also gives -1, so both cases reach the marker below.
    int at = html.indexOf(blockCell);
    if (which == 1)
        at = html.indexOf(blockCell, at + 1);
    // Returns a marker that no expected cell equals, so QCOMPARE fails and prints it instead of a
    // cut from position -1.
    if (at < 0)
        return QStringLiteral("<missing>");
    // Skips past the opening tag and takes everything up to the next closing cell tag, so any
    // markup inside the cell is kept in the result.
    at += blockCell.size();
    return html.mid(at, html.indexOf(QLatin1String("</td>"), at) - at);
}

// 700 basis points is 7%, which the section test sees as "VAT 7%". Code C1 is printed in the buyer
// block, so every buyer test overwrites code and name.
StatementGroup groupWith(const QList<StatementRow>& rows)
{
    StatementGroup g;
    g.code = QStringLiteral("C1");
    g.name = QStringLiteral("Acme");
    g.rows = rows;
    g.taxRatesBp = {700};
    return g;
}

// An empty groups list gives the bare document checked by noGroups.
StatementData dataWith(const QList<StatementGroup>& groups)
{
    StatementData data;
    data.company = StatementFixture::company();
    data.from = day1;
    data.to = day2;
    data.groups = groups;
    return data;
}

// Translates one statement label into markup, to show where labels go in
// unescaped.
class MarkupTranslator : public QTranslator {
public:
    // Reports false because nothing is loaded from a file, and the default would describe this
    // translator as empty.
    bool isEmpty() const override { return false; }
    // Returns a null string for every other text, which makes the lookup fall back to the source
    // text. Only the title label is replaced.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QByteArray(context) == "Statement" && QString::fromUtf8(sourceText) == QStringLiteral("对账单"))
            return QStringLiteral("<i>Statement</i>");
        return {};
    }
};

} // namespace

class TestStatementHtml : public QObject {
    Q_OBJECT

private slots:
    void noGroups();
    void htmlCellEscapes_data();
    void htmlCellEscapes();
    void sellerCell_data();
    void sellerCell();
    void buyerCell_data();
    void buyerCell();
    void vatLabel_data();
    void vatLabel();
    void section();
    void wholeCellsEscape();
    void groupWithoutRows();
    void onePageBreakBetweenTwoGroups();
    void labelsAreNotEscaped();
};

// With no groups there is no title, seller block or table: only the body wrapper with its 8pt
// font.
void TestStatementHtml::noGroups()
{
    QCOMPARE(Statement::toHtml(dataWith({})), QStringLiteral("<html><body style=\"font-size:8pt\"></body></html>"));
}

// The rows show &, <, > and " escaped, the apostrophe kept, %1/%2 left alone (no argument
// substitution), and an existing entity escaped again rather than recognised.
void TestStatementHtml::htmlCellEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("empty") << ""
                           << "<td></td>";
    QTest::newRow("markup") << "A&B <b>\"x\"</b>"
                            << "<td>A&amp;B &lt;b&gt;&quot;x&quot;&lt;/b&gt;</td>";
    QTest::newRow("apostrophe and placeholder untouched") << "it's %1 %2"
                                                          << "<td>it's %1 %2</td>";
    QTest::newRow("entity escaped again") << "&amp;"
                                          << "<td>&amp;amp;</td>";
}

void TestStatementHtml::htmlCellEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(Statement::htmlCell(text), cell);
}

void TestStatementHtml::sellerCell_data()
{
    QTest::addColumn<QStringList>("fields"); // Thai, Zh, En, address, tax id, phone
    QTest::addColumn<QString>("cell");

    // The names are stored Thai, Chinese, English but printed Thai, English, Chinese. Address, tax
    // id and phone follow, each with its label.
    QTest::newRow("names Thai, English, Chinese, then the lines")
        << QStringList {"ไทย", "中文", "English", "Road 1", "0105", "02-1"}
        << "<b>ไทย</b><br/><b>English</b><br/><b>中文</b><br/>地址: Road 1<br/>税号: 0105<br/>电话: 02-1<br/>";
    QTest::newRow("only an English name") << QStringList {"", "", "Only Co.", "", "", ""} << "<b>Only Co.</b><br/>";
    // Values that are only spaces or tabs count as blank and produce no line.
    QTest::newRow("blank values give no line") << QStringList {"   ", "中文", "", " ", "\t", ""} << "<b>中文</b><br/>";
    // Values that are not blank keep their leading and trailing spaces; only the blank test trims.
    QTest::newRow("stored text escaped, spaces kept") << QStringList {"", " A&B <Co> ", "", "\"Q\" Rd", "", ""}
                                                      << "<b> A&amp;B &lt;Co&gt; </b><br/>地址: &quot;Q&quot; Rd<br/>";
}

void TestStatementHtml::sellerCell()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, cell);
    // A group is needed because the seller block is only rendered inside a section.
    StatementData data = dataWith({groupWith({})});
    data.company = Company {fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.at(4), fields.at(5)};
    QCOMPARE(infoCell(Statement::toHtml(data), 0), cell);
}

void TestStatementHtml::buyerCell_data()
{
    QTest::addColumn<QStringList>("fields"); // code, name, tax id, address, phone
    QTest::addColumn<QString>("cell");

    // The fields are given code, name, tax id, address, phone, but printed name, code, address,
    // tax id, phone.
    QTest::newRow("name, code, address, tax id, phone")
        << QStringList {"C1", "Acme", "0105", "Road 1", "02-1"}
        << "<b>Acme</b><br/>客户号: C1<br/>地址: Road 1<br/>税号: 0105<br/>电话: 02-1<br/>";
    QTest::newRow("only a name") << QStringList {"", "Acme", "", "", ""} << "<b>Acme</b><br/>";
    // A blank code is dropped, but the name line is always written, even when empty.
    QTest::newRow("empty name still has its line") << QStringList {" ", "", "", "", ""} << "<b></b><br/>";
    QTest::newRow("escaped") << QStringList {"<1>", "A&B", "", "", "\"9\""}
                             << "<b>A&amp;B</b><br/>客户号: &lt;1&gt;<br/>电话: &quot;9&quot;<br/>";
}

void TestStatementHtml::buyerCell()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, cell);
    StatementGroup g = groupWith({});
    g.code = fields.at(0);
    g.name = fields.at(1);
    g.taxId = fields.at(2);
    g.address = fields.at(3);
    g.phone = fields.at(4);
    QCOMPARE(infoCell(Statement::toHtml(dataWith({g})), 1), cell);
}

void TestStatementHtml::vatLabel_data()
{
    // Rates are in basis points: 725 gives 7.25, 750 gives 7.5 with the trailing zero dropped, and
    // 0 gives 0. Several rates are joined by "/" in the given order. No rates gives "VAT:" with no
    // space.
    QTest::addColumn<QList<int>>("rates");
    QTest::addColumn<QString>("label");
    QTest::newRow("7") << QList<int> {700} << "VAT 7%:";
    QTest::newRow("7.25") << QList<int> {725} << "VAT 7.25%:";
    QTest::newRow("7.5") << QList<int> {750} << "VAT 7.5%:";
    QTest::newRow("0") << QList<int> {0} << "VAT 0%:";
    QTest::newRow("first met order") << QList<int> {1000, 700} << "VAT 10/7%:";
    QTest::newRow("three") << QList<int> {700, 1000, 725} << "VAT 7/10/7.25%:";
    QTest::newRow("none") << QList<int> {} << "VAT:";
}

void TestStatementHtml::vatLabel()
{
    QFETCH(QList<int>, rates);
    QFETCH(QString, label);
    StatementGroup g = groupWith({});
    // Cents become two-decimal amounts: 100000 becomes 1000.00, 7000 becomes 70.00 and 107000
    // becomes 1070.00.
    g.subtotalCents = 100000;
    g.taxCents = 7000;
    g.totalCents = 107000;
    g.taxRatesBp = rates;
    const QString expected = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                                            "<td style=\"text-align:right\">小计: 1000.00</td>"
                                            "<td style=\"text-align:right\">%1 70.00</td>"
                                            "<td style=\"text-align:right\">合计: <b>1070.00</b></td></tr></table>")
                                 .arg(label);
    // Prints the label on failure, so a failing row shows which label was expected.
    QVERIFY2(Statement::toHtml(dataWith({g})).contains(expected), qPrintable(label));
}

void TestStatementHtml::section()
{
    // Compares one complete document, so any change to markup, attribute order or labels shows up
    // here.
    StatementRow row;
    row.invoiceNo = QStringLiteral("INV-20250301-0001");
    row.issueDate = QDate(2025, 3, 5);
    row.name = QStringLiteral("Bolt <M8> & nut");
    row.spec = QStringLiteral("");
    row.unit = QStringLiteral("件");
    // Quantities print without fixed decimals: 0.5, 1.25 (row2) and 3 (row3).
    row.quantity = 0.5;
    // 123456 cents prints as 1234.56, a discount of 5 cents as 0.05, and 61723 as 617.23.
    row.unitPriceCents = 123456;
    row.discountCents = 5;
    row.amountCents = 61723;
    // Neither taxCents nor totalCents has a column. The summary reads the group's own fields,
    // which are left at zero here, so it shows 0.00.
    row.taxCents = 999; // not shown
    row.totalCents = 888;
    row.remark = QStringLiteral("\"rush\"");
    StatementRow row2 = row;
    row2.quantity = 1.25;
    // An invalid date prints as "00/00/0000" instead of an empty cell.
    row2.issueDate = QDate();
    StatementRow row3 = row;
    row3.quantity = 3;
    StatementGroup g = groupWith({row, row2, row3});
    // The totals row uses these group fields, not sums of the rows: 15 prints as 0.15 and 185169
    // as 1851.69.
    g.discountCents = 15;
    g.subtotalCents = 185169;

    // The invoice number, date, quantity, unit price, discount and amount cells are nowrap. The
    // totals row spans the first seven columns, then shows discount and amount, and ends with an
    // empty remark cell.
    const QString expected = QStringLiteral(
        "<html><body style=\"font-size:8pt\">"
        "<h2 style=\"text-align:center;margin-top:0\">对账单</h2>"
        "<p style=\"text-align:center\">01/03/2025 --- 31/03/2025</p>"
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"font-size:9pt\"><tr>"
        "<td width=\"50%\" valign=\"top\"><b>Bangkok Brelvo Trading Co., "
        "Ltd.</b><br/><b>曼谷贝尔沃贸易有限公司</b><br/></td>"
        "<td width=\"50%\" valign=\"top\"><b>Acme</b><br/>客户号: C1<br/></td></tr></table>"
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\" style=\"border-collapse:collapse\">"
        "<tr><th><b>发票号</b></th><th><b>日期</b></th><th><b>名称</b></th><th><b>规格</b></th><th><b>数量</b></th>"
        "<th><b>单位</b></th><th><b>单价</b></th><th><b>折扣</b></th><th><b>金额</b></th><th><b>备注</b></th></tr>"
        "<tr><td style=\"white-space:nowrap\">INV-20250301-0001</td><td style=\"white-space:nowrap\">05/03/2025</td>"
        "<td>Bolt &lt;M8&gt; &amp; nut</td><td></td><td style=\"white-space:nowrap\">0.5</td><td>件</td>"
        "<td style=\"white-space:nowrap\">1234.56</td><td style=\"white-space:nowrap\">0.05</td>"
        "<td style=\"white-space:nowrap\">617.23</td><td>&quot;rush&quot;</td></tr>"
        "<tr><td style=\"white-space:nowrap\">INV-20250301-0001</td><td style=\"white-space:nowrap\">00/00/0000</td>"
        "<td>Bolt &lt;M8&gt; &amp; nut</td><td></td><td style=\"white-space:nowrap\">1.25</td><td>件</td>"
        "<td style=\"white-space:nowrap\">1234.56</td><td style=\"white-space:nowrap\">0.05</td>"
        "<td style=\"white-space:nowrap\">617.23</td><td>&quot;rush&quot;</td></tr>"
        "<tr><td style=\"white-space:nowrap\">INV-20250301-0001</td><td style=\"white-space:nowrap\">05/03/2025</td>"
        "<td>Bolt &lt;M8&gt; &amp; nut</td><td></td><td style=\"white-space:nowrap\">3</td><td>件</td>"
        "<td style=\"white-space:nowrap\">1234.56</td><td style=\"white-space:nowrap\">0.05</td>"
        "<td style=\"white-space:nowrap\">617.23</td><td>&quot;rush&quot;</td></tr>"
        "<tr><td colspan=\"7\" style=\"text-align:right\"><b>合计</b></td>"
        "<td style=\"white-space:nowrap\"><b>0.15</b></td><td style=\"white-space:nowrap\"><b>1851.69</b></td>"
        "<td></td></tr></table>"
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr><td style=\"text-align:right\">小计: "
        "1851.69</td>"
        "<td style=\"text-align:right\">VAT 7%: 0.00</td><td style=\"text-align:right\">合计: <b>0.00</b></td></tr>"
        "</table></body></html>");
    QCOMPARE(Statement::toHtml(dataWith({g})), expected);
}

// The cells kept on one line hold stored text too: an imported invoice
// number is escaped like any other field.
void TestStatementHtml::wholeCellsEscape()
{
    StatementRow row;
    row.invoiceNo = QStringLiteral("A&B <1> \"x\"");
    const QString html = Statement::toHtml(dataWith({groupWith({row})}));
    // The row prefix ties the match to the first cell of an item row.
    QVERIFY(html.contains(QStringLiteral("<tr><td style=\"white-space:nowrap\">A&amp;B &lt;1&gt; &quot;x&quot;</td>")));
}

void TestStatementHtml::groupWithoutRows()
{
    // Without rows, the header row is followed at once by the totals row with 0.00 amounts.
    const QString html = Statement::toHtml(dataWith({groupWith({})}));
    QVERIFY(html.contains(
        QStringLiteral("<th><b>备注</b></th></tr><tr><td colspan=\"7\" style=\"text-align:right\"><b>合计</b></td>"
                       "<td style=\"white-space:nowrap\"><b>0.00</b></td>"
                       "<td style=\"white-space:nowrap\"><b>0.00</b></td><td></td></tr></table>")));
}

void TestStatementHtml::onePageBreakBetweenTwoGroups()
{
    StatementGroup second = groupWith({});
    second.code = QStringLiteral("C2");
    second.name = QStringLiteral("Beta");
    const QString html = Statement::toHtml(dataWith({groupWith({}), second}));
    // Two groups give exactly one break: none before the first title and none after the last
    // summary.
    QCOMPARE(html.count(pageBreak), 1);
    QCOMPARE(html.count(QStringLiteral("<h2 ")), 2);
    // Right after the first summary table, right before the second title.
    QVERIFY(html.contains(QStringLiteral("</b></td></tr></table>") + pageBreak
                          + QStringLiteral("<h2 style=\"text-align:center;margin-top:0\">")));
    // Checks the break by position: after the first buyer's name and before the second's.
    QVERIFY(html.indexOf(pageBreak) < html.indexOf(QStringLiteral("<b>Beta</b>")));
    QVERIFY(html.indexOf(pageBreak) > html.indexOf(QStringLiteral("<b>Acme</b>")));
}

void TestStatementHtml::labelsAreNotEscaped()
{
    MarkupTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    StatementData data = dataWith({groupWith({})});
    // The stored English name is the same text as the translated title, so the two asserts below
    // show that only the label passes through unescaped.
    data.company.nameEn = QStringLiteral("<i>Statement</i>");
    const QString html = Statement::toHtml(data);
    // Removed before the checks, because a failing QVERIFY returns at once and would leave the
    // translator installed for later tests.
    QCoreApplication::removeTranslator(&translator);
    QVERIFY(html.contains(QStringLiteral("<h2 style=\"text-align:center;margin-top:0\"><i>Statement</i></h2>")));
    QVERIFY(html.contains(QStringLiteral("<b>&lt;i&gt;Statement&lt;/i&gt;</b><br/>")));
}

QTEST_GUILESS_MAIN(TestStatementHtml)
#include "tst_statementhtml.moc"
