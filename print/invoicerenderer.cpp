/*
 * Draws one page of an invoice as text through a PrintLayout. renderInvoicePage picks this page's
 * slice of item lines and computes totals for that slice only. It then walks the enabled blocks:
 * the items block draws its rows column by column, and every other block draws each enabled
 * element with the text that elementText maps from its key. Positions come from elementPosition in
 * mm and reach device pixels through one PageTransform per page. The sample company and invoice go
 * through the same path for the test page.
 */
#include "print/invoicerenderer.h"

#include "data/invoicemath.h"
#include "print/printtext.h"

#include <QPainter>

#include <algorithm>

namespace {

// Money fields stay empty for 0, so that a blank line or an empty page
// prints nothing rather than "0.00".
QString moneyOrEmpty(qint64 cents)
{
    return cents == 0 ? QString() : InvoiceMath::formatMoney(cents);
}

// An unknown key, and any key of the items block, gives an empty string, so such an element prints
// nothing.
QString elementText(BlockKind kind, const QString& key, const Invoice& invoice, const Company& company,
                    const InvoiceTotals& totals)
{
    switch (kind) {
    case BlockKind::Seller:
        if (key == QLatin1String("nameThai"))
            return company.nameThai;
        if (key == QLatin1String("nameZh"))
            return company.nameZh;
        if (key == QLatin1String("nameEn"))
            return company.nameEn;
        if (key == QLatin1String("address"))
            return company.address;
        if (key == QLatin1String("taxId"))
            return company.taxId;
        if (key == QLatin1String("phone"))
            return company.phone;
        break;
    case BlockKind::Buyer:
        if (key == QLatin1String("code"))
            return invoice.buyerCode;
        if (key == QLatin1String("name"))
            return invoice.buyerName;
        if (key == QLatin1String("taxId"))
            return invoice.buyerTaxId;
        if (key == QLatin1String("address"))
            return invoice.buyerAddress;
        if (key == QLatin1String("phone"))
            return invoice.buyerPhone;
        break;
    case BlockKind::Invoice:
        if (key == QLatin1String("no"))
            return invoice.invoiceNo;
        if (key == QLatin1String("date"))
            return InvoiceMath::formatDate(invoice.issueDate);
        if (key == QLatin1String("terms"))
            return invoice.paymentTerms;
        if (key == QLatin1String("due"))
            return InvoiceMath::formatDate(invoice.dueDate);
        break;
    case BlockKind::Words:
        // The amount in words follows the page's total, so a page without amounts prints no words.
        if (key == QLatin1String("words"))
            return totals.totalCents == 0 ? QString() : InvoiceMath::amountInChineseWords(totals.totalCents);
        break;
    case BlockKind::Totals:
        if (key == QLatin1String("totalAmount"))
            return moneyOrEmpty(totals.grossCents);
        if (key == QLatin1String("discount"))
            return moneyOrEmpty(totals.discountCents);
        if (key == QLatin1String("subTotal"))
            return moneyOrEmpty(totals.subtotalCents);
        // taxRateBp is in hundredths of a percent: 700 becomes 7.0 and prints "7%", 725 prints
        // "7.25%". The 'g' format with 4 significant digits drops trailing zeros.
        if (key == QLatin1String("vatRate"))
            return invoice.taxRateBp == 0
                       ? QString()
                       : QStringLiteral("%1%").arg(QString::number(invoice.taxRateBp / 100.0, 'g', 4));
        if (key == QLatin1String("vatAmount"))
            return moneyOrEmpty(totals.taxCents);
        if (key == QLatin1String("grandTotal"))
            return moneyOrEmpty(totals.totalCents);
        break;
    case BlockKind::Items:
        break;
    }
    return QString();
}

// Draws lines [start, end). Line i sits (i - start) row heights below the block's y, so every page
// starts again at the top of the block.
void drawItemRows(QPainter& painter, const LayoutBlock& block, const Invoice& invoice, int start, int end,
                  const PageTransform& transform)
{
    for (int i = start; i < end; ++i) {
        // Each line goes through computeLine with the invoice's tax rate before its cells are
        // built.
        const InvoiceItem line = InvoiceMath::computeLine(invoice.items.at(i), invoice.taxRateBp);
        // i + 1 keeps the numbering running across pages: with 15 rows a page, the first row of
        // the second page is numbered 16.
        const QStringList cells = itemRowCells(i + 1, line);
        const double y = block.y + (i - start) * block.rowHeight;
        // Cells beyond the configured columns are not drawn, and columns beyond the six cells stay
        // empty.
        const int count = int(std::min<qsizetype>(cells.size(), block.columns.size()));
        double x = block.x;
        for (int j = 0; j < count; ++j) {
            const double width = block.columns.at(j);
            // The text is fitted to one less than the column's width, while x still advances by
            // the whole width.
            drawFittedText(painter, x, y, cells.at(j), block.fontPt, width - 1.0, transform);
            x += width;
        }
    }
}

} // namespace

