#pragma once

// Small helpers shared by the dialog tests: a fresh database and the clicks
// and keystrokes of a user.

#include "common/modaldriver.h"
#include "common/testdb.h"
#include "data/customerrepo.h"
#include "data/database.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QVariant>

namespace DialogTest {

using TestDb::exec;
using TestDb::scalar;

inline qint64 count(QSqlDatabase db, const QString& table)
{
    return scalar(db, QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

inline Customer addCustomer(QSqlDatabase db, const QString& code, const QString& name, const QString& taxId = QString(),
                            const QString& address = QString(), const QString& phone = QString())
{
    Customer c;
    c.code = code;
    c.name = name;
    c.taxId = taxId;
    c.address = address;
    c.phone = phone;
    QString error;
    if (!CustomerRepo::insert(db, c, &error))
        qWarning("insert customer failed: %s", qPrintable(error));
    return c;
}

// The push button (or other button) of `w` showing `text`.
inline QAbstractButton* button(QWidget* w, const QString& text)
{
    const auto buttons = w->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) {
        if (b->text() == text && b->window() == w->window())
            return b;
    }
    return nullptr;
}

inline bool click(QWidget* w, const QString& text)
{
    QAbstractButton* b = button(w, text);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// Latin-1 text as key presses; anything else arrives as an input method
// would commit it (QTest's key clicks take Latin-1 only).
inline void typeText(QWidget* target, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x100) {
            QTest::keyClick(target, char(ch.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QCoreApplication::sendEvent(target, &commit);
        }
    }
}

inline void type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        typeText(edit, text);
}

inline void type(QAbstractSpinBox* spin, const QString& text)
{
    spin->selectAll();
    QTest::keyClicks(spin, text);
}

inline void type(QComboBox* combo, const QString& text)
{
    type(combo->lineEdit(), text);
}

inline QPoint cellCenter(QTableWidget* table, int row, int column)
{
    table->scrollToItem(table->item(row, column));
    return table->visualItemRect(table->item(row, column)).center();
}

inline void clickCell(QTableWidget* table, int row, int column)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCenter(table, row, column));
}

inline void doubleClickCell(QTableWidget* table, int row, int column)
{
    const QPoint p = cellCenter(table, row, column);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, p);
}

inline QStringList column(QTableWidget* table, int column)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, column) ? table->item(r, column)->text() : QString());
    return out;
}

// One item line as a user types it into the item dialog.
struct Line {
    QString name;
    QString unit;
    QString quantity;
    QString price;
    QString discount;
};

// Fills the item dialog that the step is given and confirms it.
inline ModalDriver::Step fillItem(const Line& line)
{
    return [line](QWidget* w) {
        type(w->findChild<QLineEdit*>("nameEdit"), line.name);
        type(w->findChild<QComboBox*>("unitCombo"), line.unit);
        type(w->findChild<QDoubleSpinBox*>("quantitySpin"), line.quantity);
        type(w->findChild<QDoubleSpinBox*>("unitPriceSpin"), line.price);
        type(w->findChild<QDoubleSpinBox*>("discountSpin"), line.discount);
        click(w, QStringLiteral("确定"));
    };
}

// Takes row `row` of the customer picker.
inline ModalDriver::Step pickRow(int row)
{
    return [row](QWidget* w) {
        clickCell(w->findChild<QTableWidget*>("table"), row, 0);
        click(w, QStringLiteral("确定"));
    };
}

// Presses Enter in the question as a hurried user would, notes whether it
// stayed open, then answers it.
inline ModalDriver::Step enterThen(QMessageBox::StandardButton answer, bool* stayedOpen)
{
    return [answer, stayedOpen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        *stayedOpen = box->isVisible();
        if (box->isVisible())
            box->button(answer)->click();
    };
}

// What a hurried user's Enter and then Space did in a question.
struct StrayKeys {
    bool openAfterEnter = false;
    QMessageBox::StandardButton pressed = QMessageBox::NoButton; // by Space
};

// Presses Enter and then Space on whatever has the keyboard focus in the
// question, as a user would; a question still open after both is rejected.
inline ModalDriver::Step enterAndSpace(StrayKeys* seen)
{
    return [seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        QObject::connect(box, &QMessageBox::buttonClicked, box,
                         [seen, box](QAbstractButton* b) { seen->pressed = box->standardButton(b); });
        const auto focused = [box]() -> QWidget* {
            QWidget* f = QApplication::focusWidget();
            return f && f->window() == box ? f : box;
        };
        QTest::keyClick(focused(), Qt::Key_Return);
        seen->openAfterEnter = box->isVisible();
        if (box->isVisible())
            QTest::keyClick(focused(), Qt::Key_Space);
        if (box->isVisible())
            box->reject();
    };
}

} // namespace DialogTest
