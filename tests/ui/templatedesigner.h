#pragma once

// What a user sees of and does in the template designer: its list, tree and
// property form, read and driven through the widgets only.

#include "data/templaterepo.h"
#include "print/layout/printlayout.h"
#include "ui/dialogtest.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

namespace Designer {

inline QListWidget* list(QWidget* dialog)
{
    return dialog->findChild<QListWidget*>(QStringLiteral("templateList"));
}

inline QTreeWidget* tree(QWidget* dialog)
{
    return dialog->findChild<QTreeWidget*>(QStringLiteral("blockTree"));
}

inline QFormLayout* form(QWidget* dialog)
{
    return dialog->findChild<QFormLayout*>(QStringLiteral("propertyForm"));
}

inline QDoubleSpinBox* spin(QWidget* dialog, const char* name)
{
    return dialog->findChild<QDoubleSpinBox*>(QLatin1String(name));
}

inline QStringList rows(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

inline QString currentRowText(QWidget* dialog)
{
    const QListWidgetItem* item = list(dialog)->currentItem();
    return item ? item->text() : QString();
}

inline void clickRow(QWidget* dialog, const QString& text)
{
    QListWidget* l = list(dialog);
    const QList<QListWidgetItem*> found = l->findItems(text, Qt::MatchExactly);
    if (found.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("no row ") + text), __FILE__, __LINE__);
        return;
    }
    l->scrollToItem(found.first());
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(found.first()).center());
}

// The tree item of block `block`, or of its element `key`.
inline QTreeWidgetItem* treeItem(QWidget* dialog, int block, const QString& key = QString())
{
    QTreeWidgetItem* top = tree(dialog)->topLevelItem(block);
    if (!top || key.isEmpty())
        return top;
    for (int i = 0; i < top->childCount(); ++i) {
        if (top->child(i)->data(0, Qt::UserRole + 1).toString() == key)
            return top->child(i);
    }
    return nullptr;
}

// Clicks the item's text, which makes it the current item.
inline void clickItem(QWidget* dialog, int block, const QString& key = QString())
{
    QTreeWidget* t = tree(dialog);
    QTreeWidgetItem* item = treeItem(dialog, block, key);
    if (!item) {
        QTest::qFail(qPrintable(QStringLiteral("no tree item %1 %2").arg(block).arg(key)), __FILE__, __LINE__);
        return;
    }
    t->scrollToItem(item);
    const QRect r = t->visualItemRect(item);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      QPoint(qMin(r.right(), t->viewport()->width()) - 4, r.center().y()));
    if (t->currentItem() != item)
        QTest::qFail(qPrintable(QStringLiteral("tree item %1 %2 not current").arg(block).arg(key)), __FILE__, __LINE__);
    // The new property rows show once the event loop has run.
    QCoreApplication::processEvents();
}

// Space on the current item, as a keyboard user toggles its check box.
inline void toggleItem(QWidget* dialog, int block, const QString& key = QString())
{
    clickItem(dialog, block, key);
    QTest::keyClick(tree(dialog), Qt::Key_Space);
}

inline QStringList formLabels(QWidget* dialog)
{
    QStringList out;
    QFormLayout* f = form(dialog);
    for (int r = 0; r < f->rowCount(); ++r) {
        auto* label = qobject_cast<QLabel*>(f->itemAt(r, QFormLayout::LabelRole)->widget());
        out << (label ? label->text() : QString());
    }
    return out;
}

// The spin box of the property row labelled `label`.
inline QAbstractSpinBox* field(QWidget* dialog, const QString& label)
{
    QFormLayout* f = form(dialog);
    for (int r = 0; r < f->rowCount(); ++r) {
        auto* l = qobject_cast<QLabel*>(f->itemAt(r, QFormLayout::LabelRole)->widget());
        if (l && l->text() == label)
            return qobject_cast<QAbstractSpinBox*>(f->itemAt(r, QFormLayout::FieldRole)->widget());
    }
    QTest::qFail(qPrintable(QStringLiteral("no row ") + label), __FILE__, __LINE__);
    return nullptr;
}

inline double value(QAbstractSpinBox* s)
{
    if (auto* d = qobject_cast<QDoubleSpinBox*>(s))
        return d->value();
    if (auto* i = qobject_cast<QSpinBox*>(s))
        return i->value();
    return qQNaN();
}

// Types `text` into the row as a user would and leaves the field.
inline void setRow(QWidget* dialog, const QString& label, const QString& text)
{
    QAbstractSpinBox* s = field(dialog, label);
    if (!s)
        return;
    s->setFocus();
    DialogTest::type(s, text);
}

// The template's layout as stored; a default layout with no blocks when it cannot be read.
inline PrintLayout stored(QSqlDatabase db, qint64 id)
{
    PrintLayout none;
    return TemplateRepo::loadLayout(db, id).value_or(none);
}

// A layout as it comes back from the database (elements ordered by row and key).
inline PrintLayout roundTrip(const PrintLayout& layout)
{
    PrintLayout out;
    PrintLayout::fromJson(layout.toJson(), out);
    return out;
}

// True when the focus is on `target` (or on the line edit inside a spin box).
inline bool hasFocus(QWidget* target)
{
    QWidget* f = QApplication::focusWidget();
    return f && (f == target || f->parentWidget() == target);
}

inline qint64 idOf(QSqlDatabase db, const QString& name)
{
    for (const TemplateInfo& info : TemplateRepo::list(db))
        if (info.name == name)
            return info.id;
    return 0;
}

inline qint64 addTemplate(QSqlDatabase db, const QString& name, const PrintLayout& layout = PrintLayout::defaultLayout())
{
    QString error;
    const qint64 id = TemplateRepo::save(db, 0, name, layout, &error);
    if (id <= 0)
        QTest::qFail(qPrintable(QStringLiteral("template: ") + error), __FILE__, __LINE__);
    return id;
}

// The stored rows of print_templates, as text, to prove that nothing was written.
inline QString tableSnapshot(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT id, name, is_default, deleted, layout_json, updated_at FROM print_templates ORDER BY id"));
    QStringList out;
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < 6; ++c)
            row << q.value(c).toString();
        out << row.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace Designer