// Builds the cells in column order: number, name with " / spec" when there is a spec, quantity
// with unit, unit price, discount and amount. A zero quantity leaves the whole quantity cell
// empty, unit included, and zero money stays blank, so a blank line prints only its number. The
// quantity keeps up to 10 significant digits: 2 prints "2", 2.5 prints "2.5".
QStringList itemRowCells(int rowNumber, const InvoiceItem& item)
{
    QString name = item.name;
    if (!item.spec.isEmpty())
        name += QStringLiteral(" / ") + item.spec;
    QString quantity;
    if (item.quantity != 0) {
        quantity = QString::number(item.quantity, 'g', 10);
        if (!item.unit.isEmpty())
            quantity += QLatin1Char(' ') + item.unit;
    }
    return {QString::number(rowNumber), name, quantity, moneyOrEmpty(item.unitPriceCents),
            moneyOrEmpty(item.discountCents), moneyOrEmpty(item.amountCents)};
}

// Example: a block at (10, 20) with lineGap 5, and an element with row 2, dx 3 and dy 0.5, lands
// at (13, 30.5).
QPointF elementPosition(const LayoutBlock& block, const LayoutElement& element)
{
    return QPointF(block.x + element.dx, element.row * block.lineGap + block.y + element.dy);
}

void renderInvoicePage(QPainter& painter, const QSizeF& pageSize, const PrintLayout& layout, const Invoice& invoice,
                       const Company& company, double offsetXmm, double offsetYmm, int page)
{
    // Without a paper size there is no scale; positions would be infinite.
    if (!(layout.paperWidth > 0) || !(layout.paperHeight > 0))
        return;
    // The scales are device pixels per mm of paper: a page 2480 pixels wide on 210 mm paper gives
    // about 11.81. The offsets go into the transform as given.
    const PageTransform transform{pageSize.width() / layout.paperWidth, pageSize.height() / layout.paperHeight,
                                  offsetXmm, offsetYmm};

    // 64-bit so that a huge page index or row count cannot overflow; a
    // negative page has no rows.
    const qint64 rows = layout.rowsPerPage();
    const qint64 lineCount = invoice.items.size();
    const qint64 start = page < 0 ? lineCount : std::min(lineCount, qint64(page) * rows);
    const qint64 end = std::min(lineCount, start + rows);
    // The totals cover only this page's lines, so each page prints its own sums.
    const InvoiceTotals totals =
        InvoiceMath::computeTotalsForRange(invoice.items, invoice.taxRateBp, int(start), int(end - start));

    for (const LayoutBlock& block : layout.blocks) {
        if (!block.enabled)
            continue;
        // The items block carries no elements; its rows are its only content.
        if (block.kind == BlockKind::Items) {
            drawItemRows(painter, block, invoice, int(start), int(end), transform);
            continue;
        }
        for (const LayoutElement& element : block.elements) {
            if (!element.enabled)
                continue;
            // An element font size of 0 or less falls back to the block's size.
            const double size = element.fontPt > 0 ? element.fontPt : block.fontPt;
            const QPointF pos = elementPosition(block, element);
            // Every element of a block is fitted to the block's lineWidth.
            drawFittedText(painter, pos.x(), pos.y(), elementText(block.kind, element.key, invoice, company, totals),
                           size, block.lineWidth, transform);
        }
    }
}

Company sampleCompany()
{
    Company c;
    c.nameThai = QStringLiteral("บริษัท ทดสอบ จำกัด");
    c.nameZh = QStringLiteral("测试企业有限公司");
    c.nameEn = QStringLiteral("TEST ENTERPRISE CO., LTD.");
    c.address = QStringLiteral("上海市测试路 1 号");
    c.taxId = QStringLiteral("91310000SELL0001XX");
    c.phone = QStringLiteral("021-00000000");
    return c;
}

Invoice sampleInvoice()
{
    Invoice inv;
    inv.invoiceNo = QStringLiteral("INV-20261126-0001");
    inv.buyerCode = QStringLiteral("C-1001");
    inv.buyerName = QStringLiteral("测试客户有限公司");
    inv.buyerTaxId = QStringLiteral("91310000TEST0001XX");
    inv.buyerAddress = QStringLiteral("上海市测试路 2 号");
    inv.buyerPhone = QStringLiteral("021-11111111");
    inv.issueDate = QDate(2026, 11, 26);
    inv.paymentTerms = QStringLiteral("月结 30 天");
    inv.dueDate = QDate(2026, 12, 26);
    inv.taxRateBp = 700;
    inv.status = QStringLiteral("normal");

    const auto item = [](const char* name, const char* spec, const char* unit, double quantity, qint64 price,
                         qint64 discount) {
        InvoiceItem it;
        it.name = QString::fromUtf8(name);
        it.spec = QString::fromUtf8(spec);
        it.unit = QString::fromUtf8(unit);
        it.quantity = quantity;
        it.unitPriceCents = price;
        it.discountCents = discount;
        return it;
    };
    // The three lines include one with a discount and one with quantity 10. With taxRateBp 700,
    // the sample shows a 7% rate.
    inv.items = {item("测试商品A", "规格A", "件", 2, 10000, 0), item("测试商品B", "规格B", "箱", 1, 5000, 500),
                 item("测试商品C", "规格C", "个", 10, 300, 0)};
    return inv;
}

void renderSamplePage(QPainter& painter, const QSizeF& pageSize, const PrintLayout& layout, double offsetXmm,
                      double offsetYmm)
{
    renderInvoicePage(painter, pageSize, layout, sampleInvoice(), sampleCompany(), offsetXmm, offsetYmm, 0);
}
