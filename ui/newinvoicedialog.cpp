#include "ui/newinvoicedialog.h"

#include "data/customerrepo.h"
#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "data/templaterepo.h"
#include "ui/customerselectdialog.h"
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
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { NameCol, SpecCol, UnitCol, QuantityCol, PriceCol, DiscountCol, AmountCol, ColumnCount };

QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* cell = table->item(row, column);
    return cell ? cell->text().trimmed() : QString();
}

QTableWidgetItem* readOnlyCell(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

QDateEdit* dateEdit(QWidget* parent, const char* name, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return edit;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

NewInvoiceDialog::NewInvoiceDialog(QSqlDatabase database, QWidget* parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("新建发票"));
    resize(1180, 720);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    auto* layout = new QVBoxLayout(this);

    customerEdit = new QLineEdit(this);
    customerEdit->setObjectName(QStringLiteral("customerEdit"));
    customerEdit->setReadOnly(true);
    customerEdit->setPlaceholderText(tr("请先选择客户"));
    selectCustomerButton = pushButton(this, "selectCustomerButton", tr("选择客户"));
    auto* customerRow = new QHBoxLayout;
    customerRow->addWidget(new QLabel(tr("客户:"), this));
    customerRow->addWidget(customerEdit, 1);
    customerRow->addWidget(selectCustomerButton);
    layout->addLayout(customerRow);

    auto* buyerBox = new QGroupBox(tr("购买方"), this);
    buyerLabel = new QLabel(buyerBox);
    buyerLabel->setObjectName(QStringLiteral("buyerLabel"));
    buyerLabel->setWordWrap(true);
    (new QVBoxLayout(buyerBox))->addWidget(buyerLabel);
    layout->addWidget(buyerBox);

    const QDate today = QDate::currentDate();
    issueDateEdit = dateEdit(this, "issueDateEdit", today);
    paymentTermsEdit = new QLineEdit(this);
    paymentTermsEdit->setObjectName(QStringLiteral("paymentTermsEdit"));
    paymentTermsEdit->setMinimumWidth(180);
    dueDateEdit = dateEdit(this, "dueDateEdit", InvoiceMath::defaultDueDate(today));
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

    remarkEdit = new QLineEdit(this);
    remarkEdit->setObjectName(QStringLiteral("remarkEdit"));
    remarkEdit->setPlaceholderText(tr("内部备注，只在对账单里出现，不打印"));
    auto* remarkRow = new QHBoxLayout;
    remarkRow->addWidget(new QLabel(tr("备注:"), this));
    remarkRow->addWidget(remarkEdit, 1);
    layout->addLayout(remarkRow);

    auto* itemsBox = new QGroupBox(tr("商品明细"), this);
    auto* itemsLayout = new QVBoxLayout(itemsBox);
    auto* addRowButton = pushButton(itemsBox, "addRowButton", tr("添加行"));
    auto* removeRowButton = pushButton(itemsBox, "removeRowButton", tr("删除行"));
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(addRowButton);
    rowButtons->addWidget(removeRowButton);
    rowButtons->addStretch();
    itemsLayout->addLayout(rowButtons);
    itemsTable = new QTableWidget(0, ColumnCount, itemsBox);
    itemsTable->setObjectName(QStringLiteral("itemsTable"));
    itemsTable->setHorizontalHeaderLabels(
        { tr("名称"), tr("规格"), tr("单位"), tr("数量"), tr("单价"), tr("折扣"), tr("金额") });
    QHeaderView* header = itemsTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(NameCol, QHeaderView::Stretch);
    header->setSectionResizeMode(SpecCol, QHeaderView::Stretch);
    const int widths[] = { 70, 80, 100, 100, 90 };
    for (int c = UnitCol; c < ColumnCount; ++c)
        itemsTable->setColumnWidth(c, widths[c - UnitCol]);
    itemsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    itemsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    itemsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    itemsTable->verticalHeader()->setDefaultSectionSize(24);
    itemsTable->setMinimumHeight(392);
    itemsLayout->addWidget(itemsTable);
    layout->addWidget(itemsBox, 1);

    auto moneyLabel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        return label;
    };
    grossLabel = moneyLabel("grossLabel");
    discountLabel = moneyLabel("discountLabel");
    subtotalLabel = moneyLabel("subtotalLabel");
    taxLabel = moneyLabel("taxLabel");
    totalLabel = moneyLabel("totalLabel");
    taxRateSpin = new QDoubleSpinBox(this);
    taxRateSpin->setObjectName(QStringLiteral("taxRateSpin"));
    taxRateSpin->setRange(0, 100);
    taxRateSpin->setDecimals(2);
    taxRateSpin->setSuffix(QStringLiteral("%"));
    taxRateSpin->setValue(7);
    taxRateSpin->setMinimumWidth(130);
    auto* totalsRow = new QHBoxLayout;
    totalsRow->addWidget(new QLabel(tr("Total Amount:"), this));
    totalsRow->addWidget(grossLabel);
    totalsRow->addSpacing(16);
    totalsRow->addWidget(new QLabel(tr("Discount:"), this));
    totalsRow->addWidget(discountLabel);
    totalsRow->addSpacing(16);
    totalsRow->addWidget(new QLabel(tr("Sub Total:"), this));
    totalsRow->addWidget(subtotalLabel);
    totalsRow->addSpacing(16);
    totalsRow->addWidget(new QLabel(tr("VAT:"), this));
    totalsRow->addWidget(taxRateSpin);
    totalsRow->addWidget(taxLabel);
    totalsRow->addSpacing(16);
    totalsRow->addWidget(new QLabel(tr("Grand Total:"), this));
    totalsRow->addWidget(totalLabel);
    totalsRow->addStretch();
    layout->addLayout(totalsRow);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* saveButton = buttons->addButton(tr("保存"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    QPushButton* savePrintButton = buttons->addButton(tr("保存并打印"), QDialogButtonBox::AcceptRole);
    savePrintButton->setObjectName(QStringLiteral("savePrintButton"));
    QPushButton* cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setText(tr("取消"));
    for (QPushButton* b : { saveButton, savePrintButton, cancelButton })
        b->setAutoDefault(false);
    layout->addWidget(buttons);

    // The box's accepted() stays unconnected: only a click on a save button saves.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(false); });
    connect(savePrintButton, &QPushButton::clicked, this, [this] { save(true); });
    connect(selectCustomerButton, &QPushButton::clicked, this, &NewInvoiceDialog::chooseCustomer);
    connect(addRowButton, &QPushButton::clicked, this, &NewInvoiceDialog::addRow);
    connect(removeRowButton, &QPushButton::clicked, this, &NewInvoiceDialog::removeCurrentRow);
    connect(itemsTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { editRow(row); });
    connect(itemsTable, &QTableWidget::itemChanged, this, &NewInvoiceDialog::recalc);
    connect(taxRateSpin, &QDoubleSpinBox::valueChanged, this, &NewInvoiceDialog::onVatRateChanged);
    connect(issueDateEdit, &QDateEdit::dateChanged, this, &NewInvoiceDialog::onIssueDateChanged);
    connect(dueDateEdit, &QDateEdit::dateChanged, this, &NewInvoiceDialog::onDueDateEdited);

    if (CustomerRepo::list(db, QString()).isEmpty())
        buyerLabel->setText(tr("（暂无客户，请先在“客户管理”中添加）"));
    recalc();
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
}

void NewInvoiceDialog::chooseCustomer()
{
    if (const std::optional<Customer> chosen = CustomerSelectDialog::pick(db, this))
        setCustomer(*chosen);
}

void NewInvoiceDialog::setCustomer(const Customer& chosen)
{
    customer = chosen;
    customerEdit->setText(QStringLiteral("%1  %2").arg(customer.code, customer.name));
    // One arg() call, so a "%2" inside a field stays as typed.
    buyerLabel->setText(tr("客户号: %1    客户名: %2\n税号: %3\n地址: %4    电话: %5")
                            .arg(customer.code, customer.name, customer.taxId, customer.address, customer.phone));
}

void NewInvoiceDialog::writeRow(int row, const InvoiceItem& item)
{
    itemsTable->setItem(row, NameCol, new QTableWidgetItem(item.name));
    itemsTable->setItem(row, SpecCol, new QTableWidgetItem(item.spec));
    itemsTable->setItem(row, UnitCol, new QTableWidgetItem(item.unit));
    itemsTable->setItem(row, QuantityCol, new QTableWidgetItem(QString::number(item.quantity, 'g', 10)));
    itemsTable->setItem(row, PriceCol, new QTableWidgetItem(InvoiceMath::formatMoney(item.unitPriceCents)));
    itemsTable->setItem(row, DiscountCol, new QTableWidgetItem(InvoiceMath::formatMoney(item.discountCents)));
    itemsTable->setItem(row, AmountCol, readOnlyCell(InvoiceMath::formatMoney(item.amountCents)));
}

void NewInvoiceDialog::addRow()
{
    ItemEntryDialog dialog(db, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const InvoiceItem item = dialog.item();
    const int row = itemsTable->rowCount();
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
    if (!selected.isEmpty())
        itemsTable->removeRow(selected.first().row());
    recalc();
}

void NewInvoiceDialog::editRow(int row)
{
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
        for (int i = 0; i < items.size() && i < itemsTable->rowCount(); ++i) {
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
    taxRateBp = int(InvoiceMath::roundCents(percent * 100.0));
    recalc();
}

void NewInvoiceDialog::onIssueDateChanged(const QDate& date)
{
    if (dueDateTouched)
        return;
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
    const QString cellProblem = checkItemCells();
    if (!cellProblem.isEmpty()) {
        QMessageBox::warning(this, tr("无法保存"), cellProblem);
        return;
    }
    Invoice invoice = buildInvoice();
    const QString problem = InvoiceMath::validate(invoice);
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, tr("无法保存"), problem);
        return;
    }
    const SaveInvoiceResult result = InvoiceRepo::create(db, invoice);
    if (!result.ok) {
        QMessageBox::warning(this, tr("保存失败"), result.error);
        return;
    }
    emit invoiceSaved(result.id);
    if (print)
        emit printRequested(result.id);
    accept();
}
