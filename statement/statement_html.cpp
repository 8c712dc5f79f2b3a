/*
 * Builds the statement's HTML. Each buyer section has a centred title, the period, a two-column
 * seller and buyer table, a bordered item table with one row per StatementRow and a totals row,
 * then a line with subtotal, VAT and total. toHtml wraps all sections in htmlOpening and
 * htmlClosing, with a page-break paragraph between sections. writePdf instead wraps each
 * sectionHtml in the same frame as a document of its own. Every value from the data is
 * HTML-escaped. Number and date cells carry white-space:nowrap, which Qt's importer turns into
 * non-breakable lines, the mark setDocumentHtml looks for when it sizes the columns.
 */
#include "statement/statement_p.h"

#include "data/invoicemath.h"

namespace {

QString quantityText(double quantity)
{
    // Up to 10 significant digits with no trailing zeros, so 3 gives "3" and 2.5 gives "2.5"; past
    // that precision the text switches to exponent form.
    return QString::number(quantity, 'g', 10);
}

QString rateText(int bp)
{
    // Basis points to percent: 700 gives "7" and 650 gives "6.5".
    return QString::number(bp / 100.0, 'g', 6);
}

QString vatLabel(const QList<int>& ratesBp)
{
    // An empty rate list gets the bare label with no percentage.
    if (ratesBp.isEmpty())
        return Statement::Tr::tr("VAT:");
    QStringList rates;
    for (int bp : ratesBp)
        rates << rateText(bp);
    // Rates {700, 1000} give "VAT 7/10%:", in the order the group first met them.
    return Statement::Tr::tr("VAT %1%:").arg(rates.join(QLatin1Char('/')));
}

// A labelled line such as "地址: ..." when the value holds more than blanks.
void appendLine(QString& cell, const QString& label, const QString& value)
{
    // A blank value drops the whole line, label included, so no empty field is printed.
    if (value.trimmed().isEmpty())
        return;
    // The label carries the %1 placeholder and is translated text, so only the value is escaped.
    cell += label.arg(value.toHtmlEscaped());
    cell += QLatin1String("<br/>");
}

void appendName(QString& cell, const QString& name)
{
    cell += QLatin1String("<b>");
    cell += name.toHtmlEscaped();
    cell += QLatin1String("</b><br/>");
}

QString sellerCell(const Company& company)
{
    QString cell;
    // Thai first, then English and Chinese, whatever the record's order.
    for (const QString* name : {&company.nameThai, &company.nameEn, &company.nameZh}) {
        if (!name->trimmed().isEmpty())
            appendName(cell, *name);
    }
    appendLine(cell, Statement::Tr::tr("地址: %1"), company.address);
    appendLine(cell, Statement::Tr::tr("税号: %1"), company.taxId);
    appendLine(cell, Statement::Tr::tr("电话: %1"), company.phone);
    return cell;
}

QString buyerCell(const StatementGroup& group)
{
    QString cell;
    // Unlike the seller's names, the buyer's name is always written, even when empty.
    appendName(cell, group.name);
    appendLine(cell, Statement::Tr::tr("客户号: %1"), group.code);
    appendLine(cell, Statement::Tr::tr("地址: %1"), group.address);
    appendLine(cell, Statement::Tr::tr("税号: %1"), group.taxId);
    appendLine(cell, Statement::Tr::tr("电话: %1"), group.phone);
    return cell;
}

QString headerRow()
{
    const QString titles[] = {
        Statement::Tr::tr("发票号"), Statement::Tr::tr("日期"), Statement::Tr::tr("名称"), Statement::Tr::tr("规格"),
        Statement::Tr::tr("数量"),   Statement::Tr::tr("单位"), Statement::Tr::tr("单价"), Statement::Tr::tr("折扣"),
        Statement::Tr::tr("金额"),   Statement::Tr::tr("备注"),
    };
    QString row = QStringLiteral("<tr>");
    for (const QString& title : titles)
        row += QStringLiteral("<th><b>%1</b></th>").arg(title);
    row += QLatin1String("</tr>");
    return row;
}

// Numbers and dates are read and searched whole: their cells never wrap.
QString wholeCell(const QString& text)
{
    return QStringLiteral("<td style=\"white-space:nowrap\">%1</td>").arg(text.toHtmlEscaped());
}

void appendItemRow(QString& html, const StatementRow& row)
{
    html += QLatin1String("<tr>");
    html += wholeCell(row.invoiceNo);
    html += wholeCell(InvoiceMath::formatDate(row.issueDate));
    html += Statement::htmlCell(row.name);
    html += Statement::htmlCell(row.spec);
    html += wholeCell(quantityText(row.quantity));
    html += Statement::htmlCell(row.unit);
    html += wholeCell(InvoiceMath::formatMoney(row.unitPriceCents));
    html += wholeCell(InvoiceMath::formatMoney(row.discountCents));
    html += wholeCell(InvoiceMath::formatMoney(row.amountCents));
    html += Statement::htmlCell(row.remark);
    html += QLatin1String("</tr>");
}

} // namespace

