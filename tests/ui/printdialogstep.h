#pragma once

#include "common/modaldriver.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPrintDialog>

// A modal step that chooses PDF output to `path` in the print dialog, even
// when a print queue exists, and accepts it. Any other dialog is rejected.
inline ModalDriver::Step printToFile(const QString& path)
{
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        if (!dialog) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        if (auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"))) {
            const int pdf = printers->findText(QStringLiteral("Print to File (PDF)"));
            if (pdf >= 0)
                printers->setCurrentIndex(pdf);
        }
        if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
            file->setText(path);
        dialog->accept();
    };
}
