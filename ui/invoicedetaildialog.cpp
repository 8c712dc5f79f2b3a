/*
 * Shows one stored invoice, loaded once through InvoiceRepo::load in the constructor and laid out
 * by build. The layout runs as buyer, data, remark, item and totals rows above a button box. The
 * loaded status string is the only state that changes afterwards: it decides whether reprint and
 * void are enabled, and voidInvoice rewrites it, together with the status label and buttons, once
 * the repository confirms. Return and Enter are swallowed by keyPressEvent, and showEvent leaves
 * no push button as default. showEvent and moveEvent keep the window within the screen's available
 * area through fitToScreen.
 */
#include "ui/invoicedetaildialog.h"

#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "ui/dialogparts_p.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// These are the stored status values. Any status other than kNormal disables reprint and void.
const QString kNormal = QStringLiteral("normal");
const QString kVoided = QStringLiteral("voided");

// Stored text is shown as stored: a buyer called "<b>x</b>" is not markup.
QLabel* valueLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // The text can be selected and copied with the mouse but not edited.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Stored text of any length: one line while it fits, wrapped rather than
// pushing the dialog past the screen's edge when it does not.
QLabel* longValueLabel(const QString& text, QWidget* parent)
{
    QLabel* label = valueLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// 700 bp gives "7", 725 gives "7.25".
QString ratePercent(int taxRateBp)
{
    // Four significant digits: 1250 gives "12.5".
    return QString::number(taxRateBp / 100.0, 'g', 4);
}

using DialogParts::named;

} // namespace