namespace Statement {

QString htmlOpening()
{
    return QStringLiteral("<html><body style=\"font-size:8pt\">");
}

QString htmlClosing()
{
    return QStringLiteral("</body></html>");
}

QString htmlPageBreak()
{
    return QStringLiteral("<p style=\"page-break-before:always;margin:0\"></p>");
}

QString htmlCell(const QString& text)
{
    return QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped());
}

QString sectionHtml(const StatementData& data, const StatementGroup& group)
{
    QString html;
    // Each item row is a few hundred characters; one reservation saves the
    // regrowth on long statements.
    html.reserve(2048 + group.rows.size() * 480);
    html += QStringLiteral("<h2 style=\"text-align:center;margin-top:0\">%1</h2>").arg(Tr::tr("对账单"));
    html += QStringLiteral("<p style=\"text-align:center\">%1 --- %2</p>")
                .arg(InvoiceMath::formatDate(data.from), InvoiceMath::formatDate(data.to));
    // No padding here, and each half is 50 % wide, so seller and buyer share the width evenly.
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"font-size:9pt\"><tr>"
                           "<td width=\"50%\" valign=\"top\">%1</td><td width=\"50%\" valign=\"top\">%2</td>"
                           "</tr></table>")
                .arg(sellerCell(data.company), buyerCell(group));
    // Collapsed borders matter to the fitting code: cellPadding then adds the border width to each
    // cell.
    html += QLatin1String(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\" style=\"border-collapse:collapse\">");
    html += headerRow();
    for (const StatementRow& row : group.rows)
        appendItemRow(html, row);
    // The colspan of 7 covers invoice number through unit price, so the two sums land under the
    // discount and amount columns and the empty cell fills the remark column. That makes 10
    // columns, as in the header. measureColumns ignores this spanning label.
    html += QStringLiteral("<tr><td colspan=\"7\" style=\"text-align:right\"><b>%1</b></td>"
                           "<td style=\"white-space:nowrap\"><b>%2</b></td>"
                           "<td style=\"white-space:nowrap\"><b>%3</b></td><td></td></tr>")
                .arg(Tr::tr("合计"), InvoiceMath::formatMoney(group.discountCents),
                     InvoiceMath::formatMoney(group.subtotalCents));
    html += QLatin1String("</table>");
    html +=
        QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                       "<td style=\"text-align:right\">%1 %2</td><td style=\"text-align:right\">%3 %4</td>"
                       "<td style=\"text-align:right\">%5 <b>%6</b></td></tr></table>")
            .arg(Tr::tr("小计:"), InvoiceMath::formatMoney(group.subtotalCents), vatLabel(group.taxRatesBp),
                 InvoiceMath::formatMoney(group.taxCents), Tr::tr("合计:"), InvoiceMath::formatMoney(group.totalCents));
    return html;
}

QString toHtml(const StatementData& data)
{
    QString html = htmlOpening();
    for (qsizetype i = 0; i < data.groups.size(); ++i) {
        // The break paragraph goes only between sections, so the first section does not open on a
        // blank page.
        if (i > 0)
            html += htmlPageBreak();
        html += sectionHtml(data, data.groups.at(i));
    }
    html += htmlClosing();
    return html;
}

} // namespace Statement
