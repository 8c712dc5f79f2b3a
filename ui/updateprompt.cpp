#include "ui/updateprompt.h"

#include "ui/dialogparts_p.h"
#include "update/installer.h"
#include "update/updatechecker.h"
#include "update/updatelog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

// A child of the window while an update offered over it waits, asks or
// downloads: one update at a time, whichever checker found it, so that one
// download can start only one installer.
const char kUnderWay[] = "updateUnderWay";

QObject* underWayMark(const QWidget* window)
{
    return window->findChild<QObject*>(QLatin1String(kUnderWay), Qt::FindDirectChildrenOnly);
}

void beginUnderWay(QWidget* window)
{
    if (!underWayMark(window))
        (new QObject(window))->setObjectName(QLatin1String(kUnderWay));
}

// The program carries on without this update.
void endUnderWay(QWidget* window)
{
    delete underWayMark(window);
}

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

void endProgress(UpdateChecker* checker, QProgressDialog* progress)
{
    // Its handlers answer this one download only, even before it is deleted.
    QObject::disconnect(checker, nullptr, progress, nullptr);
    progress->close();
    progress->deleteLater();
}

void onUpdateDownloadFailed(QWidget* parent, UpdateChecker* checker, QProgressDialog* progress, bool mandatory,
                            const QString& error)
{
    // close() cancels too, so the user's own cancel is read first.
    const bool cancelled = progress->wasCanceled();
    endProgress(checker, progress);
    if (!cancelled) {
        Update::logDownloadFailure(error);
        DialogParts::tell(parent, QMessageBox::Warning, Tr::tr("更新失败"), error);
    }
    if (mandatory)
        QCoreApplication::quit();
    else
        endUnderWay(parent);
}

void onUpdateDownloaded(QWidget* parent, UpdateChecker* checker, QProgressDialog* progress, bool mandatory,
                        const QString& path)
{
    endProgress(checker, progress);
    if (Update::startInstaller(path)) {
        QCoreApplication::quit();
        return;
    }
    DialogParts::tell(parent, QMessageBox::Warning, Tr::tr("更新失败"), Tr::tr("无法启动安装程序: %1").arg(path));
    if (mandatory)
        QCoreApplication::quit();
    else
        endUnderWay(parent);
}

// The prompt can end the program, so it waits until the user has closed
// whatever dialog the answer arrived during: an invoice half typed there
// would be lost.
void showWhenNoModal(QWidget* window, const QPointer<UpdateChecker>& checker, const UpdateManifest& manifest,
                     bool mandatory)
{
    if (!checker) {
        endUnderWay(window);
        return;
    }
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(500, window, [window, checker, manifest, mandatory] {
            showWhenNoModal(window, checker, manifest, mandatory);
        });
        return;
    }
    showUpdateDialog(window, checker, manifest, mandatory);
}

} // namespace

bool updateUnderWay(const QWidget* window)
{
    return underWayMark(window) != nullptr;
}

bool offerUpdate(QWidget* window, UpdateChecker* checker, const UpdateManifest& manifest, bool mandatory)
{
    if (updateUnderWay(window))
        return false;
    beginUnderWay(window);
    showWhenNoModal(window, checker, manifest, mandatory);
    return true;
}

void showUpdateDialog(QWidget* parent, UpdateChecker* checker, const UpdateManifest& manifest, bool mandatory)
{
    beginUnderWay(parent);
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
        if (box.clickedButton() != updateButton) {
            endUnderWay(parent);
            return;
        }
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
                     [parent, checker, progress, mandatory](const QString& installer) {
                         onUpdateDownloaded(parent, checker, progress, mandatory, installer);
                     });
    QObject::connect(checker, &UpdateChecker::downloadFailed, progress,
                     [parent, checker, progress, mandatory](const QString& error) {
                         onUpdateDownloadFailed(parent, checker, progress, mandatory, error);
                     });

    progress->show();
    checker->download(manifest, path);
}

void startStartupUpdateCheck(QWidget* window, UpdateChecker* checker)
{
    QObject::connect(checker, &UpdateChecker::updateAvailable, window,
                     [window, checker](const UpdateManifest& manifest, bool mandatory) {
                         // Nothing to say at start-up when another update is already under way.
                         offerUpdate(window, checker, manifest, mandatory);
                     });
    QObject::connect(checker, &UpdateChecker::checkFailed, checker, &Update::logCheckFailure);
    checker->check();
}
