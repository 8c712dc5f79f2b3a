/*
 * Runs the update check that the user starts by hand. checkForUpdates creates the checker on first
 * use, raises manualCheckRunning and calls check(). Each of the three result slots lowers the flag
 * before showing its answer, so the next click can start a new check.
 */
#include "ui/mainwindow.h"

#include "ui/dialogparts_p.h"
#include "ui/updateprompt.h"
#include "update/builtins.h"
#include "update/updatechecker.h"
#include "update/updatelog.h"

#include <QCoreApplication>
#include <QMessageBox>

void MainWindow::useManualChecker(UpdateChecker* checker)
{
    manualChecker = checker;
    // The window becomes the checker's parent and deletes it along with itself.
    manualChecker->setParent(this);
    manualChecker->setObjectName(QStringLiteral("manualChecker"));
    connect(manualChecker, &UpdateChecker::updateAvailable, this, &MainWindow::onManualUpdateAvailable);
    connect(manualChecker, &UpdateChecker::upToDate, this, &MainWindow::onManualUpToDate);
    connect(manualChecker, &UpdateChecker::checkFailed, this, &MainWindow::onManualUpdateCheckFailed);
}

void MainWindow::checkForUpdates()
{
    // A second click before the answer would only send the same request again.
    if (manualCheckRunning)
        return;
    // A second offer could start a second download, and a second installer.
    if (updateUnderWay(this)) {
        DialogParts::tell(this, QMessageBox::Information, tr("检查更新"), tr("更新已在进行中"));
        return;
    }
    if (!manualChecker)
        useManualChecker(new UpdateChecker(Update::builtInServerUrl(), QCoreApplication::applicationVersion(), this));
    // The flag is raised before check(), so an answer emitted during the call still finds it set
    // and clears it.
    manualCheckRunning = true;
    manualChecker->check();
}

void MainWindow::onManualUpdateAvailable(const UpdateManifest& manifest, bool mandatory)
{
    manualCheckRunning = false;
    // A false result from offerUpdate is reported to the user as an update already under way.
    if (!offerUpdate(this, manualChecker, manifest, mandatory))
        DialogParts::tell(this, QMessageBox::Information, tr("检查更新"), tr("更新已在进行中"));
}

void MainWindow::onManualUpToDate()
{
    manualCheckRunning = false;
    DialogParts::tell(this, QMessageBox::Information, tr("检查更新"), tr("当前已是最新版本"));
}

void MainWindow::onManualUpdateCheckFailed(const QString& error)
{
    manualCheckRunning = false;
    Update::logCheckFailure(error);
    DialogParts::tell(this, QMessageBox::Warning, tr("检查更新"), tr("检查更新失败: %1").arg(error));
}
