#include "ui/dialogparts_p.h"

#include <QDateEdit>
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