InvoiceDetailDialog::InvoiceDetailDialog(QSqlDatabase database, qlonglong id, QWidget* parent)
    : QDialog(parent)
    , db(database)
    , invoiceId(id)
{
    setWindowTitle(tr("发票详情"));
    resize(1180, 720);
    // The layout is created before the load so that build can fetch it with layout(). A failed
    // load leaves it empty.
    new QVBoxLayout(this);

    QString error;
    const std::optional<Invoice> invoice = InvoiceRepo::load(db, invoiceId, &error);
    if (!invoice) {
        // An empty error string is replaced by the not-found text, so the user is always shown a
        // reason.
        DialogParts::tell(this, QMessageBox::Warning, tr("读取失败"), error.isEmpty() ? tr("找不到该发票") : error);
        // Queued, so that it ends the modal run the opener is about to start.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    // status is set only from a loaded invoice. After a failed load build never runs, and the
    // label and button pointers stay null.
    status = invoice->status;
    build(*invoice);
}

void InvoiceDetailDialog::build(const Invoice& invoice)
{
    // The cast cannot fail, because the constructor installed a QVBoxLayout before calling build.
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());

    auto* customerRow = new QHBoxLayout;
    customerRow->addWidget(new QLabel(tr("客户:"), this));
    // The stretch of 1 lets the customer text take the row's spare width and wrap within it.
    customerRow->addWidget(
        named(longValueLabel(QStringLiteral("%1  %2").arg(invoice.buyerCode, invoice.buyerName), this),
              "customerLabel"),
        1);
    layout->addLayout(customerRow);

    auto* buyerBox = new QGroupBox(tr("购买方"), this);
    auto* buyerLabel = named(longValueLabel(tr("客户号: %1    客户名: %2\n税号: %3\n地址: %4    电话: %5")
                                                .arg(invoice.buyerCode, invoice.buyerName, invoice.buyerTaxId,
                                                     invoice.buyerAddress, invoice.buyerPhone),
                                            buyerBox),
                             "buyerLabel");
    (new QVBoxLayout(buyerBox))->addWidget(buyerLabel);
    layout->addWidget(buyerBox);

    auto* dataRow = new QHBoxLayout;
    // Each pair after the first is preceded by 16 px of spacing. Only the payment terms get a
    // stretch, so they absorb the spare width and wrap first.
    const auto addPair = [this, dataRow](const QString& caption, QWidget* value, int stretch = 0) {
        if (dataRow->count() > 0)
            dataRow->addSpacing(16);
        dataRow->addWidget(new QLabel(caption, this));
        dataRow->addWidget(value, stretch);
    };
    addPair(tr("发票号:"), named(valueLabel(invoice.invoiceNo, this), "invoiceNoLabel"));
    addPair(tr("开票日期:"), named(valueLabel(InvoiceMath::formatDate(invoice.issueDate), this), "issueDateLabel"));
    addPair(tr("付款条件:"), named(longValueLabel(invoice.paymentTerms, this), "paymentTermsLabel"), 1);
    addPair(tr("付款到期日:"), named(valueLabel(InvoiceMath::formatDate(invoice.dueDate), this), "dueDateLabel"));
    // statusLabel is kept so that voidInvoice can change its text without rebuilding the row.
    statusLabel = named(new QLabel(status == kVoided ? tr("已作废") : tr("正常"), this), "statusLabel");
    addPair(tr("状态"), statusLabel);
    layout->addLayout(dataRow);

    auto* remarkRow = new QHBoxLayout;
    remarkEdit = DialogParts::lineEdit(this, "remarkEdit", invoice.remark);
    auto* saveRemarkButton = DialogParts::pushButton(this, "saveRemarkButton", tr("保存备注"));
    remarkRow->addWidget(new QLabel(tr("备注:"), this));
    remarkRow->addWidget(remarkEdit, 1);
    remarkRow->addWidget(saveRemarkButton);
    layout->addLayout(remarkRow);

    auto* itemsBox = new QGroupBox(tr("商品明细"), this);
    // The widths of 0 for name and spec are overridden by the stretch modes set next. The other
    // five columns start at the given widths.
    auto* itemsTable = DialogParts::listTable(
        itemsBox, "itemsTable", {tr("名称"), tr("规格"), tr("单位"), tr("数量"), tr("单价"), tr("折扣"), tr("金额")},
        {0, 0, 70, 80, 100, 100, 90});
    itemsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    itemsTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    itemsTable->setRowCount(int(invoice.items.size()));
    for (int r = 0; r < invoice.items.size(); ++r) {
        const InvoiceItem& item = invoice.items.at(r);
        // Quantity uses up to ten significant digits, so 2.5 shows as "2.5" without trailing
        // zeros. The three money cells are formatted from cents.
        const QStringList cells = {item.name,
                                   item.spec,
                                   item.unit,
                                   QString::number(item.quantity, 'g', 10),
                                   InvoiceMath::formatMoney(item.unitPriceCents),
                                   InvoiceMath::formatMoney(item.discountCents),
                                   InvoiceMath::formatMoney(item.amountCents)};
        for (int c = 0; c < cells.size(); ++c)
            itemsTable->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    (new QVBoxLayout(itemsBox))->addWidget(itemsTable);
    layout->addWidget(itemsBox, 1);

    // The stored totals, not sums of the lines: they are what was invoiced.
    auto* totalsRow = new QHBoxLayout;
    const auto addTotal = [this, totalsRow](const QString& caption, const QString& value, const char* name) {
        if (totalsRow->count() > 0)
            totalsRow->addSpacing(16);
        totalsRow->addWidget(new QLabel(caption, this));
        totalsRow->addWidget(named(new QLabel(value, this), name));
    };
    addTotal(tr("Total Amount:"), InvoiceMath::formatMoney(invoice.grossCents), "grossLabel");
    addTotal(tr("Discount:"), InvoiceMath::formatMoney(invoice.discountCents), "discountLabel");
    addTotal(tr("Sub Total:"), InvoiceMath::formatMoney(invoice.subtotalCents), "subtotalLabel");
    // The VAT cell joins the rate and the tax: 700 bp and 3500 cents give "7%" followed by
    // formatMoney(3500).
    addTotal(tr("VAT:"),
             QStringLiteral("%1%  %2").arg(ratePercent(invoice.taxRateBp), InvoiceMath::formatMoney(invoice.taxCents)),
             "taxLabel");
    addTotal(tr("Grand Total:"), InvoiceMath::formatMoney(invoice.totalCents), "totalLabel");
    totalsRow->addStretch();
    layout->addLayout(totalsRow);

    // The box is built empty and filled by role. Reprint and void are kept as members so they can
    // be disabled later.
    auto* buttons = named(new QDialogButtonBox(this), "buttonBox");
    reprintButton = named(buttons->addButton(tr("重新打印"), QDialogButtonBox::ActionRole), "reprintButton");
    voidButton = named(buttons->addButton(tr("作废"), QDialogButtonBox::DestructiveRole), "voidButton");
    QPushButton* closeButton = named(buttons->addButton(QDialogButtonBox::Close), "closeButton");
    closeButton->setText(tr("关闭"));
    // None of the three buttons may become default on focus, so Enter cannot reach them.
    for (QPushButton* b : {reprintButton, voidButton, closeButton})
        b->setAutoDefault(false);
    layout->addWidget(buttons);

    // Both actions need a normal invoice. A voided invoice, or one with any other stored status,
    // opens with them disabled.
    const bool valid = status == kNormal;
    reprintButton->setEnabled(valid);
    voidButton->setEnabled(valid);

    // Pressing Return in the remark field saves, just as the button does.
    connect(saveRemarkButton, &QPushButton::clicked, this, &InvoiceDetailDialog::saveRemark);
    connect(remarkEdit, &QLineEdit::returnPressed, this, &InvoiceDetailDialog::saveRemark);
    connect(reprintButton, &QPushButton::clicked, this, &InvoiceDetailDialog::requestReprint);
    connect(voidButton, &QPushButton::clicked, this, &InvoiceDetailDialog::voidInvoice);
    // Close rejects, so exec() returns Rejected; only reprint accepts.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void InvoiceDetailDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would click a default button; there is none to click here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event stops it here, so QDialog's own handling never runs for these keys.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void InvoiceDetailDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A focused push button would still be clicked by Enter as the default.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setDefault(false);
    fitToScreen();
}

void InvoiceDetailDialog::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // Moves before the dialog is shown are ignored. After that, each move, including the window
    // manager's first placement, refits the window.
    if (isVisible())
        fitToScreen();
}

