#include "ui/dialogparts_p.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace DialogParts {

QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& text)
{
    return named(new QLineEdit(text, parent), name);
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = named(new QPushButton(text, parent), name);
    button->setAutoDefault(false);
    return button;
}

QDateEdit* dateEdit(QWidget* parent, const char* name, const QDate& date)
{
    auto* edit = named(new QDateEdit(date, parent), name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return edit;
}

QDialogButtonBox* okCancelBox(QWidget* parent, const QString& acceptText, const QString& cancelText,
                              QDialogButtonBox::StandardButton acceptButton)
{
    auto* box = named(new QDialogButtonBox(acceptButton | QDialogButtonBox::Cancel, parent), "buttonBox");
    box->button(acceptButton)->setText(acceptText);
    box->button(QDialogButtonBox::Cancel)->setText(cancelText);
    return box;
}

void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Room for the title in a bold title-bar font, the window icon and the
    // three title-bar buttons.
    QFont bold = box.font();
    bold.setBold(true);
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(title) + 160;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    box.exec();
}

bool askYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    for (QAbstractButton* button : box.buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setAutoDefault(false);
    }
    // The focus starts on No: a stray Space then answers No, never Yes.
    box.button(QMessageBox::No)->setFocus();
    return box.exec() == QMessageBox::Yes;
}

QTableWidget* listTable(QWidget* parent, const char* name, const QStringList& headers, const QList<int>& widths)
{
    auto* table = named(new QTableWidget(0, int(headers.size()), parent), name);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < widths.size() && c < headers.size(); ++c)
        table->setColumnWidth(c, widths.at(c));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

} // namespace DialogParts
