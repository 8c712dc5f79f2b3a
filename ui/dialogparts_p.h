#pragma once

#include <QDialogButtonBox>
#include <QList>
#include <QMessageBox>
#include <QStringList>

class QDate;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

// Building blocks the windows and dialogs share. Texts arrive translated, so
// that each stays in its own dialog's translation context.
namespace DialogParts {

// Gives the widget the object name that tests and styles find it by.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& text = QString());

// Never a default button: Enter in a field must not press it.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& text);

// A calendar date edit showing "dd/MM/yyyy".
QDateEdit* dateEdit(QWidget* parent, const char* name, const QDate& date);

// "buttonBox" with an accept button (OK or Save) and Cancel, under the given texts.
QDialogButtonBox* okCancelBox(QWidget* parent, const QString& acceptText, const QString& cancelText,
                              QDialogButtonBox::StandardButton acceptButton = QDialogButtonBox::Ok);

// A message box with the single button OK, wide enough for its title: a
// short text such as a path would otherwise leave the title cut off.
void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// A Yes/No question with no default button, so that a stray Enter answers
// nothing (QMessageBox would make Yes the default), and the focus on No, so
// that a stray Space answers No. True only on Yes.
bool askYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// A read-only list: whole rows, one at a time, interactive column widths.
QTableWidget* listTable(QWidget* parent, const char* name, const QStringList& headers, const QList<int>& widths);

// QInputDialog::getText and getItem (a fixed list, the first item chosen),
// wide enough for their titles as `tell` is. `ok` tells whether the user
// accepted; the result is empty when not.
QString askText(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok);
QString askItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items, bool* ok);

} // namespace DialogParts
