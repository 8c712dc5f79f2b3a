/*
 * A dialog that gathers one new invoice: the buyer picked from the customer list, issue and due
 * dates, payment terms, a remark, item lines and a VAT rate, and stores it through
 * InvoiceRepo::create. Every change to the item table runs recalc, which rewrites the computed
 * amount cells and the totals row using the rate in basis points. Saving checks the cells, builds
 * and validates the invoice and, once it is stored, emits invoiceSaved and, for save and print,
 * printRequested before accepting. fitToScreen keeps the dialog inside the screen's available
 * area, giving up item-table height first and buyer-detail height second.
 */
#include "ui/newinvoicedialog.h"

#include "data/customerrepo.h"
#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "data/templaterepo.h"
#include "ui/customerselectdialog.h"
#include "ui/dialogparts_p.h"
#include "ui/itementrydialog.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QShowEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column order of the item table, which must match the header captions given in buildItemsBox;
// ColumnCount is the number of columns, not a column.
enum Column { NameCol, SpecCol, UnitCol, QuantityCol, PriceCol, DiscountCol, AmountCol, ColumnCount };

// A missing cell reads as an empty string, and text is trimmed so surrounding spaces never reach
// parsing or storage.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* cell = table->item(row, column);
    return cell ? cell->text().trimmed() : QString();
}

// Used for the amount column, which recalc computes and the user cannot type into.
QTableWidgetItem* readOnlyCell(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

// Room for about fifteen lines when the screen has it.
constexpr int kItemsTableMinHeight = 392;

using DialogParts::named;
using DialogParts::pushButton;

} // namespace

// The build steps create every widget before the connections below refer to them. The tax spin box
// gets its starting value inside buildTotalsRow, before its valueChanged connection, so that value
// triggers no onVatRateChanged.
NewInvoiceDialog::NewInvoiceDialog(QSqlDatabase database, QWidget* parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("新建发票"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    auto* layout = new QVBoxLayout(this);
    buildBuyerRows(layout);
    buildDateRows(layout);
    buildItemsBox(layout);
    buildTotalsRow(layout);
    buildButtons(layout);

    connect(selectCustomerButton, &QPushButton::clicked, this, &NewInvoiceDialog::chooseCustomer);
    connect(itemsTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { editRow(row); });
    connect(itemsTable, &QTableWidget::itemChanged, this, &NewInvoiceDialog::recalc);
    connect(taxRateSpin, &QDoubleSpinBox::valueChanged, this, &NewInvoiceDialog::onVatRateChanged);
    connect(issueDateEdit, &QDateEdit::dateChanged, this, &NewInvoiceDialog::onIssueDateChanged);
    connect(dueDateEdit, &QDateEdit::dateChanged, this, &NewInvoiceDialog::onDueDateEdited);

    // With no customers at all, the buyer box shows a hint instead of staying empty.
    if (CustomerRepo::list(db, QString()).isEmpty())
        buyerLabel->setText(tr("（暂无客户，请先在“客户管理”中添加）"));
    // The first recalc fills the totals row for the empty table.
    recalc();
    resize(1180, 720);
    // The fixed starting size is then cut down to the screen's available area.
    fitToScreen();
}

void NewInvoiceDialog::buildBuyerRows(QVBoxLayout* layout)
{
    customerEdit = DialogParts::lineEdit(this, "customerEdit");
    // Read-only, so the customer can be set only through the selection dialog.
    customerEdit->setReadOnly(true);
    customerEdit->setPlaceholderText(tr("请先选择客户"));
    selectCustomerButton = pushButton(this, "selectCustomerButton", tr("选择客户"));
    auto* customerRow = new QHBoxLayout;
    customerRow->addWidget(new QLabel(tr("客户:"), this));
    customerRow->addWidget(customerEdit, 1);
    customerRow->addWidget(selectCustomerButton);
    layout->addLayout(customerRow);

    auto* buyerBox = new QGroupBox(tr("购买方"), this);
    buyerLabel = named(new QLabel, "buyerLabel");
    // Stored customer text is shown as typed, never as markup.
    buyerLabel->setTextFormat(Qt::PlainText);
    buyerLabel->setWordWrap(true);
    buyerLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label's wrapped height would not count towards the dialog's
    // minimum; fitToScreen gives the scroll area the height it needs.
    buyerScroll = named(new QScrollArea(buyerBox), "buyerScroll");
    buyerScroll->setFrameShape(QFrame::NoFrame);
    buyerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    buyerScroll->setWidgetResizable(true);
    buyerScroll->setWidget(buyerLabel);
    buyerLabel->setAutoFillBackground(false);
    // Starts one line tall; setCustomer and fitToScreen then set the height the chosen buyer
    // needs.
    buyerScroll->setFixedHeight(buyerLabel->fontMetrics().lineSpacing());
    (new QVBoxLayout(buyerBox))->addWidget(buyerScroll);
    layout->addWidget(buyerBox);
}

void NewInvoiceDialog::buildDateRows(QVBoxLayout* layout)
{
    const QDate today = QDate::currentDate();
    issueDateEdit = DialogParts::dateEdit(this, "issueDateEdit", today);
    paymentTermsEdit = DialogParts::lineEdit(this, "paymentTermsEdit");
    paymentTermsEdit->setMinimumWidth(180);
    // The due date starts from the default for today and follows the issue date until the user
    // edits it.
    dueDateEdit = DialogParts::dateEdit(this, "dueDateEdit", InvoiceMath::defaultDueDate(today));
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(tr("开票日期:"), this));
    dateRow->addWidget(issueDateEdit);
    dateRow->addSpacing(16);
    dateRow->addWidget(new QLabel(tr("付款条件:"), this));
    dateRow->addWidget(paymentTermsEdit, 1);
    dateRow->addSpacing(16);
    dateRow->addWidget(new QLabel(tr("付款到期日:"), this));
    dateRow->addWidget(dueDateEdit);
    layout->addLayout(dateRow);

    remarkEdit = DialogParts::lineEdit(this, "remarkEdit");
    remarkEdit->setPlaceholderText(tr("内部备注，只在对账单里出现，不打印"));
    auto* remarkRow = new QHBoxLayout;
    remarkRow->addWidget(new QLabel(tr("备注:"), this));
    remarkRow->addWidget(remarkEdit, 1);
    layout->addLayout(remarkRow);
}

