/*
 * Edits one invoice line in a form whose spin boxes feed item(). item() rounds the prices to cents
 * and runs InvoiceMath::computeLine at 700 bp. updateAmount re-runs item() on every spin change to
 * show the line amount. tryAccept runs it again to validate the line, then records the unit
 * through UnitRepo and accepts. The same form serves new and existing lines; the title and
 * starting values depend on whether the line passed in has any content.
 */
#include "ui/itementrydialog.h"

#include "data/invoicemath.h"
#include "data/unitrepo.h"
#include "ui/dialogparts_p.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* moneySpin(QWidget* parent, const char* name, double value)
{
    auto* spin = DialogParts::named(new QDoubleSpinBox(parent), name);
    // The range runs up to one billion with two decimals. Quantity uses the same box, so it also
    // takes at most two decimals.
    spin->setRange(0, 1000000000);
    spin->setDecimals(2);
    spin->setValue(value);
    return spin;
}

bool isExistingLine(const InvoiceItem& item)
{
    // Any name, or a positive quantity, price or discount, counts as an existing line. A line with
    // none of these opens as a new one.
    return !item.name.isEmpty() || item.quantity > 0 || item.unitPriceCents > 0 || item.discountCents > 0;
}

} // namespace

ItemEntryDialog::ItemEntryDialog(QSqlDatabase db, QWidget* parent)
    : ItemEntryDialog(db, InvoiceItem(), parent)
{
}

ItemEntryDialog::ItemEntryDialog(QSqlDatabase database, const InvoiceItem& line, QWidget* parent)
    : QDialog(parent)
    , db(database)
{
    const bool existing = isExistingLine(line);
    setWindowTitle(existing ? tr("编辑商品") : tr("添加商品"));
    resize(520, 340);

    nameEdit = DialogParts::lineEdit(this, "nameEdit");
    specEdit = DialogParts::lineEdit(this, "specEdit");
    unitCombo = DialogParts::named(new QComboBox(this), "unitCombo");
    unitCombo->setEditable(true);
    // The combo offers the stored units but stays editable, so a new unit can be typed.
    unitCombo->addItems(UnitRepo::list(db));
    quantitySpin = moneySpin(this, "quantitySpin", 1);
    unitPriceSpin = moneySpin(this, "unitPriceSpin", 0);
    discountSpin = moneySpin(this, "discountSpin", 0);
    amountLabel = DialogParts::named(new QLabel(InvoiceMath::formatMoney(0), this), "amountLabel");

    auto* form = new QFormLayout;
    form->addRow(tr("名称"), nameEdit);
    form->addRow(tr("规格"), specEdit);
    form->addRow(tr("单位"), unitCombo);
    form->addRow(tr("数量"), quantitySpin);
    form->addRow(tr("单价"), unitPriceSpin);
    form->addRow(tr("折扣"), discountSpin);
    form->addRow(tr("金额"), amountLabel);

    QDialogButtonBox* buttons = DialogParts::okCancelBox(this, tr("确定"), tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ItemEntryDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    for (QDoubleSpinBox* spin : {quantitySpin, unitPriceSpin, discountSpin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &ItemEntryDialog::updateAmount);

    if (existing) {
        nameEdit->setText(line.name);
        specEdit->setText(line.spec);
        unitCombo->setCurrentText(line.unit);
        // A stored quantity of 0 or less keeps the default of 1.
        if (line.quantity > 0)
            quantitySpin->setValue(line.quantity);
        // Cents become currency units: 1999 gives 19.99.
        unitPriceSpin->setValue(double(line.unitPriceCents) / 100.0);
        discountSpin->setValue(double(line.discountCents) / 100.0);
    }
    updateAmount();
}

InvoiceItem ItemEntryDialog::item() const
{
    InvoiceItem it;
    it.name = nameEdit->text().trimmed();
    it.spec = specEdit->text().trimmed();
    it.unit = unitCombo->currentText().trimmed();
    it.quantity = quantitySpin->value();
    // roundCents turns 19.99 × 100, which floating point may hold just below 1999, back into
    // exactly 1999.
    it.unitPriceCents = InvoiceMath::roundCents(unitPriceSpin->value() * 100.0);
    it.discountCents = InvoiceMath::roundCents(discountSpin->value() * 100.0);
    return InvoiceMath::computeLine(it, 700);
}

void ItemEntryDialog::updateAmount()
{
    // A line too large for the money type shows no amount rather than a wrapped one.
    const InvoiceItem it = item();
    amountLabel->setText(InvoiceMath::lineGrossCents(it) ? InvoiceMath::formatMoney(it.amountCents) : QString());
}

void ItemEntryDialog::tryAccept()
{
    const InvoiceItem it = item();
    QString problem;
    // The checks run in this order and only the first problem is shown. The discount check reads
    // the gross only after the branch before it proved the gross present.
    if (it.name.isEmpty())
        problem = tr("商品名称不能为空");
    else if (it.quantity <= 0)
        problem = tr("数量必须大于 0");
    else if (!InvoiceMath::lineGrossCents(it))
        problem = tr("金额超出范围");
    else if (it.discountCents > *InvoiceMath::lineGrossCents(it))
        problem = tr("折扣不能大于金额");
    if (!problem.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("无法保存"), problem);
        return;
    }
    // A unit that cannot be stored must not cost the user the line.
    QString error;
    // accept() follows whether or not the unit was stored.
    if (!UnitRepo::add(db, it.unit, &error))
        qWarning().noquote() << error;
    accept();
}