// 1180 × 720 does not fit a 1366 × 768 screen with a taskbar and a title bar.
void InvoiceDetailDialog::fitToScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    // The available geometry leaves out the taskbar and other reserved areas.
    const QRect available = screen->availableGeometry();
    // Before the window manager has framed the dialog, its opener's frame is
    // the best guess of the title bar to come.
    QSize frame = frameGeometry().size() - geometry().size();
    // A null frame difference means the window has no frame yet. The opener's window frame is used
    // in its place, and with no opener the frame counts as zero.
    if (frame.isNull() && parentWidget())
        frame = parentWidget()->window()->frameGeometry().size() - parentWidget()->window()->geometry().size();
    // Example: a 1366 × 768 screen with a 40 px taskbar has 1366 × 728 available. With a frame
    // adding 16 × 38 px, the height is capped at 690 and the width stays 1180.
    const QSize capped(qMin(width(), available.width() - frame.width()),
                       qMin(height(), available.height() - frame.height()));
    if (capped != size())
        resize(capped);
    // A frame still outside the available area is moved to the area's top edge and centred
    // horizontally. The qMax keeps a frame wider than the area at its left edge.
    if (!available.contains(frameGeometry()))
        move(available.left() + qMax(0, (available.width() - frameGeometry().width()) / 2), available.top());
}

void InvoiceDetailDialog::requestReprint()
{
    // The signal goes out before accept(), so a connected slot runs while exec() is still running.
    // The opener can then act once exec() returns.
    emit printRequested(invoiceId);
    accept();
}

void InvoiceDetailDialog::saveRemark()
{
    QString error;
    // The remark is stored trimmed, while the field keeps what was typed. Success shows nothing.
    if (!InvoiceRepo::updateRemark(db, invoiceId, remarkEdit->text().trimmed(), &error))
        DialogParts::tell(this, QMessageBox::Warning, tr("保存失败"), error);
}

void InvoiceDetailDialog::voidInvoice()
{
    // A second void is refused by the status itself, not only by the disabled button.
    if (status != kNormal)
        return;
    if (!DialogParts::askYesNo(this, QMessageBox::Question, tr("作废发票"),
                               tr("确定作废这张发票？作废后不计入对账单。")))
        return;
    QString error;
    if (!InvoiceRepo::voidInvoice(db, invoiceId, &error)) {
        DialogParts::tell(this, QMessageBox::Warning, tr("作废失败"), error);
        return;
    }
    // The status, label and buttons change only after the repository confirms, so a failed void
    // leaves the dialog as it was.
    status = kVoided;
    statusLabel->setText(tr("已作废"));
    reprintButton->setEnabled(false);
    voidButton->setEnabled(false);
    // Emitted last, so a slot that reads the dialog sees the voided state.
    emit invoiceVoided(invoiceId);
}