void NewInvoiceDialog::buildItemsBox(QVBoxLayout* layout)
{
    auto* itemsBox = new QGroupBox(tr("商品明细"), this);
    auto* itemsLayout = new QVBoxLayout(itemsBox);
    auto* addRowButton = pushButton(itemsBox, "addRowButton", tr("添加行"));
    auto* removeRowButton = pushButton(itemsBox, "removeRowButton", tr("删除行"));
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(addRowButton);
    rowButtons->addWidget(removeRowButton);
    rowButtons->addStretch();
    itemsLayout->addLayout(rowButtons);

    itemsTable = DialogParts::listTable(
        itemsBox, "itemsTable", {tr("名称"), tr("规格"), tr("单位"), tr("数量"), tr("单价"), tr("折扣"), tr("金额")},
        {0, 0, 70, 80, 100, 100, 90});
    // Name and Spec stretch to share the width that the fixed-width columns leave.
    itemsTable->horizontalHeader()->setSectionResizeMode(NameCol, QHeaderView::Stretch);
    itemsTable->horizontalHeader()->setSectionResizeMode(SpecCol, QHeaderView::Stretch);
    // 24-pixel rows; fitToScreen reads this size back for its three-row floor.
    itemsTable->verticalHeader()->setDefaultSectionSize(24);
    itemsTable->setMinimumHeight(kItemsTableMinHeight);
    itemsLayout->addWidget(itemsTable);
    // Stretch factor 1, so the items box takes any height the dialog gains.
    layout->addWidget(itemsBox, 1);

    connect(addRowButton, &QPushButton::clicked, this, &NewInvoiceDialog::addRow);
    connect(removeRowButton, &QPushButton::clicked, this, &NewInvoiceDialog::removeCurrentRow);
}

