/*
 * Edits the single company record. The constructor lays out six line edits in a form, reads the
 * stored company through CompanyRepo::load and fills the fields from it. save trims every field,
 * writes the record through CompanyRepo::save and closes the dialog only when that succeeds. The
 * enabled state of the Save button records whether the read worked, and save checks it before
 * writing.
 */
#include "ui/companydialog.h"

#include "data/companyrepo.h"
#include "ui/dialogparts_p.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

CompanyDialog::CompanyDialog(QSqlDatabase database, QWidget* parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("我的企业"));
    resize(900, 520);

    // Each edit is parented to the dialog and given an object name, which the dialog uses to find
    // it later.
    auto field = [this](const char* name) { return DialogParts::lineEdit(this, name); };
    nameThaiEdit = field("nameThaiEdit");
    nameZhEdit = field("nameZhEdit");
    nameEnEdit = field("nameEnEdit");
    addressEdit = field("addressEdit");
    taxIdEdit = field("taxIdEdit");
    phoneEdit = field("phoneEdit");
    auto* form = new QFormLayout;
    form->addRow(tr("企业名（泰文）:"), nameThaiEdit);
    form->addRow(tr("企业名（中文）:"), nameZhEdit);
    form->addRow(tr("企业名（英文）:"), nameEnEdit);
    form->addRow(tr("地址:"), addressEdit);
    form->addRow(tr("税号:"), taxIdEdit);
    form->addRow(tr("联系电话:"), phoneEdit);

    buttonBox = DialogParts::okCancelBox(this, tr("保存"), tr("取消"), QDialogButtonBox::Save);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CompanyDialog::save);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttonBox);

    QString error;
    // An empty optional without an error leaves the fields blank, so the first save creates the
    // record from what is typed.
    const std::optional<Company> company = CompanyRepo::load(db, &error);
    if (!error.isEmpty()) {
        // Empty fields saved now would overwrite the stored company.
        buttonBox->button(QDialogButtonBox::Save)->setEnabled(false);
        DialogParts::tell(this, QMessageBox::Warning, tr("读取失败"), error);
        // Returning early leaves every field empty, with Save disabled for the rest of the
        // dialog's life.
        return;
    }
    if (company) {
        nameThaiEdit->setText(company->nameThai);
        nameZhEdit->setText(company->nameZh);
        nameEnEdit->setText(company->nameEn);
        addressEdit->setText(company->address);
        taxIdEdit->setText(company->taxId);
        phoneEdit->setText(company->phone);
    }
}

void CompanyDialog::save()
{
    // Also guards a save started any other way after a failed read.
    if (!buttonBox->button(QDialogButtonBox::Save)->isEnabled())
        return;
    // Built only from the form, so each saved value is exactly the trimmed text shown.
    Company company;
    company.nameThai = nameThaiEdit->text().trimmed();
    company.nameZh = nameZhEdit->text().trimmed();
    company.nameEn = nameEnEdit->text().trimmed();
    company.address = addressEdit->text().trimmed();
    company.taxId = taxIdEdit->text().trimmed();
    company.phone = phoneEdit->text().trimmed();
    QString error;
    if (!CompanyRepo::save(db, company, &error)) {
        DialogParts::tell(this, QMessageBox::Warning, tr("保存失败"), error);
        // The dialog stays open with the typed values, so the user can correct them and save
        // again.
        return;
    }
    accept();
}
