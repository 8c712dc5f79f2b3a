/*
 * Opens the print template dialog modally over the window and returns when it closes.
 */
#include "ui/mainwindow.h"

#include "ui/templatedialog.h"

void MainWindow::openTemplates()
{
    TemplateDialog dialog(db, this);
    dialog.exec();
}