void NewInvoiceDialog::buildTotalsRow(QVBoxLayout* layout)
{
    grossLabel = named(new QLabel(this), "grossLabel");
    discountLabel = named(new QLabel(this), "discountLabel");
    subtotalLabel = named(new QLabel(this), "subtotalLabel");
    taxLabel = named(new QLabel(this), "taxLabel");
    totalLabel = named(new QLabel(this), "totalLabel");
    taxRateSpin = named(new QDoubleSpinBox(this), "taxRateSpin");
    taxRateSpin->setRange(0, 100);
    taxRateSpin->setDecimals(2);
    taxRateSpin->setSuffix(QStringLiteral("%"));
    // Starts at 7 percent, shown with two decimals and limited to 0 through 100.
    taxRateSpin->setValue(7);
    taxRateSpin->setMinimumWidth(130);

    auto* totalsRow = new QHBoxLayout;
    // Spacing goes only between pairs, never before the first one.
    const auto addPair = [this, totalsRow](const QString& caption, QWidget* value) {
        if (totalsRow->count() > 0)
            totalsRow->addSpacing(16);
        totalsRow->addWidget(new QLabel(caption, this));
        totalsRow->addWidget(value);
    };
    addPair(tr("Total Amount:"), grossLabel);
    addPair(tr("Discount:"), discountLabel);
    addPair(tr("Sub Total:"), subtotalLabel);
    addPair(tr("VAT:"), taxRateSpin);
    // The tax amount has no caption of its own and sits right after the rate spin box.
    totalsRow->addWidget(taxLabel);
    addPair(tr("Grand Total:"), totalLabel);
    totalsRow->addStretch();
    layout->addLayout(totalsRow);
}

void NewInvoiceDialog::buildButtons(QVBoxLayout* layout)
{
    auto* buttons = named(new QDialogButtonBox(this), "buttonBox");
    QPushButton* saveButton = named(buttons->addButton(tr("保存"), QDialogButtonBox::AcceptRole), "saveButton");
    QPushButton* savePrintButton =
        named(buttons->addButton(tr("保存并打印"), QDialogButtonBox::AcceptRole), "savePrintButton");
    QPushButton* cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setText(tr("取消"));
    // No button becomes the default when focused, so Enter in a field never presses one;
    // keyPressEvent and showEvent cover the rest.
    for (QPushButton* b : {saveButton, savePrintButton, cancelButton})
        b->setAutoDefault(false);
    layout->addWidget(buttons);

    // The box's accepted() stays unconnected: only a click on a save button saves.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(false); });
    connect(savePrintButton, &QPushButton::clicked, this, [this] { save(true); });
}

QSize NewInvoiceDialog::frameExtent() const
{
    // Before the window manager has framed the dialog, its opener's frame is
    // the best guess of the title bar to come.
    QSize frame = frameGeometry().size() - geometry().size();
    // A null difference means there is no frame yet; a dialog without a parent then counts as
    // frameless.
    if (frame.isNull() && parentWidget())
        frame = parentWidget()->window()->frameGeometry().size() - parentWidget()->window()->geometry().size();
    return frame;
}

