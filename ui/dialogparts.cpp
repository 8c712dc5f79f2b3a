/*
 * Builds the named widgets and small modal dialogs that the windows share. Message boxes and input
 * dialogs are widened to fit their titles through widthForTitle. `tell` adds a spacer row to the
 * box's grid, and askText and askItem set a minimum width on the input dialog's label before
 * running it. Push buttons made here and in askYesNo never act as default buttons, so Enter does
 * not press them.
 */
#include "ui/dialogparts_p.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Room for the title in a bold title-bar font, the window icon and the
// three title-bar buttons.
int widthForTitle(const QWidget& window, const QString& title)
{
    QFont bold = window.font();
    bold.setBold(true);
    // Example: a title that is 200 px wide in the bold font asks for 360 px.
    return QFontMetrics(bold).horizontalAdvance(title) + 160;
}

// The input dialog is as wide as its label asks; a short label such as
// "Template name:" would otherwise leave the title cut off.
QString runInput(QInputDialog& dialog, bool* ok)
{
    // The first QLabel child is taken as the dialog's label. Without one, or without a layout, the
    // dialog runs at its own width.
    auto* label = dialog.findChild<QLabel*>();
    const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
    if (label)
        label->setMinimumWidth(widthForTitle(dialog, dialog.windowTitle()) - margins.left() - margins.right());
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    // A cancelled dialog returns an empty string even if text had been typed.
    return accepted ? dialog.textValue() : QString();
}

} // namespace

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
    // Only the texts are replaced, so the box's roles and its accepted and rejected signals stay
    // those of the standard accept button and Cancel.
    auto* box = named(new QDialogButtonBox(acceptButton | QDialogButtonBox::Cancel, parent), "buttonBox");
    box->button(acceptButton)->setText(acceptText);
    box->button(QDialogButtonBox::Cancel)->setText(cancelText);
    return box;
}

void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    const int titleWidth = widthForTitle(box, title);
    // The spacer takes a new row spanning every column, so the grid can be no narrower than the
    // title needs. A box whose layout is not a grid keeps its natural width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    box.exec();
}

bool askYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Every push button loses autoDefault, so neither Yes nor No becomes the default when it takes
    // focus.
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
    // Widths beyond the header count are ignored, and columns without a width keep Qt's default.
    for (int c = 0; c < widths.size() && c < headers.size(); ++c)
        table->setColumnWidth(c, widths.at(c));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QString askText(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    return runInput(dialog, ok);
}

QString askItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items, bool* ok)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    // An empty list leaves the text value empty.
    dialog.setTextValue(items.value(0));
    return runInput(dialog, ok);
}

} // namespace DialogParts
