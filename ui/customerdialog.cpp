/*
 * Lists customers in a table and lets the user add, edit and delete them. reload fills the table
 * from CustomerRepo, and each action changes the database first and then calls reload again. Edit
 * and delete take the customer id from the Qt::UserRole data of the row's first cell. The static
 * editCustomer form is shared by add and edit, and it changes the customer only when confirmed.
 * Every failure is shown in a message box, and the table keeps its previous contents.
 */
#include "ui/customerdialog.h"

#include "data/customerrepo.h"
#include "ui/customertable_p.h"
#include "ui/dialogparts_p.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using DialogParts::lineEdit;
using DialogParts::pushButton;

// The add and edit form; true when confirmed, the trimmed texts then written back.
bool CustomerDialog::editCustomer(QWidget* parent, Customer& customer)
{
    // A modal dialog on the stack; the edits are parented to it and go with it when the function
    // returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("customerEditDialog"));
    // An id of zero or below is taken as a customer not yet stored, which picks the add title.
    dialog.setWindowTitle(customer.id <= 0 ? tr("新增客户") : tr("编辑客户"));
    dialog.resize(700, 420);

    QLineEdit* codeEdit = lineEdit(&dialog, "codeEdit", customer.code);
    QLineEdit* nameEdit = lineEdit(&dialog, "nameEdit", customer.name);
    QLineEdit* taxIdEdit = lineEdit(&dialog, "taxIdEdit", customer.taxId);
    QLineEdit* addressEdit = lineEdit(&dialog, "addressEdit", customer.address);
    QLineEdit* phoneEdit = lineEdit(&dialog, "phoneEdit", customer.phone);
    auto* form = new QFormLayout;
    form->addRow(tr("客户号"), codeEdit);
    form->addRow(tr("客户名称:"), nameEdit);
    form->addRow(tr("税号:"), taxIdEdit);
    form->addRow(tr("地址:"), addressEdit);
    form->addRow(tr("联系电话:"), phoneEdit);

    QDialogButtonBox* buttons = DialogParts::okCancelBox(&dialog, tr("确定"), tr("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // On cancel the customer is left exactly as passed in.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    customer.code = codeEdit->text().trimmed();
    customer.name = nameEdit->text().trimmed();
    customer.taxId = taxIdEdit->text().trimmed();
    customer.address = addressEdit->text().trimmed();
    customer.phone = phoneEdit->text().trimmed();
    return true;
}

CustomerDialog::CustomerDialog(QSqlDatabase database, QWidget* parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("客户管理"));
    resize(1320, 700);

    QPushButton* addButton = pushButton(this, "addButton", tr("新增"));
    QPushButton* editButton = pushButton(this, "editButton", tr("编辑"));
    QPushButton* removeButton = pushButton(this, "removeButton", tr("删除"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(addButton);
    buttonRow->addWidget(editButton);
    buttonRow->addWidget(removeButton);
    buttonRow->addStretch();

    table =
        DialogParts::listTable(this, "table", {tr("客户号"), tr("客户名称"), tr("税号"), tr("地址"), tr("联系电话")},
                               {160, 280, 180, 320, 150});
    // Column 3 holds the address and takes any spare width; the other columns keep their given
    // widths.
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttonRow);
    layout->addWidget(table);

    connect(addButton, &QPushButton::clicked, this, &CustomerDialog::addCustomer);
    connect(editButton, &QPushButton::clicked, this, &CustomerDialog::editSelected);
    connect(removeButton, &QPushButton::clicked, this, &CustomerDialog::removeSelected);
    // The row and column from the signal are dropped, because editSelected reads the current row
    // itself.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] { editSelected(); });

    reload();
}

void CustomerDialog::reload()
{
    QString error;
    // An empty filter lists every customer.
    const QList<Customer> customers = CustomerRepo::list(db, QString(), &error);
    if (!error.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("读取失败"), error);
        return;
    }
    CustomerTable::fill(table, customers);
}

void CustomerDialog::addCustomer()
{
    Customer customer;
    if (!editCustomer(this, customer))
        return;
    QString error;
    if (!CustomerRepo::insert(db, customer, &error)) {
        DialogParts::tell(this, QMessageBox::Warning, tr("新增失败"), error);
        return;
    }
    reload();
}

int CustomerDialog::selectedRow(const QString& action)
{
    const int row = table->currentRow();
    // A row without a first cell is treated as no selection, because callers dereference item(row,
    // 0) next.
    if (row < 0 || !table->item(row, 0)) {
        DialogParts::tell(this, QMessageBox::Information, action, tr("请先选择客户"));
        return -1;
    }
    return row;
}

void CustomerDialog::editSelected()
{
    const int row = selectedRow(tr("编辑"));
    if (row < 0)
        return;
    const qint64 id = table->item(row, 0)->data(Qt::UserRole).toLongLong();
    QString error;
    // The record is read again by id, so the form starts from the stored values and not from the
    // table text.
    const std::optional<Customer> found = CustomerRepo::findById(db, id, &error);
    if (!found) {
        // An empty result with no error means the customer is no longer stored, and the user is
        // told it does not exist.
        DialogParts::tell(this, QMessageBox::Warning, tr("编辑失败"), error.isEmpty() ? tr("客户不存在") : error);
        return;
    }
    Customer customer = *found;
    if (!editCustomer(this, customer))
        return;
    if (!CustomerRepo::update(db, customer, &error)) {
        DialogParts::tell(this, QMessageBox::Warning, tr("编辑失败"), error);
        return;
    }
    reload();
}

void CustomerDialog::removeSelected()
{
    const int row = selectedRow(tr("删除"));
    if (row < 0)
        return;
    const qint64 id = table->item(row, 0)->data(Qt::UserRole).toLongLong();
    // The name appears only in the confirmation text; a missing cell gives an empty name.
    const QString name = table->item(row, 1) ? table->item(row, 1)->text() : QString();
    if (!DialogParts::askYesNo(this, QMessageBox::Question, tr("删除客户"),
                               tr("确定删除客户“%1”？历史发票会保留购买方快照。").arg(name)))
        return;
    QString error;
    if (!CustomerRepo::remove(db, id, &error)) {
        DialogParts::tell(this, QMessageBox::Warning, tr("删除失败"), error);
        return;
    }
    reload();
}
