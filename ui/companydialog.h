/*
 * Declares the dialog that edits the one company record through the database handle it is given.
 */
#pragma once

#include <QDialog>
#include <QSqlDatabase>

class QDialogButtonBox;
class QLineEdit;

// The seller's own company, a single record.
class CompanyDialog : public QDialog {
    Q_OBJECT
public:
    explicit CompanyDialog(QSqlDatabase db, QWidget* parent = nullptr);

private:
    void save();

    QSqlDatabase db;
    QLineEdit* nameThaiEdit = nullptr;
    QLineEdit* nameZhEdit = nullptr;
    QLineEdit* nameEnEdit = nullptr;
    QLineEdit* addressEdit = nullptr;
    QLineEdit* taxIdEdit = nullptr;
    QLineEdit* phoneEdit = nullptr;
    // The enabled state of its Save button tells save whether the stored company was read.
    QDialogButtonBox* buttonBox = nullptr;
};