void NewInvoiceDialog::fitToScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    // Activated first, so totalMinimumSize below reflects the current content.
    layout()->activate();
    const QRect available = screen->availableGeometry();
    const QSize frame = frameExtent();
    const QSize room = available.size() - frame;
    // The width is only ever reduced to the room available, never widened.
    const int newWidth = qMin(width(), room.width());

    // The buyer details on as many lines as they take at that width.
    const int line = buyerLabel->fontMetrics().lineSpacing();
    // The scroll area's width changes by as much as the dialog's, so buyerWanted is the wrapped
    // height at the width to come, and never less than one line.
    const int buyerWanted = qMax(line, buyerLabel->heightForWidth(buyerScroll->width() + newWidth - width()));
    // Everything else at its least: both heights below are set explicitly,
    // so the layout's minimum holds them as they are.
    const int rest = layout()->totalMinimumSize().height() - itemsTable->minimumHeight() - buyerScroll->minimumHeight();
    // On a small screen the item table gives up height first, down to three
    // rows; only then do the buyer details scroll.
    const int tableFloor = itemsTable->horizontalHeader()->sizeHint().height()
        + 3 * itemsTable->verticalHeader()->defaultSectionSize() + 2 * itemsTable->frameWidth();
    // Example with room 700, rest 250 and buyerWanted 60: table gets qBound(floor, 390, 392) = 390
    // and buyer gets qBound(line, 60, 60) = 60. With room 380 and a floor of 100, table gets 100
    // and buyer gets 30, less than the 60 it wants, so the buyer details scroll.
    const int table = qBound(tableFloor, room.height() - rest - buyerWanted, kItemsTableMinHeight);
    const int buyer = qBound(line, room.height() - rest - table, buyerWanted);
    // Minimums change only when the value differs, because each change asks for a new layout,
    // which brings fitToScreen back through event.
    if (itemsTable->minimumHeight() != table)
        itemsTable->setMinimumHeight(table);
    if (buyerScroll->minimumHeight() != buyer || buyerScroll->maximumHeight() != buyer)
        buyerScroll->setFixedHeight(buyer);

    // The height is capped the same way, and the width computed above goes in as is.
    const QSize capped(newWidth, qMin(height(), room.height()));
    if (capped != size())
        resize(capped);
    // Before the first show the dialog is only sized; placing waits for a window that has a frame.
    if (!isVisible())
        return;
    // Remembered, so a later Move refits only when the frame size has changed.
    placedFrame = frame;
    // Placed at the top of the available area, centred horizontally, or at its left edge when the
    // dialog is wider than the area.
    if (!available.contains(frameGeometry()))
        move(available.left() + qMax(0, (available.width() - frameGeometry().width()) / 2), available.top());
}

bool NewInvoiceDialog::event(QEvent* event)
{
    // The base class handles the event first, so the sizes and geometry that fitToScreen reads are
    // already updated.
    const bool handled = QDialog::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest: // a new minimum, for example a buyer chosen
    case QEvent::Resize: // another width wraps the buyer details anew
        fitToScreen();
        break;
    case QEvent::Move: // the window manager has framed the dialog
        // A move alone does not change what fits; only a new frame size does.
        if (isVisible() && frameExtent() != placedFrame)
            fitToScreen();
        break;
    default:
        break;
    }
    return handled;
}

void NewInvoiceDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would click the default button, and QDialogButtonBox makes its
    // first accept button the default when shown.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NewInvoiceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The button box has just made "保存" the default; a focused default
    // button would still save on Enter.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setDefault(false);
    // Fitted again at show time, when the dialog is visible and can be placed.
    fitToScreen();
}

void NewInvoiceDialog::chooseCustomer()
{
    // An empty result leaves the current customer as it was.
    if (const std::optional<Customer> chosen = CustomerSelectDialog::pick(db, this))
        setCustomer(*chosen);
}

void NewInvoiceDialog::setCustomer(const Customer& chosen)
{
    // The whole record is kept, and buildInvoice copies its fields into the invoice at save time.
    customer = chosen;
    customerEdit->setText(QStringLiteral("%1  %2").arg(customer.code, customer.name));
    // One arg() call, so a "%2" inside a field stays as typed.
    buyerLabel->setText(tr("客户号: %1    客户名: %2\n税号: %3\n地址: %4    电话: %5")
                            .arg(customer.code, customer.name, customer.taxId, customer.address, customer.phone));
    // The label sits in a scroll area, so its new height reaches no layout.
    fitToScreen();
}

