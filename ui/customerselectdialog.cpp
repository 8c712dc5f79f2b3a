/*
 * Lets the user pick one customer. Each change to the search text lists the matching customers
 * again and clears the pick. A click on a row stores that row's id in selectedId, and OK or a
 * double-click accepts only while an id is set. pick runs the dialog modally and reads the chosen
 * customer again from the database.
 */
#include "ui/customerselectdialog.h"

#include "data/customerrepo.h"
#include "ui/customertable_p.h"
#include "ui/dialogparts_p.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

std::optional<Customer> CustomerSelectDialog::pick(QSqlDatabase db, QWidget* parent)
{
    CustomerSelectDialog dialog(db, parent);
    // A cancel, or an accept with no id, gives an empty result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedId <= 0)
        return std::nullopt;
    // Read again: the row may have changed or gone while the picker was open.
    return CustomerRepo::findById(dialog.db, dialog.selectedId);
}

CustomerSelectDialog::CustomerSelectDialog(QSqlDatabase database, QWidget* parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("选择客户"));
    resize(900, 560);

    searchEdit = DialogParts::lineEdit(this, "searchEdit");
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(tr("客户名 / 客户号"), this));
    searchRow->addWidget(searchEdit, 1);

    table =
        DialogParts::listTable(this, "table", {tr("客户号"), tr("客户名称"), tr("税号"), tr("地址"), tr("联系电话")},
                               {150, 240, 170, 260, 140});

    QDialogButtonBox* buttons = DialogParts::okCancelBox(this, tr("确定"), tr("取消"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(table);
    layout->addWidget(buttons);

    // Every keystroke runs a new query, so the table always matches the current text.
    connect(searchEdit, &QLineEdit::textChanged, this, &CustomerSelectDialog::reload);
    connect(table, &QTableWidget::cellClicked, this, &CustomerSelectDialog::onCellClicked);
    connect(table, &QTableWidget::cellDoubleClicked, this, &CustomerSelectDialog::onCellDoubleClicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &CustomerSelectDialog::acceptSelection);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    reload();
}

void CustomerSelectDialog::reload()
{
    QString error;
    const QList<Customer> found = CustomerRepo::list(db, searchEdit->text(), &error);
    // On a failed query, rows, the table and selectedId all keep their previous values.
    if (!error.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("查询失败"), error);
        return;
    }
    rows = found;
    // A new listing needs a new click: the highlighted row may be another customer now.
    selectedId = 0;
    CustomerTable::fill(table, rows);
}

void CustomerSelectDialog::acceptSelection()
{
    if (selectedId > 0) {
        accept();
        return;
    }
    DialogParts::tell(this, QMessageBox::Information, tr("选择客户"), tr("请先选择客户"));
}

void CustomerSelectDialog::onCellClicked(int row, int /*column*/)
{
    // A click on a row without a first cell keeps the earlier selection.
    if (QTableWidgetItem* cell = table->item(row, 0))
        selectedId = cell->data(Qt::UserRole).toLongLong();
}

void CustomerSelectDialog::onCellDoubleClicked(int row, int column)
{
    // A double-click picks the row and then goes through the same check as OK.
    onCellClicked(row, column);
    acceptSelection();
}
