#include "ui/mainwindow.h"

// Actions whose dialogs are not built yet. Each handler stays connected to
// its button or menu entry and gets its body, or moves to a file of its own,
// when that dialog exists.

void MainWindow::showAbout()
{
}

void MainWindow::showUserAgreement()
{
}

void MainWindow::checkForUpdates()
{
}