void NewInvoiceDialog::writeRow(int row, const InvoiceItem& item)
{
    itemsTable->setItem(row, NameCol, new QTableWidgetItem(item.name));
    itemsTable->setItem(row, SpecCol, new QTableWidgetItem(item.spec));
    itemsTable->setItem(row, UnitCol, new QTableWidgetItem(item.unit));
    // Up to ten significant digits, so a quantity such as 2.5 reads back as written.
    itemsTable->setItem(row, QuantityCol, new QTableWidgetItem(QString::number(item.quantity, 'g', 10)));
    itemsTable->setItem(row, PriceCol, new QTableWidgetItem(InvoiceMath::formatMoney(item.unitPriceCents)));
    itemsTable->setItem(row, DiscountCol, new QTableWidgetItem(InvoiceMath::formatMoney(item.discountCents)));
    // The item's own amount is shown first; recalc then replaces it with the amount computed from
    // the cells.
    itemsTable->setItem(row, AmountCol, readOnlyCell(InvoiceMath::formatMoney(item.amountCents)));
}

void NewInvoiceDialog::addRow()
{
    ItemEntryDialog dialog(db, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const InvoiceItem item = dialog.item();
    const int row = itemsTable->rowCount();
    // Blocked, so the seven setItem calls do not each run recalc; a single recalc follows once the
    // row is complete.
    QSignalBlocker block(itemsTable);
    itemsTable->insertRow(row);
    writeRow(row, item);
    block.unblock();
    recalc();
}

void NewInvoiceDialog::removeCurrentRow()
{
    // Only a row the user has selected goes; a bare current index is no choice.
    const QModelIndexList selected = itemsTable->selectionModel()->selectedRows();
    // With several rows selected, only the first one is removed.
    if (!selected.isEmpty())
        itemsTable->removeRow(selected.first().row());
    recalc();
}

void NewInvoiceDialog::editRow(int row)
{
    // Read from the cells, one item per table row, so the row index picks its item and the entry
    // dialog starts from the table as it is now.
    const QList<InvoiceItem> items = collectItems();
    if (row < 0 || row >= items.size())
        return;
    ItemEntryDialog dialog(db, items.at(row), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const InvoiceItem item = dialog.item();
    {
        const QSignalBlocker block(itemsTable);
        writeRow(row, item);
    }
    recalc();
}

void NewInvoiceDialog::recalc()
{
    const QList<InvoiceItem> items = collectItems();
    {
        const QSignalBlocker block(itemsTable);
        // Amount cells are rewritten under a blocker, because each setItem would otherwise emit
        // itemChanged and call recalc again.
        for (int i = 0; i < items.size() && i < itemsTable->rowCount(); ++i) {
            // Each line is computed with the current rate in basis points.
            const InvoiceItem line = InvoiceMath::computeLine(items.at(i), taxRateBp);
            itemsTable->setItem(i, AmountCol, readOnlyCell(InvoiceMath::formatMoney(line.amountCents)));
        }
    }
    showTotals(InvoiceMath::computeTotals(items, taxRateBp));
}

void NewInvoiceDialog::showTotals(const InvoiceTotals& totals)
{
    grossLabel->setText(InvoiceMath::formatMoney(totals.grossCents));
    discountLabel->setText(InvoiceMath::formatMoney(totals.discountCents));
    subtotalLabel->setText(InvoiceMath::formatMoney(totals.subtotalCents));
    taxLabel->setText(InvoiceMath::formatMoney(totals.taxCents));
    totalLabel->setText(InvoiceMath::formatMoney(totals.totalCents));
}

void NewInvoiceDialog::onVatRateChanged(double percent)
{
    // Percent to basis points: 7 becomes 700 and 7.25 becomes 725, passed through roundCents to a
    // whole number.
    taxRateBp = int(InvoiceMath::roundCents(percent * 100.0));
    recalc();
}

void NewInvoiceDialog::onIssueDateChanged(const QDate& date)
{
    // Once the user has set the due date by hand, changes to the issue date no longer move it.
    if (dueDateTouched)
        return;
    // The flag marks this change as the program's own, so onDueDateEdited does not count it as the
    // user's.
    settingDueDate = true;
    dueDateEdit->setDate(InvoiceMath::defaultDueDate(date));
    settingDueDate = false;
}

void NewInvoiceDialog::onDueDateEdited(const QDate& /*date*/)
{
    if (!settingDueDate)
        dueDateTouched = true;
}

QString NewInvoiceDialog::checkItemCells() const
{
    // Rows are numbered from 1 in the messages, and the first bad cell found is the one reported.
    for (int r = 0; r < itemsTable->rowCount(); ++r) {
        const QString row = QString::number(r + 1);
        bool ok = false;
        cellText(itemsTable, r, QuantityCol).toDouble(&ok);
        if (!ok)
            return tr("第 %1 行数量格式无效").arg(row);
        if (!InvoiceMath::parseMoney(cellText(itemsTable, r, PriceCol)))
            return tr("第 %1 行单价格式无效").arg(row);
        if (!InvoiceMath::parseMoney(cellText(itemsTable, r, DiscountCol)))
            return tr("第 %1 行折扣格式无效").arg(row);
    }
    return QString();
}

QList<InvoiceItem> NewInvoiceDialog::collectItems() const
{
    QList<InvoiceItem> items;
    // Unreadable numbers become 0 here; save runs checkItemCells first, which parses the same
    // cells the same way, so a stored invoice never holds such a 0 from bad text.
    for (int r = 0; r < itemsTable->rowCount(); ++r) {
        InvoiceItem item;
        item.name = cellText(itemsTable, r, NameCol);
        item.spec = cellText(itemsTable, r, SpecCol);
        item.unit = cellText(itemsTable, r, UnitCol);
        bool ok = false;
        const double quantity = cellText(itemsTable, r, QuantityCol).toDouble(&ok);
        item.quantity = ok ? quantity : 0;
        item.unitPriceCents = InvoiceMath::parseMoney(cellText(itemsTable, r, PriceCol)).value_or(0);
        item.discountCents = InvoiceMath::parseMoney(cellText(itemsTable, r, DiscountCol)).value_or(0);
        items.append(item);
    }
    return items;
}

Invoice NewInvoiceDialog::buildInvoice()
{
    Invoice invoice;
    // Buyer details are copied from the chosen customer as they are at save time.
    invoice.customerId = customer.id;
    invoice.buyerCode = customer.code;
    invoice.buyerName = customer.name;
    invoice.buyerTaxId = customer.taxId;
    invoice.buyerAddress = customer.address;
    invoice.buyerPhone = customer.phone;
    invoice.issueDate = issueDateEdit->date();
    invoice.dueDate = dueDateEdit->date();
    invoice.paymentTerms = paymentTermsEdit->text().trimmed();
    invoice.remark = remarkEdit->text().trimmed();
    invoice.taxRateBp = taxRateBp;
    // A new invoice always starts with status normal, the only status the statement export
    // includes.
    invoice.status = QStringLiteral("normal");
    // Without a readable default the invoice is stored without a template;
    // printing has its own rule for that.
    if (const std::optional<TemplateInfo> tpl = TemplateRepo::ensureDefault(db))
        invoice.templateId = tpl->id;
    invoice.items = collectItems();
    return invoice;
}

void NewInvoiceDialog::save(bool print)
{
    // Cell text is checked before building, because collectItems would turn bad text into zeros
    // and hide the bad cell.
    const QString cellProblem = checkItemCells();
    if (!cellProblem.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("无法保存"), cellProblem);
        return;
    }
    Invoice invoice = buildInvoice();
    const QString problem = InvoiceMath::validate(invoice);
    if (!problem.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("无法保存"), problem);
        return;
    }
    // Any failure up to this point keeps the dialog open with the entered data.
    const SaveInvoiceResult result = InvoiceRepo::create(db, invoice);
    if (!result.ok) {
        DialogParts::tell(this, QMessageBox::Warning, tr("保存失败"), result.error);
        return;
    }
    // invoiceSaved comes first, then printRequested, and accept last; the opener prints only after
    // exec returns.
    emit invoiceSaved(result.id);
    if (print)
        emit printRequested(result.id);
    accept();
}
