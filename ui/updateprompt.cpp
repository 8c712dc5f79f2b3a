#include "ui/updateprompt.h"

#include "ui/dialogparts_p.h"
#include "update/installer.h"
#include "update/updatechecker.h"
#include "update/updatelog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

// Twice the usual size: an update must not be overlooked.
void doubleFont(QWidget* w)
{
    QFont font = w->font();
    if (font.pointSize() > 0) {
        font.setPointSize(font.pointSize() * 2);
        w->setFont(font);
    }
}

void onUpdateDownloadProgress(QProgressDialog* progress, qlonglong received, qlonglong total)
{
    const int percent = Update::downloadPercent(received, total);
    if (percent >= 0)
        progress->setValue(percent);
}

void endProgress(QProgressDialog* progress)
{
    progress->close();
    progress->deleteLater();
}

void onUpdateDownloadFailed(QWidget* parent, QProgressDialog* progress, bool mandatory, const QString& error)
{
    // close() cancels too, so the user's own cancel is read first.
    const bool cancelled = progress->wasCanceled();
    endProgress(progress);
    if (!cancelled) {
        Update::logDownloadFailure(error);
        DialogParts::tell(parent, QMessageBox::Warning, Tr::tr("更新失败"), error);
    }
    if (mandatory)
        QCoreApplication::quit();
}

void onUpdateDownloaded(QWidget* parent, QProgressDialog* progress, bool mandatory, const QString& path)
{
    endProgress(progress);
    if (Update::startInstaller(path)) {
        QCoreApplication::quit();
        return;
    }
    DialogParts::tell(parent, QMessageBox::Warning, Tr::tr("更新失败"), Tr::tr("无法启动安装程序: %1").arg(path));
    if (mandatory)
        QCoreApplication::quit();
}

// The prompt can end the program, so it waits until the user has closed
// whatever dialog the answer arrived during: an invoice half typed there
// would be lost.
void onStartupUpdateAvailable(QWidget* window, UpdateChecker* checker, const UpdateManifest& manifest, bool mandatory)
{
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(500, window, [window, checker, manifest, mandatory] {
            onStartupUpdateAvailable(window, checker, manifest, mandatory);
        });
        return;
    }
    showUpdateDialog(window, checker, manifest, mandatory);
}

} // namespace

void showUpdateDialog(QWidget* parent, UpdateChecker* checker, const UpdateManifest& manifest, bool mandatory)
{
    QMessageBox box(parent);
    doubleFont(&box);
    box.setWindowTitle(Tr::tr("发现新版本"));
    box.setText(Tr::tr("新版本 %1（当前 %2）").arg(manifest.latest, QCoreApplication::applicationVersion()));
    if (!manifest.notes.trimmed().isEmpty())
        box.setInformativeText(manifest.notes);
    QPushButton* updateButton = box.addButton(Tr::tr("立即更新"), QMessageBox::AcceptRole);
    if (mandatory) {
        box.exec();
        if (box.clickedButton() != updateButton) {
            QCoreApplication::quit();
            return;
        }
    } else {
        box.addButton(Tr::tr("以后再说"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() != updateButton)
            return;
    }

    const QString path = Update::installerPath(manifest);
    // The one dialog on the heap: it must outlive this function until the
    // download ends, and takes its handlers with it when it is deleted.
    auto* progress = new QProgressDialog(Tr::tr("正在下载新版本…"), Tr::tr("取消"), 0, 100, parent);
    doubleFont(progress);
    progress->setWindowTitle(Tr::tr("正在更新"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // At 0 % until the server says how long the file is.
    progress->setValue(0);

    QObject::connect(progress, &QProgressDialog::canceled, checker, &UpdateChecker::cancelDownload);
    QObject::connect(
        checker, &UpdateChecker::downloadProgress, progress,
        [progress](qlonglong received, qlonglong total) { onUpdateDownloadProgress(progress, received, total); });
    QObject::connect(checker, &UpdateChecker::downloaded, progress,
                     [parent, progress, mandatory](const QString& installer) {
                         onUpdateDownloaded(parent, progress, mandatory, installer);
                     });
    QObject::connect(checker, &UpdateChecker::downloadFailed, progress,
                     [parent, progress, mandatory](const QString& error) {
                         onUpdateDownloadFailed(parent, progress, mandatory, error);
                     });

    progress->show();
    checker->download(manifest, path);
}

void startStartupUpdateCheck(QWidget* window, UpdateChecker* checker)
{
    QObject::connect(checker, &UpdateChecker::updateAvailable, window,
                     [window, checker](const UpdateManifest& manifest, bool mandatory) {
                         onStartupUpdateAvailable(window, checker, manifest, mandatory);
                     });
    QObject::connect(checker, &UpdateChecker::checkFailed, checker, &Update::logCheckFailure);
    checker->check();
}
